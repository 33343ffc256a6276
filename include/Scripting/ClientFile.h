#pragma once
// A file that clients download: its record in the resource description and its publishing under the
// web root, where clients fetch it by a name hashed from its path.
#include <cstddef>
#include <cstdint>
#include <string>

namespace Tessera3D {

class Stream;

struct CClientFile {
    static constexpr size_t MAX_PATH_LENGTH = 255;
    static constexpr size_t HASHED_NAME_LENGTH = 64;

    // The src attribute, cut to 255 bytes.
    char m_szPath[MAX_PATH_LENGTH + 1] = {};
    // 64 upper-case hex digits of the SHA-256 of the lowered path.
    char m_szHashedName[HASHED_NAME_LENGTH + 1] = {};
    // Server side only (0 otherwise): the length and the CRC-32 of the content.
    uint64_t m_Size = 0;
    uint32_t m_Checksum = 0;

    // Copies the path and computes its hashed name.
    void SetPath(const char* path);
    // Size and checksum of the content, read in bounded pieces from its start; false when it cannot be
    // read whole.
    bool Measure(Stream* pContent);
};

// The hashed name of a client-file path: SHA-256 of the path lowered byte by byte, as upper-case hex.
std::string HashClientFilePath(const char* path, size_t length);

// "/htdocs/resources", then the resource name and the hashed name, each after a "/" unless the text so
// far ends with "/" or "\\" (an empty resource name adds nothing).
std::string PublishedClientFilePath(const std::string& resourceName, const char* hashedName);

// Copies the source into the destination in bounded pieces until a read returns nothing; false when a
// write falls short.
bool CopyStream(Stream* pSource, Stream* pDestination);

} // namespace Tessera3D
