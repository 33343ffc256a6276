// table.concat, insert, remove, move and sort with the library's results, but no loop runs unchecked:
// the library's loops are single C calls the hook never enters, and with metamethods (or nil values
// that allocate nothing) they can run for ages, e.g. table.move({}, 1, 1e15, 2). Ours look at the
// stop check every few hundred elements.
#include "LuaTableFunctions.h"

#include <cstdint>

namespace Tessera3D {

namespace {

// The stop check runs once per 256 loop steps, so a loop of n elements asks it n/256 times rounded
// down; a loop of 255 elements or fewer never asks.
constexpr unsigned kElementsPerCheck = 256;

// Counts the steps of one table-function call and asks the stop function on every 256th step. When
// the stop function answers true, lua_error raises whatever is on top of the stack, which is the
// error value the stop function pushed.
class CStepper {
public:
    // Upvalue 1 of every wrapped function is a light userdata that holds the stop function
    // pointer, put there by RegisterTableFunctions. A null pointer turns the check off.
    explicit CStepper(lua_State* L) : m_L(L), m_pfnStop(reinterpret_cast<bool (*)(lua_State*)>(lua_touserdata(L, lua_upvalueindex(1)))) {}
    void Step() {
        // The count is increased before the modulo, so the first check falls on step 256, not step
        // 1.
        if (++m_Count % kElementsPerCheck == 0 && m_pfnStop && m_pfnStop(m_L)) lua_error(m_L);
    }

private:
    lua_State* m_L;
    bool (*m_pfnStop)(lua_State*);
    unsigned m_Count = 0;
};

int Concat(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    size_t separatorLength = 0;
    const char* separator = luaL_optlstring(L, 2, "", &separatorLength);
    lua_Integer i = luaL_optinteger(L, 3, 1);
    // The default end is luaL_len, which may run __len. An empty range (i > last) skips the loop
    // and returns "".
    const lua_Integer last = luaL_opt(L, luaL_checkinteger, 4, luaL_len(L, 1));
    CStepper stepper(L);
    luaL_Buffer buffer;
    luaL_buffinit(L, &buffer);
    for (; i <= last; ++i) {
        stepper.Step();
        lua_geti(L, 1, i);
        if (!lua_isstring(L, -1))
            return luaL_error(L, "invalid value (%s) at index %I in table for 'concat'", luaL_typename(L, -1),
                              static_cast<LUAI_UACINT>(i));
        luaL_addvalue(&buffer);
        // The separator goes only between elements: {1, 2, 3} with ", " gives "1, 2, 3".
        if (i != last) luaL_addlstring(&buffer, separator, separatorLength);
        // When last is LUA_MAXINTEGER, ++i would overflow the signed integer, so the loop leaves
        // after that element.
        if (i == LUA_MAXINTEGER) break;
    }
    luaL_pushresult(&buffer);
    return 1;
}

int Insert(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    const lua_Integer end = luaL_len(L, 1) + 1;
    lua_Integer position;
    switch (lua_gettop(L)) {
    case 2: position = end; break;
    case 3: {
        position = luaL_checkinteger(L, 2);
        // The unsigned subtraction tests 1 <= position <= end in one comparison, because 0 and
        // negative positions wrap to huge values. With length 3 (end 4), positions 1 to 4 pass;
        // position 5 gives 4, which is not below 4.
        luaL_argcheck(L, static_cast<lua_Unsigned>(position) - 1u < static_cast<lua_Unsigned>(end), 2,
                      "position out of bounds");
        CStepper stepper(L);
        // Elements are shifted from the top down, so each is read before it is overwritten.
        // Inserting at 2 in {a, b, c} moves c to 4, then b to 3.
        for (lua_Integer i = end; i > position; --i) {
            stepper.Step();
            lua_geti(L, 1, i - 1);
            lua_seti(L, 1, i);
        }
        break;
    }
    default: return luaL_error(L, "wrong number of arguments to 'insert'");
    }
    // The new value is on top of the stack. It is argument 2 with two arguments and argument 3
    // with three, so lua_seti stores it at position and pops it.
    lua_seti(L, 1, position);
    return 0;
}

int Remove(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    const lua_Integer size = luaL_len(L, 1);
    lua_Integer position = luaL_optinteger(L, 2, size);
    // The bounds check is skipped when position equals the length, so remove(t, #t) and remove({},
    // 0) pass. Otherwise position may run from 1 to length + 1.
    if (lua_gettop(L) >= 2 && position != size)
        luaL_argcheck(L, static_cast<lua_Unsigned>(position) - 1u <= static_cast<lua_Unsigned>(size), 1,
                      "position out of bounds");
    // The removed value is pushed first and stays below the shifting work. It is the one result
    // returned.
    lua_geti(L, 1, position);
    CStepper stepper(L);
    // With position = length + 1 the loop does not run, and only that slot is set to nil.
    for (; position < size; ++position) {
        stepper.Step();
        lua_geti(L, 1, position + 1);
        lua_seti(L, 1, position);
    }
    lua_pushnil(L);
    // Clears the old last slot. remove({a, b, c}, 1) returns a and leaves t[1] = b, t[2] = c, t[3]
    // = nil.
    lua_seti(L, 1, position);
    return 1;
}

int Move(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    const lua_Integer first = luaL_checkinteger(L, 2);
    const lua_Integer last = luaL_checkinteger(L, 3);
    const lua_Integer target = luaL_checkinteger(L, 4);
    // The destination is argument 5 when it is given and not nil; otherwise it is the source table
    // itself.
    const int destination = lua_isnoneornil(L, 5) ? 1 : 5;
    luaL_checktype(L, destination, LUA_TTABLE);
    if (last >= first) {
        // Keeps count = last - first from overflowing. With first <= 0 and last near
        // LUA_MAXINTEGER, the difference would not fit.
        luaL_argcheck(L, first > 0 || last < LUA_MAXINTEGER + first, 3, "too many elements to move");
        const lua_Integer count = last - first;
        // Makes sure target + count, the last destination index, still fits in lua_Integer.
        luaL_argcheck(L, target <= LUA_MAXINTEGER - count, 4, "destination wrap around");
        CStepper stepper(L);
        // Copying forward is done when the destination range starts after last or at or before
        // first, or when the destination is a different table (compared with ==, which may run
        // __eq). Otherwise the copy runs backward, so sources are read before being overwritten:
        // move(t, 1, 3, 2) copies t[3] to t[4], then t[2] to t[3], then t[1] to t[2].
        if (target > last || target <= first || (destination != 1 && !lua_compare(L, 1, destination, LUA_OPEQ))) {
            for (lua_Integer i = 0; i <= count; ++i) {
                stepper.Step();
                lua_geti(L, 1, first + i);
                lua_seti(L, destination, target + i);
            }
        } else {
            for (lua_Integer i = count; i >= 0; --i) {
                stepper.Step();
                lua_geti(L, 1, first + i);
                lua_seti(L, destination, target + i);
            }
        }
    }
    lua_pushvalue(L, destination);
    return 1;
}

// sort: a plain table's elements are real, so the library's sort is bounded by memory. Elements a
// metatable makes up are copied into a plain table first (the copy is bounded by memory), sorted
// there and written back. Upvalues: the stop check, the library's sort.
int Sort(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    // A table without a metatable goes straight to the library sort with all its arguments.
    // lua_insert puts the function below them for lua_call.
    if (!lua_getmetatable(L, 1)) {
        lua_pushvalue(L, lua_upvalueindex(2));
        lua_insert(L, 1);
        lua_call(L, lua_gettop(L) - 1, 0);
        return 0;
    }
    // Pops the metatable that lua_getmetatable pushed.
    lua_pop(L, 1);
    const lua_Integer count = luaL_len(L, 1);
    luaL_argcheck(L, count < INT32_MAX, 1, "array too big");
    if (!lua_isnoneornil(L, 2)) luaL_checktype(L, 2, LUA_TFUNCTION);
    // From here on, index 1 is the table, index 2 is the comparator or nil, and the copy will sit
    // at index 3.
    lua_settop(L, 2);
    CStepper stepper(L);
    // The size hint is capped at 1024, so a huge __len does not reserve memory before any element
    // has been read. Past that, the copy grows as it is filled.
    lua_createtable(L, static_cast<int>(count < 1024 ? count : 1024), 0);
    for (lua_Integer i = 1; i <= count; ++i) {
        stepper.Step();
        lua_geti(L, 1, i);
        // Each element is read once through metamethods and stored raw in the plain copy.
        lua_rawseti(L, 3, i);
    }
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_pushvalue(L, 3);
    lua_pushvalue(L, 2);
    // The library sort runs on the copy with the comparator, where nil means the default order.
    // Errors from the comparator propagate from here.
    lua_call(L, 2, 0);
    for (lua_Integer i = 1; i <= count; ++i) {
        stepper.Step();
        lua_rawgeti(L, 3, i);
        // The write-back goes through lua_seti, so __newindex sees every sorted element in order 1
        // to count.
        lua_seti(L, 1, i);
    }
    return 0;
}

} // namespace

// Each of concat, insert, remove and move is replaced by a closure whose only upvalue is the stop
// function. sort gets the stop function as upvalue 1 and the table's current sort as upvalue 2.
// The table must still hold the library sort when this runs; a second call would wrap the earlier
// wrapper.
void RegisterTableFunctions(lua_State* L, int table, bool (*pfnStop)(lua_State*)) {
    // Turned into an absolute index, because the pushes below would shift a relative one.
    table = lua_absindex(L, table);
    const struct {
        const char* m_Name;
        lua_CFunction m_pfn;
    } functions[] = {{"concat", Concat}, {"insert", Insert}, {"remove", Remove}, {"move", Move}};
    for (const auto& function : functions) {
        lua_pushlightuserdata(L, reinterpret_cast<void*>(pfnStop));
        lua_pushcclosure(L, function.m_pfn, 1);
        lua_setfield(L, table, function.m_Name);
    }
    lua_pushlightuserdata(L, reinterpret_cast<void*>(pfnStop));
    // Pushed after the light userdata, so the old sort becomes upvalue 2 and the stop function
    // upvalue 1, as Sort reads them.
    lua_getfield(L, table, "sort");
    lua_pushcclosure(L, Sort, 2);
    lua_setfield(L, table, "sort");
}

} // namespace Tessera3D
