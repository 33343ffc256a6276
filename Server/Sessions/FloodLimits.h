#pragma once
// How much work one address or one client may ask of the server: password checks in flight and
// messages per second. Generous for real play; past them requests are refused or dropped.
#include <cstdint>

class CServerConfiguration;

struct CFloodLimits {
    // Password verifications running or queued, overall and per address.
    uint32_t m_MaxPasswordChecks = 64;
    uint32_t m_MaxPasswordChecksPerAddress = 4;
    // Messages per second a client may send (a burst of twice as many is allowed); 0: no limit.
    uint32_t m_ChatPerSecond = 5;
    uint32_t m_CommandsPerSecond = 10;
    uint32_t m_KeyEventsPerSecond = 50;
    // Scripts' network events from one client; game modes may send several each frame.
    uint32_t m_NetworkEventsPerSecond = 100;
    // Game messages that are passed on to the other clients or raise script events (a ped's jump, a
    // vehicle's engine ...), per client and message id.
    uint32_t m_RelayedPerSecond = 50;
    // The GTA IV network event message (each raises a script event), per client.
    uint32_t m_IVNetworkEventsPerSecond = 100;
    // Announcements of client-created elements (with "synclocalentities" on), per client, and the
    // number of them a client may hold at once.
    uint32_t m_LocalEntitiesPerSecond = 10;
    uint32_t m_MaxLocalEntities = 64;
    // Connections one address may hold at once (players behind one router share an address).
    uint32_t m_MaxConnectionsPerAddress = 32;
    // New connections per second from one address (bursts of twice as many); 0: no limit.
    uint32_t m_ConnectionsPerSecond = 10;
    // Query answers per second one address gets (bursts of twice as many); 0: no limit.
    uint32_t m_QueriesPerSecond = 10;
    // Seconds a peer may stay connected without sending its connect request; 0: no limit.
    uint32_t m_ConnectRequestTimeout = 10;

    // Reads the keys that are present; the others keep their defaults.
    void Parse(const CServerConfiguration& config);
};
