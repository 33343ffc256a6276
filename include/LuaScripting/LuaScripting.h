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

// The bytes of the Lua state's blocks charged to one resource (or to nobody: the shared account).
// Each block records its account, so that it is credited back to it when freed, whoever frees it.
struct tLuaMemoryAccount {
    size_t m_Bytes = 0;
    // Limited accounts are refused an allocation past the host's script memory limit.
    bool m_bLimited = false;
    // Set when the environment is gone: the account is deleted with its last block.
    bool m_bOrphaned = false;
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

    // When the running call is over its time budget, pushes the error (where level is) and returns true.
    static bool PushTimeLimitError(lua_State* L, int level);

    // Bytes of blocks charged to no resource (made outside any Lua environment).
    size_t GetSharedMemoryUsed() const { return m_SharedAccount.m_Bytes; }

    // Script finalisers queued by collection run here, each in a bounded call of its environment:
    // after the outermost script call and after a full collection. Finalisers queued while these run
    // wait for the next time.
    void RunPendingFinalizers();
    void NoteQueuedFinalizer() { ++m_QueuedFinalizers; }
    bool IsClosing() const { return m_bClosing; }

    // No allocation is refused while one lives (the binding's own bookkeeping inside a collection).
    class CUnboundedScope {
    public:
        explicit CUnboundedScope(CLuaScripting* pVM) : m_pVM(pVM) { ++m_pVM->m_UnboundedDepth; }
        ~CUnboundedScope() { --m_pVM->m_UnboundedDepth; }
        CUnboundedScope(const CUnboundedScope&) = delete;
        CUnboundedScope& operator=(const CUnboundedScope&) = delete;

    private:
        CLuaScripting* m_pVM;
    };

private:
    friend class CLuaScriptEnvironment;
    bool DefineClassesOf(lua_State* L, ReflectedNamespace* pNamespace);
    bool DefineClass(lua_State* L, ReflectedClass* pClass);
    void AddEnvironment(CScriptEnvironment* pBase, CLuaScriptEnvironment* pEnvironment);
    void RemoveEnvironment(CScriptEnvironment* pBase);
    CLuaScriptEnvironment* FindEnvironment(uint64_t id) const;
    // The state's allocator (ud is the VM): charges each block to the innermost environment's account.
    static void* Allocate(void* ud, void* ptr, size_t oldSize, size_t newSize);
    tLuaMemoryAccount* CurrentAccount();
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
    tLuaMemoryAccount m_SharedAccount;
    // The account of the last environment looked up: the innermost rarely changes between blocks.
    const CScriptEnvironment* m_pCachedEnvironment = nullptr;
    tLuaMemoryAccount* m_pCachedAccount = &m_SharedAccount;
    int m_UnboundedDepth = 0;
    size_t m_QueuedFinalizers = 0;
    bool m_bRunningFinalizers = false;
    bool m_bClosing = false;
};

} // namespace Tessera3D
