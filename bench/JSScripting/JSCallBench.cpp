// Native calls from JavaScript: a script loop calling a reflected function with two integers (the
// cost of one call: conversions both ways and the shared call path), the same with a native object
// passed in and back (the identity lookup), and the memory of idle environments.
#include "Engine/DefineHandlers.h"
#include "Engine/MemoryStream.h"
#include "Engine/NativeState.h"
#include "Engine/Scripting.h"
#include "JSScripting/JSScripting.h"
#include "Scripting/CommandHandlers.h"
#include "Scripting/EventHandlers.h"
#include "Scripting/KeyBinds.h"
#include "Scripting/ServerEvents.h"
#include "Scripting/TimerHandlers.h"
#include "Scripting/XmlInterface.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace Tessera3D;

bool Add(CNativeState* pState, int, void*) {
    int32_t a = 0, b = 0;
    if (!pState->CheckNumber(0, a) || !pState->CheckNumber(1, b)) return false;
    pState->m_RVal.AddNumber(a + b);
    return true;
}

// same(object): the object back.
bool Same(CNativeState* pState, int, void*) {
    CBaseObject* pObject = pState->CheckReferenceable(0);
    if (!pObject) return false;
    pState->m_RVal.AddObject(pObject);
    return true;
}

// The host as the server sets it up: built-in API and constants, events, commands, timers, key
// binds, XML, and the two benchmark functions.
struct CBenchHost {
    CBenchHost() {
        DefineBuiltinConstants(&m_Defines);
        m_Host.SetDefineHandlers(&m_Defines);
        m_Events.RegisterFunctions(&m_Host.m_Global);
        m_Commands.RegisterFunctions(&m_Host.m_Global);
        m_Timers.RegisterFunctions(&m_Host.m_Global);
        m_KeyBinds.RegisterFunctions(&m_Host.m_Global);
        m_Xml.RegisterFunctions(&m_Host.m_Global);
        DeclareEvents(m_Events, GetResourceEventDeclarations());
        DeclareEvents(m_Events, GetHostEventDeclarations());
        m_Host.m_Global.RegisterFunction("add", "ii", Add, nullptr);
        m_Host.m_Global.RegisterFunction("same", "x", Same, nullptr);
        m_pVM = new CJSScripting(&m_Host);
        m_Host.AddVM(SCRIPTING_VM_SPIDERMONKEY, m_pVM);
        m_Host.DefineClasses();
    }
    bool Run(CScriptEnvironment* pEnvironment, const std::string& script) {
        auto pStream = MakeStrong<CMemoryStream>(script.data(), script.size());
        return pEnvironment->DoFile(pStream.Get(), "bench.js");
    }

    CScripting m_Host;
    CDefineHandlers m_Defines;
    EventHandlers::CEventHandlers m_Events;
    CCommandHandlers m_Commands;
    TimerHandlers::CTimerHandlers m_Timers;
    CKeyBinds m_KeyBinds;
    CXmlInterface m_Xml;
    CJSScripting* m_pVM = nullptr;
};

void RunLoop(benchmark::State& state, const std::string& setup, const std::string& body, int64_t calls) {
    CBenchHost host;
    CScriptEnvironment* pEnvironment = host.m_pVM->CreateEnvironment("bench");
    const std::string script = setup + "\nfor (let i = 0; i < " + std::to_string(calls) + "; ++i) { " + body + " }\n";
    for (auto _ : state) {
        if (!host.Run(pEnvironment, script)) {
            state.SkipWithError("script failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * calls);
    state.counters["ns_per_call"] =
        benchmark::Counter(static_cast<double>(state.iterations() * calls), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    pEnvironment->Destroy();
}

void BM_NativeCallFromJS(benchmark::State& state) {
    RunLoop(state, "var n = 0;", "n = add(n, 1);", 100000);
}
BENCHMARK(BM_NativeCallFromJS)->Unit(benchmark::kMillisecond);

// A native object (a timer) in and out: its script object is found again, not made again.
void BM_PassNativeObjectFromJS(benchmark::State& state) {
    RunLoop(state, "var v = v || setTimeout(function () {}, 1e9);", "v = same(v);", 100000);
}
BENCHMARK(BM_PassNativeObjectFromJS)->Unit(benchmark::kMillisecond);

// A property read on a native object (an accessor on the prototype in the main global, seen through
// the environment's wrapper).
void BM_MethodCallFromJS(benchmark::State& state) {
    RunLoop(state, "var v = new Vec3(1, 2, 3), s = 0;", "s += v.x;", 100000);
}
BENCHMARK(BM_MethodCallFromJS)->Unit(benchmark::kMillisecond);

size_t ResidentBytes() {
    long pages = 0, resident = 0;
    FILE* pFile = std::fopen("/proc/self/statm", "r");
    if (!pFile) return 0;
    if (std::fscanf(pFile, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(pFile);
    return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// Twenty idle environments (each with the whole API and constants and a small script run), after a
// full collection: resident memory added by them and by the engine's start.
void BM_TwentyIdleEnvironments(benchmark::State& state) {
    for (auto _ : state) {
        const size_t before = ResidentBytes();
        CBenchHost host;
        std::vector<CScriptEnvironment*> environments;
        size_t afterFirst = 0;
        for (int i = 0; i < 20; ++i) {
            CScriptEnvironment* pEnvironment = host.m_pVM->CreateEnvironment("idle");
            host.Run(pEnvironment, "addCommandHandler('cmd" + std::to_string(i) + "', function () {});");
            environments.push_back(pEnvironment);
            if (i == 0) {
                host.m_pVM->CollectGarbage();
                afterFirst = ResidentBytes();
            }
        }
        host.m_pVM->CollectGarbage();
        const size_t after = ResidentBytes();
        state.counters["engine_and_first_MB"] = static_cast<double>(afterFirst - before) / 1048576.0;
        state.counters["per_further_environment_KB"] = static_cast<double>(after - afterFirst) / 19.0 / 1024.0;
        state.counters["twenty_total_MB"] = static_cast<double>(after - before) / 1048576.0;
        for (CScriptEnvironment* pEnvironment : environments) pEnvironment->Destroy();
    }
}
BENCHMARK(BM_TwentyIdleEnvironments)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
