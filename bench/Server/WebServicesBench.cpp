// Web services: what polling the remote console and the listing connection costs the main loop in an
// idle iteration, and how fast the HTTP server hands out files to 50 clients at once.
#include "Web/HttpServer.h"
#include "Web/RConServer.h"

#include "RCon/RConClient.h"

#include "Engine/Context.h"
#include "Scripting/CommandHandlers.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace Tessera3D;

namespace {

uint16_t FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

struct CConsoleFixture {
    CCommandHandlers m_Commands;
    CRConServer m_Server{m_Commands, [] { return static_cast<CBaseObject*>(nullptr); }, CStoredPassword(),
                         [](std::function<void()> work) { work(); }};
    uint16_t m_Port = FreePort();
    CConsoleFixture() { m_Server.StartServer(m_Port, "/nonexistent"); }
};

// The remote console's share of an idle iteration: nobody connected, or one idle console.
void BM_RemoteConsolePoll(benchmark::State& state) {
    CConsoleFixture fixture;
    CRConClient client;
    if (state.range(0) > 0) {
        std::atomic<bool> open{false};
        std::thread serve([&] {
            while (!open) fixture.m_Server.Process();
        });
        open = client.Open("127.0.0.1", fixture.m_Port);
        open = true;
        serve.join();
    }
    for (auto _ : state) fixture.m_Server.Process();
    state.SetLabel(state.range(0) ? "one idle console" : "no console");
}
BENCHMARK(BM_RemoteConsolePoll)->Arg(0)->Arg(1);

// The listing's share: an open, idle outgoing websocket (a client context like the announcer's).
void BM_ListingConnectionPoll(benchmark::State& state) {
    CConsoleFixture fixture;
    std::atomic<bool> stop{false};
    std::thread serve([&] {
        while (!stop) {
            fixture.m_Server.Process();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    CRConClient client;
    if (!client.Open("127.0.0.1", fixture.m_Port)) state.SkipWithError("no connection");
    for (auto _ : state) client.Poll();
    stop = true;
    serve.join();
}
BENCHMARK(BM_ListingConnectionPoll);

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

struct CFilesFixture {
    std::filesystem::path m_Root = std::filesystem::temp_directory_path() / ("bench-htdocs-" + std::to_string(getpid()));
    CHttpServer m_Server;
    uint16_t m_Port = FreePort();
    CFilesFixture() {
        std::filesystem::create_directories(m_Root);
        std::ofstream(m_Root / "big.bin", std::ios::binary) << std::string(1 << 20, 'x');
        std::ofstream(m_Root / "small.txt", std::ios::binary) << std::string(2000, 's');
        m_Server.StartServer("127.0.0.1", m_Port, m_Root.string());
    }
    ~CFilesFixture() {
        m_Server.StopServer();
        std::filesystem::remove_all(m_Root);
    }
};

// 50 clients fetch the file at once, each over its own connection; one iteration is one round.
void BM_StaticFiles50Clients(benchmark::State& state) {
    static CFilesFixture fixture;
    const bool big = state.range(0) == 1;
    const std::string url = "http://127.0.0.1:" + std::to_string(fixture.m_Port) + (big ? "/big.bin" : "/small.txt");
    const size_t fileSize = big ? (1 << 20) : 2000;
    constexpr int kClients = 50;
    CURLM* pMulti = curl_multi_init();
    int64_t failures = 0;
    for (auto _ : state) {
        std::vector<CURL*> handles;
        for (int i = 0; i < kClients; ++i) {
            CURL* pEasy = curl_easy_init();
            curl_easy_setopt(pEasy, CURLOPT_URL, url.c_str());
            curl_easy_setopt(pEasy, CURLOPT_WRITEFUNCTION, &Discard);
            curl_easy_setopt(pEasy, CURLOPT_FORBID_REUSE, 1L);
            curl_easy_setopt(pEasy, CURLOPT_NOSIGNAL, 1L);
            curl_multi_add_handle(pMulti, pEasy);
            handles.push_back(pEasy);
        }
        int running = 0;
        do {
            curl_multi_perform(pMulti, &running);
            if (running) curl_multi_poll(pMulti, nullptr, 0, 100, nullptr);
        } while (running);
        for (CURL* pEasy : handles) {
            long code = 0;
            curl_easy_getinfo(pEasy, CURLINFO_RESPONSE_CODE, &code);
            failures += code != 200;
            curl_multi_remove_handle(pMulti, pEasy);
            curl_easy_cleanup(pEasy);
        }
    }
    curl_multi_cleanup(pMulti);
    // All clients come from one address: a round that outruns the server's closing of the previous
    // one can meet the per-address connection cap; such refusals are counted, not hidden.
    state.counters["failed"] = static_cast<double>(failures);
    state.SetItemsProcessed(state.iterations() * kClients);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kClients * fileSize));
    state.SetLabel(big ? "1 MiB file" : "2000-byte file");
}
BENCHMARK(BM_StaticFiles50Clients)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
