// The server listing announcer of the real binary against a fake listing service on loopback: the
// handshake, the hello record byte for byte, joins and leaves, log lines from the listing, frames that
// must be ignored, reconnection, and silence with the announcer switched off.
#include "FakeListing.h"
#include "ServerProcess.h"

#include "TestClient/TestClient.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kTimeout = 10000;

using Bytes = std::vector<uint8_t>;

Bytes Compressed(uint32_t value) {
    Bytes bytes;
    do {
        uint8_t byte = value & 0x7F;
        value >>= 7;
        if (value) byte |= 0x80;
        bytes.push_back(byte);
    } while (value);
    return bytes;
}

Bytes Text(const std::string& text) {
    Bytes bytes = Compressed(static_cast<uint32_t>(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

class ServerListingTest : public ::testing::Test {
protected:
    void Start(const std::string& extra, bool listed = true) {
        ASSERT_TRUE(m_Listing.IsListening());
        m_Port = CServerProcess::FreePort();
        m_Server.WriteConfig("<httpserver>false</httpserver><port>" + std::to_string(m_Port) + "</port>" +
                             "<serverbrowser>" + (listed ? "true" : "false") + "</serverbrowser>" +
                             "<serverlistingurl>127.0.0.1:" + std::to_string(m_Listing.GetPort()) + "</serverlistingurl>" + extra);
        m_Server.Start({"-noinput"});
        ASSERT_TRUE(m_Server.WaitForOutput("Resources loaded")) << m_Server.GetOutput();
    }
    void TearDown() override {
        m_Server.Interrupt();
        EXPECT_EQ(m_Server.WaitForExit(), 0) << m_Server.GetOutput();
    }
    size_t CountLines(const std::string& line) {
        const auto lines = m_Server.GetPlainLines();
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
    }

    CFakeListing m_Listing;
    CServerProcess m_Server;
    CTestClientPool m_Pool;
    uint16_t m_Port = 0;
};

} // namespace

TEST_F(ServerListingTest, HandshakeAndHelloRecordThenJoinsAndLeaves) {
    Start("<servername>Test Server</servername><gamemode>Freeroam</gamemode><maxplayers>20</maxplayers>"
          "<minclientversion>1.2.3.4</minclientversion>");
    ASSERT_TRUE(m_Listing.WaitForConnections(1)) << m_Server.GetOutput();
    ASSERT_TRUE(m_Server.WaitForOutput("Connected to the server listing")) << m_Server.GetOutput();
    EXPECT_EQ(CountLines("Connecting to the server listing..."), 1u);
    const CFakeListing::CHandshake handshake = m_Listing.GetHandshake(0);
    EXPECT_EQ(handshake.m_Protocol, "ws_serverlisting3");
    EXPECT_EQ(handshake.m_UserAgent.rfind("Tessera3D/1.2.0  (", 0), 0u) << handshake.m_UserAgent;
    EXPECT_NE(handshake.m_UserAgent.find(") CorvidServer/1.7.1"), std::string::npos) << handshake.m_UserAgent;

    ASSERT_TRUE(m_Listing.WaitForFrames(1));
    const Bytes hello = Join({
        {0x00},                           // message 0
        {0x0D},                           // flags: always, console client, always
        {0x01},
        Text("gta:iii"),                  // the game setting as written
        Compressed(29),                   // protocol version
        Compressed(m_Port),
        Compressed(20),                   // player limit
        Compressed(0),                    // connected clients, the console not counted
        Compressed(255), Text("Console"), Text("gta:iii"), // slot 255: 0xFF 0x01
        Text("Test Server"),
        Text("Freeroam"),
        {0x01, 0x02, 0x03},               // minimum client version without its build number
    });
    EXPECT_EQ(m_Listing.GetFrames()[0], hello);

    CClientSettings settings;
    settings.m_Nickname = "Ann";
    const uint32_t version[4] = {1, 2, 3, 4};
    std::copy(version, version + 4, settings.m_Version);
    {
        CTestClient ann(m_Pool, settings);
        ASSERT_TRUE(ann.Join("127.0.0.1", m_Port, kTimeout)) << m_Server.GetOutput();
        ASSERT_TRUE(m_Listing.WaitForFrames(2));
        EXPECT_EQ(m_Listing.GetFrames()[1], Join({{0x01}, Compressed(0), Text("Ann"), Text("gta:iii")}));
        ann.Disconnect();
        ASSERT_TRUE(m_Listing.WaitForFrames(3)) << m_Server.GetOutput();
    }
    EXPECT_EQ(m_Listing.GetFrames()[2], (Bytes{0x02, 0x00}));
}

TEST_F(ServerListingTest, APasswordSetsItsFlagAndCredentialsAuthorizeTheHandshake) {
    ASSERT_TRUE(m_Listing.IsListening());
    m_Port = CServerProcess::FreePort();
    m_Server.WriteConfig("<httpserver>false</httpserver><port>" + std::to_string(m_Port) +
                         "</port><serverbrowser>true</serverbrowser><password>secret</password><serverlistingurl>lister:pw@127.0.0.1:" +
                         std::to_string(m_Listing.GetPort()) + "</serverlistingurl>");
    m_Server.Start({"-noinput"});
    ASSERT_TRUE(m_Listing.WaitForFrames(1)) << m_Server.GetOutput();
    EXPECT_EQ(m_Listing.GetHandshake(0).m_Authorization, "Basic bGlzdGVyOnB3"); // "lister:pw" in Base64
    const Bytes hello = m_Listing.GetFrames()[0];
    ASSERT_GE(hello.size(), 2u);
    EXPECT_EQ(hello[1], 0x0F);
}

TEST_F(ServerListingTest, LogLinesFromTheListingAndFramesThatDoNotRead) {
    Start("");
    ASSERT_TRUE(m_Listing.WaitForConnections(1)) << m_Server.GetOutput();
    ASSERT_TRUE(m_Server.WaitForOutput("Connected to the server listing")) << m_Server.GetOutput();
    const std::vector<Bytes> ignored = {
        {},                                           // empty
        {0x05},                                       // no payload
        Join({{0x05, 0x04}, Compressed(10), {'a', 'b'}}), // text cut short
        {0x85, 0x85, 0x85, 0x85, 0x85},               // id with a fifth continued byte
        Join({{0x06, 0x04}, Text("not a log line")}), // an id nobody handles
    };
    for (const Bytes& frame : ignored) m_Listing.SendFrame(frame);
    m_Listing.SendFrame(Join({{0x05, 0x04}, Text("listing says %s hello")}));
    // Written with the listing's type (WARN, yellow) and taken as text, not as a format.
    ASSERT_TRUE(m_Server.WaitForOutput("\033[33;1mlisting says %s hello\033[0;0m\n")) << m_Server.GetOutput();
    // The listing's text cannot start a line of its own or drive the console.
    m_Listing.SendFrame(Join({{0x05, 0x03}, Text("listed\n[ERROR]   forged\x1b[2J")}));
    ASSERT_TRUE(m_Server.WaitForOutput("\033[32mlisted\\x0A[ERROR]   forged\\x1B[2J\033[0;0m\n")) << m_Server.GetOutput();
    EXPECT_EQ(m_Server.GetOutput().find("not a log line"), std::string::npos);
    EXPECT_EQ(m_Listing.GetConnectionCount(), 1u);
    EXPECT_EQ(CountLines("Disconnected from server listing"), 0u);
}

TEST_F(ServerListingTest, ReconnectsAfterTheListingCloses) {
    Start("");
    ASSERT_TRUE(m_Listing.WaitForConnections(1)) << m_Server.GetOutput();
    ASSERT_TRUE(m_Listing.WaitForFrames(1));
    m_Listing.CloseConnection();
    ASSERT_TRUE(m_Server.WaitForOutput("Disconnected from server listing")) << m_Server.GetOutput();
    // A new attempt follows after the retry delay, with a fresh hello.
    ASSERT_TRUE(m_Listing.WaitForConnections(2)) << m_Server.GetOutput();
    ASSERT_TRUE(m_Listing.WaitForFrames(2));
    EXPECT_EQ(m_Listing.GetFrames()[1], m_Listing.GetFrames()[0]);
    EXPECT_EQ(CountLines("Connecting to the server listing..."), 2u);
    EXPECT_EQ(CountLines("Failed to connect to the server listing"), 0u);
}

TEST_F(ServerListingTest, NothingAtAllWhenTheAnnouncerIsOff) {
    Start("", false);
    CClientSettings settings;
    settings.m_Nickname = "Bob";
    {
        CTestClient bob(m_Pool, settings);
        ASSERT_TRUE(bob.Join("127.0.0.1", m_Port, kTimeout)) << m_Server.GetOutput();
        bob.Disconnect();
    }
    m_Server.SendInput(""); // nothing to type; the server simply runs on
    EXPECT_FALSE(m_Listing.WaitForConnections(1, std::chrono::milliseconds(1500)));
    EXPECT_EQ(m_Server.GetOutput().find("server listing"), std::string::npos) << m_Server.GetOutput();
}

TEST(ServerListing, AnUnreachableListingIsRetriedWithItsLogLines) {
    CServerProcess server;
    // A port nobody listens on, and a location that names no usable port.
    server.WriteConfig("<httpserver>false</httpserver><port>" + std::to_string(CServerProcess::FreePort()) +
                       "</port><serverbrowser>true</serverbrowser><serverlistingurl>127.0.0.1:" +
                       std::to_string(CServerProcess::FreePort()) + "</serverlistingurl>");
    server.Start({"-noinput"});
    // The first attempt fails to connect; the next one follows after the retry delay and fails too.
    std::string failed = "\033[31;1mFailed to connect to the server listing\033[0;0m\n";
    ASSERT_TRUE(server.WaitForOutput(failed + "\033[32mConnecting to the server listing...\033[0;0m\n\033[31;1mFailed to connect")) << server.GetOutput();
    server.Interrupt();
    EXPECT_EQ(server.WaitForExit(), 0);

    CServerProcess broken;
    broken.WriteConfig("<httpserver>false</httpserver><port>" + std::to_string(CServerProcess::FreePort()) +
                       "</port><serverbrowser>true</serverbrowser><serverlistingurl>127.0.0.1:99999</serverlistingurl>");
    broken.Start({"-noinput"});
    ASSERT_TRUE(broken.WaitForOutput("Failed connecting to the server listing!")) << broken.GetOutput();
    broken.Interrupt();
    EXPECT_EQ(broken.WaitForExit(), 0);
}
