#pragma once
// Shared by the game layer's script functions: the manager behind every callback's user data and
// 'this' checks against the element classes.
#include "GTAServer.h"
#include "GTAServerManager.h"
#include "GameLayer.h"

#include "Engine/NativeState.h"

namespace GameScript {

inline CGTAServerManager* Manager(void* pUser) { return static_cast<CGTAServerManager*>(pUser); }
inline CGTAServer* Server(void* pUser) { return Manager(pUser)->GetServer(); }
inline CGameLayer* Layer(void* pUser) { return Server(pUser)->GetGameLayer(); }
inline CWorld& World(void* pUser) { return Layer(pUser)->GetWorld(); }

// 'this' as an element of the class (or a class derived from it).
template <typename T>
bool This(Tessera3D::CNativeState* pState, Tessera3D::ReflectedClass* pClass, T** ppElement) {
    Tessera3D::CBaseObject* pObject = nullptr;
    if (!pState->GetThis(pClass, &pObject)) return false;
    *ppElement = dynamic_cast<T*>(pObject);
    if (!*ppElement) return pState->Error("%s expected for 'this'", pClass ? pClass->GetName() : "Element");
    return true;
}

} // namespace GameScript
