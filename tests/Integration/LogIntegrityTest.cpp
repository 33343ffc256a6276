// The log of the real binary holds what happened and nothing a peer made up: a network event name
// with a line break or an escape sequence is written escaped, on its own line, and a line logged just
// before the server is killed is in the log file.
#include "ServerProcess.h"

#include "Engine/BinaryWriter.h"
#include "Engine/Packet.h"
#include "Multiplayer/MessageIds.h"
#include "TestClient/TestClient.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>

using namespace Tessera3D;

namespace {

constexpr uint32_t kTimeout = 20000;

std::string ReadWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::filesystem::path LogFile(CServerProcess& server) { return server.GetFolder() / "bin" / "logs" / "ServerLog.log"; }

} // namespace

TEST(LogIntegrity, ANetworkEventNameCannotForgeALineOrDriveTheConsole) {
    CServerProcess server;
    server.UsePrivateBinary();
    const uint16_t port = CServerProcess::FreePort();
    server.WriteConfig("<httpserver>false</httpserver><port>" + std::to_string(port) +
                       "</port><logpath>logs</logpath><logtimestamp></logtimestamp>");
    server.Start({"-noinput"});
    ASSERT_TRUE(server.WaitForOutput("Resources loaded")) << server.GetOutput();

    CTestClientPool pool;
    CClientSettings settings;
    settings.m_Nickname = "Mallory";
    CTestClient client(pool, settings);
    ASSERT_TRUE(client.Join("127.0.0.1", port, kTimeout)) << server.GetOutput();

    const std::string name = "evil\r\n[ERROR]   forged by a peer\x1b[2J\x1b[31m";
    const std::string escaped = "evil\\x0D\\x0A[ERROR]   forged by a peer\\x1B[2J\\x1B[31m";
    const struct {
        const char* what;
        bool readableArguments;
        std::string line;
    } cases[] = {
        {"unbound", true, "Network event " + escaped + " not bound serverside"},
        {"unreadable arguments", false, "Failed to read network arguments for network event " + escaped + "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto pPacket = MakeStrong<Packet>(PACKET_NETWORK_EVENT);
        CBinaryWriter writer(pPacket.Get());
        writer.WriteString(name);
        if (c.readableArguments) writer.WriteUInt8(0); // no arguments
        else writer.WriteUInt8(1);                    // one argument, then nothing
        ASSERT_TRUE(client.SendPacket(*pPacket));
        ASSERT_TRUE(client.WaitFor([&] { return server.GetOutput().find(c.line) != std::string::npos; }, kTimeout))
            << server.GetOutput();
    }
    client.Disconnect();
    server.Interrupt();
    ASSERT_EQ(server.WaitForExit(), 0);

    // On the console: the escaped name inside its line, no escape character from the peer, no line of
    // the peer's making.
    const std::string output = server.GetOutput();
    EXPECT_EQ(output.find("\x1b[2J"), std::string::npos);
    for (const std::string& line : server.GetPlainLines()) EXPECT_NE(line.rfind("[ERROR]   forged", 0), 0u) << line;
    // In the file: the same lines, and the file's own line structure intact.
    const std::string log = ReadWhole(LogFile(server));
    for (const auto& c : cases) EXPECT_NE(log.find("[WARN]    " + c.line + "\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("\n[ERROR]   forged"), std::string::npos) << log;
    EXPECT_EQ(log.find('\x1b'), std::string::npos);
}

TEST(LogIntegrity, ALineLoggedJustBeforeTheServerIsKilledIsInTheFile) {
    CServerProcess server;
    server.UsePrivateBinary();
    server.WriteConfig("<httpserver>false</httpserver><port>" + std::to_string(CServerProcess::FreePort()) +
                       "</port><logpath>logs</logpath>");
    server.Start();
    ASSERT_TRUE(server.WaitForOutput("Resources loaded")) << server.GetOutput();
    server.SendInput("say the last words before the end\n");
    ASSERT_TRUE(server.WaitForOutput("Console: the last words before the end")) << server.GetOutput();
    ASSERT_EQ(kill(server.GetPid(), SIGKILL), 0);
    server.WaitForExit();

    const std::string log = ReadWhole(LogFile(server));
    EXPECT_NE(log.find("Console: the last words before the end\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Logging Ended"), std::string::npos) << "the server was not given the chance to close it";
}
