/*
 * Forwards every server call to a CENetSystem created in the constructor. A targeted send or a
 * disconnect first checks that the peer is connected and captures its connection generation. The
 * record is then submitted with that generation, so the system can discard it if the slot has
 * since been disconnected or reused. Broadcasts skip the per-peer check.
 */
#include "Network/ENetServer.h"

#include "ENetSystem.h"
#include "Engine/Packet.h"

namespace Tessera3D {

CENetServer::CENetServer(INetServerEvents* pEvents) : m_pSystem(new CENetSystem(pEvents)) {}

CENetServer::~CENetServer() = default;

void CENetServer::SetMaxPeersPerAddress(size_t count) { m_pSystem->SetMaxPeersPerAddress(count); }

bool CENetServer::Initialise(uint16_t port, const char* szBindAddress, bool bMultithreaded) {
    return m_pSystem->Initialise(port, szBindAddress, bMultithreaded);
}

bool CENetServer::Disconnect(NetPeer* pPeer, uint32_t reason) {
    uint32_t generation;
    if (!m_pSystem->IsPeerConnected(pPeer, generation)) return false;
    // A record with null data is treated as a disconnect; the reason rides in the last field. The
    // system delivers it only after what was queued for the peer has been acknowledged.
    m_pSystem->Submit({PACKET_PRIORITY_IMMEDIATE, PACKET_FLAGS_NONE, 0, pPeer, nullptr, 0, generation, reason});
    return true;
}

void CENetServer::Update() { m_pSystem->Update(); }

bool CENetServer::SendPacket(NetPeer* pPeer, const Packet* pPacket, ePacketPriority priority, uint32_t flags,
    uint8_t channel) {
    // ENet's range coder cannot compress an empty packet; every message has at least its header.
    if (!pPacket || pPacket->GetSize() == 0 || !m_pSystem->GetHost()) return false;
    uint32_t generation = 0;
    // With PACKET_FLAGS_EVERYONE the peer argument is ignored and the generation stays 0, so no
    // connection check applies.
    if (flags & PACKET_FLAGS_EVERYONE)
        pPeer = nullptr;
    else if (!m_pSystem->IsPeerConnected(pPeer, generation))
        return false;
    // Submit either copies the bytes into the pending buffer or sends them at once under the host
    // lock. Either way the caller may release the packet when this returns.
    m_pSystem->Submit({priority, flags, channel, pPeer, static_cast<const uint8_t*>(pPacket->GetData()), pPacket->GetSize(),
                       generation, 0});
    return true;
}

bool CENetServer::SendEveryonePacket(const Packet* pPacket, ePacketPriority priority, uint32_t flags,
    uint8_t channel) {
    // Adds PACKET_FLAGS_EVERYONE, so SendPacket replaces the peer with null and broadcasts.
    return SendPacket(nullptr, pPacket, priority, flags | PACKET_FLAGS_EVERYONE, channel);
}

bool CENetServer::GetIPAddress(NetPeer* pPeer, CIPAddress& address) { return m_pSystem->GetIPAddress(pPeer, address); }

// For a peer that is not connected the system returns UINT32_MAX rather than a round-trip time.
uint32_t CENetServer::GetLastPing(NetPeer* pPeer) { return m_pSystem->GetLastPing(pPeer); }

size_t CENetServer::GetConnectedPeerCount() const { return m_pSystem->GetConnectedPeerCount(); }

bool CENetServer::HasNetworkThread() const { return m_pSystem->HasNetworkThread(); }

void CENetServer::SetEventQueueLimits(size_t maxEvents, size_t maxBytes) {
    m_pSystem->SetEventQueueLimits(maxEvents, maxBytes);
}

size_t CENetServer::GetQueuedEventCount() const { return m_pSystem->GetQueuedEventCount(); }

} // namespace Tessera3D
