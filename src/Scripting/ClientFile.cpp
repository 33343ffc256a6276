// Client files: hashed names, size and checksum, and the bounded copies that publish them.
#include "Scripting/ClientFile.h"

#include "Engine/Hash.h"
#include "Engine/SHA256.h"
#include "Engine/Stream.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace Tessera3D {

namespace {

// Copies and checksums run on the main thread only; each uses one buffer of this size for every file,
// so no client file is ever held in memory whole.
constexpr size_t PIECE_SIZE = 1048576;

} // namespace

std::string HashClientFilePath(const char* path, size_t length) {
    std::string lowered(path, length);
    for (char& c : lowered) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    uint8_t digest[CSHA256::DIGEST_SIZE] = {};
    CSHA256::Compute(lowered.data(), lowered.size(), digest);
    char text[CClientFile::HASHED_NAME_LENGTH + 1];
    for (size_t i = 0; i < sizeof(digest); ++i) snprintf(text + 2 * i, 3, "%02X", digest[i]);
    return std::string(text, CClientFile::HASHED_NAME_LENGTH);
}

void CClientFile::SetPath(const char* path) {
    const size_t length = std::min(strlen(path), MAX_PATH_LENGTH);
    memcpy(m_szPath, path, length);
    m_szPath[length] = '\0';
    const std::string hashed = HashClientFilePath(m_szPath, length);
    memcpy(m_szHashedName, hashed.c_str(), hashed.size() + 1);
}

bool CClientFile::Measure(Stream* pContent) {
    static uint8_t s_Buffer[PIECE_SIZE];
    const int64_t length = pContent->GetLength();
    m_Size = length > 0 ? static_cast<uint64_t>(length) : 0;
    CRC32Hash crc;
    uint64_t read = 0;
    for (size_t got; (got = pContent->Read(s_Buffer, sizeof(s_Buffer))) > 0;) {
        crc.AddBytes(s_Buffer, got);
        read += got;
    }
    m_Checksum = crc.GetHash();
    return read == m_Size;
}

std::string PublishedClientFilePath(const std::string& resourceName, const char* hashedName) {
    std::string path = "/htdocs/resources";
    for (const std::string& part : {resourceName, std::string(hashedName)}) {
        if (part.empty()) continue;
        if (path.back() != '/' && path.back() != '\\') path += '/';
        path += part;
    }
    return path;
}

bool CopyStream(Stream* pSource, Stream* pDestination) {
    static uint8_t s_Buffer[PIECE_SIZE];
    for (size_t got; (got = pSource->Read(s_Buffer, sizeof(s_Buffer))) > 0;) {
        if (pDestination->Write(s_Buffer, got) != got) return false;
    }
    return true;
}

} // namespace Tessera3D
