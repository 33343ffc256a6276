/*
 * Server-side ped element that tracks the ped's vehicle, seat, weapon and sync state, writes and
 * reads its create and sync records, and tells clients and scripts about changes. The vehicle link
 * is held only as a network id in m_VehicleId and is looked up through the manager each time it is
 * needed. SetVehicleSeat keeps the occupant counts of both the old and the new vehicle up to date.
 * ReadSyncPacket reads a whole CPedSync before ApplyPedSync changes anything, and the record
 * layout after the common fields depends on IsGameIV.
 */
#include "Ped.h"

#include "Vehicle.h"

#include "Engine/ArgumentArray.h"
#include "Engine/BinaryReader.h"
#include "Engine/BinaryWriter.h"
#include "Multiplayer/EntityMessages.h"
#include "Multiplayer/NetMachine.h"
#include "Multiplayer/NetObjectMgr.h"

using namespace Tessera3D;

namespace {

// A blob is a 16-bit length followed by that many bytes. A length above MAX_BLOB_LENGTH fails
// before the resize, so the vector never grows past that limit. A length of 0 gives an empty blob
// and reads nothing more.
bool ReadBlob(CBinaryReader& reader, std::vector<uint8_t>& blob) {
    uint16_t length = 0;
    if (!reader.ReadUInt16(length) || length > CServerPed::MAX_BLOB_LENGTH) return false;
    blob.resize(length);
    return length == 0 || reader.ReadBytes(blob.data(), length);
}

// The size is cut to 16 bits. Every caller passes either a blob that passed IsSendableBlob or an
// empty one, so the prefix always matches the bytes written.
bool WriteBlob(CBinaryWriter& writer, const std::vector<uint8_t>& blob) {
    return writer.WriteUInt16(static_cast<uint16_t>(blob.size())) && writer.WriteBytes(blob.data(), blob.size());
}

// An empty blob is not sendable. The IV layout then writes length 0, and the other layout writes
// flag 0 and no blob.
bool IsSendableBlob(const std::vector<uint8_t>& blob) { return !blob.empty() && blob.size() <= CServerPed::MAX_BLOB_LENGTH; }

} // namespace

CServerPed::CServerPed(CNetObjectMgr* pManager, IGameElementHost* pHost) : CServerPhysical(pManager, pHost) {
    SetType(ELEMENT_PED);
}

// Both heading fields are set, so the next sync record sends the new heading in both slots.
void CServerPed::SetHeading(float heading) {
    CServerEntity::SetHeading(heading);
    m_Heading = heading;
    m_SecondHeading = heading;
}

// Returns null when the id does not resolve or the object it names is not a vehicle.
CServerVehicle* CServerPed::GetVehicle() const {
    CNetObjectMgr* pManager = GetManager();
    CNetObject* pElement = pManager ? pManager->GetObjectFromId(m_VehicleId) : nullptr;
    return pElement && pElement->IsType(ELEMENT_VEHICLE) ? static_cast<CServerVehicle*>(pElement) : nullptr;
}

// With no vehicle, the vehicle id is cleared but the ped keeps m_Seat. The message still carries
// the seat that was passed in.
void CServerPed::SetVehicleEnteringState(CServerVehicle* pVehicle, uint8_t seat, eVehicleEnteringState state) {
    Strong<CNetObject> pKeep(this);
    m_VehicleState = state;
    if (pVehicle) {
        SetVehicleSeat(pVehicle->GetNetworkId(), seat);
        CNetMachine* pSyncer = GetSyncer();
        if (pSyncer && GetManager()) GetManager()->CreateObjectsAsNeeded(pSyncer, ELEMENT_VEHICLE);
    } else {
        SetVehicleSeat(INVALID_NETWORK_ID, m_Seat);
    }
    // A ped that is not registered changes its state locally and sends nothing.
    if (!IsRegistered()) return;
    CPedVehicleState message;
    message.m_Ped = GetNetworkId();
    message.m_Vehicle = m_VehicleId;
    message.m_Seat = seat;
    message.m_State = static_cast<uint8_t>(state);
    if (auto pPacket = BuildMessage(message)) SendToClientsWithElement(pPacket.Get());
}

// Only the previous vehicle is recounted when the vehicle stays the same. For example, moving from
// vehicle 5 seat 0 to seat 1 recounts 5 once, while moving from 5 to 7 recounts both.
void CServerPed::SetVehicleSeat(int32_t vehicleId, uint8_t seat) {
    if (vehicleId == m_VehicleId && seat == m_Seat) return;
    const int32_t previous = m_VehicleId;
    m_VehicleId = vehicleId;
    m_Seat = seat;
    RecountVehicle(previous);
    if (vehicleId != previous) RecountVehicle(vehicleId);
}

// Ids that do not resolve to a vehicle are ignored.
void CServerPed::RecountVehicle(int32_t vehicleId) const {
    CNetObjectMgr* pManager = GetManager();
    CNetObject* pElement = pManager ? pManager->GetObjectFromId(vehicleId) : nullptr;
    if (pElement && pElement->IsType(ELEMENT_VEHICLE)) static_cast<CServerVehicle*>(pElement)->RecountOccupants();
}

void CServerPed::OnNetworkIdChanged() { RecountVehicle(m_VehicleId); }

// Only the current weapon is stored locally, truncated to 16 bits. The message carries the full
// 32-bit weapon and ammunition values.
void CServerPed::GiveWeapon(int32_t weapon, int32_t ammunition, bool current) {
    if (current) {
        m_Weapon = static_cast<uint16_t>(weapon);
        m_WeaponAmmunition = static_cast<uint16_t>(ammunition);
    }
    if (!IsRegistered()) return;
    CPedGiveWeapon message;
    message.m_Id = GetNetworkId();
    message.m_Weapon = weapon;
    message.m_Ammunition = ammunition;
    message.m_Current = current ? 1 : 0;
    if (auto pPacket = BuildMessage(message)) SendToClientsWithElement(pPacket.Get());
}

// Does nothing without a host. Otherwise the ped is the single argument of OnPedSpawn.
void CServerPed::OnSpawned() {
    IGameElementHost* pHost = GetHost();
    if (!pHost) return;
    CArgumentArray arguments(1);
    arguments.AddObject(this);
    pHost->TriggerGameEvent("OnPedSpawn", arguments);
}

// While its vehicle id resolves to any object, the ped exists for a machine only if that object
// was created for it, and a null machine gives false.
bool CServerPed::CanExistForMachine(CNetMachine* pMachine) const {
    CNetObjectMgr* pManager = GetManager();
    if (CNetObject* pVehicle = pManager ? pManager->GetObjectFromId(m_VehicleId) : nullptr)
        return pMachine && pVehicle->IsCreatedFor(pMachine->m_Index);
    return CServerPhysical::CanExistForMachine(pMachine);
}

// ---------------------------------------------------------------------------------------------
// Records

bool CServerPed::WriteCreatePacket(Stream* pStream) {
    // The create record is the base record followed by the ped type as an int32; ReadCreatePacket
    // reads them in the same order.
    if (!CServerPhysical::WriteCreatePacket(pStream)) return false;
    return CBinaryWriter(pStream).WriteInt32(m_PedType);
}

bool CServerPed::ReadCreatePacket(Stream* pStream) {
    if (!CServerPhysical::ReadCreatePacket(pStream)) return false;
    int32_t type = 0;
    if (!CBinaryReader(pStream).ReadInt32(type)) return false;
    m_PedType = type;
    return true;
}

// The common fields come first. IV then writes a length-prefixed blob; other games write
// ammunition, weapon state, armour and a byte, then a flag and an optional blob. ReadPedSync must
// match this order exactly.
bool CServerPed::WritePedSync(CBinaryWriter& writer) const {
    CVector3D position;
    GetPosition(position);
    if (!writer.WriteInt32(m_RelayedValue) || !WriteVector(writer, position) || !WriteVector(writer, m_RelayedVector) ||
        !WriteVector(writer, m_Velocity) || !writer.WriteFloat(m_Heading) || !writer.WriteFloat(m_SecondHeading) ||
        !writer.WriteFloat(m_Health) || !writer.WriteUInt8(static_cast<uint8_t>(m_VehicleState)) ||
        !writer.WriteInt32(m_VehicleId) || !writer.WriteUInt8(m_Seat) || !writer.WriteUInt16(m_Weapon))
        return false;
    if (IsGameIV()) {
        static const std::vector<uint8_t> empty;
        return WriteBlob(writer, IsSendableBlob(m_IVBlob) ? m_IVBlob : empty);
    }
    if (!writer.WriteUInt16(m_WeaponAmmunition) || !writer.WriteUInt16(m_WeaponClipAmmunition) ||
        !writer.WriteUInt8(m_WeaponState) || !writer.WriteFloat(m_Armour) || !writer.WriteUInt8(m_RelayedByte))
        return false;
    const bool blob = IsSendableBlob(m_ExtraBlob);
    if (!writer.WriteUInt8(blob ? 1 : 0)) return false;
    return !blob || WriteBlob(writer, m_ExtraBlob);
}

bool CServerPed::ReadPedSync(CBinaryReader& reader, CPedSync& sync) const {
    if (!reader.ReadInt32(sync.m_RelayedValue) || !ReadVector(reader, sync.m_Position) ||
        !ReadVector(reader, sync.m_RelayedVector) || !ReadVector(reader, sync.m_Velocity) ||
        !reader.ReadFloat(sync.m_Heading) || !reader.ReadFloat(sync.m_SecondHeading) || !reader.ReadFloat(sync.m_Health) ||
        !reader.ReadUInt8(sync.m_VehicleState) || !reader.ReadInt32(sync.m_VehicleId) || !reader.ReadUInt8(sync.m_Seat) ||
        !reader.ReadUInt16(sync.m_Weapon))
        return false;
    // The IV layout always has a blob, with no flag before it.
    if (IsGameIV()) return ReadBlob(reader, sync.m_Blob);
    uint8_t blob = 0;
    if (!reader.ReadUInt16(sync.m_WeaponAmmunition) || !reader.ReadUInt16(sync.m_WeaponClipAmmunition) ||
        !reader.ReadUInt8(sync.m_WeaponState) || !reader.ReadFloat(sync.m_Armour) || !reader.ReadUInt8(sync.m_RelayedByte) ||
        !reader.ReadUInt8(blob))
        return false;
    // Clearing first means a flag of 0 leaves an empty blob rather than a stale one.
    sync.m_Blob.clear();
    return !blob || ReadBlob(reader, sync.m_Blob);
}

// The seat goes through SetVehicleSeat so occupant counts follow the change. The blob is moved out
// of sync, and only the fields of the current game's layout are applied.
void CServerPed::ApplyPedSync(CPedSync& sync) {
    m_RelayedValue = sync.m_RelayedValue;
    m_RelayedVector = sync.m_RelayedVector;
    m_Velocity = sync.m_Velocity;
    m_Heading = sync.m_Heading;
    m_SecondHeading = sync.m_SecondHeading;
    m_Health = sync.m_Health;
    m_VehicleState = static_cast<eVehicleEnteringState>(sync.m_VehicleState);
    SetVehicleSeat(sync.m_VehicleId, sync.m_Seat);
    m_Weapon = sync.m_Weapon;
    if (IsGameIV()) {
        m_IVBlob = std::move(sync.m_Blob);
    } else {
        m_WeaponAmmunition = sync.m_WeaponAmmunition;
        m_WeaponClipAmmunition = sync.m_WeaponClipAmmunition;
        m_WeaponState = sync.m_WeaponState;
        m_Armour = sync.m_Armour;
        m_RelayedByte = sync.m_RelayedByte;
        m_ExtraBlob = std::move(sync.m_Blob);
    }
    // The position goes into the matrix, whose rotation follows the heading.
    SetMatrixHeading(m_Matrix, m_Heading);
    CServerEntity::SetPosition(sync.m_Position);

    // A seat above MAX_SEAT is kept in the ped but is not registered with the vehicle.
    if (m_VehicleId != INVALID_NETWORK_ID && m_Seat <= MAX_SEAT)
        if (CServerVehicle* pVehicle = GetVehicle()) pVehicle->SetOccupant(m_Seat, this);
}

bool CServerPed::WriteSyncPacket(Stream* pStream) {
    // The base sync record is written before the ped record.
    CNetObject::WriteSyncPacket(pStream);
    CBinaryWriter writer(pStream);
    return WritePedSync(writer);
}

// The ped changes only after its whole record has been read, so a short record leaves it as it
// was.
bool CServerPed::ReadSyncPacket(Stream* pStream) {
    CBinaryReader reader(pStream);
    CPedSync sync;
    if (!ReadPedSync(reader, sync)) return false;
    ApplyPedSync(sync);
    return CNetObject::ReadSyncPacket(pStream);
}
