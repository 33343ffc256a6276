#pragma once
// The network side of the resource manager: the network handlers of scripts and the elements of maps.
// The game's element manager creates a map's elements through IResourceMapLoader, an interface this
// layer owns, so the resource manager never needs to know the game.
#include "Scripting/ResourceMgr.h"

class IResourceMapLoader {
public:
    virtual ~IResourceMapLoader() = default;
    // Creates the elements of a server map for the resource; false when the map is refused.
    virtual bool LoadMap(const Tessera3D::CElementChunk* pMap, Tessera3D::CResource* pResource) = 0;
};

class CNetGameResourceMgr : public Tessera3D::CResourceMgr {
public:
    // Registers the network handlers' script API right after the resource API.
    CNetGameResourceMgr();

    void SetMapLoader(IResourceMapLoader* pLoader) { m_pMapLoader = pLoader; }
    // Hands the map to the element manager; accepted and ignored while there is none.
    bool LoadMap(const Tessera3D::CElementChunk* pMap, Tessera3D::CResource* pResource) override;
    // Removes the network handlers the resource added.
    void RemoveThingsAssociatedWithResource(Tessera3D::CResource* pResource) override;

private:
    IResourceMapLoader* m_pMapLoader = nullptr;
};
