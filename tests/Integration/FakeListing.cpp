#include "FakeListing.h"

#include <cstring>
#include <libwebsockets.h>

namespace {

int Trampoline(lws* pConnection, lws_callback_reasons reason, void* pUser, void* pIn, size_t length) {
    return CFakeListing::Callback(pConnection, static_cast<int>(reason), pUser, pIn, length);
}

const lws_protocols kProtocols[] = {
    {"ws_serverlisting3", &Trampoline, 0, 0, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

// Returns an empty string when the header is absent. The buffer has one extra byte for the
// terminating NUL that lws_hdr_copy writes, which is then trimmed: a 5-byte header is copied into
// 6 bytes and resized to 5.
std::string Header(lws* pConnection, lws_token_indexes token) {
    const int length = lws_hdr_total_length(pConnection, token);
    if (length <= 0) return std::string();
    std::string text(static_cast<size_t>(length) + 1, '\0');
    lws_hdr_copy(pConnection, &text[0], length + 1, token);
    text.resize(static_cast<size_t>(length));
    return text;
}

} // namespace

CFakeListing::CFakeListing() {
    lws_set_log_level(0, nullptr);
    lws_context_creation_info info;
    memset(&info, 0, sizeof(info));
    info.port = CONTEXT_PORT_NO_LISTEN_SERVER; // the vhost below listens
    info.protocols = kProtocols;
    info.gid = static_cast<gid_t>(-1);
    info.uid = static_cast<uid_t>(-1);
    // This lets Callback find this object again through lws_context_user.
    info.user = this;
    info.options = LWS_SERVER_OPTION_EXPLICIT_VHOSTS;
    m_pContext = lws_create_context(&info);
    // On failure m_pContext stays null and no thread starts, so the destructor does nothing.
    if (!m_pContext) return;
    info.port = 0; // any free port
    info.iface = "127.0.0.1";
    // The same info is reused for the vhost, now with port 0 and the loopback interface.
    lws_vhost* pVhost = lws_create_vhost(m_pContext, &info);
    if (!pVhost) {
        lws_context_destroy(m_pContext);
        m_pContext = nullptr;
        return;
    }
    // The port is read back after binding, since 0 let the system choose it.
    m_Port = static_cast<uint16_t>(lws_get_vhost_listen_port(pVhost));
    m_Thread = std::thread([this] { Run(); });
}

CFakeListing::~CFakeListing() {
    // m_bStop is set before lws_cancel_service wakes the service loop, so its next check returns;
    // the join comes before destroying the context that Run still uses.
    if (!m_pContext) return;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bStop = true;
    }
    lws_cancel_service(m_pContext);
    m_Thread.join();
    lws_context_destroy(m_pContext);
}

void CFakeListing::Run() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (m_bStop) return;
        }
        lws_service(m_pContext, 0);
    }
}

int CFakeListing::Callback(lws* pConnection, int reason, void* pUser, void* pIn, size_t length) {
    lws_context* pContext = lws_get_context(pConnection);
    CFakeListing* pSelf = pContext ? static_cast<CFakeListing*>(lws_context_user(pContext)) : nullptr;
    if (!pSelf) return 0;
    switch (reason) {
    case LWS_CALLBACK_ESTABLISHED: {
        CHandshake handshake;
        handshake.m_Protocol = Header(pConnection, WSI_TOKEN_PROTOCOL);
        handshake.m_UserAgent = Header(pConnection, WSI_TOKEN_HTTP_USER_AGENT);
        handshake.m_Authorization = Header(pConnection, WSI_TOKEN_HTTP_AUTHORIZATION);
        std::lock_guard<std::mutex> lock(pSelf->m_Mutex);
        // Each new connection replaces m_pCurrent, so frames and closes go to the newest one.
        pSelf->m_pCurrent = pConnection;
        pSelf->m_Handshakes.push_back(handshake);
        pSelf->m_Changed.notify_all();
        return 0;
    }
    case LWS_CALLBACK_RECEIVE: {
        std::lock_guard<std::mutex> lock(pSelf->m_Mutex);
        const uint8_t* pBytes = static_cast<const uint8_t*>(pIn);
        pSelf->m_Partial.insert(pSelf->m_Partial.end(), pBytes, pBytes + length);
        // A message can arrive over several fragments and callbacks; its bytes build up in
        // m_Partial and become one frame only after the final fragment with no payload left.
        if (lws_is_final_fragment(pConnection) && lws_remaining_packet_payload(pConnection) == 0) {
            pSelf->m_Frames.push_back(std::move(pSelf->m_Partial));
            pSelf->m_Partial.clear();
            pSelf->m_Changed.notify_all();
        }
        return 0;
    }
    case LWS_CALLBACK_EVENT_WAIT_CANCELLED: {
        std::lock_guard<std::mutex> lock(pSelf->m_Mutex);
        // Runs on the service thread after lws_cancel_service, and asks for a writable callback
        // only when there is a frame to send or a close to do.
        if (pSelf->m_pCurrent && (!pSelf->m_Outgoing.empty() || pSelf->m_bClose)) lws_callback_on_writable(pSelf->m_pCurrent);
        return 0;
    }
    case LWS_CALLBACK_SERVER_WRITEABLE: {
        std::unique_lock<std::mutex> lock(pSelf->m_Mutex);
        // A close wins over pending frames, which are dropped; returning -1 makes libwebsockets
        // close the connection.
        if (pSelf->m_bClose) {
            pSelf->m_bClose = false;
            pSelf->m_Outgoing.clear();
            return -1;
        }
        if (pSelf->m_Outgoing.empty()) return 0;
        std::vector<uint8_t> frame = std::move(pSelf->m_Outgoing.front());
        pSelf->m_Outgoing.pop_front();
        // Each writable callback writes one frame, with the lock released around lws_write; when
        // more remain, another callback is requested.
        const bool more = !pSelf->m_Outgoing.empty();
        lock.unlock();
        // lws_write needs LWS_PRE bytes of headroom before the payload.
        std::vector<uint8_t> buffer(LWS_PRE + frame.size());
        if (!frame.empty()) memcpy(buffer.data() + LWS_PRE, frame.data(), frame.size());
        lws_write(pConnection, buffer.data() + LWS_PRE, frame.size(), LWS_WRITE_BINARY);
        if (more) lws_callback_on_writable(pConnection);
        return 0;
    }
    case LWS_CALLBACK_CLOSED: {
        std::lock_guard<std::mutex> lock(pSelf->m_Mutex);
        // A closing older connection leaves a newer m_pCurrent in place.
        if (pSelf->m_pCurrent == pConnection) pSelf->m_pCurrent = nullptr;
        pSelf->m_Changed.notify_all();
        return 0;
    }
    default:
        return lws_callback_http_dummy(pConnection, static_cast<lws_callback_reasons>(reason), pUser, pIn, length);
    }
}

bool CFakeListing::WaitForConnections(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    // Counts every handshake seen, including connections that have since closed.
    return m_Changed.wait_for(lock, timeout, [&] { return m_Handshakes.size() >= count; });
}

size_t CFakeListing::GetConnectionCount() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Handshakes.size();
}

CFakeListing::CHandshake CFakeListing::GetHandshake(size_t index) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // An index out of range gives a default CHandshake.
    return index < m_Handshakes.size() ? m_Handshakes[index] : CHandshake();
}

bool CFakeListing::WaitForFrames(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Changed.wait_for(lock, timeout, [&] { return m_Frames.size() >= count; });
}

std::vector<std::vector<uint8_t>> CFakeListing::GetFrames() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Returns a copy of every frame received so far; the list is never cleared.
    return m_Frames;
}

void CFakeListing::SendFrame(const std::vector<uint8_t>& frame) {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Outgoing.push_back(frame);
    }
    lws_cancel_service(m_pContext);
}

void CFakeListing::CloseConnection() {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bClose = true;
    }
    lws_cancel_service(m_pContext);
}
