/*
 * Keeps clients told which resources run, and extends resource removal to outgoing HTTP transfers.
 * A state change goes to every client at once, while the full list of started resources goes to
 * one client at a time. Removal runs the base class cleanup before the resource's HTTP requests
 * are dropped.
 */
#include "ServerResourceMgr.h"

#include "Host/BaseServer.h"

#include "Multiplayer/ResourceMessages.h"

using namespace Tessera3D;

// The manager is marked server-side from construction on.
CServerResourceMgr::CServerResourceMgr(CBaseServer* pServer) : m_pServer(pServer) { SetServerSide(true); }

void CServerResourceMgr::RefreshResourceState(CResource* pResource) {
    Strong<Packet> pPacket;
    // A started resource goes out as a one-entry resource list; a stopped one as a state message
    // that carries only its key.
    if (pResource->IsStarted()) {
        CResourceListMessage list;
        list.m_Resources.push_back(pResource);
        pPacket = BuildMessage(list);
    } else {
        CResourceStateMessage state;
        state.m_Key = pResource->GetKey();
        pPacket = BuildMessage(state);
    }
    // Nothing is sent when BuildMessage yields no packet.
    if (pPacket) m_pServer->GetMachines().SendToAll(pPacket.Get());
}

void CServerResourceMgr::RemoveThingsAssociatedWithResource(CResource* pResource) {
    // Its elements and network handlers first.
    CNetGameResourceMgr::RemoveThingsAssociatedWithResource(pResource);
    // Its transfers would call into scripts that are about to go.
    m_pServer->GetHTTPMgr().RemoveRequests(pResource);
}

void CServerResourceMgr::SendResourceList(CNetMachine* pClient) {
    CResourceListMessage list;
    for (CResource* pResource : GetResources()) {
        // Stopped resources are left out of the list entirely.
        if (pResource->IsStarted()) list.m_Resources.push_back(pResource);
    }
    if (auto pPacket = BuildMessage(list)) pClient->SendPacket(pPacket.Get());
}
