// Lua resources in the real server: scripts print, take console commands, wait on timers and
// threads, see the game's constants, keep their globals to themselves, reach streams, XML and vectors,
// and a runaway script is stopped after the configured budget while the server goes on.
#include "ResourceServer.h"

#include "Multiplayer/MessageIds.h"
#include "Multiplayer/SessionMessages.h"
#include "TestClient/TestClient.h"

#include <gtest/gtest.h>


namespace {

// Each test writes its resources into a private server folder and then starts the server process
// with them.
class LuaResourcesTest : public ::testing::Test {
protected:
    // Every resource here holds one server script, main.lua, described by a generated meta file.
    void WriteLua(const std::string& name, const std::string& script) {
        m_Resources.WriteFolder(name, MetaXml(ServerScript("main.lua", "lua")), {{"main.lua", script}});
    }

    // The extra text is added to the server configuration, as the runaway test does with its
    // script time limit.
    void StartServer(const std::vector<std::string>& start, const std::string& more = "") {
        ASSERT_TRUE(m_ResourceServer.Start(start, more)) << m_Server.GetOutput();
    }
    // Checks the output for a whole line; tests use WaitForOutput instead for lines printed later
    // by timers, threads or commands.
    bool HasLine(const std::string& line) { return m_ResourceServer.HasLine(line); }

    // Must stay declared before the two references below, which are bound to its process and
    // resource writer during construction.
    CResourceServer m_ResourceServer;
    CServerProcess& m_Server = m_ResourceServer.Process();
    const CResourceWriter& m_Resources = m_ResourceServer.Resources();
};

// The second resource reads the global set by the first and sees nil, so each resource keeps its
// own globals.
TEST_F(LuaResourcesTest, ScriptsPrintTakeCommandsAndWaitOnTimersAndThreads) {
    WriteLua("first", R"(
secret = "first's"
print("loaded", 1, nil, math.type(GAME_GTA_III), PED_COP)
addCommandHandler("greet", function(command, text, client)
    print("greet", command, text, secret)
end)
setTimeout(function(word) print("timer", word) end, 50, "fired")
thread.create(function()
    print("thread started")
    thread.wait(50)
    print("thread resumed")
end)
)");
    WriteLua("second", R"(print("second sees", secret))");
    StartServer({"first", "second"});
    // print joins its arguments with tabs and prints nil as "nil"; the game constant is a Lua
    // integer.
    EXPECT_TRUE(HasLine("loaded\t1\tnil\tinteger\t1")) << m_Server.GetOutput();
    EXPECT_TRUE(HasLine("thread started"));
    EXPECT_TRUE(HasLine("second sees\tnil"));
    // The timer and the thread each wait 50 before printing, so these lines are awaited rather
    // than expected at once.
    EXPECT_TRUE(m_Server.WaitForOutput("timer\tfired")) << m_Server.GetOutput();
    EXPECT_TRUE(m_Server.WaitForOutput("thread resumed")) << m_Server.GetOutput();
    // The handler gets the command name and the rest of the line, and still sees the global secret
    // of its own resource.
    m_Server.SendInput("greet the world\n");
    EXPECT_TRUE(m_Server.WaitForOutput("greet\tgreet\tthe world\tfirst's")) << m_Server.GetOutput();
}

// The export double prints the name of the resource it belongs to even when called from user, and
// both call forms give 21 to 42 and 4 to 8.
TEST_F(LuaResourcesTest, ExportsRunInTheirResourceAndStreamsXmlAndVectorsWork) {
    WriteLua("maths", R"(
exportFunction("double", function(x) print("double runs in", thisResource.name); return x * 2 end)
)");
    m_Resources.WriteFolder("user", MetaXml(ServerScript("main.lua", "lua")),
                            {{"main.lua", R"(
local maths = findResourceByName("maths")
print("export", maths:getExport("double")(21), maths.exports.double(4), thisResource.name)
local stream = openFile("data.xml")
print("stream", stream.length == #loadTextFile("data.xml"), stream:is_a(Stream))
local doc = XmlDocument()
doc:load(stream)
stream:close()
local root = doc.rootElement
print("xml", root.name, root.childrenCount, root.children[1]:getIntegerAttribute("n"), root.attributes.kind)
local v = Vec3(1, 2, 3)
print("vector", tostring(v), v.x + v.y + v.z)
)"},
                             {"data.xml", "<root kind=\"list\"><item n=\"7\"/><item n=\"8\"/></root>"}});
    StartServer({"maths", "user"});
    // The XML root has two item children; the first has n="7", and the root's kind attribute is
    // "list".
    for (const char* line : {"double runs in\tmaths", "export\t42\t8\tuser", "stream\ttrue\ttrue", "xml\troot\t2\t7\tlist"})
        EXPECT_TRUE(HasLine(line)) << line << "\n" << m_Server.GetOutput();
    // tostring on Vec3 gives three decimals per axis; the sum 1 + 2 + 3 is a float, printed as
    // "6.0".
    EXPECT_TRUE(HasLine("vector\tX: 1.000 Y: 2.000 Z: 3.000\t6.0")) << m_Server.GetOutput();
}

// Copies the bundled welcome resource into the server's resource folder before starting it.
TEST_F(LuaResourcesTest, TheBundledExampleAnswersThePlayerAndTheConsole) {
    m_ResourceServer.AddBundledResource("welcome");
    StartServer({"welcome"});
    EXPECT_TRUE(HasLine("The welcome resource is running.")) << m_Server.GetOutput();
    m_Server.SendInput("hello\n");
    EXPECT_TRUE(m_Server.WaitForOutput("Hello from the console!")) << m_Server.GetOutput();

    CTestClientPool pool;
    CClientSettings settings;
    settings.m_Nickname = "Ann";
    CTestClient ann(pool, settings);
    ASSERT_TRUE(ann.Join("127.0.0.1", m_ResourceServer.GetPort(), 10000)) << m_Server.GetOutput();
    // Counting first lets the wait match only the answer to the hello command sent next.
    const size_t from = ann.GetMessageCount();
    ASSERT_TRUE(ann.SendCommand("hello"));
    const CReceivedMessage* pChat = ann.WaitForMessage(PACKET_CHAT, 10000, from);
    ASSERT_NE(pChat, nullptr) << m_Server.GetOutput();
    CChatToClient chat;
    ASSERT_TRUE(pChat->Decode(chat));
    EXPECT_EQ(chat.m_Text, "Hello, Ann! Welcome to the server.");
}

// An element keeps one Lua object: the value from createVehicle equals the one found again by its
// id.
TEST_F(LuaResourcesTest, ElementsKeepOneIdentityAndTheirClasses) {
    WriteLua("elements", R"(
local v = gta.createVehicle(130, Vec3(1, 2, 3))
print("vehicle", getmetatable(v).__name, v:is_a(Element), v == getElementFromId(v.id), v.position.z)
v.position = Vec3(4, 5, 6)
print("moved", v.position.x, pcall(function() v.nosuch = 1 end))
)");
    StartServer({"elements"});
    EXPECT_TRUE(HasLine("vehicle\tVehicle\ttrue\ttrue\t3.0")) << m_Server.GetOutput();
    EXPECT_TRUE(HasLine("moved\t4.0\tfalse\t[string \"/resources/elements/main.lua\"]:5: property 'nosuch' not found"))
        << m_Server.GetOutput();
}

// The inner pcall cannot catch the stop: the outer loop never gets to go round again, the resource
// fails to load, and the resource after it still answers a command.
TEST_F(LuaResourcesTest, ARunawayScriptIsStoppedAndTheServerGoesOn) {
    WriteLua("runaway", "print('looping')\nwhile true do pcall(function() while true do end end) end");
    WriteLua("after", "addCommandHandler('alive', function() print('still alive') end)");
    StartServer({"runaway", "after"}, "<scripttimelimit>300</scripttimelimit>");
    EXPECT_TRUE(HasLine("SCRIPT ERROR: [string \"/resources/runaway/main.lua\"]:2: script stopped: it ran longer than 300 ms"))
        << m_Server.GetOutput();
    EXPECT_TRUE(HasLine("START: Resource runaway failed to load!")) << m_Server.GetOutput();
    m_Server.SendInput("alive\n");
    EXPECT_TRUE(m_Server.WaitForOutput("still alive")) << m_Server.GetOutput();
}

} // namespace
