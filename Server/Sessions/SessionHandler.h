#pragma once
// Player sessions: a peer's connect request and its admission, the client's ready message, chat,
// commands, key events, the leave request and a client's departure.
#include "LoginThrottle.h"
#include "TokenBucket.h"
#include "Host/WorkerPool.h"

#include "Multiplayer/SessionMessages.h"
#include "Multiplayer/NetMachines.h"
#include "Network/NetTypes.h"

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace Tessera3D { class Stream; }
class CBaseServer;
class CMessageTable;
class CNetMachine;

class CSessionHandler {
public:
    explicit CSessionHandler(CBaseServer& server) : m_Server(server) {}
    CSessionHandler(const CSessionHandler&) = delete;
    CSessionHandler& operator=(const CSessionHandler&) = delete;

    // Adds the handlers of the session messages an admitted client sends.
    void RegisterMessages(CMessageTable& table);

    // A new transport connection: logged and offered to "OnPlayerConnect"; false when a handler refused it.
    bool OnPeerConnect(Tessera3D::NetPeer* pPeer);
    // The only message a peer without a client record may send.
    void HandleConnectRequest(Tessera3D::NetPeer* pPeer, Tessera3D::Stream* pStream);
    // The peer went (or was let go): its client record, if any, is released and the others are told.
    void OnPeerDisconnect(Tessera3D::NetPeer* pPeer, uint32_t reason);
    // "name: text" to everyone, unless a handler of "OnPlayerChat" prevents it.
    void UserChat(CNetMachine* pClient, const std::string& text);

    uint32_t GetConnectedClientCount() const { return m_ConnectedClients; }
    // Lets go of peers that connected but sent no connect request within the configured time.
    void DropSilentPeers();
    // Starts the checks of held connect requests whose address has waited out its delay.
    void ReleaseHeldRequests();
    // Replaces the server password. The hash takes tens of milliseconds: it is made on a worker and put in
    // force on the main thread when done; until then connect requests are checked against the password in
    // force. An empty text removes the password at once. Of several replacements the last one called wins.
    void ReplacePassword(const std::string& password);
    // Waits for running password checks and drops queued ones; called before the server goes.
    void StopWorkers() { m_Workers.Stop(); }

    enum eLimit { LIMIT_CHAT, LIMIT_COMMAND, LIMIT_KEY_EVENT, LIMIT_NETWORK_EVENT, LIMIT_COUNT };
    // Takes a token of the client's bucket; false (logged once per window) when the message is dropped.
    bool WithinLimit(CNetMachine* pClient, eLimit limit);

private:

    // A connect request whose password is being verified on a worker thread, or held until its
    // address has waited out the delay that its failed passwords earned it.
    struct SPendingRequest {
        uint64_t m_Ticket;
        std::string m_Address;
        CConnectRequest m_Request;
        bool m_bHeld = false;
        uint64_t m_ReleaseAt = 0;
    };

    // Starts the password check, or holds it; false (after refusing the peer) when too many are in flight.
    bool StartPasswordCheck(Tessera3D::NetPeer* pPeer, const std::string& address, CConnectRequest&& request);
    void Verify(Tessera3D::NetPeer* pPeer, const SPendingRequest& pending);
    // On the main thread once the check is done: the peer may have left meanwhile. A check that never
    // ran (the workers are stopping) counts as no failure of the address.
    void FinishPasswordCheck(Tessera3D::NetPeer* pPeer, uint64_t ticket, const std::string& address, bool verified,
                             bool checked = true);
    void ReleaseAddressCount(const std::string& address);
    // The checks after the password, against the clients as they are now, then the admission.
    void ContinueConnectRequest(Tessera3D::NetPeer* pPeer, const std::string& address, const CConnectRequest& request);
    void Refuse(Tessera3D::NetPeer* pPeer, uint32_t reason, const char* format, const char* subject);
    void Admit(Tessera3D::NetPeer* pPeer, const std::string& nickname, uint8_t game);
    void HandleClientReady(CNetMachine* pClient);
    void HandleChat(CNetMachine* pClient, Tessera3D::Stream* pStream);
    void HandleCommand(CNetMachine* pClient, Tessera3D::Stream* pStream);
    void HandleKeyEvent(CNetMachine* pClient, Tessera3D::Stream* pStream);
    void HandleLeaveRequest(CNetMachine* pClient, Tessera3D::Stream* pStream);
    void HandleElementStreaming(CNetMachine* pClient, Tessera3D::Stream* pStream);

    CBaseServer& m_Server;
    uint32_t m_ConnectedClients = 0;
    // Main thread only.
    std::unordered_map<Tessera3D::NetPeer*, SPendingRequest> m_Pending;
    std::unordered_map<std::string, uint32_t> m_ChecksPerAddress;
    uint32_t m_ChecksInFlight = 0;
    uint32_t m_HeldCount = 0;
    // Failed join passwords per address slow that address's next attempts down.
    CLoginThrottle m_PasswordThrottle;
    uint64_t m_NextTicket = 1;
    // Counts password replacements: a finished hash is put in force only if no replacement came after it.
    uint64_t m_PasswordGeneration = 0;
    // Peers that connected and have not sent a connect request yet, with the time they connected.
    std::unordered_map<Tessera3D::NetPeer*, uint64_t> m_AwaitingRequest;
    // New connections per address.
    CAddressBuckets<std::string> m_ConnectBuckets;
    std::array<std::array<CTokenBucket, LIMIT_COUNT>, CNetMachines::MAX_MACHINES> m_ClientBuckets{};
    CWorkerPool m_Workers;
};
