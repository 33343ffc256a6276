#pragma once
// PACKET_NETWORK_EVENT (both directions): string name, then the values as an argument array (uint8
// count, then a type byte and the value each; elements travel as their ids).
#include "Engine/ArgumentArray.h"
#include "Multiplayer/Message.h"

#include <string>

struct CNetworkEventMessage {
    static constexpr uint32_t ID = PACKET_NETWORK_EVENT;
    std::string m_Name;
    Tessera3D::Strong<Tessera3D::CArgumentArray> m_pArguments; // none: an empty array

    bool Write(Tessera3D::CBinaryWriter& writer) const;
    bool Read(Tessera3D::CBinaryReader& reader) { return ReadName(reader) && ReadArguments(reader); }
    // The two halves, for a reader that answers each failure differently. The values are read within
    // the script-value reader's bounds, with the lookup context already set on m_pArguments (if any).
    bool ReadName(Tessera3D::CBinaryReader& reader);
    bool ReadArguments(Tessera3D::CBinaryReader& reader);
};
