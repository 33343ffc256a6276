// JavaScript resources in the real server: started from server.xml and from the console, a command
// reached from the console and from a client, errors in the log, and exports between JavaScript and
// Lua resources in both directions.
#include "ResourceServer.h"

#include "Multiplayer/SessionMessages.h"
#include "TestClient/TestClient.h"

#include <gtest/gtest.h>

namespace {

// Passed as the timeout both for joining Ann and for waiting on the chat message that answers her
// command.
constexpr uint32_t kTimeout = 10000;

// A command that answers whoever typed it (the console is a client of its own, named "Console").
const char kGreeter[] =
    "addCommandHandler('jshello', function (command, text, client) {\n"
    "    messageClient('JS hello ' + text, client);\n"
    "    console.log(client.name + ' said ' + text);\n"
    "});\n"
    "console.log('greeter ready in ' + thisResource.name);\n";

// Each test owns a fresh CResourceServer, so resource folders written by one test never reach
// another.
class JavaScriptResourcesTest : public ::testing::Test {
protected:
    // Writes the greeter resource: a meta file naming greeter.js as a JavaScript server script,
    // plus the script itself from kGreeter.
    void WriteGreeter() const {
        m_Server.Resources().WriteFolder("greeter", MetaXml(ServerScript("greeter.js", "javascript")),
                                         {{"greeter.js", kGreeter}});
    }
    // The server's captured console output, streamed after failed assertions so the log explains
    // the failure.
    std::string Output() { return m_Server.Process().GetOutput(); }

    CResourceServer m_Server;
};

} // namespace

// The console runs the command as a client named "Console", so the handler logs "Console said
// ..."; a real client gets the reply as chat instead.
TEST_F(JavaScriptResourcesTest, AResourceFromTheConfigurationAndItsCommandFromConsoleAndClient) {
    WriteGreeter();
    ASSERT_TRUE(m_Server.Start({"greeter"})) << Output();
    EXPECT_TRUE(m_Server.HasConsecutiveLines({"START: Starting resource greeter...", "greeter ready in greeter",
                                              "START: Resource greeter started."}))
        << Output();
    // The text after the command name reaches the handler as one argument, so "jshello from the
    // console" logs "Console said from the console".
    ASSERT_TRUE(m_Server.Type({"jshello from the console"})) << Output();
    EXPECT_TRUE(m_Server.HasConsecutiveLines({"Console said from the console"})) << Output();

    CTestClientPool pool;
    CClientSettings settings;
    settings.m_Nickname = "Ann";
    CTestClient ann(pool, settings);
    ASSERT_TRUE(ann.Join("127.0.0.1", m_Server.GetPort(), kTimeout)) << Output();
    // Taking the message count before the command makes WaitForMessage skip any chat Ann got while
    // joining and match only the reply.
    const size_t from = ann.GetMessageCount();
    ASSERT_TRUE(ann.SendCommand("jshello", "from Ann"));
    const CReceivedMessage* pChat = ann.WaitForMessage(PACKET_CHAT, kTimeout, from);
    ASSERT_NE(pChat, nullptr) << Output();
    CChatToClient chat;
    ASSERT_TRUE(pChat->Decode(chat));
    EXPECT_EQ(chat.m_Text, "JS hello from Ann");
    // The handler also logs the client's nickname on the server, so the same command is seen from
    // both ends.
    EXPECT_TRUE(m_Server.Process().WaitForOutput("Ann said from Ann")) << Output();
}

// Neither resource is in the configuration here; both are started by typing on the console.
TEST_F(JavaScriptResourcesTest, AResourceStartedFromTheConsoleAndItsErrorsInTheLog) {
    WriteGreeter();
    m_Server.Resources().WriteFolder("broken", MetaXml(ServerScript("broken.js", "javascript")),
                                     {{"broken.js", "console.log('before');\n  missingFunction();\n"}});
    ASSERT_TRUE(m_Server.Start({})) << Output();
    ASSERT_TRUE(m_Server.Type({"start greeter", "jshello again"})) << Output();
    EXPECT_TRUE(m_Server.HasConsecutiveLines({"greeter ready in greeter", "START: Resource greeter started."})) << Output();
    EXPECT_TRUE(m_Server.HasConsecutiveLines({"Console said again"})) << Output();
    // The broken script runs to its second line: "before" is printed, then the call to an
    // undefined function is reported.
    ASSERT_TRUE(m_Server.Type({"start broken"})) << Output();
    EXPECT_TRUE(m_Server.HasConsecutiveLines({"before", "missingFunction is not defined", "File: /resources/broken/broken.js Line: 2 Column: 3"}))
        << Output();
    // Stopped, its command is gone with it.
    ASSERT_TRUE(m_Server.Type({"stop greeter", "jshello gone"})) << Output();
    // Once greeter is stopped, typing jshello finds no handler, so no "Console said gone" line
    // appears.
    EXPECT_FALSE(m_Server.HasConsecutiveLines({"Console said gone"})) << Output();
}

// The chain runs Lua to JavaScript to Lua: luacaller depends on jsmiddle, which depends on
// luaprovider.
TEST_F(JavaScriptResourcesTest, ExportsBetweenLuaAndJavaScript) {
    const CResourceWriter& resources = m_Server.Resources();
    resources.WriteFolder("luaprovider", MetaXml(ServerScript("main.lua", "lua")),
                          {{"main.lua", "exportFunction('double', function(x) return x * 2 end)\n"}});
    resources.WriteFolder(
        "jsmiddle", MetaXml(R"(<dependency src="luaprovider"/>)" + ServerScript("main.js", "javascript")),
        {{"main.js", "const lua = findResourceByName('luaprovider');\n"
                     "console.log('js got ' + lua.getExport('double')(21));\n"
                     "exportFunction('greet', function (name, values) { return 'hi ' + name + ' ' + values.join('+'); });\n"}});
    resources.WriteFolder(
        "luacaller", MetaXml(R"(<dependency src="jsmiddle"/>)" + ServerScript("main.lua", "lua")),
        {{"main.lua", "print('lua got ' .. findResourceByName('jsmiddle'):getExport('greet')('lua', {1, 2}))\n"}});
    // Only luacaller is named; its dependencies are started before it, which the expected line
    // order checks.
    ASSERT_TRUE(m_Server.Start({"luacaller"})) << Output();
    // jsmiddle calls the Lua export double(21) and logs 42; luacaller passes 'lua' and the Lua
    // table {1, 2}, which arrives as a JavaScript array whose join gives "1+2".
    EXPECT_TRUE(m_Server.HasConsecutiveLines({"START: Resource luaprovider started.", "js got 42",
                                              "START: Resource jsmiddle started.", "lua got hi lua 1+2",
                                              "START: Resource luacaller started."}))
        << Output();
}
