#pragma once
// The description of a resource that clients receive, decoded: what CResource::WriteClientInfo
// writes. Both sides of the layout are in ResourceDescription.cpp.
#include <cstdint>
#include <string>
#include <vector>

namespace Tessera3D {

class CBinaryReader;

struct CResourceDescription {
    struct CScript {
        uint8_t m_Kind = 0;
        std::string m_Name;
        std::string m_Content;
    };
    struct CFile {
        std::string m_Path;
        std::string m_HashedName;
        uint32_t m_Size = 0;
        uint32_t m_Checksum = 0;
    };

    std::string m_Name;
    std::vector<CScript> m_Scripts;
    std::vector<CFile> m_Files;

    // False when the bytes end early; the lists grow only with entries that were read whole.
    bool Read(CBinaryReader& reader);
};

} // namespace Tessera3D
