// Our table.concat, insert, remove, move and sort against the library's answers (same values, same
// errors), and the stop check ending loops the library would run for ages in one C call.
#include "LuaTableFunctions.h"

#include <gtest/gtest.h>

#include <string>

using namespace Tessera3D;

namespace {

// Lua helpers loaded into every state. show turns a pcall result into one string: "ok" or "error",
// then each value joined by "|", with a table shown as its concat in braces, so pcall(function()
// return 1, {2, 3} end) gives "ok|1|{2,3}". virtual(n) is an empty table whose length is n and
// whose reads give (k * 7) % 5, e.g. k = 3 gives 1, so only functions that go through __len and
// __index see any items.
const char* const kHelpers = R"(
function show(ok, ...)
    local parts = {ok and 'ok' or 'error'}
    for i = 1, select('#', ...) do
        local v = select(i, ...)
        parts[#parts + 1] = type(v) == 'table' and ('{' .. table.concat(v, ',') .. '}') or tostring(v)
    end
    return table.concat(parts, '|')
end
function virtual(n) return setmetatable({}, {__len = function() return n end, __index = function(_, k) return (k * 7) % 5 end}) end
)";

// Counts the calls of StopAfterFewChecks; the budget test resets it before each call.
int g_iChecks = 0;

// The pre-increment makes the tenth call the first to stop: calls one to nine return false. The
// pushed message is what the test expects as the error value.
bool StopAfterFewChecks(lua_State* L) {
    if (++g_iChecks < 10) return false;
    lua_pushliteral(L, "stopped by the budget");
    return true;
}

// A stop check that never fires, so the comparison test sees only our functions' plain answers.
bool NeverStop(lua_State*) { return false; }

// The expression runs inside a function under pcall and show renders the outcome, so a raised
// error is compared as text instead of ending the test. A chunk that fails to load or run gets a
// "chunk failed:" prefix, which no show result can equal. On success the string is popped so
// repeated evaluations do not grow the stack.
std::string Evaluate(lua_State* L, const std::string& expression) {
    const std::string chunk = "return show(pcall(function() " + expression + " end))";
    if (luaL_dostring(L, chunk.c_str()) != LUA_OK) return std::string("chunk failed: ") + lua_tostring(L, -1);
    std::string result = lua_tostring(L, -1);
    lua_pop(L, 1);
    return result;
}

// A null stop check leaves the library's table functions in place. Otherwise the global table is
// pushed, RegisterTableFunctions gets it at index -1 with the check, and the pop removes it again.
lua_State* NewState(bool (*pfnStop)(lua_State*)) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    EXPECT_EQ(luaL_dostring(L, kHelpers), LUA_OK);
    if (pfnStop) {
        lua_getglobal(L, "table");
        RegisterTableFunctions(L, -1, pfnStop);
        lua_pop(L, 1);
    }
    return L;
}

TEST(LuaTableFunctions, SameAnswersAsTheLibrary) {
    // The cases cover positions just outside the valid range (insert at 0 or 5 into three items,
    // remove at 4 of two), math.maxinteger bounds for move, a sort mixing numbers and strings, and
    // tables read through metamethods. Each must give the same string, error text included, in
    // both states.
    const char* cases[] = {
        "return table.concat({1, 2, 'x', 4.5})",
        "return table.concat({1, 2, 3}, ', ', 2)",
        "return table.concat({1, 2, 3}, ', ', 2, 1)",
        "return table.concat({}, 'x')",
        "return table.concat({1, {}, 3})",
        "return table.concat({1, 2}, '', 1, 3)",
        "return table.concat(nil)",
        "return table.concat(virtual(4), '-')",
        "local t = {1, 2, 3} table.insert(t, 4) return t",
        "local t = {1, 2, 3} table.insert(t, 1, 0) return t",
        "local t = {1, 2, 3} table.insert(t, 4, 9) return t",
        "local t = {1, 2, 3} table.insert(t, 5, 9) return t",
        "local t = {1, 2, 3} table.insert(t, 0, 9) return t",
        "local t = {} table.insert(t, 1, 2, 3) return t",
        "local t = {1, 2, 3} return table.remove(t), t",
        "local t = {1, 2, 3} return table.remove(t, 1), t",
        "local t = {} return table.remove(t), t",
        "local t = {} return table.remove(t, 0), t",
        "local t = {1, 2} return table.remove(t, 3), t",
        "local t = {1, 2} return table.remove(t, 4), t",
        "local t = {1, 2} return table.remove(t, -1), t",
        "return table.move({1, 2, 3}, 1, 3, 2)",
        "return table.move({1, 2, 3}, 2, 3, 1)",
        "return table.move({1, 2, 3}, 1, 3, 1, {})",
        "return table.move({1, 2, 3}, 1, 0, 1, {9})",
        "return table.move({1, 2, 3}, -1, math.maxinteger, 1)",
        "return table.move({1}, 1, 2, math.maxinteger)",
        "local t = {5, 2, 8, 1} table.sort(t) return t",
        "local t = {5, 2, 8, 1} table.sort(t, function(a, b) return a > b end) return t",
        "local t = {3, 'a'} table.sort(t) return t",
        "local t = virtual(6) table.sort(t) return {t[1], t[2], t[6]}",
        "local t = setmetatable({3, 1, 2}, {}) table.sort(t) return t",
    };
    // pLibrary keeps the stock functions; pOurs has ours with a check that never stops.
    lua_State* pLibrary = NewState(nullptr);
    lua_State* pOurs = NewState(NeverStop);
    for (const char* expression : cases) EXPECT_EQ(Evaluate(pOurs, expression), Evaluate(pLibrary, expression)) << expression;
    lua_close(pLibrary);
    lua_close(pOurs);
}

TEST(LuaTableFunctions, TheStopCheckEndsLoopsThatAllocateNothing) {
    lua_State* L = NewState(StopAfterFewChecks);
    // Each call loops over a huge range while allocating nothing. These are move over 1e15 slots,
    // concat over 1e15 values read through __index, insert and remove shifting under a length of
    // 1e15, and sort over 2^31 - 2 items. The stop check ends them, and its pushed message becomes
    // the pcall error.
    const char* calls[] = {
        "table.move({}, 1, 1e15, 2)",
        "table.concat(setmetatable({}, {__index = table.concat}), '', 1, 1e15)",
        "table.insert(setmetatable({}, {__len = function() return 1e15 end}), 1, 0)",
        "table.remove(setmetatable({}, {__len = function() return 1e15 end}), 1)",
        "table.sort(setmetatable({}, {__len = function() return 2^31 - 2 end, __index = rawlen}))",
    };
    for (const char* call : calls) {
        // Reset so every call gets the same budget of nine passing checks.
        g_iChecks = 0;
        EXPECT_EQ(Evaluate(L, call), "error|stopped by the budget") << call;
    }
    lua_close(L);
}

} // namespace
