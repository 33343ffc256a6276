/*
 * Builds the game layer from the server's manager, settings and event registry, and wires its
 * world and message handlers to the layer's own game settings. ParseConfig fills those settings
 * and loads the vehicle colour table for the configured game. The server then forwards message
 * registration, join and per-frame processing to the layer. Processing starts a new peer-to-peer
 * frame, then advances the world.
 */
#include "GameLayer.h"

#include "GTAClient.h"
#include "Host/ServerConfiguration.h"

#include "Engine/ArgumentArray.h"
#include "Engine/Log.h"
#include "Multiplayer/NetObjectMgr.h"
#include "Scripting/EventHandlers.h"
#include "Scripting/ServerEvents.h"

#include <iterator>

using namespace Tessera3D;

namespace {

// Matches GAME_GTA_IV in the server's game enum; it selects the IV-only keys and defaults in
// ParseConfig.
constexpr int32_t GAME_ID_GTA_IV = 5;

// The events the game layer raises, declared with it.
const SEventDeclaration kGameEvents[] = {
    {"OnPedCrouch", "Called when a ped starts crouching", 1, false, -1},
    {"OnPedEnterVehicle", "Called when a ped is entering a vehicle.", 3, true, -1},
    {"OnPedExitVehicle", "Called when a ped is exiting a vehicle.", 2, true, -1},
    {"OnPedFall", "Called when a ped starts falling to floor", 4, false, -1},
    {"OnPedJump", "Called when a ped starts jumping", 1, false, -1},
    {"OnPedSpawn", "Called when a ped is spawned.", 1, false, -1},
    {"OnPedUncrouch", "Called when a ped starts uncrouching", 1, false, -1},
    {"OnPedWasted", "Called when a ped is wasted.", 5, false, -1},
    {"OnPickupCollected", "Called when a pickup is collected", 2, false, -1},
    {"OnRequestSession", "Called when a session is requested", 2, true, 0},
    {"OnAddIVNetworkEvent", "Called when IV adds a network event", 5, false, 0},
};

} // namespace

// The world, peer-to-peer system and IV sessions keep pointers to m_Settings, so changes
// ParseConfig makes later reach them. A null settings pointer passes null limits.
CGameLayer::CGameLayer(CNetObjectMgr* pManager, const CServerSettings* pSettings, EventHandlers::CEventHandlers* pEvents)
    : m_pServerSettings(pSettings), m_pEvents(pEvents), m_pWorld(MakeStrong<CWorld>()), m_Peer2Peer(pManager, &m_Settings, pSettings ? &pSettings->m_Limits : nullptr),
      m_GamePackets(pManager, this, pSettings ? &pSettings->m_Limits : nullptr),
      m_IVSessions(pManager ? pManager->GetMachines() : nullptr, this, &m_Settings, pSettings ? &pSettings->m_Limits : nullptr) {
    // The world reads the time and weather sync switches from this layer's settings.
    m_pWorld->SetContext(pManager ? pManager->GetMachines() : nullptr, pSettings, &m_Settings);
    if (m_pEvents) DeclareEvents(*m_pEvents, {kGameEvents, std::size(kGameEvents)});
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
    // Native multiplayer stays off for any game other than IV, whatever the key says.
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
    // On failure, the settings read above remain set, but the minute duration is not applied.
    if (!m_VehicleColours.LoadForGame(GetGame())) {
        LogError("Failed to load vehicle colours!");
        return false;
    }
    // The default minute duration is 2 s for IV and 1 s otherwise. It is stored without sending it
    // to clients; joining clients get it with the join state.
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

void CGameLayer::Process(double frameTime) {
    // Started before the world runs so the peer-to-peer system begins each iteration fresh.
    m_Peer2Peer.NewFrame();
    m_pWorld->Process(frameTime);
}

bool CGameLayer::TriggerGameEvent(const char* name, CArgumentArray& arguments) {
    // True when there is no registry, or when the registry's Trigger returns false.
    return !m_pEvents || !m_pEvents->Trigger(name, arguments);
}
