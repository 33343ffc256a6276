// Read-only views of the tables every environment shares (class tables, the string metatable and
// library, the io handle metatable): one resource must not change what another one's code does.
#include "LuaInternal.h"

namespace Tessera3D {

namespace {

// __newindex of a view; upvalue: the name.
int RefuseWrite(lua_State* L) { return luaL_error(L, "'%s' is read-only", lua_tostring(L, lua_upvalueindex(1))); }

// The iterator of a view's pairs; upvalue: the viewed table. Light userdata keys are the binding's
// own links (a class's real base) and are skipped.
int NextOfTarget(lua_State* L) {
    lua_settop(L, 2);
    while (lua_next(L, lua_upvalueindex(1))) {
        if (lua_type(L, -2) != LUA_TLIGHTUSERDATA) return 2;
        lua_pop(L, 1);
    }
    lua_pushnil(L);
    return 1;
}

// __pairs of a view; upvalue: the iterator.
int PairsOfView(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, 1);
    lua_pushnil(L);
    return 3;
}

} // namespace

void CreateReadOnlyTables(lua_State* L) {
    NewWeakKeyedTable(L);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &LuaRegistry::kReadOnly);
}

void PushReadOnlyView(lua_State* L, int target, const char* name, int call) {
    target = lua_absindex(L, target);
    if (call) call = lua_absindex(L, call);
    luaL_checkstack(L, 6, "read-only view");
    lua_newtable(L);
    lua_createtable(L, 0, 6);
    lua_pushvalue(L, target);
    lua_setfield(L, -2, "__index");
    lua_pushstring(L, name);
    lua_pushcclosure(L, RefuseWrite, 1);
    lua_setfield(L, -2, "__newindex");
    lua_pushvalue(L, target);
    lua_pushcclosure(L, NextOfTarget, 1);
    lua_pushcclosure(L, PairsOfView, 1);
    lua_setfield(L, -2, "__pairs");
    if (call) {
        lua_pushvalue(L, call);
        lua_setfield(L, -2, "__call");
    }
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_setmetatable(L, -2);
    lua_rawgetp(L, LUA_REGISTRYINDEX, &LuaRegistry::kReadOnly);
    lua_pushvalue(L, -2);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

bool IsReadOnlyView(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TTABLE) return false;
    index = lua_absindex(L, index);
    lua_rawgetp(L, LUA_REGISTRYINDEX, &LuaRegistry::kReadOnly);
    lua_pushvalue(L, index);
    const bool bReadOnly = lua_rawget(L, -2) != LUA_TNIL;
    lua_pop(L, 2);
    return bReadOnly;
}

void ProtectSharedMetatables(lua_State* L) {
    // Strings: getmetatable("") gives a view whose __index is a view of the string library.
    lua_pushliteral(L, "");
    if (lua_getmetatable(L, -1)) {
        const int meta = lua_gettop(L);
        lua_createtable(L, 0, 1);
        lua_getfield(L, meta, "__index");
        PushReadOnlyView(L, -1, "string");
        lua_setfield(L, -3, "__index");
        lua_pop(L, 1);
        PushReadOnlyView(L, -1, "string metatable");
        lua_setfield(L, meta, "__metatable");
        lua_pop(L, 2);
    }
    lua_pop(L, 1);
    // io handles share one metatable that is also their method table (its own __index): a view of
    // it would still hand it out, so getmetatable gives false.
    if (luaL_getmetatable(L, LUA_FILEHANDLE) == LUA_TTABLE) {
        lua_pushboolean(L, 0);
        lua_setfield(L, -2, "__metatable");
    }
    lua_pop(L, 1);
}

} // namespace Tessera3D
