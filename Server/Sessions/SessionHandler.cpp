/*
 * Runs each connection from first contact to leaving. OnPeerConnect rate-limits new peers per
 * address and records them as awaiting a connect request, and DropSilentPeers disconnects those
 * that send none in time. HandleConnectRequest checks the ban list, protocol, version and password
 * field. With a password set, StartPasswordCheck may hold the request under the login throttle
 * until ReleaseHeldRequests lets it go, and Verify hashes on a worker and posts
 * FinishPasswordCheck back. m_Pending, its tickets and the in-flight, held and per-address counts
 * are shared by these steps and by OnPeerDisconnect. ContinueConnectRequest then checks nickname,
 * game, duplicate names and room before Admit creates and announces the client.
 */
#include "SessionHandler.h"

#include "Host/BaseServer.h"
#include "Web/ServerListing.h"
#include "Host/LogText.h"

#include "Engine/ArgumentArray.h"
#include "Engine/BinaryReader.h"
#include "Engine/Log.h"
#include "Multiplayer/MessageTable.h"
#include "Multiplayer/SessionMessages.h"

#include <strings.h>

#include <vector>

using namespace Tessera3D;

void CSessionHandler::RegisterMessages(CMessageTable& table) {
    // The ready message carries nothing, so its stream is not read.
    table.Add(PACKET_CLIENT_READY, [this](CNetMachine* pClient, Stream*) { HandleClientReady(pClient); });
    table.Add(PACKET_CHAT, [this](CNetMachine* pClient, Stream* pStream) { HandleChat(pClient, pStream); });
    table.Add(PACKET_COMMAND, [this](CNetMachine* pClient, Stream* pStream) { HandleCommand(pClient, pStream); });
    table.Add(PACKET_DISCONNECT_REQUEST, [this](CNetMachine* pClient, Stream* pStream) { HandleLeaveRequest(pClient, pStream); });
    table.Add(PACKET_KEY_EVENT, [this](CNetMachine* pClient, Stream* pStream) { HandleKeyEvent(pClient, pStream); });
    table.Add(PACKET_ELEMENT_STREAMING, [this](CNetMachine* pClient, Stream* pStream) { HandleElementStreaming(pClient, pStream); });
}

void CSessionHandler::DropSilentPeers() {
    // The setting is in seconds, and 0 turns the check off. For example, 10 gives 10000 ms.
    const uint32_t timeoutMs = m_Server.GetSettings().m_Limits.m_ConnectRequestTimeout * 1000u;
    if (timeoutMs == 0 || m_AwaitingRequest.empty()) return;
    const uint64_t now = OS::GetMillisecondsSinceStart();
    for (auto it = m_AwaitingRequest.begin(); it != m_AwaitingRequest.end();) {
        // Peers younger than the timeout stay in the map for a later call.
        if (now - it->second < timeoutMs) {
            ++it;
            continue;
        }
        NetPeer* pPeer = it->first;
        // erase returns the next entry, so the loop goes on while removing.
        it = m_AwaitingRequest.erase(it);
        std::string address;
        m_Server.GetAddressText(pPeer, address);
        LogWarn("CONNECT: %s dropped [NO CONNECT REQUEST]", address.c_str());
        m_Server.GetTransport()->Disconnect(pPeer, DISCONNECT_FAILED);
    }
}

bool CSessionHandler::OnPeerConnect(NetPeer* pPeer) {
    const uint64_t now = OS::GetMillisecondsSinceStart();
    std::string address;
    m_Server.GetAddressText(pPeer, address);
    // New connections per address: past the bucket the peer goes before it is logged or offered to
    // scripts, so a flood of connections costs neither.
    const uint32_t rate = m_Server.GetSettings().m_Limits.m_ConnectionsPerSecond;
    // The bucket is kept per address text, so every peer from one address shares it.
    CTokenBucket& bucket = m_ConnectBuckets.Get(address, now);
    if (!bucket.Take(rate, now)) {
        if (bucket.ShouldLog(now))
            LogWarn("FLOOD: %s exceeded the connection limit of %u per second; refusing the excess", address.c_str(), rate);
        m_Server.GetTransport()->Disconnect(pPeer, DISCONNECT_SERVER_FULL);
        return false;
    }
    // The time recorded here is what DropSilentPeers measures against.
    m_AwaitingRequest[pPeer] = now;
    Log("CONNECT: %s is attempting to connect", address.c_str());
    CArgumentArray arguments(1);
    arguments.AddString(address.c_str());
    // A script can refuse the connection, and its result is returned as the connection's.
    return m_Server.TriggerEvent("OnPlayerConnect", arguments);
}

void CSessionHandler::Refuse(NetPeer* pPeer, uint32_t reason, const char* format, const char* subject) {
    LogWarn(format, EscapeForLog(subject).c_str());
    m_Server.GetTransport()->Disconnect(pPeer, reason);
}

void CSessionHandler::HandleConnectRequest(NetPeer* pPeer, Stream* pStream) {
    // Once a request arrives the peer is no longer silent, even if it is refused below.
    m_AwaitingRequest.erase(pPeer);
    CENetServer* pTransport = m_Server.GetTransport();
    const CServerSettings& settings = m_Server.GetSettings();
    std::string address;
    // A peer with no address text is dropped without a log line.
    if (!m_Server.GetAddressText(pPeer, address)) {
        pTransport->Disconnect(pPeer, DISCONNECT_FAILED);
        return;
    }
    if (m_Server.GetBanList().IsBanned(address, OS::GetMillisecondsSinceStart()))
        return Refuse(pPeer, DISCONNECT_BANNED, "CONNECT: %s revoked connection [BANNED]", address.c_str());

    CConnectRequest request;
    CBinaryReader reader(pStream);
    request.Read(reader);

    // A request is refused if it has no protocol field or if its version differs either way.
    if (request.m_ProtocolVersion != NETWORK_PROTOCOL_VERSION || !request.Has(CConnectRequest::FIELD_PROTOCOL)) {
        LogWarn("CONNECT: %s (%d) revoked connection [UNSUPPORTED CLIENT]", address.c_str(),
                static_cast<int>(request.m_ProtocolVersion));
        pTransport->Disconnect(pPeer, DISCONNECT_UNSUPPORTED_CLIENT);
        return;
    }
    bool older = !request.Has(CConnectRequest::FIELD_VERSION);
    for (int i = 0; i < 4 && !older; ++i) {
        const uint32_t minimum = static_cast<uint32_t>(settings.m_MinClientVersion[i]);
        if (request.m_Version[i] != minimum) {
            older = request.m_Version[i] < minimum;
            break;
        }
    }
    if (older)
        return Refuse(pPeer, DISCONNECT_UNSUPPORTED_CLIENT, "CONNECT: %s revoked connection [UNSUPPORTED CLIENT]", address.c_str());
    // The password field must be present even when the server has no password set.
    if (!request.Has(CConnectRequest::FIELD_PASSWORD))
        return Refuse(pPeer, DISCONNECT_WRONG_PASSWORD, "CONNECT: %s revoked connection [WRONG PASSWORD]", address.c_str());
    // A hash takes tens of milliseconds: it is verified on a worker, and the request continues here
    // afterwards, so joined players keep being served meanwhile.
    if (m_Server.GetPassword().IsSet()) {
        // The repeated request is dropped silently, and the first check decides.
        if (m_Pending.count(pPeer)) return; // a second request while the first is being checked
        StartPasswordCheck(pPeer, address, std::move(request));
        return;
    }
    // With no password set, the request goes straight on.
    ContinueConnectRequest(pPeer, address, request);
}

bool CSessionHandler::StartPasswordCheck(NetPeer* pPeer, const std::string& address, CConnectRequest&& request) {
    const CFloodLimits& limits = m_Server.GetSettings().m_Limits;
    const uint64_t now = OS::GetMillisecondsSinceStart();
    const uint32_t wait = m_PasswordThrottle.GetWait(address, now);
    uint32_t& perAddress = m_ChecksPerAddress[address];
    // A held request counts against its address but takes no worker until it is released.
    if ((wait == 0 && m_ChecksInFlight >= limits.m_MaxPasswordChecks) || perAddress >= limits.m_MaxPasswordChecksPerAddress) {
        // The lookup above created the entry, so it is removed again for an address with nothing
        // pending.
        if (perAddress == 0) m_ChecksPerAddress.erase(address);
        // "Full" tells an honest client to try again later.
        Refuse(pPeer, DISCONNECT_SERVER_FULL, "CONNECT: %s revoked connection [TOO MANY PASSWORD CHECKS]", address.c_str());
        return false;
    }
    ++perAddress;
    SPendingRequest& pending = m_Pending[pPeer];
    // Tickets grow with each request, so a result can be matched to the request that asked for it
    // and not to a later one from the same peer.
    pending = SPendingRequest{m_NextTicket++, address, std::move(request)};
    if (wait > 0) {
        // Held first, checked afterwards: no answer to a guess from the address comes before its delay.
        pending.m_bHeld = true;
        pending.m_ReleaseAt = now + wait;
        ++m_HeldCount;
        return true;
    }
    Verify(pPeer, pending);
    return true;
}

void CSessionHandler::Verify(NetPeer* pPeer, const SPendingRequest& pending) {
    // Counted before the job is submitted; FinishPasswordCheck takes it off again.
    ++m_ChecksInFlight;
    const uint64_t ticket = pending.m_Ticket;
    const std::string address = pending.m_Address;
    // Copying through c_str stops at the first NUL.
    const std::string password = pending.m_Request.m_Password.c_str(); // up to the first NUL, as before
    // The job gets copies: the stored record may change (a new password) while it runs.
    const Tessera3D::CStoredPassword stored = m_Server.GetPassword();
    CBaseServer* pServer = &m_Server;
    // The job works only on its copies, and its result reaches FinishPasswordCheck through the
    // server's Post rather than from the worker thread.
    const bool queued = m_Workers.Submit([this, pServer, pPeer, ticket, address, password, stored] {
        const bool verified = stored.Verify(password.c_str());
        pServer->Post([this, pPeer, ticket, address, verified] { FinishPasswordCheck(pPeer, ticket, address, verified); });
    });
    // A job the pool refuses finishes at once as unverified and unchecked, so the throttle does
    // not charge the address for it.
    if (!queued) FinishPasswordCheck(pPeer, ticket, address, false, false);
}

void CSessionHandler::ReleaseHeldRequests() {
    if (m_HeldCount == 0) return;
    const uint64_t now = OS::GetMillisecondsSinceStart();
    const uint32_t maxChecks = m_Server.GetSettings().m_Limits.m_MaxPasswordChecks;
    // Due peers are gathered first because Verify can finish a check at once and erase from
    // m_Pending, which would break a loop over the map.
    std::vector<NetPeer*> due;
    for (const auto& [pPeer, pending] : m_Pending)
        if (pending.m_bHeld && now >= pending.m_ReleaseAt) due.push_back(pPeer);
    for (NetPeer* pPeer : due) {
        // Past the bound on checks in flight a released request waits for room.
        if (m_ChecksInFlight >= maxChecks) break;
        auto it = m_Pending.find(pPeer);
        // An earlier Verify in this loop may have removed this entry, so it is looked up again.
        if (it == m_Pending.end() || !it->second.m_bHeld) continue;
        it->second.m_bHeld = false;
        --m_HeldCount;
        Verify(pPeer, it->second);
    }
}

void CSessionHandler::ReleaseAddressCount(const std::string& address) {
    auto count = m_ChecksPerAddress.find(address);
    // An address is erased once its count reaches 0, so the map holds only addresses with checks
    // outstanding.
    if (count != m_ChecksPerAddress.end() && --count->second == 0) m_ChecksPerAddress.erase(count);
}

void CSessionHandler::ReplacePassword(const std::string& password) {
    // Each call bumps the generation, including one that clears the password, so a hash still
    // running for an older password is ignored when it posts back.
    const uint64_t generation = ++m_PasswordGeneration;
    if (password.empty()) {
        m_Server.GetPassword().Clear();
        return;
    }
    CBaseServer* pServer = &m_Server;
    const bool queued = m_Workers.Submit([this, pServer, generation, password] {
        Tessera3D::CStoredPassword record;
        record.Set(password.c_str()); // a failed hash verifies nothing, so it never opens the server
        pServer->Post([this, generation, record] {
            if (generation == m_PasswordGeneration) m_Server.GetPassword() = record;
        });
    });
    // Only while the server goes down: then it is hashed here.
    if (!queued) m_Server.GetPassword().Set(password.c_str());
}

void CSessionHandler::FinishPasswordCheck(NetPeer* pPeer, uint64_t ticket, const std::string& address, bool verified,
                                          bool checked) {
    // The count is kept from wrapping below 0.
    if (m_ChecksInFlight > 0) --m_ChecksInFlight;
    // The address count is released before the ticket test, so a peer that left still frees it.
    ReleaseAddressCount(address);
    // The address earns its delay whether or not the peer is still there to hear the answer.
    if (checked && verified) m_PasswordThrottle.OnSuccess(address);
    else if (checked) m_PasswordThrottle.OnFailure(address, OS::GetMillisecondsSinceStart());

    auto pending = m_Pending.find(pPeer);
    // A different ticket means this peer pointer now belongs to a newer request, and the old
    // result must not admit it.
    if (pending == m_Pending.end() || pending->second.m_Ticket != ticket) return; // the peer left meanwhile
    // The request is moved out before its entry is erased.
    const CConnectRequest request = std::move(pending->second.m_Request);
    m_Pending.erase(pending);
    if (!verified)
        return Refuse(pPeer, DISCONNECT_WRONG_PASSWORD, "CONNECT: %s revoked connection [WRONG PASSWORD]", address.c_str());
    ContinueConnectRequest(pPeer, address, request);
}

void CSessionHandler::ContinueConnectRequest(NetPeer* pPeer, const std::string& address, const CConnectRequest& request) {
    const CServerSettings& settings = m_Server.GetSettings();
    // The nickname counts up to its first NUL byte.
    const std::string nickname = request.Has(CConnectRequest::FIELD_NICKNAME) ? request.m_Nickname.c_str() : "";
    if (nickname.empty())
        return Refuse(pPeer, DISCONNECT_INVALID_NICKNAME, "CONNECT: %s revoked connection [INVALID NICKNAME]", address.c_str());
    bool accepted = false;
    // The game must be present in the request and also in the accepted list, so an empty list
    // refuses every client.
    for (int game : settings.m_AcceptedGames)
        accepted |= request.Has(CConnectRequest::FIELD_GAME) && game == request.m_Game;
    if (!accepted)
        return Refuse(pPeer, DISCONNECT_WRONG_GAME, "CONNECT: %s revoked connection [WRONG GAME]", nickname.c_str());
    if (!settings.m_bDuplicateNames) {
        bool inUse = false;
        m_Server.GetMachines().ForEach([&](const CNetMachine& machine) {
            // Names are compared without regard to case against every machine that ForEach visits.
            inUse |= strcasecmp(machine.m_Name.c_str(), nickname.c_str()) == 0;
        });
        if (inUse)
            return Refuse(pPeer, DISCONNECT_NICKNAME_IN_USE, "CONNECT: %s revoked connection [NICKNAME IN USE]", nickname.c_str());
    }
    // Both checks are needed: the player cap from the settings and an actual free slot.
    if (static_cast<int64_t>(m_ConnectedClients) >= settings.m_MaxPlayers || m_Server.GetMachines().FindFreeSlot() < 0)
        return Refuse(pPeer, DISCONNECT_SERVER_FULL, "CONNECT: %s revoked connection [SERVER FULL]", nickname.c_str());

    Admit(pPeer, nickname, request.m_Game);
}

void CSessionHandler::Admit(NetPeer* pPeer, const std::string& nickname, uint8_t game) {
    const CServerSettings& settings = m_Server.GetSettings();
    CNetMachines& machines = m_Server.GetMachines();
    Strong<CNetMachine> pClient = Strong<CNetMachine>::Adopt(m_Server.NewMachine());
    pClient->m_pPeer = pPeer;
    pClient->m_GameName = m_Server.GetGameName(game);
    pClient->m_Game = game;
    m_Server.GetTransport()->GetIPAddress(pPeer, pClient->m_Address);
    pClient->m_Name = nickname;
    pClient->m_bElementStreaming = false;
    // Taking the slot also makes the record the peer's own, so its messages find it directly.
    const int32_t slot = machines.FindFreeSlot();
    // The buckets are reset per slot, so a new client does not inherit the limits already used by
    // the slot's previous occupant.
    m_ClientBuckets[static_cast<size_t>(slot)] = {}; // a new client starts with full buckets
    machines.Set(slot, pClient.Get());
    ++m_ConnectedClients;
    m_Server.GetMasterlist()->OnClientJoined(*pClient);

    {
        CArgumentArray arguments(1);
        arguments.AddObject(pClient.Get());
        m_Server.TriggerEvent("OnPlayerJoin", arguments);
    }
    m_Server.OnPlayerJoin(pClient.Get());
    // A handler may have disconnected the client already.
    if (pClient->m_Index < 0) return;

    // The new client receives, in order, the cvars, the acceptance, the game mode and the server
    // name, then the client list below.
    m_Server.SendCVars(pClient.Get());
    CConnectAccepted accepted;
    accepted.m_Index = pClient->m_Index;
    accepted.m_HttpPort = settings.m_HttpPort;
    accepted.m_HttpAddress = settings.m_HttpURL;
    accepted.m_SyncInterval = settings.m_SyncInterval;
    accepted.m_SyncMethod = static_cast<uint8_t>(settings.m_SyncMethod);
    if (auto pPacket = BuildMessage(accepted)) pClient->SendPacket(pPacket.Get());
    m_Server.SendGameMode(pClient.Get());
    m_Server.SendServerName(pClient.Get());

    CClientJoined joined;
    joined.m_Client = pClient->MakeRecord();
    Strong<Packet> pJoined = BuildMessage(joined);
    CClientList list;
    list.m_MaxPlayers = static_cast<uint16_t>(settings.m_MaxPlayers);
    // Every other machine is told of the join, and the list sent to the new client includes its
    // own record.
    machines.ForEach([&](const CNetMachine& machine) {
        if (&machine != pClient.Get() && pJoined) machine.SendPacket(pJoined.Get());
        list.m_Clients.push_back(machine.MakeRecord());
    });
    if (auto pPacket = BuildMessage(list)) pClient->SendPacket(pPacket.Get());
}

void CSessionHandler::HandleClientReady(CNetMachine* pClient) {
    // A client finishes loading once: a repeated ready message would join it again and resend every
    // client script.
    if (pClient->m_bInGame) return;
    pClient->m_bInGame = true;
    pClient->m_bElementStreaming = true;

    m_Server.GetResourceMgr().SendResourceList(pClient);

    // The resource list is sent before the join events, and the join is finished only if no
    // handler has let the client go.
    m_Server.OnPlayerJoined(pClient);
    CArgumentArray arguments(1);
    arguments.AddObject(pClient);
    m_Server.TriggerEvent("OnPlayerJoined", arguments);
    if (pClient->m_Index < 0) return;

    pClient->SendPlayer();
    if (auto pPacket = BuildMessage(CJoinComplete())) pClient->SendPacket(pPacket.Get());
}

bool CSessionHandler::WithinLimit(CNetMachine* pClient, eLimit limit) {
    // Names and rates follow the order of eLimit, which indexes both arrays and the bucket set.
    static const char* const kNames[LIMIT_COUNT] = {"chat", "command", "key event", "network event"};
    const CFloodLimits& limits = m_Server.GetSettings().m_Limits;
    const uint32_t rates[LIMIT_COUNT] = {limits.m_ChatPerSecond, limits.m_CommandsPerSecond, limits.m_KeyEventsPerSecond,
                                         limits.m_NetworkEventsPerSecond};
    // A client with no slot index is not limited, since it has no buckets.
    if (pClient->m_Index < 0 || pClient->m_Index >= CNetMachines::MAX_MACHINES) return true;
    CTokenBucket& bucket = m_ClientBuckets[static_cast<size_t>(pClient->m_Index)][limit];
    const uint64_t now = OS::GetMillisecondsSinceStart();
    if (bucket.Take(rates[limit], now)) return true;
    if (bucket.ShouldLog(now))
        LogWarn("FLOOD: %s exceeded the %s limit of %u per second; dropping the excess", EscapeForLog(pClient->m_Name).c_str(),
                kNames[limit], rates[limit]);
    return false;
}

void CSessionHandler::HandleChat(CNetMachine* pClient, Stream* pStream) {
    if (!WithinLimit(pClient, LIMIT_CHAT)) return;
    CChatFromClient chat;
    if (!ReadMessage(pStream, chat)) return;
    const std::string text = chat.m_Text.c_str(); // up to the first NUL
    // An empty line, or one that starts with a NUL, is not passed on.
    if (!text.empty()) UserChat(pClient, text);
}

void CSessionHandler::HandleCommand(CNetMachine* pClient, Stream* pStream) {
    if (!WithinLimit(pClient, LIMIT_COMMAND)) return;
    CCommandMessage command;
    if (!ReadMessage(pStream, command)) return;
    CArgumentArray arguments(3);
    arguments.AddObject(pClient);
    arguments.AddString(command.m_Name.c_str());
    arguments.AddString(command.m_Arguments.c_str());
    // Scripts see the command whatever its length and may stop it. Only a command line within
    // MAX_COMMAND_LINE_LENGTH is executed.
    if (!m_Server.TriggerEvent("OnPlayerCommand", arguments)) return;
    if (command.m_Arguments.size() > MAX_COMMAND_LINE_LENGTH) return;
    m_Server.ExecuteCommand(command.m_Name, command.m_Arguments, pClient, pClient->m_bAdministrator);
}

void CSessionHandler::HandleKeyEvent(CNetMachine* pClient, Stream* pStream) {
    if (!WithinLimit(pClient, LIMIT_KEY_EVENT)) return;
    CKeyEventMessage message;
    if (!ReadMessage(pStream, message)) return; // cut short: nothing is dispatched
    CKeyBinds& binds = m_Server.GetKeyBinds();
    Strong<CKeyEvent> pEvent = Strong<CKeyEvent>::Adopt(binds.NewKeyEvent());
    pEvent->m_bDown = message.IsDown();
    pEvent->m_ScanCode = static_cast<int32_t>(message.m_ScanCode);
    pEvent->m_KeyCode = static_cast<int32_t>(message.m_KeyCode);
    pEvent->m_ModState = message.m_Modifiers;
    pEvent->m_RepeatCount = static_cast<int32_t>(message.m_RepeatCount);
    // The key binds decide what, if anything, the event triggers for this client.
    binds.HandleKeyEvent(pEvent.Get(), pClient);
}

void CSessionHandler::HandleElementStreaming(CNetMachine* pClient, Stream* pStream) {
    CElementStreaming message;
    CBinaryReader reader(pStream);
    message.Read(reader); // a missing byte reads as off
    pClient->m_bElementStreaming = message.m_bEnabled;
}

void CSessionHandler::HandleLeaveRequest(CNetMachine* pClient, Stream* pStream) {
    CDisconnectRequest request;
    // A message that cannot be read is treated as a plain quit.
    if (!ReadMessage(pStream, request)) request.m_Reason = DISCONNECT_QUIT;
    NetPeer* pPeer = pClient->m_pPeer;
    // The server's own cleanup runs before the transport disconnects the peer.
    OnPeerDisconnect(pPeer, request.m_Reason);
    m_Server.GetTransport()->Disconnect(pPeer, request.m_Reason);
}

void CSessionHandler::OnPeerDisconnect(NetPeer* pPeer, uint32_t reason) {
    // A request still being checked is forgotten; its check's result will find nothing to admit. A held
    // one never reaches a worker, so its address count goes now.
    auto pending = m_Pending.find(pPeer);
    if (pending != m_Pending.end()) {
        // A held request has reached no worker, so its address and held counts are taken off here.
        // A check already running releases its address count when it finishes.
        if (pending->second.m_bHeld) {
            ReleaseAddressCount(pending->second.m_Address);
            --m_HeldCount;
        }
        m_Pending.erase(pending);
    }
    m_AwaitingRequest.erase(pPeer);
    // Every client that goes is released, whatever the reason it gives, so no record outlives its peer.
    CNetMachines& machines = m_Server.GetMachines();
    // The strong reference keeps the record alive through the quit event and the manager's
    // cleanup.
    Strong<CNetMachine> pClient = machines.GetMachineFromPeer(pPeer);
    if (!pClient) return;
    {
        CArgumentArray arguments(2);
        arguments.AddObject(pClient.Get());
        arguments.AddNumber(static_cast<int32_t>(reason));
        m_Server.TriggerEvent("OnPlayerQuit", arguments);
    }
    // It syncs nothing and has nothing any more; its player element goes.
    m_Server.GetManager()->OnMachineLeft(pClient.Get());
    if (pClient->m_Index < 0) return; // a handler already let it go
    // The client count is kept from wrapping below 0.
    if (m_ConnectedClients > 0) --m_ConnectedClients;
    const int32_t index = pClient->m_Index;
    // Releasing the slot also clears the peer's pointer to the record.
    machines.Release(index);
    m_Server.GetMasterlist()->OnClientLeft(index);
    CClientLeft left;
    left.m_Index = index;
    // The clients that remain are told which slot left.
    if (auto pPacket = BuildMessage(left)) machines.SendToAll(pPacket.Get());
}

void CSessionHandler::UserChat(CNetMachine* pClient, const std::string& text) {
    if (!pClient) return;
    Strong<CNetMachine> pKeep = pClient; // a handler may let the client go
    CArgumentArray arguments(2);
    arguments.AddObject(pClient);
    arguments.AddString(text.c_str());
    // A script can suppress the line, and then it is neither logged nor sent.
    if (!m_Server.TriggerEvent("OnPlayerChat", arguments)) return;
    const std::string line = pClient->m_Name + ": " + text;
    Log("%s", EscapeForLog(line).c_str());
    // A null sender sends the line, name included, to every client.
    m_Server.SendChat(nullptr, line, CHAT_TYPE_CHAT);
}
