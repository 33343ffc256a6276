#pragma once
// One libwebsockets context: a listener for HTTP and websockets, or the outgoing websocket connections
// of a client. The owner of the context polls it (Poll from a loop that must not wait, Service from a
// thread of its own); every library callback arrives on that thread and is mapped onto EventHandler.
//
// Messages on the server's websockets are one binary frame each. Frames larger than the receive limit
// are dropped whole; a peer that does not read its messages is disconnected once its queue passes the
// send limit, so neither direction can grow memory without bound.
//
// A listener takes websocket upgrades only for the one subprotocol it is given; without one it serves
// HTTP alone, so every connection on it stays under the request and keep-alive time-outs.
#include "Engine/Stream.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct lws;
struct lws_context;
struct lws_protocols;

namespace Tessera3D {

enum eWebEvent {
    WEB_EVENT_CONNECT = 2,         // an outgoing connection attempt ended; data: int status, 0 on success
    WEB_EVENT_CLOSE = 5,           // a websocket connection closed
    WEB_EVENT_HTTP_REQUEST = 100,  // data: const char* request path
    WEB_EVENT_HANDSHAKE_DONE = 112,
    WEB_EVENT_FRAME = 113,         // data: const CWebFrame*
};

struct CWebFrame {
    const uint8_t* m_pData;
    size_t m_Size;
};

// Where a client connects. The address is resolved by the caller (numeric), so that connecting never
// waits for name resolution; the host name is what the handshake's Host header carries.
struct CWebClientTarget {
    std::string m_Address;
    uint16_t m_Port = 80;
    std::string m_Host;
    std::string m_Path = "/";
    std::string m_Protocol;
    // "user:password" for HTTP Basic authorization of the handshake; empty: none.
    std::string m_Credentials;
};

class WebConnection {
public:
    // Leading byte and magic of every message a peer sends on the remote-console websocket.
    static constexpr uint8_t FRAME_MARK = 0x86;
    // The websocket subprotocol of the remote console: its listener takes no other upgrade.
    static constexpr const char* RCON_PROTOCOL = "tessera-rcon";
    static constexpr size_t MAX_RECEIVED_MESSAGE = 64 * 1024;
    static constexpr size_t MAX_QUEUED_BYTES = 4 * 1024 * 1024;

    WebConnection();
    virtual ~WebConnection();
    WebConnection(const WebConnection&) = delete;
    WebConnection& operator=(const WebConnection&) = delete;

    // Listens on address:port (an empty address: every local address). HTTP requests are offered to
    // EventHandler. A websocket upgrade (on any path) is accepted only when the peer offers the
    // subprotocol among its Sec-WebSocket-Protocol names; with an empty subprotocol no upgrade is
    // accepted. False when the port cannot be bound.
    bool Listen(const std::string& address, uint16_t port, const std::string& subprotocol = std::string());
    // Creates a context for outgoing connections and starts one websocket connection to the target.
    bool Connect(const CWebClientTarget& target);
    bool IsRunning() const { return m_pContext != nullptr; }

    // Handles whatever is pending without waiting (refused connections included: at most
    // MAX_ACCEPT_ROUNDS looks at the sockets).
    void Poll();
    static constexpr unsigned MAX_ACCEPT_ROUNDS = 256;
    // Waits until there is something to handle (or Wake is called), then handles it.
    void Service();
    // Makes a waiting Service return; safe from any thread.
    void Wake();
    // Frees the context and with it every connection; while a poll is in progress the stop is only
    // marked and carried out when the poll returns.
    void StopServer();

    // Queues one binary frame for the connection; false when it is not an open websocket.
    bool Send(lws* pConnection, const void* pData, size_t size);
    void SendToAll(const void* pData, size_t size);
    // Closes the websocket once the frames queued for it are out (a peer that does not read them is
    // dropped after CLOSE_GRACE_SECONDS); nothing more is sent or received on it meanwhile.
    void Close(lws* pConnection);
    static constexpr int CLOSE_GRACE_SECONDS = 2;
    size_t GetConnectionCount() const { return m_Sessions.size(); }

    // A value the owner keeps per websocket connection (0 at first).
    uintptr_t GetUserValue(lws* pConnection) const;
    void SetUserValue(lws* pConnection, uintptr_t value);
    // The peer's address as text, without the port.
    virtual std::string GetPeerAddress(lws* pConnection) const;

    // Limits for listeners, taken when Listen creates the context.
    struct CLimits {
        unsigned m_TimeoutSeconds = 10;       // for a request or a handshake to arrive
        unsigned m_KeepAliveSeconds = 5;      // an idle kept-alive HTTP connection
        // File descriptors of the context, and requests whose headers are read at the same time. Once
        // either is all but EVICTION_HEADROOM taken, each new connection closes the oldest one that
        // has not sent its first request yet, so idle connections cannot leave everyone else waiting
        // in the backlog.
        unsigned m_MaxConnections = 1024;
        unsigned m_HeaderPool = 512;
        unsigned m_MaxPerAddress = 128;       // connections one peer address may hold at once
    };
    void SetLimits(const CLimits& limits) { m_Limits = limits; }
    static constexpr unsigned EVICTION_HEADROOM = 32;

    // The library's events, mapped: a failed connect and a close become OnPlayerDisconnect, a finished
    // handshake OnPlayerConnect, a frame is read as 0x86, magic, id, payload and handed to
    // ProcessPacket (frames that do not read so are ignored). HTTP requests are not answered here.
    // Returns what the library expects: 0 to go on, -1 to close the connection.
    virtual int EventHandler(lws* pConnection, int event, const void* pData);
    virtual void ProcessPacket(lws* pConnection, uint32_t id, Stream* pStream) {}
    virtual void OnPlayerConnect(lws* pConnection) {}
    virtual void OnPlayerDisconnect(lws* pConnection) {}
    // Extra handshake header lines of an outgoing connection, each "Name: value".
    virtual std::vector<std::string> GetHandshakeHeaders() { return {}; }

    // The library's callback, shared by every context.
    static int Callback(lws* pConnection, int reason, void* pUser, void* pIn, size_t length);

protected:
    // Starts the bookkeeping of an open websocket connection (the library's callback does this; tests
    // that drive the handlers directly do it themselves).
    void OpenSession(lws* pConnection) { m_Sessions[pConnection] = CSession(); }

private:
    struct CSession {
        uintptr_t m_UserValue = 0;
        std::vector<uint8_t> m_Incoming;
        bool m_bOversized = false;
        std::deque<std::vector<uint8_t>> m_Outgoing;
        size_t m_QueuedBytes = 0;
        bool m_bClosing = false;
    };
    bool CreateContext(int port, const char* interfaceName, bool client);
    void FinishStop();
    int OnReceive(lws* pConnection, const void* pData, size_t size);
    int OnWriteable(lws* pConnection);
    int AppendHandshakeHeaders(lws* pConnection, void* pIn, size_t length);
    bool AdmitPeer(int fd);
    bool AcceptsUpgrade(lws* pConnection) const;
    void CountPeer(lws* pConnection);
    void UncountPeer(lws* pConnection);
    void MarkActive(lws* pConnection);

    lws_context* m_pContext = nullptr;
    // The protocol table of the context; the library keeps pointing at it while the context lives.
    std::unique_ptr<lws_protocols[]> m_pProtocols;
    std::string m_Subprotocol;
    std::unordered_map<lws*, CSession> m_Sessions;
    // Accepted connections per peer address, so that one peer cannot take every connection.
    std::unordered_map<std::string, unsigned> m_AddressCounts;
    std::unordered_map<lws*, std::string> m_CountedConnections;
    // Accepted connections that have not presented a request or a handshake yet, oldest first.
    std::list<lws*> m_Waiting;
    std::unordered_map<lws*, std::list<lws*>::iterator> m_WaitingIndex;
    CLimits m_Limits;
    std::string m_Interface;
    std::string m_Authorization;
    bool m_bPolling = false;
    unsigned m_RefusedInRound = 0;
    bool m_bStopPending = false;
};

} // namespace Tessera3D
