// The resource description clients receive, read back: every field, and refusals of cut or inflated
// input.
#include "Engine/BinaryReader.h"
#include "Engine/MemoryStream.h"
#include "Scripting/ClientFile.h"
#include "Scripting/ResourceDescription.h"
#include "WireBytes.h"

#include <gtest/gtest.h>

using namespace Tessera3D;

namespace {

// Success requires both that Read returns true and that the reader reports no error afterwards.
bool ReadDescription(const Bytes& bytes, CResourceDescription& description) {
    auto pStream = MakeStrong<CMemoryStream>(static_cast<const void*>(bytes.data()), bytes.size());
    CBinaryReader reader(pStream.Get());
    return description.Read(reader) && !reader.HasError();
}

// The layout: the name, a script count, then for each script a kind byte, a path and
// length-prefixed content. After that come a file count and, for each file, a path, a 64-character
// string, a size and a 32-bit value that is read back as the checksum.
const Bytes kDescription = CBytes()
                               .str("alpha")                                      // name
                               .u32(2)                                            // client scripts
                               .u8(4).str("/resources/alpha/m.xml").u32(2).bytes({'<', '>'}) // a map
                               .u8(1).str("/resources/alpha/c.lua").u32(0)        // an empty Lua script
                               .u32(1)                                            // client files
                               .str("data.txt").str(std::string(64, 'A')).u32(6).u32(0x363A3020);

} // namespace

TEST(ResourceDescription, ReadsEveryField) {
    CResourceDescription description;
    ASSERT_TRUE(ReadDescription(kDescription, description));
    EXPECT_EQ(description.m_Name, "alpha");
    ASSERT_EQ(description.m_Scripts.size(), 2u);
    EXPECT_EQ(description.m_Scripts[0].m_Kind, 4);
    EXPECT_EQ(description.m_Scripts[0].m_Name, "/resources/alpha/m.xml");
    EXPECT_EQ(description.m_Scripts[0].m_Content, "<>");
    EXPECT_EQ(description.m_Scripts[1].m_Content, "");
    ASSERT_EQ(description.m_Files.size(), 1u);
    EXPECT_EQ(description.m_Files[0].m_Path, "data.txt");
    EXPECT_EQ(description.m_Files[0].m_Size, 6u);
    EXPECT_EQ(description.m_Files[0].m_Checksum, 0x363A3020u);
}

TEST(ResourceDescription, RefusesCutAndInflatedInput) {
    // Every proper prefix, the empty one included, must be refused, so no field at the end is
    // optional.
    for (size_t length = 0; length < kDescription.size(); ++length) {
        CResourceDescription description;
        EXPECT_FALSE(ReadDescription(Bytes(kDescription.begin(), kDescription.begin() + length), description)) << length;
    }
    // Counts and lengths far beyond the bytes fail on the bytes, without growing for what never came.
    const Bytes inflated[] = {
        CBytes().str("x").u32(0xFFFFFFFF),
        CBytes().str("x").u32(1).u8(1).str("s").u32(0xFFFFFFF0).bytes({'a'}),
        CBytes().str("x").u32(0).u32(0x7FFFFFFF),
    };
    // The inflated inputs are a script count of 0xFFFFFFFF with no scripts, a content length of
    // 0xFFFFFFF0 backed by one byte, and a file count of 0x7FFFFFFF with no files.
    for (const Bytes& bytes : inflated) {
        CResourceDescription description;
        EXPECT_FALSE(ReadDescription(bytes, description));
    }
}

// The hashed name ignores letter case while the stored path keeps it. Paths longer than 255
// characters are cut, and the hash is taken over the cut path. An empty resource name drops its
// segment from the published path.
TEST(ClientFile, HashedNamesIgnoreLetterCaseAndPathsAreCut) {
    CClientFile lower, upper, longPath;
    lower.SetPath("data.txt");
    upper.SetPath("DATA.Txt");
    EXPECT_STREQ(lower.m_szHashedName, "E52A380D24E82F4E2F7B03BB0E99BD26E874E5B46AAD27E52B967E9CF468B7C4");
    EXPECT_STREQ(upper.m_szHashedName, lower.m_szHashedName);
    EXPECT_STREQ(upper.m_szPath, "DATA.Txt");
    const std::string path(300, 'p');
    longPath.SetPath(path.c_str());
    EXPECT_EQ(std::string(longPath.m_szPath), path.substr(0, 255));
    EXPECT_STREQ(longPath.m_szHashedName, HashClientFilePath(path.c_str(), 255).c_str());
    EXPECT_EQ(PublishedClientFilePath("res", "AB"), "/htdocs/resources/res/AB");
    EXPECT_EQ(PublishedClientFilePath("", "AB"), "/htdocs/resources/AB");
}
