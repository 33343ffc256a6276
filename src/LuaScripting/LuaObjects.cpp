// Native objects in Lua: one userdata per object while it lives, found again through a weak holder
// table, and the metamethods of the class tables (fields, the class test, collection).
#include "Engine/BaseObject.h"
#include "Engine/Invoke.h"
#include "Engine/ReflectedClass.h"
#include "LuaInternal.h"
#include "LuaScripting/LuaScripting.h"

#include <atomic>
#include <cstring>

namespace Tessera3D {

namespace {
std::atomic<int> g_iUserDataCount{0};
} // namespace

int CLuaScripting::GetUserDataCount() { return g_iUserDataCount.load(); }

CScriptReference::CScriptReference(tLuaClassRecord* pType, std::shared_ptr<CLuaStateHandle> pHandle, CBaseObject* pObject)
    : m_pType(pType), m_pHandle(std::move(pHandle)), m_pState(m_pHandle->m_pState), m_pObject(pObject) {
    ++g_iUserDataCount;
}

CScriptReference::~CScriptReference() {
    --g_iUserDataCount;
    lua_State* L = m_pHandle->m_pState;
    if (m_HolderRef == LUA_NOREF || !L || !lua_checkstack(L, 3)) return;
    // Nothing below allocates, so nothing can raise inside this destructor.
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_HolderRef);
    lua_pushnil(L);
    if (lua_next(L, -2)) {
        if (auto** ppLink = static_cast<CScriptReference**>(lua_touserdata(L, -2))) *ppLink = nullptr;
        lua_pop(L, 2);
    }
    lua_pop(L, 1);
    luaL_unref(L, LUA_REGISTRYINDEX, m_HolderRef);
    m_HolderRef = LUA_NOREF;
}

namespace {

// The link stored in an object userdata; null for any other value and once the userdata has let go
// of its object.
CScriptReference** ToLink(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TUSERDATA) return nullptr;
    index = lua_absindex(L, index);
    lua_rawgetp(L, LUA_REGISTRYINDEX, &LuaRegistry::kObjectSet);
    lua_pushvalue(L, index);
    const bool bObject = lua_rawget(L, -2) != LUA_TNIL;
    lua_pop(L, 2);
    return bObject ? static_cast<CScriptReference**>(lua_touserdata(L, index)) : nullptr;
}

} // namespace

bool CLuaScripting::IsObject(lua_State* L, int index) { return ToLink(L, index) != nullptr; }

CBaseObject* CLuaScripting::ToObject(lua_State* L, int index) {
    CScriptReference** ppLink = ToLink(L, index);
    return ppLink && *ppLink ? (*ppLink)->m_pObject : nullptr;
}

void CLuaScripting::PushObject(lua_State* L, CBaseObject* pObject) {
    ReflectedClass* pClass = pObject ? pObject->GetReflectedClass() : nullptr;
    auto* pType = pClass ? static_cast<tLuaClassRecord*>(pClass->GetUserData(m_VMId)) : nullptr;
    if (!pType || pType->m_ClassRef == LUA_NOREF) {
        lua_pushnil(L);
        return;
    }
    // The object slot is this binding's; another state's link cannot be shared.
    auto* pLink = static_cast<CScriptReference*>(pObject->GetScriptReference());
    if (pLink && pLink->m_pState != m_pState) {
        lua_pushnil(L);
        return;
    }
    luaL_checkstack(L, 4, "too many nested values");
    if (pLink && pLink->m_HolderRef != LUA_NOREF) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, pLink->m_HolderRef);
        lua_pushnil(L);
        if (lua_next(L, -2)) {
            lua_pop(L, 1);
            lua_remove(L, -2);
            return;
        }
        // The userdata is gone without its collection having run: start afresh.
        lua_pop(L, 1);
        luaL_unref(L, LUA_REGISTRYINDEX, pLink->m_HolderRef);
        pLink->m_HolderRef = LUA_NOREF;
        pObject->Release();
    }
    if (!pLink) {
        pLink = new CScriptReference(pType, m_pHandle, pObject);
        if (!pObject->AddScriptReference(pLink)) {
            delete pLink;
            lua_pushnil(L);
            return;
        }
    }
    pLink->m_pType = pType;

    auto** ppUserData = static_cast<CScriptReference**>(lua_newuserdata(L, sizeof(CScriptReference*)));
    *ppUserData = nullptr;
    const int userdata = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, pType->m_ClassRef);
    lua_setmetatable(L, userdata);

    lua_rawgetp(L, LUA_REGISTRYINDEX, &LuaRegistry::kObjectSet);
    lua_pushvalue(L, userdata);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);

    lua_createtable(L, 0, 1);
    lua_rawgetp(L, LUA_REGISTRYINDEX, &LuaRegistry::kHolderMeta);
    lua_setmetatable(L, -2);
    lua_pushvalue(L, userdata);
    lua_pushinteger(L, 0);
    lua_rawset(L, -3);
    pLink->m_HolderRef = luaL_ref(L, LUA_REGISTRYINDEX);

    // Only now, when nothing above can raise any more, does the userdata hold the object.
    *ppUserData = pLink;
    pObject->AddRef();
}

namespace LuaObjects {

namespace {

// True when the class (its table, or the view scripts hold) is the value's class or one of its bases.
bool IsInstance(lua_State* L, int index, int classTable) {
    classTable = lua_absindex(L, classTable);
    if (!lua_getmetatable(L, index)) return false;
    for (int depth = 0; depth < 64; ++depth) {
        if (lua_type(L, -1) != LUA_TTABLE) break;
        if (lua_rawequal(L, -1, classTable)) {
            lua_pop(L, 1);
            return true;
        }
        lua_pushliteral(L, "__metatable");
        lua_rawget(L, -2);
        const bool bView = lua_rawequal(L, -1, classTable);
        lua_pop(L, 1);
        if (bView) {
            lua_pop(L, 1);
            return true;
        }
        lua_rawgetp(L, -1, &LuaRegistry::kBaseClass);
        lua_remove(L, -2);
    }
    lua_pop(L, 1);
    return false;
}

// The error of a failed native call, as the script sees it.
int RaiseNativeError(lua_State* L, const std::string& text) {
    lua_pushlstring(L, text.data(), text.size());
    return lua_error(L);
}

CScripting* Host(lua_State* L) { return CLuaScripting::FromState(L)->GetScripting(); }

const ReflectedProperty* FindProperty(lua_State* L, int key) {
    if (lua_type(L, key) != LUA_TSTRING) return nullptr;
    lua_pushvalue(L, key);
    lua_rawget(L, lua_upvalueindex(2));
    auto* pProperty = static_cast<const ReflectedProperty*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return pProperty;
}

} // namespace

int Collect(lua_State* L) {
    if (!IsInstance(L, 1, lua_upvalueindex(2))) {
        const char* actual = luaL_getmetafield(L, 1, "__name") == LUA_TSTRING ? lua_tostring(L, -1) : luaL_typename(L, 1);
        return luaL_error(L, "%s expected, got %s", lua_tostring(L, lua_upvalueindex(1)), actual);
    }
    CScriptReference** ppLink = ToLink(L, 1);
    if (!ppLink || !*ppLink) return 0;
    CScriptReference* pLink = *ppLink;
    // A finalised userdata (or one a script finalised by hand) no longer reaches its object.
    *ppLink = nullptr;
    if (pLink->m_HolderRef == LUA_NOREF) return 0;
    luaL_unref(L, LUA_REGISTRYINDEX, pLink->m_HolderRef);
    pLink->m_HolderRef = LUA_NOREF;
    pLink->m_pObject->Release();
    return 0;
}

int IsA(lua_State* L) {
    lua_pushboolean(L, lua_type(L, 1) == LUA_TUSERDATA && lua_type(L, 2) == LUA_TTABLE && IsInstance(L, 1, 2));
    return 1;
}

int GetField(lua_State* L) {
    if (const ReflectedProperty* pProperty = FindProperty(L, 2)) {
        CLuaScripting* pVM = CLuaScripting::FromState(L);
        Reflection::tInvokeResult result;
        if (!Reflection::GetProperty(Host(L), *pProperty, pVM->ToObject(L, 1), result))
            return RaiseNativeError(L, result.m_Error);
        CArgument* pValue = result.GetResult();
        if (!pValue) return 0;
        return pVM->PushArgument(pValue, L, nullptr);
    }
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    return 1;
}

int SetField(lua_State* L) {
    const ReflectedProperty* pProperty = FindProperty(L, 2);
    if (!pProperty) return luaL_error(L, "property '%s' not found", luaL_tolstring(L, 2, nullptr));
    CLuaScripting* pVM = CLuaScripting::FromState(L);
    Strong<CArgument> pValue = Strong<CArgument>::Adopt(pVM->CreateArgument(L, 3));
    Reflection::tInvokeResult result;
    if (!Reflection::SetProperty(Host(L), *pProperty, pVM->ToObject(L, 1), pValue.Get(), result)) {
        if (result.m_bReadOnly) return luaL_error(L, "property '%s' readonly", lua_tostring(L, 2));
        return RaiseNativeError(L, result.m_Error);
    }
    return 0;
}

int ToString(lua_State* L) {
    auto* pClass = static_cast<ReflectedClass*>(lua_touserdata(L, lua_upvalueindex(1)));
    CLuaScripting* pVM = CLuaScripting::FromState(L);
    Reflection::tInvokeResult result;
    if (!Reflection::Invoke(Host(L), pClass->m_ToString.m_Function, pClass->m_ToString.m_pUser, nullptr,
                            pVM->ToObject(L, 1), result))
        return RaiseNativeError(L, result.m_Error);
    CArgument* pValue = result.GetResult();
    if (!pValue) return 0;
    return pVM->PushArgument(pValue, L, nullptr);
}

} // namespace LuaObjects
} // namespace Tessera3D
