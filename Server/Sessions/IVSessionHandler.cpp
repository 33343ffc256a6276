/*
 * Serves the IV session messages of game clients. RegisterMessages binds each id to a member
 * handler through the message table. Session info, joined and request messages update the episode,
 * game mode and in-session flag stored on the client; QuickMatch, HostSession and JoinSession set
 * the same fields, and MayRelay reads them. Host data, host queries, peer data and peer messages
 * are served only while native multiplayer is on in the settings: host data is kept on its client
 * and read back by slot index, and peer payloads go to the target slot under the sender's index.
 * Network events pass a per-client rate limit and then become a script event.
 */
#include "IVSessionHandler.h"

#include "Elements/GameElementHost.h"
#include "FloodLimits.h"
#include "Game/GTAClient.h"
#include "Game/GameSettings.h"

#include "Engine/ArgumentArray.h"
#include "Multiplayer/GameMessages.h"
#include "Multiplayer/MessageTable.h"
#include "Multiplayer/NetMachines.h"

#include <utility>

using namespace Tessera3D;

namespace {

// The peer relays go unreliable and unsequenced on their own channel.
constexpr uint32_t PEER_RELAY_FLAGS = PACKET_FLAGS_UNSEQUENCED;
// Used with low priority by the two relay handlers and by nothing else here.
constexpr uint8_t PEER_RELAY_CHANNEL = 2;

} // namespace

// With no settings the mode counts as off, so every handler that checks it returns before reading
// its message.
bool CIVSessionHandler::IsNativeMultiplayer() const { return m_pSettings && m_pSettings->m_bIVNativeMultiplayer; }

CGTAClient* CIVSessionHandler::GetClient(uint32_t index) const {
    // The index is checked against the slot count before Get. A missing machine list, an empty
    // slot, the console or a machine that is not a CGTAClient all give null.
    if (!m_pMachines || index >= static_cast<uint32_t>(CNetMachines::MAX_MACHINES)) return nullptr;
    CNetMachine* pMachine = m_pMachines->Get(static_cast<int32_t>(index));
    return pMachine && !pMachine->m_bConsole ? dynamic_cast<CGTAClient*>(pMachine) : nullptr;
}

bool CIVSessionHandler::MayRelay(const CGTAClient& sender, const CGTAClient& target) {
    // For example, a sender in a session of episode 1 and a target in a session of episode 2 give
    // false; if either of them is not in a session, the relay is allowed whatever their episodes.
    return !target.m_bInSession || !sender.m_bInSession || sender.m_SessionEpisode == target.m_SessionEpisode;
}

// The values are stored before the message is built, so they hold even when BuildMessage gives no
// packet and nothing is sent. HostSession works the same way with its own message type.
void CIVSessionHandler::QuickMatch(CGTAClient* pClient, int32_t gameMode, int32_t episode) {
    pClient->m_SessionGameMode = gameMode;
    pClient->m_SessionEpisode = episode;
    CIVQuickMatch message;
    message.m_GameMode = gameMode;
    message.m_Episode = episode;
    if (auto pPacket = BuildMessage(message)) pClient->SendPacket(pPacket.Get());
}

void CIVSessionHandler::HostSession(CGTAClient* pClient, int32_t gameMode, int32_t episode) {
    pClient->m_SessionGameMode = gameMode;
    pClient->m_SessionEpisode = episode;
    CIVHostSession message;
    message.m_GameMode = gameMode;
    message.m_Episode = episode;
    if (auto pPacket = BuildMessage(message)) pClient->SendPacket(pPacket.Get());
}

// pHost must not be null. Its slot index goes out as m_Host, and the client copies the host's
// values as they stand at this call.
void CIVSessionHandler::JoinSession(CGTAClient* pClient, CGTAClient* pHost) {
    pClient->m_SessionGameMode = pHost->m_SessionGameMode;
    pClient->m_SessionEpisode = pHost->m_SessionEpisode;
    CIVJoinSession message;
    message.m_GameMode = pHost->m_SessionGameMode;
    message.m_Episode = pHost->m_SessionEpisode;
    message.m_Host = pHost->m_Index;
    if (auto pPacket = BuildMessage(message)) pClient->SendPacket(pPacket.Get());
}

void CIVSessionHandler::RegisterMessages(CMessageTable& table) {
    // Only the game's own clients are admitted, so every client here is one of them.
    using Handler = void (CIVSessionHandler::*)(CGTAClient*, Stream*);
    // Each entry pairs an id with the member that handles it, and the loop below wraps each pair
    // for the table.
    const std::pair<uint32_t, Handler> handlers[] = {
        {PACKET_IV_SESSION_INFO, &CIVSessionHandler::HandleSessionInfo},
        {PACKET_IV_REQUEST_SESSION, &CIVSessionHandler::HandleRequestSession},
        {PACKET_IV_HOST_DATA, &CIVSessionHandler::HandleHostData},
        {PACKET_IV_QUERY_HOST_DATA, &CIVSessionHandler::HandleQueryHostData},
        {PACKET_IV_PEER_DATA, &CIVSessionHandler::HandlePeerData},
        {PACKET_IV_PEER_MESSAGE, &CIVSessionHandler::HandlePeerMessage},
        {PACKET_IV_SESSION_JOINED, &CIVSessionHandler::HandleSessionJoined},
        {PACKET_IV_NETWORK_EVENT, &CIVSessionHandler::HandleNetworkEvent},
    };
    for (const auto& [id, handler] : handlers) {
        // The handler pointer is captured by value for each entry. The cast is a static_cast, so
        // it is the admission rule above that makes every machine reaching here a CGTAClient.
        table.Add(id, [this, handler = handler](CNetMachine* pClient, Stream* pStream) {
            (this->*handler)(static_cast<CGTAClient*>(pClient), pStream);
        });
    }
}

void CIVSessionHandler::HandleSessionInfo(CGTAClient* pClient, Stream* pStream) {
    CIVSessionInfo message;
    // A message that cannot be read changes nothing on the client.
    if (!ReadMessage(pStream, message)) return;
    pClient->m_SessionEpisode = message.m_Episode;
    pClient->m_SessionGameMode = message.m_GameMode;
}

void CIVSessionHandler::HandleSessionJoined(CGTAClient* pClient, Stream* pStream) {
    CIVSessionJoined message;
    if (!ReadMessage(pStream, message)) return;
    // Setting the flag makes MayRelay compare this client's episode with others'. The game mode is
    // left as it was.
    pClient->m_bInSession = true;
    pClient->m_SessionEpisode = message.m_Episode;
}

void CIVSessionHandler::HandleRequestSession(CGTAClient* pClient, Stream* pStream) {
    CIVRequestSession message;
    if (!ReadMessage(pStream, message)) return;
    // Keeps the client alive across the script event, which may disconnect it.
    Strong<CNetMachine> pKeep(pClient);
    if (m_pHost) {
        CArgumentArray arguments(2);
        arguments.AddObject(pClient);
        arguments.AddNumber(int32_t(message.m_Episode));
        // A false result from the event cancels the request: nothing is stored and no answer is
        // sent.
        if (!m_pHost->TriggerGameEvent("OnRequestSession", arguments)) return;
    }
    // A configured episode overrides the client's request, and -1 lets the request stand. For
    // example, settings of 2 and a request for 0 give 2; with no settings the request is used.
    const int32_t forced = m_pSettings ? m_pSettings->m_IVEpisode : -1;
    const int32_t episode = forced != -1 ? forced : message.m_Episode;
    const int32_t gameMode = m_pSettings ? m_pSettings->m_IVGameMode : -1;
    // A quick match needs both a configured game mode and native multiplayer. Otherwise the client
    // is told only the episode, and its game mode is reset to -1.
    if (gameMode != -1 && IsNativeMultiplayer()) {
        QuickMatch(pClient, gameMode, episode);
        return;
    }
    pClient->m_SessionGameMode = -1;
    pClient->m_SessionEpisode = episode;
    CIVSessionEpisode answer;
    answer.m_Episode = episode;
    if (auto pPacket = BuildMessage(answer)) pClient->SendPacket(pPacket.Get());
}

void CIVSessionHandler::HandleHostData(CGTAClient* pClient, Stream* pStream) {
    if (!IsNativeMultiplayer()) return;
    CIVHostData message;
    if (!ReadMessage(pStream, message)) return;
    // Only bit 0 of the flags counts. When it is clear the stored data is emptied, so later
    // queries for this client report no data.
    pClient->m_bHasHostData = (message.m_Flags & 1) != 0;
    pClient->m_HostData = pClient->m_bHasHostData ? std::move(message.m_Data) : std::vector<uint8_t>();
}

void CIVSessionHandler::HandleQueryHostData(CGTAClient* pClient, Stream* pStream) {
    if (!IsNativeMultiplayer()) return;
    CIVQueryHostData message;
    // The bound is checked before Get, so an index from the message never reaches the machine list
    // out of range.
    if (!ReadMessage(pStream, message) || !m_pMachines || message.m_Index >= CNetMachines::MAX_MACHINES) return;
    CNetMachine* pMachine = m_pMachines->Get(message.m_Index);
    if (!pMachine) return;
    // An empty slot gets no reply. A machine that is not a CGTAClient gets a reply that says it
    // has no data.
    auto* pTarget = dynamic_cast<CGTAClient*>(pMachine);
    CIVHostDataReply reply;
    reply.m_Index = message.m_Index;
    reply.m_bHasData = pTarget && pTarget->m_bHasHostData;
    if (reply.m_bHasData) reply.m_Data = pTarget->m_HostData;
    if (auto pPacket = BuildMessage(reply)) pClient->SendPacket(pPacket.Get());
}

void CIVSessionHandler::HandlePeerData(CGTAClient* pClient, Stream* pStream) {
    if (!IsNativeMultiplayer()) return;
    CIVPeerData message;
    if (!ReadMessage(pStream, message)) return;
    // Exactly the length that was checked goes on: a message that carries less is refused, bytes past
    // it are not forwarded.
    if (message.m_Rest.size() < message.m_Length) return;
    message.m_Rest.resize(message.m_Length);
    CGTAClient* pTarget = GetClient(message.m_Peer);
    if (!pTarget || !MayRelay(*pClient, *pTarget)) return;
    // Whatever slot the sender named, the target receives the sender's own index in that field.
    message.m_Peer = static_cast<uint16_t>(pClient->m_Index);
    if (auto pPacket = BuildMessage(message)) pTarget->SendPacket(pPacket.Get(), PACKET_PRIORITY_LOW, PEER_RELAY_FLAGS, PEER_RELAY_CHANNEL);
}

// Works exactly as HandlePeerData, with the peer message type.
void CIVSessionHandler::HandlePeerMessage(CGTAClient* pClient, Stream* pStream) {
    if (!IsNativeMultiplayer()) return;
    CIVPeerMessage message;
    if (!ReadMessage(pStream, message)) return;
    // Exactly the length that was checked goes on: a message that carries less is refused, bytes past
    // it are not forwarded.
    if (message.m_Rest.size() < message.m_Length) return;
    message.m_Rest.resize(message.m_Length);
    CGTAClient* pTarget = GetClient(message.m_Peer);
    if (!pTarget || !MayRelay(*pClient, *pTarget)) return;
    message.m_Peer = static_cast<uint16_t>(pClient->m_Index);
    if (auto pPacket = BuildMessage(message)) pTarget->SendPacket(pPacket.Get(), PACKET_PRIORITY_LOW, PEER_RELAY_FLAGS, PEER_RELAY_CHANNEL);
}

void CIVSessionHandler::HandleNetworkEvent(CGTAClient* pClient, Stream* pStream) {
    // Each raises a script event: bounded per client before anything is read.
    if (m_pLimits && !WithinGameLimit(pClient, pClient->m_MessageBuckets, PACKET_IV_NETWORK_EVENT,
                                      m_pLimits->m_IVNetworkEventsPerSecond, "GTA IV network event"))
        return;
    CIVNetworkEvent message;
    // Without a script host the message is still read and has still used a token, but no event is
    // raised.
    if (!ReadMessage(pStream, message) || !m_pHost) return;
    CArgumentArray arguments(5);
    arguments.AddObject(pClient);
    arguments.AddNumber(int32_t(message.m_Type));
    arguments.AddString(CIVNetworkEvent::GetTypeName(message.m_Type));
    // An empty payload goes to scripts as null rather than as zero bytes; the second payload is
    // handled the same way.
    if (message.m_A.empty()) arguments.AddNull();
    else arguments.AddBytes(message.m_A.data(), message.m_A.size());
    if (message.m_B.empty()) arguments.AddNull();
    else arguments.AddBytes(message.m_B.data(), message.m_B.size());
    // The result of the event is not used, since nothing follows it.
    m_pHost->TriggerGameEvent("OnAddIVNetworkEvent", arguments);
}
