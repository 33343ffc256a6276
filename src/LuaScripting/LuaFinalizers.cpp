// Script finalisers run later, inside a bounded call. A table given a metatable with __gc is attached
// while __gc is hidden, so Lua never finalises it itself; a sentinel userdata (a native __gc that
// only queues) is tied to the table through an ephemeron table, so both are collected together. When
// the sentinel is finalised it brings the table back to life and queues itself; the VM then runs the
// table's __gc in the environment that set the metatable, under the script time budget.
#include "LuaInternal.h"
#include "LuaScripting/LuaScripting.h"

namespace Tessera3D {

namespace {

struct tSentinel {
    uint64_t m_EnvironmentId;
};

int QueueFinalizer(lua_State* L) {
    auto* pSentinel = static_cast<tSentinel*>(lua_touserdata(L, 1));
    CLuaScripting* pVM = CLuaScripting::FromState(L);
    if (!pSentinel || pSentinel->m_EnvironmentId == 0 || pVM->IsClosing()) return 0;
    CLuaScripting::CUnboundedScope unbounded(pVM);
    lua_rawgetp(L, LUA_REGISTRYINDEX, &LuaRegistry::kFinalizerQueue);
    lua_pushvalue(L, 1);
    lua_rawseti(L, -2, static_cast<lua_Integer>(lua_rawlen(L, -2)) + 1);
    lua_pop(L, 1);
    pVM->NoteQueuedFinalizer();
    return 0;
}

} // namespace

void CreateFinalizerTables(lua_State* L) {
    NewWeakKeyedTable(L);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &LuaRegistry::kFinalizable);
    lua_createtable(L, 0, 2);
    lua_pushcfunction(L, QueueFinalizer);
    lua_setfield(L, -2, "__gc");
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_rawsetp(L, LUA_REGISTRYINDEX, &LuaRegistry::kSentinelMeta);
    lua_newtable(L);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &LuaRegistry::kFinalizerQueue);
}

void AttachDeferredFinalizer(lua_State* L, uint64_t environmentId) {
    // Stack: the table, the metatable, the metatable's __gc.
    const int finalizer = lua_gettop(L);
    lua_pushliteral(L, "__gc");
    lua_pushnil(L);
    lua_rawset(L, 2);
    lua_pushvalue(L, 2);
    lua_setmetatable(L, 1);
    lua_pushliteral(L, "__gc");
    lua_pushvalue(L, finalizer);
    lua_rawset(L, 2);

    lua_rawgetp(L, LUA_REGISTRYINDEX, &LuaRegistry::kFinalizable);
    const int finalizable = lua_gettop(L);
    lua_pushvalue(L, 1);
    if (lua_rawget(L, finalizable) == LUA_TNIL) {
        auto* pSentinel = static_cast<tSentinel*>(lua_newuserdata(L, sizeof(tSentinel)));
        pSentinel->m_EnvironmentId = 0;
        lua_rawgetp(L, LUA_REGISTRYINDEX, &LuaRegistry::kSentinelMeta);
        lua_setmetatable(L, -2);
        lua_pushvalue(L, 1);
        lua_setuservalue(L, -2);
        lua_pushvalue(L, 1);
        lua_pushvalue(L, -2);
        lua_rawset(L, finalizable);
        // Set last: a sentinel left half-made by a memory error queues nothing.
        pSentinel->m_EnvironmentId = environmentId;
    }
    lua_settop(L, 1);
}

uint64_t SentinelEnvironment(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index)) return 0;
    lua_rawgetp(L, LUA_REGISTRYINDEX, &LuaRegistry::kSentinelMeta);
    const bool bSentinel = lua_rawequal(L, -1, -2);
    lua_pop(L, 2);
    return bSentinel ? static_cast<tSentinel*>(lua_touserdata(L, index))->m_EnvironmentId : 0;
}

int RunDeferredFinalizer(lua_State* L) {
    if (lua_getuservalue(L, 1) != LUA_TTABLE) return 0;
    const int table = lua_gettop(L);
    // Finalised once: the table may live on (a finaliser may store it), and needs a new setmetatable
    // to be finalised again.
    lua_pushnil(L);
    lua_setuservalue(L, 1);
    lua_rawgetp(L, LUA_REGISTRYINDEX, &LuaRegistry::kFinalizable);
    lua_pushvalue(L, table);
    lua_pushnil(L);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    if (!lua_getmetatable(L, table)) return 0;
    lua_pushliteral(L, "__gc");
    if (lua_rawget(L, -2) == LUA_TNIL) return 0;
    lua_pushvalue(L, table);
    lua_call(L, 1, 0);
    return 0;
}

} // namespace Tessera3D
