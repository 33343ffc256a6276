// Websocket frames a remote console peer can send, through the remote console's own handlers: the
// framing (0x86, magic, id), logins and command lines, for a connection that has logged in and one
// that has not.
#include "RConServer.h"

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
    server.Open(pGuest, false);
    server.Open(pAdmin, true);
    const CWebFrame frame{pData, size};
    server.EventHandler(pGuest, WEB_EVENT_FRAME, &frame);
    server.EventHandler(pAdmin, WEB_EVENT_FRAME, &frame);
    server.OnPlayerDisconnect(pGuest);
    server.OnPlayerDisconnect(pAdmin);
    return 0;
}
