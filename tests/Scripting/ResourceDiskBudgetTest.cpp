// The disk budget of a resource against real files: growth is charged against a file's real length,
// so rewriting, several streams on one file and truncation cannot be used to write past it.
#include "Engine/FileSystem.h"
#include "Scripting/ResourceDiskBudget.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

using namespace Tessera3D;
namespace fs = std::filesystem;

namespace {

class ResourceDiskBudgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "budget-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_Folder = pattern;
        std::ofstream(m_Folder / "shipped.bin", std::ios::binary) << std::string(5000, 's');
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(m_Folder, ignored);
    }
    Strong<Stream> Create(const std::shared_ptr<CResourceDiskBudget>& pBudget, const std::string& name) {
        const std::string path = (m_Folder / name).string();
        pBudget->OnTruncate(path);
        Strong<Stream> pFile = CFileMgr::Create(path.c_str());
        return pFile ? MakeStrong<CBudgetedStream>(pFile.Get(), pBudget) : nullptr;
    }
    static bool WriteBytes(Stream* pStream, size_t count) {
        const std::string bytes(count, 'x');
        return pStream->Write(bytes.data(), bytes.size()) == bytes.size();
    }

    fs::path m_Folder;
};

} // namespace

TEST_F(ResourceDiskBudgetTest, GrowthPastTheLimitWritesNothing) {
    auto pBudget = std::make_shared<CResourceDiskBudget>(1000);
    pBudget->Measure(m_Folder.string()); // the shipped 5000 bytes are the baseline, not a charge
    Strong<Stream> pFirst = Create(pBudget, "a.txt");
    ASSERT_TRUE(pFirst);
    EXPECT_TRUE(WriteBytes(pFirst.Get(), 600));
    EXPECT_FALSE(WriteBytes(pFirst.Get(), 500)) << "600 + 500 is past 1000";
    EXPECT_EQ(pFirst->GetLength(), 600);
    // Overwriting inside the file costs nothing; a second stream on the same file is charged against
    // the file's real length, not its own idea of it.
    ASSERT_TRUE(pFirst->Seek(0, SEEK_ORIGIN_BEGIN));
    EXPECT_TRUE(WriteBytes(pFirst.Get(), 600));
    Strong<Stream> pSecond = MakeStrong<CBudgetedStream>(CFileMgr::Create((m_Folder / "b.txt").string().c_str()).Get(), pBudget);
    EXPECT_TRUE(WriteBytes(pSecond.Get(), 400));
    EXPECT_FALSE(WriteBytes(pSecond.Get(), 1));
    EXPECT_EQ(pBudget->GetGrowth(), 1000u);
    // Truncating a file gives its bytes back, once: the count follows the disk.
    pFirst = nullptr;
    Strong<Stream> pAgain = Create(pBudget, "a.txt");
    EXPECT_EQ(pBudget->GetGrowth(), 400u);
    EXPECT_TRUE(WriteBytes(pAgain.Get(), 600));
    EXPECT_FALSE(WriteBytes(pAgain.Get(), 1));
    // Seeking far past the end and writing one byte is charged for the whole gap.
    pAgain = Create(pBudget, "a.txt");
    ASSERT_TRUE(pAgain->Seek(100000, SEEK_ORIGIN_BEGIN));
    EXPECT_FALSE(WriteBytes(pAgain.Get(), 1));
    EXPECT_LE(fs::file_size(m_Folder / "a.txt") + fs::file_size(m_Folder / "b.txt"), 1000u);
}

TEST_F(ResourceDiskBudgetTest, NoLimitChargesNothingAndRefusesNothing) {
    auto pBudget = std::make_shared<CResourceDiskBudget>(0);
    pBudget->Measure(m_Folder.string());
    Strong<Stream> pFile = Create(pBudget, "big.bin");
    EXPECT_TRUE(WriteBytes(pFile.Get(), 100000));
    EXPECT_TRUE(pBudget->Charge(CResourceDiskBudget::ENTRY_COST));
}
