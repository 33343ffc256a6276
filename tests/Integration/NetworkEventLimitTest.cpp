// Network events from one client are limited per client: a flood is cut at the client's bucket before
// any handler runs, the cut is logged once per window, and another client's events are still served.
#include "ResourceWriter.h"
#include "ServerProcess.h"

#include "Engine/BinaryWriter.h"
#include "Engine/UnlimitedStream.h"
#include "Multiplayer/MessageIds.h"
#include "Multiplayer/NetworkEventMessage.h"
#include "TestClient/TestClient.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace Tessera3D;

namespace {

constexpr uint32_t kTimeout = 20000;

// Counts what reaches the handler per client and answers each delivery.
const char kCounterScript[] = R"(
local counts = {}
addNetworkHandler("tick", function(client, n)
    counts[client.name] = (counts[client.name] or 0) + 1
    print("tick " .. client.name .. " " .. counts[client.name])
    triggerNetworkEvent("tock", client, counts[client.name])
end)
print("counter is up")
)";

class NetworkEventLimitTest : public ::testing::Test {
protected:
    NetworkEventLimitTest() : m_Resources((m_Server.UsePrivateBinary(), m_Server.GetBinaryFolder())) {}

    void StartServer(const std::string& extra) {
        m_Resources.WriteFolder("counter", MetaXml(ServerScript("counter.lua", "lua")), {{"counter.lua", kCounterScript}});
        m_Port = CServerProcess::FreePort();
        m_Server.WriteConfig("<httpserver>false</httpserver><port>" + std::to_string(m_Port) +
                             "</port><resources><resource src=\"counter\"/></resources>" + extra);
        m_Server.Start({"-noinput"});
        ASSERT_TRUE(m_Server.WaitForOutput("counter is up")) << m_Server.GetOutput();
        ASSERT_TRUE(m_Server.WaitForOutput("Resources loaded")) << m_Server.GetOutput();
    }

    std::unique_ptr<CTestClient> Join(const std::string& name) {
        CClientSettings settings;
        settings.m_Nickname = name;
        auto client = std::make_unique<CTestClient>(m_Pool, settings);
        EXPECT_TRUE(client->Join("127.0.0.1", m_Port, kTimeout)) << m_Server.GetOutput();
        return client;
    }

    static bool SendTick(CTestClient& client, int32_t n) {
        auto pPacket = MakeStrong<Packet>(PACKET_NETWORK_EVENT);
        CBinaryWriter writer(pPacket.Get());
        writer.WriteString("tick");
        writer.WriteUInt8(1);
        writer.WriteUInt8(ARGUMENT_INTEGER);
        writer.WriteInt32(n);
        return client.SendPacket(*pPacket);
    }

    // Keeps the client serviced until the server has printed the text.
    bool PumpUntilLogged(CTestClient& client, const std::string& text) {
        return client.WaitFor([&] { return m_Server.GetOutput().find(text) != std::string::npos; }, kTimeout);
    }

    size_t CountLines(const std::string& prefix) {
        size_t count = 0;
        for (const std::string& line : m_Server.GetPlainLines()) count += line.compare(0, prefix.size(), prefix) == 0;
        return count;
    }

    CServerProcess m_Server;
    CResourceWriter m_Resources;
    CTestClientPool m_Pool;
    uint16_t m_Port = 0;
};

} // namespace

TEST_F(NetworkEventLimitTest, AFloodIsCutAtTheClientsBucketLoggedOnceAndOthersAreServed) {
    StartServer("<networkeventlimit>3</networkeventlimit>");
    auto ann = Join("Ann");
    auto bob = Join("Bob");
    ASSERT_TRUE(ann && bob && ann->HasJoined() && bob->HasJoined());

    const auto start = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < 40; ++i) ASSERT_TRUE(SendTick(*ann, i));
    // Chat on the same reliable channel comes after every event of the flood: once it is logged, the
    // whole flood has been handled.
    ASSERT_TRUE(ann->SendChat("done"));
    ASSERT_TRUE(PumpUntilLogged(*ann, "Ann: done")) << m_Server.GetOutput();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(m_Server.WaitForOutput("FLOOD: Ann exceeded the network event limit of 3 per second; dropping the excess"))
        << m_Server.GetOutput();

    // A full bucket of six, plus what three per second refilled while the flood was handled.
    const size_t delivered = CountLines("tick Ann ");
    EXPECT_GE(delivered, 6u);
    EXPECT_LE(delivered, 6u + static_cast<size_t>(3 * seconds) + 1) << "over " << seconds << " s";

    // Bob has a bucket of his own: his event reaches the handler and its answer comes back.
    const size_t from = bob->GetMessageCount();
    ASSERT_TRUE(SendTick(*bob, 1));
    const CReceivedMessage* pAnswer = bob->WaitForMessage(PACKET_NETWORK_EVENT, kTimeout, from);
    ASSERT_NE(pAnswer, nullptr) << m_Server.GetOutput();
    EXPECT_EQ(CountLines("tick Bob 1"), 1u);

    const std::string output = m_Server.GetOutput();
    EXPECT_EQ(output.find("FLOOD: Ann"), output.rfind("FLOOD: Ann")) << "logged once in the window";
    EXPECT_EQ(output.find("FLOOD: Bob"), std::string::npos);
    EXPECT_TRUE(ann->IsConnected()) << "a flood is dropped, its client is not";
}

TEST_F(NetworkEventLimitTest, TheDefaultLimitLetsABurstOfRealPlayThrough) {
    StartServer("");
    auto ann = Join("Ann");
    ASSERT_TRUE(ann && ann->HasJoined());
    // A game mode sending a few events each frame for a second stays within the default bucket.
    for (int32_t i = 0; i < 100; ++i) ASSERT_TRUE(SendTick(*ann, i));
    ASSERT_TRUE(ann->SendChat("done"));
    ASSERT_TRUE(PumpUntilLogged(*ann, "Ann: done")) << m_Server.GetOutput();
    EXPECT_EQ(CountLines("tick Ann "), 100u);
    EXPECT_EQ(m_Server.GetOutput().find("FLOOD:"), std::string::npos);
}
