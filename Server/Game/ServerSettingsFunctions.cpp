// The game server's settings in the "server" namespace: what the configuration left, the default
// stream distances of new elements, console variables and the server password.
#include "GameScriptSupport.h"

#include "Engine/ReflectedNamespace.h"

#include <cstdio>

using namespace Tessera3D;
using namespace GameScript;

namespace {

// These are the host settings, as opposed to the game layer's settings that Layer(pUser) reaches.
CServerSettings& Settings(void* pUser) { return Server(pUser)->GetSettings(); }

// One getter is instantiated per member pointer at registration, so no boolean setting needs a
// hand-written function.
template <bool CServerSettings::*Member>
bool GetFlag(CNativeState* pState, int, void* pUser) {
    pState->m_RVal.AddBoolean(Settings(pUser).*Member);
    return true;
}

template <typename T, T CServerSettings::*Member>
bool GetInteger(CNativeState* pState, int, void* pUser) {
    // The uint16_t and int settings registered with this getter all fit in 32 bits unchanged.
    pState->m_RVal.AddNumber(static_cast<int32_t>(Settings(pUser).*Member));
    return true;
}

template <std::string CServerSettings::*Member>
bool GetText(CNativeState* pState, int, void* pUser) {
    const std::string& text = Settings(pUser).*Member;
    pState->m_RVal.AddString(text.data(), text.size());
    return true;
}

bool GetSyncLocalEntities(CNativeState* pState, int, void* pUser) {
    // Read from the game layer's settings, which the layer's ParseConfig fills, not from the
    // host's.
    pState->m_RVal.AddBoolean(Layer(pUser)->GetSettings().m_bSyncLocalEntities);
    return true;
}

bool GetMinClientVersion(CNativeState* pState, int, void* pUser) {
    const int* version = Settings(pUser).m_MinClientVersion;
    // 48 bytes hold three 10-digit numbers, two dots and the terminator, which take 33 bytes.
    char text[48];
    snprintf(text, sizeof(text), "%u.%u.%u", static_cast<unsigned>(version[0]), static_cast<unsigned>(version[1]),
             static_cast<unsigned>(version[2]));
    pState->m_RVal.AddString(text);
    return true;
}

// The four default distances: two of the host, two of the game layer.
float& Distance(void* pUser, int which) {
    // Returns a reference, so a property's getter and setter reach the same field. Registration
    // uses only 0 to 3, and any other value would land on the pickup stream-out distance.
    switch (which) {
    case 0: return Settings(pUser).m_StreamInDistance;
    case 1: return Settings(pUser).m_StreamOutDistance;
    case 2: return Layer(pUser)->GetSettings().m_PickupStreamInDistance;
    default: return Layer(pUser)->GetSettings().m_PickupStreamOutDistance;
    }
}

template <int Which>
bool GetDistance(CNativeState* pState, int, void* pUser) {
    pState->m_RVal.AddNumber(Distance(pUser, Which));
    return true;
}

template <int Which>
bool SetDistance(CNativeState* pState, int, void* pUser) {
    float distance = 0.0f;
    // A value that fails the number check aborts and leaves the distance as it was.
    if (!pState->CheckNumber(0, distance)) return false;
    Distance(pUser, Which) = distance;
    return true;
}

bool GetCVar(CNativeState* pState, int, void* pUser) {
    const char* name = pState->CheckString(0);
    if (!name) return false;
    // An unknown name reads as null rather than as an empty string.
    if (CVarSystem::CVar* pVar = Server(pUser)->GetCVars().Find(name)) pState->m_RVal.AddString(pVar->m_Value.data(), pVar->m_Value.size());
    else pState->m_RVal.AddNull();
    return true;
}

// setCVar(name[, value]): the value as text (numbers and booleans written out, nothing as empty).
bool SetCVar(CNativeState* pState, int argumentCount, void* pUser) {
    const char* name = pState->CheckString(0);
    if (!name) return false;
    std::string value;
    // A missing second argument leaves the value empty, so setCVar("x") stores an empty text.
    if (CArgument* pValue = pState->GetArgument(1)) {
        size_t length = 0;
        if (pValue->IsString()) {
            const char* text = pValue->ToString(&length);
            value.assign(text, length);
        } else if (pValue->IsBoolean()) {
            value = pValue->ToBoolean() ? "true" : "false";
        } else if (pValue->GetType() == ARGUMENT_FLOAT || pValue->GetType() == ARGUMENT_DOUBLE) {
            // Float and double are tested before the general number case so fractions survive: %g
            // turns 2.5 into "2.5" and 1e20 into "1e+20".
            double number = 0;
            pValue->ToNumber(number);
            char text[64];
            snprintf(text, sizeof(text), "%g", number);
            value = text;
        } else if (pValue->IsNumber()) {
            int64_t number = 0;
            pValue->ToNumber(number);
            // Integers are written in full, so 42 becomes "42". A value of any kind not tested
            // here stays empty.
            value = std::to_string(number);
        }
    }
    CVarSystem& cvars = Server(pUser)->GetCVars();
    // CVars from the configuration are marked read-only when parsed, so only names first set by a
    // script can be changed here.
    if (CVarSystem::CVar* pVar = cvars.Find(name); pVar && pVar->m_bReadOnly) return pState->Error("CVar %s is read-only", name);
    // A cvar set by a script is left writable, so later calls may change it again.
    cvars.Set(name, value.c_str()).m_bReadOnly = false;
    // Each change resends the whole cvar list to every client.
    Server(pUser)->GetMachines().ForEach([&](CNetMachine& client) { Server(pUser)->SendCVars(&client); });
    return true;
}

// An empty text removes the password. A new one is hashed off the main thread and in force once hashed.
// It can lock every player out: privileged resources only.
bool SetPassword(CNativeState* pState, int, void* pUser) {
    const char* password = pState->CheckString(0);
    if (!password) return false;
    // The text is checked before privilege, so a missing argument fails even for a privileged
    // caller.
    if (!Server(pUser)->GetResourceMgr().CheckPrivileged(pState, "setPassword")) return false;
    Server(pUser)->SetPassword(password);
    // The script always gets true once the password has been handed to the server.
    pState->m_RVal.AddBoolean(true);
    return true;
}

} // namespace

void CGTAServerManager::RegisterServerSettings(ReflectedNamespace* pGlobal) {
    ReflectedNamespace* p = pGlobal->AddNamespace("server");
    // Every property here except the four distances has a null setter and is read-only to scripts.
    p->AddProperty(this, "rcon", ARGUMENT_BOOLEAN, GetFlag<&CServerSettings::m_bRcon>, nullptr);
    p->AddProperty(this, "listed", ARGUMENT_BOOLEAN, GetFlag<&CServerSettings::m_bServerBrowser>, nullptr);
    p->AddProperty(this, "httpServer", ARGUMENT_BOOLEAN, GetFlag<&CServerSettings::m_bHttpServer>, nullptr);
    p->AddProperty(this, "duplicateNames", ARGUMENT_BOOLEAN, GetFlag<&CServerSettings::m_bDuplicateNames>, nullptr);
    p->AddProperty(this, "syncLocalEntities", ARGUMENT_BOOLEAN, GetSyncLocalEntities, nullptr);
    p->AddProperty(this, "rconPort", ARGUMENT_INTEGER, GetInteger<uint16_t, &CServerSettings::m_RconPort>, nullptr);
    p->AddProperty(this, "httpPort", ARGUMENT_INTEGER, GetInteger<uint16_t, &CServerSettings::m_HttpPort>, nullptr);
    p->AddProperty(this, "syncInterval", ARGUMENT_INTEGER, GetInteger<uint16_t, &CServerSettings::m_SyncInterval>, nullptr);
    p->AddProperty(this, "syncMethod", ARGUMENT_INTEGER, GetInteger<int, &CServerSettings::m_SyncMethod>, nullptr);
    p->AddProperty(this, "httpURL", ARGUMENT_STRING, GetText<&CServerSettings::m_HttpURL>, nullptr);
    p->AddProperty(this, "logPath", ARGUMENT_STRING, GetText<&CServerSettings::m_LogPath>, nullptr);
    p->AddProperty(this, "bindIP", ARGUMENT_STRING, GetText<&CServerSettings::m_BindIP>, nullptr);
    p->AddProperty(this, "minClientVersion", ARGUMENT_STRING, GetMinClientVersion, nullptr);
    // The template index selects the field in Distance: 0 and 1 are the host's, 2 and 3 the game
    // layer's.
    p->AddProperty(this, "streamInDistance", ARGUMENT_FLOAT, GetDistance<0>, SetDistance<0>);
    p->AddProperty(this, "streamOutDistance", ARGUMENT_FLOAT, GetDistance<1>, SetDistance<1>);
    p->AddProperty(this, "pickupStreamInDistance", ARGUMENT_FLOAT, GetDistance<2>, SetDistance<2>);
    p->AddProperty(this, "pickupStreamOutDistance", ARGUMENT_FLOAT, GetDistance<3>, SetDistance<3>);
    p->RegisterFunction("getCVar", "s", GetCVar, this);
    p->RegisterFunction("setCVar", "s*", SetCVar, this);
    p->RegisterFunction("setPassword", "s", SetPassword, this);
}
