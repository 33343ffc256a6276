// The script classes Element and NetObjectFlags: what scripts read and change of any element.
#include "ReplicationScriptHelpers.h"

#include "Engine/ArgumentArray.h"
#include "Engine/ReflectedNamespace.h"
#include "Multiplayer/ReplicationScriptApi.h"

using namespace Tessera3D;
using namespace ReplicationScript;

namespace {

// The object behind an element's `netFlags`: a view that reads and writes the element's flags.
class CNetObjectFlagsView : public CBaseObject {
public:
    // The reflected class is set so scripts see the view as NetObjectFlags. The Strong keeps the
    // element alive as long as the view.
    CNetObjectFlagsView(ReflectedClass* pClass, CNetObject* pElement) : m_pElement(pElement) { SetReflectedClass(pClass); }

    CNetObject* GetElement() const { return m_pElement.Get(); }

private:
    Strong<CNetObject> m_pElement;
};

// Same pattern as Client: declares pElement and returns false when 'this' is not an element.
#define THIS_ELEMENT()                                                                                                 \
    CNetObject* pElement = nullptr;                                                                                    \
    if (!ThisElement(pState, Manager(pUser), &pElement)) return false

bool GetId(CNativeState* pState, int, void* pUser) {
    THIS_ELEMENT();
    pState->m_RVal.AddNumber(pElement->GetNetworkId());
    return true;
}

bool GetType(CNativeState* pState, int, void* pUser) {
    THIS_ELEMENT();
    pState->m_RVal.AddNumber(pElement->GetType());
    return true;
}

bool GetNetFlags(CNativeState* pState, int, void* pUser) {
    THIS_ELEMENT();
    // A new view is made on every read of netFlags, bound to this element and the manager's
    // NetObjectFlags class.
    auto pView = MakeStrong<CNetObjectFlagsView>(Manager(pUser)->m_pNetObjectFlagsClass, pElement);
    pState->m_RVal.AddObject(pView.Get());
    return true;
}

bool GetIsLocal(CNativeState* pState, int, void* pUser) {
    THIS_ELEMENT();
    // An element counts as local when it is not registered.
    pState->m_RVal.AddBoolean(!pElement->IsRegistered());
    return true;
}

// The server's own machine is the local one (the console).
bool GetIsSyncer(CNativeState* pState, int, void* pUser) {
    THIS_ELEMENT();
    CNetMachines* pMachines = Manager(pUser)->GetMachines();
    // The local machine is looked up by its index; without a machine list there is none.
    CNetMachine* pLocal = pMachines ? pMachines->Get(pMachines->GetLocalIndex()) : nullptr;
    // An unregistered element is always its own syncer. A registered one is synced locally only
    // when its syncer is the local machine.
    pState->m_RVal.AddBoolean(!pElement->IsRegistered() || (pLocal && pElement->GetSyncer() == pLocal));
    return true;
}

bool GetIsOwner(CNativeState* pState, int, void* pUser) {
    THIS_ELEMENT();
    // Always true for every element.
    pState->m_RVal.AddBoolean(true);
    return true;
}

bool GetSyncer(CNativeState* pState, int, void* pUser) {
    THIS_ELEMENT();
    pState->m_RVal.AddObject(pElement->GetSyncer());
    return true;
}

// A number picks the client by index; a client or null changes the syncer unless it is forced.
bool SetSyncerProperty(CNativeState* pState, int, void* pUser) {
    THIS_ELEMENT();
    CArgument* pValue = pState->GetArgument(0);
    // A number goes through SetSyncerId, which the forced flag does not block. Only the
    // client-or-null path checks it.
    if (pValue && pValue->IsNumber()) {
        int32_t index = -1;
        if (!pState->CheckNumber(0, index)) return false;
        pElement->SetSyncerId(index);
        return true;
    }
    CNetMachine* pClient = nullptr;
    if (!CheckClient(pState, Manager(pUser), 0, true, &pClient)) return false;
    // When the syncer is forced, the assignment is ignored and still reports success.
    if (!pElement->HasFlag(NETOBJECT_FORCED_SYNCER)) pElement->SetSyncer(pClient, false);
    return true;
}

bool GetSyncerId(CNativeState* pState, int, void* pUser) {
    THIS_ELEMENT();
    pState->m_RVal.AddNumber(pElement->GetSyncerId());
    return true;
}

bool SetSyncerId(CNativeState* pState, int, void* pUser) {
    THIS_ELEMENT();
    int32_t index = -1;
    if (!pState->CheckNumber(0, index)) return false;
    pElement->SetSyncerId(index);
    return true;
}

bool GetDimension(CNativeState* pState, int, void* pUser) {
    THIS_ELEMENT();
    pState->m_RVal.AddNumber(pElement->GetDimension());
    return true;
}

bool SetDimension(CNativeState* pState, int, void* pUser) {
    THIS_ELEMENT();
    int32_t dimension = 0;
    if (!pState->CheckNumber(0, dimension)) return false;
    pElement->SetDimension(dimension);
    return true;
}

bool GetParent(CNativeState* pState, int, void* pUser) {
    THIS_ELEMENT();
    pState->m_RVal.AddObject(pElement->GetParent());
    return true;
}

bool SetParent(CNativeState* pState, int, void* pUser) {
    THIS_ELEMENT();
    CNetObject* pParent = nullptr;
    if (!CheckElement(pState, Manager(pUser), 0, true, &pParent)) return false;
    // The setter also returns whether SetParent accepted the new parent.
    pState->m_RVal.AddBoolean(pElement->SetParent(pParent));
    return true;
}

bool GetChildren(CNativeState* pState, int, void* pUser) {
    THIS_ELEMENT();
    auto* pArray = new CArgumentArray();
    for (CNetObject* pChild : pElement->GetChildren())
        if (pChild) pArray->AddObject(pChild);
    pState->m_RVal.Append(pArray);
    return true;
}

// An empty name is a name, but scripts read it as none.
bool GetName(CNativeState* pState, int, void* pUser) {
    THIS_ELEMENT();
    const char* name = pElement->GetName();
    // A name with length 0 reads as null, as the comment above says.
    if (name && pElement->GetNameLength() > 0) pState->m_RVal.AddString(name, pElement->GetNameLength());
    else pState->m_RVal.AddNull();
    return true;
}

bool SetName(CNativeState* pState, int, void* pUser) {
    THIS_ELEMENT();
    CArgument* pValue = pState->GetArgument(0);
    // A missing or null value clears the name; any other value must be a string.
    if (!pValue || pValue->IsNull()) {
        pElement->SetName(nullptr);
        return true;
    }
    size_t length = 0;
    const char* name = pState->CheckString(0, &length);
    if (!name) return false;
    pElement->SetName(name, length);
    return true;
}

bool GetResource(CNativeState* pState, int, void* pUser) {
    THIS_ELEMENT();
    pState->m_RVal.AddObject(pElement->GetResource());
    return true;
}

// An element goes when its resource stops and counts against its share. Handing it to another owner
// (or to none, so it outlives its resource) or taking over someone else's is for privileged callers;
// others may only assign the owner it already has.
bool SetResource(CNativeState* pState, int, void* pUser) {
    THIS_ELEMENT();
    CArgument* pValue = pState->GetArgument(0);
    CBaseObject* pResource = nullptr;
    // Only an explicit null means no resource. A missing argument goes to CheckReferenceable and
    // fails there.
    if (!pValue || !pValue->IsNull()) {
        pResource = pState->CheckReferenceable(0);
        if (!pResource) return false;
    }
    // Assigning the resource the element already has succeeds without the privilege check.
    if (pResource == pElement->GetResource()) return true;
    if (!Manager(pUser)->IsPrivileged(pState->m_pCaller))
        return pState->Error("Only privileged resources may change the resource of an element");
    // A privileged change can still fail when the target resource has no room for more elements.
    if (!pElement->SetResource(pResource)) return pState->Error("The resource has no room for more elements");
    return true;
}

bool GetStreamInDistance(CNativeState* pState, int, void* pUser) {
    THIS_ELEMENT();
    pState->m_RVal.AddNumber(pElement->GetStreamInDistance());
    return true;
}

bool SetStreamInDistance(CNativeState* pState, int, void* pUser) {
    THIS_ELEMENT();
    float distance = 0.0f;
    if (!pState->CheckNumber(0, distance)) return false;
    pElement->SetStreamInDistance(distance);
    return true;
}

bool GetStreamOutDistance(CNativeState* pState, int, void* pUser) {
    THIS_ELEMENT();
    pState->m_RVal.AddNumber(pElement->GetStreamOutDistance());
    return true;
}

bool SetStreamOutDistance(CNativeState* pState, int, void* pUser) {
    THIS_ELEMENT();
    float distance = 0.0f;
    if (!pState->CheckNumber(0, distance)) return false;
    pElement->SetStreamOutDistance(distance);
    return true;
}

bool GetPosition(CNativeState* pState, int, void* pUser) {
    THIS_ELEMENT();
    CVector3D position;
    // A position the element cannot give becomes a script error instead of a value.
    if (!pElement->GetPosition(position)) return pState->Error("Unable to get position");
    pState->m_RVal.Append(new CArgumentVector3D(position));
    return true;
}

bool SetPosition(CNativeState* pState, int, void* pUser) {
    THIS_ELEMENT();
    CVector3D position;
    if (!pState->CheckVector3D(0, position)) return false;
    if (!pElement->SetPosition(position)) return pState->Error("Unable to set position");
    return true;
}

// Rotation shares the position's error texts.
bool GetRotation(CNativeState* pState, int, void* pUser) {
    THIS_ELEMENT();
    CVector3D rotation;
    if (!pElement->GetRotation(rotation)) return pState->Error("Unable to get position");
    pState->m_RVal.Append(new CArgumentVector3D(rotation));
    return true;
}

bool SetRotation(CNativeState* pState, int, void* pUser) {
    THIS_ELEMENT();
    CVector3D rotation;
    if (!pState->CheckVector3D(0, rotation)) return false;
    if (!pElement->SetRotation(rotation)) return pState->Error("Unable to set position");
    return true;
}

bool IsType(CNativeState* pState, int, void* pUser) {
    THIS_ELEMENT();
    int32_t mask = 0;
    if (!pState->CheckNumber(0, mask)) return false;
    pState->m_RVal.AddBoolean(pElement->IsType(mask));
    return true;
}

bool ElementGetData(CNativeState* pState, int, void* pUser) {
    THIS_ELEMENT();
    return GetData(pState, pElement);
}

bool ElementSetData(CNativeState* pState, int argumentCount, void* pUser) {
    THIS_ELEMENT();
    return SetData(pState, argumentCount, pElement);
}

bool ElementRemoveData(CNativeState* pState, int, void* pUser) {
    THIS_ELEMENT();
    return RemoveData(pState, pElement);
}

bool ElementRemoveAllData(CNativeState* pState, int, void* pUser) {
    THIS_ELEMENT();
    pElement->ClearData();
    return true;
}

// setSyncer(client or null[, forced]): applies even over a forced syncer.
bool SetSyncerMethod(CNativeState* pState, int argumentCount, void* pUser) {
    THIS_ELEMENT();
    CNetMachine* pClient = nullptr;
    if (!CheckClient(pState, Manager(pUser), 0, true, &pClient)) return false;
    bool forced = false;
    // The forced flag is optional and defaults to false.
    if (argumentCount > 1 && !pState->CheckBoolean(1, forced)) return false;
    pElement->SetSyncer(pClient, forced);
    return true;
}

bool IsCreatedFor(CNativeState* pState, int, void* pUser) {
    THIS_ELEMENT();
    CNetMachine* pClient = nullptr;
    // With false, CheckClient refuses null, so pClient is set when it returns true.
    if (!CheckClient(pState, Manager(pUser), 0, false, &pClient)) return false;
    pState->m_RVal.AddBoolean(pElement->IsCreatedFor(pClient->m_Index));
    return true;
}

bool ExistsFor(CNativeState* pState, int, void* pUser) {
    THIS_ELEMENT();
    CNetMachine* pClient = nullptr;
    if (!CheckClient(pState, Manager(pUser), 0, false, &pClient)) return false;
    pState->m_RVal.AddBoolean(pElement->ExistsFor(pClient->m_Index));
    return true;
}

bool SetExistsFor(CNativeState* pState, int, void* pUser) {
    THIS_ELEMENT();
    CNetMachine* pClient = nullptr;
    if (!CheckClient(pState, Manager(pUser), 0, false, &pClient)) return false;
    bool exists = false;
    // The second argument must be a boolean, whether the element should exist for that client.
    if (!pState->CheckBoolean(1, exists)) return false;
    pElement->SetExistsFor(pClient->m_Index, exists);
    return true;
}

bool ClearExistsFor(CNativeState* pState, int, void* pUser) {
    THIS_ELEMENT();
    pElement->ClearExistsFor();
    return true;
}

#undef THIS_ELEMENT

// NetObjectFlags: one boolean property per flag; the flag's bit is the accessor's user data.
bool ThisFlags(CNativeState* pState, CNetObject** ppElement) {
    CBaseObject* pThis = pState->GetThisObject();
    if (!pThis) return pState->Error("'this' is null");
    auto* pView = dynamic_cast<CNetObjectFlagsView*>(pThis);
    if (!pView || !pView->GetElement()) return pState->Error("%s expected for 'this'", "NetObjectFlags");
    *ppElement = pView->GetElement();
    return true;
}

// The flag's bit mask is carried in the pointer value itself, cut to 16 bits.
uint16_t FlagOf(void* pUser) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pUser)); }

bool GetFlag(CNativeState* pState, int, void* pUser) {
    CNetObject* pElement = nullptr;
    if (!ThisFlags(pState, &pElement)) return false;
    pState->m_RVal.AddBoolean(pElement->HasFlag(FlagOf(pUser)));
    return true;
}

bool SetFlag(CNativeState* pState, int, void* pUser) {
    CNetObject* pElement = nullptr;
    if (!ThisFlags(pState, &pElement)) return false;
    bool on = false;
    if (!pState->CheckBoolean(0, on)) return false;
    // The flag is set or cleared through the element, which decides what a change does.
    pElement->SetFlag(FlagOf(pUser), on);
    return true;
}

} // namespace

ReflectedClass* RegisterElementClass(ReflectedNamespace* pGlobal, CNetObjectMgr* pManager) {
    // Rotation is offered twice: as the rotation property and as the getRotation and setRotation
    // methods, both using the same accessors.
    ReflectedClass* pClass = pGlobal->NewClass("Element", nullptr);
    pManager->m_pElementClass = pClass;

    pClass->AddProperty(pManager, "id", ARGUMENT_INTEGER, GetId, nullptr);
    pClass->AddProperty(pManager, "type", ARGUMENT_INTEGER, GetType, nullptr);
    pClass->AddProperty(pManager, "netFlags", ARGUMENT_OBJECT, GetNetFlags, nullptr);
    pClass->AddProperty(pManager, "isLocal", ARGUMENT_BOOLEAN, GetIsLocal, nullptr);
    pClass->AddProperty(pManager, "isSyncer", ARGUMENT_BOOLEAN, GetIsSyncer, nullptr);
    pClass->AddProperty(pManager, "isOwner", ARGUMENT_BOOLEAN, GetIsOwner, nullptr);
    pClass->AddProperty(pManager, "syncer", ARGUMENT_OBJECT, GetSyncer, SetSyncerProperty);
    pClass->AddProperty(pManager, "syncerId", ARGUMENT_INTEGER, GetSyncerId, SetSyncerId);
    pClass->AddProperty(pManager, "dimension", ARGUMENT_INTEGER, GetDimension, SetDimension);
    pClass->AddProperty(pManager, "parent", ARGUMENT_NETOBJECT, GetParent, SetParent);
    pClass->AddProperty(pManager, "children", ARGUMENT_ARRAY, GetChildren, nullptr);
    pClass->AddProperty(pManager, "name", ARGUMENT_STRING, GetName, SetName);
    pClass->AddProperty(pManager, "resource", ARGUMENT_OBJECT, GetResource, SetResource);
    pClass->AddProperty(pManager, "streamInDistance", ARGUMENT_FLOAT, GetStreamInDistance, SetStreamInDistance);
    pClass->AddProperty(pManager, "streamOutDistance", ARGUMENT_FLOAT, GetStreamOutDistance, SetStreamOutDistance);
    pClass->AddProperty(pManager, "position", ARGUMENT_VECTOR3D, GetPosition, SetPosition);
    pClass->AddProperty(pManager, "rotation", ARGUMENT_VECTOR3D, GetRotation, SetRotation);

    pClass->RegisterFunction("isType", "ti", IsType, pManager);
    pClass->RegisterFunction("getData", "ts", ElementGetData, pManager);
    pClass->RegisterFunction("setData", "ts.|b", ElementSetData, pManager);
    pClass->RegisterFunction("removeData", "ts", ElementRemoveData, pManager);
    pClass->RegisterFunction("removeAllData", "t", ElementRemoveAllData, pManager);
    pClass->RegisterFunction("setSyncer", "tx|b", SetSyncerMethod, pManager);
    pClass->RegisterFunction("isCreatedFor", "tx", IsCreatedFor, pManager);
    pClass->RegisterFunction("existsFor", "tx", ExistsFor, pManager);
    pClass->RegisterFunction("setExistsFor", "txb", SetExistsFor, pManager);
    pClass->RegisterFunction("clearExistsFor", "t", ClearExistsFor, pManager);
    pClass->RegisterFunction("getRotation", "t", GetRotation, pManager);
    pClass->RegisterFunction("setRotation", "tv", SetRotation, pManager);
    return pClass;
}

ReflectedClass* RegisterNetObjectFlagsClass(ReflectedNamespace* pGlobal, CNetObjectMgr* pManager) {
    ReflectedClass* pClass = pGlobal->NewClass("NetObjectFlags", nullptr);
    pManager->m_pNetObjectFlagsClass = pClass;
    // One property per flag bit, named from NETOBJECT_FLAG_NAMES[bit]. The user data is the mask,
    // so bit 3 gives 8.
    for (unsigned bit = 0; bit < NETOBJECT_FLAG_COUNT; ++bit) {
        void* pFlag = reinterpret_cast<void*>(static_cast<uintptr_t>(1u << bit));
        // registered and deleting are the manager's to change.
        const bool bReadOnly = (1u << bit) == NETOBJECT_REGISTERED || (1u << bit) == NETOBJECT_DELETING;
        // A null setter makes the registered and deleting flags read-only to scripts.
        pClass->AddProperty(pFlag, NETOBJECT_FLAG_NAMES[bit], ARGUMENT_BOOLEAN, GetFlag, bReadOnly ? nullptr : SetFlag);
    }
    return pClass;
}
