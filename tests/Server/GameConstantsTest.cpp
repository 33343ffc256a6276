// The server's table of script constants: built-in, version and game constants at construction, and
// the configured game's header from the built-in archive when the configuration is read.
#include "Game/GTAServer.h"
#include "Host/ServerConfiguration.h"
#include "Host/ServerFileSystem.h"

#include "Engine/Context.h"
#include "Engine/FileSystem.h"
#include "Engine/MemoryStream.h"
#include "Engine/TesseraHBF.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace Tessera3D;

namespace {

// A run context whose file system is the built-in archive (or nothing), installed for the test.
struct ArchiveContext {
    // Each test builds one of these before its server, so construction and config parsing read
    // whichever file system is installed; passing false gives a plain CFileSystem, so no game
    // header can be found.
    explicit ArchiveContext(bool bWithArchive) {
        m_Context.SetFileSystem(bWithArchive ? MakeServerFileSystem(std::string()) : std::make_unique<CFileSystem>());
        m_pPrevious = GGlobal.m_pContext;
        GGlobal.m_pContext = &m_Context;
    }
    // Puts the saved pointer back, so a context made inside a loop body leaves the global exactly
    // as it found it when the iteration ends.
    ~ArchiveContext() { GGlobal.m_pContext = m_pPrevious; }

    Context m_Context;
    Context* m_pPrevious;
};

// ParseConfig over a document with only the game key.
bool ParseWithGame(CGTAServer& server, const char* game) {
    const std::string xml = std::string("<server><game>") + game + "</game></server>";
    auto pText = MakeStrong<CMemoryStream>(xml.data(), xml.size());
    // A non-fatal check is used because ASSERT_TRUE can only appear in functions that return void,
    // and this helper returns bool.
    std::unique_ptr<CElementChunk> pDocument(CElementChunk::Load(pText.Get()));
    EXPECT_TRUE(pDocument);
    CServerConfiguration config(pDocument.get());
    // Callers in this file ignore the result and judge the outcome by the size and content of the
    // define table alone.
    return server.ParseConfig(config);
}

} // namespace

TEST(GameConstants, ServerTableStartsWithBuiltInVersionAndGameConstants) {
    ArchiveContext context(true);
    CGTAServer server;
    // The scripting's define table is compared by address, so scripts see this very table and not
    // a copy.
    const CDefineHandlers& defines = server.GetDefineHandlers();
    EXPECT_EQ(server.GetScripting().GetDefineHandlers(), &defines);
    ASSERT_GT(defines.GetCount(), 0u);
    // The built-in constants are added first, so index 0 holds KEYSTATE_UP.
    EXPECT_EQ(defines.Get(0).m_Name, "KEYSTATE_UP");
    const struct {
        const char* m_Name;
        int32_t m_Value;
    } known[] = {
        {"SERVER_VERSION_MAJOR", 1}, {"SERVER_VERSION_MINOR", 7}, {"SERVER_VERSION_PATCH", 1}, {"GAME_UNKNOWN", 0},
        {"GAME_GTA_III", 1},         {"GAME_GTA_SA", 3},          {"GAME_GTA_IV", 5},          {"GAME_GTA_IV_EFLC", 5},
        {"GAME_BULLY", 7},           {"GAME_MAFIA_ONE_DE", 13},   {"SDLK_a", 0x61},
    };
    // ASSERT_NE ends the test at the first missing name, before the null pointer would be read.
    for (const auto& k : known) {
        const CDefineHandlers::tDefine* pDefine = defines.Find(k.m_Name);
        ASSERT_NE(pDefine, nullptr) << k.m_Name;
        EXPECT_EQ(pDefine->GetSigned(), k.m_Value) << k.m_Name;
    }
    // A game's own constants such as PED_PLAYER are absent until a game header is parsed.
    EXPECT_EQ(defines.Find("PED_PLAYER"), nullptr);
}

TEST(GameConstants, ConfiguredGameHeaderIsParsedFromTheArchive) {
    const struct {
        const char* m_Game;
        size_t m_Added;
        const char* m_Known;
    } games[] = {
        {"gta:iii", 1160, "PEDTYPE_GANG_DIABLO"},
        {"gta:vc", 1433, "OBJECTTYPE_MISSION"},
        {"gta:sa", 1964, "RADAR_SPRITE_CENTRE"},
        {"gta:iv", 3498, "MODEL_PLAYER"},
        {"bully", 0, nullptr},
    };
    // A fresh context and server per game keep the counts from adding up across iterations.
    for (const auto& g : games) {
        ArchiveContext context(true);
        CGTAServer server;
        // The growth is measured against the table as constructed, so m_Added counts only what the
        // game's header adds; bully adds 0 and has no name to look up.
        const size_t before = server.GetDefineHandlers().GetCount();
        ParseWithGame(server, g.m_Game);
        EXPECT_EQ(server.GetDefineHandlers().GetCount() - before, g.m_Added) << g.m_Game;
        if (g.m_Known) EXPECT_NE(server.GetDefineHandlers().Find(g.m_Known), nullptr) << g.m_Game;
    }
}

TEST(GameConstants, MissingHeaderIsSkippedSilently) {
    // Without the archive the header for gta:sa cannot be found, so parsing must add nothing.
    ArchiveContext context(false);
    CGTAServer server;
    const size_t before = server.GetDefineHandlers().GetCount();
    // Standard output is captured to show that skipping the header prints nothing that names
    // Enums.h.
    testing::internal::CaptureStdout();
    ParseWithGame(server, "gta:sa");
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(server.GetDefineHandlers().GetCount(), before);
    EXPECT_EQ(output.find("Enums.h"), std::string::npos) << output;
}
