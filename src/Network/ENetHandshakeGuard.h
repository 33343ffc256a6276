#pragma once
// Connections still in ENet's handshake: a connect command came in, the verify went back, its
// acknowledgement has not. Such a peer holds a slot on the word of a source address nobody has
// proved, so forged connects from many addresses could take every slot. The guard keeps them
// cheap: all but RESERVED_FOR_CONNECTED slots at most (the oldest makes room for a new one), each dropped
// silently after HALF_OPEN_TIMEOUT_MS, and each answered with the one verify datagram ENet sends
// at once, never a timed retransmission. A client whose acknowledgement was lost shows itself by
// sending to its slot from the same address and port: that datagram gets the verify once more.
// Only the thread that services the host (under its lock) calls it.
#include <enet/enet.h>
#include <enet/time.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace Tessera3D {

class CENetHandshakeGuard {
public:
    // Slots handshakes can never take: room for the connections that completed theirs. The rest may be
    // half-open, so that under a flood a handshake still lives as long as possible before it is the
    // oldest (a real client needs one round trip).
    static constexpr size_t RESERVED_FOR_CONNECTED = 1024;
    // Long enough for a slow link's round trip; a client whose verify was lost gets a fresh one when
    // its own retransmitted connect arrives after this.
    static constexpr uint32_t HALF_OPEN_TIMEOUT_MS = 3000;

    void Attach(ENetHost* pHost);
    // From the intercept hook, before ENet parses the datagram from the source: when it is addressed
    // to the connect slot, the oldest half-open peers make room first; when it comes to a half-open
    // peer from that peer's own address and port, its verify is sent again (once per handshake).
    void OnDatagram(const uint8_t* pData, size_t size, const ENetAddress& source);
    // After each round of servicing: takes note of peers that entered the handshake, quiets their
    // verify, and drops those past their time or that are no longer half-open.
    void AfterService();

private:
    struct CEntry {
        size_t m_Slot;
        enet_uint32 m_ConnectID;
        ENetAddress m_Address;
        enet_uint32 m_Since;
    };
    // Per slot: whether an entry follows it, whether its verify is quiet, whether it was resent.
    enum : uint8_t { SLOT_TRACKED = 1, SLOT_QUIET = 2, SLOT_RESENT = 4 };
    bool IsCurrent(const CEntry& entry) const;
    void Forget(const CEntry& entry) { m_Tracked[entry.m_Slot] = 0; }
    // Makes the peer's verify due at once; ENet resends it in this service round.
    void Resend(size_t slot);
    // The oldest entry goes; true when one was dropped (a stale one counts).
    bool DropOldest();
    // Pushes the deadline of every reliable command of the peer (its verify) to the end of the
    // handshake, so ENet never sends it again; false when the verify has not gone out yet.
    static bool Quiet(ENetPeer* pPeer);

    ENetHost* m_pHost = nullptr;
    size_t m_MaxHalfOpen = 0;
    // Oldest first; an entry stays current while its slot holds the same handshake.
    std::deque<CEntry> m_Entries;
    std::vector<uint8_t> m_Tracked;
    // Connect datagrams since the last look at the peers: each may have started a handshake.
    size_t m_NewConnects = 0;
};

} // namespace Tessera3D
