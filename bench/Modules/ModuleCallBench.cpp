// A call of a native module's function against the same function registered natively, both through
// the shared call path (Reflection::Invoke) that every binding uses: the difference is the cost of the
// module interface layer (the call-state view and the argument checks through it).
#include "Engine/DefineHandlers.h"
#include "Engine/Invoke.h"
#include "Engine/MemoryStream.h"
#include "Engine/NativeState.h"
#include "Engine/Scripting.h"
#include "Engine/TesseraHBF.h"
#include "Scripting/ModuleLoader.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace Tessera3D;

bool Add(CNativeState* pState, int, void*) {
    int32_t a = 0, b = 0;
    if (!pState->CheckNumber(0, a) || !pState->CheckNumber(1, b)) return false;
    pState->m_RVal.AddNumber(a + b);
    return true;
}

void RunCalls(benchmark::State& state, CScripting& host, const ReflectedFunction* pFunction) {
    CArgumentArray arguments;
    arguments.AddNumber(int32_t(2));
    arguments.AddNumber(int32_t(3));
    Reflection::tInvokeResult result;
    for (auto _ : state) {
        if (!Reflection::Invoke(&host, *pFunction, &arguments, nullptr, result)) {
            state.SkipWithError(result.m_Error.c_str());
            break;
        }
        benchmark::DoNotOptimize(result.GetResult());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_NativeFunction(benchmark::State& state) {
    CScripting host;
    RunCalls(state, host, host.m_Global.RegisterFunction("add", "ii", Add, nullptr));
}
BENCHMARK(BM_NativeFunction);

void BM_ModuleFunction(benchmark::State& state) {
    CDefineHandlers defines;
    CScripting host;
    host.SetDefineHandlers(&defines);
    CModuleLoader loader(&host);
    const std::string text = "<modules><module src=\"" EXAMPLE_MODULE "\"/></modules>";
    auto pStream = MakeStrong<CMemoryStream>(text.data(), text.size());
    std::unique_ptr<CElementChunk> pModules(CElementChunk::Load(pStream.Get()));
    loader.Load(pModules.get());
    ReflectedNamespace* pExample = host.GetModuleNamespace()->FindNamespace("example");
    const ReflectedFunction* pAdd = pExample ? pExample->FindFunction("add") : nullptr;
    if (!pAdd) {
        state.SkipWithError("the example module did not load");
        return;
    }
    RunCalls(state, host, pAdd);
}
BENCHMARK(BM_ModuleFunction);

} // namespace

BENCHMARK_MAIN();
