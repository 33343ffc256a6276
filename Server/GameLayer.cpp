/*
 * Holds the game-specific part of the server: its own settings, the world, the vehicle colour
 * table and three message handlers built on the network object manager. ParseConfig fills the
 * settings and loads the colour table. RegisterMessages, OnPlayerJoined and Process forward to the
 * handlers and the world.
 */
#include "GameLayer.h"

#include "GTAClient.h"
#include "ServerConfiguration.h"

#include "Engine/ArgumentArray.h"
#include "Engine/Log.h"
#include "Multiplayer/NetObjectMgr.h"
#include "Scripting/EventHandlers.h"

using namespace Tessera3D;

namespace {

// Compared with GetGame() to pick the settings that apply to that game only.
constexpr int32_t GAME_ID_GTA_IV = 5;

} // namespace

CGameLayer::CGameLayer(CNetObjectMgr* pManager, const CServerSettings* pSettings, EventHandlers::CEventHandlers* pEvents)
    : m_pServerSettings(pSettings), m_pEvents(pEvents), m_pWorld(MakeStrong<CWorld>()), m_Peer2Peer(pManager, &m_Settings),
      m_GamePackets(pManager, this), m_IVSessions(pManager ? pManager->GetMachines() : nullptr, this, &m_Settings) {
    m_pWorld->SetContext(pManager ? pManager->GetMachines() : nullptr, pSettings, &m_Settings);
}

CGameLayer::~CGameLayer() { m_VehicleColours.Clear(); }

bool CGameLayer::ParseConfig(const CServerConfiguration& config) {
    CGameSettings& s = m_Settings;
    const bool iv = GetGame() == GAME_ID_GTA_IV;
    s.m_bSyncLocalEntities = config.GetBoolValue("synclocalentities", false);
    s.m_PickupStreamInDistance = config.GetFloatValue("pickupstreamindistance", 50.0f);
    s.m_PickupStreamOutDistance = config.GetFloatValue("pickupstreamoutdistance", 100.0f);
    s.m_bTimeSync = config.GetBoolValue("timesync", true);
    s.m_bWeatherSync = config.GetBoolValue("weathersync", true);
    // Native multiplayer is forced off on every other game, whatever the configuration says.
    s.m_bIVNativeMultiplayer = iv && config.GetBoolValue("iv_nativemultiplayer", true);
    s.m_IVGameMode = config.GetIntValue("iv_gamemode", 8);
    s.m_IVEpisode = config.GetIntValue("iv_episode", -1);
    s.m_bPlanes = config.GetBoolValue("planes", false);
    s.m_bTrains = config.GetBoolValue("trains", false);
    s.m_bStuntJumps = config.GetBoolValue("stuntjumps", false);
    s.m_bUniqueStuntJumps = config.GetBoolValue("uniquestuntjumps", false);
    s.m_bGunShops = config.GetBoolValue("gunshops", false);
    s.m_bToiletCamera = config.GetBoolValue("toiletcamera", false);
    s.m_bNametags = config.GetBoolValue("nametags", true);

    m_VehicleColours.Clear();
    // The table is cleared first so a second parse does not append to the first one's definitions.
    // A failed load fails the whole parse before the minute duration is set.
    if (!m_VehicleColours.LoadForGame(GetGame())) {
        LogError("Failed to load vehicle colours!");
        return false;
    }
    // The default is 2.0 for the game numbered GAME_ID_GTA_IV and 1.0 for any other.
    s.m_MinuteDuration = config.GetFloatValue("minuteduration", iv ? 2.0f : 1.0f);
    m_pWorld->SetMinuteDuration(s.m_MinuteDuration);
    return true;
}

void CGameLayer::RegisterMessages(CMessageTable& table) {
    m_Peer2Peer.RegisterMessages(table);
    m_GamePackets.RegisterMessages(table);
    m_IVSessions.RegisterMessages(table);
}

void CGameLayer::OnPlayerJoined(CNetMachine* pClient) { m_pWorld->SendJoinState(pClient); }

void CGameLayer::Process(double frameTime) { m_pWorld->Process(frameTime); }

bool CGameLayer::TriggerGameEvent(const char* name, CArgumentArray& arguments) {
    // True when there is no event registry, and otherwise the negation of Trigger's result.
    return !m_pEvents || !m_pEvents->Trigger(name, arguments);
}
