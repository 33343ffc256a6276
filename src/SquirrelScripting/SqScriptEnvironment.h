#pragma once
// One resource's Squirrel environment: its own thread with its own root table and constant table.
#include "Engine/ScriptingVM.h"
#include "SqReferences.h"

#include <memory>
#include <string>

namespace Tessera3D {

class CSqScripting;

class CSqScriptEnvironment : public CScriptEnvironment {
public:
    CSqScriptEnvironment(CSqScripting* pVM, const char* name);
    // Unlinks the environment from its VM and releases its thread and constant table.
    ~CSqScriptEnvironment() override;

    // While its code runs (a script stopping its own resource) the environment only goes away when the
    // outermost run returns; its functions refuse to run from now on.
    void Destroy() override;
    bool DoFile(Stream* pStream, const char* name) override;
    bool CheckSyntax(Stream* pStream, const char* name) override;

    // Compiles the text under the source name and runs it with the root table as 'this'.
    bool Run(const char* text, size_t length, const char* sourceName);
    // The VM is closing while the environment's owner still holds it: from now on nothing runs, and
    // Destroy only frees the environment.
    void Detach();

    CSqScripting* GetScriptingVM() const { return m_pVM; }
    // The bytes of the VM charged to this environment: what it is made of and what its scripts made.
    size_t GetMemoryUsage() const override;
    Squirrel::HVM GetThread() const { return m_pThread; }
    const std::shared_ptr<tSqEnvironmentLink>& GetLink() const { return m_pLink; }
    const std::string& GetName() const { return m_Name; }

private:
    friend class CSqRunScope;

    CSqScripting* m_pVM;
    Squirrel::HVM m_pThread = nullptr;
    Squirrel::MemoryAccount m_Account = Squirrel::NoMemoryAccount;
    tSquirrelStrongReference m_Thread;
    tSquirrelStrongReference m_Constants;
    std::shared_ptr<tSqEnvironmentLink> m_pLink;
    std::string m_Name;
    int m_RunDepth = 0;
    bool m_bDestroyPending = false;
};

// Everything that runs an environment's script code: the environment is the host's innermost one and
// its constant table is installed (Squirrel has one constant table for all threads) for the scope.
class CSqRunScope {
public:
    explicit CSqRunScope(CSqScriptEnvironment* pEnvironment);
    // Takes the environment's table back from whatever is installed now (a script may have replaced
    // it) and installs the saved one again.
    ~CSqRunScope();
    CSqRunScope(const CSqRunScope&) = delete;
    CSqRunScope& operator=(const CSqRunScope&) = delete;

private:
    CSqScriptEnvironment* m_pEnvironment;
    tSquirrelStrongReference m_Saved;
    Squirrel::MemoryAccount m_PreviousAccount = Squirrel::NoMemoryAccount;
};

} // namespace Tessera3D
