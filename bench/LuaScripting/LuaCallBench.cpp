// A native call from Lua: a script loop calling a reflected function with two integer arguments.
// The time per iteration is the cost of one call (conversion both ways and the shared call path).
#include "Engine/MemoryStream.h"
#include "Engine/NativeState.h"
#include "Engine/Scripting.h"
#include "LuaScripting/LuaScriptEnvironment.h"
#include "LuaScripting/LuaScripting.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace Tessera3D;

bool Add(CNativeState* pState, int, void*) {
    int32_t a = 0, b = 0;
    if (!pState->CheckNumber(0, a) || !pState->CheckNumber(1, b)) return false;
    pState->m_RVal.AddNumber(a + b);
    return true;
}

void BM_NativeCallFromLua(benchmark::State& state) {
    CScripting host;
    host.m_Global.RegisterFunction("add", "ii", Add, nullptr);
    auto* pVM = new CLuaScripting(&host);
    host.AddVM(SCRIPTING_VM_LUA, pVM);
    host.DefineClasses();
    CScriptEnvironment* pEnvironment = pVM->CreateEnvironment("bench");
    const int64_t calls = 100000;
    const std::string script = "local add, n = add, 0\nfor i = 1, " + std::to_string(calls) +
                               " do n = add(n, 1) end\nif n ~= " + std::to_string(calls) + " then error('wrong sum') end";
    for (auto _ : state) {
        auto pStream = MakeStrong<CMemoryStream>(script.data(), script.size());
        if (!pEnvironment->DoFile(pStream.Get(), "bench.lua")) {
            state.SkipWithError("script failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * calls);
    state.counters["ns_per_call"] =
        benchmark::Counter(static_cast<double>(state.iterations() * calls), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    pEnvironment->Destroy();
}
BENCHMARK(BM_NativeCallFromLua)->Unit(benchmark::kMillisecond);

// A resource's start in Lua: a new environment (libraries, constants, the whole reflected API, the
// bootstrap snippet) and one small script run in it.
void BM_EnvironmentWithSmallScript(benchmark::State& state) {
    CScripting host;
    host.m_Global.RegisterFunction("add", "ii", Add, nullptr);
    auto* pVM = new CLuaScripting(&host);
    host.AddVM(SCRIPTING_VM_LUA, pVM);
    host.DefineClasses();
    const std::string script = "local total = 0\nfunction onThing(a, b) total = total + add(a, b) end\nonThing(1, 2)";
    for (auto _ : state) {
        CScriptEnvironment* pEnvironment = pVM->CreateEnvironment("bench");
        auto pStream = MakeStrong<CMemoryStream>(script.data(), script.size());
        if (!pEnvironment->DoFile(pStream.Get(), "small.lua")) state.SkipWithError("script failed");
        pEnvironment->Destroy();
    }
    pVM->CollectGarbage();
}
BENCHMARK(BM_EnvironmentWithSmallScript)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
