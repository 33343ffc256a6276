#pragma once
// The messages that tell clients which resources run.
//   PACKET_RESOURCE_LIST (8):  uint32 count, then count resource descriptions (CResource::WriteClientInfo)
//   PACKET_RESOURCE_STATE (9): uint32 key of a resource that stopped (CRC-32 of its lowered name)
#include "Multiplayer/Message.h"
#include "Scripting/ResourceDescription.h"

#include <vector>

namespace Tessera3D { class CResource; }

// Written from the running resources themselves, so script texts go straight into the message.
struct CResourceListMessage {
    static constexpr uint32_t ID = PACKET_RESOURCE_LIST;
    std::vector<const Tessera3D::CResource*> m_Resources;
    bool Write(Tessera3D::CBinaryWriter& writer) const;
};

// What a client decodes from the same bytes.
struct CResourceListReceived {
    static constexpr uint32_t ID = PACKET_RESOURCE_LIST;
    std::vector<Tessera3D::CResourceDescription> m_Resources;
    bool Read(Tessera3D::CBinaryReader& reader);
};

struct CResourceStateMessage {
    static constexpr uint32_t ID = PACKET_RESOURCE_STATE;
    uint32_t m_Key = 0;
    bool Write(Tessera3D::CBinaryWriter& writer) const { return writer.WriteUInt32(m_Key); }
    bool Read(Tessera3D::CBinaryReader& reader) { return reader.ReadUInt32(m_Key); }
};
