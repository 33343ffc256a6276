// Squirrel resources in the real server: started from server.xml and from the console, their errors
// in the log, a command of theirs reached from a client, exports called from a Lua resource, and the
// bundled example resource.
#include "ResourceServer.h"

#include "Multiplayer/MessageIds.h"
#include "Multiplayer/SessionMessages.h"
#include "TestClient/TestClient.h"

#include <gtest/gtest.h>


namespace {

// Shared limit for client joins and message waits in these tests.
constexpr uint32_t kTimeout = 10000;

class SquirrelResourcesTest : public ::testing::Test {
protected:
    // The names given are the resources to start from the configuration; more is extra
    // configuration text, and a failed start shows the server output.
    void StartServer(const std::vector<std::string>& start, const std::string& more = "") {
        ASSERT_TRUE(m_ResourceServer.Start(start, more)) << m_Server.GetOutput();
    }
    bool HasLine(const std::string& line) { return m_ResourceServer.HasLine(line); }

    // Declared before the two references below, so it is constructed before they are bound to its
    // process and resource writer.
    CResourceServer m_ResourceServer;
    CServerProcess& m_Server = m_ResourceServer.Process();
    const CResourceWriter& m_Resources = m_ResourceServer.Resources();
};

// The handler's client parameter defaults to null so it can also be called without a client; the
// print on load is the line tests wait for to know the script ran.
const char kHello[] = R"(
addCommandHandler("hello", function(command, parameters, client = null) {
    message("hello " + parameters + " from " + thisResource.name);
});
print("sqhello up in " + thisResource.name);
)";

} // namespace

TEST_F(SquirrelResourcesTest, RunsFromTheConfigurationAndTheConsoleAndAnswersClients) {
    // The type is given as lower-case "squirrel" here and as "Squirrel" for the broken resource,
    // and both run as Squirrel.
    m_Resources.WriteFolder("sqhello", MetaXml(ServerScript("main.nut", "squirrel")), {{"main.nut", kHello}});
    m_Resources.WriteFolder("sqbroken", MetaXml(ServerScript("main.nut", "Squirrel")),
                            {{"main.nut", "print(\"first\");\nlocal x = ;\n"}});
    // Only sqhello starts from the configuration; sqbroken is started later from the console.
    StartServer({"sqhello"});
    ASSERT_TRUE(m_Server.WaitForOutput("sqhello up in sqhello")) << m_Server.GetOutput();

    size_t cursor = m_Server.Mark();
    m_Server.SendInput("stop sqhello\n");
    ASSERT_TRUE(m_Server.WaitForOutputAfter(cursor, "STOP: Resource sqhello stopped.")) << m_Server.GetOutput();
    m_Server.SendInput("start sqhello\n");
    // Reusing the mark taken before stop means the load line at start-up cannot satisfy this wait;
    // only the restart can.
    ASSERT_TRUE(m_Server.WaitForOutputAfter(cursor, "sqhello up in sqhello")) << m_Server.GetOutput();

    // A compile error is reported in the Squirrel format, and nothing of the script runs.
    cursor = m_Server.Mark();
    m_Server.SendInput("start sqbroken\n");
    // The "sqvm: '" prefix marks an error reported in the Squirrel format.
    ASSERT_TRUE(m_Server.WaitForOutputAfter(cursor, "sqvm: '")) << m_Server.GetOutput();
    // "first" being absent shows that nothing of the broken script ran.
    EXPECT_FALSE(HasLine("first"));

    CTestClientPool pool;
    CClientSettings settings;
    settings.m_Nickname = "Ann";
    CTestClient ann(pool, settings);
    ASSERT_TRUE(ann.Join("127.0.0.1", m_ResourceServer.GetPort(), kTimeout)) << m_Server.GetOutput();
    const size_t from = ann.GetMessageCount();
    // The command handler joins its parameters and the resource name into one line, "hello world
    // from sqhello", which reaches Ann as chat.
    ASSERT_TRUE(ann.SendCommand("hello", "world"));
    const CReceivedMessage* pChat = ann.WaitForMessage(PACKET_CHAT, kTimeout, from);
    ASSERT_NE(pChat, nullptr) << m_Server.GetOutput();
    CChatToClient chat;
    ASSERT_TRUE(pChat->Decode(chat));
    EXPECT_EQ(chat.m_Text, "hello world from sqhello");

    m_Server.SendInput("quit\n");
    // A console quit must end the process with exit code 0.
    EXPECT_EQ(m_Server.WaitForExit(), 0);
}

TEST_F(SquirrelResourcesTest, ExportsAreSharedWithLuaBothWaysAndRuntimeErrorsAreLogged) {
    // Three exports: one prints, one throws, and one adds its two arguments.
    m_Resources.WriteFolder("sqexports", MetaXml(ServerScript("main.nut", "squirrel")),
                            {{"main.nut", "exportFunction(\"record\", function(text) { print(\"squirrel got \" + text); });\n"
                                          "function fail() { throw \"deliberate\"; }\n"
                                          "exportFunction(\"fail\", fail);\n"
                                          "exportFunction(\"sum\", @(a, b) a + b);\n"}});
    // The dependency on sqexports is what makes its exports available to this Lua script.
    m_Resources.WriteFolder("luacaller",
                            MetaXml("<dependency src=\"sqexports\"/>" + ServerScript("main.lua", "lua")),
                            {{"main.lua", "local r = findResourceByName(\"sqexports\")\n"
                                          "r:getExport(\"record\")(\"from lua\")\n"
                                          "print(\"lua got \" .. r:getExport(\"sum\")(2, 3))\n"
                                          "r:getExport(\"fail\")()\n"
                                          "exportFunction(\"twice\", function(n) return n * 2 end)\n"
                                          "print(\"lua carried on\")\n"}});
    // Starting only sqcaller must bring up luacaller and, through it, sqexports.
    m_Resources.WriteFolder("sqcaller",
                            MetaXml("<dependency src=\"luacaller\"/>" + ServerScript("main.nut", "squirrel")),
                            {{"main.nut", "print(\"squirrel got \" + findResourceByName(\"luacaller\").getExport(\"twice\")(21));\n"}});
    StartServer({"sqcaller"});
    // 21 passed to the Lua export twice gives 42, printed back in Squirrel.
    ASSERT_TRUE(m_Server.WaitForOutput("squirrel got 42")) << m_Server.GetOutput();
    EXPECT_TRUE(HasLine("squirrel got from lua")) << m_Server.GetOutput();
    EXPECT_TRUE(HasLine("lua got 5")) << m_Server.GetOutput();
    // This line follows the throwing call, so the Lua script carried on after the Squirrel error.
    EXPECT_TRUE(HasLine("lua carried on")) << m_Server.GetOutput();
    EXPECT_TRUE(HasLine("sqvm: deliberate.")) << m_Server.GetOutput();
    EXPECT_TRUE(HasLine("Stack Dump:"));
    EXPECT_TRUE(HasLine("[1]: function [fail()] /resources/sqexports/main.nut line [2]")) << m_Server.GetOutput();
    m_Server.SendInput("quit\n");
    EXPECT_EQ(m_Server.WaitForExit(), 0);
}

TEST_F(SquirrelResourcesTest, ElementsAreInstancesOfTheirClasses) {
    // Vehicle model 130 is created at (1, 2, 3), then moved to (4, 5, 6).
    m_Resources.WriteFolder("sqelements", MetaXml(ServerScript("main.nut", "squirrel")),
                            {{"main.nut", "local v = gta.createVehicle(130, Vec3(1, 2, 3));\n"
                                          "print(\"vehicle \" + typeof v + \" \" + (v instanceof Element) + \" \"\n"
                                          "    + (v == getElementFromId(v.id)) + \" \" + v.position.z);\n"
                                          "v.position = Vec3(4, 5, 6);\n"
                                          "print(\"moved \" + v.position.x);\n"}});
    StartServer({"sqelements"});
    // "moved 4" is the last line the script prints, so once it appears the earlier line has also
    // been printed.
    ASSERT_TRUE(m_Server.WaitForOutput("moved 4")) << m_Server.GetOutput();
    // The vehicle's type is Vehicle, it is an instance of Element, the id lookup returns the same
    // object, and its z is 3.
    EXPECT_TRUE(HasLine("vehicle Vehicle true true 3")) << m_Server.GetOutput();
    m_Server.SendInput("quit\n");
    EXPECT_EQ(m_Server.WaitForExit(), 0);
}

TEST_F(SquirrelResourcesTest, AnEndlessScriptIsStoppedAndTheServerCarriesOn) {
    m_Resources.WriteFolder("spinner", MetaXml(ServerScript("main.nut", "squirrel")),
                            {{"main.nut", "addCommandHandler(\"spin\", function(command, parameters, client = null) {\n"
                                          "    try { while (true) {} } catch (e) { print(\"caught\"); }\n"
                                          "});\n"}});
    // The limit of 300 in the configuration bounds how long one script call may run.
    StartServer({"spinner"}, "<scripttimelimit>300</scripttimelimit>");
    size_t cursor = m_Server.Mark();
    // Typing the command at the console calls the handler, whose loop never ends.
    m_Server.SendInput("spin\n");
    ASSERT_TRUE(m_Server.WaitForOutputAfter(cursor, "sqvm: script stopped: it ran longer than 300 ms.")) << m_Server.GetOutput();
    m_Server.SendInput("say still here\n");
    // The server still handles console input after the script was stopped.
    ASSERT_TRUE(m_Server.WaitForOutputAfter(cursor, "still here")) << m_Server.GetOutput();
    // The catch block never printed, so the stop is not an exception the script can catch.
    EXPECT_FALSE(HasLine("caught")) << "scripts cannot catch the stop";
    m_Server.SendInput("quit\n");
    EXPECT_EQ(m_Server.WaitForExit(), 0);
}

TEST_F(SquirrelResourcesTest, TheBundledExampleResourceRuns) {
    m_ResourceServer.AddBundledResource("sqexample");
    StartServer({"sqexample"});
    // The start line names the resource and the Squirrel version it runs on.
    ASSERT_TRUE(m_Server.WaitForOutput("sqexample started (sqexample, Squirrel 3.2 stable)")) << m_Server.GetOutput();

    CTestClientPool pool;
    CClientSettings settings;
    settings.m_Nickname = "Bob";
    CTestClient bob(pool, settings);
    ASSERT_TRUE(bob.Join("127.0.0.1", m_ResourceServer.GetPort(), kTimeout)) << m_Server.GetOutput();
    const size_t from = bob.GetMessageCount();
    // A console command from the resource greets the named player.
    m_Server.SendInput("greet Bob\n");
    const CReceivedMessage* pChat = bob.WaitForMessage(PACKET_CHAT, kTimeout, from);
    ASSERT_NE(pChat, nullptr) << m_Server.GetOutput();
    CChatToClient chat;
    ASSERT_TRUE(pChat->Decode(chat));
    // The greeting counter starts at 1 for the first greeting.
    EXPECT_EQ(chat.m_Text, "Hello, Bob! (greeting 1)");
    // The resource also prints a line once a second has passed.
    EXPECT_TRUE(m_Server.WaitForOutput("sqexample: one second has passed")) << m_Server.GetOutput();
    m_Server.SendInput("quit\n");
    EXPECT_EQ(m_Server.WaitForExit(), 0);
}
