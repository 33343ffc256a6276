/*
 * Serializes game messages to and from a binary stream. Each message type has a Write and a Read
 * that mirror each other field by field, in the same order and widths. Both stop and return false
 * at the first failed write or read, and Read also fails on a value outside its limit. Optional
 * fields depend on a flag, kind or action byte sent earlier in the same message, so Read decides
 * from that byte whether the next field exists. Variable blocks carry a length prefix that is
 * checked against a limit, except the IV peer messages, which take everything left in the stream.
 */
#include "Multiplayer/GameMessages.h"

using namespace Tessera3D;

// Wire form is a uint32 count followed by each path as a string, so a three-path request writes
// four values.
bool CGameFileCheckRequest::Write(CBinaryWriter& writer) const {
    if (!writer.WriteUInt32(static_cast<uint32_t>(m_Paths.size()))) return false;
    for (const std::string& path : m_Paths)
        if (!writer.WriteString(path)) return false;
    return true;
}

bool CGameFileCheckRequest::Read(CBinaryReader& reader) {
    uint32_t count = 0;
    if (!reader.ReadUInt32(count)) return false;
    // Clearing only after the count is read means a failed count read leaves the old list, while a
    // failed string read leaves the paths read so far and returns false.
    m_Paths.clear();
    for (uint32_t i = 0; i < count; ++i) {
        std::string path;
        // Each path is read with a limit of 4096.
        if (!reader.ReadString(path, 4096)) return false;
        m_Paths.push_back(std::move(path));
    }
    return true;
}

bool CGameFileCheckAnswer::Write(CBinaryWriter& writer) const {
    // The count sent is m_Count, not derived from m_Digests, and each digest follows as four
    // uint32 words; a reader expects exactly m_Count digests, so the two must agree.
    if (!writer.WriteUInt32(m_Count)) return false;
    for (const auto& digest : m_Digests)
        for (uint32_t word : digest)
            if (!writer.WriteUInt32(word)) return false;
    return true;
}

bool CGameFileCheckAnswer::Read(CBinaryReader& reader) {
    if (!reader.ReadUInt32(m_Count)) return false;
    m_Digests.clear();
    // No digest words are consumed in this case, m_Digests stays empty and m_Count keeps the
    // oversized value, so the caller sees the refusal through m_Count.
    if (m_Count > MAX_FILES) return true; // refused by its count alone
    // Each digest is four words, so two digests read eight uint32 values in order.
    for (uint32_t i = 0; i < m_Count; ++i) {
        std::array<uint32_t, 4> digest{};
        for (uint32_t& word : digest)
            if (!reader.ReadUInt32(word)) return false;
        m_Digests.push_back(digest);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Game messages of clients

bool CPedVehicleAction::Write(CBinaryWriter& writer) const {
    // The vehicle id is sent only when HasVehicle(m_Action) holds, giving two or three fields.
    if (!writer.WriteInt32(m_Ped) || !writer.WriteUInt8(m_Action)) return false;
    return !HasVehicle(m_Action) || writer.WriteInt32(m_Vehicle);
}

bool CPedVehicleAction::Read(CBinaryReader& reader) {
    if (!reader.ReadInt32(m_Ped) || !reader.ReadUInt8(m_Action)) return false;
    // The action byte just read decides whether a vehicle id follows, so both sides must agree on
    // HasVehicle for every later field to line up.
    return !HasVehicle(m_Action) || reader.ReadInt32(m_Vehicle);
}

bool CPedWasted::Write(CBinaryWriter& writer) const {
    // Order is ped, killer, then two bytes; Read must follow the same order.
    return writer.WriteInt32(m_Ped) && writer.WriteInt32(m_Killer) && writer.WriteUInt8(m_A) && writer.WriteUInt8(m_B);
}

bool CPedWasted::Read(CBinaryReader& reader) {
    return reader.ReadInt32(m_Ped) && reader.ReadInt32(m_Killer) && reader.ReadUInt8(m_A) && reader.ReadUInt8(m_B);
}

bool CPedFall::Write(CBinaryWriter& writer) const {
    return writer.WriteInt32(m_Ped) && writer.WriteInt32(m_A) && writer.WriteInt32(m_B) && writer.WriteUInt8(m_C);
}

bool CPedFall::Read(CBinaryReader& reader) {
    return reader.ReadInt32(m_Ped) && reader.ReadInt32(m_A) && reader.ReadInt32(m_B) && reader.ReadUInt8(m_C);
}

bool CPedActionA::Write(CBinaryWriter& writer) const {
    // m_C goes out as exactly four raw bytes with no length prefix, and Read fills the same four.
    return writer.WriteInt32(m_Ped) && writer.WriteUInt8(m_A) && writer.WriteInt32(m_B) && writer.WriteBytes(m_C.data(), 4);
}

bool CPedActionA::Read(CBinaryReader& reader) {
    return reader.ReadInt32(m_Ped) && reader.ReadUInt8(m_A) && reader.ReadInt32(m_B) && reader.ReadBytes(m_C.data(), 4);
}

namespace {

// A vector is three floats, x then y then z, shared by CPedActionE in both directions.
bool WriteVector(CBinaryWriter& writer, const CVector3D& v) {
    return writer.WriteFloat(v.x) && writer.WriteFloat(v.y) && writer.WriteFloat(v.z);
}

bool ReadVector(CBinaryReader& reader, CVector3D& v) { return reader.ReadFloat(v.x) && reader.ReadFloat(v.y) && reader.ReadFloat(v.z); }

// Everything left in the message, as a relay passes it on.
bool ReadRest(CBinaryReader& reader, std::vector<uint8_t>& rest) {
    rest.clear();
    // Reads the underlying stream directly in 1024-byte chunks until Read returns 0, so it must be
    // the last field of a message; an empty remainder still succeeds, and only a missing stream
    // fails.
    Stream* pStream = reader.GetStream();
    if (!pStream) return false;
    uint8_t buffer[1024];
    for (size_t read; (read = pStream->Read(buffer, sizeof(buffer))) > 0;) rest.insert(rest.end(), buffer, buffer + read);
    return true;
}

bool ReadBlock(CBinaryReader& reader, std::vector<uint8_t>& bytes, size_t length) {
    // Resizing first gives the exact length, and a zero length skips ReadBytes, so an empty block
    // succeeds without touching the stream.
    bytes.resize(length);
    return length == 0 || reader.ReadBytes(bytes.data(), length);
}

} // namespace

bool CFadeCamera::Write(CBinaryWriter& writer) const {
    // FLAG_COLOUR is set only for a non-zero colour, so colour 0 is never sent: a fade-in with
    // colour 0 writes just the flags byte and the duration.
    const uint8_t flags = static_cast<uint8_t>((m_bFadeIn ? FLAG_FADE_IN : 0) | (m_Colour != 0 ? FLAG_COLOUR : 0));
    if (!writer.WriteUInt8(flags) || !writer.WriteFloat(m_Duration)) return false;
    return m_Colour == 0 || writer.WriteInt32(m_Colour);
}

bool CFadeCamera::Read(CBinaryReader& reader) {
    uint8_t flags = 0;
    if (!reader.ReadUInt8(flags) || !reader.ReadFloat(m_Duration)) return false;
    m_bFadeIn = (flags & FLAG_FADE_IN) != 0;
    // Reset here so that a message without FLAG_COLOUR does not keep a colour from an earlier
    // Read.
    m_Colour = 0;
    return !(flags & FLAG_COLOUR) || reader.ReadInt32(m_Colour);
}

bool CPedActionE::Write(CBinaryWriter& writer) const {
    if (!writer.WriteUInt8(m_Kind) || !writer.WriteInt32(m_Ped)) return false;
    // Kind 1 adds one float and kind 2 adds two vectors and a float (seven floats); any other kind
    // writes only the kind and the ped.
    if (m_Kind == 1) return writer.WriteFloat(m_F);
    if (m_Kind == 2) return WriteVector(writer, m_First) && WriteVector(writer, m_Second) && writer.WriteFloat(m_F);
    return true;
}

bool CPedActionE::Read(CBinaryReader& reader) {
    if (!reader.ReadUInt8(m_Kind) || !reader.ReadInt32(m_Ped)) return false;
    if (m_Kind == 1) return reader.ReadFloat(m_F);
    if (m_Kind == 2) return ReadVector(reader, m_First) && ReadVector(reader, m_Second) && reader.ReadFloat(m_F);
    // Read accepts only kinds 1 and 2; any other kind fails after the kind and ped have been
    // consumed.
    return false;
}

// ---------------------------------------------------------------------------------------------
// Client-created elements

bool CLocalElementAccepted::Write(CBinaryWriter& writer) const {
    // The handle is eight raw bytes between the client id and the id.
    return writer.WriteInt32(m_Type) && writer.WriteInt32(m_ClientId) && writer.WriteBytes(m_Handle.data(), 8) &&
           writer.WriteInt32(m_Id);
}

bool CLocalElementAccepted::Read(CBinaryReader& reader) {
    return reader.ReadInt32(m_Type) && reader.ReadInt32(m_ClientId) && reader.ReadBytes(m_Handle.data(), 8) &&
           reader.ReadInt32(m_Id);
}

// ---------------------------------------------------------------------------------------------
// GTA IV

bool CIVJoinSession::Write(CBinaryWriter& writer) const {
    return writer.WriteInt32(m_GameMode) && writer.WriteInt32(m_Episode) && writer.WriteInt32(m_Host);
}

bool CIVJoinSession::Read(CBinaryReader& reader) {
    return reader.ReadInt32(m_GameMode) && reader.ReadInt32(m_Episode) && reader.ReadInt32(m_Host);
}

bool CIVSessionInfo::Write(CBinaryWriter& writer) const {
    // Episode and game mode go as signed bytes after m_Unused, in the reverse order of
    // CIVJoinSession.
    return writer.WriteUInt8(m_Unused) && writer.WriteInt8(m_Episode) && writer.WriteInt8(m_GameMode);
}

bool CIVSessionInfo::Read(CBinaryReader& reader) {
    return reader.ReadUInt8(m_Unused) && reader.ReadInt8(m_Episode) && reader.ReadInt8(m_GameMode);
}

bool CIVHostData::Write(CBinaryWriter& writer) const {
    if (!writer.WriteUInt8(m_Flags)) return false;
    // Only bit 0 of m_Flags signals a data block; the other bits are passed through unchecked.
    if (!(m_Flags & 1)) return true;
    // The length prefix is one byte, so a block over 255 bytes fails, with the flags byte already
    // written.
    if (m_Data.size() > UINT8_MAX) return false;
    return writer.WriteUInt8(static_cast<uint8_t>(m_Data.size())) && writer.WriteBytes(m_Data.data(), m_Data.size());
}

bool CIVHostData::Read(CBinaryReader& reader) {
    // Cleared first so that a message without bit 0 reads back with empty data.
    m_Data.clear();
    if (!reader.ReadUInt8(m_Flags)) return false;
    if (!(m_Flags & 1)) return true;
    uint8_t length = 0;
    return reader.ReadUInt8(length) && ReadBlock(reader, m_Data, length);
}

bool CIVHostDataReply::Write(CBinaryWriter& writer) const {
    // Presence is sent as 1 or 0; Read treats any non-zero byte as present.
    if (!writer.WriteUInt16(m_Index) || !writer.WriteUInt8(m_bHasData ? 1 : 0)) return false;
    if (!m_bHasData) return true;
    if (m_Data.size() > UINT8_MAX) return false;
    return writer.WriteUInt8(static_cast<uint8_t>(m_Data.size())) && writer.WriteBytes(m_Data.data(), m_Data.size());
}

bool CIVHostDataReply::Read(CBinaryReader& reader) {
    m_Data.clear();
    uint8_t has = 0;
    if (!reader.ReadUInt16(m_Index) || !reader.ReadUInt8(has)) return false;
    m_bHasData = has != 0;
    if (!m_bHasData) return true;
    uint8_t length = 0;
    return reader.ReadUInt8(length) && ReadBlock(reader, m_Data, length);
}

bool CIVPeerData::Write(CBinaryWriter& writer) const {
    // m_Length is sent as stored, not taken from m_Rest, and the payload has no prefix of its own,
    // so its end is the end of the message.
    return writer.WriteUInt16(m_Peer) && writer.WriteUInt16(m_Length) && writer.WriteBytes(m_Rest.data(), m_Rest.size());
}

bool CIVPeerData::Read(CBinaryReader& reader) {
    if (!reader.ReadUInt16(m_Peer) || !reader.ReadUInt16(m_Length)) return false;
    // Only the declared length is range-checked, to 1..MAX_IV_PEER_LENGTH; the payload taken is
    // whatever remains in the stream.
    if (m_Length < 1 || m_Length > MAX_IV_PEER_LENGTH) return false;
    return ReadRest(reader, m_Rest);
}

bool CIVPeerMessage::Write(CBinaryWriter& writer) const {
    return writer.WriteUInt16(m_A) && writer.WriteUInt16(m_Peer) && writer.WriteUInt16(m_Length) &&
           writer.WriteBytes(m_Rest.data(), m_Rest.size());
}

bool CIVPeerMessage::Read(CBinaryReader& reader) {
    // m_A leads, then the same layout as CIVPeerData.
    if (!reader.ReadUInt16(m_A) || !reader.ReadUInt16(m_Peer) || !reader.ReadUInt16(m_Length)) return false;
    if (m_Length < 1 || m_Length > MAX_IV_PEER_LENGTH) return false;
    return ReadRest(reader, m_Rest);
}

bool CIVNetworkEvent::Write(CBinaryWriter& writer) const {
    // Both sizes are checked before anything is written, so an oversized block leaves the writer
    // untouched.
    if (m_A.size() > MAX_LENGTH || m_B.size() > MAX_LENGTH) return false;
    return writer.WriteUInt8(m_Type) && writer.WriteUInt16(static_cast<uint16_t>(m_A.size())) &&
           writer.WriteBytes(m_A.data(), m_A.size()) && writer.WriteUInt16(static_cast<uint16_t>(m_B.size())) &&
           writer.WriteBytes(m_B.data(), m_B.size());
}

bool CIVNetworkEvent::Read(CBinaryReader& reader) {
    uint16_t length = 0;
    // The type is bounded by TYPE_COUNT, so GetTypeName yields a name for any type that Read
    // accepts.
    if (!reader.ReadUInt8(m_Type) || m_Type >= TYPE_COUNT) return false;
    // The same length variable serves both blocks, each checked against MAX_LENGTH before its
    // bytes are read.
    if (!reader.ReadUInt16(length) || length > MAX_LENGTH || !ReadBlock(reader, m_A, length)) return false;
    return reader.ReadUInt16(length) && length <= MAX_LENGTH && ReadBlock(reader, m_B, length);
}

const char* CIVNetworkEvent::GetTypeName(uint8_t type) {
    static const char* const names[TYPE_COUNT] = {
        "REQUEST_CONTROL_EVENT", "GIVE_CONTROL_EVENT", "OBJECT_ID_FREED_EVENT", "WEAPON_DAMAGE_EVENT",
        "REQUEST_PICKUP_EVENT", "GAME_CLOCK_AND_WEATHER_EVENT", "RESURRECT_PLAYER_EVENT",
        "RESURRECTED_LOCAL_PLAYER_EVENT", "GIVE_WEAPON_EVENT", "REMOVE_WEAPON_EVENT", "REMOVE_ALL_WEAPONS_EVENT",
        "VEHICLE_COMPONENT_CONTROL_EVENT", "REQUEST_FIRE_EVENT", "START_FIRE_EVENT", "REQUEST_EXPLOSION_EVENT",
        "START_EXPLOSION_EVENT", "START_PROJECTILE_EVENT", "SESSION_SETTINGS_CHANGED_EVENT",
        "ALTER_WANTED_LEVEL_EVENT", "CREATE_PICKUP_EVENT", "CHANGE_RADIO_STATION_EVENT", "UPDATE_GPS_EVENT",
        "RAGDOLL_REQUEST_EVENT", "MARK_AS_NO_LONGER_NEEDED_EVENT", "PLAYER_TAUNT_EVENT", "DOOR_BREAK_EVENT",
        "HOST_VARIABLES_VERIFY_EVENT",
    };
    // Type 3 gives "WEAPON_DAMAGE_EVENT"; TYPE_COUNT or above gives nullptr.
    return type < TYPE_COUNT ? names[type] : nullptr;
}
