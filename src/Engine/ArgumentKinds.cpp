// Payloads of the scalar and reference kinds.
#include "Engine/Argument.h"
#include "Engine/BinaryReader.h"
#include "Engine/BinaryWriter.h"
#include "Engine/NetObjectRegistry.h"

#include <cstring>

namespace Tessera3D {

namespace {

// Lengths from untrusted bytes are read in pieces so they cannot reserve memory the stream lacks.
constexpr size_t READ_PIECE = 65536;

// Reads a compressed 32-bit length, then the bytes in pieces of at most READ_PIECE, so the buffer
// grows only as data really arrives. A claimed length of 4 GiB on a 10-byte stream fails after a
// single 64 KiB resize instead of reserving it all. On failure data holds a partial buffer, which
// callers discard.
bool ReadByteBuffer(CBinaryReader& reader, std::vector<uint8_t>& data) {
    uint32_t length;
    if (!reader.ReadCompressedUInt32(length)) return false;
    data.clear();
    while (data.size() < length) {
        const size_t offset = data.size();
        const size_t piece = std::min<size_t>(READ_PIECE, length - offset);
        // For a length of 150000 the pieces are 65536, 65536 and 18928.
        data.resize(offset + piece);
        if (!reader.ReadBytes(data.data() + offset, piece)) return false;
    }
    return true;
}

// Lengths must fit the 32-bit compressed length written before the bytes.
bool LengthFits(size_t length) { return length <= UINT32_MAX; }

} // namespace

// Boolean: one byte, any non-zero byte reads as true.
bool CArgumentBoolean::Read(Stream* pStream) { return CBinaryReader(pStream).ReadBoolean(m_bValue); }
// Each GetSize reports exactly the number of bytes its Write produces.
bool CArgumentBoolean::GetSize(size_t& size) const { size = 1; return true; }
bool CArgumentBoolean::Write(Stream* pStream) const { return CBinaryWriter(pStream).WriteBoolean(m_bValue); }
CArgumentBoolean* CArgumentBoolean::Clone() const { return WithContext(new CArgumentBoolean(m_bValue)); }

// String: compressed length and bytes, no terminator on the wire.
CArgumentString::CArgumentString(const char* pText) : CArgument(ARGUMENT_STRING) {
    // Null text gives an empty string; strlen is only called on a non-null pointer.
    SetString(pText, pText ? strlen(pText) : 0);
}

// Copies exactly length bytes, so embedded zero bytes are kept. Null text clears the string
// whatever length is passed.
void CArgumentString::SetString(const char* pText, size_t length) {
    if (pText)
        m_Text.assign(pText, length);
    else
        m_Text.clear();
}

// Reads into a local, so a failed read leaves m_Text as it was.
bool CArgumentString::Read(Stream* pStream) {
    std::string text;
    if (!CBinaryReader(pStream).ReadString(text)) return false;
    m_Text = std::move(text);
    return true;
}

// The encoded size is the compressed length prefix plus the bytes, as GetStringSize computes it.
// It fails for strings longer than 32 bits can count.
bool CArgumentString::GetSize(size_t& size) const {
    if (!LengthFits(m_Text.size())) return false;
    size = CBinaryWriter::GetStringSize(m_Text.size());
    return true;
}

bool CArgumentString::Write(Stream* pStream) const {
    return CBinaryWriter(pStream).WriteString(m_Text.data(), m_Text.size());
}

// Passes the length explicitly so embedded zero bytes survive the copy.
CArgumentString* CArgumentString::Clone() const { return WithContext(new CArgumentString(m_Text.data(), m_Text.size())); }

// Numbers: little-endian as in memory.
bool CArgumentInteger::Read(Stream* pStream) { return CBinaryReader(pStream).ReadInt32(m_Value); }
// Fixed four bytes, matching WriteInt32.
bool CArgumentInteger::GetSize(size_t& size) const { size = 4; return true; }
bool CArgumentInteger::Write(Stream* pStream) const { return CBinaryWriter(pStream).WriteInt32(m_Value); }
CArgumentInteger* CArgumentInteger::Clone() const { return WithContext(new CArgumentInteger(m_Value)); }

bool CArgumentFloat::Read(Stream* pStream) { return CBinaryReader(pStream).ReadFloat(m_Value); }
bool CArgumentFloat::GetSize(size_t& size) const { size = 4; return true; }
bool CArgumentFloat::Write(Stream* pStream) const { return CBinaryWriter(pStream).WriteFloat(m_Value); }
CArgumentFloat* CArgumentFloat::Clone() const { return WithContext(new CArgumentFloat(m_Value)); }

bool CArgumentLongInteger::Read(Stream* pStream) { return CBinaryReader(pStream).ReadInt64(m_Value); }
// Fixed eight bytes, matching WriteInt64.
bool CArgumentLongInteger::GetSize(size_t& size) const { size = 8; return true; }
bool CArgumentLongInteger::Write(Stream* pStream) const { return CBinaryWriter(pStream).WriteInt64(m_Value); }
CArgumentLongInteger* CArgumentLongInteger::Clone() const { return WithContext(new CArgumentLongInteger(m_Value)); }

bool CArgumentDouble::Read(Stream* pStream) { return CBinaryReader(pStream).ReadDouble(m_Value); }
bool CArgumentDouble::GetSize(size_t& size) const { size = 8; return true; }
bool CArgumentDouble::Write(Stream* pStream) const { return CBinaryWriter(pStream).WriteDouble(m_Value); }
CArgumentDouble* CArgumentDouble::Clone() const { return WithContext(new CArgumentDouble(m_Value)); }

// Vectors and the matrix: their floats in memory order. A short read leaves the value unchanged.
bool CArgumentVector2D::Read(Stream* pStream) {
    // Reads into a temporary, so a short read leaves m_Value unchanged.
    CVector2D value;
    if (!CBinaryReader(pStream).ReadBytes(&value, sizeof(value))) return false;
    m_Value = value;
    return true;
}
// Raw memory of the struct is written, so the float layout and byte order must agree on both ends.
bool CArgumentVector2D::GetSize(size_t& size) const { size = sizeof(m_Value); return true; }
bool CArgumentVector2D::Write(Stream* pStream) const { return CBinaryWriter(pStream).WriteBytes(&m_Value, sizeof(m_Value)); }
CArgumentVector2D* CArgumentVector2D::Clone() const { return WithContext(new CArgumentVector2D(m_Value)); }

bool CArgumentVector3D::Read(Stream* pStream) {
    CVector3D value;
    if (!CBinaryReader(pStream).ReadBytes(&value, sizeof(value))) return false;
    m_Value = value;
    return true;
}
bool CArgumentVector3D::GetSize(size_t& size) const { size = sizeof(m_Value); return true; }
bool CArgumentVector3D::Write(Stream* pStream) const { return CBinaryWriter(pStream).WriteBytes(&m_Value, sizeof(m_Value)); }
CArgumentVector3D* CArgumentVector3D::Clone() const { return WithContext(new CArgumentVector3D(m_Value)); }

bool CArgumentMatrix4x4::Read(Stream* pStream) {
    CMatrix4x4 value;
    // Only the m array travels, in the same layout as the write below.
    if (!CBinaryReader(pStream).ReadBytes(value.m, sizeof(value.m))) return false;
    m_Value = value;
    return true;
}
bool CArgumentMatrix4x4::GetSize(size_t& size) const { size = sizeof(m_Value.m); return true; }
bool CArgumentMatrix4x4::Write(Stream* pStream) const { return CBinaryWriter(pStream).WriteBytes(m_Value.m, sizeof(m_Value.m)); }
CArgumentMatrix4x4* CArgumentMatrix4x4::Clone() const { return WithContext(new CArgumentMatrix4x4(m_Value)); }

// Bytes: compressed length and raw bytes.
CArgumentBytes::CArgumentBytes(const uint8_t* pData, size_t length) : CArgument(ARGUMENT_BYTES) {
    // A null pointer or a zero length leaves the buffer empty.
    if (pData && length > 0) m_Data.assign(pData, pData + length);
}

bool CArgumentBytes::Read(Stream* pStream) {
    CBinaryReader reader(pStream);
    std::vector<uint8_t> data;
    // Reads into a local buffer, so a failed or partial read leaves m_Data as it was.
    if (!ReadByteBuffer(reader, data)) return false;
    m_Data = std::move(data);
    return true;
}

// Same encoded size as a string of equal length: the length prefix that Write emits plus the raw
// bytes.
bool CArgumentBytes::GetSize(size_t& size) const {
    if (!LengthFits(m_Data.size())) return false;
    size = CBinaryWriter::GetStringSize(m_Data.size());
    return true;
}

bool CArgumentBytes::Write(Stream* pStream) const {
    CBinaryWriter writer(pStream);
    // Refuses sizes above 32 bits before writing anything, so the cast below cannot truncate.
    if (!LengthFits(m_Data.size())) return false;
    return writer.WriteCompressedUInt32(static_cast<uint32_t>(m_Data.size())) && writer.WriteBytes(m_Data.data(), m_Data.size());
}

CArgumentBytes* CArgumentBytes::Clone() const { return WithContext(new CArgumentBytes(m_Data.data(), m_Data.size())); }

// Objects never travel.
bool CArgumentObject::Read(Stream* pStream) { return false; }
// Objects report no size, and both Read and Write fail.
bool CArgumentObject::GetSize(size_t& size) const { return false; }
bool CArgumentObject::Write(Stream* pStream) const { return false; }
// The clone shares the same object rather than copying it.
CArgumentObject* CArgumentObject::Clone() const { return WithContext(new CArgumentObject(m_pObject.Get())); }

// Elements travel as their id.
CArgumentNetObject::CArgumentNetObject(CBaseObject* pElement) : CArgumentObject(ARGUMENT_NETOBJECT, nullptr) {
    // Goes through SetObject so the identity and network id are captured at construction.
    SetObject(pElement);
}

void CArgumentNetObject::SetObject(CBaseObject* pElement) {
    CArgumentObject::SetObject(pElement);
    // An object without a network identity, or no object at all, gets id -1.
    m_pIdentified = pElement ? pElement->GetNetIdentified() : nullptr;
    m_Id = m_pIdentified ? m_pIdentified->GetNetworkId() : -1;
}

int32_t CArgumentNetObject::GetNetworkId() const {
    // The live identity's id wins, so an id assigned after wrapping is still seen. Without an
    // identity, the stored id is used: the one read from the wire, or -1.
    return m_pIdentified ? m_pIdentified->GetNetworkId() : m_Id;
}

bool CArgumentNetObject::Read(Stream* pStream) {
    int32_t id;
    if (!CBinaryReader(pStream).ReadInt32(id)) return false;
    // Resolves the id through the lookup context. A negative id or a missing registry leaves the
    // object null.
    INetObjectRegistry* pRegistry = GetLookupContext();
    SetObject(id >= 0 && pRegistry ? pRegistry->FindNetObject(id) : nullptr);
    // Stored after SetObject, which would reset it to -1 when no live object answers the id. This
    // way the id that was read still goes back out on Write.
    m_Id = id;
    return true;
}

bool CArgumentNetObject::GetSize(size_t& size) const { size = 4; return true; }
bool CArgumentNetObject::Write(Stream* pStream) const { return CBinaryWriter(pStream).WriteInt32(GetNetworkId()); }

CArgumentNetObject* CArgumentNetObject::Clone() const {
    auto* pClone = WithContext(new CArgumentNetObject(GetObject()));
    // Copies m_Id after construction, so a clone of an unresolved value keeps the wire id rather
    // than -1.
    pClone->m_Id = m_Id;
    return pClone;
}

// Functions: the reference is shared, nothing travels.
CArgumentFunction* CArgumentFunction::Clone() const { return WithContext(new CArgumentFunction(m_pFunction.Get())); }

} // namespace Tessera3D
