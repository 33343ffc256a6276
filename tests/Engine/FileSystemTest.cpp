/*
 * Tests the engine's virtual file system. It covers joining a mount's base with a request path,
 * creating and opening disk files through a mounted folder, reading the archive built into the
 * test binary, and a CFileSystem that asks its mounts in the order they were added. For each
 * fixture test, a fresh temporary folder stands in for the executable's folder and is deleted
 * afterwards. The helpers read whole streams and disk files into strings so that contents can be
 * compared directly. The last test checks RealDiskPath and IsInsideRealFolder against symbolic
 * links made inside that folder.
 */
#include "EmbeddedArchive.h"
#include "Engine/ContainedPath.h"
#include "Engine/FileSystem.h"
#include "Engine/MemoryStream.h"
#include "Engine/TARArchive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

using namespace Tessera3D;
namespace fs = std::filesystem;

namespace {

// Appends chunks of up to 4096 bytes and stops only when a Read returns zero. Reading starts at
// the stream's current position, so callers seek first if they want the whole stream.
std::string ReadAll(Stream* pStream) {
    std::string out;
    char buffer[4096];
    while (size_t read = pStream->Read(buffer, sizeof(buffer))) out.append(buffer, read);
    return out;
}

// Binary mode keeps the bytes unchanged for comparison.
std::string ReadDiskFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Makes any missing parent folders first. The temporary ofstream is destroyed at the end of the
// statement, which closes the file before any later read.
void WriteDiskFile(const fs::path& path, const std::string& contents) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

// Returns an owning raw pointer, which callers either wrap in a unique_ptr or hand to
// CFileSystem::Mount. A failed parse is only an EXPECT, so the test carries on with whatever the
// archive holds.
CTARArchive* LoadEmbeddedArchive() {
    auto* pArchive = new CTARArchive;
    auto pStream = MakeStrong<CMemoryStream>(static_cast<const void*>(g_EmbeddedArchive), g_EmbeddedArchiveSize);
    EXPECT_TRUE(pArchive->Read(pStream.Get()));
    return pArchive;
}

// The members of the built-in archive and where their sources live.
const char* const kEmbeddedMembers[] = {
    "DADIdudivare/GTAIIIEnums.h", "DADIdudivare/GTAIVEnums.h", "DADIdudivare/GTASAEnums.h",
    "DADIdudivare/GTAVCEnums.h",  "vehiclecolours.conf",       "vehiclecolours_iv.conf",
    "vehiclecolours_sa.conf",     "vehiclecolours_vc.conf",
};

// A scratch folder standing in for the executable's folder.
class FileSystemTest : public ::testing::Test {
protected:
    // mkdtemp replaces the trailing X's in place and creates the folder, which is why the string's
    // own buffer is passed. A null result fails SetUp before m_Root is set.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vfs-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_Root = pattern;
    }
    // Uses the error_code overload so that a failed cleanup does not throw from TearDown.
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(m_Root, ignored);
    }
    // Maps each entry name reported under path to its flags and m_Path. The callback returns true
    // to ask for more entries. A name reported twice fails the test, which is how the merged
    // listing's de-duplication is checked.
    std::map<std::string, std::string> List(CVirtualFileMgr& manager, const char* path) {
        std::map<std::string, std::string> names;
        manager.ForEachEntry(path, [&](const CFileMgr::tDirectoryEntry& e) {
            EXPECT_EQ(names.count(e.m_Name), 0u) << e.m_Name << " reported twice";
            // For example, an entry flagged only as a directory, with m_Path "/", becomes "dir@/".
            // An entry with both flags would read "filedir@...".
            names[e.m_Name] = std::string(e.m_bIsFile ? "file" : "") + (e.m_bIsDirectory ? "dir" : "") + "@" + e.m_Path;
            return true;
        });
        return names;
    }

    // The current test's scratch folder, created in SetUp and removed in TearDown.
    fs::path m_Root;
};

} // namespace

// One separator is kept between base and path, and a base's own trailing slash or backslash is
// reused rather than doubled. With an empty path the result is the base alone. With an empty base
// the path is returned unchanged, so a relative path stays relative.
TEST(MountedPath, JoinsBaseAndPath) {
    struct Case { const char* base; const char* path; const char* joined; } cases[] = {
        {"/srv/game", "/a.txt", "/srv/game/a.txt"},
        {"/srv/game", "a.txt", "/srv/game/a.txt"},
        {"/srv/game/", "/a/b.txt", "/srv/game/a/b.txt"},  // the base keeps its own slash
        {"C:\\game\\", "/a.txt", "C:\\game\\a.txt"},
        {"/srv/game", "", "/srv/game"},
        {"", "/a.txt", "/a.txt"},
        {"", "a.txt", "a.txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(CMountedPath(c.base).Join(c.path), c.joined) << c.base << " + " << c.path;
}

// Create makes any missing intermediate folders, returns a stream that can both read and write,
// and empties a file that already exists. It fails for a directory or an empty path.
TEST_F(FileSystemTest, CreateMakesDirectoriesAndTruncates) {
    const fs::path file = m_Root / "one" / "two" / "three.txt";
    Strong<Stream> pStream = CFileMgr::Create(file.string().c_str());
    ASSERT_TRUE(pStream);
    EXPECT_EQ(pStream->Write("hello", 5), 5u);
    // Read and write on the same stream.
    ASSERT_TRUE(pStream->Seek(0, SEEK_ORIGIN_BEGIN));
    EXPECT_EQ(ReadAll(pStream.Get()), "hello");
    // Dropping the only strong reference is what the test relies on to close the file before
    // reading it back from disk.
    pStream = nullptr;
    EXPECT_EQ(ReadDiskFile(file), "hello");

    // Creating the same five-byte file again leaves it at size zero.
    pStream = CFileMgr::Create(file.string().c_str());
    ASSERT_TRUE(pStream);
    pStream = nullptr;
    EXPECT_EQ(fs::file_size(file), 0u);

    // Through a mount, relative to its base.
    CMountedPath mount(m_Root.string().c_str());
    // The leading slash is taken relative to the mount's base, so the file and its two folders
    // land under m_Root.
    pStream = mount.Create("/deeper/still/x.bin");
    ASSERT_TRUE(pStream);
    pStream = nullptr;
    EXPECT_TRUE(fs::is_regular_file(m_Root / "deeper" / "still" / "x.bin"));
    EXPECT_FALSE(CFileMgr::Create((m_Root / "one").string().c_str())) << "a directory is not a file";
    EXPECT_FALSE(CFileMgr::Create(""));
}

TEST_F(FileSystemTest, MountedPathOpenExistsEnumerate) {
    WriteDiskFile(m_Root / "a.txt", "alpha");
    fs::create_directories(m_Root / "sub");
    CMountedPath mount(m_Root.string().c_str());

    // The second Open argument asks for write access. A read-only stream accepts no bytes.
    Strong<Stream> pStream = mount.Open("/a.txt", false);
    ASSERT_TRUE(pStream);
    EXPECT_EQ(ReadAll(pStream.Get()), "alpha");
    EXPECT_EQ(pStream->Write("x", 1), 0u) << "opened for reading only";
    // A writable open starts at offset 0 and does not truncate, so writing "A" over "alpha" leaves
    // "Alpha".
    pStream = mount.Open("a.txt", true);
    ASSERT_TRUE(pStream);
    EXPECT_EQ(pStream->Write("A", 1), 1u);
    pStream = nullptr;
    EXPECT_EQ(ReadDiskFile(m_Root / "a.txt"), "Alpha");
    // Open never creates a missing file, even for writing, and it does not return a stream for a
    // directory.
    EXPECT_FALSE(mount.Open("missing.txt", false));
    EXPECT_FALSE(mount.Open("missing.txt", true)) << "opening for writing does not create";
    EXPECT_FALSE(mount.Open("sub", false)) << "a directory is not a stream";

    // Exists answers true only when the path is one of the kinds asked for. The empty path names
    // the base itself, which is a directory.
    struct Case { const char* path; bool asFile; bool asDirectory; } cases[] = {
        {"/a.txt", true, false}, {"sub", false, true}, {"", false, true}, {"missing", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mount.Exists(c.path, true, false), c.asFile) << c.path;
        EXPECT_EQ(mount.Exists(c.path, false, true), c.asDirectory) << c.path;
    }

    const std::string root = m_Root.string();
    using Listing = std::map<std::string, std::string>;
    // Each entry's m_Path is the disk folder that was listed, here the base joined with "/".
    EXPECT_EQ(List(mount, "/"), (Listing{{"a.txt", "file@" + root + "/"}, {"sub", "dir@" + root + "/"}}));
    EXPECT_EQ(List(mount, "missing"), Listing{});
    // Returning false from the callback stops the walk after the first entry, and ForEachEntry
    // then returns false.
    int calls = 0;
    EXPECT_FALSE(mount.ForEachEntry("/", [&](const CFileMgr::tDirectoryEntry&) { return ++calls, false; }));
    EXPECT_EQ(calls, 1);
}

// The archive lists its members in the order of kEmbeddedMembers, and each member reads back
// identical to its source file under EMBEDDED_DATA_DIR. Lookups are case-sensitive, and names not
// stored in it are absent.
TEST(EmbeddedArchive, ServesTheDataFilesByteForByte) {
    std::unique_ptr<CTARArchive> pArchive(LoadEmbeddedArchive());
    ASSERT_GT(pArchive->GetEntryCount(), 0u);
    // The first entry is checked before the count, so a wrong first name is still reported if the
    // count is also wrong.
    EXPECT_STREQ(pArchive->GetEntry(0).m_szName, "DADIdudivare/GTAIIIEnums.h");
    ASSERT_EQ(pArchive->GetEntryCount(), std::size(kEmbeddedMembers));
    for (size_t i = 0; i < std::size(kEmbeddedMembers); ++i) {
        const char* name = kEmbeddedMembers[i];
        EXPECT_STREQ(pArchive->GetEntry(i).m_szName, name);
        Strong<Stream> pStream = pArchive->Open(name, false);
        ASSERT_TRUE(pStream) << name;
        EXPECT_EQ(ReadAll(pStream.Get()), ReadDiskFile(fs::path(EMBEDDED_DATA_DIR) / name)) << name;
    }
    EXPECT_FALSE(pArchive->Exists("/dadidudivare/gtaiiienums.h", true, true)) << "lookups are case-sensitive";
    EXPECT_FALSE(pArchive->Exists("/CMakeLists.txt", true, true));
    EXPECT_FALSE(pArchive->Exists("/include", true, true));
}

// The disk mount comes first, so its file shadows the archive's file of the same name. Names the
// disk lacks fall through to the archive.
TEST_F(FileSystemTest, MountsInOrder) {
    // The executable's folder first, then the built-in archive, as at start-up.
    WriteDiskFile(m_Root / "DADIdudivare" / "GTAIIIEnums.h", "override");
    WriteDiskFile(m_Root / "commandline.txt", "say hi");
    fs::create_directories(m_Root / "vehiclecolours_vc.conf"); // a folder hiding an archive file's name
    CFileSystem files;
    // The base is given with a trailing slash, which the join reuses rather than doubling, as the
    // resolved paths below show.
    files.Mount(new CMountedPath((m_Root.string() + "/").c_str()));
    files.Mount(LoadEmbeddedArchive());
    ASSERT_EQ(files.GetMountCount(), 2u);

    Strong<Stream> pStream = files.Open("/DADIdudivare/GTAIIIEnums.h", false);
    ASSERT_TRUE(pStream);
    EXPECT_EQ(ReadAll(pStream.Get()), "override");
    // A relative request is treated as absolute before the mounts are asked.
    pStream = files.Open("vehiclecolours.conf", false); // made absolute, served by the archive
    ASSERT_TRUE(pStream);
    EXPECT_EQ(ReadAll(pStream.Get()), ReadDiskFile(fs::path(EMBEDDED_DATA_DIR) / "vehiclecolours.conf"));
    pStream = files.Open("/commandline.txt", false);
    ASSERT_TRUE(pStream);
    EXPECT_EQ(ReadAll(pStream.Get()), "say hi");
    EXPECT_FALSE(files.Open("/nothing.txt", false));

    EXPECT_TRUE(files.Exists("/DADIdudivare/GTAVCEnums.h", true, false));
    EXPECT_TRUE(files.Exists("/DADIdudivare", false, true));
    EXPECT_FALSE(files.Exists("/DADIdudivare", true, false));
    // Exists is true if any mount has the path as a requested kind. The disk folder of the same
    // name does not hide the archive file here.
    EXPECT_TRUE(files.Exists("/vehiclecolours_vc.conf", true, false)) << "the archive still has it as a file";

    // Each name once, flagged by the first mount that reports it, with the path as asked.
    using Listing = std::map<std::string, std::string>;
    // Names are merged across mounts and each is listed once. The flags come from the first mount
    // that reports the name, so vehiclecolours_vc.conf shows the disk folder. m_Path is the
    // request path, not a disk path.
    EXPECT_EQ(List(files, "/"), (Listing{
                                    {"DADIdudivare", "dir@/"},
                                    {"commandline.txt", "file@/"},
                                    {"vehiclecolours.conf", "file@/"},
                                    {"vehiclecolours_iv.conf", "file@/"},
                                    {"vehiclecolours_sa.conf", "file@/"},
                                    {"vehiclecolours_vc.conf", "dir@/"},
                                }));
    EXPECT_EQ(List(files, "/DADIdudivare"), (Listing{
                                                {"GTAIIIEnums.h", "file@/DADIdudivare"},
                                                {"GTAIVEnums.h", "file@/DADIdudivare"},
                                                {"GTASAEnums.h", "file@/DADIdudivare"},
                                                {"GTAVCEnums.h", "file@/DADIdudivare"},
                                            }));
    int calls = 0;
    // Stopping in the callback ends the walk across all mounts, not just the first one.
    EXPECT_FALSE(files.ForEachEntry("/", [&](const CFileMgr::tDirectoryEntry&) { return ++calls, false; }));
    EXPECT_EQ(calls, 1);

    std::string resolved;
    // ResolvePath answers only from a disk mount. For example, base m_Root + "/" joined with
    // "/DADIdudivare" gives m_Root + "/DADIdudivare" with a single slash.
    ASSERT_TRUE(files.ResolvePath("/DADIdudivare/GTAIIIEnums.h", resolved));
    EXPECT_EQ(resolved, m_Root.string() + "/DADIdudivare/GTAIIIEnums.h");
    ASSERT_TRUE(files.ResolvePath("/DADIdudivare", resolved));
    EXPECT_EQ(resolved, m_Root.string() + "/DADIdudivare");
    EXPECT_FALSE(files.ResolvePath("/vehiclecolours_sa.conf", resolved)) << "only in the archive";
    EXPECT_FALSE(files.ResolvePath("/nothing", resolved));
}

// With the archive mounted first, Create passes over it and makes the file and its "Documentation"
// folder on disk. Opening an archive member for writing still fails.
TEST_F(FileSystemTest, CreatePassesOverTheArchive) {
    CFileSystem files;
    files.Mount(LoadEmbeddedArchive());
    files.Mount(new CMountedPath(m_Root.string().c_str()));
    Strong<Stream> pStream = files.Create("Documentation/Defines.xml");
    ASSERT_TRUE(pStream);
    EXPECT_EQ(pStream->Write("<x/>", 4), 4u);
    pStream = nullptr;
    EXPECT_EQ(ReadDiskFile(m_Root / "Documentation" / "Defines.xml"), "<x/>");
    // Writing never reaches an archive member, even where no disk file exists.
    EXPECT_FALSE(files.Open("/vehiclecolours.conf", true));

    CFileSystem empty;
    EXPECT_FALSE(empty.Open("/a", false));
    EXPECT_FALSE(empty.Create("/a"));
    EXPECT_FALSE(empty.Exists("/", true, true));
    // With no mounts the callback is never called, so nothing stops the walk and ForEachEntry
    // returns true.
    EXPECT_TRUE(empty.ForEachEntry("/", [](const CFileMgr::tDirectoryEntry&) { return false; }));
}

// A folder handed out with links inside it: where each path really leads, existing or about to be
// created.
TEST_F(FileSystemTest, PathsAreJudgedWhereTheirLinksLead) {
    const fs::path folder = m_Root / "folder";
    WriteDiskFile(folder / "file.txt", "in");
    WriteDiskFile(m_Root / "outside" / "secret.txt", "out");
    WriteDiskFile(m_Root / "folderevil" / "x.txt", "a sibling whose name starts like the folder's");
    fs::create_directory(folder / "sub");
    // Links pointing inside, outside, to a missing target and to themselves, plus a folder whose
    // name merely begins with "folder".
    fs::create_directory_symlink(folder / "sub", folder / "inner");
    fs::create_directory_symlink(m_Root / "outside", folder / "out");
    fs::create_symlink(m_Root / "outside" / "secret.txt", folder / "secretlink");
    fs::create_symlink(m_Root / "outside" / "new.txt", folder / "dangling");
    fs::create_symlink(folder / "loop", folder / "loop");
    fs::create_directory_symlink(m_Root / "folderevil", folder / "sibling");
    std::string real;
    // Cases are judged against the folder's resolved real path, and RealDiskPath fails for a path
    // that does not exist.
    ASSERT_TRUE(RealDiskPath(folder.string(), real));

    // A path counts as inside only if each existing part, followed through links, stays under the
    // folder. Parts that do not exist yet are allowed only beneath an inside folder. A shared name
    // prefix is not enough, and ".." that climbs out fails.
    const struct {
        const char* m_Path;
        bool m_bInside;
    } cases[] = {
        {"file.txt", true},           // a plain file
        {"inner/made.txt", true},     // a link that stays inside
        {"new/deeper/made.txt", true}, // folders still to be made
        {"", true},                   // the folder itself
        {"out/secret.txt", false},    // a folder link leading out
        {"out/new/made.txt", false},  // creating below it
        {"secretlink", false},        // a file link leading out
        {"dangling", false},          // creating through it would write outside
        {"loop", false},              // a link to itself
        {"sibling/x.txt", false},     // "folderevil" is not inside "folder"
        {"file.txt/x", false},        // a file used as a folder
        {"new/../../outside/secret.txt", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsInsideRealFolder(real, real + "/" + c.m_Path), c.m_bInside) << c.m_Path;
    EXPECT_FALSE(RealDiskPath((folder / "missing").string(), real));
}
