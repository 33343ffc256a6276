/*
 * Wraps a libwebsockets context that either listens for WebSocket clients or makes one outgoing
 * connection, and turns the library's callbacks into session state and game events. The static
 * Callback finds the owner through the context's user pointer and routes each reason: socket
 * filtering and per-address counts, upgrade checks against the subprotocol, reassembly of incoming
 * messages, a per-session outgoing queue and closing. Poll and Service run the library. A
 * StopServer made from inside them is deferred until they return, and destroying the context
 * clears every session and count. Binary frames carrying the mark byte and the packet magic go to
 * ProcessPacket.
 */
#include "Network/WebConnection.h"

#include "Engine/BinaryReader.h"
#include "Engine/MemoryStream.h"
#include "Engine/Packet.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <cstring>
#include <libwebsockets.h>
#include <mutex>

namespace Tessera3D {

namespace {

// The library's own log goes nowhere: the server reports what matters in its own words.
void SilenceLibraryLog() {
    static std::once_flag once;
    std::call_once(once, [] { lws_set_log_level(0, nullptr); });
}

int Trampoline(lws* pConnection, lws_callback_reasons reason, void* pUser, void* pIn, size_t length) {
    return WebConnection::Callback(pConnection, static_cast<int>(reason), pUser, pIn, length);
}

// The local protocol of outgoing connections, and of listeners that take no upgrade.
constexpr const char* kDefaultProtocol = "tessera";

// Whether the comma-separated list of a Sec-WebSocket-Protocol header names the protocol.
bool ListsProtocol(const std::string& list, const std::string& protocol) {
    // Each entry is trimmed of spaces and tabs and must match in full: "a, b" names "b", while
    // "bc" does not match "b".
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        size_t first = start, last = end;
        while (first < last && (list[first] == ' ' || list[first] == '\t')) ++first;
        while (last > first && (list[last - 1] == ' ' || list[last - 1] == '\t')) --last;
        if (list.compare(first, last - first, protocol) == 0) return true;
        start = end + 1;
    }
    return false;
}

} // namespace

WebConnection::WebConnection() { SilenceLibraryLog(); }

WebConnection::~WebConnection() {
    m_bPolling = false;
    FinishStop();
}

// Builds a one-entry protocol table, ended by a zeroed second entry, named after the subprotocol
// or kDefaultProtocol when none is set. Every callback goes to Callback, and this is set as the
// context's user pointer.
bool WebConnection::CreateContext(int port, const char* interfaceName, bool client) {
    if (m_pContext) return false;
    lws_context_creation_info info;
    memset(&info, 0, sizeof(info));
    info.port = port;
    info.iface = interfaceName;
    m_pProtocols.reset(new lws_protocols[2]);
    memset(m_pProtocols.get(), 0, 2 * sizeof(lws_protocols));
    m_pProtocols[0].name = m_Subprotocol.empty() ? kDefaultProtocol : m_Subprotocol.c_str();
    m_pProtocols[0].callback = &Trampoline;
    info.protocols = m_pProtocols.get();
    info.gid = static_cast<gid_t>(-1);
    info.uid = static_cast<uid_t>(-1);
    info.user = this;
    // A listener takes its time-outs and its connection and header-buffer limits from m_Limits; a
    // client uses fixed 20-second time-outs.
    if (!client) {
        info.timeout_secs = m_Limits.m_TimeoutSeconds;
        info.timeout_secs_ah_idle = m_Limits.m_TimeoutSeconds;
        info.keepalive_timeout = static_cast<int>(m_Limits.m_KeepAliveSeconds);
        info.fd_limit_per_thread = m_Limits.m_MaxConnections;
        info.max_http_header_pool = static_cast<unsigned short>(m_Limits.m_HeaderPool);
    } else {
        info.timeout_secs = 20;
        info.connect_timeout_secs = 20;
    }
    m_pContext = lws_create_context(&info);
    return m_pContext != nullptr;
}

bool WebConnection::Listen(const std::string& address, uint16_t port, const std::string& subprotocol) {
    if (m_pContext) return false;
    m_Interface = address;
    m_Subprotocol = subprotocol;
    return CreateContext(port, m_Interface.empty() ? nullptr : m_Interface.c_str(), false);
}

bool WebConnection::Connect(const CWebClientTarget& target) {
    if (m_pContext) return false;
    // An outgoing connection uses kDefaultProtocol locally, so the subprotocol is cleared before
    // the context is made.
    m_Subprotocol.clear();
    if (!CreateContext(CONTEXT_PORT_NO_LISTEN, nullptr, true)) return false;
    m_Authorization.clear();
    if (!target.m_Credentials.empty()) {
        // Room for base64 at 4 bytes per 3 of input, plus padding and the terminator: 10 bytes of
        // credentials get 21 bytes for a 16-character encoding.
        std::vector<char> encoded(target.m_Credentials.size() * 4 / 3 + 8);
        if (lws_b64_encode_string(target.m_Credentials.data(), static_cast<int>(target.m_Credentials.size()), encoded.data(),
                                  static_cast<int>(encoded.size())) > 0)
            m_Authorization = std::string("Basic ") + encoded.data();
    }
    lws_client_connect_info info;
    memset(&info, 0, sizeof(info));
    info.context = m_pContext;
    info.address = target.m_Address.c_str();
    info.port = target.m_Port;
    info.path = target.m_Path.c_str();
    info.host = target.m_Host.c_str();
    info.origin = target.m_Host.c_str();
    info.protocol = target.m_Protocol.empty() ? nullptr : target.m_Protocol.c_str();
    info.local_protocol_name = kDefaultProtocol;
    info.ietf_version_or_minus_one = -1;
    // A failed connect tears the client context down again, so Connect can be called once more.
    if (!lws_client_connect_via_info(&info)) {
        StopServer();
        return false;
    }
    return true;
}

void WebConnection::Poll() {
    if (!m_pContext) return;
    m_bPolling = true;
    // A negative time-out makes the library look at its sockets without waiting. A refused connection
    // ends the library's accept loop for the round, so while refusals cut it short the backlog is
    // looked at again: a flood of refused connections cannot keep admitted ones waiting behind it.
    for (unsigned round = 0; round < MAX_ACCEPT_ROUNDS && !m_bStopPending; ++round) {
        m_RefusedInRound = 0;
        lws_service(m_pContext, -1);
        // A round without refusals has seen the whole backlog. No more than MAX_ACCEPT_ROUNDS
        // rounds run.
        if (m_RefusedInRound == 0) break;
    }
    m_bPolling = false;
    // A StopServer made from a callback during the rounds takes effect here, after the library has
    // returned.
    if (m_bStopPending) FinishStop();
}

void WebConnection::Service() {
    if (!m_pContext) return;
    m_bPolling = true;
    lws_service(m_pContext, 0);
    m_bPolling = false;
    // One service call with no accept retries; a stop requested during it also finishes once it
    // returns.
    if (m_bStopPending) FinishStop();
}

void WebConnection::Wake() {
    if (m_pContext) lws_cancel_service(m_pContext);
}

void WebConnection::StopServer() {
    // Inside Poll or Service the stop is only recorded, and FinishStop runs once the service call
    // has returned.
    if (m_bPolling) {
        m_bStopPending = true;
        return;
    }
    FinishStop();
}

void WebConnection::FinishStop() {
    m_bStopPending = false;
    if (!m_pContext) return;
    lws_context* pContext = m_pContext;
    m_pContext = nullptr; // callbacks during destruction no longer reach the owner
    lws_context_destroy(pContext);
    // Sessions and counts are cleared after the library's close callbacks, which during
    // destruction only erase sessions.
    m_Sessions.clear();
    m_AddressCounts.clear();
    m_CountedConnections.clear();
    m_Waiting.clear();
    m_WaitingIndex.clear();
}

bool WebConnection::Send(lws* pConnection, const void* pData, size_t size) {
    auto it = m_Sessions.find(pConnection);
    if (it == m_Sessions.end() || !m_pContext) return false;
    CSession& session = it->second;
    if (session.m_bClosing) return false;
    if (session.m_QueuedBytes + size > MAX_QUEUED_BYTES) {
        // The peer does not read what it is sent: let it go rather than queue without end.
        lws_set_timeout(pConnection, PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_ASYNC);
        return false;
    }
    // Each message is stored with LWS_PRE bytes in front, the room lws_write needs before the
    // payload.
    std::vector<uint8_t> buffer(LWS_PRE + size);
    if (size) memcpy(buffer.data() + LWS_PRE, pData, size);
    session.m_Outgoing.push_back(std::move(buffer));
    session.m_QueuedBytes += size;
    // The bytes go out in OnWriteable, one message per callback.
    lws_callback_on_writable(pConnection);
    return true;
}

void WebConnection::Close(lws* pConnection) {
    auto it = m_Sessions.find(pConnection);
    // Closing twice does nothing, and Send refuses a session once it is closing.
    if (it == m_Sessions.end() || it->second.m_bClosing) return;
    it->second.m_bClosing = true;
    if (!m_pContext) return;
    // The close happens in the writeable callback, after what is queued; the time-out covers a peer
    // that never lets the queue drain.
    lws_set_timeout(pConnection, PENDING_TIMEOUT_USER_OK, CLOSE_GRACE_SECONDS);
    lws_callback_on_writable(pConnection);
}

void WebConnection::SendToAll(const void* pData, size_t size) {
    std::vector<lws*> connections;
    connections.reserve(m_Sessions.size());
    for (auto& entry : m_Sessions) connections.push_back(entry.first);
    for (lws* pConnection : connections) Send(pConnection, pData, size);
}

uintptr_t WebConnection::GetUserValue(lws* pConnection) const {
    auto it = m_Sessions.find(pConnection);
    return it == m_Sessions.end() ? 0 : it->second.m_UserValue;
}

void WebConnection::SetUserValue(lws* pConnection, uintptr_t value) {
    auto it = m_Sessions.find(pConnection);
    if (it != m_Sessions.end()) it->second.m_UserValue = value;
}

std::string WebConnection::GetPeerAddress(lws* pConnection) const {
    char address[128] = "";
    lws_get_peer_simple(pConnection, address, sizeof(address));
    return address;
}

// WEB_EVENT_CONNECT carries a status int, nonzero for a failed client connect, which is handled as
// a disconnect.
int WebConnection::EventHandler(lws* pConnection, int event, const void* pData) {
    switch (event) {
    case WEB_EVENT_CONNECT:
        if (*static_cast<const int*>(pData) != 0) OnPlayerDisconnect(pConnection);
        return 0;
    case WEB_EVENT_CLOSE: OnPlayerDisconnect(pConnection); return 0;
    case WEB_EVENT_HANDSHAKE_DONE: OnPlayerConnect(pConnection); return 0;
    case WEB_EVENT_FRAME: {
        const CWebFrame& frame = *static_cast<const CWebFrame*>(pData);
        // A frame needs FRAME_MARK first and room for a packet header. The magic and id follow the
        // mark, and the stream, positioned after them, goes to ProcessPacket. Anything else is
        // dropped without a word.
        if (frame.m_Size < 1 + PACKET_HEADER_SIZE || frame.m_pData[0] != FRAME_MARK) return 0;
        auto pStream = MakeStrong<CMemoryStream>(frame.m_pData + 1, frame.m_Size - 1);
        CBinaryReader reader(pStream.Get());
        uint32_t magic = 0, id = 0;
        reader.ReadUInt32(magic);
        reader.ReadUInt32(id);
        if (reader.HasError() || magic != PACKET_MAGIC) return 0;
        ProcessPacket(pConnection, id, pStream.Get());
        return 0;
    }
    default: return 0;
    }
}

// Collects the fragments of one message. Once the final fragment has fully arrived, the whole
// message is handed on as a frame.
int WebConnection::OnReceive(lws* pConnection, const void* pData, size_t size) {
    auto it = m_Sessions.find(pConnection);
    if (it == m_Sessions.end()) return 0;
    CSession& session = it->second;
    if (session.m_bClosing) return 0;
    // A message that grows past MAX_RECEIVED_MESSAGE frees what was gathered and ignores its
    // remaining fragments. The flag is cleared when that message ends, so the next one starts
    // fresh.
    if (!session.m_bOversized) {
        if (session.m_Incoming.size() + size > MAX_RECEIVED_MESSAGE) {
            session.m_bOversized = true;
            session.m_Incoming.clear();
            session.m_Incoming.shrink_to_fit();
        } else {
            const uint8_t* pBytes = static_cast<const uint8_t*>(pData);
            session.m_Incoming.insert(session.m_Incoming.end(), pBytes, pBytes + size);
        }
    }
    if (!lws_is_final_fragment(pConnection) || lws_remaining_packet_payload(pConnection) != 0) return 0;
    std::vector<uint8_t> message;
    message.swap(session.m_Incoming);
    const bool oversized = session.m_bOversized;
    session.m_bOversized = false;
    if (oversized) return 0;
    CWebFrame frame{message.data(), message.size()};
    return EventHandler(pConnection, WEB_EVENT_FRAME, &frame);
}

int WebConnection::OnWriteable(lws* pConnection) {
    auto it = m_Sessions.find(pConnection);
    if (it == m_Sessions.end()) return 0;
    CSession& session = it->second;
    // With nothing queued, a closing session sends a normal close status and returns -1 so the
    // library closes it. This is how Close takes effect once the queue has drained.
    if (session.m_Outgoing.empty()) {
        if (!session.m_bClosing) return 0;
        lws_close_reason(pConnection, LWS_CLOSE_STATUS_NORMAL, nullptr, 0);
        return -1;
    }
    std::vector<uint8_t> buffer = std::move(session.m_Outgoing.front());
    session.m_Outgoing.pop_front();
    const size_t size = buffer.size() - LWS_PRE;
    // The queued count drops as the message leaves the queue, before it is written; a short write
    // closes the connection.
    session.m_QueuedBytes -= size;
    if (lws_write(pConnection, buffer.data() + LWS_PRE, size, LWS_WRITE_BINARY) < static_cast<int>(size)) return -1;
    // Asks for another writeable callback while messages remain or a close is still to be sent.
    if (!session.m_Outgoing.empty() || session.m_bClosing) lws_callback_on_writable(pConnection);
    return 0;
}

// Adds each "Name: value" line from GetHandshakeHeaders, and Authorization when credentials were
// given, to the client's opening request. The name keeps its colon and leading spaces of the value
// are dropped. Lines without a colon are skipped, and running out of room fails the handshake.
int WebConnection::AppendHandshakeHeaders(lws* pConnection, void* pIn, size_t length) {
    unsigned char** ppPosition = static_cast<unsigned char**>(pIn);
    unsigned char* pEnd = *ppPosition + length;
    std::vector<std::string> lines = GetHandshakeHeaders();
    if (!m_Authorization.empty()) lines.push_back("Authorization: " + m_Authorization);
    for (const std::string& line : lines) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string name = line.substr(0, colon + 1);
        size_t start = colon + 1;
        while (start < line.size() && line[start] == ' ') ++start;
        const std::string value = line.substr(start);
        if (lws_add_http_header_by_name(pConnection, reinterpret_cast<const unsigned char*>(name.c_str()),
                                        reinterpret_cast<const unsigned char*>(value.data()),
                                        static_cast<int>(value.size()), ppPosition, pEnd))
            return -1;
    }
    return 0;
}

// Refuses a socket whose peer address cannot be read, or whose address already holds
// m_MaxPerAddress counted connections.
bool WebConnection::AdmitPeer(int fd) {
    sockaddr_storage address;
    socklen_t length = sizeof(address);
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return false;
    char text[INET6_ADDRSTRLEN] = "";
    if (address.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&address)->sin_addr, text, sizeof(text));
    else if (address.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&address)->sin6_addr, text, sizeof(text));
    auto it = m_AddressCounts.find(text);
    return it == m_AddressCounts.end() || it->second < m_Limits.m_MaxPerAddress;
}

// Takes an upgrade only when a subprotocol is configured and the client's Sec-WebSocket-Protocol
// header lists it. The copy is cut at its first NUL.
bool WebConnection::AcceptsUpgrade(lws* pConnection) const {
    if (m_Subprotocol.empty()) return false;
    const int length = lws_hdr_total_length(pConnection, WSI_TOKEN_PROTOCOL);
    if (length <= 0) return false;
    std::string offered(static_cast<size_t>(length) + 1, '\0');
    if (lws_hdr_copy(pConnection, &offered[0], length + 1, WSI_TOKEN_PROTOCOL) < 0) return false;
    offered.resize(strnlen(offered.c_str(), offered.size()));
    return ListsProtocol(offered, m_Subprotocol);
}

// Counts the connection against its address and queues it among those that have yet to send a
// request. MarkActive removes it once it sends HTTP or asks for an upgrade.
void WebConnection::CountPeer(lws* pConnection) {
    std::string address = WebConnection::GetPeerAddress(pConnection);
    ++m_AddressCounts[address];
    m_CountedConnections[pConnection] = std::move(address);
    // Near the descriptor limit, or with (almost) every header buffer held by a connection that is still
    // to send its request, the library would stop accepting: the oldest connection that has not said
    // what it wants goes instead.
    const bool full = m_CountedConnections.size() + EVICTION_HEADROOM >= m_Limits.m_MaxConnections ||
                      m_Waiting.size() + EVICTION_HEADROOM >= m_Limits.m_HeaderPool;
    if (full && !m_Waiting.empty()) {
        lws* pOldest = m_Waiting.front();
        // Removing it from the waiting list first keeps it from being chosen again before the
        // library kills it.
        MarkActive(pOldest);
        lws_set_timeout(pOldest, PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_ASYNC);
    }
    // The list position is kept per connection, so MarkActive removes it without a search.
    m_WaitingIndex[pConnection] = m_Waiting.insert(m_Waiting.end(), pConnection);
}

void WebConnection::MarkActive(lws* pConnection) {
    auto it = m_WaitingIndex.find(pConnection);
    if (it == m_WaitingIndex.end()) return;
    m_Waiting.erase(it->second);
    m_WaitingIndex.erase(it);
}

void WebConnection::UncountPeer(lws* pConnection) {
    MarkActive(pConnection);
    auto it = m_CountedConnections.find(pConnection);
    if (it == m_CountedConnections.end()) return;
    auto count = m_AddressCounts.find(it->second);
    // An address's entry is erased when its count reaches zero, so absent addresses read as having
    // no connections in AdmitPeer.
    if (count != m_AddressCounts.end() && --count->second == 0) m_AddressCounts.erase(count);
    m_CountedConnections.erase(it);
}

int WebConnection::Callback(lws* pConnection, int reason, void* pUser, void* pIn, size_t length) {
    lws_context* pContext = lws_get_context(pConnection);
    WebConnection* pOwner = pContext ? static_cast<WebConnection*>(lws_context_user(pContext)) : nullptr;
    // While the context is being freed nothing reaches the owner any more.
    if (!pOwner || pOwner->m_pContext != pContext) {
        // During destruction, close callbacks still erase the session, but no event is raised.
        if (pOwner && (reason == LWS_CALLBACK_CLOSED || reason == LWS_CALLBACK_CLIENT_CLOSED)) pOwner->m_Sessions.erase(pConnection);
        return lws_callback_http_dummy(pConnection, static_cast<lws_callback_reasons>(reason), pUser, pIn, length);
    }
    switch (reason) {
    case LWS_CALLBACK_FILTER_NETWORK_CONNECTION:
        // The descriptor arrives in pIn. Returning 1 refuses the socket, and each refusal makes
        // Poll run another accept round.
        if (pOwner->AdmitPeer(static_cast<int>(reinterpret_cast<intptr_t>(pIn)))) return 0;
        ++pOwner->m_RefusedInRound;
        return 1;
    case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION:
        // Asking for an upgrade counts as saying what it wants, so the connection leaves the
        // eviction queue whether or not it is accepted.
        pOwner->MarkActive(pConnection);
        return pOwner->AcceptsUpgrade(pConnection) ? 0 : 1;
    case LWS_CALLBACK_SERVER_NEW_CLIENT_INSTANTIATED: pOwner->CountPeer(pConnection); return 0;
    case LWS_CALLBACK_WSI_DESTROY: pOwner->UncountPeer(pConnection); return 0;
    case LWS_CALLBACK_HTTP:
        pOwner->MarkActive(pConnection);
        return pOwner->EventHandler(pConnection, WEB_EVENT_HTTP_REQUEST, pIn ? pIn : "");
    case LWS_CALLBACK_ESTABLISHED:
    case LWS_CALLBACK_CLIENT_ESTABLISHED:
        // The session exists from the handshake on; Send, Close and OnReceive ignore connections
        // that have none.
        pOwner->OpenSession(pConnection);
        return pOwner->EventHandler(pConnection, WEB_EVENT_HANDSHAKE_DONE, nullptr);
    case LWS_CALLBACK_CLIENT_CONNECTION_ERROR: {
        // A failed client connect is reported as WEB_EVENT_CONNECT with status 1, which
        // EventHandler turns into a disconnect.
        const int status = 1;
        pOwner->m_Sessions.erase(pConnection);
        pOwner->EventHandler(pConnection, WEB_EVENT_CONNECT, &status);
        return 0;
    }
    case LWS_CALLBACK_CLOSED:
    case LWS_CALLBACK_CLIENT_CLOSED:
        // Only a connection that had a session raises WEB_EVENT_CLOSE, so one that never finished
        // its handshake is not reported.
        if (pOwner->m_Sessions.erase(pConnection)) pOwner->EventHandler(pConnection, WEB_EVENT_CLOSE, nullptr);
        return 0;
    case LWS_CALLBACK_RECEIVE:
    case LWS_CALLBACK_CLIENT_RECEIVE: return pOwner->OnReceive(pConnection, pIn, length);
    case LWS_CALLBACK_SERVER_WRITEABLE:
    case LWS_CALLBACK_CLIENT_WRITEABLE: return pOwner->OnWriteable(pConnection);
    case LWS_CALLBACK_CLIENT_APPEND_HANDSHAKE_HEADER: return pOwner->AppendHandshakeHeaders(pConnection, pIn, length);
    default:
        return lws_callback_http_dummy(pConnection, static_cast<lws_callback_reasons>(reason), pUser, pIn, length);
    }
}

} // namespace Tessera3D
