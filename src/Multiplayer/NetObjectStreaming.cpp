// Streaming (which elements exist on which client), syncer selection and sync distribution.
#include "Multiplayer/NetObjectMgr.h"

#include "Engine/UnlimitedStream.h"
#include "Multiplayer/ElementMessages.h"
#include "Multiplayer/NetMachines.h"

#include <memory>

using namespace Tessera3D;

namespace {

// A record is accepted only if it holds at least ELEMENT_IDENTIFIER_SIZE bytes and at most
// MAX_ELEMENT_RECORD_SIZE bytes; any size outside that range makes the callers drop the record.
bool FitsRecord(CUnlimitedStream& record) {
    return record.GetSize() >= ELEMENT_IDENTIFIER_SIZE && record.GetSize() <= MAX_ELEMENT_RECORD_SIZE;
}

} // namespace

// Writes the identifier, then the create packet, then the sync packet, in that order. The && stops
// at the first failed write, so a partly written record is never size-checked or sent. A false
// result leaves the element unmarked, and a later pass tries it again.
bool CNetObjectMgr::BuildCreateRecord(CNetObject* pElement, CUnlimitedStream& record) {
    return pElement->WriteIdentifier(&record) && pElement->WriteCreatePacket(&record) &&
           pElement->WriteSyncPacket(&record) && FitsRecord(record);
}

// Writes only the identifier and the sync packet, for clients that already hold the element. The
// same size limits apply as for create records.
bool CNetObjectMgr::BuildSyncRecord(CNetObject* pElement, CUnlimitedStream& record) {
    return pElement->WriteIdentifier(&record) && pElement->WriteSyncPacket(&record) && FitsRecord(record);
}

// ---------------------------------------------------------------------------------------------
// Creation

CNetObjectMgr::CMachinePlace CNetObjectMgr::GetMachinePlace(CNetMachine* pMachine) const {
    // A machine with no player keeps a default-constructed place.
    CMachinePlace place;
    if (CNetObject* pPlayer = pMachine->GetPlayer()) {
        place.m_Dimension = pPlayer->GetStreamingDimension();
        // m_bLocated is false when the player has no position. An unlocated place fails every
        // distance test in PassesStreamIn and never forces a stream-out in MustStreamOut.
        place.m_bLocated = pPlayer->GetPosition(place.m_Position);
    }
    return place;
}

// The cheap static tests run first. The stream-in event fires only for an element that passes all
// of them, and the handler's result decides the outcome.
bool CNetObjectMgr::PassesStreamIn(CNetObject* pElement, CNetMachine* pMachine, const CMachinePlace& place) {
    if (!pElement->HasFlag(NETOBJECT_ON_ALL_DIMENSIONS) && place.m_Dimension != pElement->GetStreamingDimension()) return false;
    if (!pElement->HasFlag(NETOBJECT_NETWORKED) || !pElement->CanExistForMachine(pMachine)) return false;
    // An element flagged ALWAYS_EXIST_FOR_SYNCER skips the distance test only for the machine that
    // is its current syncer.
    const bool exempt = pElement->HasFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER) && pElement->GetSyncer() == pMachine;
    if (!exempt && pElement->HasFlag(NETOBJECT_DISTANCE_STREAMING)) {
        float distance = 0.0f;
        // The test is strict. With a stream-in distance of 100, an element exactly 100 away is
        // refused, and so is one whose distance cannot be measured.
        if (!place.m_bLocated || !pElement->GetDistanceFrom(place.m_Position, distance) ||
            !(distance < pElement->GetStreamInDistance()))
            return false;
    }
    return Trigger(NETOBJECT_EVENT_STREAM_IN, pElement, pMachine);
}

// The place is recomputed on every call here. The streaming tick instead computes it once per
// machine and reuses it for every element.
bool CNetObjectMgr::OnStreamObjectInForClient(CNetObject* pElement, CNetMachine* pMachine) {
    if (!pElement || !pMachine) return false;
    return PassesStreamIn(pElement, pMachine, GetMachinePlace(pMachine));
}

// Only occupied slots with a valid network id enter the index. Finish runs after every Add, and
// the index is used only during ProcessStreaming's tick.
void CNetObjectMgr::BuildStreamingIndex() {
    m_StreamingIndex.Clear();
    m_Occupied.ForEach([&](size_t slot) {
        const CNetObject* pElement = m_Slots[slot];
        if (pElement && pElement->m_NetworkId != INVALID_NETWORK_ID) m_StreamingIndex.Add(static_cast<uint32_t>(slot), *pElement);
    });
    m_StreamingIndex.Finish();
}

void CNetObjectMgr::CollectCreationCandidates(CNetMachine* pMachine, const CMachinePlace& place, CElementSet& slots) const {
    // A bit set puts the candidates in slot order without sorting them.
    std::vector<uint32_t> found;
    // Collect gets a null position when the machine is unlocated.
    m_StreamingIndex.Collect(place.m_bLocated ? &place.m_Position : nullptr, place.m_Dimension, found);
    for (uint32_t slot : found) slots.Set(slot);
    // Elements this machine syncs and that are syncer-exempt are added separately, because the
    // dimension/position query alone may leave them out.
    for (uint32_t slot : m_StreamingIndex.GetSyncerExempt()) {
        const CNetObject* pElement = m_Slots[slot];
        if (pElement && pElement->GetSyncer() == pMachine) slots.Set(slot);
    }
    // What the client already has needs no second look.
    slots.Subtract(m_Created[static_cast<size_t>(pMachine->m_Index)]);
}

// Sends, in a single batched create packet, every element of typeMask that the client lacks and
// that passes PassesStreamIn. The place is computed once for the whole pass. Scripts run inside
// this pass through the stream-in event, so the machine and each element are held by Strong
// references.
void CNetObjectMgr::CreateObjectsAsNeeded(CNetMachine* pMachine, int32_t typeMask) {
    if (!pMachine || !pMachine->m_bInGame || !pMachine->m_bElementStreaming) return;
    const int32_t index = pMachine->m_Index;
    if (index < 0 || index >= CNetObject::MAX_CLIENTS) return;
    Strong<CNetMachine> pKeepMachine(pMachine);
    const CMachinePlace place = GetMachinePlace(pMachine);
    CNetObject* pPlayer = pMachine->GetPlayer();
    CElementRecordListWriter records(PACKET_ELEMENT_CREATE);
    bool playerCreated = false;
    bool clientGone = false;

    // This is a reference to the live set, so elements marked created earlier in this same pass
    // are skipped by created.Test.
    const CElementSet& created = m_Created[static_cast<size_t>(index)];
    auto consider = [&](size_t slot) {
        CNetObject* pElement = m_Slots[slot];
        // Once clientGone is set, every remaining slot returns at once.
        if (clientGone || !pElement || created.Test(slot) || pElement->m_NetworkId == INVALID_NETWORK_ID ||
            !pElement->IsType(typeMask))
            return;
        Strong<CNetObject> pKeep(pElement);
        if (!PassesStreamIn(pElement, pMachine, place)) return;
        // A handler may have let the client or the element go.
        if (pMachine->m_Index != index || !pMachine->m_bInGame) {
            clientGone = true;
            return;
        }
        // The checks are repeated because the handler may have unregistered the element, cleared
        // its id, or created it for this client through a nested call.
        if (!pElement->IsRegistered() || pElement->m_NetworkId == INVALID_NETWORK_ID || pElement->IsCreatedFor(index)) return;
        // The first client that receives an unsynced element becomes its syncer, unless the syncer
        // is forced. This is set before the record is written.
        if (!pElement->GetSyncer() && !pElement->HasFlag(NETOBJECT_FORCED_SYNCER)) pElement->SetSyncer(pMachine, false);
        CUnlimitedStream record;
        // An element whose record cannot be built, or cannot join the batch, stays unmarked so
        // that a later pass can try it again.
        if (!BuildCreateRecord(pElement, record) || !records.Add(record.GetData(), record.GetSize())) return;
        MarkCreated(pElement, index);
        // Tracks whether the client's own player element was included, so that SendPlayer runs
        // after the packet.
        playerCreated |= pElement == pPlayer;
    };

    // During the streaming tick the index narrows the slots to candidates. Outside the tick, every
    // occupied slot is considered.
    if (m_bStreamingTick) {
        auto pCandidates = std::make_unique<CElementSet>();
        CollectCreationCandidates(pMachine, place, *pCandidates);
        pCandidates->ForEach(consider);
    } else {
        m_Occupied.ForEach(consider);
    }

    // A client that a handler dropped gets no packet.
    if (clientGone) return;
    if (Strong<Packet> pPacket = records.Finish()) {
        pMachine->SendPacket(pPacket.Get());
        if (playerCreated) pMachine->SendPlayer();
    }
}

// Sends a single element in its own create packet, outside any tick. Unlike the batch path, it
// marks the element created and picks the syncer only after the packet has been handed over.
void CNetObjectMgr::SendCreatePacket(CNetMachine* pMachine, CNetObject* pElement) {
    if (!pMachine || !pElement || !pElement->IsRegistered() || !m_pMachines) return;
    const int32_t index = pMachine->m_Index;
    if (index < 0 || index >= CNetObject::MAX_CLIENTS || pElement->IsCreatedFor(index)) return;
    Strong<CNetMachine> pKeepMachine(pMachine);
    Strong<CNetObject> pKeep(pElement);
    // This runs the stream-in event, which may change the machine or the element. That is why the
    // state is re-checked right after.
    if (!OnStreamObjectInForClient(pElement, pMachine)) return;
    if (pMachine->m_Index != index || !pElement->IsRegistered() || pElement->m_NetworkId == INVALID_NETWORK_ID ||
        pElement->IsCreatedFor(index))
        return;
    CUnlimitedStream record;
    CElementRecordListWriter records(PACKET_ELEMENT_CREATE);
    if (!BuildCreateRecord(pElement, record) || !records.Add(record.GetData(), record.GetSize())) return;
    if (Strong<Packet> pPacket = records.Finish()) pMachine->SendPacket(pPacket.Get());
    MarkCreated(pElement, index);
    if (!pElement->GetSyncer() && !pElement->HasFlag(NETOBJECT_FORCED_SYNCER)) pElement->SetSyncer(pMachine, false);
}

// ---------------------------------------------------------------------------------------------
// Deletion

bool CNetObjectMgr::MustStreamOut(CNetObject* pElement, CNetMachine* pMachine, const CMachinePlace& place) const {
    // Mirrors PassesStreamIn without firing any event. Together they form a band: with stream-in
    // 100 and stream-out 150, an element is created below 100, kept from 100 to 150, and removed
    // above 150.
    if (!pElement->HasFlag(NETOBJECT_ON_ALL_DIMENSIONS) && place.m_Dimension != pElement->GetStreamingDimension()) return true;
    if (!pElement->HasFlag(NETOBJECT_NETWORKED) || !pElement->CanExistForMachine(pMachine)) return true;
    if (pElement->HasFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER) && pElement->GetSyncer() == pMachine) return false;
    if (!pElement->HasFlag(NETOBJECT_DISTANCE_STREAMING)) return false;
    float distance = 0.0f;
    // If the distance is unknown, the element stays.
    if (!place.m_bLocated || !pElement->GetDistanceFrom(place.m_Position, distance)) return false;
    return distance > pElement->GetStreamOutDistance();
}

// Server only. Walks what the client holds, lets the stream-out event veto each removal, and
// forgets the element for this machine. All ids removed in the pass are sent in one delete
// message.
void CNetObjectMgr::DeleteFarAwayStuff(CNetMachine* pMachine) {
    if (!m_bServerMode || !pMachine || !pMachine->m_bInGame) return;
    const int32_t index = pMachine->m_Index;
    if (index < 0 || index >= CNetObject::MAX_CLIENTS) return;
    Strong<CNetMachine> pKeepMachine(pMachine);
    const CMachinePlace place = GetMachinePlace(pMachine);
    CElementDelete deleted;

    m_Created[static_cast<size_t>(index)].ForEach([&](size_t slot) {
        CNetObject* pElement = m_Slots[slot];
        // The index check runs for every slot, because an earlier handler may have dropped the
        // client.
        if (!pElement || pMachine->m_Index != index || !MustStreamOut(pElement, pMachine, place)) return;
        Strong<CNetObject> pKeep(pElement);
        if (!Trigger(NETOBJECT_EVENT_STREAM_OUT, pElement, pMachine)) return;
        if (!pElement->IsCreatedFor(index) || pMachine->m_Index != index) return;
        // The id is read before ForgetForMachine and DestroyObject run.
        const int32_t id = pElement->m_NetworkId;
        ForgetForMachine(pElement, pMachine);
        // A transient element that no client still holds is destroyed. When DestroyObject
        // succeeds, its id is left out of this client's delete message.
        if (pElement->HasFlag(NETOBJECT_TRANSIENT) && !pElement->IsCreatedForAnyone() && DestroyObject(pElement, true, false))
            return;
        deleted.m_Ids.push_back(id);
    });

    if (deleted.m_Ids.empty() || pMachine->m_Index != index) return;
    if (auto pPacket = BuildMessage(deleted)) pMachine->SendPacket(pPacket.Get());
}

// ---------------------------------------------------------------------------------------------
// The streaming tick and syncer selection

void CNetObjectMgr::ManageElements(CNetMachine* pMachine) {
    // Vehicles are created first, then the ELEMENT_ELEMENT mask, then far elements are removed.
    // The in-game check between steps stops the rest if the first pass's handlers took the client
    // out of the game.
    if (!pMachine) return;
    Strong<CNetMachine> pKeep(pMachine);
    CreateObjectsAsNeeded(pMachine, ELEMENT_VEHICLE);
    if (!pMachine->m_bInGame) return;
    CreateObjectsAsNeeded(pMachine, ELEMENT_ELEMENT);
    DeleteFarAwayStuff(pMachine);
}

// Gives an element without a syncer the machine it was first created for, when it asks for a
// syncer and its syncer is not forced. A value of -1 in m_FirstCreatedFor skips the element.
void CNetObjectMgr::FindSyncers() {
    if (!m_pMachines) return;
    ForEach([&](CNetObject& element) {
        if (element.m_FirstCreatedFor == -1 || !element.HasFlag(NETOBJECT_FIND_SYNCER) ||
            element.HasFlag(NETOBJECT_FORCED_SYNCER) || element.GetSyncer())
            return;
        // If that machine is gone, Get yields null and the element stays unsynced until a later
        // call.
        if (CNetMachine* pMachine = m_pMachines->Get(element.m_FirstCreatedFor)) element.SetSyncer(pMachine, false);
    });
}

void CNetObjectMgr::ProcessStreaming() {
    // m_bStreamingTick both blocks reentry and tells CreateObjectsAsNeeded that the index is
    // valid. The index is built once and shared by every machine in this tick.
    if (!m_pMachines || m_bStreamingTick) return;
    BuildStreamingIndex();
    m_bStreamingTick = true;
    for (int32_t index = 0; index < CNetMachines::MAX_MACHINES; ++index) {
        Strong<CNetMachine> pMachine = m_pMachines->Get(index);
        if (pMachine && pMachine->m_bInGame && !pMachine->m_bConsole) ManageElements(pMachine.Get());
    }
    m_bStreamingTick = false;
    // FindSyncers runs after every machine has had its create pass.
    m_StreamingIndex.Clear();
    FindSyncers();
}

// ---------------------------------------------------------------------------------------------
// Sync distribution

void CNetObjectMgr::SendSync(CNetMachine* pMachine, ePacketPriority priority, uint32_t flags) {
    if (!pMachine) return;
    const int32_t index = pMachine->m_Index;
    if (index < 0 || index >= CNetObject::MAX_CLIENTS) return;
    CElementRecordListWriter records(PACKET_ELEMENT_SYNC);

    // Only elements that may send anything: most of what a client has (parked vehicles) is skipped
    // a word of bits at a time.
    m_Created[static_cast<size_t>(index)].ForEachCommon(m_SyncCandidates, [&](size_t slot) {
        CNetObject* pElement = m_Slots[slot];
        if (!pElement || !pElement->HasFlag(NETOBJECT_SEND_SYNC) || pElement->m_NetworkId == INVALID_NETWORK_ID ||
            !pElement->CanSendSync(pMachine))
            return;
        // Outside SendSyncToAll, records are built per client and not cached.
        if (!m_bSyncRound) {
            CUnlimitedStream record;
            if (BuildSyncRecord(pElement, record)) records.Add(record.GetData(), record.GetSize());
            return;
        }
        // Within a round the element's state cannot change, so its record is built once for all.
        CSyncRecord& cached = m_SyncRecords[slot];
        if (cached.m_Round != m_SyncRound) {
            cached.m_Round = m_SyncRound;
            // A size of zero marks a failed build, so that element adds nothing for any client
            // this round and is not rebuilt.
            cached.m_Size = 0;
            CUnlimitedStream record;
            if (BuildSyncRecord(pElement, record)) {
                cached.m_Offset = static_cast<uint32_t>(m_SyncArena.size());
                cached.m_Size = static_cast<uint32_t>(record.GetSize());
                m_SyncArena.insert(m_SyncArena.end(), record.GetData(), record.GetData() + record.GetSize());
            }
        }
        if (cached.m_Size) records.Add(m_SyncArena.data() + cached.m_Offset, cached.m_Size);
    });

    if (Strong<Packet> pPacket = records.Finish()) pMachine->SendPacket(pPacket.Get(), priority, flags, 1);
}

// Every admitted, non-console client gets its sync in one round, sharing cached records.
void CNetObjectMgr::SendSyncToAll(ePacketPriority priority, uint32_t flags) {
    if (!m_pMachines || m_bSyncRound) return;
    // On wraparound the counter skips 0 and restarts at 1, which keeps 0 out of the live rounds.
    if (++m_SyncRound == 0) m_SyncRound = 1;
    // Clearing the arena invalidates old offsets. Their entries still carry an older round number,
    // so they are rebuilt before use.
    m_SyncArena.clear();
    m_bSyncRound = true;
    for (int32_t index = 0; index < CNetMachines::MAX_MACHINES; ++index) {
        CNetMachine* pMachine = m_pMachines->Get(index);
        if (pMachine && pMachine->m_bInGame && !pMachine->m_bConsole) SendSync(pMachine, priority, flags);
    }
    m_bSyncRound = false;
}

void CNetObjectMgr::ProcessSyncInterval() {
    // Sends only when the delivery method is NET_SYNC_INTERVAL.
    if (m_SyncDelivery.m_Method == NET_SYNC_INTERVAL) SendSyncToAll(m_SyncDelivery.m_Priority, m_SyncDelivery.m_Flags);
}
