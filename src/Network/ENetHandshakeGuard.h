#pragma once
// Connections still in ENet's handshake: a connect command came in, the verify went back, its
// acknowledgement has not. Such a peer holds a slot on the word of a source address nobody has
// proved, so forged connects from many addresses could take every slot. The guard keeps them
// cheap: at most MAX_HALF_OPEN at once (the oldest makes room for a new one), each dropped
// silently after HALF_OPEN_TIMEOUT_MS, and each answered with the one verify datagram ENet sends
// at once, never a retransmission. Only the thread that services the host (under its lock) calls it.
#include <enet/enet.h>
#include <enet/time.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace Tessera3D {

class CENetHandshakeGuard {
public:
    static constexpr size_t MAX_HALF_OPEN = 1024;
    // Long enough for a slow link's round trip; a client whose verify was lost gets a fresh one when
    // its own retransmitted connect arrives after this.
    static constexpr uint32_t HALF_OPEN_TIMEOUT_MS = 3000;

    void Attach(ENetHost* pHost);
    // From the intercept hook, before ENet parses the datagram: true when it is addressed to the
    // connect slot, in which case the oldest half-open peers make room first.
    bool OnDatagram(const uint8_t* pData, size_t size);
    // After each round of servicing: takes note of peers that entered the handshake, quiets their
    // verify, and drops those past their time or that are no longer half-open.
    void AfterService();

    size_t GetHalfOpenCount() const { return m_Entries.size(); }
    uint64_t GetEvictedCount() const { return m_Evicted; }
    uint64_t GetExpiredCount() const { return m_Expired; }

private:
    struct CEntry {
        size_t m_Slot;
        enet_uint32 m_ConnectID;
        ENetAddress m_Address;
        enet_uint32 m_Since;
        bool m_bQuiet;
    };
    bool IsCurrent(const CEntry& entry) const;
    void Forget(const CEntry& entry) { m_Tracked[entry.m_Slot] = 0; }
    // The oldest entry goes; true when one was dropped (a stale one counts).
    bool DropOldest();
    // Pushes the deadline of every reliable command of the peer (its verify) to the end of the
    // handshake, so ENet never sends it again; false when the verify has not gone out yet.
    static bool Quiet(ENetPeer* pPeer);

    ENetHost* m_pHost = nullptr;
    // Oldest first; an entry stays current while its slot holds the same handshake.
    std::deque<CEntry> m_Entries;
    std::vector<uint8_t> m_Tracked;
    // Connect datagrams since the last look at the peers: each may have started a handshake.
    size_t m_NewConnects = 0;
    uint64_t m_Evicted = 0;
    uint64_t m_Expired = 0;
};

} // namespace Tessera3D
