// The remote console of the real binary, driven by a real websocket client: logins, commands and the
// lines that come back, and frames that must be ignored without closing the connection.
#include "ServerProcess.h"

#include "RCon/RConClient.h"

#include "Engine/BinaryWriter.h"
#include "Engine/Packet.h"
#include "Engine/UnlimitedStream.h"

#include <gtest/gtest.h>

namespace {

const char kNotRecognized[] = "' is not recognized as an internal or external command, operable program or batch file.";

std::vector<uint8_t> Frame(uint8_t mark, uint32_t magic, uint32_t id, const std::string& text) {
    Tessera3D::CUnlimitedStream stream;
    Tessera3D::CBinaryWriter writer(&stream);
    writer.WriteUInt8(mark);
    writer.WriteUInt32(magic);
    writer.WriteUInt32(id);
    writer.WriteString(text);
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize());
}

class RConTest : public ::testing::Test {
protected:
    void Start(const std::string& passwordKey) {
        m_RconPort = CServerProcess::FreePort();
        m_Server.WriteConfig("<httpserver>false</httpserver><port>" + std::to_string(CServerProcess::FreePort()) +
                             "</port><rcon>true</rcon><rconport>" + std::to_string(m_RconPort) + "</rconport>" + passwordKey);
        m_Server.Start({"-noinput"});
        ASSERT_TRUE(m_Server.WaitForOutput("Resources loaded")) << m_Server.GetOutput();
        ASSERT_TRUE(m_Client.Open("127.0.0.1", m_RconPort)) << m_Server.GetOutput();
    }
    void TearDown() override {
        m_Server.Interrupt();
        EXPECT_EQ(m_Server.WaitForExit(), 0) << m_Server.GetOutput();
    }
    CRConReceived Next() {
        CRConReceived message;
        EXPECT_TRUE(m_Client.Receive(message, 20000)) << "nothing arrived";
        return message;
    }
    void ExpectLogin(const std::string& password, uint8_t result) {
        SCOPED_TRACE("login with '" + password + "'");
        ASSERT_TRUE(m_Client.SendLogin(password));
        const CRConReceived answer = Next();
        EXPECT_EQ(answer.m_Id, 2u);
        EXPECT_EQ(answer.m_Type, result);
    }
    void ExpectLine(uint8_t type, const std::string& text) {
        const CRConReceived line = Next();
        EXPECT_EQ(line.m_Id, 1u);
        EXPECT_EQ(line.m_Type, type);
        EXPECT_EQ(line.m_Text, text);
    }

    CServerProcess m_Server;
    CRConClient m_Client;
    uint16_t m_RconPort = 0;
};

} // namespace

TEST_F(RConTest, LoginThenCommandsAnswerOnTheirConnection) {
    Start("<rconpassword>s3cret</rconpassword>");

    // Before logging in, commands get one error line and run nothing.
    ASSERT_TRUE(m_Client.SendCommand("say before"));
    ExpectLine(5, "Not authenticated");

    ExpectLogin("wrong", 0);
    ExpectLogin("", 0);
    ExpectLogin("s3cret", 1); // the connection stayed open after the refusals

    // A line nobody handles: the warning names its first word only.
    ASSERT_TRUE(m_Client.SendCommand("frobnicate the server"));
    ExpectLine(4, "'frobnicate" + std::string(kNotRecognized));
    ASSERT_TRUE(m_Client.SendCommand("nothing"));
    ExpectLine(4, "'nothing" + std::string(kNotRecognized));

    // A command runs as if typed at the server console.
    ASSERT_TRUE(m_Client.SendCommand("say hello from afar"));
    m_Client.Pump(300);
    EXPECT_TRUE(m_Server.WaitForOutput("Console: hello from afar")) << m_Server.GetOutput();
    const auto lines = m_Server.GetPlainLines();
    for (const std::string& line : lines) EXPECT_EQ(line.find("before"), std::string::npos) << line;
}

TEST_F(RConTest, FramesThatDoNotReadAreIgnoredAndTheConnectionStays) {
    Start("<rconpassword>pw</rconpassword>");
    const std::vector<std::vector<uint8_t>> ignored = {
        Frame(0x86, 0x12345678, 2, "pw"),                   // wrong magic
        Frame(0x85, Tessera3D::PACKET_MAGIC, 2, "pw"),      // wrong leading byte
        Frame(0x86, Tessera3D::PACKET_MAGIC, 9, "pw"),      // an id nobody handles
        {0x86, 0x02, 0x34},                                 // cut short inside the magic
        {},                                                 // empty
    };
    for (const auto& frame : ignored) ASSERT_TRUE(m_Client.SendFrame(frame));
    // A login whose password cannot be read counts as a missing password.
    ASSERT_TRUE(m_Client.SendFrame({0x86, 0x02, 0x34, 0x52, 0x54, 0x02, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}));
    CRConReceived answer = Next();
    EXPECT_EQ(answer.m_Id, 2u);
    EXPECT_EQ(answer.m_Type, 0);
    // Nothing came back for the others, and the connection still serves.
    ExpectLogin("pw", 1);
    ASSERT_TRUE(m_Client.SendCommand("x"));
    ExpectLine(4, "'x" + std::string(kNotRecognized));
}

TEST_F(RConTest, WithoutAPasswordNobodyLogsIn) {
    Start("");
    for (const char* password : {"", "anything", "admin"}) ExpectLogin(password, 0);
    ASSERT_TRUE(m_Client.SendCommand("say hi"));
    ExpectLine(5, "Not authenticated");
}

TEST(RCon, APortInUseFailsTheStart) {
    CServerProcess server;
    const uint16_t port = CServerProcess::FreePort();
    CServerProcess first;
    first.WriteConfig("<httpserver>false</httpserver><port>" + std::to_string(CServerProcess::FreePort()) +
                      "</port><rcon>true</rcon><rconport>" + std::to_string(port) + "</rconport>");
    first.Start({"-noinput"});
    ASSERT_TRUE(first.WaitForOutput("Resources loaded")) << first.GetOutput();
    server.WriteConfig("<httpserver>false</httpserver><port>" + std::to_string(CServerProcess::FreePort()) +
                       "</port><rcon>true</rcon><rconport>" + std::to_string(port) + "</rconport>");
    server.Start();
    server.CloseInput();
    EXPECT_EQ(server.WaitForExit(), 1);
    const auto lines = server.GetPlainLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Failed to start the RCon server!"), lines.end()) << server.GetOutput();
    first.Interrupt();
    EXPECT_EQ(first.WaitForExit(), 0);
}
