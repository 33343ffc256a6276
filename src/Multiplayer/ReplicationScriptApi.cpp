// The replication script API in its registration order, and the global functions that find,
// register and destroy elements and find clients.
#include "ReplicationScriptHelpers.h"

#include "Engine/ArgumentArray.h"
#include "Engine/DefineHandlers.h"
#include "Engine/ReflectedNamespace.h"
#include "Multiplayer/ReplicationScriptApi.h"

using namespace Tessera3D;
using namespace ReplicationScript;

namespace {

// The result may be null, and every caller checks it.
CNetMachines* Machines(void* pUser) { return Manager(pUser)->GetMachines(); }

// Clients scripts may see: in game, and not the console.
bool IsListed(const CNetMachine* pMachine) { return pMachine && pMachine->m_bInGame && !pMachine->m_bConsole; }

bool GetLocalClient(CNativeState* pState, int, void* pUser) {
    CNetMachines* pMachines = Machines(pUser);
    // Yields null when there is no machine table.
    pState->m_RVal.AddObject(pMachines ? pMachines->Get(pMachines->GetLocalIndex()) : nullptr);
    return true;
}

// The server never plays an element of its own.
bool GetLocalPlayer(CNativeState* pState, int, void*) {
    pState->m_RVal.AddNull();
    return true;
}

bool GetConsole(CNativeState* pState, int, void* pUser) {
    CNetMachine* pConsole = nullptr;
    if (CNetMachines* pMachines = Machines(pUser)) {
        // Index order: the first console machine found wins, and the loop stops there.
        for (int32_t index = 0; index < CNetMachines::MAX_MACHINES && !pConsole; ++index) {
            CNetMachine* pMachine = pMachines->Get(index);
            if (pMachine && pMachine->m_bConsole) pConsole = pMachine;
        }
    }
    pState->m_RVal.AddObject(pConsole);
    return true;
}

bool GetClients(CNativeState* pState, int, void* pUser) {
    CNetMachines* pMachines = Machines(pUser);
    // Without a machine table the result is null rather than an empty array.
    if (!pMachines) {
        pState->m_RVal.AddNull();
        return true;
    }
    auto* pArray = new CArgumentArray();
    pMachines->ForEach([&](CNetMachine& machine) {
        // Only in-game clients that are not the console are listed.
        if (IsListed(&machine)) pArray->AddObject(&machine);
    });
    pState->m_RVal.Append(pArray);
    return true;
}

bool GetClient(CNativeState* pState, int, void* pUser) {
    int32_t index = 0;
    if (!pState->CheckNumber(0, index)) return false;
    // The unsigned cast also rejects negative indexes. For example, -1 becomes 4294967295, which
    // exceeds MAX_MACHINES.
    if (static_cast<uint32_t>(index) >= CNetMachines::MAX_MACHINES) return pState->Error("index out of bounds");
    CNetMachines* pMachines = Machines(pUser);
    CNetMachine* pMachine = pMachines ? pMachines->Get(index) : nullptr;
    // Clients that exist but are unlisted, such as the console or a machine not in game, come back
    // as null.
    pState->m_RVal.AddObject(IsListed(pMachine) ? pMachine : nullptr);
    return true;
}

bool DestroyElement(CNativeState* pState, int, void* pUser) {
    CNetObject* pElement = nullptr;
    if (!CheckElement(pState, Manager(pUser), 0, false, &pElement)) return false;
    // The Strong reference keeps the element alive until DestroyObject returns. The script
    // receives DestroyObject's result.
    Strong<CNetObject> pKeep(pElement);
    pState->m_RVal.AddBoolean(Manager(pUser)->DestroyObject(pElement, true, false));
    return true;
}

bool GetClientFromPlayerElement(CNativeState* pState, int, void* pUser) {
    CNetObject* pElement = nullptr;
    if (!CheckElement(pState, Manager(pUser), 0, false, &pElement)) return false;
    CNetMachine* pFound = nullptr;
    if (CNetMachines* pMachines = Machines(pUser)) {
        // Linear search by player element. If no machine plays it, the result is null.
        for (int32_t index = 0; index < CNetMachines::MAX_MACHINES && !pFound; ++index) {
            CNetMachine* pMachine = pMachines->Get(index);
            if (pMachine && pMachine->GetPlayer() == pElement) pFound = pMachine;
        }
    }
    pState->m_RVal.AddObject(pFound);
    return true;
}

bool GetElementsByType(CNativeState* pState, int, void* pUser) {
    int32_t mask = 0;
    if (!pState->CheckNumber(0, mask)) return false;
    auto* pArray = new CArgumentArray();
    Manager(pUser)->ForEach([&](CNetObject& element) {
        // The number is used as a mask for IsType, so each element whose type IsType accepts for
        // the mask is returned.
        if (element.IsType(mask)) pArray->AddObject(&element);
    });
    pState->m_RVal.Append(pArray);
    return true;
}

bool GetElementFromId(CNativeState* pState, int, void* pUser) {
    int32_t id = 0;
    if (!pState->CheckNumber(0, id)) return false;
    // Negative ids return null without a lookup.
    pState->m_RVal.AddObject(id < 0 ? nullptr : Manager(pUser)->GetObjectFromId(id));
    return true;
}

bool GetElementFromName(CNativeState* pState, int, void* pUser) {
    size_t length = 0;
    const char* name = pState->CheckString(0, &length);
    if (!name) return false;
    // The string is copied so that the name, given with a length, reaches GetObjectFromName
    // null-terminated.
    pState->m_RVal.AddObject(Manager(pUser)->GetObjectFromName(std::string(name, length).c_str()));
    return true;
}

bool RegisterNetObject(CNativeState* pState, int, void* pUser) {
    CNetObject* pElement = nullptr;
    if (!CheckElement(pState, Manager(pUser), 0, false, &pElement)) return false;
    // An element that is already registered returns true without being registered again.
    pState->m_RVal.AddBoolean(pElement->IsRegistered() || Manager(pUser)->RegisterNetObject(pElement));
    return true;
}

} // namespace

void RegisterReplicationScriptApi(ReflectedNamespace* pGlobal, CDefineHandlers* pDefines, CNetObjectMgr* pManager) {
    // Constants are defined only when a define table is given. The functions below are registered
    // either way.
    if (pDefines) {
        pDefines->Define("INVALID_NETWORK_ID", int32_t(INVALID_NETWORK_ID));
        pDefines->Define("INVALID_CLIENT_ID", int32_t(-1));
        pDefines->Define("CHAT_TYPE_NONE", int32_t(0));
        pDefines->Define("CHAT_TYPE_CHAT", int32_t(1));
        pDefines->Define("CHAT_TYPE_INFO", int32_t(2));
        pDefines->Define("CHAT_TYPE_DEBUG", int32_t(3));
    }

    pGlobal->AddProperty(pManager, "localClient", ARGUMENT_OBJECT, GetLocalClient, nullptr);
    pGlobal->AddProperty(pManager, "localPlayer", ARGUMENT_NETOBJECT, GetLocalPlayer, nullptr);

    pGlobal->RegisterFunction("getConsole", "", GetConsole, pManager);
    pGlobal->RegisterFunction("getClients", "", GetClients, pManager);
    pGlobal->RegisterFunction("getClient", "i", GetClient, pManager);
    pGlobal->RegisterFunction("destroyElement", "x", DestroyElement, pManager);
    pGlobal->RegisterFunction("getClientFromPlayerElement", "x", GetClientFromPlayerElement, pManager);
    pGlobal->RegisterFunction("getElementsByType", "i", GetElementsByType, pManager);
    pGlobal->RegisterFunction("getElementFromId", "i", GetElementFromId, pManager);
    pGlobal->RegisterFunction("getElementFromName", "s", GetElementFromName, pManager);
    // addToWorld and registerNetObject share the same native function.
    pGlobal->RegisterFunction("addToWorld", "x", RegisterNetObject, pManager, true);
    pGlobal->RegisterFunction("registerNetObject", "x", RegisterNetObject, pManager);

    RegisterClientClass(pGlobal, pManager);
    RegisterElementClass(pGlobal, pManager);
    RegisterNetObjectFlagsClass(pGlobal, pManager);
    RegisterNetworkEventTriggers(pGlobal, pManager);
}
