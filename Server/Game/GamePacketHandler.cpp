/*
 * Receives client reports about peds, vehicles and pickups, checks that the reporting client syncs
 * the element named, then updates server state, raises a script event or relays the message to the
 * other clients. RegisterMessages wraps each handler in a lambda that first applies the
 * per-client, per-id rate limit. Each handler then reads its message from the stream and returns
 * quietly when reading fails. FindSyncedElement is the shared gate, so a report about an element
 * of the wrong type, or one synced by another client, is dropped. A null host only skips the
 * script events, though a few handlers stop there.
 */
#include "GamePacketHandler.h"

#include "Elements/Ped.h"
#include "Elements/Vehicle.h"
#include "Sessions/FloodLimits.h"
#include "GTAClient.h"

#include "Engine/ArgumentArray.h"
#include "Multiplayer/EntityMessages.h"
#include "Multiplayer/GameMessages.h"
#include "Multiplayer/MessageTable.h"
#include "Multiplayer/NetObjectMgr.h"

#include <utility>

using namespace Tessera3D;

// Returns null unless the manager exists, the id names an element whose type matches the mask, and
// the reporting client is that element's syncer. This is what keeps a client from speaking for
// elements it does not sync.
CNetObject* CGamePacketHandler::FindSyncedElement(CGTAClient* pClient, int32_t id, int32_t typeMask) const {
    CNetObject* pElement = m_pManager ? m_pManager->GetObjectFromId(id) : nullptr;
    if (!pElement || !pElement->IsType(typeMask) || pElement->GetSyncer() != pClient) return nullptr;
    return pElement;
}

void CGamePacketHandler::RegisterMessages(CMessageTable& table) {
    // Only the game's own clients are admitted, so every client here is one of them.
    using Handler = void (CGamePacketHandler::*)(CGTAClient*, Stream*);
    // One row of the registration table: the packet id, the member handler, and whether the
    // relayed-message flood limit applies to it.
    struct CEntry {
        uint32_t m_Id;
        Handler m_Handler;
        bool m_bLimited; // passed on to others or raising a script event: bounded per client and id
    };
    const CEntry handlers[] = {
        {PACKET_PED_VEHICLE_ACTION, &CGamePacketHandler::HandleVehicleAction, true},
        {PACKET_PED_WASTED, &CGamePacketHandler::HandleWasted, true},
        {PACKET_VEHICLE_ENGINE, &CGamePacketHandler::HandleEngine, true},
        {PACKET_VEHICLE_TOGGLE, &CGamePacketHandler::HandleToggle, true},
        {PACKET_PED_FALL, &CGamePacketHandler::HandleFall, true},
        {PACKET_PED_JUMP, &CGamePacketHandler::HandleJump, true},
        {PACKET_PED_CROUCH, &CGamePacketHandler::HandleCrouch, true},
        {PACKET_PED_UNCROUCH, &CGamePacketHandler::HandleUncrouch, true},
        {PACKET_PED_ACTION_A, &CGamePacketHandler::RelayPedMessage<CPedActionA>, true},
        {PACKET_PICKUP_COLLECTED, &CGamePacketHandler::HandlePickupCollected, true},
        {PACKET_PED_ACTION_B, &CGamePacketHandler::RelayPedMessage<CPedActionB>, true},
        {PACKET_PED_ACTION_C, &CGamePacketHandler::RelayPedMessage<CPedActionC>, true},
        {PACKET_PED_ACTION_D, &CGamePacketHandler::RelayPedMessage<CPedActionD>, true},
        {PACKET_PED_ACTION_E, &CGamePacketHandler::HandleActionE, true},
        {PACKET_PED_ACTION_F, &CGamePacketHandler::RelayPedMessage<CPedActionF>, true},
        {PACKET_CAMERA_INTERIOR, &CGamePacketHandler::HandleCameraInterior, false},
    };
    for (const CEntry& entry : handlers) {
        // The lambda copies the entry, so the local array may go out of scope once registration
        // ends. Because this is captured, the handler object must outlive the table's use of the
        // lambda.
        table.Add(entry.m_Id, [this, entry](CNetMachine* pMachine, Stream* pStream) {
            auto* pClient = static_cast<CGTAClient*>(pMachine);
            // The limits are looked up on every message through m_pLimits, so limits filled in
            // after registration still take effect. A message over the rate for this client and id
            // is dropped before its handler runs. The camera interior report is the only entry
            // without the limit.
            if (entry.m_bLimited && m_pLimits &&
                !WithinGameLimit(pClient, pClient->m_MessageBuckets, entry.m_Id, m_pLimits->m_RelayedPerSecond, "relayed message"))
                return;
            (this->*entry.m_Handler)(pClient, pStream);
        });
    }
}

// Jump, crouch and uncrouch share the relay path and only add the event name. The ped is the
// event's single argument.
void CGamePacketHandler::HandleJump(CGTAClient* pClient, Stream* pStream) {
    RelayPedMessage<CPedJump>(pClient, pStream, "OnPedJump");
}

void CGamePacketHandler::HandleCrouch(CGTAClient* pClient, Stream* pStream) {
    RelayPedMessage<CPedCrouch>(pClient, pStream, "OnPedCrouch");
}

void CGamePacketHandler::HandleUncrouch(CGTAClient* pClient, Stream* pStream) {
    RelayPedMessage<CPedUncrouch>(pClient, pStream, "OnPedUncrouch");
}

void CGamePacketHandler::HandleCameraInterior(CGTAClient* pClient, Stream* pStream) {
    CCameraInterior message;
    // Only stores the interior on the client itself; no element check is made and nothing is
    // relayed.
    if (ReadMessage(pStream, message)) pClient->m_CameraInterior = message.m_Interior;
}

template <typename TMessage>
void CGamePacketHandler::RelayPedMessage(CGTAClient* pClient, Stream* pStream) {
    // Relay without a script event, used for the ped actions the table registers directly.
    RelayPedMessage<TMessage>(pClient, pStream, nullptr);
}

template <typename TMessage>
void CGamePacketHandler::RelayPedMessage(CGTAClient* pClient, Stream* pStream, const char* eventName) {
    TMessage message;
    // Each check returns early, so a message that fails to read, or names a ped this client does
    // not sync, is neither raised as an event nor relayed.
    if (!ReadMessage(pStream, message)) return;
    Strong<CNetObject> pPed = FindSyncedElement(pClient, message.m_Ped, ELEMENT_PED);
    if (!pPed) return;
    // The event's result is ignored, so scripts cannot stop these messages from being relayed.
    if (eventName && m_pHost) {
        CArgumentArray arguments(1);
        arguments.AddObject(pPed.Get());
        m_pHost->TriggerGameEvent(eventName, arguments);
    }
    // The message is rebuilt from the parsed fields and sent to every client except the sender.
    if (auto pPacket = BuildMessage(message)) m_pManager->SendPacketExcluding(pPacket.Get(), pClient);
}

void CGamePacketHandler::HandleVehicleAction(CGTAClient* pClient, Stream* pStream) {
    CPedVehicleAction message;
    if (!ReadMessage(pStream, message)) return;
    Strong<CNetObject> pElement = FindSyncedElement(pClient, message.m_Ped, ELEMENT_PED);
    if (!pElement) return;
    auto* pPed = static_cast<CServerPed*>(pElement.Get());

    // An exit needs only the ped. A ped not in a vehicle has nothing to leave, and a script
    // handler returning false cancels the relay.
    if (message.m_Action == PED_VEHICLE_ACTION_EXIT) {
        if (pPed->GetVehicleId() == INVALID_NETWORK_ID) return;
        CArgumentArray arguments(2);
        arguments.AddObject(pPed);
        arguments.AddObject(m_pManager->GetObjectFromId(pPed->GetVehicleId()));
        if (m_pHost && !m_pHost->TriggerGameEvent("OnPedExitVehicle", arguments)) return;
        // The relay is built from the ped and the action alone, so no other field of the incoming
        // exit message is forwarded.
        CPedVehicleAction relay;
        relay.m_Ped = message.m_Ped;
        relay.m_Action = PED_VEHICLE_ACTION_EXIT;
        if (auto pPacket = BuildMessage(relay)) m_pManager->SendObjectRelatedPacket(pPacket.Get(), pPed);
        return;
    }
    // Any other action must be one HasVehicle accepts, and its id must name a vehicle. Unlike the
    // ped, the vehicle need not be synced by this client.
    if (!CPedVehicleAction::HasVehicle(message.m_Action)) return;
    Strong<CNetObject> pVehicle = m_pManager->GetObjectFromId(message.m_Vehicle);
    if (!pVehicle || !pVehicle->IsType(ELEMENT_VEHICLE)) return;
    CArgumentArray arguments(3);
    arguments.AddObject(pPed);
    arguments.AddObject(pVehicle.Get());
    // The third argument is 1 for PED_VEHICLE_ACTION_ENTER and 0 for any other action that carries
    // a vehicle.
    arguments.AddNumber(int32_t(message.m_Action == PED_VEHICLE_ACTION_ENTER ? 1 : 0));
    if (m_pHost && !m_pHost->TriggerGameEvent("OnPedEnterVehicle", arguments)) return;
    // The ped's client drives the car it gets into.
    pVehicle->SetSyncer(pPed->GetSyncer(), false);
    // The incoming message is relayed unchanged, after the syncer has moved to the ped's client.
    if (auto pPacket = BuildMessage(message)) m_pManager->SendObjectRelatedPacket(pPacket.Get(), pPed);
}

void CGamePacketHandler::HandleWasted(CGTAClient* pClient, Stream* pStream) {
    CPedWasted message;
    if (!ReadMessage(pStream, message)) return;
    Strong<CNetObject> pElement = FindSyncedElement(pClient, message.m_Ped, ELEMENT_PED);
    if (!pElement) return;
    // The wasted flag is set before any event, even when there is no host.
    static_cast<CServerPed*>(pElement.Get())->SetWasted(true);
    if (!m_pHost) return;
    // The arguments are the ped, whatever the manager returns for the killer id (no type or syncer
    // check), the two numeric fields, and the reporting client. Nothing is relayed.
    CArgumentArray arguments(5);
    arguments.AddObject(pElement.Get());
    arguments.AddObject(m_pManager->GetObjectFromId(message.m_Killer));
    arguments.AddNumber(int32_t(message.m_A));
    arguments.AddNumber(int32_t(message.m_B));
    arguments.AddObject(pClient);
    m_pHost->TriggerGameEvent("OnPedWasted", arguments);
}

void CGamePacketHandler::HandleEngine(CGTAClient* pClient, Stream* pStream) {
    CVehicleEngine message;
    if (!ReadMessage(pStream, message)) return;
    // The engine state is only stored on the vehicle; this handler relays nothing.
    if (CNetObject* pVehicle = FindSyncedElement(pClient, message.m_Id, ELEMENT_VEHICLE))
        static_cast<CServerVehicle*>(pVehicle)->SetEngine(message.m_On != 0);
}

void CGamePacketHandler::HandleToggle(CGTAClient* pClient, Stream* pStream) {
    CVehicleToggle message;
    if (!ReadMessage(pStream, message)) return;
    auto* pVehicle = static_cast<CServerVehicle*>(FindSyncedElement(pClient, message.m_Vehicle, ELEMENT_VEHICLE));
    const bool value = message.m_Value != 0;
    // A report that matches the current toggle state is dropped, so repeated reports are not
    // relayed.
    if (!pVehicle || pVehicle->GetToggle() == value) return;
    pVehicle->SetToggle(value);
    // Any nonzero value is normalised before relaying; for example, an incoming 5 goes out as 1.
    message.m_Value = value ? 1 : 0;
    if (auto pPacket = BuildMessage(message)) m_pManager->SendObjectRelatedPacket(pPacket.Get(), pVehicle);
}

void CGamePacketHandler::HandleFall(CGTAClient* pClient, Stream* pStream) {
    CPedFall message;
    if (!ReadMessage(pStream, message)) return;
    Strong<CNetObject> pPed = FindSyncedElement(pClient, message.m_Ped, ELEMENT_PED);
    if (!pPed) return;
    if (m_pHost) {
        CArgumentArray arguments(4);
        arguments.AddObject(pPed.Get());
        arguments.AddNumber(message.m_A);
        arguments.AddNumber(message.m_B);
        // The third field goes through int8_t, so values above 127 reach the script as negatives;
        // for example, 200 becomes -56.
        arguments.AddNumber(int32_t(static_cast<int8_t>(message.m_C)));
        m_pHost->TriggerGameEvent("OnPedFall", arguments);
    }
    // Unlike the toggle, a fall is relayed every time, whether or not a host raised the event.
    if (auto pPacket = BuildMessage(message)) m_pManager->SendPacketExcluding(pPacket.Get(), pClient);
}

void CGamePacketHandler::HandlePickupCollected(CGTAClient* pClient, Stream* pStream) {
    CPickupCollected message;
    if (!ReadMessage(pStream, message)) return;
    // The client must sync the pickup, but the ped need only exist and be a ped. A pickup report
    // yields only the event and is never relayed.
    Strong<CNetObject> pPickup = FindSyncedElement(pClient, message.m_Pickup, ELEMENT_PICKUP);
    CNetObject* pPed = pPickup ? m_pManager->GetObjectFromId(message.m_Ped) : nullptr;
    if (!pPed || !pPed->IsType(ELEMENT_PED) || !m_pHost) return;
    CArgumentArray arguments(2);
    arguments.AddObject(pPickup.Get());
    arguments.AddObject(pPed);
    m_pHost->TriggerGameEvent("OnPickupCollected", arguments);
}

void CGamePacketHandler::HandleActionE(CGTAClient* pClient, Stream* pStream) {
    CPedActionE message;
    if (!ReadMessage(pStream, message)) return;
    // The negated form also rejects NaN, which fails both comparisons. For example, 0 and 2.5 are
    // refused while 2.0 passes.
    if (!(message.m_F > 0.0f && message.m_F <= 2.0f)) return;
    // This action raises no event; once the range and syncer checks pass, it is relayed to the
    // other clients.
    if (!FindSyncedElement(pClient, message.m_Ped, ELEMENT_PED)) return;
    if (auto pPacket = BuildMessage(message)) m_pManager->SendPacketExcluding(pPacket.Get(), pClient);
}
