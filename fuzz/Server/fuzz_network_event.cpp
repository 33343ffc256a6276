// PACKET_NETWORK_EVENT from an admitted client into a server whose Lua script has bound handlers
// that walk every value they receive (tables included), so the values also cross into a language.
// The input is the message payload. No transport host is open: the handler's answers are dropped.
#include "Game/GTAClient.h"
#include "Game/GTAServer.h"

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
function bind()
    addNetworkHandler("ev", function(client, ...)
        local values = {...}
        for i = 1, select("#", ...) do walk(values[i], 0) end
        if client then triggerNetworkEvent("echo", client, client.name, ...) end
    end)
    addNetworkHandler("EV", function(client, first)
        if first then removeNetworkHandler("ev") addNetworkHandler("ev", function() end) end
    end)
end
)";

const char kBind[] = "bind()";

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

static Tessera3D::CScriptEnvironment* MakeEnvironment(CGTAServer& server, Tessera3D::CBaseObject* pOwner) {
    Tessera3D::CScriptEnvironment* pEnvironment =
        server.GetScripting().FindVM(Tessera3D::SCRIPTING_VM_LUA)->CreateEnvironment("fuzz");
    pEnvironment->SetOwner(pOwner);
    auto pScript = Tessera3D::MakeStrong<Tessera3D::CMemoryStream>(kScript, sizeof(kScript) - 1);
    pEnvironment->DoFile(pScript.Get(), "fuzz.lua");
    return pEnvironment;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t size) {
    // One server and one resource environment for the whole run; each input starts from freshly bound
    // handlers, so one input's removals do not carry over.
    static CGTAServer& server = *MakeServer();
    static Tessera3D::NetPeer peer;
    static auto pOwner = Tessera3D::MakeStrong<Tessera3D::CBaseObject>();
    static Tessera3D::CScriptEnvironment* pEnvironment = MakeEnvironment(server, pOwner.Get());
    server.GetResourceMgr().GetNetworkHandlers().RemoveHandlersOfResource(pOwner.Get());
    auto pBind = Tessera3D::MakeStrong<Tessera3D::CMemoryStream>(kBind, sizeof(kBind) - 1);
    pEnvironment->DoFile(pBind.Get(), "bind.lua");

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
    // Collected at once, so an input frees what it allocated (a leak check runs after any input that
    // does not).
    server.GetScripting().CollectGarbage();
    return 0;
}
