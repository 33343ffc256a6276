// The script functions of network events: binding handlers (the table's), and sending events to
// clients (the manager's).
#include "ReplicationScriptHelpers.h"

#include "Engine/ReflectedNamespace.h"
#include "Multiplayer/NetMachines.h"
#include "Multiplayer/NetworkEventMessage.h"
#include "Multiplayer/NetworkHandlers.h"
#include "Multiplayer/ReplicationScriptApi.h"

using namespace Tessera3D;

namespace {

CNetworkHandlers* Table(void* pUser) { return static_cast<CNetworkHandlers*>(pUser); }

bool AddNetworkHandler(CNativeState* pState, int, void* pUser) {
    size_t length = 0;
    const char* name = pState->CheckString(0, &length);
    if (!name) return false;
    CFunction* pFunction = pState->CheckFunction(1);
    if (!pFunction) return false;
    // False when the resource has bound its share of handlers.
    pState->m_RVal.AddBoolean(Table(pUser)->AddScriptHandler(pState->m_pCaller, name, length, pFunction));
    return true;
}

// Only the calling resource's handlers go (every handler of the name without a calling resource).
bool RemoveNetworkHandler(CNativeState* pState, int, void* pUser) {
    size_t length = 0;
    const char* name = pState->CheckString(0, &length);
    if (!name) return false;
    pState->m_RVal.AddBoolean(Table(pUser)->RemoveHandlers(name, length, pState->m_pCaller) > 0);
    return true;
}

// triggerNetworkEvent(name, client or null, values...): to the client, or to every admitted client.
template <uint32_t Flags>
bool TriggerNetworkEvent(CNativeState* pState, int argumentCount, void* pUser) {
    CNetObjectMgr* pManager = ReplicationScript::Manager(pUser);
    size_t length = 0;
    const char* name = pState->CheckString(0, &length);
    if (!name) return false;
    CNetMachine* pClient = nullptr;
    if (!ReplicationScript::CheckClient(pState, pManager, 1, true, &pClient)) return false;
    CNetworkEventMessage message;
    message.m_Name.assign(name, length);
    message.m_pArguments = MakeStrong<CArgumentArray>();
    for (int i = 2; i < argumentCount; ++i) {
        CArgument* pValue = pState->GetArgument(i);
        // An object travels as its own value (an element as its id).
        if (pValue && pValue->GetType() == ARGUMENT_OBJECT) message.m_pArguments->AddObject(pValue->ToObject());
        else message.m_pArguments->Add(pValue);
    }
    Strong<Packet> pPacket = BuildMessage(message);
    // More than 255 values, or values nested too deeply, cannot travel.
    if (!pPacket) return pState->Error("Failed to write network arguments for network event %s.", message.m_Name.c_str());
    if (pClient) {
        pClient->SendPacket(pPacket.Get(), PACKET_PRIORITY_LOW, Flags, 0);
    } else if (CNetMachines* pMachines = pManager->GetMachines()) {
        // Every admitted client; a peer that was not admitted gets nothing.
        pMachines->SendToAll(pPacket.Get(), PACKET_PRIORITY_LOW, Flags, 0);
    }
    return true;
}

} // namespace

void CNetworkHandlers::RegisterFunctions(ReflectedNamespace* pGlobal) {
    pGlobal->RegisterFunction("addNetworkHandler", "sc", AddNetworkHandler, this);
    pGlobal->RegisterFunction("removeNetworkHandler", "s", RemoveNetworkHandler, this);
}

void RegisterNetworkEventTriggers(ReflectedNamespace* pGlobal, CNetObjectMgr* pManager) {
    pGlobal->RegisterFunction("triggerNetworkEvent", "sx*", TriggerNetworkEvent<PACKET_FLAGS_RELIABLE>, pManager);
    pGlobal->RegisterFunction("triggerNetworkEventUnreliable", "sx*", TriggerNetworkEvent<PACKET_FLAGS_NONE>, pManager);
}
