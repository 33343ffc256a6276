#pragma once
// The network side of the resource manager: the network handlers of scripts and the elements of maps.
// The game's element manager creates a map's elements, and removes a stopping resource's elements,
// through IResourceElements, an interface this layer owns, so the resource manager never needs to
// know the game.
#include "Multiplayer/NetworkHandlers.h"
#include "Scripting/ResourceMgr.h"

#include <cstddef>

class IResourceElements {
public:
    virtual ~IResourceElements() = default;
    // Creates the elements of a server map for the resource; false when the map is refused.
    virtual bool LoadMap(const Tessera3D::CElementChunk* pMap, Tessera3D::CResource* pResource) = 0;
    // Destroys every element the resource created; returns how many.
    virtual size_t DestroyElementsOfResource(Tessera3D::CResource* pResource) = 0;
};

class CNetGameResourceMgr : public Tessera3D::CResourceMgr {
public:
    // Registers the network handlers' script API right after the resource API.
    CNetGameResourceMgr();

    // The game's elements; null while there is no game (maps are then accepted and ignored).
    void SetElements(IResourceElements* pElements) { m_pElements = pElements; }
    IResourceElements* GetElements() const { return m_pElements; }
    // The handlers scripts bind to the network events clients send.
    CNetworkHandlers& GetNetworkHandlers() { return m_NetworkHandlers; }
    // Hands the map to the element manager; accepted and ignored while there is none.
    bool LoadMap(const Tessera3D::CElementChunk* pMap, Tessera3D::CResource* pResource) override;
    // Destroys the resource's elements, then removes the network handlers it added.
    void RemoveThingsAssociatedWithResource(Tessera3D::CResource* pResource) override;

private:
    IResourceElements* m_pElements = nullptr;
    // Holds script functions: destroyed before the scripting host of the base.
    CNetworkHandlers m_NetworkHandlers;
};
