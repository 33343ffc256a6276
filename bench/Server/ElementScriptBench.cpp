// What scripts pay for the world: getElementsByType over a full element table, creating and
// destroying elements from a Lua script, and dispatching one client's network event to a Lua
// handler (the server's own message path: read, resolve, call).
#include "Game/GTAClient.h"
#include "Game/GTAServer.h"
#include "Game/GTAServerManager.h"

#include "Host/ServerConfiguration.h"
#include "Host/ServerFileSystem.h"

#include "Engine/BinaryWriter.h"
#include "Engine/Context.h"
#include "Engine/TesseraHBF.h"
#include "Engine/Log.h"
#include "Engine/MemoryStream.h"
#include "Engine/Scripting.h"
#include "Engine/UnlimitedStream.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace Tessera3D;

namespace {

// A game server with a Lua VM, one resource environment and one admitted client in game.
struct CBenchServer {
    CBenchServer() {
        // A configured GTA III server with the game's colour tables from the built-in archive.
        m_Context.SetFileSystem(MakeServerFileSystem(std::string()));
        GGlobal.m_pContext = &m_Context;
        const std::string xml = "<server><game>gta:iii</game></server>";
        auto pText = MakeStrong<CMemoryStream>(xml.data(), xml.size());
        std::unique_ptr<CElementChunk> pDocument(CElementChunk::Load(pText.Get()));
        CServerConfiguration config(pDocument.get());
        m_Server.ParseConfig(config);
        m_Server.CreateConsoleClient();
        CScripting& scripting = m_Server.GetScripting();
        scripting.DefineClasses();
        m_pEnvironment = scripting.FindVM(SCRIPTING_VM_LUA)->CreateEnvironment("bench");
        m_pEnvironment->SetOwner(m_pResource.Get());
        auto pClient = MakeStrong<CGTAClient>(&m_Server.GetMachines());
        pClient->m_pPeer = &m_Peer;
        pClient->m_Name = "Bench";
        pClient->m_bGameFilesVerified = true;
        pClient->m_bInGame = true;
        m_Server.GetMachines().Set(0, pClient.Get());
    }
    ~CBenchServer() {
        m_pEnvironment->Destroy();
        GGlobal.m_pContext = nullptr;
    }

    bool Run(const std::string& text) {
        auto pStream = MakeStrong<CMemoryStream>(text.data(), text.size());
        return m_pEnvironment->DoFile(pStream.Get(), "bench.lua");
    }

    Context m_Context;
    CGTAServer m_Server;
    NetPeer m_Peer{};
    Strong<CBaseObject> m_pResource = MakeStrong<CBaseObject>();
    CScriptEnvironment* m_pEnvironment = nullptr;
};

// 16,384 elements: a quarter vehicles, the rest dummies; the script asks for the vehicles.
void BM_GetElementsByType(benchmark::State& state) {
    CBenchServer bench;
    bench.Run("for i = 1, 16384 do if i % 4 == 0 then gta.createVehicle(90) else gta.createDummyElement(Vec3(0,0,0)) end end");
    if (bench.m_Server.GetManager()->GetCount() != 16384) state.SkipWithError("table not full");
    bench.Run("function query(mask) return #getElementsByType(mask) end");
    const std::string call = "count = query(" + std::to_string(state.range(0)) + ")";
    for (auto _ : state) bench.Run(call);
    state.SetLabel(state.range(0) == ELEMENT_VEHICLE ? "4096 vehicles of 16384" : "all 16384");
}
BENCHMARK(BM_GetElementsByType)->Arg(ELEMENT_VEHICLE)->Arg(ELEMENT_ELEMENT)->Unit(benchmark::kMillisecond);

// 10,000 vehicles created, then destroyed, by one script run.
void BM_CreateAndDestroyFromScript(benchmark::State& state) {
    CBenchServer bench;
    const char* script = R"(
        local made = {}
        for i = 1, 10000 do made[i] = gta.createVehicle(90, Vec3(i, 0, 0)) end
        for i = 1, 10000 do destroyElement(made[i]) end
    )";
    for (auto _ : state) bench.Run(script);
    state.SetItemsProcessed(state.iterations() * 10000);
    state.SetLabel("10000 vehicles created and destroyed per iteration");
}
BENCHMARK(BM_CreateAndDestroyFromScript)->Unit(benchmark::kMillisecond);

// One event with three values (a number, a text and the client's player) from the client to a Lua
// handler that reads them.
void BM_NetworkEventToLuaHandler(benchmark::State& state) {
    CBenchServer bench;
    bench.Run("total = 0 addNetworkHandler('score', function(client, points, text, element) total = total + points end)");
    CNetMachine* pClient = bench.m_Server.GetMachines().Get(0);
    bench.m_Server.GetGameManager()->SpawnPlayer(pClient, {0, 0, 0}, 0, 0, 0, 0);
    CUnlimitedStream payload;
    CBinaryWriter writer(&payload);
    writer.WriteString("score");
    writer.WriteUInt8(3);
    writer.WriteUInt8(ARGUMENT_INTEGER);
    writer.WriteInt32(10);
    writer.WriteUInt8(ARGUMENT_STRING);
    writer.WriteString("goal");
    writer.WriteUInt8(ARGUMENT_NETOBJECT);
    writer.WriteInt32(pClient->GetPlayerId());
    for (auto _ : state) {
        CMemoryStream message(static_cast<const void*>(payload.GetData()), payload.GetSize());
        bench.m_Server.ProcessPacket(&bench.m_Peer, PACKET_NETWORK_EVENT, &message);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NetworkEventToLuaHandler);

} // namespace
