/*
 * Serves the remote console. Each connection gets a login deadline. A login is delayed per address
 * by the throttle, verified on the password worker, and answered on the main thread through the
 * poster. An authenticated console runs command lines through the command handlers, and their log
 * output goes back to its connection. Process is the per-tick entry point. Each console record
 * carries a serial, so deadlines and worker results that outlive their connection are ignored.
 */
#include "RConServer.h"

#include "RConMessages.h"

#include "Engine/Clock.h"
#include "Engine/Log.h"
#include "Network/HttpFileServer.h"
#include "Scripting/CommandHandlers.h"

#include <cstring>

using namespace Tessera3D;

// Sends a command's log output to the console connection that ran it.
void CRConLogger::Log(int type, const char* text) { m_pServer->SendLogLine(m_pConnection, type, text); }

CRConServer::CRConServer(CCommandHandlers& commands, std::function<CBaseObject*()> console, const CStoredPassword& password,
                         Poster post)
    : m_Commands(commands), m_GetConsole(std::move(console)), m_Password(password), m_Post(std::move(post)),
      m_pSelf(std::make_shared<CRConServer*>(this)), m_pWorker(std::make_unique<CPasswordWorker>()) {}

// The worker is released first and then the shared self pointer. A verification result posted
// after this point finds the weak pointer expired and calls nothing on this object.
CRConServer::~CRConServer() {
    m_pWorker.reset();
    m_pSelf.reset();
    StopServer();
}

bool CRConServer::StartServer(uint16_t port, const std::string& documentRoot) {
    m_DocumentRoot = documentRoot;
    CLimits limits;
    limits.m_MaxPerAddress = MAX_CONNECTIONS_PER_ADDRESS;
    // The handshake has no longer to arrive than the login that follows it.
    limits.m_TimeoutSeconds = LOGIN_DEADLINE_MS / 1000;
    SetLimits(limits);
    return Listen("", port, RCON_PROTOCOL);
}

void CRConServer::Process() {
    if (m_HeldCount) ReleaseHeldLogins();
    if (!m_Deadlines.empty()) CloseLateConsoles();
    Poll();
}

void CRConServer::CloseLateConsoles() {
    const uint64_t now = OS::GetMillisecondsSinceStart();
    // Every deadline is pushed in connection order with the same delay, so the front is the
    // earliest due one. The loop stops at the first entry that is not yet due.
    while (!m_Deadlines.empty() && now >= m_Deadlines.front().m_Due) {
        const CDeadline deadline = m_Deadlines.front();
        m_Deadlines.pop_front();
        auto it = m_Consoles.find(deadline.m_pConnection);
        // A deadline can outlive its connection. A missing record or a different serial means the
        // handle was closed or reused, and an authenticated console keeps its connection.
        if (it == m_Consoles.end() || it->second.m_Serial != deadline.m_Serial || IsAuthenticated(deadline.m_pConnection))
            continue;
        CConsole& console = it->second;
        // A pending login is answered first; a refusal then closes the console.
        if (console.m_bVerifying || console.m_bHeld) console.m_bLate = true;
        else Close(deadline.m_pConnection);
    }
}

int CRConServer::EventHandler(lws* pConnection, int event, const void* pData) {
    if (event == WEB_EVENT_HTTP_REQUEST) return ServeHttpRequest(pConnection, static_cast<const char*>(pData), m_DocumentRoot);
    return WebConnection::EventHandler(pConnection, event, pData);
}

void CRConServer::OnPlayerConnect(lws* pConnection) {
    CConsole& console = m_Consoles[pConnection];
    // The record is reset even when the handle is reused; otherwise a stale serial could let an
    // old deadline or worker result apply to the new connection.
    console = CConsole();
    console.m_Serial = m_NextSerial++;
    console.m_Address = GetPeerAddress(pConnection);
    m_Deadlines.push_back({pConnection, console.m_Serial, OS::GetMillisecondsSinceStart() + LOGIN_DEADLINE_MS});
}

void CRConServer::OnPlayerDisconnect(lws* pConnection) {
    auto it = m_Consoles.find(pConnection);
    if (it == m_Consoles.end()) return;
    // Keeps m_HeldCount equal to the number of held records, which lets Process skip the scan when
    // it is zero.
    if (it->second.m_bHeld) --m_HeldCount;
    m_Consoles.erase(it);
}

void CRConServer::ProcessPacket(lws* pConnection, uint32_t id, Stream* pStream) {
    switch (id) {
    case RCON_MESSAGE_COMMAND: HandleCommand(pConnection, pStream); break;
    case RCON_MESSAGE_LOGIN: HandleLogin(pConnection, pStream); break;
    default: break;
    }
}

void CRConServer::HandleLogin(lws* pConnection, Stream* pStream) {
    auto it = m_Consoles.find(pConnection);
    if (it == m_Consoles.end()) return;
    CConsole& console = it->second;
    CRConLogin login;
    // Without a password nobody logs in; an unreadable password is a missing one. One attempt at a
    // time per connection.
    if (!m_Password.IsSet() || !ReadMessage(pStream, login) || console.m_bVerifying || console.m_bHeld) {
        RefuseLogin(pConnection, console);
        return;
    }
    const uint64_t now = OS::GetMillisecondsSinceStart();
    // A nonzero wait keeps the password in the record. ReleaseHeldLogins starts its check once the
    // wait has passed, and no answer goes out until then.
    const uint32_t wait = m_Throttle.GetWait(console.m_Address, now);
    if (wait > 0) {
        console.m_bHeld = true;
        console.m_HeldUntil = now + wait;
        console.m_HeldPassword = std::move(login.m_Password);
        ++m_HeldCount;
        return;
    }
    StartVerification(pConnection, console, std::move(login.m_Password));
}

void CRConServer::ReleaseHeldLogins() {
    const uint64_t now = OS::GetMillisecondsSinceStart();
    for (auto& entry : m_Consoles) {
        CConsole& console = entry.second;
        if (!console.m_bHeld || now < console.m_HeldUntil) continue;
        console.m_bHeld = false;
        --m_HeldCount;
        // The password is moved out and the string cleared, so no copy of it stays in the record.
        StartVerification(entry.first, console, std::move(console.m_HeldPassword));
        console.m_HeldPassword.clear();
    }
}

void CRConServer::StartVerification(lws* pConnection, CConsole& console, std::string password) {
    // The worker's callback only posts. The posted task locks the weak pointer, so a server that
    // has been destroyed is never called.
    std::weak_ptr<CRConServer*> self = m_pSelf;
    const uint64_t serial = console.m_Serial;
    Poster post = m_Post;
    const bool queued = m_pWorker->Verify(m_Password, std::move(password), [self, post, pConnection, serial](bool verified) {
        post([self, pConnection, serial, verified] {
            if (auto pSelf = self.lock()) (*pSelf)->OnVerified(pConnection, serial, verified);
        });
    });
    // When the worker does not accept the job, the login is refused at once, and the throttle
    // counts no failure for the address.
    if (!queued) {
        RefuseLogin(pConnection, console);
        return;
    }
    console.m_bVerifying = true;
}

void CRConServer::OnVerified(lws* pConnection, uint64_t serial, bool verified) {
    auto it = m_Consoles.find(pConnection);
    // The connection closed meanwhile (and its handle may already name another one).
    if (it == m_Consoles.end() || it->second.m_Serial != serial) return;
    CConsole& console = it->second;
    console.m_bVerifying = false;
    if (verified) {
        m_Throttle.OnSuccess(console.m_Address);
        SetUserValue(pConnection, AUTHENTICATED);
        SendLoginResult(pConnection, true);
        return;
    }
    m_Throttle.OnFailure(console.m_Address, OS::GetMillisecondsSinceStart());
    RefuseLogin(pConnection, console);
}

void CRConServer::RefuseLogin(lws* pConnection, const CConsole& console) {
    // Also reached for a duplicate or unreadable login while another attempt is pending; the flags
    // then keep a late console open until that pending attempt is answered.
    SendLoginResult(pConnection, false);
    // Past its deadline a console gets no further attempt.
    if (console.m_bLate && !console.m_bVerifying && !console.m_bHeld) Close(pConnection);
}

void CRConServer::SendLoginResult(lws* pConnection, bool accepted) {
    CRConLoginResult result;
    result.m_Result = accepted ? 1 : 0;
    if (auto pPacket = BuildMessage(result)) Send(pConnection, pPacket->GetData(), pPacket->GetSize());
}

void CRConServer::SendLogLine(lws* pConnection, int type, const char* text) {
    CRConLogLine line;
    line.m_Type = static_cast<uint8_t>(type);
    line.m_Text = text ? text : "";
    if (auto pPacket = BuildMessage(line)) Send(pConnection, pPacket->GetData(), pPacket->GetSize());
}

void CRConServer::HandleCommand(lws* pConnection, Stream* pStream) {
    // An unauthenticated console gets an error line and keeps its connection.
    if (!IsAuthenticated(pConnection)) {
        SendLogLine(pConnection, LOGTYPE_ERROR, "Not authenticated");
        return;
    }
    CRConCommand command;
    if (!ReadMessage(pStream, command)) return;

    // The line runs as if typed at the server console: cut to the console's length, the name up to
    // the first blank or line end, the rest its parameters.
    const std::string line = command.m_Line.substr(0, strnlen(command.m_Line.c_str(), MAX_CONSOLE_COMMAND_LENGTH));
    // For "kick Bob now" the name is "kick" and the parameters are "Bob now"; a line with no blank
    // runs with empty parameters.
    const size_t separator = line.find_first_of(" \r\n");
    const std::string name = line.substr(0, separator);
    const std::string parameters = separator == std::string::npos ? std::string() : line.substr(separator + 1);

    CRConLogger logger(this, pConnection);
    // The handlers' logger is replaced by this console's logger only for the call and restored
    // afterwards, so the command's output goes to this connection.
    Logger* pPrevious = m_Commands.SetLogger(&logger);
    const bool handled = m_Commands.Trigger(name.c_str(), parameters.c_str(), m_GetConsole ? m_GetConsole() : nullptr, true);
    if (!handled)
        logger.LogFormatted(LOGTYPE_WARN,
                            "'%s' is not recognized as an internal or external command, operable program or batch file.",
                            name.c_str());
    m_Commands.SetLogger(pPrevious);
}
