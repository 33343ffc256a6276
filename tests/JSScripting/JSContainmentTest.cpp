// One resource's JavaScript against another's: the classes, prototypes and shared objects every realm
// reaches through the main realm cannot be changed, no code runs in the main realm, and each realm's
// memory is measured against its resource's budget.
#include "JSTestHost.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace JSTest;

namespace {

using Lines = std::vector<std::string>;

// What a victim resource sees of the shared objects: the reflected classes and their prototype chain
// up to the main realm's Object.prototype, a shared native object, values native calls return (made
// in the main realm), iteration and conversions over them.
const char kVictim[] =
    "(function () {\n"
    "  var kept = test.keptThing(); var v = new Vec3(1, 2, 3); var list = test.echo([3, 1, 2]); var map = test.map();\n"
    "  var out = [Object.getOwnPropertyNames(Vec3.prototype).sort().join(), String(v.x), String(kept.getId()),\n"
    "    String(kept instanceof Thing), String(Object.getPrototypeOf(kept) === Thing.prototype), String(kept),\n"
    "    String(v), JSON.stringify(map), String(map.hasOwnProperty('a')), list.map(function (x) { return x * 2; }).join(),\n"
    "    Array.from(list).join(), list.slice().sort().join(), Thing.name, String(Thing.length), typeof Thing.prototype.getId,\n"
    "    String(Object.keys(map)), String(Referenceable.prototype.isPrototypeOf(kept)), String(kept.combine(1, 2)),\n"
    "    Object.getOwnPropertyNames(Object.getPrototypeOf(Referenceable.prototype)).length];\n"
    "  for (var x of list) out.push(x);\n"
    "  return out.join('|');\n"
    "})()";

class JSContainment : public ::testing::Test {
protected:
    void SetUp() override {
        m_pVictim = m_Host.NewEnvironment("victim");
        m_pAttacker = m_Host.NewEnvironment("attacker");
        ASSERT_TRUE(m_Host.Run("test.keepThing(test.newThing(5));", nullptr, m_pVictim));
    }
    std::string Victim() { return m_Host.Eval(kVictim, m_pVictim); }

    JSHost m_Host;
    CJSScriptEnvironment* m_pVictim = nullptr;
    CJSScriptEnvironment* m_pAttacker = nullptr;
};

TEST_F(JSContainment, SharedClassesPrototypesAndObjectsCannotBeChangedForAnotherRealm) {
    const std::string before = Victim();
    ASSERT_NE(before, "error");
    // Each attack runs on its own, sloppy and strict, and catches what it can: what counts is what the
    // victim sees afterwards.
    const char* const kAttacks[] = {
        "Thing.prototype.getId = function () { return -1; };",
        "for (var k of Object.getOwnPropertyNames(Thing.prototype)) delete Thing.prototype[k];",
        "for (var k of Object.getOwnPropertyNames(Vec3.prototype)) Object.defineProperty(Vec3.prototype, k,"
        " { value: function () { return 'owned'; }, configurable: true, writable: true });",
        "Thing.prototype.evil = 1; Vec3.prototype.evil = 1;",
        "Object.setPrototypeOf(Thing.prototype, {});",
        "Thing.prototype.__proto__ = null;",
        "Object.setPrototypeOf(test.keptThing(), { getId: function () { return -1; } });",
        "test.keptThing().__proto__ = Object.prototype;",
        "Object.defineProperty(test.keptThing(), 'getId', { value: function () { return -1; } });",
        "Thing.evil = 1; Object.defineProperty(Thing, 'name', { value: 'Owned' });"
        " Object.defineProperty(Thing, 'length', { value: 9 }); Thing.prototype.constructor = null;",
        "delete Thing.prototype.constructor; delete Thing.name; delete Thing.length;",
        // the main realm's intrinsics, reached through the prototype chain and native results
        "var op = Object.getPrototypeOf(Referenceable.prototype); op.toString = function () { return 'owned'; };"
        " op.hasOwnProperty = function () { return 'owned'; }; op.toJSON = function () { return 'owned'; };"
        " op.isPrototypeOf = function () { return false; }; op.evil = 1;",
        "Object.defineProperty(Object.getPrototypeOf(Referenceable.prototype), 'toString', { get: function () { throw 1; } });",
        "var fp = Object.getPrototypeOf(Thing); fp.call = null; fp.apply = null; fp.toString = null; fp.evil = 1;",
        "var ap = Object.getPrototypeOf(test.echo([1])); ap.map = function () { return ['owned']; };"
        " ap.join = function () { return 'owned'; }; ap[Symbol.iterator] = function* () { yield 'owned'; };"
        " ap.slice = null; ap.sort = null;",
        "Object.getPrototypeOf(test.echo([1])[Symbol.iterator]()).next = function () { return { done: true }; };",
        "Object.getPrototypeOf(Object.getPrototypeOf(test.echo([1])[Symbol.iterator]()))[Symbol.iterator] = null;",
        "var MainObject = Object.getPrototypeOf(Referenceable.prototype).constructor; MainObject.keys = function () { return ['owned']; };"
        " MainObject.getOwnPropertyNames = null; MainObject.prototype.evil = 1;",
        "Object.getPrototypeOf(test.map()).toJSON = function () { return 'owned'; };",
        "var MainArray = Object.getPrototypeOf(test.echo([1])).constructor; MainArray.from = null; MainArray.prototype.evil = 1;",
        "var MainJSON = Object.getPrototypeOf(Referenceable.prototype).constructor.constructor('return JSON')();"
        " MainJSON.stringify = function () { return 'owned'; };",
        "Object.getPrototypeOf(Thing).constructor('Object.prototype.evil = 1; Array.prototype.join = null;')();",
        "new (Object.getPrototypeOf(function* () {}).constructor)('yield 1');",
        "var MainFunction = Thing.constructor; var g = MainFunction('return this')(); g.Object.prototype.evil = 1;",
        "Object.getPrototypeOf(Thing.prototype.getId).constructor.prototype.evil = 1;",
        "var d = Object.getOwnPropertyDescriptor(Vec3.prototype, 'x'); d.get.evil = 1; d.get.call = null;"
        " Object.defineProperty(d.get, 'name', { value: 'owned' });",
    };
    for (const char* attack : kAttacks) {
        m_Host.Run(std::string("try { ") + attack + " } catch (e) {}", nullptr, m_pAttacker);
        m_Host.Run(std::string("'use strict'; try { ") + attack + " } catch (e) {}", nullptr, m_pAttacker);
        EXPECT_EQ(Victim(), before) << attack;
    }
    // The attacker's own globals stay its own to change.
    EXPECT_EQ(m_Host.Eval("Object.prototype.mine = 'yes'; Array.prototype.mine = 'yes';"
                          " var Vec3 = 'replaced'; String(({}).mine + [].mine + Vec3)",
                          m_pAttacker),
              "yesyesreplaced");
    EXPECT_EQ(Victim(), before);
    EXPECT_EQ(m_Host.Eval("String(({}).mine)", m_pVictim), "undefined");
}

TEST_F(JSContainment, NoCodeIsCompiledInTheMainRealm) {
    const char* const kCompilers[] = {
        "Thing.constructor('return 1')",
        "new Thing.constructor('return 1')",
        "Object.getPrototypeOf(Referenceable.prototype).constructor.constructor('return 1')",
        "Object.getPrototypeOf(Thing.prototype.getId).constructor('return 1')",
        "Object.getPrototypeOf(Vec3.prototype).constructor.prototype.valueOf.constructor('return 1')",
    };
    for (const char* compiler : kCompilers)
        EXPECT_EQ(m_Host.Eval(std::string("try { ") + compiler + "; 'compiled' } catch (e) { e.name + ': ' + e.message }",
                              m_pAttacker),
                  "EvalError: call to Function() blocked by CSP")
            << compiler;
    // The realm's own code generation is untouched.
    EXPECT_EQ(m_Host.Eval("[eval('1 + 1'), Function('return 2')(), new (Object.getPrototypeOf(function* () {})"
                          ".constructor)('yield 3')().next().value].join('')",
                          m_pAttacker),
              "223");
}

TEST_F(JSContainment, ARealmPastItsMemoryBudgetIsStoppedAndTheOthersGoOn) {
    m_Host.m_Host.SetScriptMemoryLimit(16u << 20);
    CJSScriptEnvironment* pHog = m_Host.NewEnvironment("hog");
    const size_t usageBefore = m_pVictim->GetMemoryUsage();
    const size_t errorsBefore = m_Host.Errors().size();
    // Strings and buffers live outside the engine's object heap; each run is short, so the budget is
    // also checked between runs.
    EXPECT_FALSE(m_Host.Run("var keep = []; for (;;) keep.push('x'.repeat(1 << 16) + keep.length);", nullptr, pHog));
    const Lines errors = m_Host.Errors();
    ASSERT_GT(errors.size(), errorsBefore);
    EXPECT_EQ(errors[errorsBefore], "script stopped: it holds more than its memory budget of 16 MB");
    EXPECT_GE(pHog->GetMemoryUsage(), 16u << 20);
    EXPECT_LT(pHog->GetMemoryUsage(), 64u << 20);
    EXPECT_FALSE(m_Host.Run("keep.push(new ArrayBuffer(1 << 20));", nullptr, pHog)) << "still over: stopped at once";
    // Another realm is not charged and runs on.
    EXPECT_EQ(m_Host.Eval("String(test.add(1, 2))", m_pVictim), "3");
    EXPECT_LT(m_pVictim->GetMemoryUsage(), usageBefore + (4u << 20));
    // Once the hog lets go it runs again.
    EXPECT_TRUE(m_Host.Run("keep = null; collectGarbage();", nullptr, pHog));
    EXPECT_EQ(m_Host.Eval("String(test.add(2, 2))", pHog), "4");
    // Many short runs that each stay under the check interval are caught as well.
    const size_t errorsBeforeShort = m_Host.Errors().size();
    ASSERT_TRUE(m_Host.Run("var keep2 = [];", nullptr, pHog));
    bool bStopped = false;
    for (int i = 0; i < 400 && !bStopped; ++i)
        bStopped = !m_Host.Run("keep2.push(new ArrayBuffer(1 << 18));", nullptr, pHog);
    EXPECT_TRUE(bStopped);
    EXPECT_GT(m_Host.Errors().size(), errorsBeforeShort);
}

} // namespace

namespace {

TEST(JSContainmentLimits, TheTimeBudgetHoldsInsideLongEngineCalls) {
    JSHost host;
    host.m_Host.SetScriptTimeLimit(100);
    // Each would otherwise run far past the budget inside one call of the engine; each ends with a script
    // error (the budget's, or the engine's own limit where it comes first).
    const char* const kLongCalls[] = {
        "/(a+)+$/.test('a'.repeat(40) + 'b');",
        "var a = []; for (var i = 0; i < 1e6; i++) a.push(i); a.sort(function (x, y) { for (;;) {} });",
        "JSON.stringify({ get x() { for (;;) {} } });",
        "new Promise(function () { for (;;) {} });",
        "String(Array.from({ length: 1e9 }, function (v, i) { return i; }).length);",
    };
    for (const char* call : kLongCalls) {
        const size_t errors = host.Errors().size();
        EXPECT_FALSE(host.Run(call)) << call;
        EXPECT_GT(host.Errors().size(), errors) << call;
    }
    EXPECT_NE(std::find(host.Errors().begin(), host.Errors().end(), "script stopped: it ran longer than 100 ms"),
              host.Errors().end());
    // Blocking the thread is not possible at all: no shared memory, no Atomics.wait.
    EXPECT_EQ(host.Eval("typeof SharedArrayBuffer + ' ' + (function () { try { Atomics.wait(new Int32Array(4), 0, 0);"
                        " return 'waited'; } catch (e) { return e.name; } })()"),
              "undefined ReferenceError");
}

} // namespace
