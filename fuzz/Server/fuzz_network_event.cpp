// PACKET_NETWORK_EVENT from an admitted client into a server whose Lua script has bound handlers
// that walk every value they receive (tables included), so the values also cross into a language.
// The input is the message payload. No transport host is open: the handler's answers are dropped.
#include "GTAClient.h"
#include "GTAServer.h"

#include "Engine/MemoryStream.h"
#include "Engine/Scripting.h"

#include <cstdio>
#include <cstring>

namespace {

const char kScript[] = R"(
local function walk(value, depth)
    if type(value) == "table" and depth < 8 then
        for _, inner in pairs(value) do walk(inner, depth + 1) end
    end
    return tostring(value)
end
addNetworkHandler("ev", function(client, ...)
    local values = {...}
    for i = 1, select("#", ...) do walk(values[i], 0) end
    if client then triggerNetworkEvent("echo", client, client.name, ...) end
end)
addNetworkHandler("EV", function(client, first)
    if first then removeNetworkHandler("ev") addNetworkHandler("ev", function() end) end
end)
)";

CGTAServer* MakeServer() {
    auto* pServer = new CGTAServer();
    pServer->CreateConsoleClient();
    Tessera3D::CScripting& scripting = pServer->GetScripting();
    scripting.DefineClasses();
    return pServer;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Refusals are logged; keep the fuzzer's output readable.
    if (!freopen("/dev/null", "w", stdout)) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t size) {
    // One server for the whole run; each input gets a fresh resource whose script binds the handlers,
    // so one input's removals do not carry over.
    static CGTAServer& server = *MakeServer();
    static Tessera3D::NetPeer peer;
    static auto pOwner = Tessera3D::MakeStrong<Tessera3D::CBaseObject>();
    Tessera3D::CScripting& scripting = server.GetScripting();
    Tessera3D::CScriptEnvironment* pEnvironment = scripting.FindVM(Tessera3D::SCRIPTING_VM_LUA)->CreateEnvironment("fuzz");
    pEnvironment->SetOwner(pOwner.Get());
    auto pScript = Tessera3D::MakeStrong<Tessera3D::CMemoryStream>(kScript, sizeof(kScript) - 1);
    pEnvironment->DoFile(pScript.Get(), "fuzz.lua");

    if (!server.GetMachines().Get(0)) {
        auto pClient = Tessera3D::MakeStrong<CGTAClient>(&server.GetMachines());
        pClient->m_pPeer = &peer;
        pClient->m_Name = "Fuzzer";
        pClient->m_bGameFilesVerified = true;
        pClient->m_bInGame = true;
        server.GetMachines().Set(0, pClient.Get());
    }
    auto pPayload = Tessera3D::MakeStrong<Tessera3D::CMemoryStream>(static_cast<const void*>(pData), size);
    server.ProcessPacket(&peer, PACKET_NETWORK_EVENT, pPayload.Get());

    server.GetResourceMgr().GetNetworkHandlers().RemoveHandlersOfResource(pOwner.Get());
    pEnvironment->Destroy();
    return 0;
}
