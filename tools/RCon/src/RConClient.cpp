#include "RCon/RConClient.h"

#include "Engine/BinaryReader.h"
#include "Engine/BinaryWriter.h"
#include "Engine/MemoryStream.h"
#include "Engine/Packet.h"
#include "Engine/UnlimitedStream.h"

#include <chrono>
#include <netdb.h>
#include <thread>

using namespace Tessera3D;

namespace {

bool Resolve(const std::string& host, std::string& address) {
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* pResult = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &pResult) != 0 || !pResult) return false;
    char text[NI_MAXHOST];
    const bool ok = getnameinfo(pResult->ai_addr, pResult->ai_addrlen, text, sizeof(text), nullptr, 0, NI_NUMERICHOST) == 0;
    freeaddrinfo(pResult);
    if (ok) address = text;
    return ok;
}

using Clock = std::chrono::steady_clock;

} // namespace

bool CRConClient::Open(const std::string& host, uint16_t port, int timeoutMs) {
    CWebClientTarget target;
    if (!Resolve(host, target.m_Address)) return false;
    target.m_Port = port;
    target.m_Host = host;
    target.m_Protocol = RCON_PROTOCOL;
    if (!Connect(target)) return false;
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!m_pConnection && !m_bFailed && Clock::now() < end) Pump(5);
    return m_pConnection != nullptr;
}

void CRConClient::Pump(int milliseconds) {
    const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
    do {
        Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (Clock::now() < end);
}

bool CRConClient::SendFrame(const std::vector<uint8_t>& bytes) {
    return m_pConnection && Send(m_pConnection, bytes.data(), bytes.size());
}

bool CRConClient::SendMessage(uint32_t id, const std::string& text) {
    CUnlimitedStream stream;
    CBinaryWriter writer(&stream);
    writer.WriteUInt8(FRAME_MARK);
    writer.WriteUInt32(PACKET_MAGIC);
    writer.WriteUInt32(id);
    writer.WriteString(text);
    return SendFrame(std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize()));
}

bool CRConClient::SendLogin(const std::string& password) { return SendMessage(2, password); }
bool CRConClient::SendCommand(const std::string& line) { return SendMessage(1, line); }

bool CRConClient::Receive(CRConReceived& message, int timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_Received.empty() && m_pConnection && Clock::now() < end) Pump(2);
    if (m_Received.empty()) return false;
    message = m_Received.front();
    m_Received.pop_front();
    return true;
}

int CRConClient::EventHandler(lws* pConnection, int event, const void* pData) {
    switch (event) {
    case WEB_EVENT_HANDSHAKE_DONE: m_pConnection = pConnection; return 0;
    case WEB_EVENT_CONNECT:
    case WEB_EVENT_CLOSE:
        m_pConnection = nullptr;
        m_bFailed = true;
        return 0;
    case WEB_EVENT_FRAME: {
        const CWebFrame& frame = *static_cast<const CWebFrame*>(pData);
        auto pStream = MakeStrong<CMemoryStream>(frame.m_pData, frame.m_Size);
        CBinaryReader reader(pStream.Get());
        uint32_t magic = 0;
        CRConReceived message;
        if (!reader.ReadUInt32(magic) || magic != PACKET_MAGIC || !reader.ReadUInt32(message.m_Id)) return 0;
        reader.ReadUInt8(message.m_Type);
        if (message.m_Id == 1) reader.ReadString(message.m_Text);
        if (!reader.HasError()) m_Received.push_back(message);
        return 0;
    }
    default: return 0;
    }
}
