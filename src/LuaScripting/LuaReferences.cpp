#include "LuaReferences.h"

#include "Engine/ArgumentArray.h"

#include <lua.hpp>

namespace Tessera3D {

void CLuaStrongReference::Set(lua_State* L, int index) {
    Clear();
    if (!m_pHandle || !m_pHandle->m_pState) return;
    lua_pushvalue(L, index);
    m_Ref = luaL_ref(L, LUA_REGISTRYINDEX);
}

void CLuaStrongReference::Clear() {
    if (m_Ref >= 0 && m_pHandle && m_pHandle->m_pState) luaL_unref(m_pHandle->m_pState, LUA_REGISTRYINDEX, m_Ref);
    m_Ref = -1;
}

bool CLuaStrongReference::Push(lua_State* L) const {
    if (!m_pHandle || !m_pHandle->m_pState || CLuaScripting::FromState(L)->GetState() != m_pHandle->m_pState) {
        lua_pushnil(L);
        return false;
    }
    if (m_Ref < 0) lua_pushnil(L);
    else lua_rawgeti(L, LUA_REGISTRYINDEX, m_Ref);
    return true;
}

namespace {

struct tCloneContext {
    const CLuaStrongReference* m_pSource;
    CLuaStrongReference* m_pTarget;
};

int CloneProtected(lua_State* L) {
    auto* pContext = static_cast<tCloneContext*>(lua_touserdata(L, 1));
    pContext->m_pSource->Push(L);
    pContext->m_pTarget->Set(L, -1);
    return 0;
}

} // namespace

CArgumentLuaRef* CArgumentLuaRef::Clone() const {
    auto* pClone = new CArgumentLuaRef(m_Reference.GetHandle());
    // Clones are made from native code outside any script call (a timer keeping its arguments): the
    // new reference may allocate, and with it run a script's __gc, so it is made in protected mode.
    if (m_Reference.IsSet()) {
        tCloneContext context{&m_Reference, &pClone->m_Reference};
        CLuaScripting::FromState(m_Reference.GetHandle()->m_pState)->Protect(CloneProtected, &context);
    }
    return WithContext(pClone);
}

CLuaFunction::CLuaFunction(CLuaScripting* pVM, CLuaScriptEnvironment* pEnvironment)
    : m_pVM(pVM), m_pEnvironment(pEnvironment), m_Function(pVM->GetStateHandle()) {}

namespace {

struct tCallContext {
    CLuaFunction* m_pFunction;
    CLuaScripting* m_pVM;
    CLuaScriptEnvironment* m_pEnvironment;
    const CArgumentArray* m_pArguments;
    CReturnValue* m_pResult;
};

} // namespace

// Runs inside the protected call, so that converting the values cannot raise outside of one.
int CLuaFunction::CallProtected(lua_State* L) {
    auto* pContext = static_cast<tCallContext*>(lua_touserdata(L, 1));
    const int count = static_cast<int>(pContext->m_pArguments->GetCount());
    luaL_checkstack(L, count + 2, "too many arguments");
    pContext->m_pFunction->m_Function.Push(L);
    for (int i = 0; i < count; ++i)
        pContext->m_pVM->PushArgument(pContext->m_pArguments->Get(i), L, pContext->m_pEnvironment);
    lua_call(L, count, pContext->m_pResult ? 1 : 0);
    if (pContext->m_pResult) {
        pContext->m_pResult->Append(pContext->m_pVM->CreateArgument(L, -1));
        lua_pop(L, 1);
    }
    return 0;
}

bool CLuaFunction::Call(const CArgumentArray& arguments, CReturnValue* pResult) {
    if (!m_Function.IsSet()) return false;
    // The function may drop the last other reference to this object (a handler removing itself).
    Strong<CLuaFunction> pSelf(this);
    tCallContext context{this, m_pVM, m_pEnvironment.Get(), &arguments, pResult};
    if (m_pEnvironment) return m_pEnvironment->CallFunction(CallProtected, &context);
    return m_pVM->Protect(CallProtected, &context);
}

} // namespace Tessera3D
