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
const char kObjectSet = 0;
const char kHolderMeta = 0;
const char kFunctionMeta = 0;
const char kSandbox = 0;
} // namespace LuaRegistry

namespace {

// Instructions between two looks at the clock, and the longest interval a script's own count hook
// may ask for (beyond it, the script's hook is called more often than it asked).
constexpr int kHookInterval = 1000;
constexpr int kLongestHookInterval = 1000000;

int EventMask(int event) {
    switch (event) {
    case LUA_HOOKCALL:
    case LUA_HOOKTAILCALL: return LUA_MASKCALL;
    case LUA_HOOKRET: return LUA_MASKRET;
    case LUA_HOOKLINE: return LUA_MASKLINE;
    default: return LUA_MASKCOUNT;
    }
}

void OpenLibrary(lua_State* L, const char* name, lua_CFunction open) {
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

int NewWeakKeyedTable(lua_State* L) {
    lua_newtable(L);
    lua_newtable(L);
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    return 1;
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

int SetUpState(lua_State* L) {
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
    m_pState = luaL_newstate();
    if (!m_pState) {
        LogError("Failed to create the Lua state");
        return;
    }
    *static_cast<CLuaScripting**>(lua_getextraspace(m_pState)) = this;
    m_pHandle->m_pState = m_pState;
    lua_pushcfunction(m_pState, SetUpState);
    if (lua_pcall(m_pState, 0, 0, 0) != LUA_OK) {
        LogError("SCRIPT ERROR: %s", lua_tostring(m_pState, -1));
        lua_pop(m_pState, 1);
    }
    lua_sethook(m_pState, Hook, LUA_MASKCOUNT, kHookInterval);
    lua_gc(m_pState, LUA_GCCOLLECT, 0);
}

CLuaScripting::~CLuaScripting() {
    if (m_pState) lua_close(m_pState);
    m_pHandle->m_pState = nullptr;
    m_pState = nullptr;
}

void CLuaScripting::Hook(lua_State* L, lua_Debug* pDebug) {
    CLuaScripting* pVM = FromState(L);
    if (pVM->m_pScripting->IsOverTimeLimit()) {
        // Where the script was stopped: the interrupted function itself (level 0 inside a hook).
        luaL_where(L, 0);
        lua_pushstring(L, pVM->m_pScripting->GetTimeLimitError().c_str());
        lua_concat(L, 2);
        lua_error(L);
    }
    if (pVM->m_ScriptHookMasks.empty() || !pVM->m_pfnScriptHook) return;
    auto it = pVM->m_ScriptHookMasks.find(L);
    if (it != pVM->m_ScriptHookMasks.end() && (it->second & EventMask(pDebug->event))) pVM->m_pfnScriptHook(L, pDebug);
}

void CLuaScripting::SetScriptHook(lua_State* L, void (*pfnHook)(lua_State*, lua_Debug*), int mask, int count) {
    if (pfnHook == Hook) return;
    if (pfnHook && mask) {
        m_pfnScriptHook = pfnHook;
        m_ScriptHookMasks[L] = mask;
    } else {
        m_ScriptHookMasks.erase(L);
        mask = 0;
    }
    int interval = kHookInterval;
    if ((mask & LUA_MASKCOUNT) && count > 0) interval = count < kLongestHookInterval ? count : kLongestHookInterval;
    lua_sethook(L, Hook, mask | LUA_MASKCOUNT, interval);
}

CLuaScripting* CLuaScripting::FromState(lua_State* L) { return *static_cast<CLuaScripting**>(lua_getextraspace(L)); }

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
    // Collection runs scripts' __gc metamethods, which may raise.
    if (m_pState) Protect(CollectProtected, nullptr);
}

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
    if (!pEnvironment->Initialise()) {
        pEnvironment->Release();
        return nullptr;
    }
    return pEnvironment;
}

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
