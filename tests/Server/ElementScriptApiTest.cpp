// The element, client, clock and weather script API as every language reaches it: the shared native
// call path into the real game server, with the messages each call sends (or does not send).
#include "ScriptApiFixture.h"

#include "Elements/Blip.h"
#include "Elements/Marker.h"
#include "Elements/Pickup.h"
#include "Elements/Train.h"
#include "Elements/Vehicle.h"

#include <chrono>
#include <thread>

using namespace Tessera3D;
using namespace NativeCall;

namespace {

// A value only its language could copy (as a binding's reference kinds): not storable.
class CLanguageReference : public CArgument {
public:
    // Tags the argument with ARGUMENT_LUAREF and nothing else, so the vehicle test can hand
    // setData a value of a language-bound kind and expect "data is not storable" with nothing
    // sent.
    CLanguageReference() : CArgument(ARGUMENT_LUAREF) {}
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Creation

TEST_F(ScriptApiTest, CreationFunctionsGiveRegisteredElementsOfTheCallingResource) {
    // Start with no game argument: under it model 124 comes out as a train, while the refusal
    // test, started with "gta:sa", gets a plain vehicle for the same model.
    Start();
    // One row per creation call: the expected element type id, the reflected class name, and an
    // optional extra check on the element; a null m_Check skips the extra check.
    struct Case {
        const char* m_Call;
        std::function<tResult()> m_Run;
        int32_t m_Type;
        const char* m_Class;
        std::function<void(CNetObject*)> m_Check;
    };
    // Rows run in order against one server, so the elements pile up. In the two blip rows, icon 5
    // with size 4 gives flags BLIP_OPTION_1 | BLIP_HAS_ICON. Icon 0 with no size drops
    // BLIP_HAS_ICON, and the size falls back to 2.
    const Case cases[] = {
        {"createVehicle(90)", [&] { return Call("gta.createVehicle", {Int(90)}); }, ELEMENT_VEHICLE, "Vehicle",
         [](CNetObject* p) {
             // A vehicle created from a model alone sits at the origin, so its x reads 0.
             auto* v = static_cast<CServerVehicle*>(p);
             CVector3D at;
             v->GetPosition(at);
             EXPECT_EQ(v->GetModelIndex(), 90);
             EXPECT_EQ(at.x, 0.0f);
         }},
        {"createVehicle(124, pos) on GTA III", [&] { return Call("gta.createVehicle", {Int(124), Vec3(1, 2, 3)}); }, ELEMENT_TRAIN,
         "Train",
         [](CNetObject* p) {
             // Model 124 with a position yields a train: taillights on, track position 0, and the
             // given z of 3 kept.
             auto* t = static_cast<CServerTrain*>(p);
             CVector3D at;
             t->GetPosition(at);
             EXPECT_TRUE(t->GetTaillights());
             EXPECT_EQ(t->GetTrackPosition(), 0.0f);
             EXPECT_EQ(at.z, 3.0f);
         }},
        {"createBuilding", [&] { return Call("gta.createBuilding", {Int(300), Vec3(5, 0, 0)}); }, ELEMENT_BUILDING, "Building",
         [](CNetObject* p) { EXPECT_EQ(static_cast<CServerEntity*>(p)->GetModelIndex(), 300); }},
        {"createObject", [&] { return Call("gta.createObject", {Int(301)}); }, ELEMENT_OBJECT, "Object", nullptr},
        {"createPed", [&] { return Call("gta.createPed", {Int(7), Vec3(1, 1, 1)}); }, ELEMENT_PED, "Ped",
         [](CNetObject* p) { EXPECT_EQ(static_cast<CServerPed*>(p)->GetPedType(), 21); }},
        {"createPlayer", [&] { return Call("gta.createPlayer", {Int(8)}); }, ELEMENT_PLAYER, "Player",
         [](CNetObject* p) { EXPECT_EQ(static_cast<CServerPed*>(p)->GetPedType(), 0); }},
        {"createBlip with an icon", [&] { return Call("gta.createBlip", {Int(5), Vec3(1, 2, 3), Int(4), Int(0x123)}); }, ELEMENT_BLIP,
         "Blip",
         [](CNetObject* p) {
             // The first argument 5 is stored as the icon-or-colour value, and the third argument
             // 4 becomes the size; the fourth argument 0x123 is not read back here.
             auto* b = static_cast<CServerBlip*>(p);
             EXPECT_EQ(b->GetIconOrColour(), 5);
             EXPECT_EQ(b->GetBlipFlags(), CServerBlip::BLIP_OPTION_1 | CServerBlip::BLIP_HAS_ICON);
             EXPECT_EQ(b->GetSize(), 4);
         }},
        {"createBlip without an icon", [&] { return Call("gta.createBlip", {Int(0), Vec3(1, 2, 3)}); }, ELEMENT_BLIP, "Blip",
         [](CNetObject* p) {
             // With icon 0 and no further arguments, the flags lose BLIP_HAS_ICON and the size is
             // 2.
             auto* b = static_cast<CServerBlip*>(p);
             EXPECT_EQ(b->GetIconOrColour(), 0);
             EXPECT_EQ(b->GetBlipFlags(), CServerBlip::BLIP_OPTION_1);
             EXPECT_EQ(b->GetSize(), 2);
         }},
        {"createPickup", [&] { return Call("gta.createPickup", {Int(1240), Vec3(0, 0, 1)}); }, ELEMENT_PICKUP, "Pickup",
         [](CNetObject* p) {
             // With only a model and a position the pickup type comes out as 2; the refusal test
             // shows that an explicit type 0 is refused instead.
             EXPECT_EQ(static_cast<CServerPickup*>(p)->GetPickupType(), 2);
             EXPECT_EQ(static_cast<CServerPickup*>(p)->GetModel(), 1240);
         }},
        {"createSphere", [&] { return Call("gta.createSphere", {Vec3(0, 0, 1)}); }, ELEMENT_MARKER, "Marker",
         [](CNetObject* p) { EXPECT_EQ(static_cast<CServerMarker*>(p)->GetRadius(), 3.0f); }},
        {"createDummyElement", [&] { return Call("gta.createDummyElement", {Vec3(9, 9, 9)}); }, ELEMENT_DUMMY, "Dummy", nullptr},
    };
    // SCOPED_TRACE tags every failure inside the loop with the row's call text, since all rows
    // share one loop body.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Call);
        tResult result = c.m_Run();
        // ASSERT ends the whole test, not just this row, because a failed call has no element to
        // inspect further.
        ASSERT_TRUE(result.m_bOk) << result.m_Error;
        CNetObject* pElement = ElementOf(result);
        ASSERT_NE(pElement, nullptr);
        EXPECT_EQ(pElement->GetType(), c.m_Type);
        EXPECT_TRUE(pElement->IsRegistered());
        EXPECT_STREQ(pElement->GetReflectedClass()->GetName(), c.m_Class);
        // Each element belongs to the fixture's resource, the one whose environment these calls
        // run in.
        EXPECT_EQ(pElement->GetResource(), m_pResource.Get());
        // Only rows that carry an extra check run one; the object, building-less and dummy rows
        // rely on the shared checks alone.
        if (c.m_Check) c.m_Check(pElement);
    }
    // Only peds and players announce their spawn; the rest of the elements reach clients by streaming.
    EXPECT_EQ(SendCount(), 0u);
}

// Each refusal must come back as a failed result with the exact text, and none may leave an
// element behind.
TEST_F(ScriptApiTest, CreationRefusalsNameTheirReason) {
    Start("gta:sa");
    // Counting before the calls lets the end of the test show that every refused call created
    // nothing, including the pickup whose arguments pass the type checks but whose type 0 is
    // refused.
    const size_t before = Manager().GetCount();
    // Argument errors name the 1-based position of the first argument of the wrong kind. A null
    // where an Element is expected fails like any other kind, and both session calls are refused
    // with the same game-specific text under "gta:sa".
    const std::pair<std::function<tResult()>, std::string> cases[] = {
        {[&] { return Call("gta.createPickup", {Int(1240), Vec3(0, 0, 0), Int(0)}); }, "Pickup type 0 is invalid"},
        {[&] { return Call("gta.createVehicle", {Str("car")}); }, "Expected integer for argument 1"},
        {[&] { return Call("gta.createBlip", {Int(1)}); }, "Expected Vector3D for argument 2"},
        {[&] { return Call("gta.createBlipAttachedTo", {Null(), Int(1)}); }, "Expected Element for argument 1"},
        {[&] { return Call("gta.quickMatch", {Obj(Client(0)), Int(1), Int(0)}); }, "GTA IV specific function."},
        {[&] { return Call("gta.joinSession", {Obj(Client(0)), Obj(Client(1))}); }, "GTA IV specific function."},
        {[&] { return Call("spawnPlayer", {Obj(Client(0))}); }, "Expected Vector3D for argument 2"},
    };
    for (const auto& [run, error] : cases) {
        tResult result = run();
        EXPECT_FALSE(result.m_bOk);
        EXPECT_EQ(result.m_Error, error);
    }
    // The count must be unchanged after all seven refusals; a partial creation before a refusal
    // would show up here.
    EXPECT_EQ(Manager().GetCount(), before);
    // On any other game model 124 is a plain vehicle.
    EXPECT_EQ(ElementOf(Call("gta.createVehicle", {Int(124)}))->GetType(), ELEMENT_VEHICLE);
}

// An attached blip takes the element as its parent and reads its position through it.
TEST_F(ScriptApiTest, ABlipAttachedToAnElementTakesItAsParentAndItsOptions) {
    Start();
    CNetObject* pVehicle = ElementOf(Call("gta.createVehicle", {Int(90), Vec3(4, 5, 6)}));
    // Arguments are the element, icon 0, size 3, colour 0xAB, then false and true. With icon 0 the
    // colour becomes the icon-or-colour value, and the flags come out as BLIP_OPTION_2 alone
    // rather than the BLIP_OPTION_1 that unattached blips get.
    auto* pBlip = ElementOf<CServerBlip>(Call("gta.createBlipAttachedTo", {Obj(pVehicle), Int(0), Int(3), Int(0xAB), Bool(false), Bool(true)}));
    ASSERT_NE(pBlip, nullptr);
    EXPECT_EQ(pBlip->GetParent(), pVehicle);
    EXPECT_EQ(pBlip->GetBlipFlags(), CServerBlip::BLIP_OPTION_2);
    EXPECT_EQ(pBlip->GetIconOrColour(), 0xAB);
    CVector3D at;
    // The blip has no position of its own; it reports the vehicle's, so y is 5 from the vehicle at
    // (4, 5, 6).
    ASSERT_TRUE(pBlip->GetPosition(at));
    EXPECT_EQ(at.y, 5.0f);
}

// ---------------------------------------------------------------------------------------------
// Properties and the messages they send

TEST_F(ScriptApiTest, VehiclePropertiesSendOnlyWhatChanged) {
    // Each property change must send its message only when the stored value actually changes, and
    // refused changes send nothing.
    Start();
    auto* pVehicle = ElementOf<CServerVehicle>(Call("gta.createVehicle", {Int(90)}));
    // The colours are set on the element directly, not through a script call, so the table starts
    // from the known palette colours 1, 2, 3, 4 and this setup is not counted as a send.
    pVehicle->SetColours({1, 2, 3, 4});
    // Streaming first creates the vehicle for each client, as the ExistsFor test checks with
    // isCreatedFor; the expected messages below go to all three clients.
    Stream();
    // The vehicle's network id as a 32-bit prefix, shared by every vehicle payload below.
    const ::Bytes id = CBytes().i32(pVehicle->GetNetworkId());
    // The same payload addressed to clients 0, 1 and 2 in that order, the order Sent is compared
    // in.
    auto toAll = [&](const ::Bytes& payload) { return std::vector<std::string>{To(0, payload), To(1, payload), To(2, payload)}; };

    // m_Id picks the one message kind a row watches; an empty m_Expected means none of that kind,
    // and a null m_Error means the call must succeed.
    struct Case {
        const char* m_What;
        std::function<tResult()> m_Run;
        uint32_t m_Id;
        std::vector<std::string> m_Expected;
        const char* m_Error;
    };
    // Each row sees the state the previous rows left. Palette payloads are flag byte 0 plus four
    // byte colours, for example 1, 9, 3, 4 after colour2 becomes 9. RGB payloads are flag byte 1
    // plus four 32-bit colours, the two not given being 0xFF000000. Setting colour3 in RGB mode
    // resends the unchanged RGB payload. Lock status 263 truncates to the byte 7 and is refused
    // like 7. Dimension, name and data payloads start with a 16-bit count of 1.
    const Case cases[] = {
        {"colour1 to its current value", [&] { return Set(pVehicle, "colour1", Int(1)); }, PACKET_VEHICLE_COLOURS, {}, nullptr},
        {"colour2 to a new value", [&] { return Set(pVehicle, "colour2", Int(9)); }, PACKET_VEHICLE_COLOURS,
         toAll(CBytes().bytes(id).u8(0).u8(1).u8(9).u8(3).u8(4)), nullptr},
        {"setColours with the stored colours", [&] { return Method(pVehicle, "setColours", {Int(1), Int(9), Int(3), Int(4)}); },
         PACKET_VEHICLE_COLOURS, {}, nullptr},
        {"setRGBColours from palette mode", [&] { return Method(pVehicle, "setRGBColours", {Long(0xFF112233), Long(0xFF445566)}); },
         PACKET_VEHICLE_COLOURS,
         toAll(CBytes().bytes(id).u8(1).u32(0xFF112233).u32(0xFF445566).u32(0xFF000000).u32(0xFF000000)), nullptr},
        {"setRGBColours again", [&] { return Method(pVehicle, "setRGBColours", {Long(0xFF112233), Long(0xFF445566)}); },
         PACKET_VEHICLE_COLOURS, {}, nullptr},
        {"colour3 in RGB mode stays RGB", [&] { return Set(pVehicle, "colour3", Int(7)); }, PACKET_VEHICLE_COLOURS,
         toAll(CBytes().bytes(id).u8(1).u32(0xFF112233).u32(0xFF445566).u32(0xFF000000).u32(0xFF000000)), nullptr},
        {"setColours leaves RGB mode (missing colours 0)", [&] { return Method(pVehicle, "setColours", {Int(5), Int(6)}); },
         PACKET_VEHICLE_COLOURS, toAll(CBytes().bytes(id).u8(0).u8(5).u8(6).u8(0).u8(0)), nullptr},
        {"lockedStatus 7", [&] { return Set(pVehicle, "lockedStatus", Int(7)); }, PACKET_VEHICLE_LOCK, {}, "invalid vehicle lock status"},
        {"lockedStatus 263 is 7 as a byte", [&] { return Set(pVehicle, "lockedStatus", Int(263)); }, PACKET_VEHICLE_LOCK, {},
         "invalid vehicle lock status"},
        {"locked true", [&] { return Set(pVehicle, "locked", Bool(true)); }, PACKET_VEHICLE_LOCK, toAll(CBytes().bytes(id).u8(2)), nullptr},
        {"lockedStatus 6", [&] { return Set(pVehicle, "lockedStatus", Int(6)); }, PACKET_VEHICLE_LOCK, toAll(CBytes().bytes(id).u8(6)),
         nullptr},
        {"engine on", [&] { return Set(pVehicle, "engine", Bool(true)); }, PACKET_VEHICLE_ENGINE, toAll(CBytes().bytes(id).u8(1)), nullptr},
        {"modelIndex", [&] { return Set(pVehicle, "modelIndex", Int(91)); }, PACKET_ENTITY_MODEL, toAll(CBytes().bytes(id).i32(91)), nullptr},
        {"interior", [&] { return Set(pVehicle, "interior", Int(3)); }, PACKET_ENTITY_INTERIOR, toAll(CBytes().bytes(id).u8(3)), nullptr},
        {"heading (no message)", [&] { return Set(pVehicle, "heading", Float(1.0f)); }, PACKET_ENTITY_MODEL, {}, nullptr},
        {"fix", [&] { return Method(pVehicle, "fix", {}); }, PACKET_VEHICLE_FIX, toAll(id), nullptr},
        {"dimension", [&] { return Set(pVehicle, "dimension", Int(4)); }, PACKET_ELEMENT_DIMENSION,
         toAll(CBytes().u16(1).bytes(id).i32(4)), nullptr},
        {"name", [&] { return Set(pVehicle, "name", Str("car")); }, PACKET_ELEMENT_NAME, toAll(CBytes().u16(1).bytes(id).str("car")),
         nullptr},
        {"setData without sync", [&] { return Method(pVehicle, "setData", {Str("k"), Int(5), Bool(false)}); }, PACKET_ELEMENT_DATA, {},
         nullptr},
        {"setData", [&] { return Method(pVehicle, "setData", {Str("k"), Int(6)}); }, PACKET_ELEMENT_DATA,
         toAll(CBytes().u16(1).bytes(id).u16(1).str("k").u8(ARGUMENT_INTEGER).i32(6)), nullptr},
        {"setData of a value that cannot be copied", [&] { return Method(pVehicle, "setData", {Str("f"), new CLanguageReference()}); }, PACKET_ELEMENT_DATA,
         {}, "data is not storable"},
        {"removeData of an absent key", [&] { return Method(pVehicle, "removeData", {Str("none")}); }, PACKET_ELEMENT_DATA, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_What);
        // Clearing the recorded sends keeps each row's comparison to the messages its own call
        // produced.
        m_Transport.m_Sends.clear();
        tResult result = c.m_Run();
        // Success and an empty error text must agree: a failing call with no text, or a succeeding
        // one with text, fails here.
        EXPECT_EQ(result.m_bOk, c.m_Error == nullptr);
        EXPECT_EQ(result.m_Error, c.m_Error ? c.m_Error : "");
        // Sent filters by message kind, so other kinds a call may also send are not compared.
        EXPECT_EQ(Sent(c.m_Id), c.m_Expected);
    }
    // The last lock row leaves status 6, and locked still reads true at that status.
    EXPECT_EQ(pVehicle->GetLockStatus(), 6);
    EXPECT_EQ(Get(pVehicle, "locked").m_pValue->ToBoolean(), true);
    // The synced write of 6 replaced the earlier unsynced 5 under the same key.
    EXPECT_EQ(Method(pVehicle, "getData", {Str("k")}).Int(), 6);
    // An absent key reads as undefined, not null, and removing it earlier sent nothing.
    EXPECT_TRUE(Method(pVehicle, "getData", {Str("none")}).m_pValue->IsUndefined());
}

TEST_F(ScriptApiTest, ElementPropertiesReadTheElement) {
    // Read-only views of the element: id, type, position, ownership, tree links, resource.
    Start();
    auto* pVehicle = ElementOf<CServerVehicle>(Call("gta.createVehicle", {Int(90), Vec3(1, 2, 3)}));
    // An attached blip becomes the vehicle's child, which the parent and children properties read
    // back.
    CNetObject* pBlip = ElementOf(Call("gta.createBlipAttachedTo", {Obj(pVehicle), Int(1)}));
    EXPECT_EQ(Get(pVehicle, "id").Int(), pVehicle->GetNetworkId());
    EXPECT_EQ(Get(pVehicle, "type").Int(), ELEMENT_VEHICLE);
    EXPECT_EQ(Get(pVehicle, "position").Vector3D().y, 2.0f);
    // A registered element made by the server reads isLocal false and isOwner true, while the
    // loose element in RegisterAndDestroyElements reads isLocal true before it is registered.
    EXPECT_FALSE(Get(pVehicle, "isLocal").m_pValue->ToBoolean());
    EXPECT_TRUE(Get(pVehicle, "isOwner").m_pValue->ToBoolean());
    // An element with no name reads null rather than an empty string.
    EXPECT_TRUE(Get(pVehicle, "name").m_pValue->IsNull());
    // 100 is the stream-in distance vehicles get under the fixture's default configuration; the
    // settings test shows it follows the server setting.
    EXPECT_EQ(Get(pVehicle, "streamInDistance").Number(), 100.0);
    EXPECT_EQ(Get(pBlip, "parent").Object(), pVehicle);
    EXPECT_EQ(Elements(Get(pVehicle, "children")), std::vector<CNetObject*>{pBlip});
    // isType matches a broader kind the vehicle belongs to, such as ELEMENT_PHYSICAL, but not an
    // unrelated one such as ELEMENT_PED.
    EXPECT_TRUE(Method(pVehicle, "isType", {Int(ELEMENT_PHYSICAL)}).m_pValue->ToBoolean());
    EXPECT_FALSE(Method(pVehicle, "isType", {Int(ELEMENT_PED)}).m_pValue->ToBoolean());
    EXPECT_EQ(Get(pVehicle, "resource").Object(), m_pResource.Get());
    // An empty name is a name, read as none.
    ASSERT_TRUE(Set(pVehicle, "name", Str("")).m_bOk);
    // The empty string is stored as a real name, non-null on the element, yet the property still
    // reads null.
    EXPECT_NE(pVehicle->GetName(), nullptr);
    EXPECT_TRUE(Get(pVehicle, "name").m_pValue->IsNull());
    // A marker has a position but no rotation; a position needs a vector.
    CNetObject* pMarker = ElementOf(Call("gta.createSphere", {Vec3(0, 0, 0)}));
    // Rotation on a marker fails with the position wording, for both getting and setting.
    EXPECT_EQ(Get(pMarker, "rotation").m_Error, "Unable to get position");
    EXPECT_EQ(Set(pMarker, "rotation", Vec3(0, 0, 1)).m_Error, "Unable to set position");
    // For a property setter the value is argument 1, so a wrong kind names position 1.
    EXPECT_EQ(Set(pMarker, "position", Int(3)).m_Error, "Expected Vector3D for argument 1");
    // Members of another kind refuse 'this'.
    EXPECT_EQ(NativeCall::Get(&m_Server.GetScripting(), Manager().GetClasses().m_pVehicle->FindProperty("engine"), pMarker).m_Error,
              "Vehicle expected for 'this'");
    // The parent property hands SetParent's result back: attaching to the same parent again changes nothing.
    EXPECT_FALSE(Set(pBlip, "parent", Obj(pVehicle)).m_pValue->ToBoolean());
    // Detaching reports true because it changed the parent, unlike the repeat attach just before.
    EXPECT_TRUE(Set(pBlip, "parent", Null()).m_pValue->ToBoolean());
}

// A forced syncer survives the syncer property in both its element and id forms, and only
// setSyncer replaces it.
TEST_F(ScriptApiTest, SyncerPropertyYieldsToAForcedSyncerButSetSyncerDoesNot) {
    Start();
    CNetObject* pVehicle = ElementOf(Call("gta.createVehicle", {Int(90)}));
    // The true second argument makes client 0 a forced syncer.
    ASSERT_TRUE(Method(pVehicle, "setSyncer", {Obj(Client(0)), Bool(true)}).m_bOk);
    EXPECT_EQ(Get(pVehicle, "syncerId").Int(), 0);
    // The write reports success yet leaves client 0 in place, so callers cannot tell from the
    // result that it was ignored.
    EXPECT_TRUE(Set(pVehicle, "syncer", Obj(Client(1))).m_bOk);
    EXPECT_EQ(pVehicle->GetSyncer(), Client(0));
    EXPECT_TRUE(Set(pVehicle, "syncer", Int(1)).m_bOk); // SetSyncerId leaves a forced syncer too
    EXPECT_EQ(pVehicle->GetSyncer(), Client(0));
    // setSyncer without the flag replaces even a forced syncer and clears NETOBJECT_FORCED_SYNCER.
    ASSERT_TRUE(Method(pVehicle, "setSyncer", {Obj(Client(2))}).m_bOk);
    EXPECT_EQ(Get(pVehicle, "syncer").Object(), Client(2));
    EXPECT_FALSE(pVehicle->HasFlag(NETOBJECT_FORCED_SYNCER));
    // A null syncer clears it: syncerId reads -1 and isSyncer false.
    EXPECT_TRUE(Set(pVehicle, "syncer", Null()).m_bOk);
    EXPECT_EQ(Get(pVehicle, "syncerId").Int(), -1);
    EXPECT_FALSE(Get(pVehicle, "isSyncer").m_pValue->ToBoolean());
}

TEST_F(ScriptApiTest, NetFlagsAreAViewOnTheElementsFlags) {
    Start();
    CNetObject* pDummy = ElementOf(Call("gta.createDummyElement", {Vec3(0, 0, 0)}));
    // netFlags returns a separate NetObjectFlags object whose properties read and write the
    // dummy's flag bits, not a copy of them.
    tResult flags = Get(pDummy, "netFlags");
    CBaseObject* pFlags = flags.Object();
    ASSERT_NE(pFlags, nullptr);
    EXPECT_STREQ(pFlags->GetReflectedClass()->GetName(), "NetObjectFlags");
    EXPECT_TRUE(Get(pFlags, "registered").m_pValue->ToBoolean());
    EXPECT_FALSE(Get(pFlags, "onAllDimensions").m_pValue->ToBoolean());
    // Writing through the view changes the element at once, as HasFlag shows straight after.
    ASSERT_TRUE(Set(pFlags, "onAllDimensions", Bool(true)).m_bOk);
    EXPECT_TRUE(pDummy->HasFlag(NETOBJECT_ON_ALL_DIMENSIONS));
    ASSERT_TRUE(Set(pFlags, "defaultExistance", Bool(false)).m_bOk);
    EXPECT_FALSE(pDummy->HasFlag(NETOBJECT_DEFAULT_EXISTANCE));
    // registered and deleting can only be read; the write fails with "read-only" and the element
    // stays registered.
    EXPECT_EQ(Set(pFlags, "registered", Bool(false)).m_Error, "read-only");
    EXPECT_EQ(Set(pFlags, "deleting", Bool(true)).m_Error, "read-only");
    EXPECT_TRUE(pDummy->IsRegistered());
    // Changing flags through the view sends no message.
    EXPECT_EQ(SendCount(), 0u);
}

TEST_F(ScriptApiTest, ExistsForTakesEffectAtTheNextStreamingPass) {
    Start();
    CNetObject* pVehicle = ElementOf(Call("gta.createVehicle", {Int(90)}));
    Stream();
    EXPECT_TRUE(Method(pVehicle, "isCreatedFor", {Obj(Client(1))}).m_pValue->ToBoolean());
    // setExistsFor changes what existsFor reports at once, but no delete goes out until the next
    // streaming pass.
    ASSERT_TRUE(Method(pVehicle, "setExistsFor", {Obj(Client(1)), Bool(false)}).m_bOk);
    EXPECT_FALSE(Method(pVehicle, "existsFor", {Obj(Client(1))}).m_pValue->ToBoolean());
    EXPECT_EQ(SendCount(), 0u);
    // The streaming pass sends the delete to client 1 only, with a 16-bit count of 1 and the id.
    Manager().ProcessStreaming();
    EXPECT_EQ(Sent(PACKET_ELEMENT_DELETE), std::vector<std::string>{To(1, CBytes().u16(1).i32(pVehicle->GetNetworkId()))});
    // clearExistsFor drops the per-client override, so the vehicle exists for client 1 again.
    ASSERT_TRUE(Method(pVehicle, "clearExistsFor", {}).m_bOk);
    EXPECT_TRUE(Method(pVehicle, "existsFor", {Obj(Client(1))}).m_pValue->ToBoolean());
}

TEST_F(ScriptApiTest, PedMembers) {
    Start();
    auto* pPed = ElementOf<CServerPed>(Call("gta.createPed", {Int(7)}));
    auto* pVehicle = ElementOf<CServerVehicle>(Call("gta.createVehicle", {Int(90)}));
    // Streaming first so the ped and vehicle exist on clients before the weapon messages are
    // counted.
    Stream();
    EXPECT_TRUE(Get(pPed, "vehicle").m_pValue->IsNull());
    // A ped outside any vehicle reads seat -1.
    EXPECT_EQ(Get(pPed, "seat").Int(), -1);
    EXPECT_EQ(Get(pPed, "health").Number(), 100.0);
    // Warping places the ped at once, without an entering phase, so isEnteringVehicle stays false.
    ASSERT_TRUE(Method(pPed, "warpIntoVehicle", {Obj(pVehicle), Int(1)}).m_bOk);
    EXPECT_EQ(Get(pPed, "vehicle").Object(), pVehicle);
    EXPECT_EQ(Get(pPed, "seat").Int(), 1);
    EXPECT_FALSE(Get(pPed, "isEnteringVehicle").m_pValue->ToBoolean());
    EXPECT_EQ(Elements(Method(pVehicle, "getOccupants", {})), std::vector<CNetObject*>{pPed});
    EXPECT_EQ(Method(pVehicle, "getOccupant", {Int(1)}).Object(), pPed);
    // An empty seat reads null rather than failing.
    EXPECT_TRUE(Method(pVehicle, "getOccupant", {Int(0)}).m_pValue->IsNull());
    // A null vehicle takes the ped out of any vehicle.
    ASSERT_TRUE(Method(pPed, "warpIntoVehicle", {Null(), Int(0)}).m_bOk);
    EXPECT_TRUE(Get(pPed, "vehicle").m_pValue->IsNull());
    m_Transport.m_Sends.clear();
    // Without the third argument the weapon is given but not made current, so the current weapon
    // stays 0.
    ASSERT_TRUE(Method(pPed, "giveWeapon", {Int(22), Int(50)}).m_bOk);
    EXPECT_EQ(Get(pPed, "weapon").Int(), 0);
    // With true the new weapon becomes current, with its 70 rounds.
    ASSERT_TRUE(Method(pPed, "giveWeapon", {Int(24), Int(70), Bool(true)}).m_bOk);
    EXPECT_EQ(Get(pPed, "weapon").Int(), 24);
    EXPECT_EQ(Get(pPed, "weaponAmmunition").Int(), 70);
    // Six messages, which is the two calls times the three clients.
    EXPECT_EQ(Sent(PACKET_PED_GIVE_WEAPON).size(), 6u);
    // skin writes the ped's model index.
    ASSERT_TRUE(Set(pPed, "skin", Int(44)).m_bOk);
    EXPECT_EQ(pPed->GetModelIndex(), 44);
}

// ---------------------------------------------------------------------------------------------
// Queries

TEST_F(ScriptApiTest, ElementQueriesByTypeMaskIdAndName) {
    Start();
    CNetObject* pPed = ElementOf(Call("gta.createPed", {Int(7)}));
    CNetObject* pVehicle = ElementOf(Call("gta.createVehicle", {Int(90)}));
    // Model 124 under the default Start is a train, so it is both a vehicle and a train in the
    // masks below.
    CNetObject* pTrain = ElementOf(Call("gta.createVehicle", {Int(124)}));
    CNetObject* pPickup = ElementOf(Call("gta.createPickup", {Int(1)}));
    std::vector<CNetObject*> players;
    // Each of the three fixture clients already has a player element, and they come first in every
    // listing.
    for (int i = 0; i < 3; ++i) players.push_back(Client(i)->GetPlayer());
    // Joins two lists in order, so expected lists keep players first and the rest in creation
    // order.
    auto plus = [](std::vector<CNetObject*> a, std::vector<CNetObject*> b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<CNetObject*> all = plus(players, {pPed, pVehicle, pTrain, pPickup});
    // A type matches its subtypes: ELEMENT_PED includes players, ELEMENT_VEHICLE the train, and
    // ELEMENT_PHYSICAL all of those but not the pickup. Two type bits combined match nothing, so
    // the argument is one type, not a set of bits.
    const std::pair<int32_t, std::vector<CNetObject*>> masks[] = {
        {ELEMENT_ELEMENT, all},
        {ELEMENT_PED, plus(players, {pPed})},
        {ELEMENT_PLAYER, players},
        {ELEMENT_VEHICLE, {pVehicle, pTrain}},
        {ELEMENT_TRAIN, {pTrain}},
        {ELEMENT_PHYSICAL, plus(players, {pPed, pVehicle, pTrain})},
        {ELEMENT_PICKUP, {pPickup}},
        {ELEMENT_BLIP, {}},
        {ELEMENT_PED | ELEMENT_VEHICLE, {}},
    };
    for (const auto& [mask, expected] : masks) EXPECT_EQ(Elements(Call("getElementsByType", {Int(mask)})), expected) << mask;
    EXPECT_EQ(Elements(Call("getElements", {})), all);
    EXPECT_EQ(Elements(Call("getVehicles", {})), (std::vector<CNetObject*>{pVehicle, pTrain}));
    EXPECT_EQ(Elements(Call("getPeds", {})), plus(players, {pPed}));
    // The count comes back as a long integer; 4 is the three players plus the ped.
    tResult count = Call("getPedCount", {});
    EXPECT_EQ(count.m_pValue->GetType(), ARGUMENT_LONGINTEGER);
    EXPECT_EQ(count.Long(), 4);
    // 7 is every element created here plus the three players.
    EXPECT_EQ(Call("getElementCount", {}).Long(), 7);
    EXPECT_EQ(Call("getMarkerCount", {}).Long(), 0);

    EXPECT_EQ(Call("getElementFromId", {Int(pVehicle->GetNetworkId())}).Object(), pVehicle);
    // An unknown id, negative or large, reads null rather than failing.
    EXPECT_TRUE(Call("getElementFromId", {Int(-1)}).m_pValue->IsNull());
    EXPECT_TRUE(Call("getElementFromId", {Int(30000)}).m_pValue->IsNull());
    pVehicle->SetName("Car");
    EXPECT_EQ(Call("getElementFromName", {Str("Car")}).Object(), pVehicle);
    // Name lookup is case-sensitive: "car" does not find "Car".
    EXPECT_TRUE(Call("getElementFromName", {Str("car")}).m_pValue->IsNull());
    EXPECT_TRUE(Get("localPlayer").m_pValue->IsNull());
}

TEST_F(ScriptApiTest, RegisterAndDestroyElements) {
    Start();
    // Manager().Create gives an element outside the world, not registered; Adopt takes over the
    // reference it returned, so pLoose keeps it alive after destruction.
    Strong<CNetObject> pLoose = Strong<CNetObject>::Adopt(Manager().Create(ELEMENT_OBJECT));
    // Before registration the element reads both isLocal and isSyncer true.
    EXPECT_TRUE(Get(pLoose.Get(), "isLocal").m_pValue->ToBoolean());
    EXPECT_TRUE(Get(pLoose.Get(), "isSyncer").m_pValue->ToBoolean());
    EXPECT_TRUE(Call("registerNetObject", {Obj(pLoose.Get())}).m_pValue->ToBoolean());
    // addToWorld on an element that is already registered still returns true.
    EXPECT_TRUE(Call("addToWorld", {Obj(pLoose.Get())}).m_pValue->ToBoolean()); // already registered
    const int32_t id = pLoose->GetNetworkId();
    // Streaming first so the destroy has clients to send the delete to.
    Stream();
    EXPECT_TRUE(Call("destroyElement", {Obj(pLoose.Get())}).m_pValue->ToBoolean());
    EXPECT_EQ(Sent(PACKET_ELEMENT_DELETE), ToEachClient(CBytes().u16(1).i32(id)));
    // Destroying unregisters the element; the pointer stays usable only because pLoose still holds
    // it.
    EXPECT_FALSE(pLoose->IsRegistered());
    EXPECT_EQ(Call("destroyElement", {Null()}).m_Error, "Expected Element for argument 1");
    // A client is not an element, so it is refused with the same text as null.
    EXPECT_EQ(Call("destroyElement", {Obj(Client(0))}).m_Error, "Expected Element for argument 1");
}

// A destroyed player leaves its client without a player: bound to nothing, never to a later element
// that takes the same id.
TEST_F(ScriptApiTest, DestroyingAClientsPlayerUnbindsIt) {
    Start();
    CNetObject* pPlayer = Client(1)->GetPlayer();
    const int32_t id = pPlayer->GetNetworkId();
    // The client can be found from its player element before the destruction.
    EXPECT_EQ(Call("getClientFromPlayerElement", {Obj(pPlayer)}).Object(), Client(1));
    EXPECT_TRUE(Call("destroyElement", {Obj(pPlayer)}).m_pValue->ToBoolean());
    EXPECT_EQ(Client(1)->GetPlayer(), nullptr);
    // The client's player id becomes -1, so a later element with the old id is never taken as its
    // player.
    EXPECT_EQ(Client(1)->GetPlayerId(), -1);
    // Every client is told: a 16-bit count of 1, client index 1, player id -1.
    const std::vector<std::string> expected = {To(0, CBytes().u16(1).i32(1).i32(-1)), To(1, CBytes().u16(1).i32(1).i32(-1)),
                                               To(2, CBytes().u16(1).i32(1).i32(-1))};
    EXPECT_EQ(Sent(PACKET_CLIENT_PLAYER), expected);
    // Only client 1 is told that its own player is now -1.
    EXPECT_EQ(Sent(PACKET_LOCAL_PLAYER), std::vector<std::string>{To(1, CBytes().i32(-1))});
    EXPECT_TRUE(Get(Client(1), "player").m_pValue->IsNull());
    // The old id no longer resolves to anything.
    EXPECT_TRUE(Call("getElementFromId", {Int(id)}).m_pValue->IsNull());
}

// ---------------------------------------------------------------------------------------------
// Clients

TEST_F(ScriptApiTest, ClientQueriesListOnlyClientsInGame) {
    Start();
    // Adds a client at index 5 that is not in game, so the listings below must leave it out.
    AddClient(5, false);
    std::vector<CBaseObject*> listed;
    tResult clients = Call("getClients", {});
    // getClients returns an array argument whose entries are read as objects here.
    auto* pArray = static_cast<CArgumentArray*>(clients.m_pValue.Get());
    for (size_t i = 0; i < pArray->GetCount(); ++i) listed.push_back(pArray->Get(i)->ToObject());
    EXPECT_EQ(listed, (std::vector<CBaseObject*>{Client(0), Client(1), Client(2)}));
    // Index 5 (not in game), 7 (no client) and 255 all read null; only indices outside 0 to 255
    // are errors, as the next line checks with 256 and -1.
    const std::pair<int32_t, CBaseObject*> lookups[] = {{0, Client(0)}, {2, Client(2)}, {5, nullptr}, {7, nullptr}, {255, nullptr}};
    for (const auto& [index, expected] : lookups) EXPECT_EQ(Call("getClient", {Int(index)}).Object(), expected) << index;
    for (int32_t index : {256, -1}) EXPECT_EQ(Call("getClient", {Int(index)}).m_Error, "index out of bounds") << index;
    // The console is reachable both by call and as localClient.
    EXPECT_EQ(Call("getConsole", {}).Object(), m_Server.GetConsoleClient());
    EXPECT_EQ(Get("localClient").Object(), m_Server.GetConsoleClient());
}

TEST_F(ScriptApiTest, ClientMembers) {
    Start();
    CGTAClient* pClient = Client(1);
    EXPECT_EQ(Get(pClient, "index").Int(), 1);
    EXPECT_EQ(Get(pClient, "name").String(), "Client1");
    EXPECT_EQ(Get(pClient, "game").Int(), 1);
    EXPECT_EQ(Get(pClient, "player").Object(), pClient->GetPlayer());
    EXPECT_FALSE(Get(pClient, "console").m_pValue->ToBoolean());
    EXPECT_EQ(Get(pClient, "ping").Int(), 0);
    EXPECT_EQ(Get(m_Server.GetConsoleClient(), "ping").Int(), 0);
    // The console client refuses disconnect with its own error rather than closing anything.
    EXPECT_EQ(Method(m_Server.GetConsoleClient(), "disconnect", {}).m_Error, "Cannot disconnect the console");

    // As in the vehicle test, m_Id picks the message kind watched and an empty m_Expected means
    // none; every row here must succeed.
    struct Case {
        const char* m_What;
        std::function<tResult()> m_Run;
        uint32_t m_Id;
        std::vector<std::string> m_Expected;
    };
    // Making a client an administrator hands it the server's restricted commands: the fixture's resource
    // is not privileged and is refused; the host may.
    EXPECT_EQ(Set(pClient, "administrator", Bool(true)).m_Error,
              "Only privileged resources may change whether a client is an administrator");
    // The refused write leaves the flag unchanged.
    EXPECT_FALSE(pClient->m_bAdministrator);
    // Rows run in order. Administrator false when already false sends nothing, and true tells
    // every client with a 16-bit count of 1, index 1 and byte 1. cameraInterior goes to client 1
    // even when unchanged, and 258 is truncated to byte 2. trainers sends only on change. setData
    // without a value sends a type byte of 0. fadeCamera sends 1 and a duration of 1.0 by default,
    // or 2, the duration and the colour when a colour is given.
    const Case cases[] = {
        {"administrator unchanged", [&] { return AsHost([&] { return Set(pClient, "administrator", Bool(false)); }); },
         PACKET_CLIENT_UPDATE, {}},
        {"administrator", [&] { return AsHost([&] { return Set(pClient, "administrator", Bool(true)); }); }, PACKET_CLIENT_UPDATE,
         {To(0, CBytes().u16(1).i32(1).u8(1)), To(1, CBytes().u16(1).i32(1).u8(1)), To(2, CBytes().u16(1).i32(1).u8(1))}},
        {"cameraInterior is always sent", [&] { return Set(pClient, "cameraInterior", Int(0)); }, PACKET_CAMERA_INTERIOR,
         {To(1, CBytes().u8(0))}},
        {"cameraInterior as a byte", [&] { return Set(pClient, "cameraInterior", Int(258)); }, PACKET_CAMERA_INTERIOR,
         {To(1, CBytes().u8(2))}},
        {"trainers unchanged", [&] { return Set(pClient, "trainers", Bool(true)); }, PACKET_TRAINERS, {}},
        {"trainers", [&] { return Set(pClient, "trainers", Bool(false)); }, PACKET_TRAINERS, {To(1, CBytes().u8(0))}},
        {"setData", [&] { return Method(pClient, "setData", {Str("score"), Int(3)}); }, PACKET_CLIENT_DATA,
         {To(0, CBytes().u16(1).i32(1).u16(1).str("score").u8(ARGUMENT_INTEGER).i32(3)),
          To(1, CBytes().u16(1).i32(1).u16(1).str("score").u8(ARGUMENT_INTEGER).i32(3)),
          To(2, CBytes().u16(1).i32(1).u16(1).str("score").u8(ARGUMENT_INTEGER).i32(3))}},
        {"setData without a value removes", [&] { return Method(pClient, "setData", {Str("score")}); }, PACKET_CLIENT_DATA,
         {To(0, CBytes().u16(1).i32(1).u16(1).str("score").u8(0)), To(1, CBytes().u16(1).i32(1).u16(1).str("score").u8(0)),
          To(2, CBytes().u16(1).i32(1).u16(1).str("score").u8(0))}},
        {"removeAllData", [&] { return Method(pClient, "removeAllData", {}); }, PACKET_CLIENT_DATA_CLEAR,
         {To(0, CBytes().u16(1).i32(1)), To(1, CBytes().u16(1).i32(1)), To(2, CBytes().u16(1).i32(1))}},
        {"fadeCamera", [&] { return Call("gta.fadeCamera", {Obj(pClient), Bool(true)}); }, PACKET_FADE_CAMERA,
         {To(1, CBytes().u8(1).f32(1.0f))}},
        {"fadeCamera with a colour", [&] { return Call("fadeCamera", {Obj(pClient), Bool(false), Float(2.5f), Int(0x11223344)}); },
         PACKET_FADE_CAMERA, {To(1, CBytes().u8(2).f32(2.5f).i32(0x11223344))}},
    };
    // Sends are cleared per row as in the vehicle table, so each row sees only its own messages.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_What);
        m_Transport.m_Sends.clear();
        tResult result = c.m_Run();
        EXPECT_TRUE(result.m_bOk) << result.m_Error;
        EXPECT_EQ(Sent(c.m_Id), c.m_Expected);
    }
    // The host's write stuck, and the camera interior kept the truncated 2 from the 258 row.
    EXPECT_TRUE(pClient->m_bAdministrator);
    EXPECT_EQ(pClient->m_CameraInterior, 2);

    // despawnPlayer: the player goes for everyone and the client plays nothing.
    const int32_t player = pClient->GetPlayer()->GetNetworkId();
    m_Transport.m_Sends.clear();
    // despawnPlayer deletes the player for every client and leaves the client with no player.
    ASSERT_TRUE(Method(pClient, "despawnPlayer", {}).m_bOk);
    EXPECT_EQ(Sent(PACKET_ELEMENT_DELETE), ToEachClient(CBytes().u16(1).i32(player)));
    EXPECT_EQ(pClient->GetPlayer(), nullptr);

    ASSERT_TRUE(Method(pClient, "disconnect", {}).m_bOk);
    // The transport records one disconnect, of client 1's peer, together with the code the server
    // passed.
    EXPECT_EQ(m_Transport.m_Disconnects, (std::vector<std::pair<NetPeer*, uint32_t>>{{Peer(1), 13}}));
}

TEST_F(ScriptApiTest, SpawnPlayerGivesTheClientItsPlayerAtOnce) {
    Start();
    const int32_t old = Client(2)->GetPlayer()->GetNetworkId();
    // Arguments are the client, position (1, 2, 3), heading 0.5, model 7, interior 2 and a final
    // 0.
    ASSERT_TRUE(Call("spawnPlayer", {Obj(Client(2)), Vec3(1, 2, 3), Float(0.5f), Int(7), Int(2), Int(0)}).m_bOk);
    auto* pPlayer = static_cast<CServerPlayer*>(Client(2)->GetPlayer());
    ASSERT_NE(pPlayer, nullptr);
    // A fresh element with a new id replaces the old player rather than reusing it.
    EXPECT_NE(pPlayer->GetNetworkId(), old);
    EXPECT_EQ(pPlayer->GetModelIndex(), 7);
    EXPECT_EQ(pPlayer->GetInterior(), 2);
    // The new player is created for client 2 at once, without waiting for a streaming pass.
    EXPECT_TRUE(pPlayer->IsCreatedFor(2));
    // The old player's deletion (and unbinding) comes first, the creation before any message that
    // names the new player.
    std::vector<uint32_t> order;
    // Keeps only messages to client 2's peer or broadcasts (null peer), the ones client 2
    // receives.
    for (const auto& send : m_Transport.m_Sends)
        if (send.m_pPeer == Peer(2) || !send.m_pPeer) order.push_back(send.m_Id);
    // Deleting and unbinding the old player comes first, then the creation, then the binding to
    // the new player, so no message names an element the client does not have yet.
    const std::vector<uint32_t> expected = {PACKET_ELEMENT_DELETE, PACKET_CLIENT_PLAYER, PACKET_LOCAL_PLAYER,
                                            PACKET_ELEMENT_CREATE, PACKET_CLIENT_PLAYER, PACKET_LOCAL_PLAYER};
    EXPECT_EQ(order, expected);
    // The last local-player message carries the new player's id.
    EXPECT_EQ(Sent(PACKET_LOCAL_PLAYER).back(), To(2, CBytes().i32(pPlayer->GetNetworkId())));
}

// ---------------------------------------------------------------------------------------------
// Clock, weather and the bridge

TEST_F(ScriptApiTest, ClockSettersCarryIntoLargerUnitsAndAreSentAtTheEndOfTheIteration) {
    Start();
    // Each row writes one clock property and gives the day, hour, minute and second expected
    // afterwards.
    struct Case {
        const char* m_Property;
        CArgument* m_Value;
        int32_t m_Day, m_Hour, m_Minute;
        double m_Second;
    };
    // Each starts from the state the previous one left.
    const Case cases[] = {
        {"gta.time.hour", Int(25), 1, 1, 0, 0},     {"gta.time.hour", Int(-1), 0, 23, 0, 0},
        {"gta.time.minute", Int(130), 1, 1, 10, 0}, {"gta.time.second", Double(90), 1, 1, 11, 30},
        {"gta.time.day", Int(-4), -4, 1, 11, 30},
    };
    // Overflow carries up and underflow borrows: hour 25 gives day 1, hour 1; hour -1 from there
    // gives day 0, hour 23; minute 130 adds 2 h 10 min, giving day 1, hour 1, minute 10; second 90
    // gives minute 11, second 30; a day of -4 is stored as it is.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Property);
        ASSERT_TRUE(Set(c.m_Property, c.m_Value).m_bOk);
        EXPECT_EQ(Get("gta.time.day").Int(), c.m_Day);
        EXPECT_EQ(Get("gta.time.hour").Int(), c.m_Hour);
        EXPECT_EQ(Get("gta.time.minute").Int(), c.m_Minute);
        EXPECT_DOUBLE_EQ(Get("gta.time.second").Number(), c.m_Second);
    }
    // The setters only record the change; nothing goes out until the game layer processes an
    // iteration.
    EXPECT_EQ(SendCount(), 0u);
    // One iteration sends the clock to every client as hour 1, minute 11 and a 16-bit value of
    // 500.
    m_Server.GetGameLayer()->Process(0.0);
    EXPECT_EQ(Sent(PACKET_WORLD_CLOCK), (std::vector<std::string>{To(0, CBytes().u8(1).u8(11).i16(500)), To(1, CBytes().u8(1).u8(11).i16(500)),
                                                                   To(2, CBytes().u8(1).u8(11).i16(500))}));
    // The day alone is never sent.
    m_Transport.m_Sends.clear();
    // Changing only the day sends no clock message at the next iteration.
    ASSERT_TRUE(Set("gta.time.day", Int(3)).m_bOk);
    m_Server.GetGameLayer()->Process(0.0);
    EXPECT_EQ(SendCount(), 0u);
}

TEST_F(ScriptApiTest, WeatherBridgeAndMinuteDuration) {
    Start();
    const auto all = [](const ::Bytes& payload) { return std::vector<std::string>{To(0, payload), To(1, payload), To(2, payload)}; };
    ASSERT_TRUE(Set("gta.weather", Int(260)).m_bOk); // as a byte: 4
    // The weather, like the clock, waits for the next iteration before it is sent.
    EXPECT_EQ(SendCount(), 0u);
    m_Server.GetGameLayer()->Process(0.0);
    // A leading byte of 0 for a plain set and 1 for forceWeather, followed by the weather byte.
    EXPECT_EQ(Sent(PACKET_WORLD_WEATHER), all(CBytes().u8(0).u8(4)));
    EXPECT_EQ(Get("gta.weather").Int(), 4);
    m_Transport.m_Sends.clear();
    ASSERT_TRUE(Call("gta.forceWeather", {Int(7)}).m_bOk);
    m_Server.GetGameLayer()->Process(0.0);
    EXPECT_EQ(Sent(PACKET_WORLD_WEATHER), all(CBytes().u8(1).u8(7)));

    m_Transport.m_Sends.clear();
    // Unlike weather and clock, the minute duration is sent at once, in milliseconds: 1.5 × 1000 =
    // 1500.
    ASSERT_TRUE(Set("gta.time.minuteDuration", Double(1.5)).m_bOk);
    EXPECT_EQ(Sent(PACKET_WORLD_MINUTE_DURATION), all(CBytes().u32(1500)));
    EXPECT_DOUBLE_EQ(Get("gta.time.minuteDuration").Number(), 1.5);

    // The bridge starts enabled; turning it off sends a 64-bit 0 to every client straight away.
    EXPECT_TRUE(Get("gta.ssvBridgeEnabled").m_pValue->ToBoolean());
    m_Transport.m_Sends.clear();
    // The gta namespace is also reachable under the alias "game".
    EXPECT_STREQ(m_Server.GetScripting().m_Global.FindNamespace("gta")->GetAlias(), "game");
    ASSERT_TRUE(Set("gta.ssvBridgeEnabled", Bool(false)).m_bOk);
    EXPECT_EQ(Sent(PACKET_WORLD_BRIDGE), all(CBytes().i64(0)));
    EXPECT_FALSE(Get("gta.ssvBridgeEnabled").m_pValue->ToBoolean());
}

// ---------------------------------------------------------------------------------------------
// The "server" namespace

TEST_F(ScriptApiTest, ServerSettingsAndConsoleVariables) {
    // Starts with the config text, which sets the HTTP port, the stream-in distance and one
    // console variable.
    Start("gta:iii", "<httpport>8080</httpport><streamindistance>120</streamindistance><cvar name=\"fixed\" value=\"1\"/>");
    EXPECT_EQ(Get("server.httpPort").Int(), 8080);
    // A setting left out of the config reads its default version text.
    EXPECT_EQ(Get("server.minClientVersion").String(), "1.0.0");
    EXPECT_EQ(Get("server.streamInDistance").Number(), 120.0);
    // The pickup stream-in distance applies to pickups created after it is set; the general
    // setting applies to the vehicle below.
    ASSERT_TRUE(Set("server.pickupStreamInDistance", Float(33.0f)).m_bOk);
    EXPECT_EQ(ElementOf(Call("gta.createPickup", {Int(1)}))->GetStreamInDistance(), 33.0f);
    ASSERT_TRUE(Set("server.streamInDistance", Float(44.0f)).m_bOk);
    EXPECT_EQ(ElementOf(Call("gta.createVehicle", {Int(90)}))->GetStreamInDistance(), 44.0f);

    // An unknown console variable reads null, not an error.
    EXPECT_TRUE(Call("server.getCVar", {Str("missing")}).m_pValue->IsNull());
    // A variable from the config refuses writes and sends nothing.
    EXPECT_EQ(Call("server.setCVar", {Str("fixed"), Str("2")}).m_Error, "CVar fixed is read-only");
    EXPECT_EQ(SendCount(), 0u);
    // A new variable stores the integer as the text "5", and lookup ignores case, as "MODE" shows.
    ASSERT_TRUE(Call("server.setCVar", {Str("mode"), Int(5)}).m_bOk);
    EXPECT_EQ(Call("server.getCVar", {Str("MODE")}).String(), "5");
    // The change goes to all three clients.
    ASSERT_EQ(Sent(PACKET_CVARS).size(), 3u); // every client
    EXPECT_EQ(Sent(PACKET_CVARS)[2].substr(0, 2), "2:");
    // Writable from now on.
    ASSERT_TRUE(Call("server.setCVar", {Str("mode"), Str("six")}).m_bOk);
    EXPECT_EQ(Call("server.getCVar", {Str("mode")}).String(), "six");
}

// The hash is made on a worker: the password in force stays until the result is applied on the main
// thread (here: when the test runs the posted work), and of several calls the last one wins.
TEST_F(ScriptApiTest, SetPasswordHashesOffTheMainThreadAndAnEmptyTextRemovesIt) {
    Start();
    // Runs posted work until n pieces have run in all (each hash posts one).
    auto runPosted = [&](size_t n) {
        // The 30-second deadline stops the wait from hanging if a hash never posts its result.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (size_t ran = 0; ran < n && std::chrono::steady_clock::now() < deadline;) {
            // RunPostedWork returns how many pieces ran; the short sleep gives the worker time
            // between polls.
            ran += m_Server.RunPostedWork();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    // A reference to the server's live stored password, so each later check sees whatever has been
    // applied by then.
    const CStoredPassword& password = m_Server.GetPassword();
    // A password locks every player out: the fixture's resource is refused, the host goes on below.
    EXPECT_EQ(Call("server.setPassword", {Str("secret")}).m_Error, "setPassword is only for privileged resources");
    // Leaving the environment makes the following calls run as the host; m_bEntered is cleared so
    // the fixture's state matches.
    m_Server.GetScripting().LeaveEnvironment();
    m_bEntered = false;

    // The call returns true at once, before any hash exists.
    EXPECT_TRUE(Call("server.setPassword", {Str("secret")}).m_pValue->ToBoolean());
    EXPECT_FALSE(password.IsSet()) << "in force only once hashed and applied on the main thread";
    runPosted(1);
    EXPECT_TRUE(password.Verify("secret"));
    EXPECT_FALSE(password.Verify("other"));

    // Two replacements hashed side by side: whichever finishes first, the later call is what stays.
    EXPECT_TRUE(Call("server.setPassword", {Str("first")}).m_pValue->ToBoolean());
    EXPECT_TRUE(Call("server.setPassword", {Str("second")}).m_pValue->ToBoolean());
    EXPECT_TRUE(password.Verify("secret")) << "the old password holds while the new ones are hashed";
    // Waits for both results; only the later call's password may remain.
    runPosted(2);
    EXPECT_TRUE(password.Verify("second"));
    EXPECT_FALSE(password.Verify("first"));

    // Removing takes effect at once, and a hash still running when it came is not applied afterwards.
    EXPECT_TRUE(Call("server.setPassword", {Str("pending")}).m_pValue->ToBoolean());
    // An empty text removes the password at once, without waiting for a hash.
    EXPECT_TRUE(Call("server.setPassword", {Str("")}).m_pValue->ToBoolean());
    EXPECT_FALSE(password.IsSet());
    // The hash for "pending" still posts its result, but when it runs it does not set the password
    // again.
    runPosted(1);
    EXPECT_FALSE(password.IsSet());
}
