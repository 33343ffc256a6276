/*
 * Turns a client's announcement of a vehicle or ped its own game created into a server element.
 * After the setting, flood, cap and duplicate checks, it creates the element, reads its state from
 * the rest of the packet, registers it and makes the announcing client its syncer. A cap or
 * duplicate refusal is answered with INVALID_NETWORK_ID through Answer; other failures return
 * without a reply. m_Nearby holds the positions for the duplicate check and gains each accepted
 * element. The client's m_LocalEntities list counts its announced elements against the cap.
 */
#include "Peer2PeerSystem.h"

#include "Elements/Entity.h"
#include "Sessions/FloodLimits.h"
#include "GTAClient.h"
#include "Sessions/GameMessageLimits.h"
#include "GameSettings.h"
#include "Host/LogText.h"

#include "Engine/BinaryReader.h"
#include "Engine/Clock.h"
#include "Engine/Log.h"
#include "Multiplayer/GameMessages.h"
#include "Multiplayer/MessageTable.h"
#include "Multiplayer/NetMachine.h"
#include "Multiplayer/NetObjectMgr.h"

#include <algorithm>

using namespace Tessera3D;

namespace {

// Echoes the client's own id and handle so it can match the reply to its element. The id is the
// new network id, or INVALID_NETWORK_ID for a refusal.
void Answer(CNetMachine* pClient, int32_t type, const CLocalElementHead& head, int32_t id) {
    CLocalElementAccepted answer;
    answer.m_Type = type;
    answer.m_ClientId = head.m_ClientId;
    answer.m_Handle = head.m_Handle;
    answer.m_Id = id;
    if (auto pPacket = BuildMessage(answer)) pClient->SendPacket(pPacket.Get());
}

} // namespace

void CPeer2PeerSystem::RegisterMessages(CMessageTable& table) {
    // Only the game's own clients are admitted, so every client here is one of them.
    for (uint32_t id : {PACKET_LOCAL_VEHICLE_CREATED, PACKET_LOCAL_PED_CREATED})
        table.Add(id, [this, id](CNetMachine* pClient, Stream* pStream) {
            HandleAnnouncement(static_cast<CGTAClient*>(pClient), id, pStream);
        });
}

// Entries no longer registered are pruned first, so destroyed elements free their slot. With no
// limits or a cap of 0 there is no cap; with a cap of 4 and four still registered, the result is
// false.
bool CPeer2PeerSystem::HasRoomForAnother(CGTAClient* pClient) const {
    std::vector<Strong<CNetObject>>& held = pClient->m_LocalEntities;
    held.erase(std::remove_if(held.begin(), held.end(), [](const Strong<CNetObject>& p) { return !p->IsRegistered(); }),
               held.end());
    return !m_pLimits || m_pLimits->m_MaxLocalEntities == 0 || held.size() < m_pLimits->m_MaxLocalEntities;
}

void CPeer2PeerSystem::HandleAnnouncement(CGTAClient* pClient, uint32_t id, Stream* pStream) {
    // Announcements are ignored entirely while m_bSyncLocalEntities is off, with no answer sent.
    if (!m_pSettings || !m_pSettings->m_bSyncLocalEntities || !m_pManager || !pClient || !pStream) return;
    if (m_pLimits && !WithinGameLimit(pClient, pClient->m_MessageBuckets, id, m_pLimits->m_LocalEntitiesPerSecond,
                                      "local entity"))
        return;
    Strong<CNetMachine> pKeepClient(pClient);

    CLocalElementHead head;
    CBinaryReader reader(pStream);
    if (!head.Read(reader)) return;

    // The packet id picks the element type: the vehicle announcement creates a vehicle and the
    // other one a ped.
    const int32_t type = id == PACKET_LOCAL_VEHICLE_CREATED ? ELEMENT_VEHICLE : ELEMENT_PED;
    if (!HasRoomForAnother(pClient)) {
        // Refused like a duplicate, so the client lets go of its own element.
        const uint64_t now = OS::GetMillisecondsSinceStart();
        if (pClient->m_MessageBuckets.ShouldLog(now))
            LogWarn("FLOOD: %s holds the %u local entities allowed; refusing more", EscapeForLog(pClient->m_Name).c_str(),
                    m_pLimits->m_MaxLocalEntities);
        Answer(pClient, type, head, INVALID_NETWORK_ID);
        return;
    }
    Strong<CNetObject> pElement = Strong<CNetObject>::Adopt(m_pManager->Create(type));
    if (!pElement || !pElement->IsType(ELEMENT_ENTITY)) return;
    auto* pEntity = static_cast<CServerEntity*>(pElement.Get());
    pEntity->SetFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER | NETOBJECT_TRANSIENT, true);
    pEntity->SetClientSideId(head.m_ClientId);
    // A payload the element cannot read is no element.
    if (!pEntity->ReadCreatePacket(pStream) || !pEntity->ReadSyncPacket(pStream)) return;

    CVector3D position;
    const bool placed = pEntity->GetPosition(position);
    // Only vehicles of creation kind 1 or 3 that report a position go through the duplicate check.
    // Peds are never refused this way.
    if (type == ELEMENT_VEHICLE && (pEntity->GetCreationKind() == 1 || pEntity->GetCreationKind() == 3) && placed &&
        m_Nearby.AnyCloserThan(*m_pManager, position)) {
        Answer(pClient, type, head, INVALID_NETWORK_ID);
        return;
    }
    // A failed registration drops the element without any answer to the client.
    if (!m_pManager->RegisterNetObject(pEntity)) return;
    // The position is filed right away, so a second announcement in the same frame sees this one
    // in the duplicate check.
    if (placed) m_Nearby.Add(position);
    pClient->m_LocalEntities.push_back(pElement);
    Answer(pClient, type, head, pEntity->GetNetworkId());
    // The syncer is set only after the accepting answer has been sent.
    pEntity->SetSyncer(pClient, false);
}
