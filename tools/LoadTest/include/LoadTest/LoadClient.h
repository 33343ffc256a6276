#pragma once
// One simulated player of a load run: joins like a game client, walks its player along a circle around
// the point it was spawned at, syncs it every sync interval with a time stamp in the relayed ped
// value, and keeps track of what the server sends it: the elements it has, the other players' time
// stamps (relay latency) and the spacing of the sync rounds.
#include "LoadTest/LoadStats.h"
#include "TestClient/TestClient.h"

#include <bitset>
#include <cstdint>
#include <string>
#include <unordered_map>

class CLoadClient {
public:
    CLoadClient(CTestClientPool& pool, int number, const std::string& password, CLatencySamples& latencies);

    bool BeginJoin(const std::string& host, uint16_t port) { return m_Client.BeginConnect(host, port); }
    // Sends the player's sync when it is due.
    void Tick(uint64_t nowUs);

    bool HasJoined() const { return m_Client.HasJoined(); }
    bool HasSpawned() const { return m_Player != -1; }
    bool IsDisconnected() const { return m_Client.IsDisconnected(); }
    uint32_t GetDisconnectReason() const { return m_Client.GetDisconnectReason(); }
    // Elements created on this client and not deleted since (players included, its own too).
    size_t GetElementCount() const { return m_Elements.count(); }
    // The sync interval the server announced on acceptance.
    uint32_t GetIntervalMs() const { return m_IntervalMs; }

    // Counting happens only while measuring; starting to measure clears the figures.
    void SetMeasuring(bool measuring);
    const CClientFigures& GetFigures() const { return m_Figures; }

private:
    void OnMessage(const CReceivedMessage& message);
    void OnCreate(const CReceivedMessage& message, uint64_t nowUs);
    void OnDelete(const CReceivedMessage& message, uint64_t nowUs);
    void OnSync(const CReceivedMessage& message, uint64_t nowUs);
    void SendPlayerSync(uint64_t nowUs);

    struct CPosition {
        float x = 0, y = 0, z = 0;
    };

    CTestClient m_Client;
    CLatencySamples& m_Latencies;
    bool m_bMeasuring = false;
    CClientFigures m_Figures;

    std::bitset<32768> m_Elements; // element ids are 1..32767
    std::unordered_map<int32_t, CPosition> m_PlayerSpawns; // where created players stood
    std::unordered_map<int32_t, uint32_t> m_LastStamps;  // the last time stamp relayed per player
    int m_OtherPlayers = 0;
    uint64_t m_PlayersChangedUs = 0;
    uint64_t m_LastSyncUs = 0;

    int32_t m_Player = -1;
    CPosition m_Centre;
    double m_StartAngle = 0;
    uint32_t m_IntervalMs = 30;
    uint64_t m_NextSyncUs = 0;
    uint64_t m_SpawnedUs = 0;
};
