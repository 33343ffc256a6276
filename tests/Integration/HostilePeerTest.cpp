// What a hostile peer can and cannot do: read chat without being admitted, stay connected without
// asking to join, forge log lines through its nickname or chat, and flood chat past its limit.
#include "ServerProcess.h"

#include "Multiplayer/SessionMessages.h"
#include "TestClient/Datagram.h"
#include "TestClient/QueryProtocol.h"
#include "TestClient/TestClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace {

constexpr uint32_t kTimeout = 20000;

class HostilePeerTest : public ::testing::Test {
protected:
    // Each test picks a free port and waits for "Resources loaded" before any client connects.
    void StartServer(const std::string& extra) {
        m_Port = CServerProcess::FreePort();
        m_Server.WriteConfig("<httpserver>false</httpserver><port>" + std::to_string(m_Port) + "</port>" + extra);
        m_Server.Start({"-noinput"});
        ASSERT_TRUE(m_Server.WaitForOutput("Resources loaded")) << m_Server.GetOutput();
    }

    // With sendRequest false the client opens the transport connection but never asks to join.
    std::unique_ptr<CTestClient> NewClient(const std::string& name, bool sendRequest = true) {
        CClientSettings settings;
        settings.m_Nickname = name;
        settings.m_bSendConnectRequest = sendRequest;
        return std::make_unique<CTestClient>(m_Pool, settings);
    }

    CServerProcess m_Server;
    CTestClientPool m_Pool;
    uint16_t m_Port = 0;
};

} // namespace

TEST_F(HostilePeerTest, APeerWithoutAConnectRequestReadsNoChatAndIsDropped) {
    StartServer("<connecttimeout>3</connecttimeout>");
    auto silent = NewClient("Silent", false);
    // Connect only opens the transport, unlike Join, which the silent client could not complete.
    ASSERT_TRUE(silent->Connect("127.0.0.1", m_Port, kTimeout));
    auto ann = NewClient("Ann");
    ASSERT_TRUE(ann->Join("127.0.0.1", m_Port, kTimeout)) << m_Server.GetOutput();
    const size_t from = ann->GetMessageCount();
    ASSERT_TRUE(ann->SendChat("for members only"));
    ASSERT_NE(ann->WaitForMessage(PACKET_CHAT, kTimeout, from), nullptr);
    // Checked before counting, so receiving no chat means the silent peer was not admitted rather
    // than already dropped.
    ASSERT_TRUE(silent->IsConnected()) << "still connected while the chat went out";
    // Gives any chat still on its way a last chance to reach the silent client.
    m_Pool.Service(100);
    EXPECT_EQ(silent->CountMessages(PACKET_CHAT), 0u);

    ASSERT_TRUE(silent->WaitForDisconnect(kTimeout)) << m_Server.GetOutput();
    EXPECT_EQ(silent->GetDisconnectReason(), DISCONNECT_FAILED);
    EXPECT_TRUE(m_Server.WaitForOutput("CONNECT: 127.0.0.1 dropped [NO CONNECT REQUEST]")) << m_Server.GetOutput();
    EXPECT_TRUE(ann->IsConnected()) << "an admitted client is never dropped for it";
}

TEST_F(HostilePeerTest, NicknamesAndChatAreLoggedWithControlCharactersEscaped) {
    StartServer("");
    auto evil = NewClient("Evil\x1b[31m\nX");
    ASSERT_TRUE(evil->Join("127.0.0.1", m_Port, kTimeout)) << m_Server.GetOutput();
    const size_t from = evil->GetMessageCount();
    ASSERT_TRUE(evil->SendChat("hi\n[forged]\r"));
    const CReceivedMessage* pChat = evil->WaitForMessage(PACKET_CHAT, kTimeout, from);
    ASSERT_NE(pChat, nullptr);
    CChatToClient chat;
    ASSERT_TRUE(pChat->Decode(chat));
    // The relayed chat carries the nickname and text unchanged, control characters included.
    EXPECT_EQ(chat.m_Text, "Evil\x1b[31m\nX: hi\n[forged]\r") << "clients get the text as it was sent";
    // In the log every control character appears as \x followed by two upper-case hex digits, for
    // example newline as \x0A and carriage return as \x0D.
    EXPECT_TRUE(m_Server.WaitForOutput("Evil\\x1B[31m\\x0AX: hi\\x0A[forged]\\x0D")) << m_Server.GetOutput();
    // No raw newline followed by "[forged]" anywhere in the output, so the chat cannot start a log
    // line of its own.
    EXPECT_EQ(m_Server.GetOutput().find("\n[forged]"), std::string::npos);
}

TEST_F(HostilePeerTest, AChatFloodIsCutAtTheBucketAndLoggedOnce) {
    StartServer("<chatlimit>2</chatlimit>");
    auto ann = NewClient("Ann"), bob = NewClient("Bob");
    ASSERT_TRUE(ann->Join("127.0.0.1", m_Port, kTimeout));
    ASSERT_TRUE(bob->Join("127.0.0.1", m_Port, kTimeout));
    const size_t bobFrom = bob->GetMessageCount();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(ann->SendChat("flood " + std::to_string(i)));
    // Flushes Ann's forty queued chats to the server.
    m_Pool.Service(10);
    ASSERT_TRUE(m_Server.WaitForOutput("FLOOD: Ann exceeded the chat limit of 2 per second; dropping the excess"))
        << m_Server.GetOutput();

    // Bob is still served: his own line comes back to him after whatever of Ann's got through.
    const size_t mark = bob->GetMessageCount();
    ASSERT_TRUE(bob->SendChat("still here"));
    // Bob's line is sent after Ann's whole flood, so once it comes back every line of Ann's that
    // was relayed is already in Bob's messages.
    ASSERT_TRUE(bob->WaitFor([&] {
        for (size_t i = mark; i < bob->GetMessageCount(); ++i) {
            CChatToClient chat;
            if (bob->GetMessages()[i].m_Id == PACKET_CHAT && bob->GetMessages()[i].Decode(chat) && chat.m_Text == "Bob: still here")
                return true;
        }
        return false;
    }, kTimeout));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    size_t fromAnn = 0;
    for (size_t i = bobFrom; i < bob->GetMessageCount(); ++i) {
        CChatToClient chat;
        if (bob->GetMessages()[i].m_Id == PACKET_CHAT && bob->GetMessages()[i].Decode(chat) && chat.m_Text.rfind("Ann: ", 0) == 0)
            ++fromAnn;
    }
    // A full bucket of four, plus what two per second refilled while the test ran.
    EXPECT_GE(fromAnn, 4u);
    // With a limit of 2 the bucket holds 4; for a run of 1.5 s the bound is 4 + 3 + 1 = 8.
    EXPECT_LE(fromAnn, 4u + static_cast<size_t>(2 * seconds) + 1) << "over " << seconds << " s";
    const std::string output = m_Server.GetOutput();
    // find and rfind agree only when the line occurs exactly once; the wait above proved it occurs
    // at least once.
    EXPECT_EQ(output.find("FLOOD: Ann"), output.rfind("FLOOD: Ann")) << "logged once in the window";
}

TEST_F(HostilePeerTest, AQueryFloodGetsNoMoreAnswersThanTheBucketHolds) {
    StartServer("<querylimit>5</querylimit>");
    auto ann = NewClient("Ann");
    ASSERT_TRUE(ann->Join("127.0.0.1", m_Port, kTimeout));
    CDatagramSocket socket;
    ASSERT_TRUE(socket.Open("127.0.0.1", m_Port));
    const auto start = std::chrono::steady_clock::now();
    // Sixty queries sent on a plain datagram socket to the game port, outside any client session.
    for (int i = 0; i < 60; ++i) ASSERT_TRUE(socket.Send(CQueryRequest().Build()));
    size_t answers = 0;
    std::vector<uint8_t> datagram;
    while (socket.Receive(datagram, 1000)) ++answers;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A full bucket of ten, plus what five per second refilled while the flood was read.
    EXPECT_GE(answers, 10u);
    // With a limit of 5 the bucket holds 10; for 2 s of reading the bound is 10 + 10 + 1 = 21.
    EXPECT_LE(answers, 10u + static_cast<size_t>(5 * seconds) + 1) << "over " << seconds << " s";
    EXPECT_TRUE(m_Server.WaitForOutput("FLOOD: 127.0.0.1 exceeded the query limit of 5 per second; not answering the excess"))
        << m_Server.GetOutput();
    // The flood stays outside ENet: the joined client is still served.
    const size_t from = ann->GetMessageCount();
    ASSERT_TRUE(ann->SendChat("still here"));
    EXPECT_NE(ann->WaitForMessage(PACKET_CHAT, kTimeout, from), nullptr);
}

TEST_F(HostilePeerTest, AConnectionFloodIsCutAtTheBucketAndLoggedOnce) {
    StartServer("<connectlimit>1</connectlimit>");
    std::vector<std::unique_ptr<CTestClient>> crowd;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 8; ++i) {
        crowd.push_back(NewClient("Crowd" + std::to_string(i)));
        // BeginConnect does not wait, so all eight attempts reach the server together.
        crowd.back()->BeginConnect("127.0.0.1", m_Port);
    }
    // Waiting through the first client services the shared pool, so every client in the crowd
    // makes progress.
    ASSERT_TRUE(crowd.front()->WaitFor([&] {
        return std::all_of(crowd.begin(), crowd.end(), [](auto& c) { return c->HasJoined() || c->IsDisconnected(); });
    }, kTimeout)) << m_Server.GetOutput();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    size_t joined = 0, full = 0;
    for (auto& client : crowd) {
        if (client->HasJoined()) ++joined;
        else if (client->GetDisconnectReason() == DISCONNECT_SERVER_FULL) ++full;
    }
    // A full bucket of two, plus what one per second refilled meanwhile.
    EXPECT_GE(joined, 2u);
    // With a limit of 1 the bucket holds 2; for 3.4 s the bound is 2 + 3 + 1 = 6.
    EXPECT_LE(joined, 2u + static_cast<size_t>(seconds) + 1) << "over " << seconds << " s";
    // Every client either joined or was refused as full; no other disconnect reason is accepted.
    EXPECT_EQ(joined + full, crowd.size());
    ASSERT_TRUE(m_Server.WaitForOutput("FLOOD: 127.0.0.1 exceeded the connection limit of 1 per second; refusing the excess"));
    const std::string output = m_Server.GetOutput();
    EXPECT_EQ(output.find("FLOOD: 127.0.0.1 exceeded the connection"), output.rfind("FLOOD: 127.0.0.1 exceeded the connection"));
    size_t attempts = 0;
    // Advancing from one past each match counts every occurrence exactly once.
    for (size_t at = 0; (at = output.find("is attempting to connect", at)) != std::string::npos; ++at) ++attempts;
    // Only the connections that were let through log the attempt line.
    EXPECT_EQ(attempts, joined) << "refused connections are not logged one by one";
}
