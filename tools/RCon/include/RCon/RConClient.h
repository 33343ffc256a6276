#pragma once
// A remote-console client: one websocket connection to a server's rconport. It sends logins and
// command lines framed as the server expects (0x86, magic, id, payload) and collects what the server
// sends (magic, id, payload), or any raw frame for protocol tests.
#include "Network/WebConnection.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

struct CRConReceived {
    uint32_t m_Id = 0;
    // Login answer (id 2): m_Type is the result. Log line (id 1): m_Type and m_Text.
    uint8_t m_Type = 0;
    std::string m_Text;
};

class CRConClient : public Tessera3D::WebConnection {
public:
    // Resolves the host and waits until the websocket is open; false on failure or time-out.
    bool Open(const std::string& host, uint16_t port, int timeoutMs = 10000);
    bool IsOpen() const { return m_pConnection != nullptr; }

    bool SendLogin(const std::string& password);
    bool SendCommand(const std::string& line);
    // Sends the bytes as one frame, exactly as given.
    bool SendFrame(const std::vector<uint8_t>& bytes);

    // Waits for the next message from the server; false on time-out or when the connection closed.
    bool Receive(CRConReceived& message, int timeoutMs = 10000);
    // Handles network work for the given time, collecting what arrives.
    void Pump(int milliseconds);

    int EventHandler(lws* pConnection, int event, const void* pData) override;

private:
    bool SendMessage(uint32_t id, const std::string& text);

    lws* m_pConnection = nullptr;
    bool m_bFailed = false;
    std::deque<CRConReceived> m_Received;
};
