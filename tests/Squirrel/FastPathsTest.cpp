// Behaviour kept on the interpreter's fast paths: strings grown in place, loop conditions tested
// again after the body, and the index of class members.
#include "TestEngine.h"

#include <gtest/gtest.h>

namespace {

// One script run as a test case: the name labels it, the source is run on a fresh engine and the
// expected text must equal everything the script prints.
struct ScriptCase {
    const char* name;
    const char* source;
    const char* expected;
};

// Prints only the name, so a failing case is reported by its name rather than by its raw field
// values.
std::ostream& operator<<(std::ostream& os, const ScriptCase& c) { return os << c.name; }

class FastPaths : public ::testing::TestWithParam<ScriptCase> {};

// Each case gets its own engine, so globals a script creates, such as the root slot calls, cannot
// leak into another case.
TEST_P(FastPaths, BehaveAsTheGeneralPath) {
    SquirrelTest::TestEngine engine;
    EXPECT_EQ(engine.output(GetParam().source), GetParam().expected);
}

// Expected outputs are traced by hand, for example in ConditionRunsOncePerIteration i reaches 3
// after c runs four times (three true tests, one false), and in DerivedClassesAndManyMembers s is
// 0+1+…+38 = 741 plus the 100 written to m39, giving 841.
const ScriptCase kCases[] = {
    // `s += piece` appends in place only to a string nothing else holds
    {"AppendLeavesOtherHoldersAlone",
     "local s = \"ab\"; local t = s; s += \"c\"; local w = \"k\"; local keep = [];"
     " for (local i = 0; i < 3; i++) { w += i; keep.append(w); }"
     " print(s + \" \" + t + \" \" + keep[0] + keep[1] + keep[2]);",
     "abc ab k0k01k012"},
    {"AppendedStringsStayUnique",
     "local s = \"ab\"; s += \"c\"; local tab = { abc = 1 }; local u = \"x\"; u += u;"
     " print((s == \"abc\") + \" \" + (s in tab) + \" \" + tab[s] + \" \" + u);",
     "true true 1 xx"},
    {"AppendFormatsPlainValuesAndCallsToString",
     "class P { function _tostring() { return \"P!\"; } } local u = \"\";"
     " for (local i = 0; i < 3; i++) u += i; u += -7; u += 1.5; u += true; u += null; u += P(); print(u);",
     "012-71.5truenullP!"},
    {"LongStringBuiltPieceByPiece",
     "local big = \"\"; for (local i = 0; i < 3000; i++) big += \"abcdefghij\";"
     " print(big.len() + \" \" + big.slice(29990) + \" \" + (big == big.slice(0)));",
     "30000 abcdefghij true"},
    // loops whose condition is repeated after the body
    {"ConditionRunsOncePerIteration",
     "calls <- 0; function c(n) { ::calls++; return n; } local i = 0; while (i < c(3)) i++;"
     " print(i + \" \" + calls);",
     "3 4"},
    {"ContinueAndBreakInRepeatedConditions",
     "local out = \"\"; for (local k = 0; k < 6; k++) { if (k % 2) continue; out += k; } out += \"|\";"
     " local m = 0; while (m < 6) { m++; if (m == 2) continue; if (m == 5) break; out += m; } print(out);",
     "024|134"},
    {"FloatAndNanConditions",
     "local n = 0; for (local f = 0.0; f < 3.0; f += 1.0) n++; local nan = 0.0 / 0.0; local k = 0;"
     " while (k < 5 && !(nan < 1.0)) k++; local z = 0; for (local f = nan; f < 1.0; f += 1.0) z++;"
     " local g = 0.0; local m = 0; while (g < 10.0) { m++; g = m == 2 ? nan : g + 1.0; }"
     " print(n + \" \" + k + \" \" + z + \" \" + m);",
     "3 5 0 2"},
    {"ConditionFailingOnALaterTest",
     "local x = 0; local lim = 3; try { while (x < lim) { x++; if (x == 2) lim = \"s\"; } } catch (e) { print(e); }",
     "comparison between '2' and 's'"},
    // class members found through the index
    {"MembersAddedAfterInstancesExist",
     "class A { a = 1; b = 2; function f() { return a + b; } } local x = A();"
     " A.g <- function() { return a * 10; }; class E { function h() { return 1; } } local e = E();"
     " E.h <- function() { return 2; }; print(x.f() + \" \" + x.g() + \" \" + e.h());",
     "3 10 2"},
    {"DerivedClassesAndManyMembers",
     "class A { a = 1; b = 2; function f() { return a + b; } } class B extends A { c = 3; function f() { return a + b + c; } }"
     " local y = B(); y.a = 5; local src = \"class C {\"; for (local i = 0; i < 40; i++) src += \" m\" + i + \" = \" + i + \";\";"
     " compilestring(src + \" }\")(); local c = C(); c.m39 = 100; local s = 0; foreach (k, v in C) s += c[k];"
     " print(y.f() + \" \" + c.m0 + \" \" + c.m39 + \" \" + s);",
     "10 0 100 841"},
    {"IterationOrderAndOtherKeys",
     "class A { a = 1; b = 2; function f() {} function g() {} } local keys = \"\"; foreach (k, v in A) keys += k + \",\";"
     " class D { [1] = \"one\"; x = 0; } local x = A(); local err = \"\"; try { x.nope(); } catch (e) { err = e; }"
     " print(keys + \" \" + D()[1] + \" \" + err);",
     "g,b,f,a, one the index 'nope' does not exist"},
};

// The generator turns each case name into the test name, so names must stay unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Scripts, FastPaths, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ScriptCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Returning 1 makes the VM stop the run the first time the hook fires, which the "execution
// aborted" checks below expect.
int stopAtOnce(Squirrel::HVM, void*) { return 1; }

// The jumps back of repeated loop conditions count against the step budget, and strings grown
// in place against the memory limit.
TEST(SquirrelFastPaths, LoopsAndStringBuildingStayWithinTheLimits) {
    using namespace Squirrel;
    // None of these conditions ever becomes false, so only the step hook can end them; each covers
    // a different form of the repeated test.
    const char* const kEndlessLoops[] = {
        "local i = 0; local n = 10; while (i < n) {}",     // test of two registers
        "for (local i = 0; i < 10; ) {}",                   // test against a constant
        "local go = true; while (go) { local x = 1; }",     // test of a value
    };
    for (const char* loop : kEndlessLoops) {
        // A new engine for each loop keeps an aborted run from leaving state behind for the next
        // one.
        SquirrelTest::TestEngine e;
        // An endless loop passes the 1000-step budget however long the hook waits, so the run must
        // end with the hook's abort.
        setStepHook(e.vm, stopAtOnce, nullptr, 1000);
        EXPECT_FALSE(e.run(loop)) << loop;
        EXPECT_EQ(e.lastError, "execution aborted") << loop;
    }
    SquirrelTest::TestEngine e;
    // The limit is set relative to what the engine already uses: 4 << 20 is 4,194,304 bytes of
    // headroom, about 262,144 appends of 16 bytes before overheads.
    setMemoryLimit(e.vm, getMemoryUsage(e.vm) + (4u << 20));
    EXPECT_FALSE(e.run("local s = \"\"; while (true) s += \"0123456789abcdef\";"));
    EXPECT_EQ(e.lastError, "out of memory");
    // The same engine that ran out of memory must still compile and run a small script afterwards.
    EXPECT_EQ(e.output("local s = \"a\"; s += \"b\"; print(s);"), "ab") << "the VM stays usable";
}

}  // namespace
