// The bundled example resources that play a small game mode, against the real binary with the test
// client: the JavaScript and Squirrel examples each spawn a joining player and welcome them, and their
// vehicle command puts a vehicle next to the player that streams in (a second one replaces it, and it
// goes when the player leaves). With every bundled resource started, as the shipped configuration
// does, a joining player is spawned exactly once and each language's vehicle command works beside the
// others.
#include "ResourceWriter.h"
#include "ScriptLanguages.h"
#include "ServerProcess.h"

#include "Multiplayer/ElementMessages.h"
#include "Multiplayer/MachineMessages.h"
#include "Multiplayer/MessageIds.h"
#include "Multiplayer/NetObject.h"
#include "Multiplayer/SessionMessages.h"
#include "TestClient/TestClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace Tessera3D;

namespace {

constexpr uint32_t kTimeout = 10000;

struct SGameModeExample {
    const char* m_Language; // as AllScriptLanguages names it
    const char* m_Resource;
    const char* m_Ready;    // what it logs once started
    const char* m_Welcome;  // the chat line a joining "Bob" gets
    const char* m_Command;
    const char* m_Usage;    // its answer to a model that is no number
    const char* m_CalledUp; // the start of its log line for a new vehicle, the vehicle's id follows
};

const SGameModeExample kExamples[] = {
    {"JavaScript", "jsgreeter", "The jsgreeter resource is running.",
     "Welcome, Bob! Type /car <model> for a car, /greet to be greeted.", "car", "Usage: /car <model>", "Bob called up car "},
    {"Squirrel", "sqexample", "sqexample started", "Hello Bob, welcome! Type /vehicle <model> for a vehicle.", "vehicle",
     "Usage: /vehicle <model>", "sqexample: Bob called up vehicle "},
};

void PrintTo(const SGameModeExample& example, std::ostream* pOut) { *pOut << example.m_Resource; }

// What a client was told about elements.
std::vector<int32_t> Created(const CTestClient& client, int32_t type, size_t from = 0) {
    std::vector<int32_t> ids;
    for (size_t i = from; i < client.GetMessageCount(); ++i) {
        CElementCreate create;
        if (client.GetMessages()[i].m_Id != PACKET_ELEMENT_CREATE || !client.GetMessages()[i].Decode(create)) continue;
        for (const auto& record : create.m_Records)
            if (record.m_Type == type) ids.push_back(record.m_Id);
    }
    return ids;
}
std::vector<int32_t> Deleted(const CTestClient& client, size_t from = 0) {
    std::vector<int32_t> ids;
    for (size_t i = from; i < client.GetMessageCount(); ++i) {
        CElementDelete deletion;
        if (client.GetMessages()[i].m_Id == PACKET_ELEMENT_DELETE && client.GetMessages()[i].Decode(deletion))
            ids.insert(ids.end(), deletion.m_Ids.begin(), deletion.m_Ids.end());
    }
    return ids;
}
bool Has(const std::vector<int32_t>& ids, int32_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

std::vector<std::string> ChatLines(const CTestClient& client, size_t from = 0) {
    std::vector<std::string> lines;
    for (size_t i = from; i < client.GetMessageCount(); ++i) {
        CChatToClient chat;
        if (client.GetMessages()[i].m_Id == PACKET_CHAT && client.GetMessages()[i].Decode(chat)) lines.push_back(chat.m_Text);
    }
    return lines;
}
bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class GameModeServer {
protected:
    GameModeServer() : m_Resources((m_Server.UsePrivateBinary(), m_Server.GetBinaryFolder())) {}

    // The bundled resource, as shipped, in the server's folder.
    void CopyBundled(const std::string& name) {
        std::filesystem::create_directories(m_Resources.PathOf("resources"));
        std::filesystem::copy(std::filesystem::path(RUNTIME_FOLDER) / "resources" / name, m_Resources.PathOf("resources/" + name),
                              std::filesystem::copy_options::recursive);
    }

    // resources: the configuration's <resources> element.
    void StartServer(const std::string& resources) {
        m_Port = CServerProcess::FreePort();
        // The shortest streaming interval keeps the waits short.
        m_Server.WriteConfig("<httpserver>false</httpserver><streaminterval>500</streaminterval><port>" + std::to_string(m_Port) +
                             "</port>" + resources);
        m_Server.Start();
        ASSERT_TRUE(m_Server.WaitForOutput("Resources loaded")) << m_Server.GetOutput();
    }

    // Keeps the client serviced until the server logged a line starting with the text; the number that
    // follows the text on the latest such line (-1 when none came).
    int32_t PumpUntilLogged(CTestClient& client, const std::string& text) {
        int32_t number = -1;
        client.WaitFor([&] {
            for (const std::string& line : m_Server.GetPlainLines()) {
                if (line.compare(0, text.size(), text) != 0) continue;
                std::istringstream in(line.substr(text.size()));
                if (!(in >> number)) number = -1;
            }
            return number != -1;
        }, kTimeout);
        return number;
    }

    // Calls up a vehicle with the command; its id once the server logged it (-1 when it did not).
    int32_t CallUpVehicle(CTestClient& client, const std::string& command, const std::string& calledUp) {
        const size_t cursor = m_Server.GetPlainLines().size();
        if (!client.SendCommand(command, "90")) return -1;
        int32_t id = -1;
        client.WaitFor([&] {
            const std::vector<std::string> lines = m_Server.GetPlainLines();
            for (size_t i = cursor; i < lines.size() && id == -1; ++i) {
                if (lines[i].compare(0, calledUp.size(), calledUp) != 0) continue;
                std::istringstream in(lines[i].substr(calledUp.size()));
                if (!(in >> id)) id = -1;
            }
            return id != -1;
        }, kTimeout);
        return id;
    }

    CServerProcess m_Server;
    CResourceWriter m_Resources;
    uint16_t m_Port = 0;
};

class GameModeExamplesTest : public GameModeServer, public ::testing::TestWithParam<SGameModeExample> {
protected:
    void SetUp() override {
        for (const SScriptLanguage& language : AllScriptLanguages())
            if (GetParam().m_Language == std::string(language.m_Name) && !language.m_bBuilt)
                GTEST_SKIP() << "the " << language.m_Name << " binding is not built into the server";
    }
};

class BundledResourcesTest : public GameModeServer, public ::testing::Test {};

} // namespace

TEST_P(GameModeExamplesTest, SpawnsAJoiningPlayerAndCallsUpVehiclesThatStreamIn) {
    const SGameModeExample& example = GetParam();
    CopyBundled(example.m_Resource);
    StartServer(std::string("<resources><resource src=\"") + example.m_Resource + "\"/></resources>");
    ASSERT_TRUE(m_Server.WaitForOutput(example.m_Ready)) << m_Server.GetOutput();

    CTestClientPool pool;
    CClientSettings settings;
    settings.m_Nickname = "Bob";
    CTestClient bob(pool, settings);
    ASSERT_TRUE(bob.Join("127.0.0.1", m_Port, kTimeout)) << m_Server.GetOutput();

    // Spawned on joining: the player element arrives, then the client is told it plays it; and welcomed.
    int32_t player = -1;
    size_t told = 0;
    ASSERT_TRUE(bob.WaitFor([&] {
        for (size_t i = 0; i < bob.GetMessageCount() && player == -1; ++i) {
            CLocalPlayer local;
            if (bob.GetMessages()[i].m_Id == PACKET_LOCAL_PLAYER && bob.GetMessages()[i].Decode(local) && local.m_Player != -1) {
                player = local.m_Player;
                told = i;
            }
        }
        return player != -1;
    }, kTimeout)) << m_Server.GetOutput();
    EXPECT_EQ(Created(bob, ELEMENT_PLAYER), std::vector<int32_t>{player});
    EXPECT_FALSE(Has(Created(bob, ELEMENT_PLAYER, told), player)) << "the player must arrive before the client is told it plays it";
    ASSERT_TRUE(bob.WaitFor([&] { return HasLine(ChatLines(bob), example.m_Welcome); }, kTimeout)) << m_Server.GetOutput();

    // A model that is no number gets the usage.
    size_t from = bob.GetMessageCount();
    ASSERT_TRUE(bob.SendCommand(example.m_Command, "bus"));
    EXPECT_TRUE(bob.WaitFor([&] { return HasLine(ChatLines(bob, from), example.m_Usage); }, kTimeout)) << m_Server.GetOutput();

    // The command's vehicle is next to the player, so it streams in; a second one replaces it.
    from = bob.GetMessageCount();
    const int32_t first = CallUpVehicle(bob, example.m_Command, example.m_CalledUp);
    ASSERT_NE(first, -1) << m_Server.GetOutput();
    ASSERT_TRUE(bob.WaitFor([&] { return Has(Created(bob, ELEMENT_VEHICLE, from), first); }, kTimeout)) << m_Server.GetOutput();
    from = bob.GetMessageCount();
    const int32_t second = CallUpVehicle(bob, example.m_Command, example.m_CalledUp);
    ASSERT_NE(second, -1) << m_Server.GetOutput();
    EXPECT_TRUE(bob.WaitFor([&] { return Has(Deleted(bob, from), first) && Has(Created(bob, ELEMENT_VEHICLE, from), second); }, kTimeout))
        << m_Server.GetOutput();

    // Ann, spawned at the same point, sees Bob's vehicle; when Bob leaves, his vehicle goes with him.
    settings.m_Nickname = "Ann";
    CTestClient ann(pool, settings);
    ASSERT_TRUE(ann.Join("127.0.0.1", m_Port, kTimeout)) << m_Server.GetOutput();
    ASSERT_TRUE(ann.WaitFor([&] { return Has(Created(ann, ELEMENT_VEHICLE), second); }, kTimeout)) << m_Server.GetOutput();
    from = ann.GetMessageCount();
    ASSERT_TRUE(bob.SendLeave(6));
    ASSERT_TRUE(bob.WaitForDisconnect(kTimeout));
    EXPECT_TRUE(ann.WaitFor([&] { return Has(Deleted(ann, from), second) && Has(Deleted(ann, from), player); }, kTimeout))
        << m_Server.GetOutput();

    m_Server.SendInput("quit\n");
    EXPECT_EQ(m_Server.WaitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Bundled, GameModeExamplesTest, ::testing::ValuesIn(kExamples),
                         [](const ::testing::TestParamInfo<SGameModeExample>& info) { return std::string(info.param.m_Language); });

// The shipped configuration starts every example together: only one of them spawns a joining player,
// and each language's vehicle command gives its own vehicle.
TEST_F(BundledResourcesTest, TogetherTheySpawnAJoiningPlayerOnceAndEachCallsUpItsVehicle) {
    for (const SScriptLanguage& language : AllScriptLanguages())
        if (!language.m_bBuilt) GTEST_SKIP() << "the " << language.m_Name << " binding is not built into the server";
    std::ifstream shipped(std::filesystem::path(RUNTIME_FOLDER) / "server.xml");
    const std::string configuration((std::istreambuf_iterator<char>(shipped)), std::istreambuf_iterator<char>());
    const size_t begin = configuration.find("<resources>"), end = configuration.find("</resources>");
    ASSERT_TRUE(begin != std::string::npos && end != std::string::npos);
    const std::string resources = configuration.substr(begin, end + strlen("</resources>") - begin);
    for (const char* name : {"welcome", "jsgreeter", "freeroam", "sqexample"}) {
        ASSERT_NE(resources.find(std::string("\"") + name + "\""), std::string::npos) << name;
        CopyBundled(name);
    }
    StartServer(resources);
    ASSERT_TRUE(m_Server.WaitForOutput("sqexample started")) << m_Server.GetOutput();

    CTestClientPool pool;
    CClientSettings settings;
    settings.m_Nickname = "Bob";
    CTestClient bob(pool, settings);
    ASSERT_TRUE(bob.Join("127.0.0.1", m_Port, kTimeout)) << m_Server.GetOutput();

    // Each command is handled after every join handler ran, and its vehicle streams in after what the
    // join sent: once all three are in, the player's creations and deletions are all there.
    std::vector<int32_t> vehicles;
    for (const auto& [command, calledUp] : {std::pair<const char*, const char*>{"veh", "Bob called up vehicle "},
                                            {"car", "Bob called up car "},
                                            {"vehicle", "sqexample: Bob called up vehicle "}}) {
        SCOPED_TRACE(command);
        const int32_t id = CallUpVehicle(bob, command, calledUp);
        ASSERT_NE(id, -1) << m_Server.GetOutput();
        EXPECT_FALSE(Has(vehicles, id));
        vehicles.push_back(id);
    }
    ASSERT_TRUE(bob.WaitFor([&] {
        const std::vector<int32_t> created = Created(bob, ELEMENT_VEHICLE);
        return std::all_of(vehicles.begin(), vehicles.end(), [&](int32_t id) { return Has(created, id); });
    }, kTimeout)) << m_Server.GetOutput();
    const std::vector<int32_t> players = Created(bob, ELEMENT_PLAYER);
    ASSERT_EQ(players.size(), 1u) << m_Server.GetOutput();
    EXPECT_FALSE(Has(Deleted(bob), players[0]));
    for (const char* welcome : {"Bob has joined the server.", "Welcome, Bob! Type /car <model> for a car, /greet to be greeted.",
                                "Hello Bob, welcome! Type /vehicle <model> for a vehicle."})
        EXPECT_TRUE(HasLine(ChatLines(bob), welcome)) << welcome;

    m_Server.SendInput("quit\n");
    EXPECT_EQ(m_Server.WaitForExit(), 0);
}
