// The element API through real script text in the server's own language VMs, each table once for
// Lua, Squirrel and JavaScript: what scripts print and the messages their changes send (or do not send).
#include "ScriptApiFixture.h"

#include "../Scripting/ScriptingTestUtil.h"

#include "Engine/MemoryStream.h"

using namespace Tessera3D;

namespace {

// Fixture that starts the server, defines the script classes and opens one environment named
// "test" in the VM that VMId() picks. The environment's owner is m_pResource. Run() then feeds it
// script text and returns only the log lines that text produced.
class ElementScriptFixture : public ScriptApiTest {
protected:
    // Lua by default. The parameterised subclass overrides this, so SetUp() and Run() use
    // whichever VM the test parameter names.
    virtual uint32_t VMId() const { return SCRIPTING_VM_LUA; }

    // Each ASSERT here stops SetUp(). m_pEnvironment then stays null or unset, and TearDown() only
    // destroys an environment that was really created.
    void SetUp() override {
        Start();
        // After the configuration, which reads the colour tables through the archive's context.
        m_pLog = std::make_unique<ScriptingTest::CLogCapture>();
        // The classes must be defined before CreateEnvironment, because scripts refer to them
        // (gta, Vec3, the ELEMENT_ constants) from their first line.
        ASSERT_TRUE(m_Server.GetScripting().DefineClasses());
        m_pEnvironment = m_Server.GetScripting().FindVM(VMId())->CreateEnvironment("test");
        ASSERT_NE(m_pEnvironment, nullptr);
        // Ties the environment to the fixture's resource so elements the scripts create belong to
        // it.
        m_pEnvironment->SetOwner(m_pResource.Get());
    }
    // The environment is destroyed before the log capture is released.
    void TearDown() override {
        if (m_pEnvironment) m_pEnvironment->Destroy();
        m_pLog.reset();
    }

    // Runs the text; the lines it printed (or the error it stopped with) since the last run.
    std::vector<std::string> Run(const std::string& text) {
        // Remembers how many lines the log already holds, so a run only reports its own output.
        // With 5 lines captured before and 2 printed by the script, the loop below reads indices 5
        // and 6.
        const size_t before = m_pLog->Lines().size();
        auto pStream = MakeStrong<CMemoryStream>(text.data(), text.size());
        // The chunk name's extension follows the VM: .lua for Lua, .nut for Squirrel, and .js for
        // any other VM.
        m_pEnvironment->DoFile(pStream.Get(), VMId() == SCRIPTING_VM_LUA ? "test.lua" : VMId() == SCRIPTING_VM_SQUIRREL ? "test.nut" : "test.js");
        std::vector<std::string> lines = m_pLog->Lines();
        std::vector<std::string> out;
        for (size_t i = before; i < lines.size(); ++i) {
            // Only INFO and ERROR lines are kept, minus their padded prefix; rfind(prefix, 0) == 0
            // is a starts-with test. "[INFO]    true\t90" comes back as "true\t90", and lines at
            // any other level are dropped.
            for (const char* prefix : {"[INFO]    ", "[ERROR]   "})
                if (lines[i].rfind(prefix, 0) == 0) out.push_back(lines[i].substr(strlen(prefix)));
        }
        return out;
    }

    // Created in SetUp() after Start(), so it captures script output and errors from then until
    // TearDown().
    std::unique_ptr<ScriptingTest::CLogCapture> m_pLog;
    // Null until SetUp() creates it. Every Run() in a test shares it, so globals set by one script
    // are seen by the next.
    CScriptEnvironment* m_pEnvironment = nullptr;
};

using Lines = std::vector<std::string>;

// The same property table in each language.
class ElementScriptLanguageTest : public ElementScriptFixture, public testing::WithParamInterface<uint32_t> {
protected:
    // The test parameter, one of the three VM ids passed to INSTANTIATE_TEST_SUITE_P, selects the
    // VM for SetUp() and Run().
    uint32_t VMId() const override { return GetParam(); }
    // Returns the text written for the current language: Lua, Squirrel, or the third argument for
    // any other VM. Calls that omit the JavaScript text therefore get an empty script under
    // JavaScript.
    const char* Pick(const char* lua, const char* squirrel, const char* javaScript = "") const {
        return GetParam() == SCRIPTING_VM_LUA ? lua : GetParam() == SCRIPTING_VM_SQUIRREL ? squirrel : javaScript;
    }
};

} // namespace

// Each language prints values alike through `show` (tab-separated, null for nothing, whole numbers
// without a fraction) and catches a failed call's error text with `failure`, so one list of expected
// lines serves every language: the native error texts must come through each binding unchanged.
const char kShowLua[] = R"(
function show(...)
    local values = table.pack(...)
    for i = 1, values.n do
        local v = values[i]
        if math.type(v) == 'float' and v == math.floor(v) then v = math.tointeger(v) end
        values[i] = v == nil and 'null' or tostring(v)
    end
    print(table.concat(values, '\t', 1, values.n))
end
function failure(f, ...)
    local ok, e = pcall(f, ...)
    return ok and 'no error' or e
end
)";
// Squirrel's acall takes the call's environment as the array's first element, which is why
// failure() puts `this` before the forwarded arguments. show() prints null for a null value and
// tostring() for everything else.
const char kShowSquirrel[] = R"(
function show(...) {
    local line = "";
    foreach (i, v in vargv) line += (i > 0 ? "\t" : "") + (v == null ? "null" : v.tostring());
    print(line);
}
function failure(f, ...) {
    local args = [this];
    args.extend(vargv);
    try { f.acall(args); } catch (e) { return e; }
    return "no error";
}
)";
// Both null and undefined print as null, so a missing property and a null return read alike.
// failure() returns an Error's message alone, without its name, to match the other languages'
// texts.
const char kShowJavaScript[] = R"(
function show(...values) {
    console.log(values.map(v => v === null || v === undefined ? "null" : String(v)).join("\t"));
}
function failure(f, ...args) {
    try { f(...args); } catch (e) { return e instanceof Error ? e.message : String(e); }
    return "no error";
}
)";

// The helper definitions must run silently and without error, or every row's output would be off.
// The rows then run in order in the same environment: `car` from the first row is a global used by
// later rows, and each created element stays, so counts build on the rows before.
TEST_P(ElementScriptLanguageTest, CreationQueriesAndErrors) {
    ASSERT_EQ(Run(Pick(kShowLua, kShowSquirrel, kShowJavaScript)), Lines{});
    // One script per language and the lines it must print. Each printed line is show()'s
    // tab-separated output or an error text.
    struct Row {
        const char* m_Lua;
        const char* m_Squirrel;
        const char* m_JavaScript;
        Lines m_Printed;
    } rows[] = {
        // Creation with the defaults: at the origin, unowned by any client, the server's stream distances.
        {"car = gta.createVehicle(90)\nlocal p = car.position\n"
         "show(car.type == ELEMENT_VEHICLE, car.modelIndex, p.x, p.y, p.z, car.isLocal, car.parent, car.streamInDistance)",
         "car <- gta.createVehicle(90);\nlocal p = car.position;\n"
         "show(car.type == ELEMENT_VEHICLE, car.modelIndex, p.x, p.y, p.z, car.isLocal, car.parent, car.streamInDistance);",
         "var car = gta.createVehicle(90);\nvar p = car.position;\n"
         "show(car.type == ELEMENT_VEHICLE, car.modelIndex, p.x, p.y, p.z, car.isLocal, car.parent, car.streamInDistance);",
         {"true\t90\t0\t0\t0\tfalse\tnull\t100"}},
        {"local b = gta.createBlip(3, Vec3(1, 2, 3))\nshow(b.type, b.position.z, b.parent)",
         "local b = gta.createBlip(3, Vec3(1, 2, 3));\nshow(b.type, b.position.z, b.parent);",
         "var b = gta.createBlip(3, new Vec3(1, 2, 3));\nshow(b.type, b.position.z, b.parent);", {"258\t3\tnull"}},
        {"local b = gta.createBlipAttachedTo(car, 1)\nshow(b.type == ELEMENT_BLIP, b.parent == car)",
         "local b = gta.createBlipAttachedTo(car, 1);\nshow(b.type == ELEMENT_BLIP, b.parent == car);",
         "var b = gta.createBlipAttachedTo(car, 1);\nshow(b.type == ELEMENT_BLIP, b.parent == car);", {"true\ttrue"}},
        {"local k = gta.createPickup(1240)\nshow(k.type == ELEMENT_PICKUP, k.position.x, k.streamInDistance, k.streamOutDistance)",
         "local k = gta.createPickup(1240);\nshow(k.type == ELEMENT_PICKUP, k.position.x, k.streamInDistance, k.streamOutDistance);",
         "var k = gta.createPickup(1240);\nshow(k.type == ELEMENT_PICKUP, k.position.x, k.streamInDistance, k.streamOutDistance);",
         {"true\t0\t50\t100"}},
        // The other kinds (markers have no type constant: their type is 8194).
        {"show(gta.createBuilding(100).type == ELEMENT_BUILDING, gta.createObject(101, Vec3(0, 5, 0)).position.y,\n"
         "     gta.createSphere(Vec3(1, 1, 1)).type == 8194, gta.createDummyElement(Vec3(0, 0, 9)).position.z)",
         "show(gta.createBuilding(100).type == ELEMENT_BUILDING, gta.createObject(101, Vec3(0, 5, 0)).position.y,\n"
         "     gta.createSphere(Vec3(1, 1, 1)).type == 8194, gta.createDummyElement(Vec3(0, 0, 9)).position.z);",
         "show(gta.createBuilding(100).type == ELEMENT_BUILDING, gta.createObject(101, new Vec3(0, 5, 0)).position.y,\n"
         "     gta.createSphere(new Vec3(1, 1, 1)).type == 8194, gta.createDummyElement(new Vec3(0, 0, 9)).position.z);",
         {"true\t5\ttrue\t9"}},
        // Errors: the creation's own texts, the argument checks, and calls the game does not have.
        {"show(failure(gta.createPickup, 1240, Vec3(0, 0, 0), 0))", "show(failure(gta.createPickup, 1240, Vec3(0, 0, 0), 0));",
         "show(failure(gta.createPickup, 1240, new Vec3(0, 0, 0), 0));", {"Pickup type 0 is invalid"}},
        {"show(failure(gta.createVehicle, 'car'))", "show(failure(gta.createVehicle, \"car\"));",
         "show(failure(gta.createVehicle, \"car\"));", {"Expected integer for argument 1"}},
        {"show(failure(gta.createBlipAttachedTo, nil, 1))", "show(failure(gta.createBlipAttachedTo, null, 1));",
         "show(failure(gta.createBlipAttachedTo, null, 1));", {"Expected Element for argument 1"}},
        {"show(failure(destroyElement, nil), failure(destroyElement, getClient(0)))",
         "show(failure(destroyElement, null), failure(destroyElement, getClient(0)));",
         "show(failure(destroyElement, null), failure(destroyElement, getClient(0)));",
         {"Expected Element for argument 1\tExpected Element for argument 1"}},
        {"show(failure(gta.quickMatch, getClient(0), 1, 2))", "show(failure(gta.quickMatch, getClient(0), 1, 2));",
         "show(failure(gta.quickMatch, getClient(0), 1, 2));", {"GTA IV specific function."}},
        // Queries.
        {"show(getElementFromId(-1), getElementFromId(INVALID_NETWORK_ID), localPlayer, getElementFromId(car.id) == car)",
         "show(getElementFromId(-1), getElementFromId(INVALID_NETWORK_ID), localPlayer, getElementFromId(car.id) == car);",
         "show(getElementFromId(-1), getElementFromId(INVALID_NETWORK_ID), localPlayer, getElementFromId(car.id) == car);",
         {"null\tnull\tnull\ttrue"}},
        {"car.name = 'Cab'\nshow(getElementFromName('Cab') == car, getElementFromName('cab'))",
         "car.name = \"Cab\";\nshow(getElementFromName(\"Cab\") == car, getElementFromName(\"cab\"));",
         "car.name = \"Cab\";\nshow(getElementFromName(\"Cab\") == car, getElementFromName(\"cab\"));", {"true\tnull"}},
        // Three players at the start, a ped now: the ped mask has players in it, the player mask not the ped.
        {"gta.createPed(7)\n"
         "show(#getElementsByType(ELEMENT_PED), #getElementsByType(ELEMENT_PLAYER), #getElementsByType(0) == #getElements(), getPedCount())",
         "gta.createPed(7);\n"
         "show(getElementsByType(ELEMENT_PED).len(), getElementsByType(ELEMENT_PLAYER).len(), getElementsByType(0).len() == getElements().len(), getPedCount());",
         "gta.createPed(7);\n"
         "show(getElementsByType(ELEMENT_PED).length, getElementsByType(ELEMENT_PLAYER).length, getElementsByType(0).length == getElements().length, getPedCount());",
         {"4\t3\ttrue\t4"}},
        // A player nobody plays counts among the players; the mask of every kind holds everything there is.
        {"local p = gta.createPlayer(0)\n"
         "show(p.type == ELEMENT_PLAYER, getPlayerCount(), #getElementsByType(ELEMENT_VEHICLE), getElementsByType(0)[1] == getElements()[1], getElementCount())",
         "local p = gta.createPlayer(0);\n"
         "show(p.type == ELEMENT_PLAYER, getPlayerCount(), getElementsByType(ELEMENT_VEHICLE).len(), getElementsByType(0)[0] == getElements()[0], getElementCount());",
         "var p = gta.createPlayer(0);\n"
         "show(p.type == ELEMENT_PLAYER, getPlayerCount(), getElementsByType(ELEMENT_VEHICLE).length, getElementsByType(0)[0] == getElements()[0], getElementCount());",
         {"true\t4\t1\ttrue\t13"}},
        // Clients.
        {"show(#getClients(), getClient(0).name, getClient(255), failure(getClient, 256))",
         "show(getClients().len(), getClient(0).name, getClient(255), failure(getClient, 256));",
         "show(getClients().length, getClient(0).name, getClient(255), failure(getClient, 256));",
         {"3\tClient0\tnull\tindex out of bounds"}},
        {"local c = getClient(1)\nshow(c.player == getClients()[2].player, getClientFromPlayerElement(c.player) == c, c.player.name)",
         "local c = getClient(1);\nshow(c.player == getClients()[1].player, getClientFromPlayerElement(c.player) == c, c.player.name);",
         "var c = getClient(1);\nshow(c.player == getClients()[1].player, getClientFromPlayerElement(c.player) == c, c.player.name);",
         {"true\ttrue\tClient1"}},
    };
    // SCOPED_TRACE puts the failing script's text into any failure message. Rows cannot be
    // reordered freely: getElementCount() expecting 13 fits the three starting players plus the
    // ten elements created by the rows up to that one (car, two blips, pickup, building, object,
    // sphere, dummy, ped, player).
    for (const Row& row : rows) {
        const char* script = Pick(row.m_Lua, row.m_Squirrel, row.m_JavaScript);
        SCOPED_TRACE(script);
        EXPECT_EQ(Run(script), row.m_Printed);
    }
}

// Creates a car with colours 1 and 2, then streams it. Each row must then send exactly one message
// per client for a real change and none for a write that changes nothing. For example, setting
// colour1 to its current value sends 0, and the same setRGBColours call made twice sends 3, not 6.
TEST_P(ElementScriptLanguageTest, PropertyWritesSendOnlyWhatChanges) {
    // Setup must print nothing, so the rows' expected lines hold only their own output.
    ASSERT_EQ(Run(Pick("car = gta.createVehicle(90)\ncar:setColours(1, 2)", "car <- gta.createVehicle(90);\ncar.setColours(1, 2);",
                       "var car = gta.createVehicle(90);\ncar.setColours(1, 2);")),
              Lines{});
    // Run after the car exists so the clients have it. The rows' counts of 3 rely on this, per the
    // m_Messages comment.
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
    // Rows share the car and the world state, so a rejected lock status (7) leaves lockedStatus at
    // 1 for the next row. Setting `locked` then yields status 2. The last row destroys the car,
    // after which its id reads -1.
    for (const Row& row : rows) {
        const char* script = Pick(row.m_Lua, row.m_Squirrel, row.m_JavaScript);
        SCOPED_TRACE(script);
        // Cleared before every row so Sent() counts only messages caused by this row's script,
        // filtered to the row's packet id.
        m_Transport.m_Sends.clear();
        EXPECT_EQ(Run(script), row.m_Printed);
        EXPECT_EQ(Sent(row.m_Id).size(), row.m_Messages);
    }
}

// Runs every test of ElementScriptLanguageTest once per VM. The name generator appends Lua,
// Squirrel or JavaScript; SCRIPTING_VM_SPIDERMONKEY falls to the last branch and is named
// JavaScript.
INSTANTIATE_TEST_SUITE_P(Languages, ElementScriptLanguageTest,
                         testing::Values(SCRIPTING_VM_LUA, SCRIPTING_VM_SQUIRREL, SCRIPTING_VM_SPIDERMONKEY),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                             return std::string(info.param == SCRIPTING_VM_LUA        ? "Lua"
                                                : info.param == SCRIPTING_VM_SQUIRREL ? "Squirrel"
                                                                                      : "JavaScript");
                         });
