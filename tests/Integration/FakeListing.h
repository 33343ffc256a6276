#pragma once
// A stand-in for the server listing service: a libwebsockets server on loopback that accepts the
// "ws_serverlisting3" subprotocol, records each connection's handshake headers and every frame it
// receives, and can send frames to the connected server or close the connection. It runs on its own
// thread; every accessor is thread-safe.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct lws;
struct lws_context;

class CFakeListing {
public:
    struct CHandshake {
        std::string m_Protocol;
        std::string m_UserAgent;
        std::string m_Authorization;
    };

    CFakeListing();
    ~CFakeListing();
    bool IsListening() const { return m_pContext != nullptr; }
    uint16_t GetPort() const { return m_Port; }

    // Waits for the nth connection (counting from 1) to finish its handshake.
    bool WaitForConnections(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    size_t GetConnectionCount();
    CHandshake GetHandshake(size_t index);
    // Waits until at least count frames have arrived (over all connections); false on time-out.
    bool WaitForFrames(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    std::vector<std::vector<uint8_t>> GetFrames();
    // Sends a binary frame on the current connection.
    void SendFrame(const std::vector<uint8_t>& frame);
    // Closes the current connection.
    void CloseConnection();

    static int Callback(lws* pConnection, int reason, void* pUser, void* pIn, size_t length);

private:
    void Run();

    lws_context* m_pContext = nullptr;
    uint16_t m_Port = 0;
    std::thread m_Thread;
    bool m_bStop = false;

    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    lws* m_pCurrent = nullptr;
    std::vector<CHandshake> m_Handshakes;
    std::vector<std::vector<uint8_t>> m_Frames;
    std::vector<uint8_t> m_Partial;
    std::deque<std::vector<uint8_t>> m_Outgoing;
    bool m_bClose = false;
};
