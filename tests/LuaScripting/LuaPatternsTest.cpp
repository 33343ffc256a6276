// Our pattern matcher against the Lua library's own answers: every case runs in a bare state with the
// library's string functions and in one where find, match, gmatch and gsub are ours, and the results
// (values with their types, or the error text) must be the same. Then the stop check: a pattern that
// backtracks for ever is cut by it.
#include "LuaPatterns.h"

#include <gtest/gtest.h>

#include <string>

using namespace Tessera3D;

namespace {

// Renders a call's results: "ok" or "error", then type:value for each.
const char* const kHelpers = R"(
function show(ok, ...)
    local parts = {ok and 'ok' or 'error'}
    for i = 1, select('#', ...) do
        local v = select(i, ...)
        parts[#parts + 1] = math.type(v) or type(v)
        parts[#parts + 1] = tostring(v)
    end
    return table.concat(parts, '|')
end
function all(s, p)
    local out = {}
    for a, b, c in string.gmatch(s, p) do out[#out + 1] = tostring(a) .. ',' .. tostring(b) .. ',' .. tostring(c) end
    return table.concat(out, ';')
end
)";

// Owns one Lua state from construction to destruction. Copying is deleted because two copies would
// close the same state twice.
class CState {
public:
    explicit CState(const tPatternLimits* pOurs) : m_L(luaL_newstate()) {
        luaL_openlibs(m_L);
        if (pOurs) {
            // luaL_openlibs makes the string table the __index of the string metatable, so
            // registering into it also covers method calls such as ('a=1'):match.
            lua_getglobal(m_L, "string");
            RegisterPatternFunctions(m_L, -1, pOurs);
            // Pops the string table so the stack is back to empty.
            lua_pop(m_L, 1);
        }
        // Defines show and all, which every case relies on.
        EXPECT_EQ(luaL_dostring(m_L, kHelpers), LUA_OK);
    }
    ~CState() { lua_close(m_L); }
    CState(const CState&) = delete;
    CState& operator=(const CState&) = delete;

    std::string Evaluate(const std::string& expression) {
        // Because the expression runs under pcall, a runtime error becomes show(false, message),
        // i.e. "error|string|..." rather than a failed chunk. For example, string.find('hello',
        // 'l') gives "ok|integer|3|integer|3".
        const std::string chunk = "return show(pcall(function() return " + expression + " end))";
        // A chunk that does not compile, such as a malformed expression, ends up here.
        if (luaL_dostring(m_L, chunk.c_str()) != LUA_OK) {
            // The message is copied before the pop, since the pointer from lua_tostring is valid
            // only while the value stays on the stack.
            std::string error = lua_tostring(m_L, -1);
            lua_pop(m_L, 1);
            return "chunk failed: " + error;
        }
        // show returns a string, so the top of the stack is the rendered result.
        std::string result = lua_tostring(m_L, -1);
        lua_pop(m_L, 1);
        return result;
    }

    lua_State* m_L;
};

// Value-initialised limits for the comparison test. Only the stop-check test supplies a check
// function.
const tPatternLimits kNoLimits;

TEST(LuaPatterns, SameAnswersAsTheLibrary) {
    // Error cases compare the message text too. The 33 against 32 captures and the 300 against 150
    // optional items probe the capture limit and the depth limit, so ours must fail at the same
    // points as the library.
    const char* cases[] = {
        // find: plain, specials, init (negative, past the end), anchors, captures
        "string.find('hello world', 'o w')",
        "string.find('hello', 'l')",
        "string.find('hello', 'xyz')",
        "string.find('hello', '')",
        "string.find('hello', '', 10)",
        "string.find('hello', '', 6)",
        "string.find('hello', 'l', -2)",
        "string.find('hello', 'h', -100)",
        "string.find('a.b', '.', 1, true)",
        "string.find('a+b', '+', 1, true)",
        "string.find('a\\0b\\0c', '\\0c')",
        "string.find('a\\0b', '%z')",
        "string.find('hello', '^h')",
        "string.find('hello', '^e')",
        "string.find('hello', 'o$')",
        "string.find('hel$lo', 'l$l')",
        "string.find('hello world', '(o)(r)')",
        "string.find('hello', '()ll()')",
        "string.find('key = value', '(%w+)%s*=%s*(%w+)')",
        "string.find('aaab', 'a-b')",
        "string.find('aaab', 'a*')",
        "string.find('xaaab', 'a+')",
        "string.find('ab', 'a?b?c?')",
        // match: classes, complements, sets and ranges
        "string.match('  trim  ', '^%s*(.-)%s*$')",
        "string.match('abc123', '%a+')",
        "string.match('abc123', '%d+')",
        "string.match('abc123', '%D+')",
        "string.match('Hello World', '%u%l+', 2)",
        "string.match('x=0x1F;', '0x(%x+)')",
        "string.match('a,b;c', '[,;]')",
        "string.match('hello', '[^aeiou]+')",
        "string.match('zz-a]', '[]]')",
        "string.match('zz]a', '[^]]+')",
        "string.match('a-z', '[a-]+')",
        "string.match('b-', '[%a-]+')",
        "string.match('tab\\there', '%c')",
        "string.match('!?.', '%p+')",
        "string.match('a b', '%S+%s%S+')",
        "string.match('\\200\\255', '[\\128-\\255]+')",
        "string.match('under_score', '[%w_]+')",
        "string.match('x', '%g')",
        "string.match('100%', '%d+%%')",
        "string.match('a.b', '%.')",
        // captures: nested, position, back references, the whole match
        "string.match('date: 2024-05-06', '((%d+)-(%d+))-(%d+)')",
        "string.match('hello', '()')",
        "string.match('hello', '(h)(e)(l)(l)(o)')",
        "string.match('abcabc', '(abc)%1')",
        "string.match('say \"hi\" or \\'yo\\'', '([\"\\'])(.-)%1')",
        "string.match('aXbXc', '(X).*%1')",
        "string.match('hello', '')",
        "string.match('hello', 'l+', -3)",
        // %b and %f
        "string.match('f(a(b)c) d', '%b()')",
        "string.match('[[x]]', '%b[]')",
        "string.match('((', '%b()')",
        "string.find('THE (quick) fox', '%f[%a]%a+')",
        "string.match('hello world', '%f[%w]%w+$')",
        "string.gsub('the cat sat', '%f[%w]%w+', string.upper)",
        "string.find('abc', '%f[%z]')",
        // gmatch, '^' is a plain character there; empty matches after a match
        "all('one two  three', '%a+')",
        "all('k1=v1, k2=v2', '(%w+)=(%w+)')",
        "all('abc', '')",
        "all('abc', '%a*')",
        "all('^a^a', '^a')",
        "all('hello', '()l')",
        // gsub: string, %0-%9, %%, table, function, false/nil keep the match, counts and limits
        "string.gsub('hello world', 'o', '0')",
        "string.gsub('hello world', '(o)', '[%1]')",
        "string.gsub('hello', 'l+', '<%0>')",
        "string.gsub('abc', '%w', '%0%0')",
        "string.gsub('50', '%d+', '%%')",
        "string.gsub('hello world', '(%w+) (%w+)', '%2 %1')",
        "string.gsub('abc', '', '-')",
        "string.gsub('abc', '.', {a = 1, b = true})",
        "string.gsub('$name is $age', '%$(%w+)', {name = 'Ann', age = 30})",
        "string.gsub('abc', '%w', function(c) if c == 'b' then return nil end return c:upper() end)",
        "string.gsub('a b c', '%w', 'x', 2)",
        "string.gsub('a b c', '%w', 'x', 0)",
        "string.gsub('a b c', '%w', 'x', -1)",
        "string.gsub('aaa', '^a', 'b')",
        "string.gsub('hello', '()', '%1')",
        "string.gsub('x', 'x', 5)",
        "string.gsub('abc', 'b*', '-')",
        "string.gsub('one two', '(%w+)', function(w) return #w end)",
        "string.gsub('hello world', 'o', '%0', 1.0)",
        // errors
        "string.find('a', '%')",
        "string.find('a', '[a')",
        "string.find('a', '[a%')",
        "string.find('a', '[]')",
        "string.find('a', '(a')",
        "string.match('a', 'a)')",
        "string.find('a', '%b(')",
        "string.find('a', '%f')",
        "string.find('a', '%fa')",
        "string.find('aa', '(a)%2')",
        "string.find('aa', '%1')",
        "string.find('aa', '(a%1)')",
        "string.gsub('abc', '(b)', '%2')",
        "string.gsub('abc', 'b', '%2')",
        "string.gsub('abc', 'b', '%x')",
        "string.gsub('abc', 'b', 'x%')",
        "string.gsub('abc', 'b', {b = {}})",
        "string.gsub('abc', 'b', true)",
        "string.gsub('abc', 'b', function() return {} end)",
        "string.find(nil, 'a')",
        "string.match('a', nil)",
        "string.find('a', 'a', 1.5)",
        "string.gmatch('a', nil)",
        "string.match('a', string.rep('()', 33))",
        "string.match('a', string.rep('()', 32))",
        "string.match(string.rep('a', 300), string.rep('a?', 300))",
        "string.match(string.rep('a', 150), string.rep('a?', 150))",
        "string.match(string.rep('x', 1000), '.-$')",
        "string.match(string.rep('x', 1000) .. 'y', '(x*)y')",
        // methods through the string metatable reach the same functions
        "('a=1'):match('(%w)=(%d)')",
        "('%d'):rep(3):gsub('%%d', '7')",
    };
    // Two separate states, so the library's functions and ours never share globals or results.
    CState library(nullptr);
    CState ours(&kNoLimits);
    for (const char* expression : cases) {
        // The library's answer is the expected value. The streamed expression names the case that
        // differs.
        const std::string expected = library.Evaluate(expression);
        EXPECT_EQ(ours.Evaluate(expression), expected) << expression;
    }
}

// Counts calls of the stop check. It is global because the check receives only the lua_State.
int g_iStopChecks = 0;

// ++ makes the first nine calls see 1 to 9 and return false. The tenth pushes the message and
// returns true, which the call reports as "error|string|stopped by the budget".
bool StopAfterFewChecks(lua_State* L) {
    if (++g_iStopChecks < 10) return false;
    lua_pushliteral(L, "stopped by the budget");
    return true;
}

TEST(LuaPatterns, TheStopCheckEndsAnEndlessBacktrack) {
    // Aggregate initialisation puts the check function in the first member of the limits.
    const tPatternLimits limits{StopAfterFewChecks};
    CState ours(&limits);
    // The first four patterns backtrack over 20 nested repeats and never match 'c'. The plain find
    // with a huge needle and %b over a million '(' show that the check also runs outside
    // backtracking.
    const char* calls[] = {
        "string.find(string.rep('a', 40) .. 'b', string.rep('a*', 20) .. 'c')",
        "string.match(string.rep('a', 40) .. 'b', string.rep('a-', 20) .. 'c')",
        "string.gsub(string.rep('a', 40) .. 'b', string.rep('a*', 20) .. 'c', '')",
        "(function() for x in string.gmatch(string.rep('a', 40), string.rep('a*', 20) .. 'c') do end end)()",
        "string.find(string.rep('a', 1e6), string.rep('a', 5e5) .. 'b', 1, true)",
        "string.match(string.rep('(', 1e6), '%b()')",
    };
    for (const char* call : calls) {
        // Reset so each call gets the same nine free checks.
        g_iStopChecks = 0;
        EXPECT_EQ(ours.Evaluate(call), "error|string|stopped by the budget") << call;
    }
    // A stop is not a failure of the state: the next call runs.
    g_iStopChecks = 0;
    // After a stop the state is still usable: 'b' is found at 2 to 2.
    EXPECT_EQ(ours.Evaluate("string.find('abc', 'b')"), "ok|integer|2|integer|2");
}

} // namespace
