// The world's script interface in the "gta" namespace: the GTA IV session functions, the weather,
// the bridge and the clock (namespace "time"), and fading a client's camera.
#include "GameScriptSupport.h"
#include "GTAClient.h"

#include "Engine/ReflectedNamespace.h"
#include "Multiplayer/GameMessages.h"

using namespace Tessera3D;
using namespace GameScript;

namespace {

// CheckClass reports its own failure. The dynamic_cast then requires a CGTAClient, and a mismatch
// returns Error's result with the 1-based argument position.
bool CheckGameClient(CNativeState* pState, void* pUser, int index, CGTAClient** ppClient) {
    CBaseObject* pObject = nullptr;
    if (!pState->CheckClass(Manager(pUser)->m_pClientClass, index, false, &pObject)) return false;
    *ppClient = dynamic_cast<CGTAClient*>(pObject);
    if (!*ppClient) return pState->Error("Expected %s for argument %d", "Client", index + 1);
    return true;
}

// quickMatch and hostSession: client, game mode, episode; GTA IV only.
template <void (*Start)(CGTAClient*, int32_t, int32_t)>
bool StartSession(CNativeState* pState, int, void* pUser) {
    // The template parameter selects the session handler function, so one body serves both
    // quickMatch and hostSession.
    CGTAClient* pClient = nullptr;
    int32_t gameMode = 0, episode = 0;
    if (!CheckGameClient(pState, pUser, 0, &pClient)) return false;
    // Both numbers are checked before the game is, so bad arguments are reported ahead of a wrong
    // game.
    if (!pState->CheckNumber(1, gameMode) || !pState->CheckNumber(2, episode)) return false;
    // On any other game the call fails with an error and no session handler runs.
    if (Layer(pUser)->GetGame() != GAME_GTA_IV) return pState->Error("GTA IV specific function.");
    Start(pClient, gameMode, episode);
    return true;
}

bool JoinSession(CNativeState* pState, int, void* pUser) {
    CGTAClient *pClient = nullptr, *pHost = nullptr;
    // Argument 0 is the joining client and argument 1 the host. Either failing stops the call
    // before the game check.
    if (!CheckGameClient(pState, pUser, 0, &pClient) || !CheckGameClient(pState, pUser, 1, &pHost)) return false;
    if (Layer(pUser)->GetGame() != GAME_GTA_IV) return pState->Error("GTA IV specific function.");
    CIVSessionHandler::JoinSession(pClient, pHost);
    return true;
}

bool ForceWeather(CNativeState* pState, int, void* pUser) {
    int64_t weather = 0;
    if (!pState->CheckNumber(0, weather)) return false;
    // Only the low byte is kept, so 257 forces weather 1.
    World(pUser).ForceWeather(static_cast<uint8_t>(weather));
    return true;
}

// fadeCamera(client, fadeIn[, duration[, colour]])
bool FadeCamera(CNativeState* pState, int argumentCount, void* pUser) {
    CNetMachine* pClient = nullptr;
    // The client class check writes straight into a CNetMachine pointer, without the CGTAClient
    // cast that CheckGameClient makes.
    if (!pState->CheckClass(Manager(pUser)->m_pClientClass, 0, false, &pClient)) return false;
    CFadeCamera message;
    if (!pState->CheckBoolean(1, message.m_bFadeIn)) return false;
    // Duration and colour are checked only when given. Absent ones keep the values the CFadeCamera
    // message starts with.
    if (argumentCount > 2 && !pState->CheckNumber(2, message.m_Duration)) return false;
    if (argumentCount > 3 && !pState->CheckNumber(3, message.m_Colour)) return false;
    // The message goes only to the named client, and not at all when it cannot be built.
    if (auto pPacket = BuildMessage(message)) pClient->SendPacket(pPacket.Get());
    return true;
}

bool GetWeather(CNativeState* pState, int, void* pUser) {
    pState->m_RVal.AddNumber(static_cast<int32_t>(World(pUser).GetWeather()));
    return true;
}

bool SetWeather(CNativeState* pState, int, void* pUser) {
    int64_t weather = 0;
    if (!pState->CheckNumber(0, weather)) return false;
    // The weather is cut to its low byte, as with forceWeather.
    World(pUser).SetWeather(static_cast<uint8_t>(weather));
    return true;
}

bool GetBridge(CNativeState* pState, int, void* pUser) {
    pState->m_RVal.AddBoolean(World(pUser).IsBridgeEnabled());
    return true;
}

bool SetBridge(CNativeState* pState, int, void* pUser) {
    bool enabled = false;
    if (!pState->CheckBoolean(0, enabled)) return false;
    World(pUser).SetBridgeEnabled(enabled);
    return true;
}

bool GetMinuteDuration(CNativeState* pState, int, void* pUser) {
    pState->m_RVal.AddNumber(World(pUser).GetMinuteDuration());
    return true;
}

bool SetMinuteDuration(CNativeState* pState, int, void* pUser) {
    float seconds = 0.0f;
    if (!pState->CheckNumber(0, seconds)) return false;
    // The number goes to ChangeMinuteDuration unchanged, whereas the layer's ParseConfig sets the
    // starting value through SetMinuteDuration.
    World(pUser).ChangeMinuteDuration(seconds);
    return true;
}

bool GetHour(CNativeState* pState, int, void* pUser) {
    pState->m_RVal.AddNumber(static_cast<int32_t>(World(pUser).GetClock().m_Hour));
    return true;
}

bool SetHour(CNativeState* pState, int, void* pUser) {
    int64_t hour = 0;
    if (!pState->CheckNumber(0, hour)) return false;
    // The checked hour is handed to the clock as is, and SetHour does whatever range handling
    // there is.
    World(pUser).GetClock().SetHour(hour);
    return true;
}

bool GetMinute(CNativeState* pState, int, void* pUser) {
    pState->m_RVal.AddNumber(static_cast<int32_t>(World(pUser).GetClock().m_Minute));
    return true;
}

bool SetMinute(CNativeState* pState, int, void* pUser) {
    int64_t minute = 0;
    if (!pState->CheckNumber(0, minute)) return false;
    World(pUser).GetClock().SetMinute(minute);
    return true;
}

bool GetSecond(CNativeState* pState, int, void* pUser) {
    // Seconds are fractional: they are read and written as doubles.
    pState->m_RVal.AddNumber(World(pUser).GetClock().GetSecond());
    return true;
}

bool SetSecond(CNativeState* pState, int, void* pUser) {
    double second = 0.0;
    if (!pState->CheckNumber(0, second)) return false;
    World(pUser).GetClock().SetSecond(second);
    return true;
}

bool GetDay(CNativeState* pState, int, void* pUser) {
    pState->m_RVal.AddNumber(World(pUser).GetClock().m_Day);
    return true;
}

// The day is the server's own: nothing is sent.
bool SetDay(CNativeState* pState, int, void* pUser) {
    int32_t day = 0;
    if (!pState->CheckNumber(0, day)) return false;
    World(pUser).GetClock().SetDay(day);
    return true;
}

} // namespace

void CGTAServerManager::RegisterWorldFunctions(ReflectedNamespace* pGlobal, ReflectedNamespace* pGame) {
    // Both session functions take a client and two integers, matching StartSession's three checks.
    pGame->RegisterFunction("quickMatch", "xii", StartSession<CIVSessionHandler::QuickMatch>, this);
    pGame->RegisterFunction("hostSession", "xii", StartSession<CIVSessionHandler::HostSession>, this);
    pGame->RegisterFunction("joinSession", "xx", JoinSession, this);
    pGame->RegisterFunction("forceWeather", "i", ForceWeather, this);
    pGame->RegisterFunction("fadeCamera", "xb|fi", FadeCamera, this);
    // The same FadeCamera is also registered in the global namespace, with an extra true flag that
    // the game namespace registration lacks.
    pGlobal->RegisterFunction("fadeCamera", "xb|fi", FadeCamera, this, true);
    pGame->AddProperty(this, "weather", ARGUMENT_INTEGER, GetWeather, SetWeather);
    pGame->AddProperty(this, "ssvBridgeEnabled", ARGUMENT_BOOLEAN, GetBridge, SetBridge);

    // The clock properties live in a "time" namespace nested in the game namespace.
    ReflectedNamespace* pTime = pGame->AddNamespace("time");
    pTime->AddProperty(this, "minuteDuration", ARGUMENT_INTEGER, GetMinuteDuration, SetMinuteDuration);
    pTime->AddProperty(this, "hour", ARGUMENT_INTEGER, GetHour, SetHour);
    pTime->AddProperty(this, "minute", ARGUMENT_INTEGER, GetMinute, SetMinute);
    pTime->AddProperty(this, "second", ARGUMENT_FLOAT, GetSecond, SetSecond);
    pTime->AddProperty(this, "day", ARGUMENT_FLOAT, GetDay, SetDay);
}
