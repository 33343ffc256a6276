#pragma once
// The game layer's element manager: the element manager that knows the element kinds of the served
// games, their script classes and functions, and the elements of a resource's map.
#include "Multiplayer/NetGameResourceMgr.h"
#include "Multiplayer/NetObjectMgr.h"

#include "Engine/Mathematics/Vector3D.h"

#include <memory>
#include <vector>

namespace Tessera3D {
class CBaseObject;
class CDefineHandlers;
class CElementChunk;
class CResource;
class ReflectedClass;
class ReflectedNamespace;
}
class CGTAServer;
class CServerPlayer;

// The script classes of the element kinds (in the "gta" namespace).
struct CGameElementClasses {
    Tessera3D::ReflectedClass* m_pWorld = nullptr;
    Tessera3D::ReflectedClass* m_pEntity = nullptr;
    Tessera3D::ReflectedClass* m_pPhysical = nullptr;
    Tessera3D::ReflectedClass* m_pPed = nullptr;
    Tessera3D::ReflectedClass* m_pPlayer = nullptr;
    Tessera3D::ReflectedClass* m_pVehicle = nullptr;
    Tessera3D::ReflectedClass* m_pTrain = nullptr;
    Tessera3D::ReflectedClass* m_pBlip = nullptr;
    Tessera3D::ReflectedClass* m_pObject = nullptr;
    Tessera3D::ReflectedClass* m_pBuilding = nullptr;
    Tessera3D::ReflectedClass* m_pPickup = nullptr;
    Tessera3D::ReflectedClass* m_pMarker = nullptr;
    Tessera3D::ReflectedClass* m_pDummy = nullptr;
    Tessera3D::ReflectedClass* m_pCarGenerator = nullptr;

    // The class of an element kind by its exact type; null for other types.
    Tessera3D::ReflectedClass* ForType(int32_t type) const;
};

class CGTAServerManager : public CNetObjectMgr {
public:
    CGTAServerManager(CGTAServer* pServer, CNetMachines* pMachines);

    // A new unregistered element of the kind the type mask names, or null for a type that is not
    // an element kind of the served games. Scripts see it as its kind's class.
    CNetObject* Create(int32_t type) override;

    // Gives the client a new player element at the position: the one it had is destroyed first (with
    // its deletion messages) and unbound; the new one has the skin as its model, the client as its
    // forced syncer, the heading, interior and dimension; it is registered, bound as the client's
    // player, created for the client at once (the client is then told it plays it), and OnPedSpawn is
    // raised. Null when the client is null or the element cannot be registered.
    CServerPlayer* SpawnPlayer(CNetMachine* pClient, const Tessera3D::CVector3D& position, float heading, int32_t skin,
                               uint8_t interior, int32_t dimension);

    // The game layer's script API: the "gta" namespace with the element classes, their members and
    // the creation functions, the clock and weather, the element queries, spawnPlayer and the
    // "server" namespace's settings; the element type constants go into pDefines.
    void RegisterFunctions(Tessera3D::ReflectedNamespace* pGlobal, Tessera3D::CDefineHandlers* pDefines);
    const CGameElementClasses& GetClasses() const { return m_Classes; }

    // Creates the vehicles and pickups a map lists, each belonging to the resource. Always true.
    bool LoadMap(const Tessera3D::CElementChunk* pMap, Tessera3D::CBaseObject* pResource);

    CGTAServer* GetServer() const { return m_pServer; }

    // The user data of the per-kind list and count functions: the manager and a type mask.
    struct CKindQuery {
        CGTAServerManager* m_pManager = nullptr;
        int32_t m_Mask = 0;
    };

private:
    void RegisterElementClasses(Tessera3D::ReflectedNamespace* pGame);
    void RegisterGameFunctions(Tessera3D::ReflectedNamespace* pGame);
    void RegisterWorldFunctions(Tessera3D::ReflectedNamespace* pGlobal, Tessera3D::ReflectedNamespace* pGame);
    void RegisterQueryFunctions(Tessera3D::ReflectedNamespace* pGlobal);
    void RegisterServerSettings(Tessera3D::ReflectedNamespace* pGlobal);

    CGTAServer* m_pServer;
    CGameElementClasses m_Classes;
    std::vector<std::unique_ptr<CKindQuery>> m_KindQueries;
};
