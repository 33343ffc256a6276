#include "GTAServerManager.h"

#include "Elements/ElementFactory.h"
#include "Elements/Player.h"
#include "GTAServer.h"
#include "GameLayer.h"

CGTAServerManager::CGTAServerManager(CGTAServer* pServer, CNetMachines* pMachines)
    : CNetObjectMgr(pMachines), m_pServer(pServer) {}

Tessera3D::ReflectedClass* CGameElementClasses::ForType(int32_t type) const {
    switch (type) {
    case ELEMENT_PED: return m_pPed;
    case ELEMENT_PLAYER: return m_pPlayer;
    case ELEMENT_VEHICLE: return m_pVehicle;
    case ELEMENT_BLIP: return m_pBlip;
    case ELEMENT_OBJECT: return m_pObject;
    case ELEMENT_BUILDING: return m_pBuilding;
    case ELEMENT_TRAIN: return m_pTrain;
    case ELEMENT_PICKUP: return m_pPickup;
    case ELEMENT_MARKER: return m_pMarker;
    case ELEMENT_DUMMY: return m_pDummy;
    default: return nullptr;
    }
}

CNetObject* CGTAServerManager::Create(int32_t type) {
    CNetObject* pElement = CreateGameElement(type, this, m_pServer ? m_pServer->GetGameLayer() : nullptr);
    if (pElement) pElement->SetReflectedClass(m_Classes.ForType(pElement->GetType()));
    return pElement;
}

CServerPlayer* CGTAServerManager::SpawnPlayer(CNetMachine* pClient, const Tessera3D::CVector3D& position, float heading,
                                              int32_t skin, uint8_t interior, int32_t dimension) {
    if (!pClient) return nullptr;
    if (CNetObject* pOld = pClient->GetPlayer()) DestroyObject(pOld, true, false);
    pClient->SetPlayer(nullptr);

    auto pPlayer = Tessera3D::Strong<CServerPlayer>::Adopt(static_cast<CServerPlayer*>(Create(ELEMENT_PLAYER)));
    if (!pPlayer) return nullptr;
    pPlayer->SetModelIndex(skin);
    pPlayer->SetSyncer(pClient, true);
    pPlayer->SetHeading(heading);
    pPlayer->SetPosition(position);
    pPlayer->SetInterior(interior);
    pPlayer->SetDimension(dimension);
    if (!RegisterNetObject(pPlayer.Get())) return nullptr;
    // Bound before it is created: the creation follows the stream-in test, which places a client
    // without a player in no dimension, so the other way round it would never pass and the client
    // would wait for the next streaming tick. Announced only after the creation, so the spawning
    // client has the element before any message names it.
    pClient->BindPlayer(pPlayer.Get());
    SendCreatePacket(pClient, pPlayer.Get());
    pClient->AnnouncePlayer();
    pPlayer->OnSpawned();
    return pPlayer.Get();
}
