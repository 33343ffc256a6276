// The HTTP and remote-console listeners of the real binary against peers that never log in: the HTTP
// port takes no websocket upgrade, the console port only its own subprotocol and only a few
// connections per address, and a console that does not log in is closed after its deadline. Peers
// speak real websockets: raw RFC 6455 handshakes and frames from chosen loopback addresses for the
// attackers, the remote-console client for the administrator.
#include "ServerProcess.h"

#include "RCon/RConClient.h"

#include "Engine/BinaryWriter.h"
#include "Engine/Packet.h"
#include "Engine/UnlimitedStream.h"
#include "Network/WebConnection.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kAnswerTimeoutMs = 20000;
const std::string kPassword = "letmein";

// A raw websocket peer: the handshake and frames written by hand, as an attacker would.
class CRawPeer {
public:
    CRawPeer() = default;
    CRawPeer(const CRawPeer&) = delete;
    CRawPeer& operator=(const CRawPeer&) = delete;
    ~CRawPeer() {
        if (m_Fd >= 0) close(m_Fd);
    }

    // A TCP connection from the loopback address source (any of 127/8 reaches the server).
    bool Connect(const char* source, uint16_t port) {
        m_Fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local = {};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, source, &local.sin_addr);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return m_Fd >= 0 && bind(m_Fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0 &&
               connect(m_Fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    // Asks for a websocket upgrade, offering the subprotocols (none: no header).
    bool SendUpgrade(const std::string& protocols) {
        std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
        if (!protocols.empty()) request += "Sec-WebSocket-Protocol: " + protocols + "\r\n";
        request += "\r\n";
        return SendAll(request);
    }
    // The head of the answer to the upgrade; empty when the server closed without one.
    std::string ReadHead(int timeoutMs = kAnswerTimeoutMs) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (m_Buffer.find("\r\n\r\n") == std::string::npos && Fill(end)) {
        }
        const size_t headEnd = m_Buffer.find("\r\n\r\n");
        if (headEnd == std::string::npos) return "";
        std::string head = m_Buffer.substr(0, headEnd + 4);
        m_Buffer.erase(0, headEnd + 4);
        return head;
    }
    bool Upgraded(int timeoutMs = kAnswerTimeoutMs) { return ReadHead(timeoutMs).rfind("HTTP/1.1 101", 0) == 0; }

    // One masked binary frame carrying a console message: 0x86, magic, id, string.
    bool SendMessage(uint32_t id, const std::string& text) {
        Tessera3D::CUnlimitedStream stream;
        Tessera3D::CBinaryWriter writer(&stream);
        writer.WriteUInt8(Tessera3D::WebConnection::FRAME_MARK);
        writer.WriteUInt32(Tessera3D::PACKET_MAGIC);
        writer.WriteUInt32(id);
        writer.WriteString(text);
        const std::string payload(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
        if (payload.size() >= 126) return false;
        const unsigned char mask[4] = {0x11, 0x22, 0x33, 0x44};
        std::string frame = {static_cast<char>(0x82), static_cast<char>(0x80 | payload.size())};
        frame.append(reinterpret_cast<const char*>(mask), 4);
        for (size_t i = 0; i < payload.size(); ++i) frame += static_cast<char>(payload[i] ^ mask[i % 4]);
        return SendAll(frame);
    }
    // The next binary frame from the server (unmasked, short); false when none came or it closed.
    bool ReadFrame(std::string& payload, int timeoutMs = kAnswerTimeoutMs) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (m_Buffer.size() >= 2) {
                const size_t length = static_cast<unsigned char>(m_Buffer[1]) & 0x7F;
                if (length < 126 && m_Buffer.size() >= 2 + length) {
                    const unsigned char opcode = static_cast<unsigned char>(m_Buffer[0]) & 0x0F;
                    payload = m_Buffer.substr(2, length);
                    m_Buffer.erase(0, 2 + length);
                    if (opcode == 0x2) return true;
                    if (opcode == 0x8) return false; // a close frame
                    continue;
                }
            }
            if (!Fill(end)) return false;
        }
    }
    // Waits until the server has closed the connection (whatever it sent first is read and dropped).
    bool WaitClosed(int timeoutMs) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < end) {
            m_Buffer.clear();
            if (!Fill(end)) return m_bClosed;
        }
        return m_bClosed;
    }
    // Whether the connection is still open right now, without waiting.
    bool IsOpen() {
        char byte;
        const ssize_t n = recv(m_Fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
        return n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
    }

private:
    bool SendAll(const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = send(m_Fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }
    // Reads what arrives before the end; false on time-out or when the connection closed.
    bool Fill(Clock::time_point end) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) return false;
        pollfd entry = {m_Fd, POLLIN, 0};
        if (poll(&entry, 1, static_cast<int>(left)) <= 0) return false;
        char chunk[4096];
        const ssize_t n = recv(m_Fd, chunk, sizeof(chunk), 0);
        if (n <= 0) {
            m_bClosed = true;
            return false;
        }
        m_Buffer.append(chunk, static_cast<size_t>(n));
        return true;
    }

    int m_Fd = -1;
    std::string m_Buffer;
    bool m_bClosed = false;
};

struct HttpAnswer {
    long m_Status = 0;
    std::string m_Body;
};

size_t Collect(char* pData, size_t size, size_t count, void* pUser) {
    static_cast<std::string*>(pUser)->append(pData, size * count);
    return size * count;
}

HttpAnswer Get(uint16_t port, const std::string& path) {
    HttpAnswer answer;
    CURL* pCurl = curl_easy_init();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + path;
    curl_easy_setopt(pCurl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(pCurl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(pCurl, CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(pCurl, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(pCurl, CURLOPT_WRITEDATA, &answer.m_Body);
    if (curl_easy_perform(pCurl) == CURLE_OK) curl_easy_getinfo(pCurl, CURLINFO_RESPONSE_CODE, &answer.m_Status);
    curl_easy_cleanup(pCurl);
    return answer;
}

class WebListenersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The flood below needs a few thousand descriptors in this process.
        rlimit limit;
        if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
            limit.rlim_cur = limit.rlim_max;
            setrlimit(RLIMIT_NOFILE, &limit);
        }
        m_Server.UsePrivateBinary();
        m_File.resize(1 << 20);
        for (size_t i = 0; i < m_File.size(); ++i) m_File[i] = static_cast<char>('a' + i % 23);
        m_Server.WriteFile("bin/htdocs/big.bin", m_File);
        m_HttpPort = CServerProcess::FreePort();
        m_RconPort = CServerProcess::FreePort();
        m_Server.WriteConfig("<port>" + std::to_string(CServerProcess::FreePort()) + "</port><httpport>" +
                             std::to_string(m_HttpPort) + "</httpport><rcon>true</rcon><rconport>" +
                             std::to_string(m_RconPort) + "</rconport><rconpassword>" + kPassword + "</rconpassword>");
        m_Server.Start({"-noinput"});
        ASSERT_TRUE(m_Server.WaitForOutput("Resources loaded")) << m_Server.GetOutput();
    }
    void TearDown() override {
        m_Server.Interrupt();
        EXPECT_EQ(m_Server.WaitForExit(), 0) << m_Server.GetOutput();
    }

    // The administrator: logs in and runs a command that answers on the console.
    void ExpectAdminServed(CRConClient& admin) {
        CRConReceived message;
        ASSERT_TRUE(admin.SendCommand("nosuchcommand"));
        ASSERT_TRUE(admin.Receive(message, kAnswerTimeoutMs)) << "the logged-in console got no answer";
        EXPECT_EQ(message.m_Id, 1u);
        EXPECT_EQ(message.m_Text.rfind("'nosuchcommand'", 0), 0u) << message.m_Text;
    }
    void LogIn(CRConClient& admin) {
        ASSERT_TRUE(admin.Open("127.0.0.1", m_RconPort, kAnswerTimeoutMs)) << "the administrator could not connect";
        ASSERT_TRUE(admin.SendLogin(kPassword));
        CRConReceived answer;
        ASSERT_TRUE(admin.Receive(answer, kAnswerTimeoutMs)) << "no answer to the login";
        EXPECT_EQ(answer.m_Id, 2u);
        EXPECT_EQ(answer.m_Type, 1);
    }

    CServerProcess m_Server;
    std::string m_File;
    uint16_t m_HttpPort = 0;
    uint16_t m_RconPort = 0;
};

} // namespace

TEST_F(WebListenersTest, UpgradesOnlyForTheConsoleSubprotocolOnTheConsolePort) {
    const std::string rcon = Tessera3D::WebConnection::RCON_PROTOCOL;
    struct Case {
        const char* what;
        bool consolePort;
        std::string protocols;
        bool upgraded;
    } cases[] = {
        {"HTTP port, the console's subprotocol", false, rcon, false},
        {"HTTP port, no subprotocol", false, "", false},
        {"HTTP port, another subprotocol", false, "chat", false},
        {"console port, no subprotocol", true, "", false},
        {"console port, the listing's subprotocol", true, "ws_serverlisting3", false},
        {"console port, a name that only starts like it", true, rcon + "2", false},
        {"console port, its subprotocol", true, rcon, true},
        {"console port, its subprotocol among others", true, "chat, " + rcon + " ,x", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CRawPeer peer;
        ASSERT_TRUE(peer.Connect("127.0.0.1", c.consolePort ? m_RconPort : m_HttpPort));
        ASSERT_TRUE(peer.SendUpgrade(c.protocols));
        const std::string head = peer.ReadHead();
        EXPECT_EQ(head.rfind("HTTP/1.1 101", 0) == 0, c.upgraded) << head;
        if (c.upgraded) EXPECT_NE(head.find("Sec-WebSocket-Protocol: " + rcon + "\r\n"), std::string::npos) << head;
    }
    // Plain HTTP is still answered on both ports.
    EXPECT_EQ(Get(m_HttpPort, "/sig").m_Body, "DAVI");
    EXPECT_EQ(Get(m_RconPort, "/sig").m_Body, "DAVI");
}

TEST_F(WebListenersTest, IdleUpgradesOnBothPortsKeepNeitherTheAdministratorNorADownloadOut) {
    constexpr int kAddresses = 8;
    constexpr int kPerAddress = 128;
    const std::string rcon = Tessera3D::WebConnection::RCON_PROTOCOL;
    std::vector<std::unique_ptr<CRawPeer>> httpPeers, consolePeers;
    std::vector<int> consoleAddress;
    for (int a = 0; a < kAddresses; ++a) {
        const std::string source = "127.0.1." + std::to_string(a + 1);
        for (int i = 0; i < kPerAddress; ++i) {
            auto http = std::make_unique<CRawPeer>();
            auto console = std::make_unique<CRawPeer>();
            // The server may already have closed a refused connection; that is the point.
            if (http->Connect(source.c_str(), m_HttpPort)) http->SendUpgrade(rcon);
            if (console->Connect(source.c_str(), m_RconPort)) console->SendUpgrade(rcon);
            httpPeers.push_back(std::move(http));
            consolePeers.push_back(std::move(console));
            consoleAddress.push_back(a);
        }
    }

    // While all of them are held open by the attacker: the administrator logs in and is served, and a
    // player's download completes.
    CRConClient admin;
    LogIn(admin);
    ExpectAdminServed(admin);
    const HttpAnswer download = Get(m_HttpPort, "/big.bin");
    EXPECT_EQ(download.m_Status, 200);
    EXPECT_TRUE(download.m_Body == m_File) << "the download came back with " << download.m_Body.size() << " bytes";

    // No upgrade on the HTTP port; on the console port at most the per-address bound.
    for (auto& peer : httpPeers) EXPECT_FALSE(peer->Upgraded(2000));
    std::vector<int> upgradedPerAddress(kAddresses, 0);
    std::vector<CRawPeer*> upgraded;
    for (size_t i = 0; i < consolePeers.size(); ++i) {
        if (!consolePeers[i]->Upgraded(2000)) continue;
        ++upgradedPerAddress[consoleAddress[i]];
        upgraded.push_back(consolePeers[i].get());
    }
    for (int a = 0; a < kAddresses; ++a) {
        EXPECT_GE(upgradedPerAddress[a], 1) << "address " << a;
        EXPECT_LE(upgradedPerAddress[a], 8) << "address " << a;
    }

    // None of the upgraded consoles logged in: each is closed after the login deadline, while the
    // administrator's console stays and still runs commands.
    for (CRawPeer* pPeer : upgraded) EXPECT_TRUE(pPeer->WaitClosed(15000)) << "an idle console was kept open";
    EXPECT_TRUE(admin.IsOpen());
    ExpectAdminServed(admin);
}

TEST_F(WebListenersTest, WrongLoginsDoNotKeepAConsolePastItsDeadlineWhileALoggedInOneStays) {
    CRConClient admin;
    LogIn(admin);
    CRawPeer guesser;
    ASSERT_TRUE(guesser.Connect("127.0.2.1", m_RconPort));
    ASSERT_TRUE(guesser.SendUpgrade(Tessera3D::WebConnection::RCON_PROTOCOL));
    ASSERT_TRUE(guesser.Upgraded());
    // Each refusal is answered and the next guess follows at once; the address is slowed down after
    // three failures (up to 30 s a guess, longer than a read here waits), and once the deadline has
    // passed the refusal of the pending guess is the last thing the console hears.
    int refusals = 0;
    std::string payload;
    while (guesser.SendMessage(2, "guess" + std::to_string(refusals)) && guesser.ReadFrame(payload)) {
        ASSERT_EQ(payload.size(), 9u);
        EXPECT_EQ(payload.substr(4, 4), std::string("\x02\0\0\0", 4));
        EXPECT_EQ(payload[8], 0) << "a guess was accepted";
        ++refusals;
        ASSERT_LT(refusals, 100);
    }
    EXPECT_TRUE(guesser.WaitClosed(5000)) << "the guessing console was kept open";
    // Refusals before the deadline left the console open for the next guess.
    EXPECT_GE(refusals, 4);

    // The console that logged in first has outlived its deadline too, and is still served.
    admin.Pump(100);
    EXPECT_TRUE(admin.IsOpen());
    ExpectAdminServed(admin);
}
