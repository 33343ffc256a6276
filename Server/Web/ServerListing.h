#pragma once
// The server listing announcer: one outgoing websocket to the listing service (subprotocol
// "ws_serverlisting3"). The listing learns the whole state once the connection opens and afterwards
// only changes (joins, leaves, name and game-mode changes); it may send log lines back. The main loop
// drives it (Process), so everything here runs on the main thread. The listing's host name is looked
// up on a thread of its own, so the main loop never waits for it.
#include "ListingMessages.h"

#include "Network/HostResolver.h"
#include "Network/WebConnection.h"

#include <cstdint>
#include <string>

class CBaseServer;
class CNetMachine;

class CMasterlistAnnouncer : public Tessera3D::WebConnection {
public:
    enum eState { STATE_WAITING = 0, STATE_CONNECTING = 1, STATE_CONNECTED = 2, STATE_DISCONNECTED = 3 };
    static constexpr const char* PROTOCOL = "ws_serverlisting3";
    static constexpr float RETRY_DELAY = 5.0f;
    static constexpr float FAILED_START_DELAY = 30.0f;

    explicit CMasterlistAnnouncer(CBaseServer* pServer) : m_pServer(pServer) {}
    ~CMasterlistAnnouncer() override;

    // Begins a connection attempt to the configured listing; false when it cannot even begin.
    bool Start();
    // The listing step of one main-loop iteration.
    void Process(double frameTime);

    void SetName(const char* text, size_t length);
    void SetGameMode(const char* text, size_t length);
    void OnClientJoined(const CNetMachine& client);
    void OnClientLeft(int32_t index);

    // The hello record as it stands now.
    CListingHello MakeHello() const;

    int GetState() const { return m_State; }
    int GetPreviousState() const { return m_PreviousState; }
    float GetRetryDelay() const { return m_RetryDelay; }

    int EventHandler(lws* pConnection, int event, const void* pData) override;
    void ProcessPacket(lws* pConnection, uint32_t id, Tessera3D::Stream* pStream) override;
    void OnPlayerConnect(lws* pConnection) override;
    void OnPlayerDisconnect(lws* pConnection) override;
    std::vector<std::string> GetHandshakeHeaders() override;

private:
    void SetState(int state);
    void Send(const std::vector<uint8_t>& frame);
    void SendText(uint32_t id, const char* text, size_t length);
    void FinishResolving();

    CBaseServer* m_pServer;
    float m_RetryDelay = 0.0f;
    int m_PreviousState = STATE_WAITING;
    int m_State = STATE_WAITING;
    Tessera3D::CHostResolver m_Resolver;
    Tessera3D::CWebClientTarget m_Target;
};

// Splits a listing location "[user:password@]host[:port]" (an IPv6 host in brackets); false when it
// names no host or a bad port.
bool ParseListingLocation(const std::string& text, Tessera3D::CWebClientTarget& target);
