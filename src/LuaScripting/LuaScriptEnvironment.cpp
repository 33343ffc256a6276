/*
 * Keeps one resource's Lua environment: a table stored in the state's registry that holds copies
 * of the permitted libraries, the host's integer defines and the global namespace, and that each
 * chunk loaded here gets as its first upvalue. The constructor registers the environment with the
 * VM and gives it its own limited memory account. Initialise must succeed before DoFile or
 * CheckSyntax can do anything, because both refuse while m_TableRef is negative. Every script run
 * goes through Call, which marks this environment as the current one for the protected call and,
 * once the outermost call returns, runs the queued script finalisers.
 */
#include "LuaScripting/LuaScriptEnvironment.h"

#include "Engine/DefineHandlers.h"
#include "Engine/Log.h"
#include "Engine/References.h"
#include "Engine/Scripting.h"
#include "Engine/Stream.h"
#include "LuaInternal.h"
#include "LuaScripting/LuaScripting.h"

#include <cstring>

namespace Tessera3D {

namespace {
// Ids start at 1 and are never reused, so a finaliser that was queued under the id of a destroyed
// environment no longer finds any environment in FindEnvironment.
uint64_t g_NextEnvironmentId = 1;
} // namespace

CLuaScriptEnvironment::CLuaScriptEnvironment(CLuaScripting* pVM, const char* name)
    : m_pVM(pVM), m_pHandle(pVM->GetStateHandle()), m_Name(name ? name : ""), m_Id(g_NextEnvironmentId++),
      m_pAccount(new tLuaMemoryAccount) {
    // A limited account makes Allocate refuse growth beyond the script memory limit while this
    // environment is the current one.
    m_pAccount->m_bLimited = true;
    // The environment is registered under itself as the base key, because CurrentAccount looks up
    // m_Environments by the current CScriptEnvironment.
    m_pVM->AddEnvironment(this, this);
}

CLuaScriptEnvironment::~CLuaScriptEnvironment() {
    // Once the state is closed, the registry no longer exists and the VM's map may be gone too, so
    // neither of them is touched.
    if (m_pHandle->m_pState) {
        m_pVM->RemoveEnvironment(this);
        if (m_TableRef >= 0) luaL_unref(m_pHandle->m_pState, LUA_REGISTRYINDEX, m_TableRef);
    }
    // Blocks the environment made may outlive it (garbage not yet collected): its account goes with
    // the last of them. A closed state has freed them all.
    if (m_pAccount->m_Bytes == 0 || !m_pHandle->m_pState) delete m_pAccount;
    else m_pAccount->m_bOrphaned = true;
}

size_t CLuaScriptEnvironment::GetMemoryUsage() const { return m_pAccount->m_Bytes; }

void CLuaScriptEnvironment::PushTable(lua_State* L) const { lua_rawgeti(L, LUA_REGISTRYINDEX, m_TableRef); }

// Runs under Protect because building the table can raise a memory error. CopyLibraries fills the
// table at the top of the stack and resets the stack to it, and the final settop drops the table
// together with anything RegisterNamespace left behind.
int CLuaScriptEnvironment::InitialiseProtected(lua_State* L) {
    auto* pThis = static_cast<CLuaScriptEnvironment*>(lua_touserdata(L, 1));
    CLuaScripting* pVM = pThis->m_pVM;
    lua_newtable(L);
    const int table = lua_gettop(L);
    CopyLibraries(L);

    lua_pushvalue(L, table);
    pThis->m_TableRef = luaL_ref(L, LUA_REGISTRYINDEX);

    if (CDefineHandlers* pDefines = pVM->GetScripting()->GetDefineHandlers()) {
        for (const CDefineHandlers::tDefine& define : *pDefines) {
            if (define.m_bUnsigned) lua_pushinteger(L, static_cast<lua_Integer>(define.GetUnsigned()));
            else lua_pushinteger(L, static_cast<lua_Integer>(define.GetSigned()));
            lua_setfield(L, table, define.m_Name.c_str());
        }
    }

    pVM->RegisterNamespace(L, &pVM->GetScripting()->m_Global, pThis);
    lua_settop(L, table - 1);
    return 0;
}

bool CLuaScriptEnvironment::Initialise() {
    // Only the protected setup can fail here. A bootstrap that does not compile, or that fails
    // when run, is logged, and the environment is kept anyway.
    if (!m_pVM->Protect(InitialiseProtected, this)) return false;
    lua_State* L = m_pVM->GetState();
    const int status =
        luaL_loadbufferx(L, g_szLuaBootstrap, strlen(g_szLuaBootstrap), g_szLuaBootstrap, "t");
    if (status != LUA_OK) {
        LogMessage(LOGTYPE_ERROR, "SCRIPT ERROR: %s", lua_tostring(L, -1));
        lua_pop(L, 1);
        return true;
    }
    PushTable(L);
    // Upvalue 1 of a main chunk is its _ENV, so the chunk's global names resolve in this
    // environment's table.
    lua_setupvalue(L, -2, 1);
    Call(0, 0);
    return true;
}

void CLuaScriptEnvironment::Destroy() { Release(); }

namespace {

struct tChunkReader {
    Stream* m_pStream;
    char m_Buffer[512];
};

// Hands Lua up to 512 bytes per call and reuses the same buffer, and a read of zero bytes ends the
// chunk.
const char* ReadChunk(lua_State*, void* pData, size_t* pSize) {
    auto* pReader = static_cast<tChunkReader*>(pData);
    *pSize = pReader->m_pStream->Read(pReader->m_Buffer, sizeof(pReader->m_Buffer));
    return *pSize ? pReader->m_Buffer : nullptr;
}

} // namespace

bool CLuaScriptEnvironment::DoFile(Stream* pStream, const char* name) {
    if (!pStream || m_TableRef < 0 || !m_pHandle->m_pState) return false;
    lua_State* L = m_pVM->GetState();
    tChunkReader reader{pStream, {}};
    // Mode "t" accepts only source text and rejects precompiled chunks.
    if (lua_load(L, ReadChunk, &reader, name ? name : "", "t") != LUA_OK) {
        LogMessage(LOGTYPE_ERROR, "SCRIPT ERROR: %s", DescribeLuaError(L, -1).c_str());
        lua_pop(L, 1);
        return false;
    }
    PushTable(L);
    lua_setupvalue(L, -2, 1);
    return Call(0, 0);
}

bool CLuaScriptEnvironment::CheckSyntax(Stream* pStream, const char* name) {
    if (!pStream || m_TableRef < 0 || !m_pHandle->m_pState) return false;
    lua_State* L = m_pVM->GetState();
    tChunkReader reader{pStream, {}};
    const bool compiled = lua_load(L, ReadChunk, &reader, name ? name : "", "t") == LUA_OK;
    if (!compiled) LogMessage(LOGTYPE_ERROR, "SCRIPT ERROR: %s", DescribeLuaError(L, -1).c_str());
    lua_pop(L, 1); // the chunk or the error
    return compiled;
}

// Expects the function and its arguments on top of the stack. pKeep keeps this object alive in
// case the script drops the last other reference to it.
bool CLuaScriptEnvironment::Call(int argumentCount, int resultCount) {
    lua_State* L = m_pHandle->m_pState;
    if (!L) return false;
    Strong<CLuaScriptEnvironment> pKeep(this);
    int status;
    {
        CEnvironmentScope scope(m_pVM->GetScripting(), this);
        status = lua_pcall(L, argumentCount, resultCount, 0);
    }
    if (status != LUA_OK) {
        LogMessage(LOGTYPE_ERROR, "SCRIPT ERROR: %s", DescribeLuaError(L, -1).c_str());
        lua_pop(L, 1);
    }
    // Finalisers run only after the outermost call, never nested inside another environment's
    // call.
    if (m_pVM->GetScripting()->GetEnvironmentDepth() == 0) m_pVM->RunPendingFinalizers();
    return status == LUA_OK;
}

// Called the same way as Protect, with pContext passed as the function's only argument, but it
// runs under this environment and goes through the finaliser step.
bool CLuaScriptEnvironment::CallFunction(int (*fn)(lua_State*), void* pContext) {
    lua_State* L = m_pHandle->m_pState;
    if (!L || !lua_checkstack(L, 2)) return false;
    lua_pushcfunction(L, fn);
    lua_pushlightuserdata(L, pContext);
    return Call(1, 0);
}

} // namespace Tessera3D
