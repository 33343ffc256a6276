#pragma once
// The Lua language VM: one Lua state shared by every resource, each resource in its own environment
// table holding a chosen part of the standard libraries, the reflected API and its own globals.
#include "Engine/ScriptFunction.h"
#include "Engine/ScriptingVM.h"

#include <cstdint>
#include <memory>
#include <unordered_map>

struct lua_State;
struct lua_Debug;

namespace Tessera3D {

class CArgument;
class CBaseObject;
class CScripting;
class CLuaScriptEnvironment;
class ReflectedClass;
class ReflectedNamespace;

// The Lua state as seen by values that may outlive the VM (references held by native code): the
// pointer is cleared when the state is closed, so a late release touches nothing.
struct CLuaStateHandle {
    lua_State* m_pState = nullptr;
};

class CLuaScripting : public CScriptingVM {
public:
    explicit CLuaScripting(CScripting* pScripting);
    ~CLuaScripting() override;
    CLuaScripting(const CLuaScripting&) = delete;
    CLuaScripting& operator=(const CLuaScripting&) = delete;

    bool DefineClasses() override;
    void CollectGarbage() override;
    CScriptEnvironment* CreateEnvironment(const char* name) override;

    // Pushes the Lua form of a script value (nil for an absent one); always one value.
    int PushArgument(const CArgument* pArgument, lua_State* L, CLuaScriptEnvironment* pEnvironment);
    // The script value of a stack slot, with one reference owned by the caller; never null.
    CArgument* CreateArgument(lua_State* L, int index);
    // Sets a closure over the function under its name in the table on top of the stack.
    void RegisterLuaFunction(lua_State* L, const ScriptFunction& function, void* pUser, bool bThisCall);
    // Fills the table on top of the stack with the namespace's functions, classes, child namespaces
    // and gives it the metatable that serves the namespace's properties. The global namespace also
    // keeps the script's own globals.
    void RegisterNamespace(lua_State* L, ReflectedNamespace* pNamespace, CLuaScriptEnvironment* pEnvironment);

    // Pushes the one userdata of a native object (nil without object or Lua class).
    void PushObject(lua_State* L, CBaseObject* pObject);
    // The native object of an object userdata, or null for any other value.
    CBaseObject* ToObject(lua_State* L, int index);
    bool IsObject(lua_State* L, int index);

    CScripting* GetScripting() const { return m_pScripting; }
    lua_State* GetState() const { return m_pState; }
    const std::shared_ptr<CLuaStateHandle>& GetStateHandle() const { return m_pHandle; }
    uint32_t GetVMId() const { return m_VMId; }
    const ScriptFunction& GetTrampoline() const { return m_Trampoline; }
    // The innermost running environment of the host when it is one of this VM's, else null.
    CLuaScriptEnvironment* GetCurrentEnvironment() const;

    // The VM a state (or any of its coroutines) belongs to.
    static CLuaScripting* FromState(lua_State* L);
    // Native objects that currently have a Lua script reference (process-wide).
    static int GetUserDataCount();

    // Runs fn(L) with the pointer as its only argument in protected mode; false (logged as a script
    // error) when it raised an error.
    bool Protect(int (*fn)(lua_State*), void* pContext);

    // The instruction hook that enforces the time budget stays on every thread; a hook a script sets
    // through the debug library (pfnHook, its event mask and count) is called from it.
    void SetScriptHook(lua_State* L, void (*pfnHook)(lua_State*, lua_Debug*), int mask, int count);

private:
    friend class CLuaScriptEnvironment;
    bool DefineClassesOf(lua_State* L, ReflectedNamespace* pNamespace);
    bool DefineClass(lua_State* L, ReflectedClass* pClass);
    void AddEnvironment(CScriptEnvironment* pBase, CLuaScriptEnvironment* pEnvironment) { m_Environments[pBase] = pEnvironment; }
    void RemoveEnvironment(CScriptEnvironment* pBase) { m_Environments.erase(pBase); }
    static int DefineClassesProtected(lua_State* L);
    static void Hook(lua_State* L, lua_Debug* pDebug);

    CScripting* m_pScripting;
    lua_State* m_pState = nullptr;
    std::shared_ptr<CLuaStateHandle> m_pHandle;
    // This VM's live environments, found by the host's view of them.
    std::unordered_map<const CScriptEnvironment*, CLuaScriptEnvironment*> m_Environments;
    uint32_t m_VMId = SCRIPTING_VM_LUA;
    ScriptFunction m_Trampoline;
    bool m_bDefineResult = true;
    // Scripts' own hooks: the debug library's dispatcher and each thread's event mask.
    void (*m_pfnScriptHook)(lua_State*, lua_Debug*) = nullptr;
    std::unordered_map<lua_State*, int> m_ScriptHookMasks;
};

} // namespace Tessera3D
