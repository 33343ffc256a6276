// Native calls from Squirrel into the reflected API: a namespace function, a method and a property
// read, each 100,000 times per iteration from a script loop (items/s is calls per second).
#include "Engine/MemoryStream.h"
#include "Engine/NativeState.h"
#include "Engine/Scripting.h"
#include "SquirrelScripting/SquirrelScripting.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace Tessera3D;

// RunLoop uses this count both as the script's loop bound and for the items processed.
constexpr int kCalls = 100000;

struct CCounter : CBaseObject {
    int32_t m_Value = 0;
};

// Host sets this when it registers Counter; NewCounter tags new objects with it, and GetThis
// checks each call's this against it.
ReflectedClass* g_pCounterClass = nullptr;

// Argument indices start at 0; if either argument is not a number, the call fails by returning
// false.
bool Add(CNativeState* pState, int, void*) {
    int32_t a = 0, b = 0;
    if (!pState->CheckNumber(0, a) || !pState->CheckNumber(1, b)) return false;
    pState->m_RVal.AddNumber(a + b);
    return true;
}

// Release comes after AddObject, so the creation reference is dropped only once the return value
// has been handed the object.
bool NewCounter(CNativeState* pState, int, void*) {
    auto* pCounter = new CCounter();
    pCounter->SetReflectedClass(g_pCounterClass);
    pState->m_RVal.AddObject(pCounter);
    pCounter->Release();
    return true;
}

// One counter is created per Host, so its value keeps growing across every iteration of a
// benchmark.
bool Increment(CNativeState* pState, int, void*) {
    CCounter* pThis = nullptr;
    if (!pState->GetThis(g_pCounterClass, &pThis)) return false;
    pState->m_RVal.AddNumber(++pThis->m_Value);
    return true;
}

bool GetValue(CNativeState* pState, int, void*) {
    CCounter* pThis = nullptr;
    if (!pState->GetThis(g_pCounterClass, &pThis)) return false;
    pState->m_RVal.AddNumber(pThis->m_Value);
    return true;
}

class Host {
public:
    // The function and class are registered on the host before the VM is added and DefineClasses
    // runs; the global counter is created last, once the environment exists, and BM_Method and
    // BM_Property use it.
    Host() {
        m_Host.m_Global.RegisterFunction("add", "ii", Add, nullptr);
        g_pCounterClass = m_Host.m_Global.NewClass("Counter", nullptr);
        g_pCounterClass->RegisterConstructor("", NewCounter, nullptr);
        g_pCounterClass->RegisterFunction("increment", "t", Increment, nullptr);
        g_pCounterClass->AddProperty(nullptr, "value", 4, GetValue, nullptr);
        m_pVM = new CSqScripting(&m_Host);
        m_Host.AddVM(SCRIPTING_VM_SQUIRREL, m_pVM);
        m_Host.DefineClasses();
        m_pEnvironment = m_pVM->CreateEnvironment("bench");
        Run("counter <- Counter();");
    }
    ~Host() { m_pEnvironment->Destroy(); }

    void Run(const std::string& text) {
        auto pStream = MakeStrong<CMemoryStream>(text.data(), text.size());
        // Any script failure aborts, so a benchmark never times a failing run.
        if (!m_pEnvironment->DoFile(pStream.Get(), "bench.nut")) std::abort();
    }

private:
    CScripting m_Host;
    CSqScripting* m_pVM;
    CScriptEnvironment* m_pEnvironment;
};

// The Host is built before the timed loop; each iteration then passes the whole script text
// through DoFile again.
void RunLoop(benchmark::State& state, const char* body) {
    Host host;
    const std::string script = "for (local i = 0; i < " + std::to_string(kCalls) + "; ++i) { " + body + " }";
    for (auto _ : state) host.Run(script);
    // Items count native calls, so 20 iterations report 2,000,000.
    state.SetItemsProcessed(state.iterations() * kCalls);
}

// This times the loop alone, as a baseline for the other three.
void BM_EmptyLoop(benchmark::State& state) { RunLoop(state, "local x = i;"); }
void BM_NamespaceFunction(benchmark::State& state) { RunLoop(state, "local x = add(i, 1);"); }
void BM_Method(benchmark::State& state) { RunLoop(state, "local x = counter.increment();"); }
void BM_Property(benchmark::State& state) { RunLoop(state, "local x = counter.value;"); }

BENCHMARK(BM_EmptyLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NamespaceFunction)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Method)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Property)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
