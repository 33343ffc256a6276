// A resource's server map: the vehicles and pickups it lists become elements of the resource.
#include "GTAServerManager.h"

#include "Elements/Pickup.h"
#include "Elements/Vehicle.h"

#include "Engine/TesseraHBF.h"
#include "Scripting/Resource.h"

#include <cmath>
#include <cstdlib>
#include <strings.h>

using namespace Tessera3D;

namespace {

// Map headings are written in degrees, but the elements take radians; for example, 90 degrees
// becomes about 1.5708.
constexpr double DEGREES_TO_RADIANS = 3.14159265358979323846 / 180.0;

// The first of the attributes that is present, as a decimal number.
bool ReadNumber(const CElementChunk* pElement, std::initializer_list<const char*> names, double& value) {
    // Names are tried in the order given, so posX wins over x when both are present. Text that is
    // not a number parses as 0 and still counts as found.
    for (const char* name : names) {
        if (const char* text = pElement->Attribute(name)) {
            value = strtod(text, nullptr);
            return true;
        }
    }
    return false;
}

CVector3D ReadPosition(const CElementChunk* pElement) {
    // A coordinate missing under both names stays 0.
    double x = 0, y = 0, z = 0;
    ReadNumber(pElement, {"posX", "x"}, x);
    ReadNumber(pElement, {"posY", "y"}, y);
    ReadNumber(pElement, {"posZ", "z"}, z);
    return CVector3D(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}

int32_t ReadModel(const CElementChunk* pElement) {
    const char* text = pElement->Attribute("model");
    // A missing model attribute gives model 0; the text is parsed as base 10.
    return text ? static_cast<int32_t>(strtol(text, nullptr, 10)) : 0;
}

} // namespace

bool CGTAServerManager::LoadMap(const CElementChunk* pMap, CBaseObject* pResource) {
    // A null map counts as loaded. Every path returns true, so a failed element creation only
    // skips that one element.
    if (!pMap) return true;
    for (CElementChunk* pElement = pMap->FindElement(); pElement; pElement = pElement->GetNextElement()) {
        const char* tag = pElement->GetName().c_str();
        // Tags compare without regard to case, and any tag other than vehicle or pickup is
        // skipped.
        if (strcasecmp(tag, "vehicle") == 0) {
            auto pVehicle = Strong<CServerVehicle>::Adopt(static_cast<CServerVehicle*>(Create(ELEMENT_VEHICLE)));
            if (!pVehicle) continue;
            // Resource, position, heading and model are all set before RegisterNetObject is
            // called.
            pVehicle->SetResource(pResource);
            pVehicle->SetPosition(ReadPosition(pElement));
            double degrees = 0;
            // angle is read before rotZ. With neither attribute, SetHeading is not called.
            if (ReadNumber(pElement, {"angle"}, degrees) || ReadNumber(pElement, {"rotZ"}, degrees))
                pVehicle->SetHeading(static_cast<float>(degrees * DEGREES_TO_RADIANS));
            pVehicle->SetModelIndex(ReadModel(pElement));
            RegisterNetObject(pVehicle.Get());
        } else if (strcasecmp(tag, "pickup") == 0) {
            auto pPickup = Strong<CServerPickup>::Adopt(static_cast<CServerPickup*>(Create(ELEMENT_PICKUP)));
            if (!pPickup) continue;
            pPickup->SetPickupType(2);
            pPickup->SetResource(pResource);
            pPickup->SetPosition(ReadPosition(pElement));
            pPickup->SetModel(ReadModel(pElement));
            RegisterNetObject(pPickup.Get());
        }
    }
    return true;
}
