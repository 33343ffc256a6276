// Values crossing between JavaScript and native code, both ways, including functions, 64-bit
// integers, byte buffers and opaque objects, within one environment and across two.
#include "JSTestHost.h"

using namespace JSTest;

namespace {

using Lines = std::vector<std::string>;

} // namespace

// Each row hands a script value to test.describe and compares the tagged text it returns.
// 2147483648 is one past the largest 32-bit int, so it arrives as a double and prints with six
// significant digits as 2.14748e+09. 2n ** 64n does not fit in 64 bits and comes out undefined, as
// do symbols and the class prototypes, which are not instances of their classes.
TEST(JSConversion, ScriptValuesToNative) {
    JSHost host;
    const struct {
        const char* expression;
        const char* expected;
    } rows[] = {
        {"undefined", "undefined"},
        {"null", "null"},
        {"5", "i:5"},
        {"-0.5", "d:-0.5"},
        {"2147483648", "d:2.14748e+09"},
        {"'h\\u00e9llo'", "s:h\xc3\xa9llo"},
        {"Symbol('s')", "undefined"},
        {"true", "b:true"},
        {"2n ** 40n + 1n", "long:1099511627777"},
        {"2n ** 64n", "undefined"},
        {"function () {}", "function"},
        {"new Uint8Array([1, 2, 255]).buffer", "bytes:1,2,255"},
        {"new ArrayBuffer(0)", "bytes:"},
        {"new Vec3(1, 2, 3)", "vec3:1,2,3"},
        {"new Vec2(4, 5)", "vec2:4,5"},
        {"test.newThing(3)", "object:Thing"},
        {"[1, 'a', [null, undefined]]", "[i:1,s:a,[null,undefined]]"},
        {"{ a: 1 }", "jsvalue"},
        {"new Date(0)", "jsvalue"},
        {"Thing.prototype", "undefined"},
        {"Referenceable.prototype", "undefined"},
    };
    // SCOPED_TRACE puts the row's expression into any failure message.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expression);
        EXPECT_EQ(host.Eval(std::string("test.describe(") + row.expression + ")"), row.expected);
    }
    // Text keeps its NUL bytes both ways.
    EXPECT_EQ(host.Eval("test.echo('a\\u0000b').length + ':' + test.describe('a\\u0000b').length"), "3:5");
    // The streamed message is only evaluated when the expectation fails, so Errors()[0] is read
    // only when the list is not empty.
    EXPECT_TRUE(host.Errors().empty()) << host.Errors()[0];
}

// Each expression is placed inside a double-quoted eval string, so rows must use single quotes
// only. 1099511627777 is 2^40 + 1, below 2^53, so it arrives as an exact number equal to the
// literal. An object literal echoed back becomes null.
TEST(JSConversion, NativeValuesToScript) {
    JSHost host;
    const struct {
        const char* expression;
        const char* expected;
    } rows[] = {
        {"typeof test.long() + ' ' + (test.long() === 1099511627777)", "number true"},
        {"test.bytes() instanceof ArrayBuffer && new Uint8Array(test.bytes()).join()", "1,2,0,255"},
        {"JSON.stringify(test.map())", "{\"a\":1,\"b\":\"two\"}"},
        {"test.matrix() instanceof Matrix4x4", "true"},
        {"var v = test.vector(); [v instanceof Vec3, v.x, v.z].join()", "true,1,3"},
        {"test.echo({ a: 1 })", "null"},
        {"test.echo(undefined)", "undefined"},
        {"test.echo(null)", "null"},
        {"test.echo([1, [2, 'x']])[1][1]", "x"},
        {"test.echo(1.25) + test.echo(2)", "3.25"},
        {"test.echo(true) === true", "true"},
        {"typeof test.echo(Symbol())", "undefined"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expression);
        EXPECT_EQ(host.Eval(std::string("String(eval(\"") + row.expression + "\"))"), row.expected);
    }
    EXPECT_TRUE(host.Errors().empty()) << host.Errors()[0];
}

// Covers script functions handed to native code and called there, and a native function handed to
// script.
TEST(JSConversion, FunctionsBothWays) {
    JSHost host;
    EXPECT_EQ(host.Eval("String(test.call(function (a, b) { return a + b; }, 2, 3))"), "5");
    EXPECT_EQ(host.Eval("var g = function () {}; String(test.echo(g) === g)"), "true") << "a script function comes back as itself";
    // A native function value is callable; it gets every argument and gives its first result.
    EXPECT_EQ(host.Eval("var f = test.nativeFunction(); var r = f(1, 'x', [true]); typeof f + ' ' + r + ' ' + test.lastNativeCall()"),
              "function undefined [i:1,s:x,[b:true]]");
    EXPECT_EQ(host.Eval("test.describe(test.nativeFunction())"), "function");
    // Vectors and matrices reach a script callback as objects of their classes.
    EXPECT_EQ(host.Eval("String(test.call(function (m, v) { return (m instanceof Matrix4x4) + ' ' + v.y; }, test.matrix(), new Vec2(1, 2)))"),
              "true 2");
    // An opaque object reaches a script callback as itself.
    EXPECT_EQ(host.Eval("var o = { k: 'v' }; String(test.call(function (x) { return x === o; }, o))"), "true");
    // A failing script function fails the native call, with the script's error logged.
    EXPECT_FALSE(host.Run("test.call(function () { throw new Error('inner'); });"));
    // The script's own error is located at column 31, where "new Error" starts. The native call's
    // failure is located at column 6, where "call" starts after "test.".
    EXPECT_EQ(host.Errors(), (Lines{"inner", "File: test.js Line: 1 Column: 31", "the function failed",
                                    "File: test.js Line: 1 Column: 6"}));
}

// Environment B registers a handler, and A triggers the event with a plain object. B reads it and
// marks it, and A then sees that mark.
TEST(JSConversion, OpaqueObjectsStayValidInAnotherEnvironment) {
    JSHost host;
    CJSScriptEnvironment* pA = host.NewEnvironment("a");
    CJSScriptEnvironment* pB = host.NewEnvironment("b");
    // Only arguments that are objects with a "list" property are recorded.
    ASSERT_TRUE(host.Run("addEvent('share');\n"
                         "var got = [];\n"
                         "addEventHandler('share', function () {\n"
                         "  for (var i = 0; i < arguments.length; ++i) {\n"
                         "    var v = arguments[i];\n"
                         "    if (v && typeof v === 'object' && 'list' in v) { got.push(v.name, v.list.length, v.say()); v.seen = true; }\n"
                         "  }\n"
                         "});\n", nullptr, pB));
    ASSERT_TRUE(host.Run("var shared = { name: 'from a', list: [1, 2], say: function () { return 'hi'; } };\n"
                         "triggerEvent('share', null, shared);\n", nullptr, pA));
    EXPECT_EQ(host.Eval("got.join()", pB), "from a,2,hi");
    EXPECT_EQ(host.Eval("String(shared.seen)", pA), "true") << "the same object, changed through the other environment";
    // Held by native code after its environment is gone, it stays usable.
    ASSERT_TRUE(host.Run("test.store({ n: 41 });", nullptr, pA));
    // A's realm goes away and is collected while the host still holds the object stored through
    // test.store.
    host.DestroyEnvironment(pA);
    host.m_pVM->CollectGarbage();
    ASSERT_TRUE(host.Run("var seen = 0; test.call(function (v) { seen = v.n + 1; }, 0);", nullptr, pB));
    Strong<CArgument> pStored = host.m_Stored;
    CArgumentArray arguments;
    arguments.Add(pStored.Get());
    ASSERT_TRUE(host.Run("function read(v) { return v.n + 1; } read", nullptr, pB));
    Strong<CArgument> pRead;
    ASSERT_TRUE(host.Run("read", &pRead, pB));
    ASSERT_TRUE(pRead && pRead->IsFunction());
    CReturnValue result;
    // The stored object from A is passed from native code to B's function: 41 + 1 gives the
    // integer 42.
    ASSERT_TRUE(pRead->ToFunction()->Call(arguments, &result));
    EXPECT_EQ(JSHost::Describe(result.GetReturnArgument()), "i:42");
    EXPECT_TRUE(host.Errors().empty()) << host.Errors()[0];
}
