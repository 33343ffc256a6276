// The Lua VM: the shared state with its libraries, the instruction hook that enforces the script time
// budget, and the environments made for resources.
#include "LuaScripting/LuaScripting.h"

#include "Engine/Log.h"
#include "Engine/Reflection.h"
#include "Engine/Scripting.h"
#include "LuaInternal.h"
#include "LuaScripting/LuaScriptEnvironment.h"

#include <string>

namespace Tessera3D {

namespace LuaRegistry {
// Only the addresses of these constants matter: they are the light-userdata keys used with
// lua_rawsetp and lua_rawgetp in the registry.
const char kObjectSet = 0;
const char kHolderMeta = 0;
const char kFunctionMeta = 0;
const char kSandbox = 0;
const char kReadOnly = 0;
const char kFinalizable = 0;
const char kSentinelMeta = 0;
const char kFinalizerQueue = 0;
const char kBaseClass = 0;
} // namespace LuaRegistry

// Leaves one table on the stack whose keys are weak, so an entry disappears once its key is
// collected.
void NewWeakKeyedTable(lua_State* L) {
    lua_newtable(L);
    lua_newtable(L);
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
}


namespace {

// Instructions between two looks at the clock.
constexpr int kHookInterval = 1000;

// A block's header: the account it is charged to. Eight bytes keep Lua's alignment (doubles,
// pointers, 64-bit integers) and often fit in malloc's rounding.
constexpr size_t kHeader = sizeof(tLuaMemoryAccount*);
static_assert(kHeader >= alignof(lua_Number) && kHeader >= alignof(lua_Integer) && kHeader >= alignof(void*),
              "the block header must keep Lua's alignment");

// An orphaned account, whose environment has already been destroyed, is deleted when its last
// block is freed.
void Credit(tLuaMemoryAccount* pAccount, size_t bytes) {
    pAccount->m_Bytes -= bytes;
    if (pAccount->m_bOrphaned && pAccount->m_Bytes == 0) delete pAccount;
}

// Lua aborts the process after the panic function returns, so this can only log the error first.
int Panic(lua_State* L) {
    LogError("Lua error outside a protected call: %s", DescribeLuaError(L, -1).c_str());
    return 0;
}

void OpenLibrary(lua_State* L, const char* name, lua_CFunction open) {
    // With the global flag set, luaL_requiref also stores the library under its global name and
    // leaves a copy on the stack, which is popped here.
    luaL_requiref(L, name, open, 1);
    lua_pop(L, 1);
}

void RemoveEntries(lua_State* L, const char* library, std::initializer_list<const char*> names) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    if (library) lua_getfield(L, -1, library);
    for (const char* name : names) {
        lua_pushnil(L);
        lua_setfield(L, -2, name);
    }
    lua_pop(L, library ? 2 : 1);
}

int ReleaseFunctionUserData(lua_State* L) {
    auto** ppFunction = static_cast<CFunction**>(lua_touserdata(L, 1));
    if (ppFunction && *ppFunction) {
        CFunction* pFunction = *ppFunction;
        *ppFunction = nullptr;
        pFunction->Release();
    }
    return 0;
}

// Runs under lua_pcall in the constructor so that memory errors during setup are caught. The
// sandbox functions are built last because they read the opened libraries from the globals. The
// base library's load and print are removed here because the sandbox supplies its own versions.
int SetUpState(lua_State* L) {
    CreateReadOnlyTables(L);
    CreateFinalizerTables(L);
    OpenLibrary(L, "_G", luaopen_base);
    RemoveEntries(L, nullptr, {"dofile", "loadfile", "load", "print"});
    OpenLibrary(L, LUA_TABLIBNAME, luaopen_table);
    OpenLibrary(L, LUA_STRLIBNAME, luaopen_string);
    OpenLibrary(L, LUA_UTF8LIBNAME, luaopen_utf8);
    OpenLibrary(L, LUA_MATHLIBNAME, luaopen_math);
    OpenLibrary(L, LUA_COLIBNAME, luaopen_coroutine);
    OpenLibrary(L, LUA_DBLIBNAME, luaopen_debug);
    OpenLibrary(L, LUA_OSLIBNAME, luaopen_os);
    OpenLibrary(L, LUA_IOLIBNAME, luaopen_io);
    RemoveEntries(L, LUA_OSLIBNAME, {"execute", "getenv", "remove", "rename", "tmpname"});
    RemoveEntries(L, LUA_IOLIBNAME, {"lines", "open", "popen", "tmpfile"});
    ProtectSharedMetatables(L);

    NewWeakKeyedTable(L);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &LuaRegistry::kObjectSet);
    lua_newtable(L);
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_rawsetp(L, LUA_REGISTRYINDEX, &LuaRegistry::kHolderMeta);
    lua_newtable(L);
    lua_pushcfunction(L, ReleaseFunctionUserData);
    lua_setfield(L, -2, "__gc");
    lua_rawsetp(L, LUA_REGISTRYINDEX, &LuaRegistry::kFunctionMeta);
    CreateSandboxFunctions(L);
    return 0;
}

} // namespace

CLuaScripting::CLuaScripting(CScripting* pScripting)
    : m_pScripting(pScripting), m_pHandle(std::make_shared<CLuaStateHandle>()),
      m_Trampoline("", "", Reflection::ForwardToFunction) {
    // Each allocation of the state goes through Allocate with this VM as its user data. The extra
    // space then stores the VM pointer so that FromState can find it.
    m_pState = lua_newstate(Allocate, this);
    if (!m_pState) {
        LogError("Failed to create the Lua state");
        return;
    }
    lua_atpanic(m_pState, Panic);
    *static_cast<CLuaScripting**>(lua_getextraspace(m_pState)) = this;
    m_pHandle->m_pState = m_pState;
    lua_pushcfunction(m_pState, SetUpState);
    if (lua_pcall(m_pState, 0, 0, 0) != LUA_OK) {
        LogError("SCRIPT ERROR: %s", lua_tostring(m_pState, -1));
        lua_pop(m_pState, 1);
    }
    // The count hook fires every kHookInterval instructions, which is how a script loop that never
    // returns is stopped.
    lua_sethook(m_pState, Hook, LUA_MASKCOUNT, kHookInterval);
    lua_gc(m_pState, LUA_GCCOLLECT, 0);
}

CLuaScripting::~CLuaScripting() {
    // Set before lua_close, because closing the state runs the remaining __gc metamethods.
    m_bClosing = true;
    if (m_pState) lua_close(m_pState);
    // Holders of the shared handle, such as CLuaStrongReference, check this pointer and stop using
    // the state once it is null.
    m_pHandle->m_pState = nullptr;
    m_pState = nullptr;
}

void CLuaScripting::Hook(lua_State* L, lua_Debug*) {
    // Where the script was stopped: the interrupted function itself (level 0 inside a hook).
    if (PushTimeLimitError(L, 0)) lua_error(L);
}

// Returns false and pushes nothing while the script is within its budget. Otherwise it pushes the
// location followed by the time-limit message. It searches up to 16 levels from the given level
// for one with a current line above 0. For example, when a native string function stops at level
// 1, the Lua function that called it supplies the location.
bool CLuaScripting::PushTimeLimitError(lua_State* L, int level) {
    CLuaScripting* pVM = FromState(L);
    if (!pVM->m_pScripting->IsOverTimeLimit()) return false;
    // The stop must not turn into a memory error of a resource at its budget.
    CUnboundedScope unbounded(pVM);
    // Where: the nearest script line from that level down (a native may have been called by another).
    lua_Debug where;
    int found = -1;
    for (int i = level; found < 0 && i < level + 16 && lua_getstack(L, i, &where); ++i) {
        if (lua_getinfo(L, "l", &where) && where.currentline > 0) found = i;
    }
    if (found >= 0) luaL_where(L, found);
    else lua_pushliteral(L, "");
    lua_pushstring(L, pVM->m_pScripting->GetTimeLimitError().c_str());
    lua_concat(L, 2);
    return true;
}

// Clearing the cache makes the next CurrentAccount call look the environment up again rather than
// return a stale account.
void CLuaScripting::AddEnvironment(CScriptEnvironment* pBase, CLuaScriptEnvironment* pEnvironment) {
    m_Environments[pBase] = pEnvironment;
    m_pCachedEnvironment = nullptr;
    m_pCachedAccount = &m_SharedAccount;
}

void CLuaScripting::RemoveEnvironment(CScriptEnvironment* pBase) {
    m_Environments.erase(pBase);
    m_pCachedEnvironment = nullptr;
    m_pCachedAccount = &m_SharedAccount;
}

// A linear search by id. Id 0, which SetMetatable uses when no environment is current, never
// matches.
CLuaScriptEnvironment* CLuaScripting::FindEnvironment(uint64_t id) const {
    for (const auto& entry : m_Environments) {
        if (entry.second->GetId() == id) return entry.second;
    }
    return nullptr;
}

// Remembers the last environment it looked up. A current environment that is null or not
// registered here is charged to the shared account.
tLuaMemoryAccount* CLuaScripting::CurrentAccount() {
    const CScriptEnvironment* pCurrent = m_pScripting->GetCurrentEnvironment();
    if (pCurrent != m_pCachedEnvironment) {
        auto it = m_Environments.find(pCurrent);
        m_pCachedEnvironment = pCurrent;
        m_pCachedAccount = it != m_Environments.end() ? it->second->GetMemoryAccount() : &m_SharedAccount;
    }
    return m_pCachedAccount;
}

// Every block starts with a header of kHeader bytes that holds its account, and Lua receives the
// address just past it. Following Lua's allocator contract, newSize 0 frees the block, and
// returning null leaves the old block untouched.
void* CLuaScripting::Allocate(void* ud, void* ptr, size_t oldSize, size_t newSize) {
    auto* pVM = static_cast<CLuaScripting*>(ud);
    char* pBlock = ptr ? static_cast<char*>(ptr) - kHeader : nullptr;
    if (newSize == 0) {
        if (pBlock) {
            Credit(*reinterpret_cast<tLuaMemoryAccount**>(pBlock), oldSize);
            free(pBlock);
        }
        return nullptr;
    }
    // Without a block, oldSize is the kind of object Lua makes, not a size.
    if (!pBlock) oldSize = 0;
    tLuaMemoryAccount* pOwner = pBlock ? *reinterpret_cast<tLuaMemoryAccount**>(pBlock) : nullptr;
    tLuaMemoryAccount* pAccount = pVM->CurrentAccount();
    // Growth is charged to the running resource and refused past its budget; shrinking never fails.
    if (newSize > oldSize && pAccount->m_bLimited && pVM->m_UnboundedDepth == 0) {
        const size_t limit = pVM->m_pScripting->GetScriptMemoryLimit();
        // The block's own old size is excluded only when this account already holds it. Example: a
        // limit of 1000, 900 bytes charged, and the account's own block growing from 50 to 200
        // bytes gives already = 850, and 850 > 1000 - 200, so the growth is refused. The newSize >
        // limit test comes first so that limit - newSize cannot wrap.
        const size_t already = pAccount->m_Bytes - (pOwner == pAccount ? oldSize : 0);
        if (limit != 0 && (newSize > limit || already > limit - newSize)) return nullptr;
    }
    void* pNew = realloc(pBlock, newSize + kHeader);
    if (!pNew) return nullptr;
    // A block resized while another resource is current moves to that resource's account. Its old
    // size is credited back to the previous owner.
    if (pOwner) Credit(pOwner, oldSize);
    *static_cast<tLuaMemoryAccount**>(pNew) = pAccount;
    pAccount->m_Bytes += newSize;
    return static_cast<char*>(pNew) + kHeader;
}

// The queue is a sequence in the registry and is emptied from its end. The guard flag stops the
// Call below from entering this function again through its own finaliser step.
void CLuaScripting::RunPendingFinalizers() {
    if (m_QueuedFinalizers == 0 || m_bRunningFinalizers || !m_pState) return;
    m_bRunningFinalizers = true;
    lua_State* L = m_pState;
    // Only what is queued now: finalisers that make more garbage cannot keep this loop going.
    size_t count = m_QueuedFinalizers;
    m_QueuedFinalizers = 0;
    while (count-- > 0 && lua_checkstack(L, 3)) {
        // Nothing here allocates: it runs outside protected mode.
        lua_rawgetp(L, LUA_REGISTRYINDEX, &LuaRegistry::kFinalizerQueue);
        const lua_Integer last = static_cast<lua_Integer>(lua_rawlen(L, -1));
        // The queue may hold fewer entries than the count says, and the loop ends when it runs
        // out.
        if (last == 0) {
            lua_pop(L, 1);
            break;
        }
        lua_rawgeti(L, -1, last);
        lua_pushnil(L);
        lua_rawseti(L, -3, last);
        lua_remove(L, -2);
        CLuaScriptEnvironment* pEnvironment = FindEnvironment(SentinelEnvironment(L, -1));
        if (!pEnvironment) {
            // Its resource is gone: the finaliser is dropped with it.
            lua_pop(L, 1);
            continue;
        }
        lua_pushcfunction(L, RunDeferredFinalizer);
        // This forms the call RunDeferredFinalizer(sentinel) in the environment recorded by the
        // sentinel, where errors are logged by Call.
        lua_insert(L, -2);
        pEnvironment->Call(1, 0);
    }
    m_bRunningFinalizers = false;
}

// Lua gives each new thread a copy of the main thread's extra space, so this works for any
// coroutine of the state.
CLuaScripting* CLuaScripting::FromState(lua_State* L) { return *static_cast<CLuaScripting**>(lua_getextraspace(L)); }

// Returns null when the current environment is not one of this VM's.
CLuaScriptEnvironment* CLuaScripting::GetCurrentEnvironment() const {
    auto it = m_Environments.find(m_pScripting->GetCurrentEnvironment());
    return it != m_Environments.end() ? it->second : nullptr;
}

namespace {
int CollectProtected(lua_State* L) {
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
} // namespace

void CLuaScripting::CollectGarbage() {
    // Collection runs native __gc metamethods, which may raise.
    if (m_pState) Protect(CollectProtected, nullptr);
    RunPendingFinalizers();
}

// Never calls __tostring, so describing an error cannot raise an error or run script code. Strings
// keep their embedded zeros because their length is used.
std::string DescribeLuaError(lua_State* L, int index) {
    char text[128];
    switch (lua_type(L, index)) {
    case LUA_TSTRING: {
        size_t length = 0;
        const char* message = lua_tolstring(L, index, &length);
        return std::string(message, length);
    }
    case LUA_TNUMBER:
        if (lua_isinteger(L, index)) snprintf(text, sizeof(text), LUA_INTEGER_FMT, lua_tointeger(L, index));
        else snprintf(text, sizeof(text), LUA_NUMBER_FMT, lua_tonumber(L, index));
        return text;
    case LUA_TBOOLEAN: return lua_toboolean(L, index) ? "true" : "false";
    case LUA_TNIL: return "nil";
    default:
        // The metafield is only checked for and then popped. The description names the value's
        // type.
        if (luaL_getmetafield(L, index, "__tostring") != LUA_TNIL) {
            lua_pop(L, 1);
            return std::string("(error object is a ") + luaL_typename(L, index) + " value)";
        }
        snprintf(text, sizeof(text), "%s: %p", luaL_typename(L, index), lua_topointer(L, index));
        return text;
    }
}

CScriptEnvironment* CLuaScripting::CreateEnvironment(const char* name) {
    if (!m_pState) return nullptr;
    auto* pEnvironment = new CLuaScriptEnvironment(this, name);
    // When setup fails, the environment is dropped through Release and no environment is returned.
    if (!pEnvironment->Initialise()) {
        pEnvironment->Release();
        return nullptr;
    }
    return pEnvironment;
}

// The function receives pContext as a light userdata at index 1. Errors are logged and popped, so
// the stack ends as it started, and false also covers a missing state or a stack that cannot grow.
bool CLuaScripting::Protect(int (*fn)(lua_State*), void* pContext) {
    if (!m_pState || !lua_checkstack(m_pState, 2)) return false;
    lua_pushcfunction(m_pState, fn);
    lua_pushlightuserdata(m_pState, pContext);
    if (lua_pcall(m_pState, 1, 0, 0) != LUA_OK) {
        LogMessage(LOGTYPE_ERROR, "SCRIPT ERROR: %s", DescribeLuaError(m_pState, -1).c_str());
        lua_pop(m_pState, 1);
        return false;
    }
    return true;
}

} // namespace Tessera3D
