#pragma once
// Lua values held by native code: a registry reference, the script value "luaref" and the function
// object that runs a Lua function inside the environment it came from.
#include "Engine/Argument.h"
#include "Engine/References.h"
#include "LuaScripting/LuaScripting.h"
#include "LuaScripting/LuaScriptEnvironment.h"

#include <memory>

struct lua_State;

namespace Tessera3D {

// A strong reference to one Lua value kept in the registry.
class CLuaStrongReference {
public:
    explicit CLuaStrongReference(std::shared_ptr<CLuaStateHandle> pHandle) : m_pHandle(std::move(pHandle)) {}
    ~CLuaStrongReference() { Clear(); }
    CLuaStrongReference(const CLuaStrongReference&) = delete;
    CLuaStrongReference& operator=(const CLuaStrongReference&) = delete;

    // References the value at the stack index of L (a thread of the referenced state), releasing any
    // previous one.
    void Set(lua_State* L, int index);
    void Clear();
    // Pushes the value (nil without one or once the state is closed); false when nothing was pushed
    // because the state is another one.
    bool Push(lua_State* L) const;
    bool IsSet() const { return m_Ref >= 0 && m_pHandle && m_pHandle->m_pState; }
    const std::shared_ptr<CLuaStateHandle>& GetHandle() const { return m_pHandle; }

private:
    std::shared_ptr<CLuaStateHandle> m_pHandle;
    int m_Ref = -1;
};

// Any Lua value without a script value of its own (threads, foreign userdata).
class CArgumentLuaRef : public CArgument {
public:
    explicit CArgumentLuaRef(std::shared_ptr<CLuaStateHandle> pHandle)
        : CArgument(ARGUMENT_LUAREF), m_Reference(std::move(pHandle)) {}

    CArgumentLuaRef* Clone() const override;

    CLuaStrongReference& GetReference() { return m_Reference; }
    const CLuaStrongReference& GetReference() const { return m_Reference; }

private:
    CLuaStrongReference m_Reference;
};

// A Lua function held by native code (handlers, timers, exports).
class CLuaFunction : public CFunction {
public:
    CLuaFunction(CLuaScripting* pVM, CLuaScriptEnvironment* pEnvironment);

    bool Call(const CArgumentArray& arguments, CReturnValue* pResult) override;

    CLuaStrongReference& GetReference() { return m_Function; }

private:
    static int CallProtected(lua_State* L);

    CLuaScripting* m_pVM;
    Strong<CLuaScriptEnvironment> m_pEnvironment;
    CLuaStrongReference m_Function;
};

} // namespace Tessera3D
