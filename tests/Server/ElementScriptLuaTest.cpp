// The element API through real script text in the server's own language VMs (Lua; the property
// table also in Squirrel and JavaScript): what scripts print and the messages their changes send (or do not send).
#include "ScriptApiFixture.h"

#include "../Scripting/ScriptingTestUtil.h"

#include "Engine/MemoryStream.h"

using namespace Tessera3D;

namespace {

class ElementScriptLuaTest : public ScriptApiTest {
protected:
    virtual uint32_t VMId() const { return SCRIPTING_VM_LUA; }

    void SetUp() override {
        Start();
        // After the configuration, which reads the colour tables through the archive's context.
        m_pLog = std::make_unique<ScriptingTest::CLogCapture>();
        ASSERT_TRUE(m_Server.GetScripting().DefineClasses());
        m_pEnvironment = m_Server.GetScripting().FindVM(VMId())->CreateEnvironment("test");
        ASSERT_NE(m_pEnvironment, nullptr);
        m_pEnvironment->SetOwner(m_pResource.Get());
    }
    void TearDown() override {
        if (m_pEnvironment) m_pEnvironment->Destroy();
        m_pLog.reset();
    }

    // Runs the text; the lines it printed (or the error it stopped with) since the last run.
    std::vector<std::string> Run(const std::string& text) {
        const size_t before = m_pLog->Lines().size();
        auto pStream = MakeStrong<CMemoryStream>(text.data(), text.size());
        m_pEnvironment->DoFile(pStream.Get(), VMId() == SCRIPTING_VM_LUA ? "test.lua" : VMId() == SCRIPTING_VM_SQUIRREL ? "test.nut" : "test.js");
        std::vector<std::string> lines = m_pLog->Lines();
        std::vector<std::string> out;
        for (size_t i = before; i < lines.size(); ++i) {
            for (const char* prefix : {"[INFO]    ", "[ERROR]   "})
                if (lines[i].rfind(prefix, 0) == 0) out.push_back(lines[i].substr(strlen(prefix)));
        }
        return out;
    }

    std::unique_ptr<ScriptingTest::CLogCapture> m_pLog;
    CScriptEnvironment* m_pEnvironment = nullptr;
};

using Lines = std::vector<std::string>;

// The same property table in each language.
class ElementScriptLanguageTest : public ElementScriptLuaTest, public testing::WithParamInterface<uint32_t> {
protected:
    uint32_t VMId() const override { return GetParam(); }
    const char* Pick(const char* lua, const char* squirrel, const char* javaScript = "") const {
        return GetParam() == SCRIPTING_VM_LUA ? lua : GetParam() == SCRIPTING_VM_SQUIRREL ? squirrel : javaScript;
    }
};

} // namespace

TEST_F(ElementScriptLuaTest, CreationQueriesAndErrors) {
    struct Row {
        const char* m_Script;
        Lines m_Printed;
    } rows[] = {
        {"local v = gta.createVehicle(90)\n"
         "local p = v.position\n"
         "print(v.type == ELEMENT_VEHICLE, v.modelIndex, p.x, p.y, p.z, v.isLocal)",
         {"true\t90\t0.0\t0.0\t0.0\tfalse"}},
        {"local b = gta.createBlip(3, Vec3(1, 2, 3))\nprint(b.type, b.position.z, b.parent)", {"258\t3.0\tnil"}},
        {"print(select(2, pcall(gta.createPickup, 1240, Vec3(0, 0, 0), 0)))", {"Pickup type 0 is invalid"}},
        {"print(select(2, pcall(gta.createVehicle, 'car')))", {"Expected integer for argument 1"}},
        {"print(select(2, pcall(gta.quickMatch, getClient(0), 1, 2)))", {"GTA IV specific function."}},
        {"print(getElementFromId(-1), getElementFromId(INVALID_NETWORK_ID), localPlayer)", {"nil\tnil\tnil"}},
        // Three players at the start, a ped now: the ped mask has players in it, the player mask not the ped.
        {"gta.createPed(7)\nprint(#getElementsByType(ELEMENT_PED), #getElementsByType(ELEMENT_PLAYER), #getElementsByType(0) == #getElements(), getPedCount())",
         {"4\t3\ttrue\t4"}},
        {"print(#getClients(), getClient(0).name, getClient(255), select(2, pcall(getClient, 256)))",
         {"3\tClient0\tnil\tindex out of bounds"}},
        {"local c = getClient(1)\nprint(c.player == getClients()[2].player, getClientFromPlayerElement(c.player) == c, c.player.name)",
         {"true\ttrue\tClient1"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.m_Script);
        EXPECT_EQ(Run(row.m_Script), row.m_Printed);
    }
}

TEST_P(ElementScriptLanguageTest, PropertyWritesSendOnlyWhatChanges) {
    ASSERT_EQ(Run(Pick("car = gta.createVehicle(90)\ncar:setColours(1, 2)", "car <- gta.createVehicle(90);\ncar.setColours(1, 2);",
                       "var car = gta.createVehicle(90);\ncar.setColours(1, 2);")),
              Lines{});
    Stream();
    struct Row {
        const char* m_Lua;
        const char* m_Squirrel;
        const char* m_JavaScript;
        uint32_t m_Id;
        size_t m_Messages; // one per client that has the car (a deletion: one per admitted client)
        Lines m_Printed;
    } rows[] = {
        {"car.colour1 = car.colour1", "car.colour1 = car.colour1;", "car.colour1 = car.colour1;", PACKET_VEHICLE_COLOURS, 0, {}},
        {"car.colour1 = 5", "car.colour1 = 5;", "car.colour1 = 5;", PACKET_VEHICLE_COLOURS, 3, {}},
        {"car:setRGBColours(0xFF112233, 0xFF445566)\ncar:setRGBColours(0xFF112233, 0xFF445566)",
         "car.setRGBColours(0xFF112233, 0xFF445566);\ncar.setRGBColours(0xFF112233, 0xFF445566);",
         "car.setRGBColours(0xFF112233, 0xFF445566);\ncar.setRGBColours(0xFF112233, 0xFF445566);", PACKET_VEHICLE_COLOURS, 3, {}},
        {"print(select(2, pcall(function() car.lockedStatus = 7 end)) .. '\\t' .. car.lockedStatus)",
         "try { car.lockedStatus = 7; } catch (e) { print(e + \"\\t\" + car.lockedStatus); }",
         "try { car.lockedStatus = 7; } catch (e) { console.log(e.message + \"\\t\" + car.lockedStatus); }", PACKET_VEHICLE_LOCK, 0,
         {"invalid vehicle lock status\t1"}},
        {"car.locked = true\nprint(car.lockedStatus .. '\\t' .. tostring(car.locked))",
         "car.locked = true;\nprint(car.lockedStatus + \"\\t\" + car.locked);",
         "car.locked = true;\nconsole.log(car.lockedStatus + \"\\t\" + car.locked);", PACKET_VEHICLE_LOCK, 3, {"2\ttrue"}},
        {"car.engine = false", "car.engine = false;", "car.engine = false;", PACKET_VEHICLE_ENGINE, 0, {}},
        {"car:setData('owner', 'Ann')\nprint(car:getData('owner'))", "car.setData(\"owner\", \"Ann\");\nprint(car.getData(\"owner\"));",
         "car.setData(\"owner\", \"Ann\");\nconsole.log(car.getData(\"owner\"));", PACKET_ELEMENT_DATA, 3, {"Ann"}},
        {"car.dimension = 2", "car.dimension = 2;", "car.dimension = 2;", PACKET_ELEMENT_DIMENSION, 3, {}},
        {"gta.time.hour = 25\nprint(gta.time.hour .. '\\t' .. gta.time.day)", "gta.time.hour = 25;\nprint(gta.time.hour + \"\\t\" + gta.time.day);",
         "gta.time.hour = 25;\nconsole.log(gta.time.hour + \"\\t\" + gta.time.day);", PACKET_WORLD_CLOCK, 0, {"1\t1"}},
        {"destroyElement(car)\nprint(car.id .. '\\t' .. tostring(car.isLocal))", "destroyElement(car);\nprint(car.id + \"\\t\" + car.isLocal);",
         "destroyElement(car);\nconsole.log(car.id + \"\\t\" + car.isLocal);", PACKET_ELEMENT_DELETE, 3, {"-1\ttrue"}},
    };
    for (const Row& row : rows) {
        const char* script = Pick(row.m_Lua, row.m_Squirrel, row.m_JavaScript);
        SCOPED_TRACE(script);
        m_Transport.m_Sends.clear();
        EXPECT_EQ(Run(script), row.m_Printed);
        EXPECT_EQ(Sent(row.m_Id).size(), row.m_Messages);
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, ElementScriptLanguageTest,
                         testing::Values(SCRIPTING_VM_LUA, SCRIPTING_VM_SQUIRREL, SCRIPTING_VM_SPIDERMONKEY),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                             return std::string(info.param == SCRIPTING_VM_LUA        ? "Lua"
                                                : info.param == SCRIPTING_VM_SQUIRREL ? "Squirrel"
                                                                                      : "JavaScript");
                         });
