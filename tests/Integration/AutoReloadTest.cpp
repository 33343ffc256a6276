// Reload on save: a running resource's saved script runs at once, a script that does not compile
// leaves the running version in place, state crosses the restart, resource folders come and go
// without "refresh", and a burst of saves restarts once. Then the resource template.
#include "ResourceServer.h"
#include "ScriptLanguages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

const char kAutoReload[] = "<autoreload>true</autoreload>";

// A script that says which version runs and what state it received, registers a command "which"
// answering with its version and, when it stops, hands on a count one higher than it received.
SScriptText Versioned(const std::string& tag) {
    return {
        "local state = getReloadState()\n"
        "print('" + tag + " started, state ' .. (state and (tostring(state.count) .. ' ' .. state.items[2]) or 'none'))\n"
        "addCommandHandler('which', function() print('" + tag + " here') end)\n"
        "bindEventHandler('OnResourceStop', thisResource, function(event, resource, restarting)\n"
        "    setReloadState({count = (state and state.count or 0) + 1, items = {'a', 'b'}})\n"
        "end)\n",
        "const state = getReloadState();\n"
        "console.log('" + tag + " started, state ' + (state ? state.count + ' ' + state.items[1] : 'none'));\n"
        "addCommandHandler('which', function() { console.log('" + tag + " here'); });\n"
        "bindEventHandler('OnResourceStop', thisResource, function(event, resource, restarting) {\n"
        "    setReloadState({count: (state ? state.count : 0) + 1, items: ['a', 'b']});\n"
        "});\n",
        "local state = getReloadState();\n"
        "print(\"" + tag + " started, state \" + (state != null ? state.count + \" \" + state.items[1] : \"none\"));\n"
        "addCommandHandler(\"which\", function(command, text, client = null) { print(\"" + tag + " here\"); });\n"
        "bindEventHandler(\"OnResourceStop\", thisResource, function(event, resource, restarting) {\n"
        "    setReloadState({count = (state != null ? state.count : 0) + 1, items = [\"a\", \"b\"]});\n"
        "});\n",
    };
}

// Line 2 does not compile in any of the languages.
const SScriptText kBroken = {
    "print('fine so far')\nlocal x = = 1\n",
    "console.log('fine so far');\nlet x = = 1;\n",
    "print(\"fine so far\");\nlocal x = = 1;\n",
};

class AutoReloadTest : public CResourceConsoleTest<CScriptLanguageTest> {
protected:
    void Save(const std::string& resource, const SScriptText& script) {
        m_Resources.WriteFile("resources/" + resource + "/" + FileName("main"), Text(script));
    }
};

TEST_P(AutoReloadTest, ASavedScriptRunsAndABrokenOneLeavesTheRunningVersion) {
    WriteScriptResource(m_Resources, "live", Versioned("v1"));
    StartServer({"live"}, kAutoReload);
    ASSERT_TRUE(WaitForOutput("v1 started, state none")) << Output();

    Save("live", Versioned("v2"));
    ASSERT_TRUE(WaitForOutput("v2 started, state 1 b")) << Output();

    // The error names the file and its line; the old version keeps running and answering.
    size_t cursor = m_Server.Process().Mark();
    Save("live", kBroken);
    ASSERT_TRUE(m_Server.Process().WaitForOutputAfter(cursor, "RELOAD: Resource live keeps running its previous version!")) << Output();
    const std::string output = Output();
    const std::string file = "/resources/live/" + FileName("main");
    const std::string errorPlace = std::string(Language().m_Name) == "Lua"        ? file + "\"]:2:"
                                   : std::string(Language().m_Name) == "JavaScript" ? "File: " + file + " Line: 2"
                                                                                    : "'" + file + "' (Ln:2";
    EXPECT_NE(output.find(errorPlace), std::string::npos) << output;
    EXPECT_EQ(output.find("fine so far"), std::string::npos) << "the broken version ran:\n" << output;
    Type({"which"});
    EXPECT_TRUE(m_Server.HasLine("v2 here")) << Output();

    // The next save tries again, and the state of the run that kept going is handed on.
    Save("live", Versioned("v3"));
    ASSERT_TRUE(WaitForOutput("v3 started, state 2 b")) << Output();
    Type({"which"});
    EXPECT_TRUE(m_Server.HasLine("v3 here")) << Output();
}

// Functions, objects, values past 256 KB and values that contain themselves are refused with an
// error the script can catch; the plain data set before them is what the next run receives.
const SScriptText kRefusals = {
    "local got = getReloadState()\n"
    "print('received ' .. tostring(got and got.text))\n"
    "setReloadState({text = 'kept'})\n"
    "local cyclic = {} cyclic.self = cyclic\n"
    "for _, value in ipairs({function() end, {inner = thisResource}, string.rep('x', 300 * 1024), cyclic}) do\n"
    "    print('refused: ' .. tostring(not pcall(setReloadState, value)))\n"
    "end\n",
    "const got = getReloadState();\n"
    "console.log('received ' + (got ? got.text : 'nil'));\n"
    "setReloadState({text: 'kept'});\n"
    "const cyclic = {}; cyclic.self = cyclic;\n"
    "for (const value of [function() {}, {inner: thisResource}, 'x'.repeat(300 * 1024), cyclic]) {\n"
    "    let refused = false;\n"
    "    try { setReloadState(value); } catch (e) { refused = true; }\n"
    "    console.log('refused: ' + refused);\n"
    "}\n",
    "local got = getReloadState();\n"
    "print(\"received \" + (got != null ? got.text : \"nil\"));\n"
    "setReloadState({text = \"kept\"});\n"
    "local cyclic = {}; cyclic.self <- cyclic;\n"
    "local big = \"x\"; while (big.len() < 300 * 1024) big += big;\n"
    "foreach (value in [function() {}, {inner = thisResource}, big, cyclic]) {\n"
    "    local refused = false;\n"
    "    try { setReloadState(value); } catch (e) { refused = true; }\n"
    "    print(\"refused: \" + refused);\n"
    "}\n",
};

TEST_P(AutoReloadTest, OnlyPlainDataWithinItsBoundCrossesAReload) {
    WriteScriptResource(m_Resources, "keeper", kRefusals);
    StartServer({"keeper"}, kAutoReload);
    ASSERT_TRUE(WaitForOutput("received nil")) << Output();
    Type({});
    const std::vector<std::string> lines = m_Server.Process().GetPlainLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "refused: true"), 4) << Output();
    Save("keeper", {Text(kRefusals) + "-- saved again\n", Text(kRefusals) + "// saved again\n", Text(kRefusals) + "// saved again\n"});
    ASSERT_TRUE(WaitForOutput("received kept")) << Output();
}

INSTANTIATE_FOR_SCRIPT_LANGUAGES(AutoReloadTest);

class AutoReloadFoldersTest : public CResourceServerTest {
protected:
    size_t Count(const std::string& line) {
        const std::vector<std::string> lines = m_Server.GetPlainLines();
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
    }
    void Type(const std::vector<std::string>& lines) { ASSERT_TRUE(m_ResourceServer.Type(lines)) << m_Server.GetOutput(); }
};

TEST_F(AutoReloadFoldersTest, ABurstOfSavesRestartsOnceAndTheResourcesOwnWritesRestartNothing) {
    // The script writes a file into its own folder at every start: a watcher that reacted to it would
    // restart the resource for ever.
    const std::string meta = MetaXml(ServerScript("main.lua", "lua"));
    m_Resources.WriteFolder("burst", meta, {{"main.lua", "saveTextFile('data.txt', 'x') print('burst v0')\n"}});
    StartServer({"burst"}, kAutoReload);
    ASSERT_TRUE(m_Server.WaitForOutput("burst v0")) << m_Server.GetOutput();
    for (int i = 1; i <= 10; ++i)
        m_Resources.WriteFile("resources/burst/main.lua", "saveTextFile('data.txt', 'x') print('burst v" + std::to_string(i) + "')\n");
    ASSERT_TRUE(m_Server.WaitForOutput("burst v10")) << m_Server.GetOutput();
    // A file meta.xml does not list changes nothing either.
    m_Resources.WriteFile("resources/burst/notes.txt", "not a script");
    m_Resources.WriteFile("resources/burst/.main.lua.swp", "an editor's");
    // The quiet period has passed twice over when this is answered... and a later save still counts.
    m_Resources.WriteFile("resources/burst/main.lua", "print('burst last')\n");
    ASSERT_TRUE(m_Server.WaitForOutput("burst last")) << m_Server.GetOutput();
    Type({"say settled"});
    EXPECT_EQ(Count("START: Starting resource burst..."), 3u) << m_Server.GetOutput();
    for (int i = 1; i < 10; ++i) EXPECT_FALSE(HasLine("burst v" + std::to_string(i))) << m_Server.GetOutput();
}

TEST_F(AutoReloadFoldersTest, FoldersAddedAndRemovedAreFoundWithoutRefresh) {
    const std::string meta = MetaXml(ServerScript("main.lua", "lua"));
    StartServer({}, kAutoReload);
    m_Resources.WriteFolder("fresh", meta, {{"main.lua", "print('fresh runs')\n"}});
    ASSERT_TRUE(m_Server.WaitForOutput("Found new resource fresh")) << m_Server.GetOutput();
    Type({"start fresh"});
    ASSERT_TRUE(m_Server.WaitForOutput("fresh runs")) << m_Server.GetOutput();
    // In a group folder too, made after the start.
    m_Resources.WriteFolder("[group]/grouped", meta, {{"main.lua", "print('grouped runs')\n"}});
    ASSERT_TRUE(m_Server.WaitForOutput("Found new resource grouped")) << m_Server.GetOutput();

    // The watcher may see the folder half removed (its script gone, its meta.xml not yet) and stop the
    // resource as unloadable before it sees the folder gone: either way it stops and is then forgotten.
    m_Resources.Remove("fresh");
    ASSERT_TRUE(m_Server.WaitForOutput("STOP: Resource fresh stopped.")) << m_Server.GetOutput();
    bool forgotten = false;
    for (int attempt = 0; attempt < 50 && !forgotten; ++attempt) {
        Type({"start fresh"});
        forgotten = HasLine("Unable to find the resource fresh!");
        if (!forgotten) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(forgotten) << m_Server.GetOutput();
    EXPECT_EQ(Count("fresh runs"), 1u) << "the removed resource never ran again";
}

TEST_F(AutoReloadFoldersTest, AResourceReceivesOnlyTheStateItHandedOver) {
    // State is kept per resource: no call names another resource, and another resource's restart
    // hands it nothing.
    const std::string meta = MetaXml(ServerScript("main.lua", "lua"));
    m_Resources.WriteFolder("giver", meta,
                            {{"main.lua", "print('giver got ' .. tostring(getReloadState())) setReloadState('secret')\n"}});
    m_Resources.WriteFolder("taker", meta, {{"main.lua", "print('taker got ' .. tostring(getReloadState()))\n"}});
    StartServer({"giver", "taker"}, kAutoReload);
    ASSERT_TRUE(m_Server.WaitForOutput("taker got nil")) << m_Server.GetOutput();
    Type({"restart giver", "restart taker"});
    EXPECT_EQ(Count("giver got secret"), 1u) << m_Server.GetOutput();
    EXPECT_EQ(Count("taker got nil"), 2u) << m_Server.GetOutput();
    EXPECT_EQ(Count("taker got secret"), 0u) << m_Server.GetOutput();
}

TEST_F(AutoReloadFoldersTest, StateCrossesLanguages) {
    m_Resources.WriteFolder("switch", MetaXml(ServerScript("main.lua", "lua")),
                            {{"main.lua", "setReloadState({n = 7, list = {1.5, 'two'}, flag = true})\n"},
                             {"main.js", "const s = getReloadState(); console.log(`js got ${s.n} ${s.list[0]} ${s.list[1]} ${s.flag}`);\n"}});
    StartServer({"switch"}, kAutoReload);
    m_Resources.WriteFile("resources/switch/meta.xml", MetaXml(ServerScript("main.js", "javascript")));
    ASSERT_TRUE(m_Server.WaitForOutput("js got 7 1.5 two true")) << m_Server.GetOutput();
}

// Watches named in /proc/<pid>/fdinfo of the server's inotify descriptors.
size_t CountInotifyWatches(int pid) {
    size_t watches = 0;
    const std::filesystem::path fdinfo = "/proc/" + std::to_string(pid) + "/fdinfo";
    for (const auto& entry : std::filesystem::directory_iterator(fdinfo)) {
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("inotify wd:", 0) == 0) ++watches;
        }
    }
    return watches;
}

TEST_F(AutoReloadFoldersTest, LinksAreNeverFollowedOutOfTheResourcesFolder) {
    // Links to the whole machine, in a resource and as a resource of their own: following them would
    // watch thousands of folders that are none of the server's business.
    m_Resources.WriteFolder("linker", MetaXml(ServerScript("main.lua", "lua")), {{"main.lua", "print('linker v1')\n"}});
    std::filesystem::create_directory_symlink("/usr", m_Resources.PathOf("resources/linker/usr"));
    std::filesystem::create_directory_symlink("/", m_Resources.PathOf("resources/root"));
    StartServer({"linker"}, kAutoReload);
    m_Resources.WriteFile("resources/linker/main.lua", "print('linker v2')\n");
    ASSERT_TRUE(m_Server.WaitForOutput("linker v2")) << m_Server.GetOutput();
    // The resources folder and the resource's own folder.
    EXPECT_EQ(CountInotifyWatches(m_Server.GetPid()), 2u);
}

TEST_F(AutoReloadFoldersTest, WatchesStopAtTheirLimitAndTheResourceFolderStillCounts) {
    m_Resources.WriteFolder("wide", MetaXml(ServerScript("main.lua", "lua")), {{"main.lua", "print('wide v1')\n"}});
    for (int i = 0; i < 4100; ++i) std::filesystem::create_directory(m_Resources.PathOf("resources/wide/d" + std::to_string(i)));
    StartServer({"wide"}, kAutoReload);
    EXPECT_TRUE(m_Server.GetOutput().find("The resources folder holds more than 4096 folders") != std::string::npos)
        << m_Server.GetOutput();
    EXPECT_LE(CountInotifyWatches(m_Server.GetPid()), 4096u);
    m_Resources.WriteFile("resources/wide/main.lua", "print('wide v2')\n");
    ASSERT_TRUE(m_Server.WaitForOutput("wide v2")) << m_Server.GetOutput();
}

// The template, in each language: made, found, started and its command answers.
class NewResourceTest : public CResourceConsoleTest<CScriptLanguageTest> {};

TEST_P(NewResourceTest, ATemplateResourceStartsAtOnce) {
    StartServer({});
    const std::string language = Language().m_Attribute;
    Type({"newresource made " + language, "start made", "made hello"});
    EXPECT_TRUE(m_Server.HasLine("made is running.")) << Output();
    EXPECT_TRUE(m_Server.HasLine("Started resource made")) << Output();
    EXPECT_NE(Output().find("made: made"), std::string::npos) << Output();
    const std::filesystem::path folder = m_Resources.PathOf("resources/made");
    EXPECT_TRUE(std::filesystem::exists(folder / FileName("server")));
    if (language == "javascript") {
        EXPECT_NE(m_Server.ReadServerFile("resources/made/jsconfig.json").find("../../Documentation/corvid.d.ts"), std::string::npos);
    } else if (language == "lua") {
        EXPECT_NE(m_Server.ReadServerFile("resources/made/.luarc.json").find("../../Documentation/corvid.lua"), std::string::npos);
    }
}

INSTANTIATE_FOR_SCRIPT_LANGUAGES(NewResourceTest);

TEST_F(AutoReloadFoldersTest, NewResourceRefusesBadNamesAndExistingResources) {
    m_Resources.WriteFolder("taken", MetaXml(ServerScript("main.lua", "lua")), {{"main.lua", "print('original')\n"}});
    m_Resources.WriteFile("resources/archived.tar", "");
    std::filesystem::create_directories(m_Resources.PathOf("outside"));
    std::filesystem::create_directory_symlink(m_Resources.PathOf("outside"), m_Resources.PathOf("resources/linked"));
    // A resource that is not privileged cannot make resources (and so fill the disk) through the console.
    m_Resources.WriteFolder("intruder", MetaXml(ServerScript("main.lua", "lua")),
                            {{"main.lua", "print('intruder ' .. tostring(consoleCommand('/newresource sneaky lua')))\n"}});
    StartServer({"intruder"});
    EXPECT_TRUE(HasLine("intruder false")) << m_Server.GetOutput();
    EXPECT_FALSE(std::filesystem::exists(m_Resources.PathOf("resources/sneaky")));
    const struct {
        const char* m_Line;
        const char* m_Answer;
    } cases[] = {
        {"newresource taken lua", "Cannot create resource taken: it already exists"},
        {"newresource TAKEN lua", "Cannot create resource TAKEN: it already exists"},
        {"newresource archived lua", "Cannot create resource archived: it already exists"},
        {"newresource linked lua", "Cannot create resource linked: it already exists"},
        {"newresource ../escape lua", "Cannot create resource ../escape: a name is 1 to 64 letters, digits, '_' or '-', starting with a letter"},
        {"newresource a/b lua", "Cannot create resource a/b: a name is 1 to 64 letters, digits, '_' or '-', starting with a letter"},
        {"newresource 1st lua", "Cannot create resource 1st: a name is 1 to 64 letters, digits, '_' or '-', starting with a letter"},
        {"newresource name cobol", "Usage: newresource <name> <lua|javascript|squirrel>"},
        {"newresource name lua extra", "Usage: newresource <name> <lua|javascript|squirrel>"},
        {"newresource", "Usage: newresource <name> <lua|javascript|squirrel>"},
    };
    const std::string tooLong(65, 'a');
    std::vector<std::string> lines;
    for (const auto& entry : cases) lines.push_back(entry.m_Line);
    lines.push_back("newresource " + tooLong + " lua");
    Type(lines);
    for (const auto& entry : cases) EXPECT_TRUE(HasLine(entry.m_Answer)) << entry.m_Line << "\n" << m_Server.GetOutput();
    EXPECT_TRUE(HasLine("Cannot create resource " + tooLong + ": a name is 1 to 64 letters, digits, '_' or '-', starting with a letter"));
    EXPECT_EQ(m_ResourceServer.ReadServerFile("resources/taken/main.lua"), "print('original')\n");
    EXPECT_TRUE(std::filesystem::is_empty(m_Resources.PathOf("outside")));
    EXPECT_FALSE(std::filesystem::exists(m_Resources.PathOf("escape")));
}

} // namespace
