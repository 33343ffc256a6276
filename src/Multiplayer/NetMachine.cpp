/*
 * Keeps the server's view of one connected machine. It sends packets to the machine's peer through
 * the transport of its machine list and tracks which network object is its player. It also keeps a
 * key-value store whose changes are broadcast to all machines. The player id outlives the cached
 * pointer: GetPlayer re-resolves it through the registry whenever the pointer is empty. MakeRecord
 * snapshots the index, flags, game, player, name and data.
 */
#include "Multiplayer/NetMachine.h"
#include "Multiplayer/NetMachines.h"

#include "Engine/NetObjectRegistry.h"
#include "Network/NetServer.h"

using namespace Tessera3D;

void CNetMachine::SendPacket(const Packet* pPacket, ePacketPriority priority, uint32_t flags, uint8_t channel) const {
    // Console machines and machines without a peer never get packets; without a transport, the
    // packet is dropped silently.
    if (m_bConsole || !m_pPeer || !pPacket) return;
    if (CNetServer* pTransport = m_pMachines ? m_pMachines->GetTransport() : nullptr)
        pTransport->SendPacket(m_pPeer, pPacket, priority, flags, channel);
}

ReflectedClass* CNetMachine::GetReflectedClass() const {
    // The object's own reflected class comes first, with the machine list's client class as the
    // fallback.
    if (ReflectedClass* pClass = CBaseObject::GetReflectedClass()) return pClass;
    return m_pMachines ? m_pMachines->GetClientClass() : nullptr;
}

CNetObject* CNetMachine::GetPlayer() {
    // Lazy lookup: with id 12 and no cached pointer, the registry result is cast to CNetObject; if
    // it is missing or of another kind, the pointer stays null and the lookup repeats on the next
    // call.
    if (!m_pPlayer && m_PlayerId != -1) {
        INetObjectRegistry* pRegistry = m_pMachines ? m_pMachines->GetRegistry() : nullptr;
        m_pPlayer = pRegistry ? KindCast<CNetObject>(pRegistry->FindNetObject(m_PlayerId)) : nullptr;
    }
    return m_pPlayer.Get();
}

void CNetMachine::SetPlayer(CNetObject* pElement) {
    // Skips only when nothing would change, meaning the same non-null element, or null with the id
    // already -1; clearing an unresolved player (pointer null, id 12) still goes through.
    if (pElement == m_pPlayer.Get() && (pElement || m_PlayerId == -1)) return;
    BindPlayer(pElement);
    AnnouncePlayer();
}

void CNetMachine::BindPlayer(CNetObject* pElement) {
    m_pPlayer = pElement;
    m_PlayerId = pElement ? pElement->GetNetworkId() : -1;
    // The player object takes this machine's name.
    if (pElement) pElement->SetName(m_Name.c_str(), m_Name.size());
}

void CNetMachine::AnnouncePlayer() {
    CClientPlayer message;
    message.m_Index = m_Index;
    message.m_Player = m_PlayerId;
    if (m_pMachines)
        if (auto pPacket = BuildMessage(message)) m_pMachines->SendToAll(pPacket.Get());
    // After the broadcast to all machines, this machine gets its own view.
    SendPlayer();
}

void CNetMachine::SendPlayer() {
    if (!m_bInGame) return;
    CNetObject* pPlayer = GetPlayer();
    CLocalPlayer message;
    // The player is named only when IsCreatedFor(m_Index) holds, otherwise -1 is sent.
    message.m_Player = pPlayer && pPlayer->IsCreatedFor(m_Index) ? pPlayer->GetNetworkId() : -1;
    if (auto pPacket = BuildMessage(message)) SendPacket(pPacket.Get());
}

void CNetMachine::SendUpdate() {
    CClientUpdate message;
    message.m_Index = m_Index;
    message.m_Flags = GetFlags();
    if (m_pMachines)
        if (auto pPacket = BuildMessage(message)) m_pMachines->SendToAll(pPacket.Get());
}

bool CNetMachine::SetData(const char* key, const CArgument* pValue, bool sync) {
    if (!pValue || pValue->GetType() == ARGUMENT_NIL) {
        // Null removes the key; it is announced like any other value (type 0, no payload).
        if (sync && m_pMachines) {
            CClientData message;
            message.m_Index = m_Index;
            message.m_Key = key;
            if (auto pPacket = BuildMessage(message)) m_pMachines->SendToAll(pPacket.Get());
        }
        // Removal runs whether or not the key exists, after any broadcast.
        m_Data.Remove(key);
        return true;
    }
    // A clone is stored, so later changes to pValue do not reach m_Data; the same clone is both
    // sent and stored.
    CArgument* pClone = pValue->Clone();
    if (!pClone) return false;
    if (sync && m_pMachines) {
        CClientData message;
        message.m_Index = m_Index;
        message.m_Key = key;
        message.m_Value = pClone;
        if (auto pPacket = BuildMessage(message)) m_pMachines->SendToAll(pPacket.Get());
    }
    m_Data.Set(key, pClone);
    return true;
}

bool CNetMachine::RemoveData(const char* key) {
    // A missing key returns false with no broadcast; unlike SetData, an existing key is always
    // broadcast, with no sync choice.
    if (!m_Data.Remove(key)) return false;
    CClientData message;
    message.m_Index = m_Index;
    message.m_Key = key;
    if (m_pMachines)
        if (auto pPacket = BuildMessage(message)) m_pMachines->SendToAll(pPacket.Get());
    return true;
}

void CNetMachine::ClearData() {
    // The local store is emptied before the clear message goes out.
    m_Data.Clear();
    CClientDataClear message;
    message.m_Index = m_Index;
    if (m_pMachines)
        if (auto pPacket = BuildMessage(message)) m_pMachines->SendToAll(pPacket.Get());
}

CClientRecord CNetMachine::MakeRecord() const {
    CClientRecord record;
    record.m_Index = m_Index;
    record.m_Flags = GetFlags();
    record.m_Game = m_Game;
    record.m_Player = m_PlayerId;
    record.m_Name = m_Name;
    record.SetData(m_Data);
    return record;
}
