// What an attacker on the network cannot take from the players: forged transport connects from
// thousands of addresses leave room for a real client, a joined player's flood of relayed game
// messages is cut at its bucket while another player is served, and guessed join passwords slow their
// own address down and no other.
#include "ResourceWriter.h"
#include "ServerProcess.h"

#include "Multiplayer/GameMessages.h"
#include "Multiplayer/MachineMessages.h"
#include "Multiplayer/SessionMessages.h"
#include "TestClient/ForgedConnects.h"
#include "TestClient/TestClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace Tessera3D;

namespace {

constexpr uint32_t kTimeout = 20000;
using Clock = std::chrono::steady_clock;

// Spawns every joining player and counts the jumps it hears of, per player.
const char kJumpScript[] = R"(
local jumps = {}
addEventHandler("OnPlayerJoined", function(event, client)
    spawnPlayer(client, Vec3(0.0, 0.0, 3.0))
end)
addEventHandler("OnPedJump", function(event, ped)
    jumps[ped.name] = (jumps[ped.name] or 0) + 1
    print("jump " .. ped.name .. " " .. jumps[ped.name])
end)
print("jumps are counted")
)";

class FloodGuardTest : public ::testing::Test {
protected:
    FloodGuardTest() : m_Resources((m_Server.UsePrivateBinary(), m_Server.GetBinaryFolder())) {}

    void StartServer(const std::string& extra) {
        m_Port = CServerProcess::FreePort();
        m_Server.WriteConfig("<httpserver>false</httpserver><port>" + std::to_string(m_Port) + "</port>" + extra);
        m_Server.Start({"-noinput"});
        ASSERT_TRUE(m_Server.WaitForOutput("Resources loaded")) << m_Server.GetOutput();
    }

    size_t CountLines(const std::string& prefix) {
        size_t count = 0;
        for (const std::string& line : m_Server.GetPlainLines()) count += line.compare(0, prefix.size(), prefix) == 0;
        return count;
    }

    // The player element the client was told it plays; -1 until then.
    static int32_t LocalPlayer(const CTestClient& client) {
        int32_t player = -1;
        for (const CReceivedMessage& message : client.GetMessages()) {
            CLocalPlayer local;
            if (message.m_Id == PACKET_LOCAL_PLAYER && message.Decode(local)) player = local.m_Player;
        }
        return player;
    }

    CServerProcess m_Server;
    CResourceWriter m_Resources;
    uint16_t m_Port = 0;
};

} // namespace

TEST_F(FloodGuardTest, ARealClientJoinsDuringAFloodOfForgedConnects) {
    StartServer("");
    CForgedConnects forged;
    ASSERT_TRUE(forged.IsValid());
    // A few thousand a second, each from an address of its own: within a second and a half they ask
    // for more transport slots than there are, and they go on while the real client joins.
    auto floodFor = [&](int rounds) {
        for (int round = 0; round < rounds; ++round) {
            for (int i = 0; i < 25; ++i) ASSERT_TRUE(forged.SendNext(m_Port));
            forged.Receive();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    floodFor(240);
    ASSERT_GT(forged.GetSent(), 4095u);

    CTestClientPool pool;
    CClientSettings settings;
    settings.m_Nickname = "Real";
    CTestClient real(pool, settings);
    ASSERT_TRUE(real.BeginConnect("127.0.0.1", m_Port));
    const auto deadline = Clock::now() + std::chrono::milliseconds(kTimeout);
    while (!real.HasJoined() && !real.IsDisconnected() && Clock::now() < deadline) {
        floodFor(1);
        pool.Service(0);
    }
    ASSERT_TRUE(real.HasJoined()) << m_Server.GetOutput();
    // An unconfirmed verify would be resent after 0.5 s: the first forged sources are long past that.
    floodFor(20);
    EXPECT_EQ(forged.GetMostRepliesToOneSource(), 1u);
    EXPECT_LE(forged.GetRepliedDatagrams(), forged.GetSent());
    EXPECT_EQ(CountLines("CONNECT: "), 1u) << "no forged connect reached the sessions";
}

TEST_F(FloodGuardTest, ARelayFloodIsCutAtTheBucketWhileAnotherPlayerIsServed) {
    m_Resources.WriteFolder("jumps", MetaXml(ServerScript("jumps.lua", "lua")), {{"jumps.lua", kJumpScript}});
    StartServer("<resources><resource src=\"jumps\"/></resources>");
    ASSERT_TRUE(m_Server.WaitForOutput("jumps are counted")) << m_Server.GetOutput();
    CTestClientPool pool;
    std::unique_ptr<CTestClient> players[2];
    const char* names[2] = {"Ann", "Bob"};
    for (int i = 0; i < 2; ++i) {
        CClientSettings settings;
        settings.m_Nickname = names[i];
        players[i] = std::make_unique<CTestClient>(pool, settings);
        ASSERT_TRUE(players[i]->Join("127.0.0.1", m_Port, kTimeout)) << m_Server.GetOutput();
        ASSERT_TRUE(players[i]->WaitFor([&] { return LocalPlayer(*players[i]) != -1; }, kTimeout)) << m_Server.GetOutput();
    }
    CTestClient& ann = *players[0];
    CTestClient& bob = *players[1];

    // 300 jumps at once with the default limit of 50 a second.
    const auto start = Clock::now();
    CPedJump jump;
    jump.m_Ped = LocalPlayer(ann);
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(ann.Send(jump));
    // Chat on the same reliable channel comes after the whole flood.
    ASSERT_TRUE(ann.SendChat("done"));
    ASSERT_TRUE(ann.WaitFor([&] { return m_Server.GetOutput().find("Ann: done") != std::string::npos; }, kTimeout))
        << m_Server.GetOutput();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const size_t allowed = 100 + static_cast<size_t>(50 * seconds) + 1;
    EXPECT_GE(CountLines("jump Ann "), 100u);
    EXPECT_LE(CountLines("jump Ann "), allowed) << "over " << seconds << " s";
    ASSERT_TRUE(bob.WaitFor([&] { return bob.CountMessages(PACKET_PED_JUMP) >= 100; }, kTimeout));
    bob.WaitFor([] { return false; }, 200);
    EXPECT_LE(bob.CountMessages(PACKET_PED_JUMP), allowed);
    EXPECT_EQ(CountLines("FLOOD: Ann exceeded the relayed message limit of 50 per second (message 124); dropping the excess"), 1u)
        << m_Server.GetOutput();

    // Bob's jump has a bucket of its own: it runs the event and reaches Ann.
    const size_t from = ann.GetMessageCount();
    jump.m_Ped = LocalPlayer(bob);
    ASSERT_TRUE(bob.Send(jump));
    EXPECT_NE(ann.WaitForMessage(PACKET_PED_JUMP, kTimeout, from), nullptr) << m_Server.GetOutput();
    EXPECT_TRUE(m_Server.WaitForOutput("jump Bob 1")) << m_Server.GetOutput();
    EXPECT_TRUE(ann.IsConnected()) << "a flood is dropped, its player is not";
}

TEST_F(FloodGuardTest, FailedJoinPasswordsSlowTheirAddressDownAndNoOther) {
    StartServer("<password>right</password>");
    CTestClientPool guesser(8, "127.0.0.2"), player(8, "127.0.0.3");
    std::vector<std::unique_ptr<CTestClient>> clients;
    auto start = [&](CTestClientPool& pool, const std::string& password) -> CTestClient& {
        CClientSettings settings;
        settings.m_Nickname = "P" + std::to_string(clients.size());
        settings.m_Password = password;
        clients.push_back(std::make_unique<CTestClient>(pool, settings));
        EXPECT_TRUE(clients.back()->BeginConnect("127.0.0.1", m_Port));
        return *clients.back();
    };
    // Both pools are serviced while either waits.
    auto waitFor = [&](const std::function<bool()>& done) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(kTimeout);
        while (!done() && Clock::now() < deadline) {
            guesser.Service(1);
            player.Service(0);
        }
        return done();
    };
    // Milliseconds from the start of a guess to its refusal.
    auto guess = [&]() {
        const auto sent = Clock::now();
        CTestClient& client = start(guesser, "wrong");
        EXPECT_TRUE(waitFor([&] { return client.IsDisconnected(); })) << m_Server.GetOutput();
        EXPECT_EQ(client.GetDisconnectReason(), DISCONNECT_WRONG_PASSWORD);
        return std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
    };
    // The first four failures cost the address nothing; the fifth attempt is held 1 s before it is
    // even checked.
    for (int i = 0; i < 4; ++i) guess();
    EXPECT_GE(guess(), 1000.0);

    // The sixth is held 2 s; meanwhile the right password from another address is let in at once.
    const auto sent = Clock::now();
    CTestClient& sixth = start(guesser, "wrong");
    CTestClient& honest = start(player, "right");
    ASSERT_TRUE(waitFor([&] { return honest.HasJoined() || honest.IsDisconnected(); })) << m_Server.GetOutput();
    EXPECT_TRUE(honest.HasJoined()) << m_Server.GetOutput();
    EXPECT_FALSE(sixth.IsDisconnected()) << "the guess is still held";
    ASSERT_TRUE(waitFor([&] { return sixth.IsDisconnected(); })) << m_Server.GetOutput();
    EXPECT_EQ(sixth.GetDisconnectReason(), DISCONNECT_WRONG_PASSWORD);
    const double held = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
    EXPECT_GE(held, 2000.0);
}
