#pragma once
// The ENet host and the threading state around it: the network thread, the events queue it fills
// and the pending-packets queue the main thread fills while that thread runs.
#include "ENetHandshakeGuard.h"

#include "Engine/Threads.h"
#include "Network/IPAddress.h"
#include "Network/NetTypes.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Tessera3D {

class INetServerEvents;
class CENetSystem;

// The system the intercept hook reports to; set by Initialise and by whoever services its host.
extern std::atomic<CENetSystem*> g_pENet;

class CENetSystem {
public:
    static constexpr size_t PEER_COUNT = 4095;
    static constexpr size_t CHANNEL_LIMIT = 255;
    // Limits that fit the game protocol instead of the library's defaults (32 MB messages, every peer
    // slot for one address): no client message comes near a megabyte, and 32 connections from one
    // address leave room for players behind one router.
    static constexpr size_t MAX_PACKET_SIZE = 1024 * 1024;
    static constexpr size_t DEFAULT_PEERS_PER_ADDRESS = 32;
    // Events taken from ENet per service round, so a flood cannot keep one thread in the loop.
    static constexpr size_t MAX_EVENTS_PER_ROUND = 4096;
    static constexpr uint32_t NETWORK_THREAD_SLEEP_MS = 5;

    // An outgoing message, or a disconnect request when m_pData is null; kept in order with sends.
    struct PendingPacket {
        ePacketPriority m_Priority;
        uint32_t m_Flags;
        uint8_t m_Channel;
        ENetPeer* m_pPeer;
        const uint8_t* m_pData;
        size_t m_Size;
        uint32_t m_Generation; // which connection of the peer's slot the record was meant for
        uint32_t m_Reason;
    };
    // What a batch of queued messages may keep of its memory once sent.
    static constexpr size_t KEPT_QUEUE_BYTES = 1024 * 1024;

    explicit CENetSystem(INetServerEvents* pEvents);
    ~CENetSystem();
    CENetSystem(const CENetSystem&) = delete;
    CENetSystem& operator=(const CENetSystem&) = delete;

    bool Initialise(uint16_t port, const char* szBindAddress, bool bMultithreaded);
    // Before Initialise: connections one address may hold (load tests run many clients from one host).
    void SetMaxPeersPerAddress(size_t count) { m_MaxPeersPerAddress = count < 1 ? 1 : count > PEER_COUNT ? PEER_COUNT : count; }
    void Update();
    // Sends the record at once, or, while the network thread runs, copies it into the queue for it.
    void Submit(const PendingPacket& record);

    ENetHost* GetHost() const { return m_pHost; }
    INetServerEvents* GetEvents() const { return m_pEvents; }
    // Main thread: true while the peer's connect has been handled and its disconnect not.
    bool IsPeerConnected(const ENetPeer* pPeer, uint32_t& generation) const;
    bool GetIPAddress(const ENetPeer* pPeer, CIPAddress& address) const;
    uint32_t GetLastPing(ENetPeer* pPeer);
    size_t GetConnectedPeerCount() const { return m_ConnectedPeers; }
    bool HasNetworkThread() const { return m_pThread != nullptr; }
    void SetEventQueueLimits(size_t maxEvents, size_t maxBytes);
    size_t GetQueuedEventCount() const;

private:
    struct Event {
        ENetEventType m_Type;
        ENetPeer* m_pPeer;
        uint8_t m_Channel;
        uint32_t m_Data;
        ENetPacket* m_pPacket;
        uint32_t m_Generation;
        ENetAddress m_Address;
    };
    // The main thread's view of one peer slot.
    struct PeerState {
        bool m_bConnected = false;
        bool m_bKnown = false;
        uint32_t m_Generation = 0;
        ENetAddress m_Address{};
    };

    // A queued record: the message's bytes lie in the queue's byte run.
    struct QueuedSend {
        uint32_t m_Flags;
        uint8_t m_Channel;
        bool m_bDisconnect;
        ENetPeer* m_pPeer;
        uint32_t m_Generation;
        uint32_t m_Reason;
        size_t m_Offset;
        size_t m_Size;
    };

    bool SlotOf(const ENetPeer* pPeer, size_t& slot) const;
    // Host lock held. Takes up to maxEvents events (stopping once maxBytes of messages are taken).
    void PullEvents(std::vector<Event>& events, size_t maxEvents, size_t maxBytes);
    void SendPendingPackets();
    // Host lock held. The ENet packet is made here, on the thread that also frees it once sent.
    void SendRecord(const QueuedSend& record, const uint8_t* pData);
    void HandleQueuedEvents();
    void HandleEvent(const Event& event);
    void StartNetworkThread();
    void StopNetworkThread();
    static void NetworkThreadEntry(void* pSystem);
    void NetworkLoop();
    static void FreeEvents(std::vector<Event>& events);
    static int Intercept(ENetHost* pHost, ENetEvent* pEvent);

    INetServerEvents* m_pEvents;
    ENetHost* m_pHost = nullptr;
    bool m_bMultithreaded = false;
    bool m_bENetInitialised = false;
    size_t m_MaxPeersPerAddress = DEFAULT_PEERS_PER_ADDRESS;

    // Main thread only.
    size_t m_ConnectedPeers = 0;
    std::vector<PeerState> m_Peers;
    // The batch taken from m_QueuedEvents and being handled.
    std::vector<Event> m_MainThreadBatch;
    // Events the main thread pulled from ENet itself, while no network thread runs.
    std::vector<Event> m_MainThreadPulled;
    std::unique_ptr<Thread> m_pThread;

    Signalable m_ThreadStop;

    // Under the host lock: ENet itself, the connect count of every slot and the records being sent.
    CLockable m_HostLock;
    std::vector<uint32_t> m_SlotGenerations;
    std::vector<QueuedSend> m_Sending;
    std::vector<uint8_t> m_SendingBytes;
    CENetHandshakeGuard m_HandshakeGuard;
    // Network thread only: what it pulled from ENet, before it moves them to m_QueuedEvents.
    std::vector<Event> m_NetworkThreadPulled;

    // Under m_EventsLock: filled by the network thread, taken in batches by the main thread.
    mutable CLockable m_EventsLock;
    std::vector<Event> m_QueuedEvents;
    size_t m_QueuedEventBytes = 0;
    size_t m_MaxQueuedEvents;
    size_t m_MaxQueuedEventBytes;
    Signalable m_EventsAvailable;

    // Under m_PendingLock: filled by the main thread, taken in batches by the network thread. One
    // byte run per batch instead of an allocation per message.
    CLockable m_PendingLock;
    std::vector<QueuedSend> m_Pending;
    std::vector<uint8_t> m_PendingBytes;
};

} // namespace Tessera3D
