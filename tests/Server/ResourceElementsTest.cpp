// The elements of a resource: those its server map lists, and their end when the resource stops.
#include "ScriptApiFixture.h"

#include "Elements/Pickup.h"
#include "Elements/Vehicle.h"

using namespace Tessera3D;
using namespace NativeCall;

namespace {

std::unique_ptr<CElementChunk> ParseMap(const std::string& xml) {
    auto pText = MakeStrong<CMemoryStream>(xml.data(), xml.size());
    return std::unique_ptr<CElementChunk>(CElementChunk::Load(pText.Get()));
}

} // namespace

TEST_F(ScriptApiTest, AMapCreatesItsVehiclesAndPickupsForTheResource) {
    Start();
    std::unique_ptr<CElementChunk> pMap = ParseMap(
        "<map>"
        "<vehicle posX=\"1\" posY=\"2\" posZ=\"3\" angle=\"90\" rotZ=\"45\" model=\"90\"/>"
        "<VEHICLE x=\"5\" rotZ=\"180\" model=\"91\"/>"
        "<object posX=\"1\" model=\"600\"/>"
        "<Pickup x=\"7\" y=\"8\" model=\"1240\"/>"
        "<vehicle/>"
        "</map>");
    ASSERT_TRUE(pMap);
    const size_t before = Manager().GetCount();
    auto pResource = MakeStrong<CBaseObject>();
    EXPECT_TRUE(Manager().LoadMap(pMap.get(), pResource.Get()));
    std::vector<CNetObject*> created;
    Manager().ForEach([&](CNetObject& element) {
        if (element.GetResource() == pResource.Get()) created.push_back(&element);
    });
    ASSERT_EQ(created.size(), 4u);
    EXPECT_EQ(Manager().GetCount(), before + 4);

    auto* pFirst = dynamic_cast<CServerVehicle*>(created[0]);
    ASSERT_NE(pFirst, nullptr);
    EXPECT_EQ(pFirst->GetModelIndex(), 90);
    // "angle" wins over "rotZ": a quarter turn about z.
    const CMatrix4x4& m = pFirst->GetMatrix();
    const float expected[4][4] = {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}};
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) EXPECT_NEAR(m(row, column), expected[row][column], 1e-6) << row << "," << column;
    EXPECT_STREQ(pFirst->GetReflectedClass()->GetName(), "Vehicle");

    auto* pSecond = dynamic_cast<CServerVehicle*>(created[1]);
    ASSERT_NE(pSecond, nullptr);
    EXPECT_EQ(pSecond->GetModelIndex(), 91);
    EXPECT_NEAR(pSecond->GetMatrix()(0, 0), -1.0f, 1e-6);
    EXPECT_EQ(pSecond->GetMatrix()(3, 0), 5.0f);

    auto* pPickup = dynamic_cast<CServerPickup*>(created[2]);
    ASSERT_NE(pPickup, nullptr);
    EXPECT_EQ(pPickup->GetModel(), 1240);
    EXPECT_EQ(pPickup->GetPickupType(), 2);
    CVector3D at;
    pPickup->GetPosition(at);
    EXPECT_EQ(at.y, 8.0f);

    // A vehicle without attributes stands at the origin with model 0.
    EXPECT_EQ(static_cast<CServerVehicle*>(created[3])->GetModelIndex(), 0);

    // Streamed to the clients in range at the next pass, like any element.
    Manager().ProcessStreaming();
    EXPECT_TRUE(pFirst->IsCreatedFor(0));
    EXPECT_TRUE(pPickup->IsCreatedFor(2));
}

// Stopping a resource: its elements go on every client, a synced one included, and the element a
// script still holds keeps no syncer; other resources' elements stay.
TEST_F(ScriptApiTest, AStoppingResourcesElementsAreDeletedEverywhere) {
    Start();
    CNetObject* pMine = ElementOf(Call("gta.createVehicle", {Int(90)}));
    CNetObject* pMyPed = ElementOf(Call("gta.createPed", {Int(7)}));
    auto pOther = MakeStrong<CBaseObject>();
    CTestEnvironment other;
    other.SetOwner(pOther.Get());
    m_Server.GetScripting().EnterEnvironment(&other);
    CNetObject* pTheirs = ElementOf(Call("gta.createVehicle", {Int(91)}));
    m_Server.GetScripting().LeaveEnvironment();
    Strong<CNetObject> pHeld(pMine);
    Stream();
    ASSERT_TRUE(Method(pMine, "setSyncer", {Obj(Client(1)), Bool(true)}).m_bOk);
    m_Transport.m_Sends.clear();
    const int32_t mine = pMine->GetNetworkId(), ped = pMyPed->GetNetworkId();

    EXPECT_EQ(Manager().DestroyElementsOfResource(m_pResource.Get()), 2u);
    std::vector<std::string> deletions = ToEachClient(CBytes().u16(1).i32(mine));
    for (const std::string& line : ToEachClient(CBytes().u16(1).i32(ped))) deletions.push_back(line);
    EXPECT_EQ(Sent(PACKET_ELEMENT_DELETE), deletions);
    EXPECT_EQ(Sent(PACKET_ELEMENT_SYNCER), std::vector<std::string>{});
    EXPECT_FALSE(pHeld->IsRegistered());
    EXPECT_EQ(pHeld->GetSyncer(), nullptr);
    EXPECT_FALSE(pHeld->IsCreatedFor(1));
    EXPECT_EQ(Manager().GetCreatedSet(1).Count(), 4u); // the three players and the other resource's vehicle
    EXPECT_TRUE(pTheirs->IsRegistered());
    EXPECT_EQ(Manager().DestroyElementsOfResource(m_pResource.Get()), 0u);

    // Nothing of it comes back at the next pass.
    Manager().ProcessStreaming();
    EXPECT_TRUE(Sent(PACKET_ELEMENT_CREATE).empty());
}
