// The script API of the host: the registries' functions in their order, then chat messages and the
// "server" namespace (settings, rules, bans, shutdown).
#include "Host/BaseServer.h"
#include "Web/ServerListing.h"
#include "Host/ServerConfiguration.h"

#include "Engine/NativeState.h"
#include "Multiplayer/SessionMessages.h"

using namespace Tessera3D;

namespace {

// ARGB of the colour constant Lime, the colour of script messages without one.
constexpr uint32_t DEFAULT_MESSAGE_COLOUR = 0xFF00FF00;

// Every function below is registered with the server itself as its user pointer, so this cast
// recovers the CBaseServer that RegisterScriptFunctions passed in.
CBaseServer* Server(void* pUser) { return static_cast<CBaseServer*>(pUser); }

// An optional colour at the index; its low 32 bits, so signed and unsigned spellings agree.
bool OptionalColour(CNativeState* pState, int argumentCount, int index, uint32_t& colour) {
    // The default is stored before any check. An absent argument therefore leaves Lime and returns
    // true, and a failed check returns false so the caller sends nothing.
    colour = DEFAULT_MESSAGE_COLOUR;
    if (argumentCount <= index) return true;
    int64_t value = 0;
    if (!pState->CheckNumber(index, value)) return false;
    // Only the low 32 bits survive, so -1 and 4294967295 both become 0xFFFFFFFF.
    colour = static_cast<uint32_t>(value);
    return true;
}

CNetMachine* CheckClient(CNativeState* pState, int index) {
    // A null reference ends the check at once, before any cast is tried.
    CBaseObject* pObject = pState->CheckReferenceable(index);
    if (!pObject) return nullptr;
    auto* pClient = KindCast<CNetMachine>(pObject);
    // The script sees the 1-based position, so index 1 is reported as argument 2. The null result
    // still tells the caller to stop.
    if (!pClient) pState->Error("Expected %s for argument %d", "Client", index + 1);
    return pClient;
}

bool ScriptMessage(CNativeState* pState, int argumentCount, void* pUser) {
    size_t length = 0;
    // The length is taken with the text, so the whole string reaches the chat message, even past
    // an embedded NUL.
    const char* text = pState->CheckString(0, &length);
    if (!text) return false;
    uint32_t colour;
    if (!OptionalColour(pState, argumentCount, 1, colour)) return false;
    // A null client makes SendTo broadcast to every machine in the list. The colour travels in the
    // chat message's m_ChatType.
    Server(pUser)->SendChat(nullptr, std::string(text, length), colour);
    return true;
}

// "sx|i": text, a client, optional colour; hands them to the given send.
template <typename Send>
bool MessageWithClient(CNativeState* pState, int argumentCount, Send send) {
    size_t length = 0;
    const char* text = pState->CheckString(0, &length);
    if (!text) return false;
    // The client is argument 1 and the optional colour argument 2, matching the "sx|i" format that
    // both callers register.
    CNetMachine* pClient = CheckClient(pState, 1);
    if (!pClient) return false;
    uint32_t colour;
    if (!OptionalColour(pState, argumentCount, 2, colour)) return false;
    // Reached only when every argument passed its check, so a bad argument never sends anything.
    send(pClient, std::string(text, length), colour);
    return true;
}

bool ScriptMessageClient(CNativeState* pState, int argumentCount, void* pUser) {
    return MessageWithClient(pState, argumentCount, [pUser](CNetMachine* pClient, const std::string& text, uint32_t colour) {
        Server(pUser)->SendChat(pClient, text, colour);
    });
}

bool ScriptMessageAllExcept(CNativeState* pState, int argumentCount, void* pUser) {
    return MessageWithClient(pState, argumentCount, [pUser](CNetMachine* pClient, const std::string& text, uint32_t colour) {
        // Goes through the machine list's SendToAllExcept, so every client except the named one
        // receives it.
        Server(pUser)->SendChatExcept(pClient, text, colour);
    });
}

bool ScriptGetGame(CNativeState* pState, int, void* pUser) {
    // Getters ignore their argument count and report the value as a 32-bit script number.
    pState->m_RVal.AddNumber(static_cast<int32_t>(Server(pUser)->GetSettings().m_Game));
    return true;
}

bool ScriptGetName(CNativeState* pState, int, void* pUser) {
    const std::string& name = Server(pUser)->GetSettings().m_ServerName;
    pState->m_RVal.AddString(name.data(), name.size());
    return true;
}

bool ScriptSetName(CNativeState* pState, int, void* pUser) {
    // The name arrives as a C string, so the stored text ends at its first NUL.
    const char* text = pState->CheckString(0);
    if (!text) return false;
    // SetServerName truncates the name, tells every client and updates the listing, so writing the
    // property has all three effects.
    Server(pUser)->SetServerName(text);
    return true;
}

bool ScriptGetGameMode(CNativeState* pState, int, void* pUser) {
    const std::string& mode = Server(pUser)->GetSettings().m_GameMode;
    pState->m_RVal.AddString(mode.data(), mode.size());
    return true;
}

bool ScriptSetGameMode(CNativeState* pState, int, void* pUser) {
    const char* text = pState->CheckString(0);
    if (!text) return false;
    Server(pUser)->SetGameMode(text);
    return true;
}

bool ScriptGetPort(CNativeState* pState, int, void* pUser) {
    pState->m_RVal.AddNumber(static_cast<int32_t>(Server(pUser)->GetSettings().m_Port));
    return true;
}

bool ScriptGetMaxClients(CNativeState* pState, int, void* pUser) {
    pState->m_RVal.AddNumber(static_cast<int32_t>(Server(pUser)->GetSettings().m_MaxPlayers));
    return true;
}

bool ScriptSetRule(CNativeState* pState, int, void* pUser) {
    size_t nameLength = 0, valueLength = 0;
    const char* name = pState->CheckString(0, &nameLength);
    if (!name) return false;
    const char* value = pState->CheckString(1, &valueLength);
    if (!value) return false;
    Server(pUser)->GetRules().SetRule(std::string(name, nameLength), std::string(value, valueLength));
    return true;
}

bool ScriptGetRule(CNativeState* pState, int, void* pUser) {
    size_t length = 0;
    const char* name = pState->CheckString(0, &length);
    if (!name) return false;
    const std::string* pValue = Server(pUser)->GetRules().GetRule(std::string(name, length));
    // An unknown rule reads as null instead of an empty string, so scripts can tell the two apart.
    if (pValue) pState->m_RVal.AddString(pValue->data(), pValue->size());
    else pState->m_RVal.AddNull();
    return true;
}

// banIP(address[, milliseconds]): without a duration, or with 0, the ban never expires.
bool ScriptBanIP(CNativeState* pState, int argumentCount, void* pUser) {
    const char* address = pState->CheckString(0);
    if (!address) return false;
    uint32_t duration = 0;
    // A duration that is present but fails the number check aborts before anything is banned.
    if (argumentCount > 1 && !pState->CheckNumber(1, duration)) return false;
    // Bans are timed on the server's start clock, the same clock that isIPBanned passes to
    // IsBanned.
    Server(pUser)->GetBanList().Ban(address, duration, OS::GetMillisecondsSinceStart());
    return true;
}

bool ScriptUnbanIP(CNativeState* pState, int, void* pUser) {
    const char* address = pState->CheckString(0);
    if (!address) return false;
    // The script learns whether Unban reported a removal.
    pState->m_RVal.AddBoolean(Server(pUser)->GetBanList().Unban(address));
    return true;
}

bool ScriptUnbanAllIPs(CNativeState* pState, int, void* pUser) {
    Server(pUser)->GetBanList().UnbanAll();
    return true;
}

bool ScriptIsIPBanned(CNativeState* pState, int, void* pUser) {
    const char* address = pState->CheckString(0);
    if (!address) return false;
    pState->m_RVal.AddBoolean(Server(pUser)->GetBanList().IsBanned(address, OS::GetMillisecondsSinceStart()));
    return true;
}

// Stopping the server takes every resource and player with it: privileged resources only.
bool ScriptShutdown(CNativeState* pState, int, void* pUser) {
    // An unprivileged caller gets false back before anything is logged or requested.
    if (!Server(pUser)->GetResourceMgr().CheckPrivileged(pState, "shutdown")) return false;
    Log("Script requested server shutdown!");
    // RequestQuit only raises the quit flag and signals the console's quit event. The main loop
    // leaves at its next quit check.
    Server(pUser)->RequestQuit();
    return true;
}

} // namespace

// Called from the constructor. Each function gets this server as its user pointer, which Server()
// casts back.
void CBaseServer::RegisterScriptFunctions() {
    // The resource manager registered everything before the server's own functions.
    ReflectedNamespace* pGlobal = &GetScripting().m_Global;

    // In the format strings the part after | is optional, as the argument-count checks in the
    // handlers expect.
    pGlobal->RegisterFunction("message", "s|i", ScriptMessage, this);
    pGlobal->RegisterFunction("messageClient", "sx|i", ScriptMessageClient, this);
    pGlobal->RegisterFunction("messageAllExcept", "sx|i", ScriptMessageAllExcept, this);
    m_pHTTPMgr->RegisterFunctions(pGlobal);

    ReflectedNamespace* pServer = pGlobal->AddNamespace("server");
    // A null setter makes a property read-only, so of these five properties only name and gameMode
    // can be written.
    pServer->AddProperty(this, "game", ARGUMENT_INTEGER, ScriptGetGame, nullptr);
    pServer->AddProperty(this, "name", ARGUMENT_STRING, ScriptGetName, ScriptSetName);
    pServer->AddProperty(this, "gameMode", ARGUMENT_STRING, ScriptGetGameMode, ScriptSetGameMode);
    pServer->AddProperty(this, "port", ARGUMENT_INTEGER, ScriptGetPort, nullptr);
    pServer->AddProperty(this, "maxClients", ARGUMENT_INTEGER, ScriptGetMaxClients, nullptr);
    // Rules set here live in the same table the query snapshot copies, so they show in query
    // answers after the next rebuild.
    pServer->RegisterFunction("setRule", "ss", ScriptSetRule, this);
    pServer->RegisterFunction("getRule", "s", ScriptGetRule, this);
    pServer->RegisterFunction("banIP", "s|i", ScriptBanIP, this);
    pServer->RegisterFunction("unbanIP", "s", ScriptUnbanIP, this);
    pServer->RegisterFunction("unbanAllIPs", "", ScriptUnbanAllIPs, this);
    pServer->RegisterFunction("isIPBanned", "s", ScriptIsIPBanned, this);
    pServer->RegisterFunction("shutdown", "", ScriptShutdown, this);
}

void CBaseServer::SetServerName(const std::string& name) {
    // The stored value is truncated first, and the broadcast and the listing both read that stored
    // value, not the argument.
    m_Settings.m_ServerName = TruncateShortText(name);
    // Clients learn the new name from the name message (the game mode message would not tell them).
    SendServerName(nullptr);
    m_pMasterlist->SetName(m_Settings.m_ServerName.c_str(), m_Settings.m_ServerName.size());
}

void CBaseServer::SetGameMode(const std::string& mode) {
    m_Settings.m_GameMode = TruncateShortText(mode);
    // Sent with a null client, so every machine in the list gets the mode message.
    SendGameMode(nullptr);
    m_pMasterlist->SetGameMode(m_Settings.m_GameMode.c_str(), m_Settings.m_GameMode.size());
}
