// The element table: registration, ids and names, destruction, sending to the clients that have an
// element, the replication messages from clients, and a client's departure.
#include "Multiplayer/NetObjectMgr.h"

#include "Engine/MemoryStream.h"
#include "Multiplayer/ElementMessages.h"
#include "Multiplayer/NetMachines.h"
#include "Network/NetServer.h"

#include <algorithm>

using namespace Tessera3D;

// Created sets are indexed by client and sync records by element slot.
CNetObjectMgr::CNetObjectMgr(CNetMachines* pMachines)
    : m_pMachines(pMachines), m_Created(CNetObject::MAX_CLIENTS), m_SyncRecords(MAX_ELEMENTS) {
    m_IdMap.reserve(MAX_ELEMENTS);
    // The destructor drops this registry only while the machines still point to it.
    if (m_pMachines) m_pMachines->SetRegistry(this);
}

CNetObjectMgr::~CNetObjectMgr() {
    ReleaseAll();
    if (m_pMachines && m_pMachines->GetRegistry() == this) m_pMachines->SetRegistry(nullptr);
}

void CNetObjectMgr::ReleaseAll() {
    // Elements that scripts still hold outlive the table; they must not reach back into it.
    for (auto& entry : m_NameMap) entry.second->m_pManager = nullptr;
    // Names are dropped before the slots so that no later lookup finds a released element.
    m_NameMap.clear();
    // Elements are detached and released rather than destroyed: there is no destroy event, no
    // delete message and no removal of children.
    m_Occupied.ForEach([&](size_t slot) {
        CNetObject* pElement = m_Slots[slot];
        m_Slots[slot] = nullptr;
        m_Occupied.Reset(slot);
        if (!pElement) return;
        pElement->m_pManager = nullptr;
        pElement->m_NetworkId = INVALID_NETWORK_ID;
        pElement->SetFlag(NETOBJECT_REGISTERED, false);
        pElement->Release();
    });
    m_IdMap.clear();
    for (CElementSet& created : m_Created) created.Clear();
    // m_NextId is not reset here.
    m_PendingParents = 0;
}

CNetServer* CNetObjectMgr::GetTransport() const { return m_pMachines ? m_pMachines->GetTransport() : nullptr; }

bool CNetObjectMgr::Trigger(eNetObjectEvent event, CNetObject* pElement, CNetMachine* pMachine) {
    // With no event handler, every event is allowed; otherwise the handler's answer counts.
    return !m_pEvents || m_pEvents->TriggerNetObjectEvent(event, pElement, pMachine);
}

bool CNetObjectMgr::IsLocalMachine(const CNetMachine* pMachine) const {
    // A negative index is never treated as local.
    return pMachine && m_pMachines && pMachine->m_Index >= 0 && pMachine->m_Index == m_pMachines->GetLocalIndex();
}

// ---------------------------------------------------------------------------------------------
// Ids and names

CNetObject* CNetObjectMgr::GetObjectFromId(int32_t id) const {
    // A negative id is never found.
    if (id < 0) return nullptr;
    auto it = m_IdMap.find(id);
    return it == m_IdMap.end() ? nullptr : it->second;
}

CBaseObject* CNetObjectMgr::FindNetObject(int32_t id) { return GetObjectFromId(id); }

CNetObject* CNetObjectMgr::GetObjectFromName(const char* pName) const {
    if (!pName) return nullptr;
    auto it = m_NameMap.find(pName);
    return it == m_NameMap.end() ? nullptr : it->second;
}

// A name held by another element is silently taken over.
void CNetObjectMgr::MapName(const std::string& name, CNetObject* pElement) { m_NameMap[name] = pElement; }

void CNetObjectMgr::UnmapName(const std::string& name) { m_NameMap.erase(name); }

void CNetObjectMgr::SetNetworkId(CNetObject* pElement, int32_t id) {
    if (pElement->m_NetworkId != INVALID_NETWORK_ID) {
        auto it = m_IdMap.find(pElement->m_NetworkId);
        // The old id is erased only while it still maps to this element, so another element that
        // holds the same id keeps its entry.
        if (it != m_IdMap.end() && it->second == pElement) m_IdMap.erase(it);
    }
    pElement->m_NetworkId = id;
    if (id != INVALID_NETWORK_ID) m_IdMap[id] = pElement;
}

void CNetObjectMgr::AssignId(CNetObject* pElement) {
    // Ids stay within 1..32767: the counter wraps there instead of running on past the range.
    if (m_NextId < 1 || m_NextId > MAX_NETWORK_ID) m_NextId = 1;
    // At most MAX_NETWORK_ID probes, wrapping to 1. For example, if 32767 is taken, the next probe
    // is 1.
    for (int32_t tries = 0; m_IdMap.count(m_NextId) && tries < MAX_NETWORK_ID; ++tries)
        m_NextId = m_NextId >= MAX_NETWORK_ID ? 1 : m_NextId + 1;
    // When every id is taken, the element stays registered without an id.
    if (m_IdMap.count(m_NextId)) return;
    SetNetworkId(pElement, m_NextId);
    // m_NextId can reach MAX_NETWORK_ID + 1, and the range check on the next call brings it back
    // to 1.
    ++m_NextId;
}

void CNetObjectMgr::OnPendingParentChanged(CNetObject* pElement, int32_t previous) {
    // The counter covers registered elements only; registration counts an existing pending id
    // itself.
    if (!pElement->IsRegistered()) return;
    const bool wasPending = previous != INVALID_NETWORK_ID, isPending = pElement->m_PendingParentId != INVALID_NETWORK_ID;
    if (isPending && !wasPending) ++m_PendingParents;
    else if (wasPending && !isPending && m_PendingParents > 0) --m_PendingParents;
}

void CNetObjectMgr::ResolvePendingParents(CNetObject* pElement) {
    // A resolved pending id is cleared, so a later element that reuses the id is not adopted too.
    if (pElement->m_PendingParentId != INVALID_NETWORK_ID) {
        if (CNetObject* pParent = GetObjectFromId(pElement->m_PendingParentId)) {
            // Even if SetParent fails, because of a cycle or a full parent, the pending id is
            // still cleared.
            pElement->SetParent(pParent);
            pElement->SetPendingParentId(INVALID_NETWORK_ID);
        }
    }
    // With nothing pending anywhere, the full scan for waiting children is skipped.
    if (m_PendingParents == 0) return;
    const int32_t id = pElement->m_NetworkId;
    ForEach([&](CNetObject& child) {
        if (&child == pElement || child.m_PendingParentId != id) return;
        // The child is held while SetParent runs, since announcing or detaching could drop its
        // last reference.
        Strong<CNetObject> pKeep(&child);
        child.SetParent(pElement);
        child.SetPendingParentId(INVALID_NETWORK_ID);
    });
}

// ---------------------------------------------------------------------------------------------
// Registration and destruction

bool CNetObjectMgr::MoveResourceShare(CBaseObject* pFrom, CBaseObject* pTo) {
    if (pFrom == pTo) return true;
    // Room is checked before anything is removed, so a failure leaves the share untouched.
    if (!m_ResourceShare.HasRoom(pTo)) return false;
    m_ResourceShare.Remove(pFrom);
    m_ResourceShare.Add(pTo);
    return true;
}

bool CNetObjectMgr::RegisterNetObject(CNetObject* pElement) {
    if (!pElement) return false;
    // Registering twice succeeds without doing anything.
    if (pElement->IsRegistered()) return true;
    // An element whose destruction began would stay in the table for good: it cannot be destroyed
    // a second time.
    if (pElement->HasFlag(NETOBJECT_DELETING)) return false;
    const size_t slot = m_Occupied.FindFirstClear();
    // FindFirstClear returns MAX_ELEMENTS or more when the table is full.
    if (slot >= MAX_ELEMENTS || !m_ResourceShare.HasRoom(pElement->GetResource())) return false;

    m_ResourceShare.Add(pElement->GetResource());
    pElement->m_pManager = this;
    pElement->SetFlag(NETOBJECT_REGISTERED, true);
    pElement->m_Slot = slot;
    m_Slots[slot] = pElement;
    m_Occupied.Set(slot);
    if (pElement->m_NetworkId == INVALID_NETWORK_ID) {
        // An id is assigned only when a transport exists. A preset id is mapped only if it is
        // free; otherwise the element keeps the id but the map does not lead to it.
        if (m_pMachines && GetTransport()) AssignId(pElement);
    } else if (!m_IdMap.count(pElement->m_NetworkId)) {
        m_IdMap[pElement->m_NetworkId] = pElement;
    }
    // This is the table's own reference, released in DestroyObject or ReleaseAll.
    pElement->AddRef();
    if (pElement->m_PendingParentId != INVALID_NETWORK_ID) ++m_PendingParents;
    // During a sync round, a slot that is reused starts with a fresh record.
    if (m_bSyncRound) m_SyncRecords[slot].m_Round = 0;

    pElement->CreateNetSyncData();
    pElement->CreateNetBlender();
    pElement->OnCreated();
    // OnCreated may unregister the element or drop its id, so both are checked again before
    // pending parents are resolved.
    if (pElement->IsRegistered() && pElement->m_NetworkId != INVALID_NETWORK_ID) ResolvePendingParents(pElement);
    // Registered in the middle of a streaming tick: every remaining client considers it.
    if (m_bStreamingTick && pElement->IsRegistered()) m_StreamingIndex.AddEverywhere(static_cast<uint32_t>(slot));
    return true;
}

bool CNetObjectMgr::DestroyObject(CNetObject* pElement, bool inform, bool force) {
    // Null, already-deleting and undeletable elements all return false.
    if (!pElement || pElement->HasFlag(NETOBJECT_DELETING) || !pElement->CanBeDeleted()) return false;
    Strong<CNetObject> pKeep(pElement);
    pElement->SetFlag(NETOBJECT_DELETING, true);
    const bool allowed = Trigger(NETOBJECT_EVENT_DESTROY, pElement, nullptr);
    // A refusal from the event cancels destruction only for an element without a network id; an
    // element with an id is destroyed anyway.
    if (pElement->m_NetworkId == INVALID_NETWORK_ID && !allowed && !force) {
        pElement->SetFlag(NETOBJECT_DELETING, false);
        return false;
    }

    if (m_bServerMode && pElement->m_NetworkId != INVALID_NETWORK_ID) {
        CElementDelete message;
        message.m_Ids.push_back(pElement->m_NetworkId);
        // In server mode every machine is told about the deletion, including those that never had
        // the element.
        if (auto pPacket = BuildMessage(message)) SendEveryonePacket(pPacket.Get());
        ClearCreated(pElement);
    }
    // Outside server mode the server would be told here when inform is set; this manager always is one.

    if (!pElement->IsRegistered()) return true;
    if (m_pMachines) {
        for (int32_t index = 0; index < CNetMachines::MAX_MACHINES; ++index) {
            CNetMachine* pMachine = m_pMachines->Get(index);
            // Any machine whose player is this element loses its player.
            if (pMachine && pMachine->GetPlayer() == pElement) pMachine->SetPlayer(nullptr);
        }
    }
    if (m_pEvents) m_pEvents->RemoveNetObjectHandlers(pElement);
    pElement->m_Data.Clear();
    // Remove destroys the children first, so a subtree goes in one call.
    pElement->Remove();
    SetNetworkId(pElement, INVALID_NETWORK_ID);
    // Cleared again for the case where server mode skipped the clear above.
    ClearCreated(pElement);
    pElement->m_ClientState.fill(NETOBJECT_CLIENT_EXISTS);
    pElement->ClearWeakReferences();
    m_ResourceShare.Remove(pElement->m_pResource.Get());
    pElement->m_pResource = nullptr;
    // A destroyed element has no syncer (a script may still hold it); unregistered, this tells no one.
    pElement->m_pSyncer = nullptr;
    if (pElement->m_PendingParentId != INVALID_NETWORK_ID && m_PendingParents > 0) --m_PendingParents;
    const size_t slot = pElement->m_Slot;
    // The slot is freed only while it still holds this element.
    if (slot < MAX_ELEMENTS && m_Slots[slot] == pElement) {
        m_Slots[slot] = nullptr;
        m_Occupied.Reset(slot);
        if (m_bSyncRound) m_SyncRecords[slot].m_Round = 0;
    }
    pElement->SetFlag(NETOBJECT_REGISTERED, false);
    // Once the map is empty, ids restart; AssignId turns 0 into 1.
    if (m_IdMap.empty()) m_NextId = 0;
    pElement->Release(); // the table's reference
    return true;
}

size_t CNetObjectMgr::DestroyElementsOfResource(CBaseObject* pResource) {
    if (!pResource) return 0;
    // Collected first: destroying an element changes the table (children go with their parent).
    std::vector<Strong<CNetObject>> owned;
    ForEach([&](CNetObject& element) {
        if (element.GetResource() == pResource) owned.emplace_back(&element);
    });
    size_t destroyed = 0;
    for (const Strong<CNetObject>& pElement : owned)
        if (pElement->IsRegistered()) destroyed += DestroyObject(pElement.Get(), true, false);
    return destroyed;
}

// ---------------------------------------------------------------------------------------------
// Created bits

void CNetObjectMgr::MarkCreated(CNetObject* pElement, int32_t index) {
    // Out-of-range and already-created indexes are ignored, which keeps m_CreatedCount equal to
    // the number of created bits.
    if (index < 0 || index >= CNetObject::MAX_CLIENTS || pElement->IsCreatedFor(index)) return;
    pElement->m_ClientState[static_cast<size_t>(index)] |= NETOBJECT_CLIENT_CREATED;
    ++pElement->m_CreatedCount;
    // For example, created for client 5 and then client 2 gives a first index of 2.
    if (pElement->m_FirstCreatedFor == -1 || pElement->m_FirstCreatedFor > index) pElement->m_FirstCreatedFor = index;
    if (pElement->IsRegistered()) m_Created[static_cast<size_t>(index)].Set(pElement->m_Slot);
}

void CNetObjectMgr::MarkNotCreated(CNetObject* pElement, int32_t index) {
    if (!pElement->IsCreatedFor(index)) return;
    pElement->m_ClientState[static_cast<size_t>(index)] &= static_cast<uint8_t>(~NETOBJECT_CLIENT_CREATED);
    --pElement->m_CreatedCount;
    // Removing the first index searches upward for the next one: with clients 2 and 5 created,
    // removing 2 gives 5; with none left, it becomes -1.
    if (pElement->m_FirstCreatedFor == index) {
        pElement->m_FirstCreatedFor = -1;
        for (int32_t next = index + 1; next < CNetObject::MAX_CLIENTS; ++next) {
            if (pElement->IsCreatedFor(next)) {
                pElement->m_FirstCreatedFor = next;
                break;
            }
        }
    }
    if (pElement->IsRegistered()) m_Created[static_cast<size_t>(index)].Reset(pElement->m_Slot);
}

void CNetObjectMgr::ClearCreated(CNetObject* pElement) {
    if (pElement->m_CreatedCount > 0) {
        // The scan starts at the first created index, clamped to 0.
        for (int32_t index = std::max(pElement->m_FirstCreatedFor, 0); index < CNetObject::MAX_CLIENTS; ++index) {
            if (!pElement->IsCreatedFor(index)) continue;
            pElement->m_ClientState[static_cast<size_t>(index)] &= static_cast<uint8_t>(~NETOBJECT_CLIENT_CREATED);
            if (pElement->IsRegistered()) m_Created[static_cast<size_t>(index)].Reset(pElement->m_Slot);
        }
    }
    pElement->m_CreatedCount = 0;
    pElement->m_FirstCreatedFor = -1;
}

void CNetObjectMgr::ForgetForMachine(CNetObject* pElement, CNetMachine* pMachine) {
    MarkNotCreated(pElement, pMachine->m_Index);
    // The syncer is cleared only when that machine held it.
    if (pElement->GetSyncer() == pMachine) pElement->SetSyncer(nullptr, false);
}

// ---------------------------------------------------------------------------------------------
// Sending

bool CNetObjectMgr::SendObjectRelatedPacket(const Packet* pPacket, const CNetObject* pElement) const {
    // False means no machines or an unregistered element; a missing packet or no creating client
    // still returns true.
    if (!m_pMachines || !pElement || !pElement->IsRegistered()) return false;
    if (!pPacket || pElement->m_FirstCreatedFor < 0) return true;
    int32_t remaining = pElement->m_CreatedCount;
    // The loop ends once m_CreatedCount created clients have been seen.
    for (int32_t index = pElement->m_FirstCreatedFor; index < CNetObject::MAX_CLIENTS && remaining > 0; ++index) {
        if (!pElement->IsCreatedFor(index)) continue;
        --remaining;
        CNetMachine* pMachine = m_pMachines->Get(index);
        // Clients that are not in game and console machines are counted but not sent the packet.
        if (pMachine && pMachine->m_bInGame && !pMachine->m_bConsole) pMachine->SendPacket(pPacket);
    }
    return true;
}

void CNetObjectMgr::SendPacketExcluding(const Packet* pPacket, const CNetMachine* pExcluded) const {
    if (m_pMachines && pPacket) m_pMachines->SendToAllExcept(pExcluded, pPacket);
}

void CNetObjectMgr::SendEveryonePacket(const Packet* pPacket) const {
    // Client by client rather than a broadcast of the transport: a peer that was not admitted (or never
    // asked to be) learns nothing of the world.
    if (m_pMachines && pPacket) m_pMachines->SendToAll(pPacket, PACKET_PRIORITY_LOW, PACKET_FLAGS_RELIABLE, 0);
}

// ---------------------------------------------------------------------------------------------
// Messages from clients

bool CNetObjectMgr::ProcessPacket(CNetMachine* pMachine, uint32_t id, Stream* pStream) {
    // True for the three handled ids, false for any other id or a null argument.
    if (!pMachine || !pStream) return false;
    switch (id) {
    case PACKET_ELEMENT_SYNC:
        HandleElementSync(pMachine, pStream);
        // With replay delivery, SendSync is called for the sending machine right after its sync is
        // applied.
        if (m_SyncDelivery.m_Method == NET_SYNC_REPLAY) SendSync(pMachine, m_SyncDelivery.m_Priority, m_SyncDelivery.m_Flags);
        return true;
    case PACKET_ELEMENT_DELETE: HandleElementDelete(pMachine, pStream); return true;
    case PACKET_REQUEST_SYNCER: HandleRequestSyncer(pMachine, pStream); return true;
    default: return false;
    }
}

void CNetObjectMgr::HandleElementSync(CNetMachine* pMachine, Stream* pStream) {
    // Whoever sends a record is believed, syncer or not; a stale or unknown id only skips its record.
    CElementRecordReader records(pStream);
    int32_t type = 0, id = -1;
    const uint8_t* pPayload = nullptr;
    size_t size = 0;
    while (records.Next(type, id, pPayload, size)) {
        CNetObject* pElement = GetObjectFromId(id);
        if (!pElement) continue;
        Strong<CNetObject> pKeep(pElement);
        // Each record gets a stream bounded to its own payload, so a reader that stops early does
        // not shift the next record.
        CMemoryStream payload(pPayload, size);
        pElement->ReadSyncPacket(&payload);
    }
}

void CNetObjectMgr::HandleElementDelete(CNetMachine* pMachine, Stream* pStream) {
    const int32_t index = pMachine->m_Index;
    // A sender without a client index is ignored.
    if (index < 0 || index >= CNetObject::MAX_CLIENTS) return;
    CBinaryReader reader(pStream);
    uint16_t count = 0;
    // The layout is a uint16 count followed by that many int32 ids; a truncated stream stops
    // processing at the first short read.
    if (!reader.ReadUInt16(count)) return;
    for (uint16_t i = 0; i < count; ++i) {
        int32_t id = -1;
        if (!reader.ReadInt32(id)) return;
        CNetObject* pElement = GetObjectFromId(id);
        if (!pElement) continue;
        Strong<CNetObject> pKeep(pElement);
        MarkNotCreated(pElement, index);
        // The element is destroyed when the sender was its syncer and it must always exist for the
        // syncer, or when it is transient and no client has it any more.
        if (pElement->GetSyncer() == pMachine && pElement->HasFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER))
            DestroyObject(pElement, true, false);
        else if (pElement->HasFlag(NETOBJECT_TRANSIENT) && !pElement->IsCreatedForAnyone())
            DestroyObject(pElement, true, false);
    }
}

void CNetObjectMgr::HandleRequestSyncer(CNetMachine* pMachine, Stream* pStream) {
    CRequestSyncer request;
    if (!ReadMessage(pStream, request)) return;
    CNetObject* pElement = GetObjectFromId(request.m_Id);
    // A forced syncer or a machine the element refuses leaves the syncer unchanged.
    if (pElement && pElement->CanBeSyncer(pMachine) && !pElement->HasFlag(NETOBJECT_FORCED_SYNCER))
        pElement->SetSyncer(pMachine, false);
}

void CNetObjectMgr::OnMachineLeft(CNetMachine* pMachine) {
    if (!pMachine) return;
    // The machine is held so that destroying its elements or player cannot free it mid-loop.
    Strong<CNetMachine> pKeepMachine(pMachine);
    const int32_t index = pMachine->m_Index;
    const bool indexed = index >= 0 && index < CNetObject::MAX_CLIENTS;
    ForEach([&](CNetObject& element) {
        Strong<CNetObject> pKeep(&element);
        // The client loses the element before the syncer changes, so the departing peer is not sent
        // a syncer message for every element it synced.
        if (indexed) {
            MarkNotCreated(&element, index);
            // The state byte is reset to the exists bit alone, dropping everything else recorded
            // for that client.
            element.m_ClientState[static_cast<size_t>(index)] = NETOBJECT_CLIENT_EXISTS;
        }
        if (element.GetSyncer() == pMachine) element.SetSyncer(nullptr, false);
        if (element.HasFlag(NETOBJECT_TRANSIENT) && !element.IsCreatedForAnyone()) DestroyObject(&element, true, false);
    });
    // The whole created set for that index is emptied at once after the loop.
    if (indexed) m_Created[static_cast<size_t>(index)].Clear();
    // The departing machine's player is destroyed and then detached, even if destruction was
    // refused.
    if (CNetObject* pPlayer = pMachine->GetPlayer()) DestroyObject(pPlayer, true, false);
    pMachine->SetPlayer(nullptr);
}
