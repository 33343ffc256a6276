// The Squirrel binding through real script text: what an environment's root table holds, constants,
// value conversion both ways, object identity, the class mapping with its refusals, error reports, the
// thread helper, isolation of environments and the time budget.
#include "SqTestHost.h"

#include <gtest/gtest.h>

using namespace Tessera3D;
using namespace SqTest;

namespace {

using Lines = std::vector<std::string>;

// Fixture: gtest constructs it anew for each test, so every test starts with a fresh SqHost and
// its own environments, timers and handler registries.
class SqBinding : public ::testing::Test {
protected:
    // Runs the script and returns what it printed, one entry per print call.
    Lines Printed(const std::string& script) {
        // Discards anything printed earlier, so the result holds only this script's lines.
        m_Host.TakePrinted();
        // gtest evaluates the streamed message only when the expectation fails, so TakeErrors runs
        // only then. On success, collected errors remain for later checks, such as the "sqvm:
        // inside." entry in FunctionsCrossBothWays.
        EXPECT_TRUE(m_Host.Run(script)) << script << "\n" << ::testing::PrintToString(m_Host.TakeErrors());
        return m_Host.TakePrinted();
    }
    // Wraps the expression in print(...) and returns the first printed line, or "<nothing>" when
    // nothing was printed, so an empty result never indexes an empty vector.
    std::string Print(const std::string& expression) {
        Lines lines = Printed("print(" + expression + ");");
        return lines.empty() ? "<nothing>" : lines.front();
    }

    SqHost m_Host;
};

TEST_F(SqBinding, RootTableHoldsTheChosenLibraryAndTheReflectedApi) {
    const char* const present[] = {
        "seterrorhandler", "setdebughook", "enabledebuginfo", "getstackinfos", "getroottable", "setroottable",
        "getconsttable", "setconsttable", "assert", "print", "error", "compilestring", "newthread", "suspend",
        "array", "type", "callee", "dummy", "collectgarbage", "_versionnumber_", "_version_",
        "_charsize_", "_intsize_", "_floatsize_", "blob", "casti2f", "castf2i", "swap2", "swap4", "swapfloat", "sqrt",
        "sin", "cos", "asin", "acos", "log", "log10", "tan", "atan", "atan2", "pow", "floor", "ceil", "exp", "srand",
        "rand", "fabs", "abs", "RAND_MAX", "PI", "clock", "time", "date", "regexp", "format", "strip", "lstrip",
        "rstrip", "split", "escape", "startswith", "endswith",
        // the reflected API and the thread helper
        "addEventHandler", "addCommandHandler", "setTimeout", "bindKey", "Vec3", "Matrix4x4", "Thing", "thread"};
    std::string missing;
    // Every name is checked with the script's own 'in' operator, and misses are collected, so one
    // failure lists every missing name.
    for (const char* name : present)
        if (Print(std::string("\"") + name + "\" in getroottable()") != "true") missing += std::string(name) + " ";
    EXPECT_EQ(missing, "");

    const char* const absent[] = {"dofile", "loadfile", "writeclosuretofile", "system", "getenv", "remove",
                                  "rename", "file", "getconsttable_", "setdelegate",
                                  // the process's streams, whose class opens any file, and every resource's garbage
                                  "stdout", "stdin", "stderr", "resurrectunreachable"};
    std::string found;
    // Any name found is collected, so a single failure reports every entry that should be absent.
    for (const char* name : absent)
        if (Print(std::string("\"") + name + "\" in getroottable()") != "false") found += std::string(name) + " ";
    EXPECT_EQ(found, "");

    // Exactly the 62 library entries, the thread helper and one entry per function, class and
    // namespace name of the reflected API.
    size_t expected = 62 + 1;
    const ReflectedNamespace& global = m_Host.m_Host.m_Global;
    expected += global.m_Functions.size() + global.m_Classes.size();
    // A child namespace adds one root entry, or two when it has an alias: settings and prefs name
    // the same table in NamespacePropertiesAndChildNamespaces.
    for (const auto& pChild : global.m_Namespaces) expected += pChild->GetAlias() ? 2 : 1;
    EXPECT_EQ(Print("getroottable().len()"), std::to_string(expected));
    // _floatsize_ of 4 matches the single-precision floats, and PI prints with the default six
    // significant digits, as 3.14159.
    EXPECT_EQ(Print("PI + \" \" + RAND_MAX + \" \" + _intsize_ + \" \" + _floatsize_"), "3.14159 2147483647 8 4");
}

// The unsigned constant 4294967295 stays positive because script integers are 64-bit. These
// constants are in the const table and not in the root table.
TEST_F(SqBinding, GameConstantsAreCompileTimeConstants) {
    EXPECT_EQ(Print("GAME_TEST_SIGNED + \" \" + GAME_TEST_UNSIGNED + \" \" + KEYSTATE_DOWN"), "-5 4294967295 1");
    EXPECT_EQ(Print("getconsttable().GAME_TEST_SIGNED"), "-5");
    EXPECT_EQ(Print("\"GAME_TEST_SIGNED\" in getroottable()"), "false") << "constants, not globals";
}

// describe() appends one text per call to m_Received, naming the argument kind the native side
// received. 2147483646 still arrives as ARGUMENT_INTEGER, while 2147483647 already arrives as
// ARGUMENT_LONGINTEGER. An embedded zero byte keeps the string length at 3. Inside an array, a
// table arrives as sqref. An instance of a plain script class arrives as nil.
TEST_F(SqBinding, ScriptValuesReachNativeCode) {
    struct Case {
        const char* expression;
        const char* received;
    } const cases[] = {
        {"null", "ARGUMENT_NIL"},
        {"true", "ARGUMENT_BOOLEAN"},
        {"-2147483648", "ARGUMENT_INTEGER -2147483648"},
        {"2147483646", "ARGUMENT_INTEGER 2147483646"},
        {"2147483647", "ARGUMENT_LONGINTEGER 2147483647"},
        {"0x7fffffffffffffff", "ARGUMENT_LONGINTEGER 9.2233720368547758e+18"},
        {"1.5", "ARGUMENT_FLOAT 1.5"},
        {"\"a\\x00b\"", "ARGUMENT_STRING 3"},
        {"[1, \"x\", [2], {}, function() {}]", "ARGUMENT_ARRAY integer string array sqref function"},
        {"blob(5)", "ARGUMENT_BYTES 5"},
        {"function() {}", "ARGUMENT_FUNCTION"},
        {"@(x) x", "ARGUMENT_FUNCTION"},
        {"{ a = 1 }", "ARGUMENT_SQREF"},
        {"print", "ARGUMENT_SQREF"},
        {"Thing", "ARGUMENT_SQREF"},
        {"(class { x = 1 })()", "ARGUMENT_NIL"},
        {"Vec3(1, 2, 3)", "ARGUMENT_VECTOR3D 1,2,3"},
        {"theThing()", "ARGUMENT_OBJECT the thing"},
        {"Thing(4)", "ARGUMENT_OBJECT object"},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so the size check counts only this call.
        m_Host.m_Received.clear();
        EXPECT_TRUE(m_Host.Run(std::string("describe(") + c.expression + ");")) << c.expression;
        // ASSERT ends the test before m_Received[0] is read when describe did not record exactly
        // one entry.
        ASSERT_EQ(m_Host.m_Received.size(), 1u) << c.expression;
        EXPECT_EQ(m_Host.m_Received[0], c.received) << c.expression;
    }
}

// make("long") prints 9007199254740993, which is 2^53 + 1 and has no double form; the exact digits
// show the value did not pass through a double. echo returns its argument after a round trip:
// tables and the native print come back as null, while the largest 64-bit integer, nested arrays,
// zero bytes and blobs survive intact.
TEST_F(SqBinding, NativeValuesReachScripts) {
    struct Case {
        const char* expression;
        const char* printed;
    } const cases[] = {
        {"typeof make(\"double\") + \" \" + (make(\"double\") == 0.1)", "float true"},
        {"make(\"long\")", "9007199254740993"},
        {"make(\"int\")", "-42"},
        {"make(\"string\").len()", "3"},
        {"(function() { local b = make(\"bytes\"); return typeof b + b.len() + \":\" + b[2]; })()", "blob3:255"},
        {"(function() { local v = make(\"vec3\"); return typeof v + \" \" + v.x + \" \" + v.z; })()", "Vec3 1 3"},
        {"(function() { local a = make(\"array\"); return a.len() + a[1]; })()", "2two"},
        {"make(\"map\").answer", "42"},
        {"typeof make(\"function\") + \" \" + make(\"function\")(1, \"x\")", "function null"},
        {"make(\"none\") == null", "true"},
        {"echo({}) == null", "true"},
        {"echo(print) == null", "true"},
        {"echo(0x7fffffffffffffff)", "9223372036854775807"},
        {"echo([1, [2, 3]])[1][1]", "3"},
        {"echo(\"x\\x00y\").len()", "3"},
        {"echo(blob(2)).len()", "2"},
    };
    for (const Case& c : cases) EXPECT_EQ(Print(c.expression), c.printed) << c.expression;
}

// answer can be read but not assigned: plain assignment reports a missing index. setting can be
// written, and settings and prefs are the same table, so a write through either is seen by both.
// At root level, = does not create a slot, but <- does.
TEST_F(SqBinding, NamespacePropertiesAndChildNamespaces) {
    struct Case {
        const char* expression;
        const char* printed;
    } const cases[] = {
        {"answer", "42"},
        {"(function() { return answer; })()", "42"},
        // a method's own 'this' is an instance: the root table is reached explicitly
        {"(class { function f() { return ::answer; } })().f()", "42"},
        {"(function() { setting = \"changed\"; return setting; })()", "changed"},
        {"settings.setting + \" \" + prefs.setting + \" \" + (settings == prefs)", "changed changed true"},
        {"(function() { prefs.setting = \"again\"; return settings.setting; })()", "again"},
        {"(function() { try { answer = 1; } catch (e) { return e; } })()", "the index 'answer' does not exist"},
        {"(function() { try { return settings.nothing; } catch (e) { return e; } })()",
         "the index 'nothing' does not exist"},
        {"(function() { try { ::created = 1; } catch (e) { return e; } })()", "the index 'created' does not exist"},
        {"(function() { ::created <- 1; return created; })()", "1"},
    };
    for (const Case& c : cases) EXPECT_EQ(Print(c.expression), c.printed) << c.expression;
    // The last script write, through prefs, reached the native setting.
    EXPECT_EQ(m_Host.m_Setting, "again");
}

// The inner reference to a itself is listed only as "array" with no elements, so the conversion
// ends instead of recursing forever.
TEST_F(SqBinding, SelfContainingArraysAreCutInsteadOfExhaustingTheStack) {
    m_Host.m_Received.clear();
    ASSERT_TRUE(m_Host.Run("local a = [1]; a.append(a); describe(a);"));
    ASSERT_EQ(m_Host.m_Received.size(), 1u);
    EXPECT_EQ(m_Host.m_Received[0], "ARGUMENT_ARRAY integer array");
}

// theThing() returns the same instance each time, so a value set through one call is read back
// through the next; two Thing(1) calls make distinct objects.
TEST_F(SqBinding, OneInstancePerNativeObjectKeptAliveByIt) {
    EXPECT_EQ(Print("theThing() == theThing()"), "true");
    EXPECT_EQ(Print("(function() { local t = theThing(); t.value = 5; return theThing().value; })()"), "5");
    EXPECT_EQ(Print("echo(theThing()) == theThing()"), "true");
    EXPECT_EQ(Print("Thing(1) == Thing(1)"), "false");

    const int before = CThing::s_Live;
    // kept is a global and t is a local of the finished run, so after collection only kept's
    // native object is still alive.
    ASSERT_TRUE(m_Host.Run("kept <- Thing(3); local t = Thing(4);"));
    m_Host.m_pVM->CollectGarbage();
    EXPECT_EQ(CThing::s_Live, before + 1) << "only the instance still referenced keeps its object";
    EXPECT_EQ(Print("kept.value"), "3");
    // Deleting the global releases the last reference, and the object goes without another
    // collection.
    ASSERT_TRUE(m_Host.Run("delete kept;"));
    EXPECT_EQ(CThing::s_Live, before) << "the release hook lets the object go";

    // The native object lives on after the instance, and gets a new instance later.
    const int32_t references = m_Host.m_pTheThing->GetRefCount();
    ASSERT_TRUE(m_Host.Run("local t = theThing();"));
    EXPECT_EQ(m_Host.m_pTheThing->GetRefCount(), references);
    EXPECT_EQ(Print("theThing().value"), "5");
}

// SpecialThing(8).value + SpecialThing(8).add(1) is 8 + 9 = 17, since each call builds a new
// object. add(5) on value 10 both returns 15 and stores it. clone makes a separate object, so
// setting b leaves a at 2.
TEST_F(SqBinding, ReflectedClassesBehaveLikeSquirrelClasses) {
    struct Case {
        const char* expression;
        const char* printed;
    } const cases[] = {
        {"typeof Thing(1)", "Thing"},
        {"typeof Vec3(1, 2, 3)", "Vec3"},
        {"Thing(6).tostring()", "Thing(6)"},
        {"Thing(6) + \"\"", "Thing(6)"},
        {"Thing(6).value", "6"},
        {"Thing(6).id", "7"},
        {"(function() { local t = Thing(1); t.value = 10; return t.add(5) + \" \" + t.value; })()", "15 15"},
        {"(function() { local a = Thing(2); local b = clone a; b.value = 3; return a.value + \" \" + b.value + \" \" + (a != b); })()",
         "2 3 true"},
        // inheritance from a reflected base: the base's properties and methods, the class chain
        {"SpecialThing(8).value + SpecialThing(8).add(1)", "17"},
        {"SpecialThing(8).special() + \" \" + (SpecialThing(8) instanceof Thing) + \" \" + typeof SpecialThing(8)",
         "special true SpecialThing"},
        {"Thing(1) instanceof SpecialThing", "false"},
        {"Vec3(1, 2, 3).length > 3.7", "true"},
    };
    for (const Case& c : cases) EXPECT_EQ(Print(c.expression), c.printed) << c.expression;
}

// crossProduct accepts an array as well as a Vec3. The point 3-4-5 gives a distance of 5. toColour
// is accepted either as the unsigned value or as its signed 32-bit form, -65536. The matrix case
// concatenates the coordinates 1, 2 and 3 into "123".
TEST_F(SqBinding, TheHostsOwnClassesWorkFromSquirrel) {
    struct Case {
        const char* expression;
        const char* printed;
    } const cases[] = {
        {"(function() { local v = Vec3(1, 2, 3); v.y = 5; return v.x + v.y + v.z; })()", "9"},
        {"(function() { local a = Vec3(1, 2, 3); local b = clone a; b.x = 7; return a.x + \" \" + b.x; })()", "1 7"},
        {"Vec3(1, 0, 0).crossProduct(Vec3(0, 1, 0)).z", "1"},
        {"Vec3(1, 0, 0).crossProduct([0, 1, 0]).z", "1"},
        {"Vec3(3, 4, 0).distance(Vec3(0, 0, 0))", "5"},
        {"typeof Vec2(1, 2) + \" \" + Vec2(1, 2).y", "Vec2 2"},
        {"(function() { local m = Matrix4x4(); m.setTranslate(Vec3(1, 2, 3));"
         " local p = m.transformCoordinate(Vec3(0, 0, 0)); return typeof m + \" \" + p.x + p.y + p.z; })()",
         "Matrix4x4 123"},
        {"toColour(255, 0, 0, 255) == 0xFFFF0000 || toColour(255, 0, 0, 255) == -65536", "true"},
        {"typeof sdl + \" \" + typeof platform", "table table"},
    };
    for (const Case& c : cases) EXPECT_EQ(Print(c.expression), c.printed) << c.expression;
}

TEST_F(SqBinding, ErrorTextsOfTheClassMapping) {
    struct Case {
        const char* script;
        const char* error;
    } const cases[] = {
        {"class Mine extends Thing {}", "this class cannot be inherited"},
        {"clone SpecialThing(1)", "instances of this class cannot be cloned"},
        {"Thing.constructor.call({}, 1)", "the object is not a class instance"},
        {"Broken()", "Class not part of reflection"},
        {"Thing(1).nothing", "the index 'nothing' does not exist"},
        {"Thing(1).id = 5", "the index 'id' does not exist"},
        {"Thing(1).value = \"x\"", "Expected integer for argument 1"},
        {"Thing(\"x\")", "Expected integer for argument 1"},
        {"SpecialThing.special.call(Thing(1))", "SpecialThing expected for 'this'"},
        {"Thing.add.call(null, 1)", "'this' is null"},
        {"noSuchGlobal", "the index 'noSuchGlobal' does not exist"},
        {"make(\"other\")", "unknown kind other"},
    };
    for (const Case& c : cases) {
        // Each script runs in a closure that returns the caught error text, or "no error" when
        // nothing is thrown, so a missing refusal shows as a mismatch.
        EXPECT_EQ(Print(std::string("(function() { try { ") + c.script + "; return \"no error\"; } catch (e) { return e; } })()"),
                  c.error)
            << c.script;
    }
}

// callBack returns the script function's result, "none" when that result is null, and "failed"
// when the function throws: 2 * 3 = 6 is returned and got = 2 + 3 = 5.
TEST_F(SqBinding, FunctionsCrossBothWays) {
    struct Case {
        const char* expression;
        const char* printed;
    } const cases[] = {
        // a script function called from native code gives its result back (null counts as none)
        {"callBack(function(a, b) { ::got <- a + b; return a * b; }, 2, 3) + \" \" + got", "6 5"},
        {"callBack(function() {})", "none"},
        {"callBack(function() { throw \"inside\"; })", "failed"},
        // a function value from native code is callable, whatever language made it
        {"echo(function(a, b) { return a * b; })(6, 7)", "42"},
        {"typeof echo(print) + \" \" + (echo(print) == null)", "null true"},
        {"callBack(echo(@(x) x + 1), 41)", "42"},
    };
    for (const Case& c : cases) EXPECT_EQ(Print(c.expression), c.printed) << c.expression;
    // The throw inside the callback was logged even though it was reported as "failed"; Print left
    // it in the list, as noted in Printed.
    const Lines errors = m_Host.TakeErrors();
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0], "sqvm: inside.");
}

TEST_F(SqBinding, CompileAndRuntimeErrorsAreLoggedInTheirFormats) {
    m_Host.TakeErrors();
    EXPECT_FALSE(m_Host.Run("local x = ;", nullptr, "bad.nut"));
    Lines errors = m_Host.TakeErrors();
    ASSERT_EQ(errors.size(), 1u);
    // rfind(prefix, 0) == 0 tests for a prefix: the column is not pinned, only the file and line.
    EXPECT_EQ(errors[0].rfind("sqvm: 'bad.nut' (Ln:1 Col:", 0), 0u) << errors[0];

    EXPECT_FALSE(m_Host.Run("function inner() {\r\n  throw \"boom\";\r\n}\r\ninner();\r\n", nullptr, "run.nut"));
    errors = m_Host.TakeErrors();
    ASSERT_GE(errors.size(), 4u);
    EXPECT_EQ(errors[0], "sqvm: boom.");
    EXPECT_EQ(errors[1], "Stack Dump:");
    EXPECT_EQ(errors[2], "[1]: function [inner()] run.nut line [2]");
    // Only the start of the outer frame's text is fixed, not its function name.
    EXPECT_EQ(errors[3].rfind("[2]: function [", 0), 0u);
    EXPECT_NE(errors[3].find("run.nut line [4]"), std::string::npos) << errors[3];

    // print and error go to the log
    m_Host.TakePrinted();
    // print goes to the printed lines and error() goes to the error lines, each with no prefix.
    ASSERT_TRUE(m_Host.Run("print(\"to the log\"); error(\"as an error\");"));
    EXPECT_EQ(m_Host.TakePrinted(), Lines{"to the log"});
    EXPECT_EQ(m_Host.TakeErrors(), Lines{"as an error"});
}

// pB sees neither pA's global nor its constant. pA reads back "a" + 11 + 11 as "a1111".
TEST_F(SqBinding, EnvironmentsAreIsolated) {
    CScriptEnvironment* pA = m_Host.NewEnvironment("a");
    CScriptEnvironment* pB = m_Host.NewEnvironment("b");
    ASSERT_TRUE(m_Host.Run("shared <- \"a\"; const LOCAL_CONST = 11; function f() { return LOCAL_CONST; }", pA));
    m_Host.TakePrinted();
    ASSERT_TRUE(m_Host.Run("print((\"shared\" in getroottable()) + \" \" + (\"LOCAL_CONST\" in getconsttable()));", pB));
    EXPECT_EQ(m_Host.TakePrinted(), Lines{"false false"});
    ASSERT_TRUE(m_Host.Run("print(shared + f() + LOCAL_CONST);", pA));
    EXPECT_EQ(m_Host.TakePrinted(), Lines{"a1111"});
    // The library tables are copies: changing one environment's root does not reach the other.
    ASSERT_TRUE(m_Host.Run("print <- null;", pA));
    // pA set its own print to null, yet pB's print still works, so each environment has its own
    // copy of the library tables.
    ASSERT_TRUE(m_Host.Run("print(\"still here\");", pB));
    EXPECT_EQ(m_Host.TakePrinted(), Lines{"still here"});
}

TEST_F(SqBinding, EachEnvironmentIsTheCallerOfItsNativeCalls) {
    CScriptEnvironment* pA = m_Host.NewEnvironment("a");
    CScriptEnvironment* pB = m_Host.NewEnvironment("b");
    ASSERT_TRUE(m_Host.Run("addCommandHandler(\"hello\", function(cmd, params) { print(\"a:\" + params); });", pA));
    ASSERT_TRUE(m_Host.Run("addCommandHandler(\"other\", function(cmd, params) { print(\"b:\" + params); });", pB));
    m_Host.TakePrinted();
    // Each command is routed to the handler of the environment that registered it, which prints
    // with its own prefix.
    EXPECT_TRUE(m_Host.m_Commands.ConsoleCommandOnly("hello there", nullptr, true));
    EXPECT_TRUE(m_Host.m_Commands.ConsoleCommandOnly("other x", nullptr, true));
    EXPECT_EQ(m_Host.TakePrinted(), (Lines{"a:there", "b:x"}));
    // The handlers belong to their resources.
    EXPECT_EQ(m_Host.m_Commands.RemoveHandlers(pA->GetOwner()), 1u);
    // After pA's one handler is removed, the command matches nothing, and the call returns false.
    EXPECT_FALSE(m_Host.m_Commands.ConsoleCommandOnly("hello again", nullptr, true));
    EXPECT_EQ(m_Host.m_Host.GetEnvironmentDepth(), 0u);
}

TEST_F(SqBinding, AnEnvironmentDestroyedByItsOwnScriptGoesWhenTheScriptReturns) {
    CScriptEnvironment* pEnvironment = m_Host.NewEnvironment("self");
    m_Host.TakePrinted();
    // destroyCaller does not stop the running script: "after" is still printed, and the
    // environment goes once the script returns.
    ASSERT_TRUE(m_Host.Run("addCommandHandler(\"later\", function(c, p) { print(\"ran\"); });"
                           " destroyCaller(); print(\"after\");",
                           pEnvironment));
    EXPECT_EQ(m_Host.TakePrinted(), Lines{"after"});
    EXPECT_EQ(m_Host.m_Host.GetEnvironmentDepth(), 0u);
    // Its functions outlive it in the registry but no longer run.
    EXPECT_TRUE(m_Host.m_Commands.ConsoleCommandOnly("later", nullptr, true));
    EXPECT_EQ(m_Host.TakePrinted(), Lines{});
}

TEST_F(SqBinding, EventsAcrossEnvironments) {
    CScriptEnvironment* pA = m_Host.NewEnvironment("a");
    CScriptEnvironment* pB = m_Host.NewEnvironment("b");
    ASSERT_TRUE(m_Host.Run("addEvent(\"OnCustom\", 2);"
                           "addEventHandler(\"OnCustom\", function(event, n, text) { print(\"a \" + n + text); });",
                           pA));
    ASSERT_TRUE(m_Host.Run("addEventHandler(\"OnCustom\", function(event, n, text) {"
                           " print(\"b \" + typeof event + \" \" + event.name); event.preventDefault(); });",
                           pB));
    m_Host.TakePrinted();
    // Handlers run in registration order, a then b; b's preventDefault on the CancellableEvent
    // makes triggerEvent return true.
    ASSERT_TRUE(m_Host.Run("print(\"prevented \" + triggerEvent(\"OnCustom\", null, 7, \"x\"));", pA));
    EXPECT_EQ(m_Host.TakePrinted(), (Lines{"a 7x", "b CancellableEvent OnCustom", "prevented true"}));
    EXPECT_EQ(m_Host.m_Events.RemoveHandlers(pB->GetOwner()), 1u);
}

TEST_F(SqBinding, ThreadHelperWaitsOnTimers) {
    m_Host.TakePrinted();
    ASSERT_TRUE(m_Host.Run("thread.create(function() { print(\"a\"); thread.wait(1000); print(\"b\");"
                           " thread.wait(500); print(\"c\"); }); print(\"main\");"));
    // create runs the function at once, up to its first wait, so "a" is printed before "main".
    EXPECT_EQ(m_Host.TakePrinted(), (Lines{"a", "main"}));
    // Timer trace: 0.5 is too early for wait(1000); a total of 1.1 passes it and prints "b";
    // another 0.6 passes wait(500) and prints "c", which leaves no timers.
    m_Host.m_Timers.Process(0.5);
    EXPECT_EQ(m_Host.TakePrinted(), Lines{});
    m_Host.m_Timers.Process(0.6);
    EXPECT_EQ(m_Host.TakePrinted(), Lines{"b"});
    m_Host.m_Timers.Process(0.6);
    EXPECT_EQ(m_Host.TakePrinted(), Lines{"c"});
    EXPECT_EQ(m_Host.m_Timers.GetCount(), 0u);
    // An error inside a thread is caught by the helper and reported by the error handler.
    m_Host.TakeErrors();
    ASSERT_TRUE(m_Host.Run("thread.create(function() { thread.wait(10); throw \"in thread\"; });"));
    // 0.02 passes the wait(10), so the throw happens inside this Process call and is logged as the
    // first error.
    m_Host.m_Timers.Process(0.02);
    const Lines errors = m_Host.TakeErrors();
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0], "sqvm: in thread.");
}

TEST_F(SqBinding, TheTimeBudgetStopsEndlessScripts) {
    m_Host.m_Host.SetScriptTimeLimit(50);
    m_Host.TakeErrors();
    m_Host.TakePrinted();
    // Both the inner and the outer try would print "caught". Nothing printed shows the stop passes
    // through every catch, and the run returns false.
    EXPECT_FALSE(m_Host.Run("function spin() { while (true) { try { local x = 1; } catch (e) { print(\"caught\"); } } }\r\n"
                            "try { spin(); } catch (e) { print(\"caught\"); }"));
    EXPECT_EQ(m_Host.TakePrinted(), Lines{}) << "the stop cannot be caught";
    const Lines errors = m_Host.TakeErrors();
    ASSERT_GE(errors.size(), 2u);
    EXPECT_EQ(errors[0], "sqvm: " + m_Host.m_Host.GetTimeLimitError() + ".");
    EXPECT_EQ(errors[1], "Stack Dump:");
    // A handler called from native code is stopped the same way, and the next run is not.
    ASSERT_TRUE(m_Host.Run("addCommandHandler(\"spin\", function(c, p) { while (true) {} });"));
    // The spinning handler is stopped by the same limit. The call still returns true, errors are
    // logged, and the next Print runs normally.
    EXPECT_TRUE(m_Host.m_Commands.ConsoleCommandOnly("spin", nullptr, true));
    EXPECT_FALSE(m_Host.TakeErrors().empty());
    EXPECT_EQ(Print("\"alive\""), "alive");
}

} // namespace
