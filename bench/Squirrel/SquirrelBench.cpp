// Script workloads: each benchmark compiles its script once and then calls `run` repeatedly.
// The *_Hosted variants run the same scripts as the server does: compiled with debug info (lines
// for the debug hook) and with a step hook and a memory limit in force.
#include "Squirrel/StdLib.h"
#include "Squirrel/Squirrel.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

using namespace Squirrel;

class Script {
public:
    explicit Script(const char* source, bool hosted = false) {
        vm_ = open(1024);
        if (hosted) {
            enableDebugInfo(vm_, true);
            // The hook does no work, so the hosted timings show the overhead of having a hook and
            // debug info in place, not of any hook logic.
            setStepHook(vm_, [](HVM, void*) { return 0; }, nullptr, 1000);
            // The shift gives 268,435,456 bytes, that is 256 MiB.
            setMemoryLimit(vm_, size_t(256) << 20);
        }
        // The math and string libraries are registered into the root table, where scripts reach
        // them as globals (kStringBuild calls split); the pop then drops the root table again.
        pushRootTable(vm_);
        registerMathLib(vm_);
        registerStringLib(vm_);
        pop(vm_, 1);
        if (failed(compileBuffer(vm_, source, -1, "bench", true))) fail("compile");
        pushRootTable(vm_);
        // Running the compiled top-level code with the root table as this creates fib, run and the
        // other functions as root-table slots; the pop after it drops the script closure.
        if (failed(call(vm_, 1, false, true))) fail("load");
        pop(vm_, 1);
        pushRootTable(vm_);
        pushString(vm_, "run");
        // get replaces the key with the slot's value, leaving the root table and the function on
        // the stack; a script without run aborts here.
        if (failed(get(vm_, -2))) fail("run() missing");
        // The reference keeps run reachable after both pops, so later calls need no lookup by
        // name.
        run_.reset(vm_, -1);
        pop(vm_, 2);
    }
    ~Script() {
        // The reference belongs to this VM, so it is released while the VM is still open.
        run_.reset();
        close(vm_);
    }
    // The function, this and the argument are pushed in that order; after the call the result sits
    // above the function, and the two pops leave the stack as it was.
    Integer run(Integer arg) {
        run_.push(vm_);
        pushRootTable(vm_);
        pushInteger(vm_, arg);
        if (failed(call(vm_, 2, true, true))) fail("run");
        Integer r = 0;
        getInteger(vm_, -1, &r);
        pop(vm_, 2);
        return r;
    }

private:
    // Aborting, rather than returning, makes a broken script stop the whole benchmark run instead
    // of being timed.
    [[noreturn]] static void fail(const char* what) {
        std::fprintf(stderr, "benchmark script failed: %s\n", what);
        std::abort();
    }
    HVM vm_;
    Ref run_;
};

void runScript(benchmark::State& state, const char* source, Integer arg, bool hosted = false) {
    // Compiling and loading happen before the timed loop, so only the run calls are measured;
    // DoNotOptimize keeps each result from being discarded.
    Script s(source, hosted);
    for (auto _ : state) benchmark::DoNotOptimize(s.run(arg));
}

// run(25) returns 75025 and makes 242,785 calls to fib per iteration.
const char* kFib = R"(
function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
function run(n) { return fib(n); }
)";

// With n = 10000 the table holds 100 keys, each last written with a value from 9900 to 9999; the
// membership loop finds a key only when i % 150 is below 100, giving 6,700 hits.
const char* kTableLoop = R"(
function run(n) {
    local t = {};
    for (local i = 0; i < n; i++) t["k" + (i % 100)] <- i;
    local sum = 0;
    for (local r = 0; r < 50; r++)
        foreach (k, v in t) sum += v;
    local hits = 0;
    for (local i = 0; i < n; i++) if (("k" + (i % 150)) in t) hits++;
    return sum + hits;
}
)";

// The foreach subtracts one full pass, so the result is nine passes over the doubled values;
// append grows the array past the length it was created with.
const char* kArrayLoop = R"(
function run(n) {
    local a = array(n, 0);
    for (local i = 0; i < n; i++) a[i] = i * 2;
    local sum = 0;
    for (local r = 0; r < 10; r++)
        for (local i = 0; i < n; i++) sum += a[i];
    foreach (v in a) sum -= v;
    a.append(1);
    return sum;
}
)";

const char* kStringBuild = R"(
function run(n) {
    local s = "";
    for (local i = 0; i < n; i++) s += i + ",";
    local parts = split(s, ",");
    return parts.len() + s.len();
}
)";

// dot gives 1*3 + 2*4 = 11 and scale(1) leaves w unchanged, so run(100000) returns 1,100,000.
const char* kMethodCalls = R"(
class Vec {
    x = 0; y = 0;
    constructor(a, b) { x = a; y = b; }
    function dot(o) { return x * o.x + y * o.y; }
    function scale(k) { x *= k; y *= k; return this; }
}
function run(n) {
    local v = Vec(1, 2), w = Vec(3, 4);
    local sum = 0;
    for (local i = 0; i < n; i++) {
        sum += v.dot(w);
        w.scale(1);
    }
    return sum;
}
)";

// Each iteration adds 3 twice, so run(100000) returns 600,000 and the sum never reaches the
// modulus.
const char* kClosureCalls = R"(
function makeAdder(k) { return function(v) { return v + k; }; }
function run(n) {
    local add = makeAdder(3);
    local twice = @(f, v) f(f(v));
    local sum = 0;
    for (local i = 0; i < n; i++) sum = twice(add, sum) % 1000003;
    return sum;
}
)";

// The argument sets each workload's size; the Hosted variants below pass the same values so the
// two sets compare directly.
void BM_Fib(benchmark::State& s) { runScript(s, kFib, 25); }
void BM_TableLoop(benchmark::State& s) { runScript(s, kTableLoop, 10000); }
void BM_ArrayLoop(benchmark::State& s) { runScript(s, kArrayLoop, 100000); }
void BM_StringBuild(benchmark::State& s) { runScript(s, kStringBuild, 20000); }
void BM_MethodCalls(benchmark::State& s) { runScript(s, kMethodCalls, 100000); }
void BM_ClosureCalls(benchmark::State& s) { runScript(s, kClosureCalls, 100000); }

void BM_Fib_Hosted(benchmark::State& s) { runScript(s, kFib, 25, true); }
void BM_TableLoop_Hosted(benchmark::State& s) { runScript(s, kTableLoop, 10000, true); }
void BM_ArrayLoop_Hosted(benchmark::State& s) { runScript(s, kArrayLoop, 100000, true); }
void BM_StringBuild_Hosted(benchmark::State& s) { runScript(s, kStringBuild, 20000, true); }
void BM_MethodCalls_Hosted(benchmark::State& s) { runScript(s, kMethodCalls, 100000, true); }
void BM_ClosureCalls_Hosted(benchmark::State& s) { runScript(s, kClosureCalls, 100000, true); }

// Results are reported in milliseconds per iteration.
BENCHMARK(BM_Fib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArrayLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MethodCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClosureCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fib_Hosted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableLoop_Hosted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArrayLoop_Hosted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringBuild_Hosted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MethodCalls_Hosted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClosureCalls_Hosted)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
