// Line information: code compiled with debug info runs without per-statement instructions unless a
// debug hook is set, so errors, stack dumps and hook events must still report the same lines.
#include "TestEngine.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace Squirrel;

void ignoreHook(HVM, Integer, const char*, Integer, const char*) {}

enum class Mode { Plain, DebugInfo, DebugInfoHooked };

// The standard error handler's report (call stack with lines, locals) of an uncaught error.
std::string errorReport(const char* source, Mode mode) {
    SquirrelTest::TestEngine e;
    setStdErrorHandlers(e.vm);
    if (mode != Mode::Plain) enableDebugInfo(e.vm, true);
    if (mode == Mode::DebugInfoHooked) setNativeDebugHook(e.vm, ignoreHook);
    e.run(source, "lines.nut");
    setNativeDebugHook(e.vm, nullptr);
    return e.err;
}

struct ErrorCase {
    const char* name;
    const char* source;
    const char* frame;  // the innermost frame as the report names it
};

std::ostream& operator<<(std::ostream& os, const ErrorCase& c) { return os << c.name; }

class ErrorLines : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorLines, AreTheSameWithAndWithoutDebugInfo) {
    const std::string plain = errorReport(GetParam().source, Mode::Plain);
    EXPECT_NE(plain.find(GetParam().frame), std::string::npos) << plain;
    EXPECT_EQ(errorReport(GetParam().source, Mode::DebugInfo), plain);
    EXPECT_EQ(errorReport(GetParam().source, Mode::DebugInfoHooked), plain);
}

const ErrorCase kErrorCases[] = {
    {"FirstStatementOfAFunction", "function f(a) {\n  return a.x;\n}\nf({});", "[f()] lines.nut line [2]"},
    {"LoopCondition",
     "local t = {};\nlocal n = 0;\nwhile (\n  n < t)\n  n++;", "[main()] lines.nut line [3]"},
    {"LoopConditionTestedAgainAfterTheBody",
     "local lim = 3;\nlocal x = 0;\nwhile (x < lim) {\n  x++;\n  if (x == 2)\n    lim = \"s\";\n}\nprint(x);",
     "[main()] lines.nut line [3]"},
    {"InsideNestedLoops",
     "function f() {\n  local s = 0;\n  for (local i = 0; i < 3; i++)\n    foreach (v in [1, 2])\n"
     "      s += i == 2 ? null : v;\n  return s;\n}\nf();",
     "[f()] lines.nut line [5]"},
    {"AfterACaughtError",
     "function f() {\n  try {\n    throw \"a\";\n  } catch (e) {\n    local q = e;\n  }\n  local w = 1;\n"
     "  w.call();\n}\nf();",
     "[f()] lines.nut line [8]"},
    {"InAGenerator",
     "function g() {\n  yield 1;\n  local z = null;\n  yield z.y;\n}\nforeach (v in g()) print(v);",
     "[g()] lines.nut line [4]"},
    {"InALambdaCalledFromAMethod",
     "class C {\n  function m(f) {\n    return f(\n      2);\n  }\n}\nC().m(@(x)\n  x + {});",
     "[unknown()] lines.nut line [8]"},
};

INSTANTIATE_TEST_SUITE_P(Scripts, ErrorLines, ::testing::ValuesIn(kErrorCases),
                         [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// Hook events through loops, traps, generators and a hook set and removed inside running
// functions (the frames running at that moment switch between the two copies of their code).
TEST(SquirrelLineInfo, DebugHookEventsFollowEveryStatement) {
    SquirrelTest::TestEngine e;
    const char* script = R"(
enabledebuginfo(true);
local ev = [];
local src = @"
function g(n) {
    for (local i = 0; i < n; i++)
        yield i;
}
function f(n) {
    local s = 0;
    while (n > 0) {
        n--;
        if (n % 2) s += n;
        else
            s -= 1;
    }
    try {
        local x = null;
        x.foo();
    } catch (e) {
        s += 100;
    }
    foreach (v in g(3)) s += v;
    local t = { a = 1, b = 2 };
    foreach (k, v in t) s += v;
    switch (s) {
        case 1: s = 0; break;
        default: s += 1;
    }
    return s;
}
function setter() {
    ::setdebughook(::hookfn);
    local a = 1;
    a++;
    return a;
}
function unsetter() {
    local a = 1;
    ::setdebughook(null);
    a++;
    return a;
}
";
hookfn <- function(t, s, line, name) { ev.append(t.tochar() + name + line); }
compilestring(src, "x")();
setdebughook(hookfn);
local r = f(5);
setdebughook(null);
setter();
unsetter();
local s = r + ":";
foreach (e in ev) s += " " + e;
print(s);
)";
    EXPECT_EQ(e.output(script),
              "108: cf6 lf6 lf7 lf8 lf8 lf9 lf10 lf12 lf8 lf9 lf10 lf10 lf8 lf9 lf10 lf12 lf8 lf9 lf10 lf10 lf8 lf9"
              " lf10 lf12 lf14 lf14 lf15 lf16 lf17 lf18 lf20 lg2 lg3 lg4 lf20 lg4 lf20 lg4 lf20 rg4 lf21 lf21 lf22"
              " lf22 lf22 lf23 lf25 lf27 rf27 lsetter31 lsetter32 lsetter33 rsetter33 cunsetter35 lunsetter35"
              " lunsetter36 lunsetter37");
}

}  // namespace
