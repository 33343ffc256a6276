#pragma once
// The remote console: administrators log in over a websocket on "rconport" and run console commands,
// reading back the log lines the commands write through the command layer's logger. Polled from the
// main loop, so its handlers run on the main thread; password verification runs on a worker thread
// and its answer comes back through the poster. HTTP requests on the port are answered like the HTTP
// server's.
//
// Nobody who has not logged in holds a console for long: the port takes websocket upgrades only for
// the remote console's subprotocol, one address holds at most MAX_CONNECTIONS_PER_ADDRESS connections,
// and a console that has not logged in LOGIN_DEADLINE_MS after its handshake is closed (one whose
// login is still held or being verified gets its answer first, and is closed when it is a refusal).
#include "Sessions/LoginThrottle.h"
#include "Sessions/PasswordWorker.h"

#include "Engine/Logger.h"
#include "Engine/Password.h"
#include "Network/WebConnection.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace Tessera3D {
class CBaseObject;
class CCommandHandlers;
} // namespace Tessera3D

class CRConServer;

// Sends what a command logs to the remote console that ran it.
class CRConLogger : public Tessera3D::Logger {
public:
    CRConLogger(CRConServer* pServer, lws* pConnection) : m_pServer(pServer), m_pConnection(pConnection) {}
    void Log(int type, const char* text) override;

private:
    CRConServer* m_pServer;
    lws* m_pConnection;
};

class CRConServer : public Tessera3D::WebConnection {
public:
    // Hands work to the main thread from any thread.
    using Poster = std::function<void(std::function<void()>)>;
    // The mark a connection's user value carries once its password was accepted.
    static constexpr uintptr_t AUTHENTICATED = 0x54523402;
    static constexpr uint32_t LOGIN_DEADLINE_MS = 5000;
    static constexpr unsigned MAX_CONNECTIONS_PER_ADDRESS = 8;

    // commands: the command layer; console: the caller commands run for (the console pseudo-client).
    CRConServer(Tessera3D::CCommandHandlers& commands, std::function<Tessera3D::CBaseObject*()> console,
                const Tessera3D::CStoredPassword& password, Poster post);
    ~CRConServer() override;

    // Listens on the port on every local address; false when it cannot be bound.
    bool StartServer(uint16_t port, const std::string& documentRoot);
    // Handles pending connections, messages and login answers without waiting (main thread).
    void Process();

    int EventHandler(lws* pConnection, int event, const void* pData) override;
    void ProcessPacket(lws* pConnection, uint32_t id, Tessera3D::Stream* pStream) override;
    void OnPlayerConnect(lws* pConnection) override;
    void OnPlayerDisconnect(lws* pConnection) override;

    void SendLogLine(lws* pConnection, int type, const char* text);
    bool IsAuthenticated(lws* pConnection) const { return GetUserValue(pConnection) == AUTHENTICATED; }

private:
    struct CConsole {
        uint64_t m_Serial = 0;
        std::string m_Address;
        bool m_bVerifying = false;
        bool m_bHeld = false; // a login waiting for the address's throttle
        uint64_t m_HeldUntil = 0;
        std::string m_HeldPassword;
        bool m_bLate = false; // the login deadline passed while a login was pending
    };
    struct CDeadline {
        lws* m_pConnection;
        uint64_t m_Serial;
        uint64_t m_Due;
    };
    void HandleLogin(lws* pConnection, Tessera3D::Stream* pStream);
    void HandleCommand(lws* pConnection, Tessera3D::Stream* pStream);
    void StartVerification(lws* pConnection, CConsole& console, std::string password);
    void OnVerified(lws* pConnection, uint64_t serial, bool verified);
    void SendLoginResult(lws* pConnection, bool accepted);
    void ReleaseHeldLogins();
    void CloseLateConsoles();
    void RefuseLogin(lws* pConnection, const CConsole& console);

    Tessera3D::CCommandHandlers& m_Commands;
    std::function<Tessera3D::CBaseObject*()> m_GetConsole;
    Tessera3D::CStoredPassword m_Password;
    Poster m_Post;
    std::string m_DocumentRoot;
    std::unordered_map<lws*, CConsole> m_Consoles;
    uint64_t m_NextSerial = 1;
    size_t m_HeldCount = 0;
    // Consoles in the order of their handshakes, so the ones past their deadline are found at the front.
    std::deque<CDeadline> m_Deadlines;
    CLoginThrottle m_Throttle;
    // Work posted to the main thread finds out through this whether the console still exists.
    std::shared_ptr<CRConServer*> m_pSelf;
    // Declared last: destroyed first, so no answer is posted once the rest is gone.
    std::unique_ptr<CPasswordWorker> m_pWorker;
};
