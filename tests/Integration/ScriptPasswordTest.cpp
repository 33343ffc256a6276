// A script replaces the server password while players are on: the call answers at once, the new
// password is in force as soon as it is hashed (the players already on stay), and an empty text opens
// the server again at once.
#include "ResourceWriter.h"
#include "ServerProcess.h"

#include "Multiplayer/SessionMessages.h"
#include "TestClient/TestClient.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

constexpr uint32_t kTimeout = 20000;

const char kLockScript[] = R"(
addCommandHandler("lock", function(command, text, client)
    print("setPassword '" .. text .. "' returned " .. tostring(server.setPassword(text)))
end)
print("locker is up")
)";

class ScriptPasswordTest : public ::testing::Test {
protected:
    ScriptPasswordTest() : m_Resources((m_Server.UsePrivateBinary(), m_Server.GetBinaryFolder())) {}

    void StartServer() {
        m_Resources.WriteFolder("locker", MetaXml(ServerScript("locker.lua", "lua")), {{"locker.lua", kLockScript}});
        m_Port = CServerProcess::FreePort();
        m_Server.WriteConfig("<httpserver>false</httpserver><port>" + std::to_string(m_Port) +
                             "</port><connectlimit>0</connectlimit><resources><resource src=\"locker\" privileged=\"true\"/></resources>");
        m_Server.Start({"-noinput"});
        ASSERT_TRUE(m_Server.WaitForOutput("locker is up")) << m_Server.GetOutput();
        ASSERT_TRUE(m_Server.WaitForOutput("Resources loaded")) << m_Server.GetOutput();
    }

    std::unique_ptr<CTestClient> NewClient(const std::string& name, const std::string& password) {
        CClientSettings settings;
        settings.m_Nickname = name;
        settings.m_Password = password;
        return std::make_unique<CTestClient>(m_Pool, settings);
    }

    bool PumpUntilLogged(CTestClient& client, const std::string& text) {
        return client.WaitFor([&] { return m_Server.GetOutput().find(text) != std::string::npos; }, kTimeout);
    }

    CServerProcess m_Server;
    CResourceWriter m_Resources;
    CTestClientPool m_Pool;
    uint16_t m_Port = 0;
};

} // namespace

TEST_F(ScriptPasswordTest, ANewPasswordIsInForceOnceHashedAndAnEmptyOneOpensTheServerAtOnce) {
    StartServer();
    auto ann = NewClient("Ann", "");
    ASSERT_TRUE(ann->Join("127.0.0.1", m_Port, kTimeout)) << m_Server.GetOutput();

    ASSERT_TRUE(ann->SendCommand("lock", "s3cret"));
    ASSERT_TRUE(PumpUntilLogged(*ann, "setPassword 's3cret' returned true")) << m_Server.GetOutput();
    // Until the hash is done a request is checked against the old (no) password; then it is refused.
    bool refused = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeout);
    for (int i = 0; !refused && std::chrono::steady_clock::now() < deadline; ++i) {
        auto probe = NewClient("Probe" + std::to_string(i), "");
        if (probe->Join("127.0.0.1", m_Port, kTimeout)) {
            probe->SendLeave(DISCONNECT_QUIT);
            probe->WaitForDisconnect(kTimeout);
            continue;
        }
        ASSERT_EQ(probe->GetDisconnectReason(), DISCONNECT_WRONG_PASSWORD) << m_Server.GetOutput();
        refused = true;
    }
    ASSERT_TRUE(refused) << m_Server.GetOutput();

    const struct {
        const char* m_Name;
        const char* m_Password;
        bool m_bAdmitted;
    } cases[] = {{"Carl", "s3cret", true}, {"Dave", "s3cre", false}, {"Erin", "S3CRET", false}};
    std::vector<std::unique_ptr<CTestClient>> clients;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_Name);
        clients.push_back(NewClient(c.m_Name, c.m_Password));
        EXPECT_EQ(clients.back()->Join("127.0.0.1", m_Port, kTimeout), c.m_bAdmitted) << m_Server.GetOutput();
        if (!c.m_bAdmitted) EXPECT_EQ(clients.back()->GetDisconnectReason(), DISCONNECT_WRONG_PASSWORD);
    }
    EXPECT_TRUE(ann->IsConnected()) << "players already on stay";

    // Removing needs no hash: once the call returned, a request without a password is admitted.
    ASSERT_TRUE(ann->SendCommand("lock", ""));
    ASSERT_TRUE(PumpUntilLogged(*ann, "setPassword '' returned true")) << m_Server.GetOutput();
    auto fay = NewClient("Fay", "");
    EXPECT_TRUE(fay->Join("127.0.0.1", m_Port, kTimeout)) << m_Server.GetOutput();
}
