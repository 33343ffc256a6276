// Websocket frames a remote console peer can send, through the remote console's own handlers: the
// framing (0x86, magic, id), logins and command lines, for a connection that has logged in, one that
// has not, and one that is being closed; the console's own round (held logins, login deadlines) runs
// after each, over the records the frames left behind.
#include "Web/RConServer.h"

#include "Engine/Context.h"
#include "Scripting/CommandHandlers.h"

#include <cstddef>
#include <cstdint>

using namespace Tessera3D;

namespace {

class CFuzzRCon : public CRConServer {
public:
    using CRConServer::CRConServer;
    std::string GetPeerAddress(lws*) const override { return "192.0.2.1"; }
    void Open(lws* pConnection, bool authenticated) {
        OpenSession(pConnection);
        OnPlayerConnect(pConnection);
        if (authenticated) SetUserValue(pConnection, AUTHENTICATED);
    }
};

class CNullCommand : public CCommandHandler {
public:
    void Execute(const char*, const char*, CBaseObject*) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t size) {
    static Context* pContext = [] {
        auto* p = new Context("%X");
        GGlobal.m_pContext = p;
        return p;
    }();
    (void)pContext;
    static CCommandHandlers commands;
    static bool once = [] {
        commands.AddCommandHandler(std::make_unique<CNullCommand>(), "say");
        return true;
    }();
    (void)once;
    // No password: logins are answered without a verification on the worker.
    static CFuzzRCon server(commands, [] { return static_cast<CBaseObject*>(nullptr); }, CStoredPassword(),
                            [](std::function<void()> work) { work(); });
    lws* pGuest = reinterpret_cast<lws*>(uintptr_t{0x1000});
    lws* pAdmin = reinterpret_cast<lws*>(uintptr_t{0x2000});
    lws* pClosing = reinterpret_cast<lws*>(uintptr_t{0x3000});
    server.Open(pGuest, false);
    server.Open(pAdmin, true);
    server.Open(pClosing, false);
    server.Close(pClosing);
    const CWebFrame frame{pData, size};
    for (lws* pConnection : {pGuest, pAdmin, pClosing}) {
        server.EventHandler(pConnection, WEB_EVENT_FRAME, &frame);
        server.Process();
    }
    server.OnPlayerDisconnect(pGuest);
    server.OnPlayerDisconnect(pAdmin);
    server.OnPlayerDisconnect(pClosing);
    server.Process();
    return 0;
}
