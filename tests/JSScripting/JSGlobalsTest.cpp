// The globals every environment gets (console, constants, collectGarbage, global, thread), error
// reports with file, line and column, promise jobs and the rejection tracker, and the limits of a
// script call (time budget, heap).
#include "JSTestHost.h"

#include "JSRuntime.h"

#include <algorithm>

using namespace JSTest;

namespace {

using Lines = std::vector<std::string>;

} // namespace

// Only the first argument is logged. console.log() logs "undefined". console.assert logs to errors
// only when its first argument is falsy ('' and 0 count), and without a message it logs
// "undefined".
TEST(JSGlobals, ConsoleFunctionsLogTheirFirstArgumentAtTheirLevel) {
    JSHost host;
    ASSERT_TRUE(host.Run("console.log('one', 'two');\n"
                         "console.log();\n"
                         "console.info(42);\n"
                         "console.warn({});\n"
                         "console.error([1, 'a']);\n"
                         "console.assert(true, 'never');\n"
                         "console.assert(0);\n"
                         "console.assert('', 'failed ' + 1);\n"));
    EXPECT_EQ(host.Infos(), (Lines{"one", "undefined", "42"}));
    EXPECT_EQ(host.Warnings(), (Lines{"[object Object]"}));
    EXPECT_EQ(host.Errors(), (Lines{"1,a", "undefined", "failed 1"}));
}

// The object's toString throws, so nothing is logged, and the thrown error is reported at column
// 34, where "new Error" starts.
TEST(JSGlobals, AFailedStringConversionMakesTheConsoleCallFail) {
    JSHost host;
    EXPECT_FALSE(host.Run("console.log({ toString() { throw new Error('no text'); } });"));
    EXPECT_EQ(host.Errors(), (Lines{"no text", "File: test.js Line: 1 Column: 34"}));
    EXPECT_TRUE(host.Infos().empty());
}

// Constants ignore assignment: the script is sloppy, so assigning TEST_SIGNED does not throw and
// the value stays -7. Globals such as setTimeout exist but are not enumerable on global.
TEST(JSGlobals, GlobalsConstantsAndNamespaces) {
    JSHost host;
    const struct {
        const char* expression;
        const char* expected;
    } rows[] = {
        {"global === this", "true"},
        {"typeof collectGarbage + collectGarbage.length + String(collectGarbage())", "function0undefined"},
        {"typeof thread.create + typeof thread.wait", "functionfunction"},
        {"TEST_SIGNED", "-7"},
        {"TEST_UNSIGNED", "4000000000"},
        {"LOGTYPE_ERROR", "5"},
        {"(TEST_SIGNED = 3, TEST_SIGNED)", "-7"},
        {"test.add(2, 3)", "5"},
        {"t === test", "true"},
        {"typeof Referenceable + typeof Thing + typeof Vec3 + typeof setTimeout + typeof addEventHandler",
         "functionfunctionfunctionfunctionfunction"},
        {"Object.keys(global).indexOf('setTimeout')", "-1"},
        {"Reflect.parse('1').type", "Program"},
        {"console.assert.length + ',' + console.log.length", "2,1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expression);
        // Each expression is wrapped in String() so its result compares as text.
        EXPECT_EQ(host.Eval(std::string("String(") + row.expression + ")"), row.expected);
    }
    EXPECT_TRUE(host.Errors().empty());
}

TEST(JSGlobals, ErrorsAreLoggedWithFileLineAndOneBasedColumn) {
    JSHost host;
    const struct {
        const char* script;
        Lines expected;
    } rows[] = {
        {"\n  undefinedFunction();", {"undefinedFunction is not defined", "File: test.js Line: 2 Column: 3"}},
        {"\n  var a = ;", {"expected expression, got ';'", "File: test.js Line: 2 Column: 11"}},
        {"throw new Error('boom');", {"boom", "File: test.js Line: 1 Column: 7"}},
        {"throw new SyntaxError('thrown');", {"thrown", "File: test.js Line: 1 Column: 7"}},
        {"eval('var q = ;');", {"expected expression, got ';'", "File: test.js Line: 1 Column: 9"}},
        {"test.fail();", {"native failure 42", "File: test.js Line: 1 Column: 6"}},
        {"throw 'text';", {"uncaught exception: text"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.script);
        // Each row gets a fresh host, so Errors holds only that script's lines.
        JSHost each;
        EXPECT_FALSE(each.Run(row.script));
        EXPECT_EQ(each.Errors(), row.expected);
    }
}

// An error thrown by a native call and caught in script leaves no log entry.
TEST(JSGlobals, ACaughtErrorIsNotLogged) {
    JSHost host;
    EXPECT_EQ(host.Eval("var r; try { test.fail(); } catch (e) { r = e.message; } r"), "native failure 42");
    EXPECT_TRUE(host.Errors().empty());
}

// thread.create runs the generator up to its first yield at once, so "a" is pushed and one timer
// is set. After 0.75 s the 1000 ms wait has not ended. After 0.5 s more (1.25 s) "b" is pushed and
// a 500 ms timer is set. That timer fires after two further 0.25 s steps, and then the generator
// ends with no timer left.
TEST(JSGlobals, ThreadWaitResumesTheGeneratorAfterTheDelay) {
    JSHost host;
    ASSERT_TRUE(host.Run("var steps = [];\n"
                         "thread.create(function* () {\n"
                         "  steps.push('a');\n"
                         "  yield thread.wait(1000);\n"
                         "  steps.push('b');\n"
                         "  yield 500;\n"
                         "  steps.push('c');\n"
                         "});\n"));
    EXPECT_EQ(host.Eval("steps.join()"), "a");
    EXPECT_EQ(host.m_Timers.GetCount(), 1u);
    host.Process(0.75);
    EXPECT_EQ(host.Eval("steps.join()"), "a") << "the one-element array reached setTimeout as 1000 ms";
    host.Process(0.5);
    EXPECT_EQ(host.Eval("steps.join()"), "a,b");
    host.Process(0.25);
    EXPECT_EQ(host.Eval("steps.join()"), "a,b");
    host.Process(0.25);
    EXPECT_EQ(host.Eval("steps.join()"), "a,b,c");
    EXPECT_EQ(host.m_Timers.GetCount(), 0u);
    EXPECT_TRUE(host.Errors().empty()) << host.Errors()[0];
}

TEST(JSGlobals, TimersCallScriptFunctionsWithTheirValues) {
    JSHost host;
    ASSERT_TRUE(host.Run("var got = [];\n"
                         "setTimeout(function (a, b) { got.push(a + b); }, 100, 'x', 'y');\n"
                         "var every = setInterval(function () { got.push('i'); if (got.length > 2) clearInterval(every); }, 0);\n"));
    // At 0.06 s only the interval is due and pushes "i". At 0.12 s the 100 ms timeout and the
    // interval are both due, giving "xy" then "i". got now holds three entries, so the interval
    // clears itself and the last two steps do nothing.
    for (int i = 0; i < 4; ++i) host.Process(0.06);
    EXPECT_EQ(host.Eval("got.join()"), "i,xy,i") << "the timeout is in the earlier slot";
    EXPECT_EQ(host.m_Timers.GetCount(), 0u);
}

// Promise reactions and async continuations run after the synchronous code but before Run returns.
TEST(JSGlobals, PromiseJobsRunBeforeTheRunReturns) {
    JSHost host;
    ASSERT_TRUE(host.Run("var order = [];\n"
                         "Promise.resolve(1).then(function (v) { order.push('then' + v); });\n"
                         "(async function () { await null; order.push('async'); })();\n"
                         "order.push('sync');\n"));
    EXPECT_EQ(host.Eval("order.join()"), "sync,then1,async");
    // A promise settled by a timer callback runs its reactions inside that callback's run.
    ASSERT_TRUE(host.Run("var settled = '';\n"
                         "new Promise(function (resolve) { setTimeout(resolve, 0, 'late'); })"
                         "  .then(function (v) { settled = v; });\n"));
    // The timer's callback resolves the promise, and its then-reaction runs within that same
    // Process call.
    host.Process(0.01);
    EXPECT_EQ(host.Eval("settled"), "late");
    EXPECT_TRUE(host.Errors().empty());
}

// The rejection is reported at column 24, where "new TypeError" starts. Attaching a handler later
// makes the tracker report it again, which adds two more lines.
TEST(JSGlobals, UnhandledRejectionsAreReportedAndAgainWhenHandledLater) {
    JSHost host;
    ASSERT_TRUE(host.Run("var p = Promise.reject(new TypeError('nobody listens'));"));
    EXPECT_EQ(host.Errors(), (Lines{"nobody listens", "File: test.js Line: 1 Column: 24"}));
    ASSERT_TRUE(host.Run("p.catch(function () {});"));
    EXPECT_EQ(host.Errors().size(), 4u) << "the tracker reports the reason again when a handler comes";
    ASSERT_TRUE(host.Run("Promise.reject(1).catch(function () {}); (async function () { throw 'in async'; })();"));
    const Lines errors = host.Errors();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), "uncaught exception: in async"), 1) << "a handled rejection is not reported";
    // The tracker reports every call, so a rejection handled in the same run is reported twice.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), "uncaught exception: 1"), 2);
}

// Once the budget stops a script, later runs in the same environment still work and keep the
// globals set before the stop.
TEST(JSGlobals, AnEndlessLoopIsStoppedByTheTimeBudget) {
    JSHost host;
    host.m_Host.SetScriptTimeLimit(100);
    EXPECT_FALSE(host.Run("var n = 0;\nfor (;;) { ++n; }"));
    // The location is where the engine checked the budget (compiled loops know it only roughly).
    ASSERT_EQ(host.Errors().size(), 2u);
    EXPECT_EQ(host.Errors()[0], "script stopped: it ran longer than 100 ms");
    EXPECT_EQ(host.Errors()[1].rfind("File: test.js Line: ", 0), 0u) << host.Errors()[1];
    // The stop cannot be caught, also not through a native call, and the environment stays usable.
    EXPECT_FALSE(host.Run("try { test.call(function () { for (;;) {} }); } catch (e) { console.log('caught'); for (;;) {} }"));
    EXPECT_TRUE(host.Infos().empty()) << host.Infos()[0];
    EXPECT_EQ(host.Eval("String(n > 0)"), "true");
    // A timer callback that runs away is stopped the same way.
    ASSERT_TRUE(host.Run("setTimeout(function () { while (true) {} }, 0);"));
    host.Process(0.01);
    EXPECT_EQ(host.Errors().back().rfind("File: test.js Line: 1", 0), 0u) << host.Errors().back();
}

TEST(JSGlobals, RunningOutOfHeapEndsTheScriptNotTheProcess) {
    JSHost host;
    ASSERT_NE(host.Default(), nullptr);
    // A smaller heap than the server's 32 MiB: near its limit the engine collects before every
    // allocation, which takes long enough at 32 MiB to run into the time budget first.
    JS_SetGCParameter(host.m_pVM->GetRuntime()->GetContext(), JSGC_MAX_BYTES, 6 * 1024 * 1024);
    // Filling the smaller heap ends the script with an out-of-memory exception that has no
    // location line.
    EXPECT_FALSE(host.Run("var keep = [];\nfor (;;) keep.push([keep.length]);"));
    EXPECT_EQ(host.Errors(), (Lines{"uncaught exception: out of memory"}));
    // Dropping the array and collecting frees the heap, so the same environment runs native calls
    // again.
    EXPECT_EQ(host.Eval("keep = null; collectGarbage(); String(test.add(1, 2))"), "3");
}
