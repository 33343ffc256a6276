#include "ENetHandshakeGuard.h"

namespace Tessera3D {

void CENetHandshakeGuard::Attach(ENetHost* pHost) {
    m_pHost = pHost;
    const size_t peers = pHost ? pHost->peerCount : 0;
    m_MaxHalfOpen = peers > 2 * RESERVED_FOR_CONNECTED ? peers - RESERVED_FOR_CONNECTED : peers / 2;
    m_Entries.clear();
    m_Tracked.assign(pHost ? pHost->peerCount : 0, 0);
    m_NewConnects = 0;
}

void CENetHandshakeGuard::OnDatagram(const uint8_t* pData, size_t size, const ENetAddress& source) {
    if (!m_pHost || size < 2) return;
    // The peer id without the flag and session bits; only a connect may name the maximum id.
    const uint16_t peerID = static_cast<uint16_t>((pData[0] << 8) | pData[1]) &
                            ~(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK);
    if (peerID == ENET_PROTOCOL_MAXIMUM_PEER_ID) {
        ++m_NewConnects;
        // Counting every connect datagram as a new handshake errs towards making room too early.
        while (m_Entries.size() + m_NewConnects > m_MaxHalfOpen && DropOldest()) {}
        return;
    }
    if (peerID >= m_Tracked.size() || (m_Tracked[peerID] & (SLOT_TRACKED | SLOT_RESENT)) != SLOT_TRACKED) return;
    const ENetPeer& peer = m_pHost->peers[peerID];
    if (peer.state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT && peer.address.host == source.host &&
        peer.address.port == source.port)
        Resend(peerID);
}

void CENetHandshakeGuard::Resend(size_t slot) {
    ENetPeer& peer = m_pHost->peers[slot];
    ENetList& list = peer.sentReliableCommands;
    if (enet_list_empty(&list)) return;
    auto* pCommand = reinterpret_cast<ENetOutgoingCommand*>(enet_list_begin(&list));
    pCommand->roundTripTimeout = 0;
    peer.nextTimeout = m_pHost->serviceTime;
    // Quieted again after this round, when it has gone out.
    m_Tracked[slot] = SLOT_TRACKED | SLOT_RESENT;
}

bool CENetHandshakeGuard::IsCurrent(const CEntry& entry) const {
    const ENetPeer& peer = m_pHost->peers[entry.m_Slot];
    return peer.state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT && peer.connectID == entry.m_ConnectID &&
           peer.address.host == entry.m_Address.host && peer.address.port == entry.m_Address.port;
}

bool CENetHandshakeGuard::DropOldest() {
    if (m_Entries.empty()) return false;
    const CEntry entry = m_Entries.front();
    m_Entries.pop_front();
    Forget(entry);
    // A reset sends nothing: the forged source hears no more from us.
    if (IsCurrent(entry)) enet_peer_reset(&m_pHost->peers[entry.m_Slot]);
    return true;
}

bool CENetHandshakeGuard::Quiet(ENetPeer* pPeer) {
    bool sent = false;
    ENetList& list = pPeer->sentReliableCommands;
    for (ENetListIterator it = enet_list_begin(&list); it != enet_list_end(&list); it = enet_list_next(it)) {
        auto* pCommand = reinterpret_cast<ENetOutgoingCommand*>(it);
        // Due only when ENet would give the peer up anyway: it then drops it instead of resending.
        pCommand->roundTripTimeout = pPeer->timeoutMaximum;
        pCommand->roundTripTimeoutLimit = pPeer->timeoutMaximum;
        if (!sent) pPeer->nextTimeout = pCommand->sentTime + pCommand->roundTripTimeout;
        sent = true;
    }
    return sent;
}

void CENetHandshakeGuard::AfterService() {
    if (!m_pHost) return;
    const enet_uint32 now = m_pHost->serviceTime;
    // First forget what changed, so that a slot reused by a new handshake is seen as new below.
    for (auto it = m_Entries.begin(); it != m_Entries.end();) {
        if (!IsCurrent(*it)) {
            Forget(*it);
            it = m_Entries.erase(it);
            continue;
        }
        uint8_t& flags = m_Tracked[it->m_Slot];
        if (!(flags & SLOT_QUIET) && Quiet(&m_pHost->peers[it->m_Slot])) flags |= SLOT_QUIET;
        ++it;
    }
    if (m_NewConnects > 0) {
        m_NewConnects = 0;
        for (size_t slot = 0; slot < m_pHost->peerCount; ++slot) {
            ENetPeer& peer = m_pHost->peers[slot];
            if (peer.state != ENET_PEER_STATE_ACKNOWLEDGING_CONNECT || m_Tracked[slot]) continue;
            m_Tracked[slot] = Quiet(&peer) ? SLOT_TRACKED | SLOT_QUIET : SLOT_TRACKED;
            m_Entries.push_back(CEntry{slot, peer.connectID, peer.address, now});
        }
        while (m_Entries.size() > m_MaxHalfOpen && DropOldest()) {}
    }
    // Entries are in the order they were seen, so the expired ones lead.
    while (!m_Entries.empty() && ENET_TIME_DIFFERENCE(now, m_Entries.front().m_Since) >= HALF_OPEN_TIMEOUT_MS) {
        const CEntry entry = m_Entries.front();
        m_Entries.pop_front();
        Forget(entry);
        enet_peer_reset(&m_pHost->peers[entry.m_Slot]); // current: checked above
    }
}

} // namespace Tessera3D
