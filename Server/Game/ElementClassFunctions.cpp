// The script classes of the element kinds in the "gta" namespace and their members, and the game
// layer's members of the Client class.
#include "GameScriptSupport.h"
#include "GTAClient.h"

#include "Elements/Player.h"
#include "Elements/Train.h"
#include "Elements/Vehicle.h"

#include "Engine/ArgumentArray.h"
#include "Engine/ReflectedNamespace.h"
#include "Multiplayer/GameMessages.h"

using namespace Tessera3D;
using namespace GameScript;

namespace {

// The manager behind the accessors' user data holds the script classes used to check 'this'.
const CGameElementClasses& Classes(void* pUser) { return Manager(pUser)->GetClasses(); }

// Declares pThis and makes the accessor return false when 'this' is not an object of the given
// script class.
#define THIS_AS(Type, classMember)                                                                                     \
    Type* pThis = nullptr;                                                                                             \
    if (!This(pState, Classes(pUser).classMember, &pThis)) return false

// ---------------------------------------------------------------------------------------------
// Entity

bool GetModelIndex(CNativeState* pState, int, void* pUser) {
    THIS_AS(CServerEntity, m_pEntity);
    pState->m_RVal.AddNumber(pThis->GetModelIndex());
    return true;
}

bool SetModelIndex(CNativeState* pState, int, void* pUser) {
    THIS_AS(CServerEntity, m_pEntity);
    int32_t model = 0;
    if (!pState->CheckNumber(0, model)) return false;
    pThis->SetModelIndex(model);
    return true;
}

bool GetInterior(CNativeState* pState, int, void* pUser) {
    THIS_AS(CServerEntity, m_pEntity);
    // The interior is a uint8 and is widened to int32 so it is returned as a plain number.
    pState->m_RVal.AddNumber(static_cast<int32_t>(pThis->GetInterior()));
    return true;
}

bool SetInterior(CNativeState* pState, int, void* pUser) {
    THIS_AS(CServerEntity, m_pEntity);
    uint8_t interior = 0;
    if (!pState->CheckNumber(0, interior)) return false;
    pThis->SetInterior(interior);
    return true;
}

bool GetMatrix(CNativeState* pState, int, void* pUser) {
    THIS_AS(CServerEntity, m_pEntity);
    // The matrix is returned as a matrix argument, not as separate numbers.
    pState->m_RVal.Append(new CArgumentMatrix4x4(pThis->GetMatrix()));
    return true;
}

bool SetMatrix(CNativeState* pState, int, void* pUser) {
    THIS_AS(CServerEntity, m_pEntity);
    CMatrix4x4 matrix;
    if (!pState->CheckMatrix4x4(0, matrix)) return false;
    pThis->SetMatrix(matrix);
    return true;
}

bool GetHeading(CNativeState* pState, int, void* pUser) {
    THIS_AS(CServerEntity, m_pEntity);
    pState->m_RVal.AddNumber(pThis->GetHeading());
    return true;
}

bool SetHeading(CNativeState* pState, int, void* pUser) {
    THIS_AS(CServerEntity, m_pEntity);
    float heading = 0.0f;
    if (!pState->CheckNumber(0, heading)) return false;
    pThis->SetHeading(heading);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Physical

bool GetVelocity(CNativeState* pState, int, void* pUser) {
    // Physical accessors check against the Physical class, so peds, vehicles and objects all pass.
    THIS_AS(CServerPhysical, m_pPhysical);
    pState->m_RVal.Append(new CArgumentVector3D(pThis->GetVelocity()));
    return true;
}

bool SetVelocity(CNativeState* pState, int, void* pUser) {
    THIS_AS(CServerPhysical, m_pPhysical);
    CVector3D velocity;
    if (!pState->CheckVector3D(0, velocity)) return false;
    pThis->SetVelocity(velocity);
    return true;
}

bool GetTurnVelocity(CNativeState* pState, int, void* pUser) {
    THIS_AS(CServerPhysical, m_pPhysical);
    pState->m_RVal.Append(new CArgumentVector3D(pThis->GetTurnVelocity()));
    return true;
}

bool SetTurnVelocity(CNativeState* pState, int, void* pUser) {
    THIS_AS(CServerPhysical, m_pPhysical);
    CVector3D velocity;
    if (!pState->CheckVector3D(0, velocity)) return false;
    pThis->SetTurnVelocity(velocity);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Vehicle

constexpr int32_t MAX_LOCK_STATUS = 6;

bool GetLocked(CNativeState* pState, int, void* pUser) {
    THIS_AS(CServerVehicle, m_pVehicle);
    // Any status above unlocked counts as locked: statuses 0 and 1 give false, 2 to 6 give true.
    pState->m_RVal.AddBoolean(pThis->GetLockStatus() > CServerVehicle::LOCK_UNLOCKED);
    return true;
}

bool SetLocked(CNativeState* pState, int, void* pUser) {
    THIS_AS(CServerVehicle, m_pVehicle);
    bool locked = false;
    if (!pState->CheckBoolean(0, locked)) return false;
    // The boolean maps only to the two named statuses, 2 or 1; other statuses are reachable only
    // through lockedStatus.
    pThis->SetDoorsLocked(locked ? CServerVehicle::LOCK_LOCKED : CServerVehicle::LOCK_UNLOCKED);
    return true;
}

bool GetLockedStatus(CNativeState* pState, int, void* pUser) {
    THIS_AS(CServerVehicle, m_pVehicle);
    pState->m_RVal.AddNumber(pThis->GetLockStatus());
    return true;
}

bool SetLockedStatus(CNativeState* pState, int, void* pUser) {
    THIS_AS(CServerVehicle, m_pVehicle);
    uint8_t status = 0;
    if (!pState->CheckNumber(0, status)) return false;
    // Statuses 0 to 6 are accepted; 7 raises a script error and the vehicle keeps its status.
    if (status > MAX_LOCK_STATUS) return pState->Error("invalid vehicle lock status");
    // An unchanged status sends nothing, since SetDoorsLocked returns early.
    pThis->SetDoorsLocked(status);
    return true;
}

bool GetEngine(CNativeState* pState, int, void* pUser) {
    THIS_AS(CServerVehicle, m_pVehicle);
    pState->m_RVal.AddBoolean(pThis->GetEngine());
    return true;
}

bool SetEngine(CNativeState* pState, int, void* pUser) {
    THIS_AS(CServerVehicle, m_pVehicle);
    bool on = false;
    if (!pState->CheckBoolean(0, on)) return false;
    // An unchanged engine state sends nothing.
    pThis->SetEngine(on);
    return true;
}

// The colour slot (0..3) is the accessor's user data.
int SlotOf(void* pUser) { return static_cast<int>(reinterpret_cast<uintptr_t>(pUser)); }

// The colour accessors get the slot index as user data, not the manager, so THIS_AS cannot look up
// the class; 'this' is checked by a dynamic_cast instead.
bool ThisVehicle(CNativeState* pState, CServerVehicle** ppVehicle) {
    CBaseObject* pThis = pState->GetThisObject();
    if (!pThis) return pState->Error("'this' is null");
    *ppVehicle = dynamic_cast<CServerVehicle*>(pThis);
    if (!*ppVehicle) return pState->Error("%s expected for 'this'", "Vehicle");
    return true;
}

bool GetColour(CNativeState* pState, int, void* pUser) {
    CServerVehicle* pThis = nullptr;
    if (!ThisVehicle(pState, &pThis)) return false;
    // The palette colour is returned even while the vehicle is in RGB mode.
    pState->m_RVal.AddNumber(static_cast<int32_t>(pThis->GetColour(SlotOf(pUser))));
    return true;
}

// A palette colour that changes is stored and sent; an RGB vehicle stays in RGB mode.
bool SetColour(CNativeState* pState, int, void* pUser) {
    CServerVehicle* pThis = nullptr;
    if (!ThisVehicle(pState, &pThis)) return false;
    const int slot = SlotOf(pUser);
    uint8_t colour = 0;
    if (!pState->CheckNumber(0, colour)) return false;
    // An unchanged palette colour returns without storing or sending, whatever the colour mode.
    if (pThis->GetColour(slot) == colour) return true;
    std::array<uint8_t, 4> colours;
    std::array<uint32_t, 4> rgb;
    // Both sets are copied in full, because each setter replaces all four colours of its kind.
    for (int i = 0; i < 4; ++i) {
        colours[static_cast<size_t>(i)] = pThis->GetColour(i);
        rgb[static_cast<size_t>(i)] = pThis->GetRGBColour(i);
    }
    // Only the chosen slot changes; the other three keep their current values.
    colours[static_cast<size_t>(slot)] = colour;
    const bool bRGB = pThis->IsRGB();
    // SetColours clears the RGB flag, so an RGB vehicle's own colours are stored again below to
    // put it back in RGB mode.
    pThis->SetColours(colours);
    // For example, an RGB vehicle given colour2 = 5 stores 5 in palette slot 1, stays in RGB mode
    // and sends its RGB colours.
    if (bRGB) pThis->SetRGBColours(rgb);
    pThis->ApplyColourChanges();
    return true;
}

// Two to four colours; the missing ones take the default.
template <typename T>
bool ReadColours(CNativeState* pState, int argumentCount, T missing, std::array<T, 4>& colours) {
    // Slots with no argument keep the default given by the caller.
    colours.fill(missing);
    // Arguments past the fourth are ignored.
    for (int i = 0; i < 4 && i < argumentCount; ++i) {
        int64_t value = 0;
        if (!pState->CheckNumber(i, value)) return false;
        // Values are narrowed to T, so for uint8_t the value 300 is stored as 44.
        colours[static_cast<size_t>(i)] = static_cast<T>(value);
    }
    return true;
}

bool SetColours(CNativeState* pState, int argumentCount, void* pUser) {
    THIS_AS(CServerVehicle, m_pVehicle);
    std::array<uint8_t, 4> colours;
    if (!ReadColours<uint8_t>(pState, argumentCount, 0, colours)) return false;
    // Nothing is sent only when the vehicle is already in palette mode with the same four colours;
    // a switch from RGB always sends.
    bool same = !pThis->IsRGB();
    for (int i = 0; i < 4; ++i) same = same && pThis->GetColour(i) == colours[static_cast<size_t>(i)];
    if (same) return true;
    pThis->SetColours(colours);
    pThis->ApplyColourChanges();
    return true;
}

bool SetRGBColours(CNativeState* pState, int argumentCount, void* pUser) {
    THIS_AS(CServerVehicle, m_pVehicle);
    std::array<uint32_t, 4> colours;
    // Missing RGB colours default to a full alpha byte with zero colour bytes.
    if (!ReadColours<uint32_t>(pState, argumentCount, 0xFF000000u, colours)) return false;
    // Mirrors the palette check: a switch from palette mode always sends.
    bool same = pThis->IsRGB();
    for (int i = 0; i < 4; ++i) same = same && pThis->GetRGBColour(i) == colours[static_cast<size_t>(i)];
    if (same) return true;
    pThis->SetRGBColours(colours);
    pThis->ApplyColourChanges();
    return true;
}

bool RandomiseColours(CNativeState* pState, int, void* pUser) {
    THIS_AS(CServerVehicle, m_pVehicle);
    // The vehicle method only stores the new colours, so they are sent here; when the model has no
    // colour table, the current colours are sent unchanged.
    pThis->RandomiseColours();
    pThis->ApplyColourChanges();
    return true;
}

bool Fix(CNativeState* pState, int, void* pUser) {
    THIS_AS(CServerVehicle, m_pVehicle);
    // Health is reset even when unregistered; the repair message needs a registered vehicle.
    pThis->Fix();
    return true;
}

bool GetStrongGrip(CNativeState* pState, int, void* pUser) {
    THIS_AS(CServerVehicle, m_pVehicle);
    pState->m_RVal.AddBoolean(pThis->GetStrongGrip());
    return true;
}

bool SetStrongGrip(CNativeState* pState, int, void* pUser) {
    THIS_AS(CServerVehicle, m_pVehicle);
    bool on = false;
    if (!pState->CheckBoolean(0, on)) return false;
    // Stored on the server only; no message is sent.
    pThis->SetStrongGrip(on);
    return true;
}

bool GetOccupant(CNativeState* pState, int, void* pUser) {
    THIS_AS(CServerVehicle, m_pVehicle);
    int32_t seat = 0;
    if (!pState->CheckNumber(0, seat)) return false;
    // The seat is range-checked as an int32 before narrowing, so -1 or 300 give null rather than
    // wrapping into a valid seat.
    CServerPed* pPed = seat >= 0 && seat < CServerVehicle::SEAT_COUNT ? pThis->GetOccupant(static_cast<uint8_t>(seat)) : nullptr;
    pState->m_RVal.AddObject(pPed);
    return true;
}

bool GetOccupants(CNativeState* pState, int, void* pUser) {
    THIS_AS(CServerVehicle, m_pVehicle);
    auto* pArray = new CArgumentArray();
    for (uint8_t seat = 0; seat < CServerVehicle::SEAT_COUNT; ++seat)
        if (CServerPed* pPed = pThis->GetOccupant(seat)) pArray->AddObject(pPed);
    pState->m_RVal.Append(pArray);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Train: state kept on the server only, no messages.

bool GetTrack(CNativeState* pState, int, void* pUser) {
    // Train accessors check against the Train class, so a plain vehicle raises a script error.
    THIS_AS(CServerTrain, m_pTrain);
    pState->m_RVal.AddNumber(static_cast<int32_t>(pThis->GetTrack()));
    return true;
}

bool SetTrack(CNativeState* pState, int, void* pUser) {
    THIS_AS(CServerTrain, m_pTrain);
    uint8_t track = 0;
    if (!pState->CheckNumber(0, track)) return false;
    pThis->SetTrack(track);
    return true;
}

// The getter and setter are template arguments, so one struct gives a Read and Write pair for each
// float train property.
template <float (CServerTrain::*Get)() const, void (CServerTrain::*Set)(float)>
struct TrainNumber {
    static bool Read(CNativeState* pState, int, void* pUser) {
        THIS_AS(CServerTrain, m_pTrain);
        pState->m_RVal.AddNumber((pThis->*Get)());
        return true;
    }
    static bool Write(CNativeState* pState, int, void* pUser) {
        THIS_AS(CServerTrain, m_pTrain);
        float value = 0.0f;
        if (!pState->CheckNumber(0, value)) return false;
        (pThis->*Set)(value);
        return true;
    }
};

// The boolean counterpart of TrainNumber.
template <bool (CServerTrain::*Get)() const, void (CServerTrain::*Set)(bool)>
struct TrainSwitch {
    static bool Read(CNativeState* pState, int, void* pUser) {
        THIS_AS(CServerTrain, m_pTrain);
        pState->m_RVal.AddBoolean((pThis->*Get)());
        return true;
    }
    static bool Write(CNativeState* pState, int, void* pUser) {
        THIS_AS(CServerTrain, m_pTrain);
        bool value = false;
        if (!pState->CheckBoolean(0, value)) return false;
        (pThis->*Set)(value);
        return true;
    }
};

using TrainPosition = TrainNumber<&CServerTrain::GetTrackPosition, &CServerTrain::SetTrackPosition>;
using TrainSpeed = TrainNumber<&CServerTrain::GetSpeed, &CServerTrain::SetSpeed>;
using TrainDerailed = TrainSwitch<&CServerTrain::IsDerailed, &CServerTrain::SetDerailed>;
using TrainHeadlights = TrainSwitch<&CServerTrain::GetHeadlights, &CServerTrain::SetHeadlights>;
using TrainTaillights = TrainSwitch<&CServerTrain::GetTaillights, &CServerTrain::SetTaillights>;

// ---------------------------------------------------------------------------------------------
// Ped

bool InVehicle(const CServerPed* pPed) {
    // A ped that is entering, getting in or exiting counts as not in a vehicle, and so does a ped
    // whose vehicle id is invalid.
    return pPed->GetVehicleEnteringState() == VEHICLE_STATE_IN_VEHICLE && pPed->GetVehicleId() != INVALID_NETWORK_ID;
}

bool GetVehicle(CNativeState* pState, int, void* pUser) {
    THIS_AS(CServerPed, m_pPed);
    // The vehicle is found by id in the manager, not through the vehicle's seat links.
    pState->m_RVal.AddObject(InVehicle(pThis) ? Manager(pUser)->GetObjectFromId(pThis->GetVehicleId()) : nullptr);
    return true;
}

bool GetSeat(CNativeState* pState, int, void* pUser) {
    THIS_AS(CServerPed, m_pPed);
    // Returns -1 when the ped is not in a vehicle.
    pState->m_RVal.AddNumber(InVehicle(pThis) ? static_cast<int32_t>(pThis->GetSeat()) : -1);
    return true;
}

// Checks 'this' once for all the read-only ped getters below, then passes the ped to the lambda.
template <typename Fn>
bool PedRead(CNativeState* pState, void* pUser, Fn read) {
    THIS_AS(CServerPed, m_pPed);
    read(pState->m_RVal, *pThis);
    return true;
}

bool GetHealth(CNativeState* pState, int, void* pUser) {
    return PedRead(pState, pUser, [](CReturnValue& r, CServerPed& ped) { r.AddNumber(ped.GetHealth()); });
}
bool GetArmour(CNativeState* pState, int, void* pUser) {
    return PedRead(pState, pUser, [](CReturnValue& r, CServerPed& ped) { r.AddNumber(ped.GetArmour()); });
}
bool GetWeapon(CNativeState* pState, int, void* pUser) {
    return PedRead(pState, pUser, [](CReturnValue& r, CServerPed& ped) { r.AddNumber(static_cast<int32_t>(ped.GetWeapon())); });
}
bool GetWeaponAmmunition(CNativeState* pState, int, void* pUser) {
    return PedRead(pState, pUser, [](CReturnValue& r, CServerPed& ped) { r.AddNumber(static_cast<int32_t>(ped.GetWeaponAmmunition())); });
}
bool GetWeaponClipAmmunition(CNativeState* pState, int, void* pUser) {
    return PedRead(pState, pUser,
                   [](CReturnValue& r, CServerPed& ped) { r.AddNumber(static_cast<int32_t>(ped.GetWeaponClipAmmunition())); });
}
bool GetWeaponState(CNativeState* pState, int, void* pUser) {
    return PedRead(pState, pUser, [](CReturnValue& r, CServerPed& ped) { r.AddNumber(static_cast<int32_t>(ped.GetWeaponState())); });
}
bool GetIsEnteringVehicle(CNativeState* pState, int, void* pUser) {
    return PedRead(pState, pUser, [](CReturnValue& r, CServerPed& ped) {
        const eVehicleEnteringState state = ped.GetVehicleEnteringState();
        // Both stages before sitting count as entering.
        r.AddBoolean(state == VEHICLE_STATE_ENTERING || state == VEHICLE_STATE_GETTING_IN);
    });
}
bool GetIsExitingVehicle(CNativeState* pState, int, void* pUser) {
    return PedRead(pState, pUser, [](CReturnValue& r, CServerPed& ped) { r.AddBoolean(ped.GetVehicleEnteringState() == VEHICLE_STATE_EXITING); });
}

bool GetSkin(CNativeState* pState, int, void* pUser) {
    THIS_AS(CServerPed, m_pPed);
    pState->m_RVal.AddNumber(pThis->GetModelIndex());
    return true;
}

bool SetSkin(CNativeState* pState, int, void* pUser) {
    THIS_AS(CServerPed, m_pPed);
    int32_t model = 0;
    if (!pState->CheckNumber(0, model)) return false;
    pThis->SetModelIndex(model);
    return true;
}

// warpIntoVehicle(vehicle, seat) puts the ped in; warpIntoVehicle(null, ...) takes it out.
bool WarpIntoVehicle(CNativeState* pState, int, void* pUser) {
    THIS_AS(CServerPed, m_pPed);
    CServerVehicle* pVehicle = nullptr;
    // A null vehicle is accepted here, which is what lets warpIntoVehicle(null, ...) take the ped
    // out.
    if (!pState->CheckClass(Classes(pUser).m_pVehicle, 0, true, &pVehicle)) return false;
    int32_t seat = 0;
    if (!pState->CheckNumber(1, seat)) return false;
    if (pVehicle) {
        // The seat is narrowed to uint8 for the ped's own state.
        pThis->SetVehicleEnteringState(pVehicle, static_cast<uint8_t>(seat), VEHICLE_STATE_IN_VEHICLE);
        // The seat is taken at once, so the vehicle's occupants agree before the next sync says so.
        if (seat >= 0 && seat < CServerVehicle::SEAT_COUNT) pVehicle->SetOccupant(static_cast<uint8_t>(seat), pThis);
    } else {
        // The seat argument is still read and checked, but ignored.
        pThis->SetVehicleEnteringState(nullptr, 0, VEHICLE_STATE_NONE);
    }
    return true;
}

bool GiveWeapon(CNativeState* pState, int argumentCount, void* pUser) {
    THIS_AS(CServerPed, m_pPed);
    int32_t weapon = 0, ammunition = 0;
    bool current = false;
    if (!pState->CheckNumber(0, weapon) || !pState->CheckNumber(1, ammunition)) return false;
    // The third argument is optional; without it, current stays false.
    if (argumentCount > 2 && !pState->CheckBoolean(2, current)) return false;
    pThis->GiveWeapon(weapon, ammunition, current);
    return true;
}

#undef THIS_AS

// ---------------------------------------------------------------------------------------------
// Client (the game layer's part)

bool ThisGameClient(CNativeState* pState, void* pUser, CGTAClient** ppClient) {
    CBaseObject* pObject = nullptr;
    // First checks that 'this' is an object of the script Client class, then that it is the game
    // layer's client.
    if (!pState->GetThis(Manager(pUser)->m_pClientClass, &pObject)) return false;
    *ppClient = dynamic_cast<CGTAClient*>(pObject);
    if (!*ppClient) return pState->Error("%s expected for 'this'", "Client");
    return true;
}

bool GetCameraInterior(CNativeState* pState, int, void* pUser) {
    CGTAClient* pClient = nullptr;
    if (!ThisGameClient(pState, pUser, &pClient)) return false;
    pState->m_RVal.AddNumber(static_cast<int32_t>(pClient->m_CameraInterior));
    return true;
}

// Always sent, even when unchanged.
bool SetCameraInterior(CNativeState* pState, int, void* pUser) {
    CGTAClient* pClient = nullptr;
    if (!ThisGameClient(pState, pUser, &pClient)) return false;
    uint8_t interior = 0;
    if (!pState->CheckNumber(0, interior)) return false;
    pClient->m_CameraInterior = interior;
    CCameraInterior message;
    message.m_Interior = interior;
    // Goes only to this client.
    if (auto pPacket = BuildMessage(message)) pClient->SendPacket(pPacket.Get());
    return true;
}

bool GetTrainers(CNativeState* pState, int, void* pUser) {
    CGTAClient* pClient = nullptr;
    if (!ThisGameClient(pState, pUser, &pClient)) return false;
    pState->m_RVal.AddBoolean(pClient->m_bTrainers);
    return true;
}

bool SetTrainers(CNativeState* pState, int, void* pUser) {
    CGTAClient* pClient = nullptr;
    if (!ThisGameClient(pState, pUser, &pClient)) return false;
    bool trainers = false;
    if (!pState->CheckBoolean(0, trainers)) return false;
    // An unchanged setting sends nothing.
    if (trainers == pClient->m_bTrainers) return true;
    pClient->m_bTrainers = trainers;
    CTrainers message;
    message.m_bAllowed = trainers;
    if (auto pPacket = BuildMessage(message)) pClient->SendPacket(pPacket.Get());
    return true;
}

} // namespace

// Classes are created parent first, since each NewClass takes an already-created parent; World has
// no parent, and Train sits under Vehicle.
void CGTAServerManager::RegisterElementClasses(ReflectedNamespace* pGame) {
    CGameElementClasses& c = m_Classes;
    ReflectedClass* pElement = m_pElementClass;
    c.m_pWorld = pGame->NewClass("World", nullptr);
    c.m_pEntity = pGame->NewClass("Entity", pElement);
    c.m_pPhysical = pGame->NewClass("Physical", c.m_pEntity);
    c.m_pPed = pGame->NewClass("Ped", c.m_pPhysical);
    c.m_pPlayer = pGame->NewClass("Player", c.m_pPed);
    c.m_pVehicle = pGame->NewClass("Vehicle", c.m_pPhysical);
    c.m_pTrain = pGame->NewClass("Train", c.m_pVehicle);
    c.m_pBlip = pGame->NewClass("Blip", pElement);
    c.m_pObject = pGame->NewClass("Object", c.m_pPhysical);
    c.m_pBuilding = pGame->NewClass("Building", c.m_pEntity);
    c.m_pPickup = pGame->NewClass("Pickup", pElement);
    c.m_pMarker = pGame->NewClass("Marker", pElement);
    c.m_pDummy = pGame->NewClass("Dummy", pElement);
    c.m_pCarGenerator = pGame->NewClass("CarGenerator", pElement);

    ReflectedClass* p = c.m_pEntity;
    p->AddProperty(this, "modelIndex", ARGUMENT_INTEGER, GetModelIndex, SetModelIndex);
    p->AddProperty(this, "interior", ARGUMENT_INTEGER, GetInterior, SetInterior);
    p->AddProperty(this, "matrix", ARGUMENT_MATRIX4X4, GetMatrix, SetMatrix);
    p->AddProperty(this, "heading", ARGUMENT_FLOAT, GetHeading, SetHeading);

    p = c.m_pPhysical;
    p->AddProperty(this, "velocity", ARGUMENT_VECTOR3D, GetVelocity, SetVelocity);
    p->AddProperty(this, "turnVelocity", ARGUMENT_VECTOR3D, GetTurnVelocity, SetTurnVelocity);

    p = c.m_pVehicle;
    p->AddProperty(this, "locked", ARGUMENT_BOOLEAN, GetLocked, SetLocked);
    p->AddProperty(this, "lockedStatus", ARGUMENT_INTEGER, GetLockedStatus, SetLockedStatus);
    p->AddProperty(this, "engine", ARGUMENT_BOOLEAN, GetEngine, SetEngine);
    static const char* const kColourNames[4] = {"colour1", "colour2", "colour3", "colour4"};
    // The user data is the slot index 0..3 rather than the manager, which is why GetColour and
    // SetColour check 'this' with ThisVehicle.
    for (int i = 0; i < 4; ++i) p->AddProperty(reinterpret_cast<void*>(static_cast<uintptr_t>(i)), kColourNames[i], ARGUMENT_INTEGER, GetColour, SetColour);
    p->RegisterFunction("setColours", "tii", SetColours, this);
    p->RegisterFunction("setRGBColours", "tii", SetRGBColours, this);
    p->RegisterFunction("randomiseColours", "t", RandomiseColours, this);
    p->RegisterFunction("fix", "t", Fix, this);
    p->AddProperty(this, "strongGrip", ARGUMENT_BOOLEAN, GetStrongGrip, SetStrongGrip);
    p->RegisterFunction("getOccupant", "ti", GetOccupant, this);
    p->RegisterFunction("getOccupants", "t", GetOccupants, this);

    p = c.m_pTrain;
    p->AddProperty(this, "track", ARGUMENT_INTEGER, GetTrack, SetTrack);
    p->AddProperty(this, "trackPosition", ARGUMENT_FLOAT, TrainPosition::Read, TrainPosition::Write);
    p->AddProperty(this, "speed", ARGUMENT_FLOAT, TrainSpeed::Read, TrainSpeed::Write);
    p->AddProperty(this, "derailed", ARGUMENT_BOOLEAN, TrainDerailed::Read, TrainDerailed::Write);
    p->AddProperty(this, "headlights", ARGUMENT_BOOLEAN, TrainHeadlights::Read, TrainHeadlights::Write);
    p->AddProperty(this, "taillights", ARGUMENT_BOOLEAN, TrainTaillights::Read, TrainTaillights::Write);

    p = c.m_pPed;
    p->AddProperty(this, "skin", ARGUMENT_INTEGER, GetSkin, SetSkin);
    // These ped properties are given no setter.
    p->AddProperty(this, "vehicle", ARGUMENT_NETOBJECT, GetVehicle, nullptr);
    p->AddProperty(this, "seat", ARGUMENT_INTEGER, GetSeat, nullptr);
    p->AddProperty(this, "health", ARGUMENT_FLOAT, GetHealth, nullptr);
    p->AddProperty(this, "armour", ARGUMENT_FLOAT, GetArmour, nullptr);
    p->AddProperty(this, "weapon", ARGUMENT_INTEGER, GetWeapon, nullptr);
    p->AddProperty(this, "weaponAmmunition", ARGUMENT_INTEGER, GetWeaponAmmunition, nullptr);
    p->AddProperty(this, "weaponClipAmmunition", ARGUMENT_INTEGER, GetWeaponClipAmmunition, nullptr);
    p->AddProperty(this, "weaponState", ARGUMENT_INTEGER, GetWeaponState, nullptr);
    p->AddProperty(this, "isEnteringVehicle", ARGUMENT_BOOLEAN, GetIsEnteringVehicle, nullptr);
    p->AddProperty(this, "isExitingVehicle", ARGUMENT_BOOLEAN, GetIsExitingVehicle, nullptr);
    p->RegisterFunction("warpIntoVehicle", "txi", WarpIntoVehicle, this);
    p->RegisterFunction("giveWeapon", "tii|b", GiveWeapon, this);

    // The game layer's client properties are added only when the Client class exists.
    if (ReflectedClass* pClient = m_pClientClass) {
        pClient->AddProperty(this, "cameraInterior", ARGUMENT_INTEGER, GetCameraInterior, SetCameraInterior);
        pClient->AddProperty(this, "trainers", ARGUMENT_BOOLEAN, GetTrainers, SetTrainers);
    }
}
