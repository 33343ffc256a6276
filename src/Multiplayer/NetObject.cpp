/*
 * Keeps one replicated element's own state and sends each change to the clients that have the
 * element. The setters change local state first and then call Announce, which builds the message
 * only when the element is registered, created for at least one client and has a manager, and
 * hands it to the manager's SendObjectRelatedPacket. The tree is a parent pointer plus a fixed
 * array of child slots that SetParent and DetachChild keep in step on both sides. Each client
 * index has a state byte holding an exists bit, set here, and a created bit, kept by the manager.
 * Create records carry syncer, parent id, dimension, name and data; reading one applies them
 * through the same setters, so the parent arrives as a pending id for the manager to resolve.
 */
#include "Multiplayer/NetObject.h"

#include "Engine/Clock.h"
#include "Engine/Log.h"
#include "Multiplayer/ElementMessages.h"
#include "Multiplayer/NetMachines.h"
#include "Multiplayer/NetObjectMgr.h"

#include <cmath>
#include <cstring>
#include <limits>

using namespace Tessera3D;

// With an infinite stream-out distance, no finite distance ever exceeds it.
CNetObject::CNetObject(CNetObjectMgr* pManager)
    : m_StreamOutDistance(std::numeric_limits<float>::infinity()), m_pManager(pManager) {
    // Every client starts with the exists bit and no created bit.
    m_ClientState.fill(NETOBJECT_CLIENT_EXISTS);
}

CNetObject::~CNetObject() {
    // Elements leave the tree and the name map through the manager; one that is dropped without it
    // must still leave no pointer to itself behind.
    if (m_pParent) m_pParent->DetachChild(this);
    // Each child is orphaned and its slot nulled, so no child keeps a pointer to the dying parent.
    for (CNetObject*& pChild : m_Children) {
        if (pChild) pChild->m_pParent = nullptr;
        pChild = nullptr;
    }
    // The name is unmapped only while the map still points here, because MapName lets a later
    // element take over the same name.
    if (m_bHasName && m_pManager && m_pManager->GetObjectFromName(m_Name.c_str()) == this) m_pManager->UnmapName(m_Name);
}

CArgument* CNetObject::CreateArgument() {
    auto* pValue = new CArgumentNetObject(this);
    pValue->SetLookupContext(m_pManager);
    return pValue;
}

// When the base class has no reflected class, the manager's element class is used; an unmanaged
// element without one yields null.
ReflectedClass* CNetObject::GetReflectedClass() const {
    if (ReflectedClass* pClass = CBaseObject::GetReflectedClass()) return pClass;
    return m_pManager ? m_pManager->m_pElementClass : nullptr;
}

bool CNetObject::SetResource(CBaseObject* pResource) {
    // While registered, the manager must first move the resource share; if the new resource has no
    // room, the old resource stays and false is returned. An unregistered element switches freely.
    if (IsRegistered() && m_pManager && !m_pManager->MoveResourceShare(m_pResource.Get(), pResource)) return false;
    m_pResource = pResource;
    return true;
}

bool CNetObject::WriteIdentifier(Stream* pStream) const {
    CBinaryWriter writer(pStream);
    // The identifier is the type followed by the network id, each an int32; a failed first write
    // skips the second.
    return writer.WriteInt32(m_Type) && writer.WriteInt32(m_NetworkId);
}

void CNetObject::StampSyncTime() { m_LastSyncTime = OS::GetMillisecondsSinceStart(); }

void CNetObject::SendToClientsWithElement(const Packet* pPacket) const {
    // Nothing is sent without a packet or a manager.
    if (pPacket && m_pManager) m_pManager->SendObjectRelatedPacket(pPacket, this);
}

namespace {

// Builds a message about an element only when some client is there to receive it.
template <typename TMessage>
void Announce(const CNetObject& element, const TMessage& message) {
    if (!element.IsRegistered() || !element.IsCreatedForAnyone() || !element.GetManager()) return;
    // A message that fails to build sends nothing.
    if (auto pPacket = BuildMessage(message)) element.GetManager()->SendObjectRelatedPacket(pPacket.Get(), &element);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Syncer

CNetMachine* CNetObject::GetSyncer() const { return m_pSyncer.Get(); }

int32_t CNetObject::GetSyncerId() const {
    CNetMachine* pSyncer = m_pSyncer.Get();
    // Yields -1 when there is no syncer, the same value used on the wire.
    return pSyncer ? pSyncer->m_Index : -1;
}

void CNetObject::SetSyncer(CNetMachine* pMachine, bool forced) {
    if (pMachine != m_pSyncer.Get()) {
        // A transient element that leaves its previous syncer also loses the
        // always-exist-for-syncer rule.
        if (m_pSyncer && HasFlag(NETOBJECT_TRANSIENT)) SetFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, false);
        m_pSyncer = pMachine;
        if (IsRegistered() && m_pManager && m_pManager->IsLocalMachine(pMachine)) Log("Became syncer of %i", m_NetworkId);
        CElementSyncer message;
        message.m_Id = m_NetworkId;
        message.m_Syncer = pMachine ? pMachine->m_Index : -1;
        // Only a real change is announced; the forced flag below is updated on every call.
        Announce(*this, message);
    }
    if (pMachine) {
        // Calling again with the same machine and forced false drops the forcing.
        SetFlag(NETOBJECT_FORCED_SYNCER, forced);
    } else {
        SetFlag(NETOBJECT_FORCED_SYNCER, false);
        if (HasFlag(NETOBJECT_TRANSIENT)) SetFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, false);
    }
}

void CNetObject::SetSyncerId(int32_t index) {
    // A forced syncer ignores remote and record-driven changes. If the table yields no machine for
    // the index, the syncer is cleared.
    if (HasFlag(NETOBJECT_FORCED_SYNCER)) return;
    CNetMachines* pMachines = m_pManager ? m_pManager->GetMachines() : nullptr;
    SetSyncer(pMachines ? pMachines->Get(index) : nullptr, false);
}

// ---------------------------------------------------------------------------------------------
// Tree

bool CNetObject::IsAncestorOrSelf(const CNetObject* pElement) const {
    // Walks up from pElement, so the result is true when pElement is this element or one of its
    // descendants.
    for (const CNetObject* p = pElement; p; p = p->m_pParent)
        if (p == this) return true;
    return false;
}

void CNetObject::DetachChild(CNetObject* pChild) {
    // Matching slots are nulled in place and the array is never compacted, so free slots can sit
    // anywhere.
    for (CNetObject*& pSlot : m_Children)
        if (pSlot == pChild) pSlot = nullptr;
}

void CNetObject::SendParent() const {
    CElementParent message;
    message.m_Id = m_NetworkId;
    // A root element announces INVALID_NETWORK_ID as its parent.
    message.m_Parent = m_pParent ? m_pParent->m_NetworkId : INVALID_NETWORK_ID;
    Announce(*this, message);
}

bool CNetObject::SetParent(CNetObject* pParent) {
    if (pParent == m_pParent) return false;
    if (pParent) {
        // A failed attach keeps the current parent; a cycle would make destruction and dimension
        // lookups walk forever.
        if (IsAncestorOrSelf(pParent)) return false;
        // The parent is full only when none of its child slots is null.
        bool full = true;
        for (CNetObject* pSlot : pParent->m_Children) full &= pSlot != nullptr;
        if (full) return false;
    }
    // Detaching comes before attaching, so the element is never listed under two parents.
    if (m_pParent) {
        m_pParent->DetachChild(this);
        m_pParent = nullptr;
    }
    if (pParent) {
        for (CNetObject*& pSlot : pParent->m_Children) {
            if (!pSlot) {
                pSlot = this;
                break;
            }
        }
        m_pParent = pParent;
    }
    // Every successful change is announced, including detaching to no parent.
    SendParent();
    return true;
}

void CNetObject::SetPendingParentId(int32_t id) {
    const int32_t previous = m_PendingParentId;
    m_PendingParentId = id;
    // The manager gets the old value so it can adjust its count of pending parents.
    if (m_pManager) m_pManager->OnPendingParentChanged(this, previous);
}

void CNetObject::Remove() {
    // The reference keeps this element alive while destroying its children drops references to it.
    Strong<CNetObject> pKeep(this);
    if (m_pParent) SetParent(nullptr);
    // A copy is iterated because each child's destruction or SetParent rewrites m_Children.
    const auto children = m_Children;
    for (CNetObject* pChild : children) {
        if (!pChild) continue;
        Strong<CNetObject> pKeepChild(pChild);
        // Children are destroyed without inform or force, so a veto from the destroy event can
        // stop each one.
        const bool destroyed = m_pManager && m_pManager->DestroyObject(pChild, false, false);
        // A child that refuses, or one the table never held, is let go instead.
        if (!destroyed || pChild->m_pParent == this) pChild->SetParent(nullptr);
    }
    // The name map entry goes, but m_Name and m_bHasName are left as they were.
    ReleaseName();
}

// ---------------------------------------------------------------------------------------------
// Name and dimension

void CNetObject::ReleaseName() {
    if (m_bHasName && m_pManager) m_pManager->UnmapName(m_Name);
}

// A null name gives length 0 and clears the name.
void CNetObject::SetName(const char* pName) { SetName(pName, pName ? strlen(pName) : 0); }

void CNetObject::SetName(const char* pName, size_t length) {
    if (m_bHasName) {
        ReleaseName();
        m_Name.clear();
        m_bHasName = false;
    }
    if (pName) {
        m_Name.assign(pName, length);
        m_bHasName = true;
        // MapName overwrites any element that held the same name before.
        if (m_pManager) m_pManager->MapName(m_Name, this);
    }
    CElementName message;
    message.m_Id = m_NetworkId;
    message.m_Name = m_Name;
    // The name is announced on every call, even when it did not change or was cleared.
    Announce(*this, message);
}

void CNetObject::SetDimension(int32_t dimension) {
    // An unchanged dimension sends nothing.
    if (dimension == m_Dimension) return;
    m_Dimension = dimension;
    CElementDimension message;
    message.m_Id = m_NetworkId;
    message.m_Dimension = dimension;
    Announce(*this, message);
}

// ---------------------------------------------------------------------------------------------
// Streaming and sync rules

bool CNetObject::CanSendSync() const {
    if (!HasFlag(NETOBJECT_SEND_SYNC) || !HasFlag(NETOBJECT_NETWORKED)) return false;
    // While attached, an element flagged only-sync-if-detached sends no sync at all.
    return !(m_pParent && HasFlag(NETOBJECT_ONLY_SYNC_IF_DETACHED));
}

bool CNetObject::CanSendSync(CNetMachine* pMachine) const {
    if (!HasFlag(NETOBJECT_SEND_SYNC) || !HasFlag(NETOBJECT_NETWORKED)) return false;
    // For one machine, the detached rule applies only when the parent itself exists for that
    // machine.
    if (m_pParent && HasFlag(NETOBJECT_ONLY_SYNC_IF_DETACHED) && pMachine && m_pParent->IsCreatedFor(pMachine->m_Index))
        return false;
    CNetMachine* pSyncer = m_pSyncer.Get();
    // There must be a syncer, and it is never sent its own updates back.
    return pSyncer && pSyncer != pMachine;
}

bool CNetObject::CanExistForMachine(CNetMachine* pMachine) const {
    if (!HasFlag(NETOBJECT_NETWORKED) || !pMachine) return false;
    return ExistsFor(pMachine->m_Index) && HasFlag(NETOBJECT_DEFAULT_EXISTANCE);
}

bool CNetObject::GetDistanceToMachine(CNetMachine* pMachine, float& distance) const {
    CNetObject* pPlayer = pMachine ? pMachine->GetPlayer() : nullptr;
    CVector3D from;
    // On false, distance keeps its old value. The result is false when the machine has no player
    // or either position is unavailable.
    return pPlayer && pPlayer->GetPosition(from) && GetDistanceFrom(from, distance);
}

bool CNetObject::GetDistanceFrom(const CVector3D& from, float& distance) const {
    CVector3D to;
    if (!GetPosition(to)) return false;
    const CVector3D d = to - from;
    // Euclidean length, e.g. a difference of (3, 4, 0) gives 5.
    distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    return true;
}

void CNetObject::SetExistsFor(int32_t index, bool exists) {
    if (!InRange(index)) return;
    uint8_t& state = m_ClientState[static_cast<size_t>(index)];
    // Only the exists bit changes; the created bit is kept.
    state = exists ? static_cast<uint8_t>(state | NETOBJECT_CLIENT_EXISTS) : static_cast<uint8_t>(state & ~NETOBJECT_CLIENT_EXISTS);
}

void CNetObject::ClearExistsFor() {
    // Every client gets its exists bit back; created bits are left alone.
    for (uint8_t& state : m_ClientState) state |= NETOBJECT_CLIENT_EXISTS;
}

// ---------------------------------------------------------------------------------------------
// Records

bool CNetObject::WriteCreatePacket(Stream* pStream) {
    CElementBaseRecord record;
    // No syncer is written as -1.
    record.m_Syncer = GetSyncerId();
    record.m_Parent = m_pParent ? m_pParent->m_NetworkId : INVALID_NETWORK_ID;
    record.m_Dimension = m_Dimension;
    record.m_Name = m_Name;
    record.SetData(m_Data);
    CBinaryWriter writer(pStream);
    // A writer error counts as failure even when Write itself succeeded.
    const bool written = record.Write(writer) && !writer.HasError();
    // The sync time is stamped whether or not writing succeeded.
    StampSyncTime();
    return written;
}

bool CNetObject::ReadCreatePacket(Stream* pStream) {
    CElementBaseRecord record;
    record.m_pLookupContext = m_pManager;
    CBinaryReader reader(pStream);
    if (!record.Read(reader) || reader.HasError()) return false;
    // Each field goes through its setter, so a registered element announces it. A forced syncer is
    // left unchanged.
    SetSyncerId(record.m_Syncer);
    // The parent is only recorded as a pending id, and the manager attaches it once that id is
    // registered.
    SetPendingParentId(record.m_Parent);
    SetDimension(record.m_Dimension);
    SetName(record.m_Name.c_str(), record.m_Name.size());
    // Data arrives with sync off. Keys that are absent from the record keep their current values.
    for (const auto& [key, value] : record.m_Data) SetData(key.c_str(), value.Get(), false);
    return true;
}

bool CNetObject::WriteSyncPacket(Stream* pStream) {
    // Only stamps the time; the stream is neither written nor read.
    StampSyncTime();
    return true;
}

bool CNetObject::ReadSyncPacket(Stream* pStream) {
    StampSyncTime();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Data

bool CNetObject::SetData(const char* pKey, const CArgument* pValue, bool sync) {
    // A null key changes nothing and returns false.
    if (!pKey) return false;
    if (!pValue || pValue->GetType() == ARGUMENT_NIL) {
        // Null removes the key and is announced like any other value (type 0, no payload).
        if (sync) {
            CElementData message;
            message.m_Id = m_NetworkId;
            message.m_Key = pKey;
            Announce(*this, message);
        }
        m_Data.Remove(pKey);
        return true;
    }
    CArgument* pClone = pValue->Clone();
    // A clone that fails leaves the data unchanged and is not announced.
    if (!pClone) return false;
    if (sync) {
        CElementData message;
        message.m_Id = m_NetworkId;
        message.m_Key = pKey;
        // The announcement uses the clone that is stored next, not the caller's value.
        message.m_Value = pClone;
        Announce(*this, message);
    }
    m_Data.Set(pKey, pClone);
    return true;
}

bool CNetObject::RemoveData(const char* pKey) {
    // A missing key sends nothing and returns false.
    if (!m_Data.Remove(pKey)) return false;
    CElementData message;
    message.m_Id = m_NetworkId;
    message.m_Key = pKey;
    Announce(*this, message);
    return true;
}

void CNetObject::ClearData() {
    // The clear is announced even when there was no data.
    m_Data.Clear();
    CElementDataClear message;
    message.m_Id = m_NetworkId;
    Announce(*this, message);
}
