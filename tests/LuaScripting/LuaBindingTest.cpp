// The Lua binding through real script text: the sandbox, print, errors, the reflected API with its
// properties and objects, conversions both ways, load, the thread helper, the time budget and the
// io refusals.
#include "LuaTestHost.h"

#include <cstdio>
#include <unistd.h>

using namespace Tessera3D;
using namespace LuaTest;

namespace {

using Lines = std::vector<std::string>;

// The empty fixture gives each TEST_F its own LuaHost, so logs, environments and timers start
// clean.
class LuaBinding : public LuaHost {};

// The script prints each row's name beside type(...) of it. Run can only succeed if the parent
// tables (os, io, debug and so on) exist, because indexing nil would fail. The name of a removed
// member then yields "nil".
TEST_F(LuaBinding, SandboxHoldsExactlyTheChosenEntries) {
    struct SRow {
        const char* expression;
        const char* expected;
    } rows[] = {
        {"require", "nil"},       {"dofile", "nil"},          {"loadfile", "nil"},      {"package", "nil"},
        {"os.execute", "nil"},    {"os.getenv", "nil"},       {"os.remove", "nil"},     {"os.rename", "nil"},
        {"os.tmpname", "nil"},    {"io.open", "nil"},         {"io.lines", "nil"},      {"io.popen", "nil"},
        {"io.tmpfile", "nil"},    {"string.len", "function"}, {"string.dump", "function"},
        {"os.exit", "nil"},       {"os.clock", "function"},   {"io.write", "function"}, {"io.stdout", "userdata"},
        {"io.input", "nil"},      {"io.read", "nil"},         {"io.stdin", "nil"},      {"debug.traceback", "function"},
        {"debug.getinfo", "function"}, {"debug.getregistry", "nil"}, {"debug.getupvalue", "nil"},
        {"debug.setupvalue", "nil"}, {"debug.upvaluejoin", "nil"}, {"debug.getlocal", "nil"}, {"debug.setlocal", "nil"},
        {"debug.sethook", "nil"}, {"debug.gethook", "nil"}, {"debug.getmetatable", "nil"}, {"debug.setmetatable", "nil"},
        {"debug.getuservalue", "nil"}, {"debug.setuservalue", "nil"}, {"debug.debug", "nil"},
        {"coroutine.isyieldable", "function"},
        {"utf8.charpattern", "string"}, {"math.pi", "number"}, {"math.maxinteger", "number"},
        {"table.move", "function"}, {"collectgarbage", "function"}, {"_VERSION", "string"},
        {"load", "function"},     {"print", "function"},      {"unpack", "nil"},        {"rawlen", "function"},
        {"setTimeout", "function"}, {"addEventHandler", "function"}, {"Vec3", "table"}, {"thread", "table"},
        {"thread.create", "function"}, {"TEST_SIGNED", "number"},
    };
    std::string script;
    // print joins its two arguments with a tab, which the expected "name\ttype" lines match.
    for (const SRow& row : rows) script += std::string("print('") + row.expression + "', type(" + row.expression + "))\n";
    ASSERT_TRUE(Run(script));
    const Lines infos = Infos();
    // The count is checked first, so the loop below never reads past the end of infos.
    ASSERT_EQ(infos.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(infos[i], std::string(rows[i].expression) + "\t" + rows[i].expected);
}

// The second environment sees neither the first's global nor the field it added to string, yet its
// string.format still exists. The first environment also confirms that _G and _ENV are the same
// table.
TEST_F(LuaBinding, EnvironmentsAreIsolated) {
    CLuaScriptEnvironment* pSecond = NewEnvironment("second");
    ASSERT_TRUE(Run("secret = 42; string.extra = 1; print(_G == _ENV, secret)"));
    ASSERT_TRUE(Run("print(secret, string.extra, type(string.format))", pSecond));
    EXPECT_EQ(Infos(), (Lines{"true\t42", "nil\tnil\tfunction"}));
}

TEST_F(LuaBinding, ConstantsAreIntegersWithTheirSign) {
    ASSERT_TRUE(Run("print(TEST_SIGNED, TEST_UNSIGNED, math.type(TEST_UNSIGNED))"));
    EXPECT_EQ(Infos(), (Lines{"-1\t4294967295\tinteger"}));
}

TEST_F(LuaBinding, PrintJoinsWithTabsThroughTostring) {
    ASSERT_TRUE(Run("print(1, nil, 'a')\n"
                    "print()\n"
                    "print(1.5, true, Thing())\n"
                    "print(setmetatable({}, {__tostring = function() return 'custom' end}))\n"));
    // nil prints as "nil", an empty print gives an empty line, a Thing prints through its tostring
    // as "Thing(0)", and a __tostring metamethod is honoured.
    EXPECT_EQ(Infos(), (Lines{"1\tnil\ta", "", "1.5\ttrue\tThing(0)", "custom"}));
    // A __tostring that returns no text fails inside tostring; replacing the resource's own tostring
    // does not change the one print uses.
    EXPECT_FALSE(Run("print(setmetatable({}, {__tostring = function() return {} end}))", nullptr, "bad.lua"));
    // own.lua replaces its global tostring, but print still gives "1". print therefore does not
    // look tostring up in the environment. The only error logged comes from bad.lua.
    EXPECT_TRUE(Run("tostring = function() return {} end\nprint(1)", nullptr, "own.lua"));
    EXPECT_EQ(Errors(), (Lines{"SCRIPT ERROR: '__tostring' must return a string"}));
    EXPECT_EQ(Infos().back(), "1");
}

// Each of the four failing runs logs exactly one SCRIPT ERROR. Errors caught by pcall are not
// logged; they come back as printed values instead.
TEST_F(LuaBinding, ErrorsAreLoggedAsScriptErrors) {
    EXPECT_FALSE(Run("x = = 1", nullptr, "syntax.lua"));
    EXPECT_FALSE(Run("\nerror('boom')", nullptr, "runtime.lua"));
    EXPECT_FALSE(Run("fail()", nullptr, "native.lua"));
    EXPECT_FALSE(Run("error({})", nullptr, "table.lua"));
    ASSERT_TRUE(Run("print(pcall(fail))\nprint(pcall(error, 'caught'))"));
    const Lines errors = Errors();
    ASSERT_EQ(errors.size(), 4u);
    EXPECT_EQ(errors[0], "SCRIPT ERROR: [string \"syntax.lua\"]:1: unexpected symbol near '='");
    EXPECT_EQ(errors[1], "SCRIPT ERROR: [string \"runtime.lua\"]:2: boom");
    // The native failure's message carries no chunk name or line.
    EXPECT_EQ(errors[2], "SCRIPT ERROR: it failed on purpose");
    // An error object that is a table is logged through its tostring, whose address varies, so
    // only the prefix is checked.
    EXPECT_EQ(errors[3].rfind("SCRIPT ERROR: table: ", 0), 0u) << errors[3];
    EXPECT_EQ(Infos(), (Lines{"false\tit failed on purpose", "false\tcaught"}));
}

TEST_F(LuaBinding, PropertiesOfObjectsAndNamespaces) {
    ASSERT_TRUE(Run("local t = Thing()\n"
                    "t.value = 12\n"
                    "print(t.value, t.name, t:greet(), tostring(t))\n"
                    "print(testSetting, testVersion, testns.version, tns.hello(), tns == testns)\n"
                    "testSetting = 9\n"
                    "myGlobal = 'mine'\n"
                    "print(testSetting, myGlobal, rawget(_G, 'myGlobal'))\n"));
    // The script's assignment reached the host's m_Setting, so testSetting is a property backed by
    // the host, not a plain global.
    EXPECT_EQ(m_Setting, 9);
    // rawget(_G, 'myGlobal') gives nil while myGlobal reads 'mine', so script globals are not
    // stored raw in _G.
    EXPECT_EQ(Infos(), (Lines{"12\tthing\thello from thing\tThing(12)", "7\t1.2.0\t1.2.0\thi\ttrue", "9\tmine\tnil"}));

    struct SRow {
        const char* statement;
        const char* error;
    } rows[] = {
        {"local t = Thing(); t.nosuch = 1", "[string \"test.lua\"]:1: property 'nosuch' not found"},
        {"local t = Thing(); t.name = 'x'", "[string \"test.lua\"]:1: property 'name' readonly"},
        {"local t = Thing(); t.value = 'text'", "Expected integer for argument 1"},
        {"testVersion = 'x'", "[string \"test.lua\"]:1: property 'testVersion' readonly"},
        {"testns.other = 1", "[string \"test.lua\"]:1: property 'other' not found"},
        {"testns.version = 1", "[string \"test.lua\"]:1: property 'version' readonly"},
        {"Base.greet(Vec3(1, 2, 3))", "Base expected for 'this'"},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.statement);
        // pcall plus select(2, ...) prints only the error message. Property errors carry the
        // "[string \"test.lua\"]:1:" position, while native argument checks, such as a string for
        // an integer property, do not.
        ASSERT_TRUE(Run(std::string("print(select(2, pcall(function() ") + row.statement + " end)))"));
        EXPECT_EQ(Infos().back(), row.error);
    }
}

TEST_F(LuaBinding, MetamethodNamedGlobalsDoNotBreakTheEnvironment) {
    // Globals named like metamethods are stored and read like any other, and testVersion still
    // resolves afterwards.
    ASSERT_TRUE(Run("__index = 1; __newindex = 2; other = 3\nprint(__index, __newindex, other, testVersion)"));
    EXPECT_EQ(Infos(), (Lines{"1\t2\t3\t1.2.0"}));
}

// The rows fix the edges of the conversion. 2147483646 stays an integer while 2147483647 already
// becomes long; -2147483648 stays an integer and -2147483649 becomes long. A table with a sequence
// part keeps only that part: x = 3 is dropped, and holes become undefined. Keys that are neither
// strings nor numbers are dropped. Coroutines and io.stdout become "luaref".
TEST_F(LuaBinding, LuaValuesConvertToScriptValues) {
    struct SRow {
        const char* expression;
        const char* expected;
    } rows[] = {
        {"nil", "null"},
        {"true", "boolean:true"},
        {"2147483646", "integer:2147483646"},
        {"2147483647", "long:2147483647"},
        {"-2147483648", "integer:-2147483648"},
        {"-2147483649", "long:-2147483649"},
        {"1.5", "double:1.5"},
        {"'a\\0b'", "string:a\\0b"},
        {"{}", "map{}"},
        {"{1, 2, x = 3}", "array[integer:1,integer:2]"},
        {"{1, nil, 3}", "array[integer:1,undefined,integer:3]"},
        {"{a = 1, [2.5] = 'f', [10] = true}", "map{10=boolean:true,2.5=string:f,a=integer:1}"},
        {"{[true] = 1, [{}] = 2, [print] = 3, k = 4}", "map{k=integer:4}"},
        {"{{1}, {k = {}}}", "array[array[integer:1],map{k=map{}}]"},
        {"print", "function"},
        {"function() end", "function"},
        {"coroutine.create(print)", "luaref"},
        {"io.stdout", "luaref"},
        {"Thing()", "object:Thing"},
        {"getShared()", "object:Thing"},
        {"Vec3(1, 2, 3)", "Vector3D:1,2,3"},
    };
    std::string script;
    for (const SRow& row : rows) script += std::string("print(describe(") + row.expression + "))\n";
    ASSERT_TRUE(Run(script));
    const Lines infos = Infos();
    ASSERT_EQ(infos.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(infos[i], rows[i].expected) << rows[i].expression;
}

// A table that contains itself hits the nesting limit instead of recursing forever. The message
// comes back through pcall and is not logged as an error.
TEST_F(LuaBinding, TablesThatContainThemselvesAreRefused) {
    ASSERT_TRUE(Run("local t = {}; t.t = t\nprint(pcall(describe, t))"));
    EXPECT_EQ(Infos(), (Lines{"false\ttable nested too deeply to pass to a native function"}));
}

TEST_F(LuaBinding, ScriptValuesConvertToLuaValues) {
    struct SRow {
        const char* kind;
        const char* expected;
    } rows[] = {
        {"null", "nil\tnil"},
        {"undefined", "nil\tnil"},
        {"true", "boolean\ttrue"},
        {"string", "string\t3"},
        {"int", "integer\t-5"},
        {"long", "integer\t5000000000"},
        {"float", "float\t1.5"},
        {"double", "float\t2.25"},
        {"bytes", "string\t3"},
        {"vec2", "userdata\tVec2"},
        {"vec3", "userdata\tVec3"},
        {"matrix", "userdata\tMatrix4x4"},
        {"object", "userdata\tThing"},
        {"array", "table\t1 two 3"},
        {"map", "table\t1 true"},
        {"function", "function\t7"},
        {"deep", "table\tcut"},
    };
    // show is defined once in the default environment. Each row then runs show('kind') there and
    // compares the last info line.
    ASSERT_TRUE(Run(R"(
function show(kind)
    local v = make(kind)
    local t = math.type(v) or type(v)
    local detail
    if t == 'string' then detail = #v
    elseif t == 'userdata' then detail = getmetatable(v).__name
    elseif kind == 'array' then detail = v[1] .. ' ' .. v[2] .. ' ' .. v[3][1]
    elseif kind == 'map' then detail = v.a .. ' ' .. tostring(v.b.c)
    elseif kind == 'function' then detail = v(3, 4)
    elseif kind == 'deep' then
        local depth = 0
        while type(v) == 'table' do v = v[1]; depth = depth + 1 end
        detail = depth < 100 and 'cut' or 'whole'
    else detail = tostring(v) end
    print(t, detail)
end)"));
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.kind);
        ASSERT_TRUE(Run(std::string("show('") + row.kind + "')"));
        EXPECT_EQ(Infos().back(), row.expected);
    }
}

TEST_F(LuaBinding, OneUserdataPerObjectWhileItLives) {
    // The baseline lets the later check count only userdata created by this test.
    const int before = CLuaScripting::GetUserDataCount();
    ASSERT_TRUE(Run("local a, b = getShared(), make('object')\n"
                    "print(rawequal(a, b), sameObject(a, b), a.name)\n"
                    "local t = Thing(); print(rawequal(t, t), sameObject(t, getShared()))"));
    EXPECT_EQ(Infos(), (Lines{"true\ttrue\tshared", "true\tfalse"}));
    // The count of 2 is the host's m_pShared reference plus the one held through the userdata that
    // a and b share; rawequal is true for them.
    EXPECT_EQ(m_pShared->GetRefCount(), 2) << "the userdata keeps the object alive";
    m_pVM->CollectGarbage();
    EXPECT_EQ(m_pShared->GetRefCount(), 1) << "collecting the userdata lets go of the object";
    EXPECT_EQ(CLuaScripting::GetUserDataCount(), before + 1) << "the shared object keeps its link; the Thing is gone";

    // Pushed again after collection: a new userdata for the same object.
    ASSERT_TRUE(Run("keep = getShared(); print(keep.name)"));
    EXPECT_EQ(Infos().back(), "shared");
    m_pVM->CollectGarbage();
    EXPECT_EQ(m_pShared->GetRefCount(), 2);
}

TEST_F(LuaBinding, FinalisingByHandLeavesAnEmptyHandle) {
    // Calling __gc by hand empties the handle: t.name then fails with "'this' is null" and
    // describe(t) gives null. A fresh getShared() still works.
    ASSERT_TRUE(Run("local t = getShared()\n"
                    "t.__gc(t)\n"
                    "print(pcall(function() return t.name end))\n"
                    "print(describe(t), getShared().name)\n"
                    "print(pcall(Thing.__gc, {}))"));
    // Thing.__gc refuses a plain table with "Thing expected, got table".
    EXPECT_EQ(Infos(), (Lines{"false\t'this' is null", "null\tshared", "false\tThing expected, got table"}));
    m_pVM->CollectGarbage();
    // After collection only the host's own reference remains.
    EXPECT_EQ(m_pShared->GetRefCount(), 1);
}

TEST_F(LuaBinding, AnObjectDestroyedOutrightLeavesAnEmptyHandle) {
    const int before = CLuaScripting::GetUserDataCount();
    // destroyDoomed destroys the native object while the script still holds t.
    ASSERT_TRUE(Run("local t = makeDoomed()\n"
                    "t.value = 3\n"
                    "destroyDoomed()\n"
                    "print(pcall(function() return t.value end))\n"
                    "print(describe(t))\n"
                    "t = nil\n"
                    "collectgarbage()"));
    EXPECT_EQ(Infos(), (Lines{"false\t'this' is null", "null"}));
    // Once t is dropped and collected, the userdata count is back at the baseline.
    EXPECT_EQ(CLuaScripting::GetUserDataCount(), before);
}

TEST_F(LuaBinding, FailingFinalisersAreScriptErrorsNotCrashes) {
    // The failing __gc runs during CollectGarbage and is logged as exactly one error. The timer
    // set afterwards still fires and receives the coroutine argument, which prints as "thread".
    ASSERT_TRUE(Run("setmetatable({}, {__gc = function() error('finaliser failed') end})\n"
                    "local co = coroutine.create(print)\n"
                    "setTimeout(function(c) print(type(c)) end, 10, co)"));
    m_pVM->CollectGarbage();
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_NE(Errors()[0].find("finaliser failed"), std::string::npos) << Errors()[0];
    m_Timers.Process(0.1);
    EXPECT_EQ(Infos(), (Lines{"thread"}));
}

TEST_F(LuaBinding, IsAFollowsTheBaseChain) {
    // is_a follows _base: Thing's base is Base, while Vec3 is not derived from Base. A non-object
    // userdata such as io.stdout answers false instead of raising an error.
    ASSERT_TRUE(Run("local t = Thing()\n"
                    "print(t:is_a(Thing), t:is_a(Base), t:is_a(Vec3), Vec3(0, 0, 0):is_a(Base))\n"
                    "print(Thing._base == Base, Thing.greet == Base.greet, Base.is_a(io.stdout, Base))"));
    EXPECT_EQ(Infos(), (Lines{"true\ttrue\tfalse\tfalse", "true\ttrue\tfalse"}));
}

TEST_F(LuaBinding, LoadUsesTheCallingEnvironment) {
    CLuaScriptEnvironment* pSecond = NewEnvironment("second");
    ASSERT_TRUE(Run("x = 'second'", pSecond));
    // load with no env uses the caller's globals, so it gives 'first' and not the second
    // environment's 'second'. The explicit env table gives 'given'.
    ASSERT_TRUE(Run("x = 'first'\n"
                    "print(load('return x')())\n"
                    "print(load('return x', 'chunk', 't', {x = 'given'})())\n"
                    "print(load(string.dump(function() end), 'bin', 'b'))\n"
                    "print(pcall(load('error(\"e\")', '=named')))\n"
                    "local parts = {'return ', 'x'}\n"
                    "print(load(function() return table.remove(parts, 1) end)())\n"
                    "print(pcall(load, true))"));
    const Lines infos = Infos();
    ASSERT_EQ(infos.size(), 6u);
    EXPECT_EQ(infos[0], "first");
    EXPECT_EQ(infos[1], "given");
    EXPECT_EQ(infos[2], "nil\tattempt to load a binary chunk (mode is 't')");
    EXPECT_EQ(infos[3], "false\tnamed:1: e");
    EXPECT_EQ(infos[4], "first");
    // The argument error names the function '?', so only the message part is matched.
    EXPECT_NE(infos[5].find("bad argument #1 to '?' (function expected, got boolean)"), std::string::npos) << infos[5];
}

TEST_F(LuaBinding, HandlersRunInTheEnvironmentThatRegisteredThem) {
    CLuaScriptEnvironment* pSecond = NewEnvironment("second");
    // x is set after the handler is registered. The handler still prints 'first-global', so it
    // reads its environment's globals at call time.
    ASSERT_TRUE(Run("addEvent('OnTest')\n"
                    "addEventHandler('OnTest', function(event, value) print('handler', callerName(), value, x) end)\n"
                    "x = 'first-global'"));
    // The trigger comes from the second environment, yet the handler reports 'first' as caller,
    // and the environment depth is back to 0 afterwards.
    ASSERT_TRUE(Run("print('trigger', callerName())\ntriggerEvent('OnTest', nil, 5)", pSecond));
    EXPECT_EQ(Infos(), (Lines{"trigger\tsecond", "handler\tfirst\t5\tfirst-global"}));
    EXPECT_EQ(m_Host.GetEnvironmentDepth(), 0u);
}

TEST_F(LuaBinding, ThreadsWaitOnTimers) {
    ASSERT_TRUE(Run("thread.create(function()\n"
                    "    print('start', callerName())\n"
                    "    thread.wait(1000)\n"
                    "    print('after wait')\n"
                    "    thread.wait(500)\n"
                    "    error('late failure')\n"
                    "end)\n"
                    "print('created')"));
    EXPECT_EQ(Infos(), (Lines{"start\tfirst", "created"}));
    // Worked timing: the 1000 ms wait is not due at 0.6 s, is due by 1.2 s (prints "after wait"),
    // and the 500 ms wait is then due by 1.8 s. At that point the error is logged once and no
    // timers remain.
    m_Timers.Process(0.6);
    EXPECT_EQ(Infos().size(), 2u);
    m_Timers.Process(0.6);
    EXPECT_EQ(Infos().back(), "after wait");
    EXPECT_TRUE(Errors().empty());
    m_Timers.Process(0.6);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_NE(Errors()[0].find("late failure"), std::string::npos) << Errors()[0];
    EXPECT_EQ(m_Timers.GetCount(), 0u);
}

TEST_F(LuaBinding, NativesCallBackIntoLuaFromInsideACoroutine) {
    ASSERT_TRUE(Run("addEvent('OnInner')\n"
                    "addEventHandler('OnInner', function(event, value) print('handler', type(value) == 'table' and 'a table' or value, coroutine.isyieldable()) end)\n"
                    "thread.create(function()\n"
                    "    triggerEvent('OnInner', nil, 'before')\n"
                    "    thread.wait(100)\n"
                    "    triggerEvent('OnInner', nil, 'after')\n"
                    "    print(pcall(triggerEvent, 'OnInner', nil, {}))\n"
                    "end)"));
    // 0.2 s covers the 100 ms wait. The handler runs inside the coroutine for both triggers and
    // for the table argument, and coroutine.isyieldable() is false within the handler.
    m_Timers.Process(0.2);
    EXPECT_EQ(Infos(), (Lines{"handler\tbefore\tfalse", "handler\tafter\tfalse", "handler\ta table\tfalse", "true\tfalse"}));
    EXPECT_TRUE(Errors().empty());
}

TEST_F(LuaBinding, TheTimeBudgetStopsEndlessScripts) {
    // Every loop below nests pcall, xpcall or coroutine resumes. The stop must get past all of
    // them, because the outer `while true` would otherwise never end.
    m_Host.SetScriptTimeLimit(100);
    const char* scripts[] = {
        "while true do end",
        "while true do pcall(function() while true do end end) end",
        "while true do xpcall(function() while true do end end, function(e) return e end) end",
        "local co = coroutine.create(function() while true do end end)\nwhile true do coroutine.resume(co) end",
        "local f = coroutine.wrap(function() while true do end end)\nwhile true do pcall(f) end",
        // One native call that would run for ages: the pattern matcher checks the budget itself.
        "string.find(string.rep('a', 40) .. 'b', string.rep('a*', 20) .. 'c')",
        "while true do pcall(string.gsub, string.rep('a', 40) .. 'b', string.rep('a-', 20) .. 'c', '') end",
        "for w in (string.rep('a', 40)):gmatch(string.rep('a*', 20) .. 'c') do end",
    };
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        const size_t errorsBefore = Errors().size();
        // Each script must fail and log a new error positioned in loop.lua that names the 100 ms
        // limit, and the environment depth must drop back to 0.
        EXPECT_FALSE(Run(script, nullptr, "loop.lua"));
        ASSERT_GT(Errors().size(), errorsBefore);
        EXPECT_EQ(Errors().back().rfind("SCRIPT ERROR: [string \"loop.lua\"]:", 0), 0u) << Errors().back();
        EXPECT_NE(Errors().back().find(": script stopped: it ran longer than 100 ms"), std::string::npos)
            << Errors().back();
        EXPECT_EQ(m_Host.GetEnvironmentDepth(), 0u);
    }
    // The sum 1 + 2 + … + 1000 is 500500; the run completing at all shows that the budget restarts
    // for each call.
    ASSERT_TRUE(Run("local n = 0 for i = 1, 1000 do n = n + i end print(n)")) << "the next call has a fresh budget";
    EXPECT_EQ(Infos().back(), "500500");
}

TEST_F(LuaBinding, IoCannotOpenFilesByName) {
    char folder[] = "/tmp/lua-io-XXXXXX";
    // mkdtemp rewrites the XXXXXX part of the template in place and creates a unique empty
    // directory.
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/made.txt";
    ASSERT_TRUE(Run("print(pcall(io.output, '" + path + "'))\n"
                    "print(io.type(io.output()), io.output(io.stdout) == io.stdout)\n"
                    "print(describe(io.stderr))"));
    // Opening by name is refused, while io.output() still returns a file and accepts io.stdout
    // back; io.stderr converts to "luaref".
    EXPECT_EQ(Infos(), (Lines{"false\t'io.output' cannot open files by name", "file\ttrue", "luaref"}));
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "no file was created";
    // rmdir succeeds only on an empty directory, and no file was created in it.
    rmdir(folder);
}

TEST_F(LuaBinding, LuaReferencesSurviveCloningAndComeBack) {
    // A timer keeps clones of its arguments: a coroutine passed through it comes back as itself.
    ASSERT_TRUE(Run("local co = coroutine.create(function() end)\n"
                    "setTimeout(function(same) print(same == co, coroutine.status(same)) end, 10, co)"));
    // 0.1 s passes the 10 ms timer. The coroutine was never resumed, so its status is still
    // "suspended".
    m_Timers.Process(0.1);
    EXPECT_EQ(Infos(), (Lines{"true\tsuspended"}));
}

} // namespace
