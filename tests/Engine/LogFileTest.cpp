// The log's defences: text a peer chose is escaped so that it cannot forge a line or drive the
// terminal, and every line of the log file reaches the operating system as soon as it is logged, whole.
#include "Engine/FileLog.h"
#include "Engine/Log.h"
#include "Engine/LogText.h"
#include "Engine/StandardStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace Tessera3D;

namespace {

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_Path = std::filesystem::temp_directory_path() / ("logfile-test-" + std::to_string(getpid()) + ".log");
        FILE* pFile = fopen(m_Path.c_str(), "wb+");
        ASSERT_NE(pFile, nullptr);
        m_Log.SetTimeFormat("");
        m_Log.Open(Strong<Stream>::Adopt(new CStandardStream(pFile)).Get());
    }
    void TearDown() override {
        m_Log.Close();
        std::filesystem::remove(m_Path);
    }

    std::filesystem::path m_Path;
    CFileLog m_Log;
};

} // namespace

TEST(LogText, ControlCharactersAreEscapedAndPrintableTextIsKept) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain text 123", "plain text 123"},
        {"a\nb", "a\\x0Ab"},
        {"x\r\n[WARN]    forged", "x\\x0D\\x0A[WARN]    forged"},
        {"\x1b[2J\x1b[31mred", "\\x1B[2J\\x1B[31mred"},
        {"tab\there", "tab\\x09here"},
        {"del\x7f", "del\\x7F"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"\xc2\x9b" "2J", "\\xC2\\x9B2J"},           // U+009B, the one-character control sequence start
        {"\xc2\x85next", "\\xC2\\x85next"},           // U+0085, next line
        {"caf\xc3\xa9 \xc2\xa0 \xe2\x82\xac", "caf\xc3\xa9 \xc2\xa0 \xe2\x82\xac"}, // letters, no-break space, euro
        {"cut \xc2", "cut \xc2"},                     // a sequence cut short is left as it is
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(EscapeForLog(c.in), c.out) << c.in;
}

TEST_F(LogFileTest, EachLineIsInTheFileAsSoonAsItIsLogged) {
    m_Log.WriteToLog(LOGTYPE_INFO, "first");
    m_Log.WriteToLog(LOGTYPE_WARN, "second");
    // Read through another handle while the log is still open: nothing may wait in a buffer.
    const std::string text = ReadFile(m_Path);
    EXPECT_NE(text.find("[INFO]    first\r\n[WARN]    second\r\n"), std::string::npos) << text;
}

TEST_F(LogFileTest, LinesFromSeveralThreadsStayWhole) {
    constexpr int kLines = 400;
    const std::string filler(200, '.');
    auto writer = [&](char name) {
        for (int i = 0; i < kLines; ++i) m_Log.WriteToLog(LOGTYPE_INFO, (std::string(1, name) + filler + name).c_str());
    };
    std::thread a(writer, 'a'), b(writer, 'b');
    a.join();
    b.join();
    std::istringstream lines(ReadFile(m_Path));
    std::string line;
    int whole = 0;
    while (std::getline(lines, line)) {
        if (line.rfind("[INFO]    ", 0) != 0) continue;
        const std::string text = line.substr(10);
        const bool ok = text == "a" + filler + "a\r" || text == "b" + filler + "b\r";
        EXPECT_TRUE(ok) << "a broken line: " << line;
        whole += ok;
    }
    EXPECT_EQ(whole, 2 * kLines);
}
