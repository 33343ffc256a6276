/*
 * Keeps this server listed with a listing service over one outgoing websocket. Process runs a
 * small state machine once per main-loop iteration: a disconnect is logged and turned into
 * waiting, waiting counts down a retry delay and then asks the server to start an attempt,
 * connecting finishes the host lookup and connects, and connected just polls. Each connection
 * opens with a hello holding the whole current state, after which only changes (names, game modes,
 * joins, leaves) are sent. Frames from the listing are parsed, and only its log lines are acted
 * on.
 */
#include "ServerListing.h"

#include "Host/BaseServer.h"

#include "Engine/Context.h"
#include "Engine/Log.h"
#include "Engine/LogText.h"
#include "Engine/MemoryStream.h"
#include "Multiplayer/MessageIds.h"

#include <algorithm>
#include <cstdlib>

using namespace Tessera3D;

namespace {

// Names and game modes are stored with at most 63 characters.
constexpr size_t kMaxText = 63;

} // namespace

bool ParseListingLocation(const std::string& text, CWebClientTarget& target) {
    std::string rest = text;
    target.m_Credentials.clear();
    // The last '@' splits, so credentials may hold '@' themselves: "a@b:pw@host:8080" gives
    // credentials "a@b:pw" and leaves "host:8080".
    const size_t at = rest.rfind('@');
    if (at != std::string::npos) {
        target.m_Credentials = rest.substr(0, at);
        rest = rest.substr(at + 1);
    }
    const size_t slash = rest.find('/');
    // Anything from the first slash on is dropped, so the path is always "/".
    if (slash != std::string::npos) rest = rest.substr(0, slash);
    std::string host = rest, port;
    // A bracketed host may be followed only by ":port": "[::1]:9000" gives host "::1" and port
    // 9000, "[::1]" gives port 80, and "[::1]x" fails.
    if (!rest.empty() && rest[0] == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos) return false;
        host = rest.substr(1, close - 1);
        if (close + 1 < rest.size()) {
            if (rest[close + 1] != ':') return false;
            port = rest.substr(close + 2);
        }
    } else {
        // Without brackets the first colon splits, so an unbracketed IPv6 address like "::1"
        // leaves an empty host and fails.
        const size_t colon = rest.find(':');
        if (colon != std::string::npos) {
            host = rest.substr(0, colon);
            port = rest.substr(colon + 1);
        }
    }
    if (host.empty()) return false;
    target.m_Host = host;
    target.m_Port = 80;
    if (!port.empty()) {
        char* pEnd = nullptr;
        const long number = strtol(port.c_str(), &pEnd, 10);
        // The whole text must be digits in 1..65535: "80x", "0" and "70000" all fail, while
        // "host:" leaves the port empty and keeps 80.
        if (*pEnd || number <= 0 || number > 65535) return false;
        target.m_Port = static_cast<uint16_t>(number);
    }
    target.m_Path = "/";
    target.m_Protocol = CMasterlistAnnouncer::PROTOCOL;
    return true;
}

CMasterlistAnnouncer::~CMasterlistAnnouncer() { StopServer(); }

void CMasterlistAnnouncer::SetState(int state) {
    // Repeated states are ignored, so m_PreviousState always holds the state before the last real
    // change, which Process uses to tell a failed attempt from a dropped connection.
    if (state == m_State) return;
    m_PreviousState = m_State;
    m_State = state;
}

bool CMasterlistAnnouncer::Start() {
    Log("Connecting to the server listing...");
    // Closes any earlier connection before a new attempt begins.
    StopServer();
    std::string location = m_pServer->GetSettings().m_ServerListingURL;
    if (location.empty()) location = DEFAULT_SERVER_LISTING_HOST;
    if (!ParseListingLocation(location, m_Target) || !m_Resolver.Start(m_Target.m_Host)) {
        StopServer();
        LogError("Failed connecting to the server listing!");
        return false;
    }
    return true;
}

void CMasterlistAnnouncer::FinishResolving() {
    const CHostResolver::eState state = m_Resolver.GetState();
    if (state == CHostResolver::RESOLVER_PENDING || state == CHostResolver::RESOLVER_IDLE) return;
    m_Target.m_Address = m_Resolver.GetAddress();
    m_Resolver.Cancel();
    // A name that does not resolve, or a connection that cannot be made, is a failed attempt.
    if (state == CHostResolver::RESOLVER_FAILED || !Connect(m_Target)) OnPlayerDisconnect(nullptr);
}

void CMasterlistAnnouncer::Process(double frameTime) {
    if (m_State == STATE_DISCONNECTED) {
        StopServer();
        m_Resolver.Cancel();
        if (m_PreviousState == STATE_CONNECTING) LogError("Failed to connect to the server listing");
        else Log("Disconnected from server listing");
        SetState(STATE_WAITING);
    }
    if (m_State == STATE_WAITING) {
        // The delay counts down in frame time and is clamped at zero; the attempt starts on the
        // following call. With a delay of 5 and 0.016 s frames, about 313 calls pass first.
        if (m_RetryDelay > 0.0f) {
            m_RetryDelay -= static_cast<float>(frameTime);
            if (m_RetryDelay < 0.0f) m_RetryDelay = 0.0f;
            return;
        }
        // The delay is reset before the attempt, so the next failure waits RETRY_DELAY, or
        // FAILED_START_DELAY when the attempt could not even start.
        m_RetryDelay = RETRY_DELAY;
        StopServer();
        if (m_pServer->StartMasterlist()) SetState(STATE_CONNECTING);
        else m_RetryDelay = FAILED_START_DELAY;
    }
    if (m_State == STATE_CONNECTING && m_Resolver.GetState() != CHostResolver::RESOLVER_IDLE) FinishResolving();
    // If FinishResolving just marked the connection disconnected, nothing is polled now; the next
    // call logs the failure and begins the wait.
    if (m_State <= STATE_CONNECTED) Poll();
}

std::vector<std::string> CMasterlistAnnouncer::GetHandshakeHeaders() {
    Context* pContext = GGlobal.m_pContext;
    // Without a context the header is sent with an empty value.
    return {"User-Agent: " + (pContext ? pContext->GetUserAgent() : std::string())};
}

CListingHello CMasterlistAnnouncer::MakeHello() const {
    const CServerSettings& settings = m_pServer->GetSettings();
    CListingHello hello;
    hello.m_bPassword = m_pServer->GetPassword().IsSet();
    hello.m_bConsole = m_pServer->GetConsoleClient() != nullptr;
    hello.m_GameName = settings.m_GameName;
    hello.m_ProtocolVersion = NETWORK_PROTOCOL_VERSION;
    hello.m_Port = settings.m_Port;
    hello.m_MaxPlayers = static_cast<uint32_t>(settings.m_MaxPlayers);
    hello.m_Players = m_pServer->GetConnectedClientCount();
    m_pServer->GetMachines().ForEach([&](const CNetMachine& machine) {
        hello.m_Clients.push_back(CListingClient{static_cast<uint32_t>(machine.m_Index), machine.m_Name, machine.m_GameName});
    });
    hello.m_ServerName = settings.m_ServerName;
    hello.m_GameMode = settings.m_GameMode;
    for (int i = 0; i < 3; ++i) hello.m_MinClientVersion[i] = static_cast<uint32_t>(settings.m_MinClientVersion[i]);
    return hello;
}

void CMasterlistAnnouncer::OnPlayerConnect(lws* pConnection) {
    // The hello is rebuilt from the current state on every connect, so changes that were dropped
    // while offline are covered by it.
    Send(BuildListingFrame(MakeHello()));
    SetState(STATE_CONNECTED);
    Log("Connected to the server listing");
}

void CMasterlistAnnouncer::OnPlayerDisconnect(lws*) {
    // A disconnect while already waiting or disconnected is ignored, so the previous state and the
    // log message stay those of the real failure.
    if (m_State != STATE_WAITING && m_State != STATE_DISCONNECTED) SetState(STATE_DISCONNECTED);
}

int CMasterlistAnnouncer::EventHandler(lws* pConnection, int event, const void* pData) {
    if (event != WEB_EVENT_FRAME) return WebConnection::EventHandler(pConnection, event, pData);
    const CWebFrame& frame = *static_cast<const CWebFrame*>(pData);
    auto pStream = MakeStrong<CMemoryStream>(frame.m_pData, frame.m_Size);
    CBinaryReader reader(pStream.Get());
    uint32_t id = 0;
    // A frame whose id cannot be read is dropped, and the event is reported as handled either way.
    if (ReadListingFrameId(reader, id)) ProcessPacket(pConnection, id, pStream.Get());
    return 0;
}

void CMasterlistAnnouncer::ProcessPacket(lws*, uint32_t id, Stream* pStream) {
    if (id != LISTING_LOG) return;
    CListingLog log;
    CBinaryReader reader(pStream);
    if (!log.Read(reader) || reader.HasError()) return;
    // The listing's words, not ours: they may not start lines or drive the console.
    LogMessage(static_cast<int>(log.m_Type), "%s", EscapeForLog(log.m_Text).c_str());
}

void CMasterlistAnnouncer::Send(const std::vector<uint8_t>& frame) {
    // Messages are discarded while no connection is running.
    if (!IsRunning() || frame.empty()) return;
    SendToAll(frame.data(), frame.size());
}

void CMasterlistAnnouncer::SendText(uint32_t id, const char* text, size_t length) {
    CListingText message;
    message.m_Id = id;
    // A null text sends an empty string, and longer text is cut to kMaxText bytes: 100 bytes of
    // input send the first 63.
    message.m_Text.assign(text ? text : "", text ? std::min<size_t>(length, kMaxText) : 0);
    Send(BuildListingFrame(message));
}

void CMasterlistAnnouncer::SetName(const char* text, size_t length) { SendText(LISTING_SERVER_NAME, text, length); }
void CMasterlistAnnouncer::SetGameMode(const char* text, size_t length) { SendText(LISTING_GAME_MODE, text, length); }

void CMasterlistAnnouncer::OnClientJoined(const CNetMachine& client) {
    CListingClientJoined joined;
    joined.m_Client = CListingClient{static_cast<uint32_t>(client.m_Index), client.m_Name, client.m_GameName};
    Send(BuildListingFrame(joined));
}

void CMasterlistAnnouncer::OnClientLeft(int32_t index) {
    CListingClientLeft left;
    left.m_Index = static_cast<uint32_t>(index);
    Send(BuildListingFrame(left));
}
