// What one resource's Lua cannot do to the state it shares with the others: change shared tables,
// reach natives' or other environments' functions, run a finaliser unbounded, take memory past its
// budget.
#include "LuaTestHost.h"

using namespace Tessera3D;
using namespace LuaTest;

namespace {

using Lines = std::vector<std::string>;

// Adds nothing to LuaHost. The tests use its Run, Infos, Errors, NewEnvironment, m_Host, m_pVM and
// m_Environments. Run without an environment argument runs in m_Environments[0], whose name shows
// as 'first'.
class LuaContainment : public LuaHost {};

TEST_F(LuaContainment, SharedTablesAreReadOnly) {
    struct SRow {
        const char* attempt;
        const char* error; // what pcall reports
    } rows[] = {
        {"getmetatable('').__index.upper = nil", "'string' is read-only"},
        {"getmetatable('').__index = {}", "'string metatable' is read-only"},
        {"rawset(getmetatable('').__index, 'upper', print)", "table is read-only"},
        {"setmetatable(getmetatable(''), nil)", "cannot change a protected metatable"},
        {"Thing.greet = nil", "'Thing' is read-only"},
        {"Thing.__index = function() return 1 end", "'Thing' is read-only"},
        {"rawset(Thing, 'greet', print)", "table is read-only"},
        {"setmetatable(Thing, {})", "cannot change a protected metatable"},
        {"getmetatable(Thing()).greet = nil", "'Thing' is read-only"},
        {"Thing._base.greet = nil", "'Base' is read-only"},
        {"table.insert(Vec3, 1)", "'Vec3' is read-only"},
        {"load('greet = nil', 'x', 't', Thing)()", "'Thing' is read-only"},
        {"setmetatable(_G, nil)", "cannot change a protected metatable"},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.attempt);
        // Each attempt runs in a function under pcall, and select(2, ...) keeps only the error
        // message. Run therefore succeeds even though the write fails, and the printed line is
        // that message.
        ASSERT_TRUE(Run(std::string("print(select(2, pcall(function() ") + row.attempt + " end)))"));
        // Infos().back() is the line this row just printed, so each row checks only its own
        // message.
        EXPECT_NE(Infos().back().find(row.error), std::string::npos) << Infos().back();
    }
    // What scripts read still works, and the other environment sees everything unchanged.
    CLuaScriptEnvironment* pSecond = NewEnvironment("second");
    // Runs in a second environment to show the first one's attempts left nothing changed. pairs
    // order is unspecified, so the two names are sorted before printing. rawget finds nothing for
    // greet even though pairs lists it, so the visible fields are not stored raw in Thing.
    ASSERT_TRUE(Run("local names = {}\n"
                    "for k in pairs(Thing) do if k == 'greet' or k == 'is_a' then names[#names + 1] = k end end\n"
                    "table.sort(names)\n"
                    "print(table.concat(names, ' '), getmetatable(Thing()) == Thing, Thing().__name, rawget(Thing, 'greet'))\n"
                    "print(('abc'):upper(), Thing():greet(), Thing():is_a(Base), getmetatable(io.stdout))",
                    pSecond));
    // getmetatable on io.stdout gives false rather than handing out the file metatable.
    EXPECT_EQ(Infos().back(), "ABC\thello from thing\ttrue\tfalse");
    // The first print of that chunk is the second-to-last line.
    EXPECT_EQ(Infos()[Infos().size() - 2], "greet is_a\ttrue\tThing\tnil");
}

TEST_F(LuaContainment, DebugHandsOutNoFunctionsAndNoHook) {
    // debug.getinfo returns line info but leaves out func, for the running chunk and for print
    // alike. Asking it to take the function from the stack with '>' is rejected, and traceback
    // still works.
    ASSERT_TRUE(Run("local info = debug.getinfo(1)\n"
                    "print(info.func, info.currentline, debug.getinfo(print, 'fS').func, debug.getinfo(print, 'S').what)\n"
                    "print(pcall(debug.getinfo, 1, '>S'))\n"
                    "print((debug.traceback('here')):match('^here\\nstack traceback:') ~= nil)"));
    const Lines infos = Infos();
    ASSERT_EQ(infos.size(), 3u);
    // func is nil in both places, currentline is 1, and print is still reported as a C function.
    EXPECT_EQ(infos[0], "nil\t1\tnil\tC");
    EXPECT_NE(infos[1].find("invalid option"), std::string::npos) << infos[1];
    EXPECT_EQ(infos[2], "true");
}

TEST_F(LuaContainment, ProcessWideStateStaysAsItIs) {
    // Scripts may query the locale but not set it. collectgarbage may not stop the collector or
    // change its pause. string.rep of an empty string with a huge count must return at once rather
    // than loop.
    ASSERT_TRUE(Run("print(os.setlocale('de_DE.UTF-8'), os.setlocale(''), os.setlocale())\n"
                    "print(pcall(collectgarbage, 'stop'))\n"
                    "print(pcall(collectgarbage, 'setpause', 1000))\n"
                    "print(collectgarbage('isrunning'), math.type(collectgarbage('count')), collectgarbage())\n"
                    "print(#string.rep('', 1e15), #string.rep('', 1e15, ''), string.rep('ab', 3, ','))"));
    const Lines infos = Infos();
    ASSERT_EQ(infos.size(), 5u);
    // Both attempts to set a locale return nil, and the query still answers 'C'.
    EXPECT_EQ(infos[0], "nil\tnil\tC");
    EXPECT_NE(infos[1].find("option 'stop' is not allowed"), std::string::npos) << infos[1];
    EXPECT_NE(infos[2].find("option 'setpause' is not allowed"), std::string::npos) << infos[2];
    // The collector is still running, count is a float, and a plain collectgarbage() returns 0.
    EXPECT_EQ(infos[3], "true\tfloat\t0");
    // Empty input gives length 0, with or without an empty separator. A separator still goes
    // between copies: 'ab' three times with ',' gives "ab,ab,ab".
    EXPECT_EQ(infos[4], "0\t0\tab,ab,ab");
}

TEST_F(LuaContainment, FinalisersRunLaterInABoundedCallOfTheirEnvironment) {
    // This budget is what stops the endless finaliser below.
    m_Host.SetScriptTimeLimit(100);
    CLuaScriptEnvironment* pSecond = NewEnvironment("second");
    // Both tables are unreachable before collectgarbage(). The chunk's own print comes first in
    // the expected output, so neither finaliser ran inside that call.
    ASSERT_TRUE(Run("setmetatable({}, {__gc = function() while true do end end})\n"
                    "local kept = setmetatable({}, {__gc = function(t) print('finalised by', callerName(), t.name) end})\n"
                    "kept.name = 'kept'\n"
                    "kept = nil\n"
                    "collectgarbage()\n"
                    "print('collected without running them')"));
    // They ran after the call: the endless one was stopped by the time budget, the other ran in the
    // environment that made it; the next call runs.
    EXPECT_EQ(Infos(), (Lines{"collected without running them", "finalised by\tfirst\tkept"}));
    const Lines errors = Errors();
    // The only error is the endless finaliser's timeout. The kept finaliser printed normally.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("script stopped: it ran longer than 100 ms"), std::string::npos) << errors[0];
    ASSERT_TRUE(Run("print('next call')", pSecond));
    EXPECT_EQ(Infos().back(), "next call");
    // Depth 0 shows the stopped finaliser left no environment entered.
    EXPECT_EQ(m_Host.GetEnvironmentDepth(), 0u);

    // A finaliser of a stopped resource's table is dropped; a metatable given without __gc later
    // is plain; setmetatable still returns its table and keeps the metatable.
    ASSERT_TRUE(Run("gone = setmetatable({}, {__gc = function() print('must not run') end})\n"
                    "local mt = {}\n"
                    "local t = setmetatable({}, mt)\n"
                    "mt.__gc = function() print('added later: not a finaliser') end\n"
                    "local g = {__gc = function() end}\n"
                    "local u = {}\n"
                    "print(setmetatable(u, g) == u, getmetatable(u) == g, rawget(g, '__gc') ~= nil)",
                    pSecond));
    // setmetatable returned u and kept g as its metatable, with __gc still set in g.
    EXPECT_EQ(Infos().back(), "true\ttrue\ttrue");
    const size_t infosBefore = Infos().size();
    // m_Environments[1] is pSecond. It is destroyed and then removed from the list.
    m_Environments[1]->Destroy();
    m_Environments.pop_back();
    // Two collections, so anything queued by the first cycle would have run and printed before the
    // count is compared.
    m_pVM->CollectGarbage();
    m_pVM->CollectGarbage();
    EXPECT_EQ(Infos().size(), infosBefore);
}

TEST_F(LuaContainment, MemoryIsChargedToTheResourceAndBounded) {
    // An 8 MiB budget per resource.
    m_Host.SetScriptMemoryLimit(8 * 1024 * 1024);
    CLuaScriptEnvironment* pFirst = m_Environments[0];
    CLuaScriptEnvironment* pSecond = NewEnvironment("second");
    const size_t secondBefore = pSecond->GetMemoryUsage();

    // Blocks are charged to the environment that made them and credited back when collected.
    ASSERT_TRUE(Run("big = string.rep('x', 2 * 1024 * 1024)"));
    // The 2 MiB string is charged to the first environment. The second grows by less than 64 KiB,
    // so it pays nothing for it.
    EXPECT_GE(pFirst->GetMemoryUsage(), 2u * 1024 * 1024);
    EXPECT_LT(pSecond->GetMemoryUsage(), secondBefore + 64 * 1024);
    ASSERT_TRUE(Run("big = nil"));
    m_pVM->CollectGarbage();
    // Once big is collected, the first environment is credited back to under 1 MiB.
    EXPECT_LT(pFirst->GetMemoryUsage(), 1024u * 1024);

    // A runaway is refused at the budget as a script error, pcall or not; the state goes on.
    const char* runaways[] = {
        "local t = {} for i = 1, 1e8 do t[i] = ('x'):rep(64) .. i end",
        "local s = 'x' while true do s = s .. s end",
        "print(pcall(string.rep, 'x', 1e9))",
        "for j = 1, 5 do print(pcall(function() local t = {} for i = 1, 1e8 do t[i] = {} end end)) end",
    };
    for (const char* runaway : runaways) {
        SCOPED_TRACE(runaway);
        const size_t errorsBefore = Errors().size();
        Run(runaway);
        // Checked before collecting: usage never went past the budget, even at the moment the run
        // was refused.
        EXPECT_LE(pFirst->GetMemoryUsage(), 8u * 1024 * 1024);
        m_pVM->CollectGarbage();
        const bool bLogged = Errors().size() > errorsBefore;
        // The runaways that use pcall print the error instead of logging it, so either place
        // counts.
        const bool bPrinted = !Infos().empty() && Infos().back().find("not enough memory") != std::string::npos;
        EXPECT_TRUE(bLogged || bPrinted);
        if (bLogged) EXPECT_NE(Errors().back().find("not enough memory"), std::string::npos) << Errors().back();
    }
    m_Host.SetScriptTimeLimit(2000);
    // The state still works after the runaways, here from the other environment.
    ASSERT_TRUE(Run("local t = {} for i = 1, 1000 do t[i] = i end print(#t)", pSecond));
    EXPECT_EQ(Infos().back(), "1000");
    // Whatever the runaways had allocated was credited back to the first environment.
    EXPECT_LT(pFirst->GetMemoryUsage(), 1024u * 1024);
}

} // namespace
