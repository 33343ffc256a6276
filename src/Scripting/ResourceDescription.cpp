// The resource description clients receive: the writer of a resource and the reader, side by side.
//   string  name
//   uint32  script count, then per script: uint8 kind, string name, uint32 length, the bytes
//   uint32  file count, then per file: string path, string hashed name, uint32 size (low 32 bits),
//           uint32 CRC-32
#include "Scripting/ResourceDescription.h"

#include "Engine/BinaryReader.h"
#include "Engine/BinaryWriter.h"
#include "Scripting/Resource.h"

namespace Tessera3D {

bool CResource::WriteClientInfo(Stream* pStream) const {
    CBinaryWriter writer(pStream);
    writer.WriteString(m_Name);
    writer.WriteUInt32(static_cast<uint32_t>(m_ClientScripts.size()));
    for (const CResourceScript& script : m_ClientScripts) {
        writer.WriteUInt8(script.m_Kind);
        writer.WriteString(script.m_Name);
        writer.WriteUInt32(static_cast<uint32_t>(script.m_Content.size()));
        writer.WriteBytes(script.m_Content.data(), script.m_Content.size());
    }
    writer.WriteUInt32(static_cast<uint32_t>(m_ClientFiles.size()));
    for (const CClientFile& file : m_ClientFiles) {
        writer.WriteString(file.m_szPath);
        writer.WriteString(file.m_szHashedName);
        writer.WriteUInt32(static_cast<uint32_t>(file.m_Size)); // the low 32 bits
        writer.WriteUInt32(file.m_Checksum);
    }
    return !writer.HasError();
}

bool CResourceDescription::Read(CBinaryReader& reader) {
    m_Scripts.clear();
    m_Files.clear();
    if (!reader.ReadString(m_Name)) return false;
    uint32_t scripts = 0;
    if (!reader.ReadUInt32(scripts)) return false;
    for (uint32_t i = 0; i < scripts; ++i) {
        CScript script;
        uint32_t length = 0;
        if (!reader.ReadUInt8(script.m_Kind) || !reader.ReadString(script.m_Name) || !reader.ReadUInt32(length))
            return false;
        // Grows only with bytes that really arrive, whatever length was announced.
        if (!reader.ReadStringBody(script.m_Content, length)) return false;
        m_Scripts.push_back(std::move(script));
    }
    uint32_t files = 0;
    if (!reader.ReadUInt32(files)) return false;
    for (uint32_t i = 0; i < files; ++i) {
        CFile file;
        if (!reader.ReadString(file.m_Path) || !reader.ReadString(file.m_HashedName) || !reader.ReadUInt32(file.m_Size) ||
            !reader.ReadUInt32(file.m_Checksum))
            return false;
        m_Files.push_back(std::move(file));
    }
    return true;
}

} // namespace Tessera3D
