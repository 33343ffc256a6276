#include "Multiplayer/NetGameResourceMgr.h"

using namespace Tessera3D;

CNetGameResourceMgr::CNetGameResourceMgr() {
    // The network handlers' script API comes after the resources' and before the server's own.
    m_NetworkHandlers.RegisterFunctions(&GetScripting().m_Global);
}

bool CNetGameResourceMgr::LoadMap(const CElementChunk* pMap, CResource* pResource) {
    return m_pElements ? m_pElements->LoadMap(pMap, pResource) : CResourceMgr::LoadMap(pMap, pResource);
}

void CNetGameResourceMgr::RemoveThingsAssociatedWithResource(CResource* pResource) {
    // Its elements first (deleted on every client), then its network handlers.
    if (m_pElements) m_pElements->DestroyElementsOfResource(pResource);
    m_NetworkHandlers.RemoveHandlersOfResource(pResource);
    CResourceMgr::RemoveThingsAssociatedWithResource(pResource);
}
