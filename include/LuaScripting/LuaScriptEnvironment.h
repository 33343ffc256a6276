#pragma once
// One resource's Lua environment: a table of its own over the shared Lua state.
#include "Engine/BaseObject.h"
#include "Engine/ScriptingVM.h"

#include <cstdint>
#include <memory>
#include <string>

struct lua_State;

namespace Tessera3D {

class CLuaScripting;
struct CLuaStateHandle;
struct tLuaMemoryAccount;

class CLuaScriptEnvironment : public CBaseObject, public CScriptEnvironment {
public:
    // Builds the environment table; Initialise fills it.
    CLuaScriptEnvironment(CLuaScripting* pVM, const char* name);
    ~CLuaScriptEnvironment() override;

    // Libraries, constants, the reflected API and the bootstrap snippet; false when the table could
    // not be built (the environment is unusable then).
    bool Initialise();

    void Destroy() override;
    bool DoFile(Stream* pStream, const char* name) override;
    bool CheckSyntax(Stream* pStream, const char* name) override;

    // Calls the function below the argumentCount values on top of the stack inside this environment;
    // a script error is logged and gives false. The function and its arguments are popped; on success
    // resultCount results are left.
    bool Call(int argumentCount, int resultCount);
    // Calls fn(L) with the pointer as its only argument inside this environment (through Call).
    bool CallFunction(int (*fn)(lua_State*), void* pContext);

    // Pushes the environment table.
    void PushTable(lua_State* L) const;
    CLuaScripting* GetVM() const { return m_pVM; }
    const std::string& GetName() const { return m_Name; }
    // Bytes of the Lua state currently charged to this environment's resource.
    size_t GetMemoryUsage() const override;
    tLuaMemoryAccount* GetMemoryAccount() const { return m_pAccount; }
    // Unique for the process's lifetime: what a queued finaliser remembers of its environment.
    uint64_t GetId() const { return m_Id; }

private:
    static int InitialiseProtected(lua_State* L);

    CLuaScripting* m_pVM;
    // Cleared when the VM closes its state: an environment that outlives its VM touches nothing.
    std::shared_ptr<CLuaStateHandle> m_pHandle;
    std::string m_Name;
    int m_TableRef = -1;
    uint64_t m_Id;
    tLuaMemoryAccount* m_pAccount;
};

} // namespace Tessera3D
