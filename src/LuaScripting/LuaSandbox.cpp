// What an environment table holds of the standard libraries, and the binding's own versions of the
// few functions that must behave differently inside the server: print logs, load keeps the caller's
// environment and refuses bytecode, the protected calls cannot swallow the end of the time budget,
// io.output cannot open files by name, setmetatable defers script finalisers to a bounded call,
// rawset cannot write into the shared read-only views, and the pattern functions are our own matcher
// under the time budget. Nothing reachable hands out the state's registry, a native's upvalues, a
// hook, the console's standard input or the process.
#include "LuaInternal.h"
#include "LuaPatterns.h"
#include "LuaTableFunctions.h"

#include "Engine/Log.h"
#include "Engine/Scripting.h"
#include "LuaScripting/LuaScriptEnvironment.h"
#include "LuaScripting/LuaScripting.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace Tessera3D {

namespace {

const char* const kBaseEntries[] = {"assert",   "collectgarbage", "error",    "getmetatable", "ipairs",
                                    "next",     "pairs",          "pcall",    "rawequal",     "rawlen",
                                    "rawget",   "rawset",         "select",   "setmetatable", "tonumber",
                                    "tostring", "xpcall",         "type",     "_VERSION"};

struct tLibrary {
    const char* m_Name;
    std::initializer_list<const char*> m_Entries;
};

const tLibrary kLibraries[] = {
    {"string", {"byte", "char", "dump", "find", "format", "gmatch", "gsub", "len", "lower", "match", "rep", "reverse",
                "sub", "upper", "pack", "packsize", "unpack"}},
    {"table", {"concat", "insert", "pack", "unpack", "remove", "move", "sort"}},
    {"math", {"abs",   "acos",  "asin", "atan", "ceil", "cos",        "deg",  "exp", "tointeger",
              "floor", "fmod",  "ult",  "log",  "max",  "min",        "modf", "random", "randomseed",
              "rad",   "sin",   "sqrt", "tan",  "type", "pi",         "huge", "maxinteger", "mininteger"}},
    // No exit; setlocale only answers (the locale is the process's, shared by every resource).
    {"os", {"clock", "date", "difftime", "setlocale", "time"}},
    // The rest of debug reaches the registry, other environments' locals and upvalues, natives'
    // upvalues, metatables past __metatable and the hook (a script hook runs with hooks off).
    {"debug", {"getinfo", "traceback"}},
    {"utf8", {"char", "charpattern", "codepoint", "codes", "len", "offset"}},
    {"coroutine", {"create", "resume", "running", "status", "wrap", "yield", "isyieldable"}},
    // Nothing that reads: the default input is the console's standard input.
    {"io", {"close", "flush", "output", "type", "write", "stdout", "stderr"}},
};

// Replacements by library and entry name ("" for the base entries).
struct tReplacement {
    const char* m_Library;
    const char* m_Name;
};
const tReplacement kReplacements[] = {
    {"", "pcall"},          {"", "xpcall"},         {"", "print"},        {"", "load"},
    {"", "setmetatable"},   {"", "rawset"},         {"", "collectgarbage"}, {"coroutine", "resume"},
    {"io", "output"},       {"debug", "getinfo"},   {"os", "setlocale"},
};

bool IsOverTimeLimit(lua_State* L) { return CLuaScripting::FromState(L)->GetScripting()->IsOverTimeLimit(); }

// Ends a protected call. Once the time budget is spent every error goes on, so a script cannot catch
// the stop and keep running.
int FinishProtectedCall(lua_State* L, int status, lua_KContext extra) {
    if (status != LUA_OK && status != LUA_YIELD) {
        if (IsOverTimeLimit(L)) return lua_error(L);
        lua_pushboolean(L, 0);
        lua_pushvalue(L, -2);
        return 2;
    }
    return lua_gettop(L) - static_cast<int>(extra);
}

int ProtectedCall(lua_State* L) {
    luaL_checkany(L, 1);
    lua_pushboolean(L, 1);
    lua_insert(L, 1);
    const int status = lua_pcallk(L, lua_gettop(L) - 2, LUA_MULTRET, 0, 0, FinishProtectedCall);
    return FinishProtectedCall(L, status, 0);
}

int ProtectedCallWithHandler(lua_State* L) {
    const int count = lua_gettop(L);
    luaL_checktype(L, 2, LUA_TFUNCTION);
    lua_pushboolean(L, 1);
    lua_pushvalue(L, 1);
    lua_rotate(L, 3, 2);
    const int status = lua_pcallk(L, count - 2, LUA_MULTRET, 2, 2, FinishProtectedCall);
    return FinishProtectedCall(L, status, 2);
}

// coroutine.resume: the same rule for errors that end a coroutine.
int ResumeCoroutine(lua_State* L) {
    const int count = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, count, LUA_MULTRET);
    if (lua_gettop(L) >= 2 && lua_isboolean(L, 1) && !lua_toboolean(L, 1) && IsOverTimeLimit(L)) {
        lua_pushvalue(L, 2);
        return lua_error(L);
    }
    return lua_gettop(L);
}

// io.output with a file name would open any file of the machine, past the resource's file
// functions; handles and the form without argument stay.
int SelectDefaultFile(lua_State* L) {
    if (lua_type(L, 1) == LUA_TSTRING)
        return luaL_error(L, "'%s' cannot open files by name", lua_tostring(L, lua_upvalueindex(2)));
    const int count = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, count, LUA_MULTRET);
    return lua_gettop(L);
}

// debug.getinfo without 'f': a function on the stack may be another resource's (a handler called
// through an event) or a native's own. Upvalue: the library's getinfo.
int GetInfo(lua_State* L) {
    const bool bThread = lua_type(L, 1) == LUA_TTHREAD;
    const int options = bThread ? 3 : 2;
    std::string what = luaL_optstring(L, options, "flnStu");
    // Levels of this thread count from the caller, not from this wrapper.
    if ((!bThread || lua_tothread(L, 1) == L) && lua_isinteger(L, options - 1)) {
        const lua_Integer level = lua_tointeger(L, options - 1);
        if (level >= 0 && level < INT32_MAX) {
            lua_pushinteger(L, level + 1);
            lua_replace(L, options - 1);
        }
    }
    if (what.find('>') != std::string::npos) return luaL_argerror(L, options, "invalid option");
    what.erase(std::remove(what.begin(), what.end(), 'f'), what.end());
    lua_settop(L, options);
    lua_pushlstring(L, what.data(), what.size());
    lua_replace(L, options);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, options, 1);
    return 1;
}

// os.setlocale changes the process's locale under every resource (and the server's own number
// formatting): only the query form is answered; a change is a request that cannot be honoured.
// Upvalue: the library's setlocale.
int SetLocale(lua_State* L) {
    if (!lua_isnoneornil(L, 1)) {
        luaL_checkstring(L, 1);
        lua_pushnil(L);
        return 1;
    }
    const int count = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, count, 1);
    return 1;
}

// setmetatable: a metatable with __gc is attached so that the finaliser runs later in a bounded call.
int SetMetatable(lua_State* L) {
    const int kind = lua_type(L, 2);
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_argcheck(L, kind == LUA_TNIL || kind == LUA_TTABLE, 2, "nil or table expected");
    if (luaL_getmetafield(L, 1, "__metatable") != LUA_TNIL) return luaL_error(L, "cannot change a protected metatable");
    lua_settop(L, 2);
    if (kind == LUA_TTABLE) {
        lua_pushliteral(L, "__gc");
        if (lua_rawget(L, 2) != LUA_TNIL) {
            CLuaScriptEnvironment* pEnvironment = CLuaScripting::FromState(L)->GetCurrentEnvironment();
            AttachDeferredFinalizer(L, pEnvironment ? pEnvironment->GetId() : 0);
            return 1;
        }
        lua_pop(L, 1);
    }
    lua_setmetatable(L, 1);
    return 1;
}

// rawset: the shared read-only views are empty tables; a raw write would change them for everyone.
int RawSet(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checkany(L, 2);
    luaL_checkany(L, 3);
    if (IsReadOnlyView(L, 1)) return luaL_error(L, "table is read-only");
    lua_settop(L, 3);
    lua_rawset(L, 1);
    return 1;
}

// collectgarbage: the collector is the whole state's; a script may collect and look, but not stop
// it or retune it for every resource.
int CollectGarbage(lua_State* L) {
    const char* option = luaL_optstring(L, 1, "collect");
    static const char* const kAllowed[] = {"collect", "count", "step", "isrunning"};
    bool bAllowed = false;
    for (const char* allowed : kAllowed) bAllowed = bAllowed || strcmp(option, allowed) == 0;
    if (!bAllowed) return luaL_argerror(L, 1, lua_pushfstring(L, "option '%s' is not allowed", option));
    const int count = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, count, LUA_MULTRET);
    return lua_gettop(L);
}

// string.rep: an empty result is made at once; the library's loop would copy nothing n times.
// Upvalue: the library's rep.
int Repeat(lua_State* L) {
    size_t length = 0;
    size_t separatorLength = 0;
    luaL_checklstring(L, 1, &length);
    const lua_Integer count = luaL_checkinteger(L, 2);
    luaL_optlstring(L, 3, "", &separatorLength);
    if (count <= 0 || (length == 0 && separatorLength == 0)) {
        lua_pushliteral(L, "");
        return 1;
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

// The stop check of the pattern matcher and the table library's loops.
bool StopPatternOverTime(lua_State* L) { return CLuaScripting::PushTimeLimitError(L, 1); }

const tPatternLimits kScriptPatternLimits{StopPatternOverTime};

int Print(lua_State* L) {
    const int count = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_getfield(L, -1, "tostring");
    const int toString = lua_gettop(L);
    std::string line;
    for (int i = 1; i <= count; ++i) {
        lua_pushvalue(L, toString);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        if (!text) return luaL_error(L, "'tostring' must return a string to 'print'");
        if (i > 1) line += '\t';
        line.append(text, length);
        lua_pop(L, 1);
    }
    LogMessage(LOGTYPE_INFO, "%s", line.c_str());
    return 0;
}

// Slot where the reader keeps the piece it returned last, so that it stays alive while Lua reads it.
constexpr int kReaderSlot = 5;

const char* ReadChunkPiece(lua_State* L, void*, size_t* pSize) {
    luaL_checkstack(L, 2, "too many nested functions");
    lua_pushvalue(L, 1);
    lua_call(L, 0, 1);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        *pSize = 0;
        return nullptr;
    }
    if (!lua_isstring(L, -1)) luaL_error(L, "reader function must return a string");
    lua_replace(L, kReaderSlot);
    return lua_tolstring(L, kReaderSlot, pSize);
}

int Load(lua_State* L) {
    size_t length = 0;
    const char* text = lua_tolstring(L, 1, &length);
    const bool bHasEnvironment = !lua_isnone(L, 4);
    int status;
    if (text) {
        const char* chunkName = luaL_optstring(L, 2, text);
        status = luaL_loadbufferx(L, text, length, chunkName, "t");
    } else {
        const char* chunkName = luaL_optstring(L, 2, "=(load)");
        luaL_checktype(L, 1, LUA_TFUNCTION);
        lua_settop(L, kReaderSlot);
        status = lua_load(L, ReadChunkPiece, nullptr, chunkName, "t");
    }
    if (status != LUA_OK) {
        lua_pushnil(L);
        lua_insert(L, -2);
        return 2;
    }
    if (bHasEnvironment) {
        lua_pushvalue(L, 4);
        if (!lua_setupvalue(L, -2, 1)) lua_pop(L, 1);
    } else if (CLuaScriptEnvironment* pEnvironment = CLuaScripting::FromState(L)->GetCurrentEnvironment()) {
        pEnvironment->PushTable(L);
        if (!lua_setupvalue(L, -2, 1)) lua_pop(L, 1);
    }
    return 1;
}

} // namespace

void CreateSandboxFunctions(lua_State* L) {
    lua_newtable(L);
    const int sandbox = lua_gettop(L);
    auto setFunction = [&](const char* key, lua_CFunction fn) {
        lua_pushcfunction(L, fn);
        lua_setfield(L, sandbox, key);
    };
    setFunction("pcall", ProtectedCall);
    setFunction("xpcall", ProtectedCallWithHandler);
    setFunction("print", Print);
    setFunction("load", Load);
    setFunction("setmetatable", SetMetatable);
    setFunction("rawset", RawSet);
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    const int globals = lua_gettop(L);
    lua_getfield(L, globals, "coroutine");
    lua_getfield(L, -1, "resume");
    lua_pushcclosure(L, ResumeCoroutine, 1);
    lua_setfield(L, sandbox, "coroutine.resume");
    lua_pop(L, 1);
    auto wrapLibrary = [&](const char* library, const char* name, lua_CFunction fn) {
        lua_getfield(L, globals, library);
        lua_getfield(L, -1, name);
        lua_pushcclosure(L, fn, 1);
        lua_setfield(L, sandbox, (std::string(library) + "." + name).c_str());
        lua_pop(L, 1);
    };
    wrapLibrary("debug", "getinfo", GetInfo);
    wrapLibrary("os", "setlocale", SetLocale);
    lua_getfield(L, globals, "io");
    lua_getfield(L, -1, "output");
    lua_pushliteral(L, "io.output");
    lua_pushcclosure(L, SelectDefaultFile, 2);
    lua_setfield(L, sandbox, "io.output");
    lua_pop(L, 1);
    lua_getfield(L, globals, "collectgarbage");
    lua_pushcclosure(L, CollectGarbage, 1);
    lua_setfield(L, sandbox, "collectgarbage");
    // The string library itself (also what strings index through their metatable) gets the bounded
    // functions, so every route to them is covered.
    lua_getfield(L, globals, "string");
    RegisterPatternFunctions(L, -1, &kScriptPatternLimits);
    lua_getfield(L, -1, "rep");
    lua_pushcclosure(L, Repeat, 1);
    lua_setfield(L, -2, "rep");
    lua_pop(L, 1);
    lua_getfield(L, globals, "table");
    RegisterTableFunctions(L, -1, StopPatternOverTime);
    lua_pop(L, 2);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &LuaRegistry::kSandbox);
}

void CopyLibraries(lua_State* L) {
    const int environment = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    const int globals = lua_gettop(L);
    lua_rawgetp(L, LUA_REGISTRYINDEX, &LuaRegistry::kSandbox);
    const int sandbox = lua_gettop(L);

    auto copyEntry = [&](int target, int source, const char* library, const char* name) {
        std::string key = *library ? std::string(library) + "." + name : name;
        if (lua_getfield(L, sandbox, key.c_str()) == LUA_TNIL) {
            lua_pop(L, 1);
            lua_getfield(L, source, name);
        }
        lua_setfield(L, target, name);
    };
    for (const char* name : kBaseEntries) copyEntry(environment, globals, "", name);
    for (const tReplacement& replacement : kReplacements) {
        if (*replacement.m_Library) continue;
        lua_getfield(L, sandbox, replacement.m_Name);
        lua_setfield(L, environment, replacement.m_Name);
    }
    lua_pushvalue(L, environment);
    lua_setfield(L, environment, "_G");

    for (const tLibrary& library : kLibraries) {
        lua_getfield(L, globals, library.m_Name);
        const int source = lua_gettop(L);
        lua_createtable(L, 0, static_cast<int>(library.m_Entries.size()));
        const int target = lua_gettop(L);
        for (const char* name : library.m_Entries) copyEntry(target, source, library.m_Name, name);
        lua_setfield(L, environment, library.m_Name);
        lua_pop(L, 1);
    }
    lua_settop(L, environment);
}

} // namespace Tessera3D
