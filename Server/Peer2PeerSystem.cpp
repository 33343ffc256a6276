/*
 * Turns a client's announcement of an element its own game created into a registered server
 * element. The payload is read into a new vehicle or ped, and a vehicle that duplicates a nearby
 * entity is refused. The client is answered with the accepted id and made the element's syncer.
 */
#include "Peer2PeerSystem.h"

#include "Elements/Entity.h"
#include "GameSettings.h"

#include "Engine/BinaryReader.h"
#include "Multiplayer/GameMessages.h"
#include "Multiplayer/MessageTable.h"
#include "Multiplayer/NetMachine.h"
#include "Multiplayer/NetObjectMgr.h"

#include <cmath>

using namespace Tessera3D;

namespace {

// The answer echoes the client's own id and handle so the client can match it to its element; id
// is the network id, or INVALID_NETWORK_ID for a refusal.
void Answer(CNetMachine* pClient, int32_t type, const CLocalElementHead& head, int32_t id) {
    CLocalElementAccepted answer;
    answer.m_Type = type;
    answer.m_ClientId = head.m_ClientId;
    answer.m_Handle = head.m_Handle;
    answer.m_Id = id;
    if (auto pPacket = BuildMessage(answer)) pClient->SendPacket(pPacket.Get());
}

// Another entity already stands where the vehicle is.
bool IsDuplicate(const CNetObjectMgr& manager, const CNetObject& vehicle) {
    CVector3D position;
    if (!vehicle.GetPosition(position)) return false;
    bool duplicate = false;
    manager.ForEach([&](CNetObject& element) {
        CVector3D other;
        if (duplicate || !element.IsType(ELEMENT_ENTITY) || !element.GetPosition(other)) return;
        const CVector3D d = other - position;
        // Distance is the straight 3D length: an entity 6 and 8 units off on two axes is exactly
        // 10 away, not below DUPLICATE_DISTANCE, so it is no duplicate.
        duplicate = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) < CPeer2PeerSystem::DUPLICATE_DISTANCE;
    });
    return duplicate;
}

} // namespace

void CPeer2PeerSystem::RegisterMessages(CMessageTable& table) {
    for (uint32_t id : {PACKET_LOCAL_VEHICLE_CREATED, PACKET_LOCAL_PED_CREATED})
        table.Add(id, [this, id](CNetMachine* pClient, Stream* pStream) { HandleAnnouncement(pClient, id, pStream); });
}

void CPeer2PeerSystem::HandleAnnouncement(CNetMachine* pClient, uint32_t id, Stream* pStream) {
    if (!m_pSettings || !m_pSettings->m_bSyncLocalEntities || !m_pManager || !pClient || !pStream) return;
    // Holds a reference to the client for the length of the handler.
    Strong<CNetMachine> pKeepClient(pClient);

    CLocalElementHead head;
    CBinaryReader reader(pStream);
    if (!head.Read(reader)) return;

    const int32_t type = id == PACKET_LOCAL_VEHICLE_CREATED ? ELEMENT_VEHICLE : ELEMENT_PED;
    Strong<CNetObject> pElement = Strong<CNetObject>::Adopt(m_pManager->Create(type));
    if (!pElement || !pElement->IsType(ELEMENT_ENTITY)) return;
    auto* pEntity = static_cast<CServerEntity*>(pElement.Get());
    pEntity->SetFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER | NETOBJECT_TRANSIENT, true);
    pEntity->SetClientSideId(head.m_ClientId);
    // A payload the element cannot read is no element.
    if (!pEntity->ReadCreatePacket(pStream) || !pEntity->ReadSyncPacket(pStream)) return;

    // Only vehicles of creation kind 1 or 3 are checked for duplicates. A refused one gets an
    // answer with INVALID_NETWORK_ID, while a failed registration below gets no answer at all.
    if (type == ELEMENT_VEHICLE && (pEntity->GetCreationKind() == 1 || pEntity->GetCreationKind() == 3) &&
        IsDuplicate(*m_pManager, *pEntity)) {
        Answer(pClient, type, head, INVALID_NETWORK_ID);
        return;
    }
    if (!m_pManager->RegisterNetObject(pEntity)) return;
    Answer(pClient, type, head, pEntity->GetNetworkId());
    pEntity->SetSyncer(pClient, false);
    return;
}
