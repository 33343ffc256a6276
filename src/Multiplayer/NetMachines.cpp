#include "Multiplayer/NetMachines.h"

using namespace Tessera3D;

CNetMachines::~CNetMachines() { ReleaseAll(); }

void CNetMachines::Set(int32_t index, CNetMachine* pMachine) {
    if (index < 0 || index >= MAX_MACHINES) return;
    auto& slot = m_Slots[static_cast<size_t>(index)];
    if (slot) Release(index);
    slot = pMachine;
    if (pMachine) {
        pMachine->m_Index = index;
        ++m_Count;
        // The peer's own pointer leads its messages to the record without a search.
        if (pMachine->m_pPeer) pMachine->m_pPeer->data = pMachine;
    }
}

void CNetMachines::Release(int32_t index) {
    if (index < 0 || index >= MAX_MACHINES) return;
    auto& slot = m_Slots[static_cast<size_t>(index)];
    if (!slot) return;
    // A reused peer slot may already belong to a newer connection; only our own pointer is cleared.
    if (slot->m_pPeer && slot->m_pPeer->data == slot.Get()) slot->m_pPeer->data = nullptr;
    slot->m_Index = -1;
    slot = nullptr;
    --m_Count;
}

void CNetMachines::ReleaseAll() {
    for (int32_t index = MAX_MACHINES - 1; index >= 0; --index) Release(index);
}

int32_t CNetMachines::FindFreeSlot() const {
    for (int32_t index = 0; index < MAX_MACHINES; ++index)
        if (!m_Slots[static_cast<size_t>(index)]) return index;
    return -1;
}

CNetMachine* CNetMachines::GetMachineFromPeer(const NetPeer* pPeer) const {
    if (!pPeer || !pPeer->data) return nullptr;
    // Set while the record holds its slot and cleared when it is released, so it is either null or a
    // record of this table; the checks guard against a peer of another table.
    auto* pMachine = static_cast<CNetMachine*>(pPeer->data);
    const int32_t index = pMachine->m_Index;
    if (index < 0 || index >= MAX_MACHINES || m_Slots[static_cast<size_t>(index)].Get() != pMachine ||
        pMachine->m_pPeer != pPeer)
        return nullptr;
    return pMachine;
}

void CNetMachines::SendToAll(const Packet* pPacket, ePacketPriority priority, uint32_t flags, uint8_t channel) const {
    ForEach([&](const CNetMachine& machine) { machine.SendPacket(pPacket, priority, flags, channel); });
}

void CNetMachines::SendToAllExcept(const CNetMachine* pExcluded, const Packet* pPacket, ePacketPriority priority,
                                   uint32_t flags, uint8_t channel) const {
    ForEach([&](const CNetMachine& machine) {
        if (&machine != pExcluded) machine.SendPacket(pPacket, priority, flags, channel);
    });
}
