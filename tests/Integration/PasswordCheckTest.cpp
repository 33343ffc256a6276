// Connect passwords verified off the main thread: joined players keep being served during a burst, the
// checks after the password run against the clients as they are when the verification ends, a peer
// that leaves meanwhile leaves nothing behind, and the bounds on checks in flight refuse with "full".
#include "ServerProcess.h"

#include "Multiplayer/SessionMessages.h"
#include "TestClient/TestClient.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr uint32_t kTimeout = 20000;

class PasswordCheckTest : public ::testing::Test {
protected:
    void StartServer(const std::string& extra) {
        m_Port = CServerProcess::FreePort();
        m_Server.WriteConfig("<httpserver>false</httpserver><port>" + std::to_string(m_Port) +
                             "</port><password>pw</password><maxplayers>100</maxplayers>"
                             // every client comes from the loopback address at once
                             "<connectlimit>0</connectlimit>" + extra);
        m_Server.Start({"-noinput"});
        ASSERT_TRUE(m_Server.WaitForOutput("Resources loaded")) << m_Server.GetOutput();
    }

    std::unique_ptr<CTestClient> NewClient(const std::string& name, const std::string& password = "pw") {
        CClientSettings settings;
        settings.m_Nickname = name;
        settings.m_Password = password;
        return std::make_unique<CTestClient>(m_Pool, settings);
    }

    // Starts a connect of every client at once.
    std::vector<std::unique_ptr<CTestClient>> Burst(const std::string& prefix, int count) {
        std::vector<std::unique_ptr<CTestClient>> clients;
        for (int i = 0; i < count; ++i) {
            clients.push_back(NewClient(prefix + std::to_string(i)));
            clients.back()->BeginConnect("127.0.0.1", m_Port);
        }
        return clients;
    }

    static bool AllAnswered(const std::vector<std::unique_ptr<CTestClient>>& clients) {
        return std::all_of(clients.begin(), clients.end(), [](auto& c) { return c->HasJoined() || c->IsDisconnected(); });
    }

    CServerProcess m_Server;
    CTestClientPool m_Pool{64};
    uint16_t m_Port = 0;
};

} // namespace

TEST_F(PasswordCheckTest, JoinedPlayersChatWhileABurstIsVerified) {
    // The watcher chats as fast as the answers come: no chat limit here.
    StartServer("<maxpasswordchecksperaddress>64</maxpasswordchecksperaddress><chatlimit>0</chatlimit>");
    auto watcher = NewClient("Watcher");
    ASSERT_TRUE(watcher->Join("127.0.0.1", m_Port, kTimeout)) << m_Server.GetOutput();

    auto crowd = Burst("Crowd", 30);
    // Each check costs tens of milliseconds on one of two workers; the main loop answers chat meanwhile.
    int echoesWhilePending = 0;
    m_Pool.Service(50);
    while (!AllAnswered(crowd)) {
        const size_t from = watcher->GetMessageCount();
        ASSERT_TRUE(watcher->SendChat("ping"));
        ASSERT_NE(watcher->WaitForMessage(PACKET_CHAT, kTimeout, from), nullptr) << m_Server.GetOutput();
        if (!AllAnswered(crowd)) ++echoesWhilePending;
    }
    EXPECT_GT(echoesWhilePending, 0) << "chat was answered only after the whole burst";
    for (auto& client : crowd) EXPECT_TRUE(client->HasJoined()) << client->GetSettings().m_Nickname;
}

TEST_F(PasswordCheckTest, TwoPendingRequestsWithOneNicknameAdmitOne) {
    StartServer("");
    auto first = NewClient("Twin");
    auto second = NewClient("twin");
    first->BeginConnect("127.0.0.1", m_Port);
    second->BeginConnect("127.0.0.1", m_Port);
    ASSERT_TRUE(first->WaitFor([&] { return (first->HasJoined() || first->IsDisconnected()) &&
                                            (second->HasJoined() || second->IsDisconnected()); }, kTimeout));
    EXPECT_NE(first->HasJoined(), second->HasJoined()) << "exactly one is admitted";
    CTestClient& refused = first->HasJoined() ? *second : *first;
    EXPECT_EQ(refused.GetDisconnectReason(), DISCONNECT_NICKNAME_IN_USE);
    EXPECT_TRUE(m_Server.WaitForOutput("revoked connection [NICKNAME IN USE]")) << m_Server.GetOutput();
}

TEST_F(PasswordCheckTest, APeerThatLeavesDuringItsCheckLeavesNoRecord) {
    StartServer("<maxpasswordchecksperaddress>64</maxpasswordchecksperaddress>");
    // Checks queued ahead keep the leaver's own check pending while it goes.
    auto ahead = Burst("Ahead", 12);
    auto leaver = NewClient("Leaver");
    ASSERT_TRUE(leaver->Connect("127.0.0.1", m_Port, kTimeout)); // its connect request is on its way
    leaver->Disconnect();
    ASSERT_TRUE(leaver->WaitForDisconnect(kTimeout));
    ASSERT_TRUE(ahead.front()->WaitFor([&] { return AllAnswered(ahead); }, kTimeout));
    // The name is free and no slot is held: a new client of that name joins and sees only the others.
    auto again = NewClient("Leaver");
    ASSERT_TRUE(again->Join("127.0.0.1", m_Port, kTimeout)) << m_Server.GetOutput();
    CClientList list;
    const CReceivedMessage* pList = again->FindMessage(PACKET_CLIENT_LIST);
    ASSERT_TRUE(pList && pList->Decode(list));
    const auto leavers = std::count_if(list.m_Clients.begin(), list.m_Clients.end(),
                                       [](const CClientRecord& c) { return c.m_Name == "Leaver"; });
    EXPECT_EQ(leavers, 1) << "only the new client";
    EXPECT_EQ(list.m_Clients.size(), 1u + ahead.size() + 1u) << "console, the burst and the new client";
}

TEST_F(PasswordCheckTest, ChecksPastTheBoundsAreRefusedAsFull) {
    StartServer("<maxpasswordchecksperaddress>2</maxpasswordchecksperaddress>");
    auto crowd = Burst("Crowd", 8);
    ASSERT_TRUE(crowd.front()->WaitFor([&] { return AllAnswered(crowd); }, kTimeout));
    size_t admitted = 0, full = 0;
    for (auto& client : crowd) {
        if (client->HasJoined()) ++admitted;
        else if (client->GetDisconnectReason() == DISCONNECT_SERVER_FULL) ++full;
    }
    EXPECT_GE(admitted, 2u) << "the first two checks run";
    EXPECT_GT(full, 0u);
    EXPECT_EQ(admitted + full, crowd.size());
    EXPECT_TRUE(m_Server.WaitForOutput("\033[33;1mCONNECT: 127.0.0.1 revoked connection [TOO MANY PASSWORD CHECKS]\033[0;0m\n"))
        << m_Server.GetOutput();
}
