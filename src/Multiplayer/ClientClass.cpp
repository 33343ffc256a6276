// The script class Client: what scripts read and change of a net machine.
#include "ReplicationScriptHelpers.h"

#include "Engine/ReflectedNamespace.h"
#include "Engine/ScriptFunction.h"
#include "Multiplayer/MessageIds.h"
#include "Multiplayer/ReplicationScriptApi.h"
#include "Network/NetServer.h"

using namespace Tessera3D;
using namespace ReplicationScript;

namespace {

// Every accessor starts the same way: 'this' must be a Client.
#define THIS_CLIENT()                                                                                                  \
    CNetMachine* pClient = nullptr;                                                                                    \
    if (!ThisClient(pState, Manager(pUser), &pClient)) return false

// When ThisClient fails, each accessor returns false and leaves its error as the result. On
// success it appends one value to m_RVal.
bool GetIndex(CNativeState* pState, int, void* pUser) {
    THIS_CLIENT();
    pState->m_RVal.AddNumber(pClient->m_Index);
    return true;
}

bool GetName(CNativeState* pState, int, void* pUser) {
    THIS_CLIENT();
    pState->m_RVal.AddString(pClient->m_Name.data(), pClient->m_Name.size());
    return true;
}

bool GetGame(CNativeState* pState, int, void* pUser) {
    THIS_CLIENT();
    // The game value is cast to a 32-bit number for scripts.
    pState->m_RVal.AddNumber(static_cast<int32_t>(pClient->m_Game));
    return true;
}

bool GetPlayer(CNativeState* pState, int, void* pUser) {
    THIS_CLIENT();
    pState->m_RVal.AddObject(pClient->GetPlayer());
    return true;
}

bool SetPlayer(CNativeState* pState, int, void* pUser) {
    THIS_CLIENT();
    CNetObject* pElement = nullptr;
    // With true, CheckElement also lets null through, so assigning null clears the client's
    // player.
    if (!CheckElement(pState, Manager(pUser), 0, true, &pElement)) return false;
    pClient->SetPlayer(pElement);
    return true;
}

bool GetAdministrator(CNativeState* pState, int, void* pUser) {
    THIS_CLIENT();
    pState->m_RVal.AddBoolean(pClient->m_bAdministrator);
    return true;
}

// An administrator runs the server's restricted commands (stopping resources, the server itself):
// granting or taking that is for privileged callers.
bool SetAdministrator(CNativeState* pState, int, void* pUser) {
    THIS_CLIENT();
    bool administrator = false;
    if (!pState->CheckBoolean(0, administrator)) return false;
    // The argument is checked before the privilege, so a wrong type is reported first even for
    // unprivileged callers.
    if (!Manager(pUser)->IsPrivileged(pState->m_pCaller))
        return pState->Error("Only privileged resources may change whether a client is an administrator");
    // SendUpdate runs only on a real change; setting the same value sends nothing.
    if (administrator != pClient->m_bAdministrator) {
        pClient->m_bAdministrator = administrator;
        pClient->SendUpdate();
    }
    return true;
}

bool GetConsole(CNativeState* pState, int, void* pUser) {
    THIS_CLIENT();
    pState->m_RVal.AddBoolean(pClient->m_bConsole);
    return true;
}

CNetServer* Transport(void* pUser) {
    CNetMachines* pMachines = Manager(pUser)->GetMachines();
    // Null when there is no machine list or it has no transport. The accessors below treat that as
    // not running on the server.
    return pMachines ? pMachines->GetTransport() : nullptr;
}

bool GetIP(CNativeState* pState, int, void* pUser) {
    THIS_CLIENT();
    if (!Transport(pUser)) return pState->Error("Must be used serverside");
    char text[64];
    // If the address does not format into 64 bytes, the script gets an empty string.
    if (!pClient->m_Address.ToString(text, sizeof(text))) text[0] = '\0';
    pState->m_RVal.AddString(text);
    return true;
}

bool GetPing(CNativeState* pState, int, void* pUser) {
    THIS_CLIENT();
    CNetServer* pTransport = Transport(pUser);
    if (!pTransport) return pState->Error("Must be used serverside");
    // The console and clients without a peer report a ping of 0 rather than asking the transport.
    const uint32_t ping = pClient->m_bConsole || !pClient->m_pPeer ? 0 : pTransport->GetLastPing(pClient->m_pPeer);
    pState->m_RVal.AddNumber(static_cast<int32_t>(ping));
    return true;
}

bool DespawnPlayer(CNativeState* pState, int, void* pUser) {
    THIS_CLIENT();
    if (CNetObject* pPlayer = pClient->GetPlayer()) {
        // pHeld keeps a reference, so the player stays valid through DestroyObject and the
        // SetPlayer(nullptr) that follows. Without a player, nothing happens and the call still
        // succeeds.
        Strong<CNetObject> pHeld(pPlayer);
        Manager(pUser)->DestroyObject(pPlayer, true, false);
        pClient->SetPlayer(nullptr);
    }
    return true;
}

bool Disconnect(CNativeState* pState, int, void* pUser) {
    THIS_CLIENT();
    CNetServer* pTransport = Transport(pUser);
    if (!pTransport) return pState->Error("Must be used serverside");
    if (pClient->m_bConsole) return pState->Error("Cannot disconnect the console");
    // A client without a peer is left connected, and the call still returns true.
    if (pClient->m_pPeer) pTransport->Disconnect(pClient->m_pPeer, DISCONNECT_KICKED);
    return true;
}

bool ClientGetData(CNativeState* pState, int, void* pUser) {
    THIS_CLIENT();
    // The data helpers are the same ones Element uses, given the client as the holder.
    return GetData(pState, pClient);
}

bool ClientSetData(CNativeState* pState, int argumentCount, void* pUser) {
    THIS_CLIENT();
    return SetData(pState, argumentCount, pClient);
}

bool ClientRemoveData(CNativeState* pState, int, void* pUser) {
    THIS_CLIENT();
    return RemoveData(pState, pClient);
}

bool ClientRemoveAllData(CNativeState* pState, int, void* pUser) {
    THIS_CLIENT();
    pClient->ClearData();
    return true;
}

#undef THIS_CLIENT

} // namespace

ReflectedClass* RegisterClientClass(ReflectedNamespace* pGlobal, CNetObjectMgr* pManager) {
    // Properties with a null setter are read-only to scripts.
    ReflectedClass* pClass = pGlobal->NewClass("Client", nullptr);
    pManager->m_pClientClass = pClass;
    // The machine list may be absent; then only the manager records the class.
    if (CNetMachines* pMachines = pManager->GetMachines()) pMachines->SetClientClass(pClass);

    pClass->AddProperty(pManager, "index", ARGUMENT_INTEGER, GetIndex, nullptr);
    pClass->AddProperty(pManager, "name", ARGUMENT_STRING, GetName, nullptr);
    pClass->AddProperty(pManager, "game", ARGUMENT_INTEGER, GetGame, nullptr);
    pClass->AddProperty(pManager, "player", ARGUMENT_NETOBJECT, GetPlayer, SetPlayer);
    pClass->AddProperty(pManager, "administrator", ARGUMENT_BOOLEAN, GetAdministrator, SetAdministrator);
    pClass->AddProperty(pManager, "console", ARGUMENT_BOOLEAN, GetConsole, nullptr);
    pClass->AddProperty(pManager, "ip", ARGUMENT_STRING, GetIP, nullptr);
    pClass->AddProperty(pManager, "ping", ARGUMENT_INTEGER, GetPing, nullptr);

    pClass->RegisterFunction("despawnPlayer", "t", DespawnPlayer, pManager);
    pClass->RegisterFunction("disconnect", "t", Disconnect, pManager);
    pClass->RegisterFunction("getData", "ts", ClientGetData, pManager);
    pClass->RegisterFunction("setData", "ts.|b", ClientSetData, pManager);
    pClass->RegisterFunction("removeData", "ts", ClientRemoveData, pManager);
    pClass->RegisterFunction("removeAllData", "t", ClientRemoveAllData, pManager);
    return pClass;
}
