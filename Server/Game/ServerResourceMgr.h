#pragma once
// The server's resource manager: tells clients which resources run, and takes a stopping resource's
// outgoing HTTP transfers away after the network layer has taken its elements and network handlers.
#include "Multiplayer/NetGameResourceMgr.h"

class CBaseServer;
class CNetMachine;

class CServerResourceMgr : public CNetGameResourceMgr {
public:
    explicit CServerResourceMgr(CBaseServer* pServer);

    // Every client learns the new state: the resource's description when it runs, its key otherwise.
    void RefreshResourceState(Tessera3D::CResource* pResource) override;
    void RemoveThingsAssociatedWithResource(Tessera3D::CResource* pResource) override;

    // PACKET_RESOURCE_LIST with every started resource, to a client that has finished loading.
    void SendResourceList(CNetMachine* pClient);

private:
    CBaseServer* m_pServer;
};
