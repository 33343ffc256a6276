#pragma once
// The scripting host: the reflected global namespace every language sees, the table of language VMs,
// and the core of the built-in API (conversions, reflection, streams, text readers, matrices, vectors).
#include "Engine/ReflectedNamespace.h"
#include "Engine/ScriptingVM.h"

#include <chrono>
#include <string>
#include <vector>

namespace Tessera3D {

class CDefineHandlers;

class CScripting {
public:
    // Registers the host's own API into m_Global at once.
    CScripting();
    // Clears the global namespace, then deletes every registered VM in table order.
    ~CScripting();
    CScripting(const CScripting&) = delete;
    CScripting& operator=(const CScripting&) = delete;

    // Appends the VM and takes ownership. A 17th VM is a programming error: it is deleted and the call
    // returns false.
    bool AddVM(uint32_t id, CScriptingVM* pVM);
    CScriptingVM* FindVM(uint32_t id) const;
    size_t GetVMCount() const { return m_VMCount; }
    CScriptingVM* GetVM(size_t index) const { return index < m_VMCount ? m_rgVMs[index].m_pVM : nullptr; }
    uint32_t GetVMId(size_t index) const { return index < m_VMCount ? m_rgVMs[index].m_Id : 0; }

    // CollectGarbage of every VM, in table order.
    void CollectGarbage();
    // DefineClasses of every VM, in table order; false when one of them fails (the others still run).
    bool DefineClasses();

    // The environments currently running script, innermost last, whatever their language. A binding
    // enters an environment around every run of script code (a file, a call of a script function from
    // native code) and leaves it afterwards; calls are strictly nested. The innermost environment's
    // owner (a resource) is the caller of every native call.
    void EnterEnvironment(CScriptEnvironment* pEnvironment);
    void LeaveEnvironment();
    CScriptEnvironment* GetCurrentEnvironment() const { return m_Environments.empty() ? nullptr : m_Environments.back(); }
    // The innermost environment's owner, or null when no script is running.
    CBaseObject* GetCaller() const;
    size_t GetEnvironmentDepth() const { return m_Environments.size(); }

    // The time budget of one script call, in milliseconds (0: none). The clock starts when the
    // outermost environment is entered, so script code run by natives shares the budget of the call
    // that led to it. Bindings check IsOverTimeLimit() from their instruction hooks or interrupt
    // callbacks and stop the script with GetTimeLimitError() as a script error.
    void SetScriptTimeLimit(uint32_t milliseconds) { m_ScriptTimeLimit = milliseconds; }
    uint32_t GetScriptTimeLimit() const { return m_ScriptTimeLimit; }
    bool IsOverTimeLimit() const;
    std::string GetTimeLimitError() const;

    // The memory budget of one resource's scripts in bytes (0: none), per language: the Lua and Squirrel
    // allocators charge each block to the resource whose environment made it, and JavaScript measures
    // each resource's realm. A resource over its budget gets a script error; the server goes on.
    void SetScriptMemoryLimit(size_t bytes) { m_ScriptMemoryLimit = bytes; }
    size_t GetScriptMemoryLimit() const { return m_ScriptMemoryLimit; }

    CDefineHandlers* GetDefineHandlers() const { return m_pDefineHandlers; }
    void SetDefineHandlers(CDefineHandlers* pDefineHandlers) { m_pDefineHandlers = pDefineHandlers; }

    // The well-known classes of the global namespace.
    ReflectedClass* GetStreamClass() const { return m_Global.m_pStreamClass; }
    ReflectedClass* GetMatrixClass() const { return m_Global.m_pMatrixClass; }
    ReflectedClass* GetVector2DClass() const { return m_Global.m_pVector2DClass; }
    ReflectedClass* GetVector3DClass() const { return m_Global.m_pVector3DClass; }
    ReflectedClass* GetFunctionClass() const { return m_pFunctionClass; }
    ReflectedClass* GetTextReaderClass() const { return m_pTextReaderClass; }
    ReflectedNamespace* GetReflectionNamespace() const { return m_pReflectionNamespace; }
    ReflectedNamespace* GetModuleNamespace() const { return m_pModuleNamespace; }

    struct tVMEntry {
        uint32_t m_Id = 0;
        CScriptingVM* m_pVM = nullptr;
    };

    size_t m_VMCount = 0;
    tVMEntry m_rgVMs[16];
    ReflectedNamespace m_Global;

private:
    ReflectedNamespace* m_pReflectionNamespace = nullptr;
    ReflectedNamespace* m_pModuleNamespace = nullptr;
    ReflectedClass* m_pFunctionClass = nullptr;
    ReflectedClass* m_pTextReaderClass = nullptr;
    CDefineHandlers* m_pDefineHandlers = nullptr;
    std::vector<CScriptEnvironment*> m_Environments;
    uint32_t m_ScriptTimeLimit = DEFAULT_SCRIPT_TIME_LIMIT;
    size_t m_ScriptMemoryLimit = DEFAULT_SCRIPT_MEMORY_LIMIT_MB * 1024 * 1024;
    uint64_t m_CallStartMs = 0;

public:
    static constexpr uint32_t DEFAULT_SCRIPT_TIME_LIMIT = 5000;
    static constexpr size_t DEFAULT_SCRIPT_MEMORY_LIMIT_MB = 256;
};

// Enters an environment for the lifetime of the scope.
class CEnvironmentScope {
public:
    CEnvironmentScope(CScripting* pScripting, CScriptEnvironment* pEnvironment) : m_pScripting(pScripting) {
        m_pScripting->EnterEnvironment(pEnvironment);
    }
    ~CEnvironmentScope() { m_pScripting->LeaveEnvironment(); }
    CEnvironmentScope(const CEnvironmentScope&) = delete;
    CEnvironmentScope& operator=(const CEnvironmentScope&) = delete;

private:
    CScripting* m_pScripting;
};

// The built-in constants every environment receives: key states, SDL scan codes and key codes, key
// modifiers, seek origins, log types and the named colours (unsigned).
void DefineBuiltinConstants(CDefineHandlers* pDefines);

} // namespace Tessera3D
