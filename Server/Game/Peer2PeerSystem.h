#pragma once
// Vehicles and peds a client's own game created: announced by that client, they become ordinary
// elements with the announcing client as syncer (only while "synclocalentities" is on).
#include "NearbyEntities.h"

#include <cstdint>

namespace Tessera3D { class Stream; }
class CGTAClient;
class CMessageTable;
class CNetMachine;
class CNetObjectMgr;
struct CFloodLimits;
struct CGameSettings;

class CPeer2PeerSystem {
public:
    // A vehicle of creation kind 1 or 3 this close to an existing entity is a duplicate.
    static constexpr float DUPLICATE_DISTANCE = 10.0f;

    // The limits may be null (no limit); they are read at each announcement.
    CPeer2PeerSystem(CNetObjectMgr* pManager, const CGameSettings* pSettings, const CFloodLimits* pLimits)
        : m_pManager(pManager), m_pSettings(pSettings), m_pLimits(pLimits), m_Nearby(DUPLICATE_DISTANCE) {}

    // Adds the handlers of the two announcements (vehicle 111, ped 116).
    void RegisterMessages(CMessageTable& table);
    // Once per frame: the positions the duplicate check looks at are taken afresh when next needed.
    void NewFrame() { m_Nearby.Invalidate(); }

private:
    void HandleAnnouncement(CGTAClient* pClient, uint32_t id, Tessera3D::Stream* pStream);
    // Forgets the client's announced elements that are gone; true while it may hold another one.
    bool HasRoomForAnother(CGTAClient* pClient) const;

    CNetObjectMgr* m_pManager;
    const CGameSettings* m_pSettings;
    const CFloodLimits* m_pLimits;
    CNearbyEntities m_Nearby;
};
