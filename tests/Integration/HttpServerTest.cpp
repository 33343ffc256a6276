// The embedded HTTP server of the real binary, asked over real HTTP: files below the server folder's
// "htdocs", the signature path, refusals of paths outside the folder and of directory listings, and
// idle or slow connections that must not keep a normal request from being served.
#include "ResourceWriter.h"
#include "ServerProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <curl/curl.h>
#include <filesystem>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct HttpAnswer {
    long m_Status = 0;
    std::string m_Body;
    std::string m_ContentType;
    CURLcode m_Result = CURLE_OK;
};

size_t Collect(char* pData, size_t size, size_t count, void* pUser) {
    static_cast<std::string*>(pUser)->append(pData, size * count);
    return size * count;
}

// One request, the path sent exactly as given (no clean-up of "..").
HttpAnswer Request(uint16_t port, const std::string& path, bool head = false, long timeoutSeconds = 20) {
    HttpAnswer answer;
    CURL* pCurl = curl_easy_init();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + path;
    curl_easy_setopt(pCurl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(pCurl, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(pCurl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(pCurl, CURLOPT_TIMEOUT, timeoutSeconds);
    curl_easy_setopt(pCurl, CURLOPT_NOBODY, head ? 1L : 0L);
    curl_easy_setopt(pCurl, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(pCurl, CURLOPT_WRITEDATA, &answer.m_Body);
    answer.m_Result = curl_easy_perform(pCurl);
    curl_easy_getinfo(pCurl, CURLINFO_RESPONSE_CODE, &answer.m_Status);
    char* pType = nullptr;
    if (curl_easy_getinfo(pCurl, CURLINFO_CONTENT_TYPE, &pType) == CURLE_OK && pType) answer.m_ContentType = pType;
    curl_easy_cleanup(pCurl);
    return answer;
}

// A TCP connection from the given loopback address (any of 127/8 reaches the server).
int ConnectTcp(uint16_t port, const char* source = "127.0.0.1") {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source, &local.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
        close(fd);
        return -1;
    }
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

class HttpServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_Server.UsePrivateBinary();
        m_Root = m_Server.GetFolder() / "bin" / "htdocs";
        fs::create_directories(m_Root);
    }
    void WriteHtdocs(const std::string& path, const std::string& contents) {
        m_Server.WriteFile("bin/htdocs/" + path, contents);
    }
    void Start(const std::string& extra = "") {
        m_HttpPort = CServerProcess::FreePort();
        m_Server.WriteConfig("<port>" + std::to_string(CServerProcess::FreePort()) + "</port><httpport>" +
                             std::to_string(m_HttpPort) + "</httpport>" + extra);
        m_Server.Start({"-noinput"});
        ASSERT_TRUE(m_Server.WaitForOutput("Resources loaded")) << m_Server.GetOutput();
    }
    void TearDown() override {
        m_Server.Interrupt();
        EXPECT_EQ(m_Server.WaitForExit(), 0) << m_Server.GetOutput();
    }

    CServerProcess m_Server;
    fs::path m_Root;
    uint16_t m_HttpPort = 0;
};

} // namespace

TEST_F(HttpServerTest, ServesFilesTheSignatureAndRefusesWhatIsNotBelowTheRoot) {
    WriteHtdocs("hello.txt", "hello world\n");
    WriteHtdocs("page/index.html", "<p>index</p>");
    WriteHtdocs("noindex/readme.dat", "x");
    WriteHtdocs("blob.weirdext", "raw");
    std::string binary;
    for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
    // A client file of a resource, published by the resource manager at start under
    // resources/<resource>/<hashed name>.
    CResourceWriter(m_Server.GetFolder() / "bin").WriteFolder("race", MetaXml(R"(<file src="Data.TXT" type="client"/>)"),
                                                              {{"Data.TXT", binary}});
    m_Server.WriteFile("secret.txt", "outside");
    m_Server.WriteFile("bin/private.txt", "next to the executable");
    fs::create_symlink(m_Server.GetFolder() / "secret.txt", m_Root / "link.txt");
    fs::create_directory_symlink(m_Server.GetFolder(), m_Root / "up");
    Start("<resources><resource src=\"race\"/></resources>");

    struct Case {
        const char* path;
        long status;
        const char* body;        // null: not checked
        const char* contentType; // null: not checked
    } cases[] = {
        {"/sig", 200, "DAVI", "text/html"},
        {"/SIG", 200, "DAVI", "text/html"},
        {"/Sig", 200, "DAVI", nullptr},
        {"/hello.txt", 200, "hello world\n", "text/plain"},
        {"/page/", 200, "<p>index</p>", "text/html"},
        {"/page", 200, "<p>index</p>", nullptr},
        {"/noindex/", 403, nullptr, nullptr},              // no listings
        {"/", 403, nullptr, nullptr},                      // the root has no index either
        {"/blob.weirdext", 200, "raw", "application/octet-stream"},
        {"/missing.txt", 404, nullptr, nullptr},
        {"/../secret.txt", 0, nullptr, nullptr},           // refused one way or another
        {"/%2e%2e/secret.txt", 0, nullptr, nullptr},
        {"/%2E%2E/%2e%2e/secret.txt", 0, nullptr, nullptr},
        {"/..%2fsecret.txt", 0, nullptr, nullptr},
        {"/page/../../private.txt", 0, nullptr, nullptr},
        {"/link.txt", 0, nullptr, nullptr},                 // a link out of the tree
        {"/up/secret.txt", 0, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const HttpAnswer answer = Request(m_HttpPort, c.path);
        ASSERT_EQ(answer.m_Result, CURLE_OK);
        if (c.status == 0) {
            EXPECT_GE(answer.m_Status, 400);
            EXPECT_EQ(answer.m_Body.find("outside"), std::string::npos);
            EXPECT_EQ(answer.m_Body.find("next to the executable"), std::string::npos);
            continue;
        }
        EXPECT_EQ(answer.m_Status, c.status);
        if (c.body) EXPECT_EQ(answer.m_Body, c.body);
        if (c.contentType) EXPECT_EQ(answer.m_ContentType.substr(0, strlen(c.contentType)), c.contentType);
    }

    const HttpAnswer published =
        Request(m_HttpPort, "/resources/race/E52A380D24E82F4E2F7B03BB0E99BD26E874E5B46AAD27E52B967E9CF468B7C4");
    EXPECT_EQ(published.m_Status, 200);
    EXPECT_EQ(published.m_Body, binary);

    const HttpAnswer head = Request(m_HttpPort, "/hello.txt", true);
    EXPECT_EQ(head.m_Status, 200);
    EXPECT_EQ(head.m_Body, "");
}

TEST_F(HttpServerTest, IdleAndSlowConnectionsDoNotKeepOthersWaiting) {
    WriteHtdocs("hello.txt", "hello");
    Start();
    std::vector<int> sockets;
    // From another address: connections that never send a byte, and connections stuck in the middle
    // of their headers, far more than one address may hold.
    for (int i = 0; i < 300; ++i) {
        const int fd = ConnectTcp(m_HttpPort, "127.0.0.2");
        ASSERT_GE(fd, 0);
        sockets.push_back(fd);
    }
    for (int i = 0; i < 100; ++i) {
        const int fd = ConnectTcp(m_HttpPort, "127.0.0.3");
        ASSERT_GE(fd, 0);
        const char partial[] = "GET /hello.txt HTTP/1.1\r\nHost: x\r\n";
        send(fd, partial, sizeof(partial) - 1, MSG_NOSIGNAL); // may find the connection refused
        sockets.push_back(fd);
    }
    const HttpAnswer answer = Request(m_HttpPort, "/hello.txt");
    EXPECT_EQ(answer.m_Result, CURLE_OK);
    EXPECT_EQ(answer.m_Status, 200);
    EXPECT_EQ(answer.m_Body, "hello");
    // Answered while the first idle connections (the ones the server accepted) were still held open,
    // not only once the server had dropped them for idling.
    size_t stillOpen = 0;
    for (size_t i = 0; i < 32; ++i) {
        char byte;
        stillOpen += recv(sockets[i], &byte, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN;
    }
    EXPECT_EQ(stillOpen, 32u);
    for (int fd : sockets) close(fd);
}

TEST_F(HttpServerTest, IdleConnectionsFromManyAddressesMakeRoomForARequest) {
    WriteHtdocs("hello.txt", "hello");
    Start();
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    // More silent connections than the server has descriptors for, each address within its own bound.
    std::vector<int> sockets;
    for (int a = 1; a <= 10; ++a) {
        const std::string source = "127.0.3." + std::to_string(a);
        for (int i = 0; i < 128; ++i) {
            const int fd = ConnectTcp(m_HttpPort, source.c_str());
            if (fd >= 0) sockets.push_back(fd);
        }
    }
    // The request is answered before any of them reaches the server's 10 s request time-out: the
    // oldest silent connections made room for it.
    const HttpAnswer answer = Request(m_HttpPort, "/hello.txt", false, 8);
    EXPECT_EQ(answer.m_Result, CURLE_OK);
    EXPECT_EQ(answer.m_Status, 200);
    EXPECT_EQ(answer.m_Body, "hello");
    for (int fd : sockets) close(fd);
}

TEST(HttpServer, APortInUseFailsTheStart) {
    CServerProcess server;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(fd, 1), 0);
    socklen_t length = sizeof(address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    server.WriteConfig("<port>" + std::to_string(CServerProcess::FreePort()) + "</port><httpport>" +
                       std::to_string(ntohs(address.sin_port)) + "</httpport>");
    server.Start();
    server.CloseInput();
    EXPECT_EQ(server.WaitForExit(), 1);
    close(fd);
    const auto lines = server.GetPlainLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Failed to start the HTTP server!"), lines.end()) << server.GetOutput();
}
