// The element creation functions of the "gta" namespace, spawnPlayer and the element queries, and
// the order in which the game layer registers its script API.
#include "GameScriptSupport.h"

#include "Elements/Blip.h"
#include "Elements/Marker.h"
#include "Elements/Pickup.h"
#include "Elements/Player.h"
#include "Elements/Train.h"

#include "Engine/ArgumentArray.h"
#include "Engine/DefineHandlers.h"
#include "Engine/ReflectedNamespace.h"

using namespace Tessera3D;
using namespace GameScript;

namespace {

constexpr int32_t GTA_III_TRAIN_MODEL = 124;
constexpr int32_t SCRIPT_PED_TYPE = 21;
constexpr uint8_t DEFAULT_PICKUP_TYPE = 2;

// A new element of the kind, owned by the calling resource; null (with the error set when a text is
// given) when the factory has nothing.
template <typename T>
Strong<T> NewElement(CNativeState* pState, void* pUser, int32_t type, const char* failure) {
    // The factory result is cast unchecked to T, so each caller must pass a type whose element
    // class is T or derives from it.
    Strong<T> pElement = Strong<T>::Adopt(static_cast<T*>(Manager(pUser)->Create(type)));
    if (!pElement) {
        if (failure) pState->Error("%s", failure);
        return nullptr;
    }
    // Ownership goes to the calling resource before registration, so a resource's elements can
    // later be found and destroyed together.
    pElement->SetResource(pState->m_pCaller);
    return pElement;
}

// Registers the element and returns it to the script (null when the table is full).
bool Finish(CNativeState* pState, void* pUser, CNetObject* pElement) {
    // A failed registration still returns true with a null result, so a full element table is not
    // a script error.
    pState->m_RVal.AddObject(Manager(pUser)->RegisterNetObject(pElement) ? pElement : nullptr);
    return true;
}

bool OptionalPosition(CNativeState* pState, int argumentCount, int index, CVector3D& position) {
    // Resets to the default vector first, so an omitted position yields that value rather than the
    // caller's leftover.
    position = CVector3D();
    // A missing argument passes; a present argument that is not a vector fails the call.
    return argumentCount <= index || pState->CheckVector3D(index, position);
}

// createVehicle(model[, position]): on a GTA III server model 124 is a train.
bool CreateVehicle(CNativeState* pState, int argumentCount, void* pUser) {
    int32_t model = 0;
    CVector3D position;
    if (!pState->CheckNumber(0, model) || !OptionalPosition(pState, argumentCount, 1, position)) return false;
    // For example, GTA III with model 124 gives a train, while GTA VC with model 124 gives an
    // ordinary vehicle.
    const bool train = Layer(pUser)->GetGame() == GAME_GTA_III && model == GTA_III_TRAIN_MODEL;
    Strong<CServerVehicle> pVehicle = NewElement<CServerVehicle>(pState, pUser, train ? ELEMENT_TRAIN : ELEMENT_VEHICLE, nullptr);
    if (!pVehicle) return pState->Error("Failed to create vehicle");
    if (train) {
        // The downcast is valid only because ELEMENT_TRAIN was requested above when train is set.
        auto* pTrain = static_cast<CServerTrain*>(pVehicle.Get());
        pTrain->SetTaillights(true);
        pTrain->SetTrackPosition(0.0f);
    }
    pVehicle->SetModelIndex(model);
    // Unlike Finish, the position is applied only after registration succeeds, and a failed
    // registration returns null without an error.
    if (!Manager(pUser)->RegisterNetObject(pVehicle.Get())) {
        pState->m_RVal.AddNull();
        return true;
    }
    pVehicle->SetPosition(position);
    pState->m_RVal.AddObject(pVehicle.Get());
    return true;
}

// Buildings and objects: model and position.
template <int32_t Type>
bool CreateModelled(CNativeState* pState, int argumentCount, void* pUser) {
    int32_t model = 0;
    CVector3D position;
    if (!pState->CheckNumber(0, model) || !OptionalPosition(pState, argumentCount, 1, position)) return false;
    Strong<CServerEntity> pEntity =
        NewElement<CServerEntity>(pState, pUser, Type, Type == ELEMENT_BUILDING ? "Failed to create building" : "Failed to create object");
    // NewElement has already raised the kind-specific error.
    if (!pEntity) return false;
    pEntity->SetModelIndex(model);
    pEntity->SetPosition(position);
    return Finish(pState, pUser, pEntity.Get());
}

// Peds and players nobody plays: registered, then spawned.
template <int32_t Type>
bool CreatePedKind(CNativeState* pState, int argumentCount, void* pUser) {
    int32_t model = 0;
    CVector3D position;
    if (!pState->CheckNumber(0, model) || !OptionalPosition(pState, argumentCount, 1, position)) return false;
    Strong<CServerPed> pPed =
        NewElement<CServerPed>(pState, pUser, Type, Type == ELEMENT_PLAYER ? "Failed to create player" : "Failed to create ped");
    if (!pPed) return false;
    // Players get ped type 0, and script-created peds get SCRIPT_PED_TYPE.
    pPed->SetPedType(Type == ELEMENT_PLAYER ? 0 : SCRIPT_PED_TYPE);
    pPed->SetModelIndex(model);
    pPed->SetPosition(position);
    if (!Manager(pUser)->RegisterNetObject(pPed.Get())) {
        pState->m_RVal.AddNull();
        return true;
    }
    // The spawn notice runs only once the ped is registered, so an unregistered ped is never
    // spawned.
    pPed->OnSpawned();
    pState->m_RVal.AddObject(pPed.Get());
    return true;
}

// A non-zero icon is shown as the icon (flag bit 2); icon 0 shows the colour.
void SetIcon(CServerBlip* pBlip, int32_t icon, int32_t colour, uint8_t flags) {
    // For example, icon 3 with colour 5 stores 3 and sets BLIP_HAS_ICON, while icon 0 with colour
    // 5 stores 5 and leaves that bit as passed in.
    if (icon != 0) {
        pBlip->SetIconOrColour(icon);
        flags |= CServerBlip::BLIP_HAS_ICON;
    } else {
        pBlip->SetIconOrColour(colour);
    }
    pBlip->SetBlipFlags(flags);
}

// createBlip(icon, position[, size[, colour]])
bool CreateBlip(CNativeState* pState, int argumentCount, void* pUser) {
    int32_t icon = 0, colour = 0;
    // Size defaults to 2 and colour to 0 when the optional arguments are absent.
    uint8_t size = 2;
    CVector3D position;
    if (!pState->CheckNumber(0, icon) || !pState->CheckVector3D(1, position)) return false;
    if (argumentCount > 2 && !pState->CheckNumber(2, size)) return false;
    if (argumentCount > 3 && !pState->CheckNumber(3, colour)) return false;
    Strong<CServerBlip> pBlip = NewElement<CServerBlip>(pState, pUser, ELEMENT_BLIP, "Failed to create blip");
    if (!pBlip) return false;
    pBlip->SetPosition(position);
    pBlip->SetSize(size);
    // The blip's existing flags are passed in, so SetIcon only adds BLIP_HAS_ICON to them.
    SetIcon(pBlip.Get(), icon, colour, pBlip->GetBlipFlags());
    return Finish(pState, pUser, pBlip.Get());
}

// createBlipAttachedTo(element, icon[, size[, colour[, option1[, option2]]]])
bool CreateBlipAttachedTo(CNativeState* pState, int argumentCount, void* pUser) {
    CNetObject* pTarget = nullptr;
    // Argument 0 must be an instance of the manager's element class, and the target is written to
    // pTarget.
    if (!pState->CheckClass(Manager(pUser)->m_pElementClass, 0, false, &pTarget)) return false;
    int32_t icon = 0, colour = 0;
    uint8_t size = 2;
    bool option1 = true, option2 = false;
    if (!pState->CheckNumber(1, icon)) return false;
    if (argumentCount > 2 && !pState->CheckNumber(2, size)) return false;
    if (argumentCount > 3 && !pState->CheckNumber(3, colour)) return false;
    if (argumentCount > 4 && !pState->CheckBoolean(4, option1)) return false;
    if (argumentCount > 5 && !pState->CheckBoolean(5, option2)) return false;
    Strong<CServerBlip> pBlip = NewElement<CServerBlip>(pState, pUser, ELEMENT_BLIP, "Failed to create blip");
    if (!pBlip) return false;
    pBlip->SetSize(size);
    // Unlike createBlip, the flags are rebuilt from the two options alone; option1 defaults on and
    // option2 defaults off.
    SetIcon(pBlip.Get(), icon, colour,
            static_cast<uint8_t>((option1 ? CServerBlip::BLIP_OPTION_1 : 0) | (option2 ? CServerBlip::BLIP_OPTION_2 : 0)));
    // The attached blip gets no position of its own, only the target as parent.
    pBlip->SetParent(pTarget);
    return Finish(pState, pUser, pBlip.Get());
}

// createPickup(model[, position[, type]])
bool CreatePickup(CNativeState* pState, int argumentCount, void* pUser) {
    int32_t model = 0;
    uint8_t type = DEFAULT_PICKUP_TYPE;
    CVector3D position;
    if (!pState->CheckNumber(0, model) || !OptionalPosition(pState, argumentCount, 1, position)) return false;
    if (argumentCount > 2 && !pState->CheckNumber(2, type)) return false;
    // Only type 0 is rejected; an omitted type uses DEFAULT_PICKUP_TYPE.
    if (type == 0) return pState->Error("Pickup type 0 is invalid");
    Strong<CServerPickup> pPickup = NewElement<CServerPickup>(pState, pUser, ELEMENT_PICKUP, "Failed to create pickup");
    if (!pPickup) return false;
    pPickup->SetModel(model);
    pPickup->SetPickupType(type);
    pPickup->SetPosition(position);
    return Finish(pState, pUser, pPickup.Get());
}

// createSphere(position[, radius]): a marker.
bool CreateSphere(CNativeState* pState, int argumentCount, void* pUser) {
    CVector3D position;
    // The radius defaults to 3 when omitted.
    float radius = 3.0f;
    if (!pState->CheckVector3D(0, position)) return false;
    if (argumentCount > 1 && !pState->CheckNumber(1, radius)) return false;
    Strong<CServerMarker> pMarker = NewElement<CServerMarker>(pState, pUser, ELEMENT_MARKER, "Failed to create marker");
    if (!pMarker) return false;
    pMarker->SetPosition(position);
    pMarker->SetRadius(radius);
    return Finish(pState, pUser, pMarker.Get());
}

bool CreateDummyElement(CNativeState* pState, int, void* pUser) {
    CVector3D position;
    if (!pState->CheckVector3D(0, position)) return false;
    // The position argument is required, and the element has no model.
    Strong<CNetObject> pDummy = NewElement<CNetObject>(pState, pUser, ELEMENT_DUMMY, "Failed to create pickup");
    if (!pDummy) return false;
    pDummy->SetPosition(position);
    return Finish(pState, pUser, pDummy.Get());
}

// spawnPlayer(client, position[, heading[, skin[, interior[, dimension]]]])
bool ScriptSpawnPlayer(CNativeState* pState, int argumentCount, void* pUser) {
    CNetMachine* pClient = nullptr;
    if (!pState->CheckClass(Manager(pUser)->m_pClientClass, 0, false, &pClient)) return false;
    CVector3D position;
    if (!pState->CheckVector3D(1, position)) return false;
    float heading = 0.0f;
    int32_t skin = 0, dimension = 0;
    uint8_t interior = 0;
    if (argumentCount > 2 && !pState->CheckNumber(2, heading)) return false;
    if (argumentCount > 3 && !pState->CheckNumber(3, skin)) return false;
    if (argumentCount > 4 && !pState->CheckNumber(4, interior)) return false;
    if (argumentCount > 5 && !pState->CheckNumber(5, dimension)) return false;
    // Omitted values stay 0, so spawnPlayer(client, pos) spawns with heading 0, skin 0, interior 0
    // and dimension 0; nothing is returned to the script.
    Manager(pUser)->SpawnPlayer(pClient, position, heading, skin, interior, dimension);
    return true;
}

// The per-kind lists and counts: the registration's user data names the manager and the type mask.
using CKindQuery = CGTAServerManager::CKindQuery;

bool ListOfKind(CNativeState* pState, int, void* pUser) {
    // pUser is one of the CKindQuery entries owned by m_KindQueries, which pairs the manager with
    // a type mask.
    auto* pQuery = static_cast<CKindQuery*>(pUser);
    auto* pArray = new CArgumentArray();
    pQuery->m_pManager->ForEach([&](CNetObject& element) {
        // IsType tests the mask, so a broader mask such as ELEMENT_PHYSICAL can collect several
        // kinds.
        if (element.IsType(pQuery->m_Mask)) pArray->AddObject(&element);
    });
    pState->m_RVal.Append(pArray);
    return true;
}

bool CountOfKind(CNativeState* pState, int, void* pUser) {
    auto* pQuery = static_cast<CKindQuery*>(pUser);
    int64_t count = 0;
    // For the ELEMENT_ELEMENT mask the manager's total count is used instead of walking every
    // element.
    if (pQuery->m_Mask == ELEMENT_ELEMENT) {
        count = static_cast<int64_t>(pQuery->m_pManager->GetCount());
    } else {
        // Adding the bool counts 0 or 1 for each element.
        pQuery->m_pManager->ForEach([&](CNetObject& element) { count += element.IsType(pQuery->m_Mask); });
    }
    pState->m_RVal.AddNumber(count);
    return true;
}

struct CKindName {
    const char* m_List;
    const char* m_Count;
    int32_t m_Mask;
};

// Each row gives a list function, its matching count function and the shared mask.
const CKindName kKinds[] = {
    {"getElements", "getElementCount", ELEMENT_ELEMENT}, {"getBlips", "getBlipCount", ELEMENT_BLIP},
    {"getBuildings", "getBuildingCount", ELEMENT_BUILDING}, {"getMarkers", "getMarkerCount", ELEMENT_MARKER},
    {"getObjects", "getObjectCount", ELEMENT_OBJECT}, {"getPeds", "getPedCount", ELEMENT_PED},
    {"getPhysicals", "getPhysicalCount", ELEMENT_PHYSICAL}, {"getPickups", "getPickupCount", ELEMENT_PICKUP},
    {"getPlayers", "getPlayerCount", ELEMENT_PLAYER}, {"getTrains", "getTrainCount", ELEMENT_TRAIN},
    {"getVehicles", "getVehicleCount", ELEMENT_VEHICLE},
};

} // namespace

void CGTAServerManager::RegisterGameFunctions(ReflectedNamespace* pGame) {
    // The signature text lists the required arguments before the bar and the optional ones after
    // it, matching the checks in each function.
    pGame->RegisterFunction("createVehicle", "i|v", CreateVehicle, this);
    pGame->RegisterFunction("createBuilding", "i|v", CreateModelled<ELEMENT_BUILDING>, this);
    pGame->RegisterFunction("createObject", "i|v", CreateModelled<ELEMENT_OBJECT>, this);
    pGame->RegisterFunction("createPed", "i|v", CreatePedKind<ELEMENT_PED>, this);
    pGame->RegisterFunction("createPlayer", "i|v", CreatePedKind<ELEMENT_PLAYER>, this);
    pGame->RegisterFunction("createBlip", "iv|ii", CreateBlip, this);
    pGame->RegisterFunction("createBlipAttachedTo", "xi|iibb", CreateBlipAttachedTo, this);
    pGame->RegisterFunction("createPickup", "i|vi", CreatePickup, this);
    pGame->RegisterFunction("createSphere", "v|f", CreateSphere, this);
    pGame->RegisterFunction("createDummyElement", "v", CreateDummyElement, this);
}

void CGTAServerManager::RegisterQueryFunctions(ReflectedNamespace* pGlobal) {
    pGlobal->RegisterFunction("spawnPlayer", "xv|fiii", ScriptSpawnPlayer, this);
    // Listed in the order of the names: every list, then every count.
    m_KindQueries.clear();
    // Each query is held by a unique_ptr, so its address stays fixed while the vector grows.
    for (const CKindName& kind : kKinds) m_KindQueries.push_back(std::make_unique<CKindQuery>(CKindQuery{this, kind.m_Mask}));
    // Index i pairs kKinds[i] with m_KindQueries[i], because both were filled in the same order.
    for (size_t i = 0; i < std::size(kKinds); ++i) pGlobal->RegisterFunction(kKinds[i].m_List, "", ListOfKind, m_KindQueries[i].get());
    for (size_t i = 0; i < std::size(kKinds); ++i) pGlobal->RegisterFunction(kKinds[i].m_Count, "", CountOfKind, m_KindQueries[i].get());
}

void CGTAServerManager::RegisterFunctions(ReflectedNamespace* pGlobal, CDefineHandlers* pDefines) {
    // Without a define table, the element type constants are skipped, but the functions are still
    // registered.
    if (pDefines) {
        static const std::pair<const char*, int32_t> kTypes[] = {
            {"ELEMENT_ELEMENT", ELEMENT_ELEMENT}, {"ELEMENT_TRANSFORMABLE", ELEMENT_TRANSFORMABLE}, {"ELEMENT_ENTITY", ELEMENT_ENTITY},
            {"ELEMENT_PHYSICAL", ELEMENT_PHYSICAL}, {"ELEMENT_PED", ELEMENT_PED}, {"ELEMENT_PLAYER", ELEMENT_PLAYER},
            {"ELEMENT_VEHICLE", ELEMENT_VEHICLE}, {"ELEMENT_BLIP", ELEMENT_BLIP}, {"ELEMENT_OBJECT", ELEMENT_OBJECT},
            {"ELEMENT_BUILDING", ELEMENT_BUILDING}, {"ELEMENT_TRAIN", ELEMENT_TRAIN}, {"ELEMENT_PICKUP", ELEMENT_PICKUP},
            {"ELEMENT_DUMMY", ELEMENT_DUMMY},
        };
        for (const auto& [name, value] : kTypes) pDefines->Define(name, value);
    }
    // The gta namespace can also be reached as game; world functions receive both it and the
    // global namespace.
    ReflectedNamespace* pGame = pGlobal->AddNamespace("gta");
    pGame->SetAlias("game");
    RegisterElementClasses(pGame);
    RegisterGameFunctions(pGame);
    RegisterWorldFunctions(pGlobal, pGame);
    RegisterQueryFunctions(pGlobal);
    RegisterServerSettings(pGlobal);
    // The world object is a World to scripts.
    if (m_pServer && m_pServer->GetGameLayer()) m_pServer->GetGameLayer()->GetWorld().SetReflectedClass(m_Classes.m_pWorld);
}
