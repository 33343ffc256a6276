#include "Multiplayer/NetGameResourceMgr.h"

using namespace Tessera3D;

CNetGameResourceMgr::CNetGameResourceMgr() {
    // The network handlers (network events between scripts and clients) register their script API
    // here, after the resources' and before the server's own.
}

bool CNetGameResourceMgr::LoadMap(const CElementChunk* pMap, CResource* pResource) {
    return m_pMapLoader ? m_pMapLoader->LoadMap(pMap, pResource) : CResourceMgr::LoadMap(pMap, pResource);
}

void CNetGameResourceMgr::RemoveThingsAssociatedWithResource(CResource* pResource) {
    // The network handlers of the resource go here once network events exist.
    CResourceMgr::RemoveThingsAssociatedWithResource(pResource);
}
