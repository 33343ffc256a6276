/*
 * Writes the resource list as a uint32 count followed by each resource's client info. Reads it
 * back as that many resource descriptions.
 */
#include "Multiplayer/ResourceMessages.h"

#include "Scripting/Resource.h"

using namespace Tessera3D;

bool CResourceListMessage::Write(CBinaryWriter& writer) const {
    writer.WriteUInt32(static_cast<uint32_t>(m_Resources.size()));
    for (const CResource* pResource : m_Resources) {
        if (!pResource->WriteClientInfo(writer.GetStream())) return false;
    }
    return !writer.HasError();
}

bool CResourceListReceived::Read(CBinaryReader& reader) {
    // The list is emptied first. A failed entry returns false and keeps the descriptions decoded
    // before it.
    m_Resources.clear();
    uint32_t count = 0;
    if (!reader.ReadUInt32(count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        CResourceDescription description;
        if (!description.Read(reader)) return false;
        m_Resources.push_back(std::move(description));
    }
    return true;
}
