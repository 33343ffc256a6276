#pragma once
// Argument and 'this' checks shared by the replication script API: elements and clients by their
// script classes, with the error texts every language shares.
#include "Engine/NativeState.h"
#include "Multiplayer/NetMachines.h"
#include "Multiplayer/NetObjectMgr.h"

namespace ReplicationScript {

inline CNetObjectMgr* Manager(void* pUser) { return static_cast<CNetObjectMgr*>(pUser); }

// An Element argument (null refused unless allowed).
inline bool CheckElement(Tessera3D::CNativeState* pState, CNetObjectMgr* pManager, int index, bool bAllowNull,
                         CNetObject** ppElement) {
    return pState->CheckClass(pManager->m_pElementClass, index, bAllowNull, ppElement);
}

// A Client argument (null refused unless allowed).
inline bool CheckClient(Tessera3D::CNativeState* pState, CNetObjectMgr* pManager, int index, bool bAllowNull,
                        CNetMachine** ppClient) {
    return pState->CheckClass(pManager->m_pClientClass, index, bAllowNull, ppClient);
}

inline bool ThisElement(Tessera3D::CNativeState* pState, CNetObjectMgr* pManager, CNetObject** ppElement) {
    return pState->GetThis(pManager->m_pElementClass, ppElement);
}

inline bool ThisClient(Tessera3D::CNativeState* pState, CNetObjectMgr* pManager, CNetMachine** ppClient) {
    return pState->GetThis(pManager->m_pClientClass, ppClient);
}

} // namespace ReplicationScript

namespace ReplicationScript {

// The data methods clients and elements share: getData(key), setData(key[, value[, sync]]),
// removeData(key), removeAllData().
template <typename T>
bool GetData(Tessera3D::CNativeState* pState, T* pOwner) {
    const char* key = pState->CheckString(0);
    if (!key) return false;
    if (Tessera3D::CArgument* pValue = pOwner->GetData().Get(key)) pState->m_RVal.Add(pValue);
    else pState->m_RVal.AddUndefined();
    return true;
}

template <typename T>
bool SetData(Tessera3D::CNativeState* pState, int argumentCount, T* pOwner) {
    const char* key = pState->CheckString(0);
    if (!key) return false;
    // A missing value counts as null: the key goes.
    const Tessera3D::CArgument* pValue = pState->GetArgument(1);
    bool sync = true;
    if (argumentCount > 2 && !pState->CheckBoolean(2, sync)) return false;
    if (!pOwner->SetData(key, pValue, sync)) return pState->Error("data is not storable");
    return true;
}

template <typename T>
bool RemoveData(Tessera3D::CNativeState* pState, T* pOwner) {
    const char* key = pState->CheckString(0);
    if (!key) return false;
    pState->m_RVal.AddBoolean(pOwner->RemoveData(key));
    return true;
}

} // namespace ReplicationScript
