// Resources whose scripts drive them, once per script language with the same expected lines: stop
// handlers that veto a stop, timers that go with their resource, exports between resources, the file
// functions and their refusals, and timers that keep real time on an empty server.
#include "ResourceServer.h"
#include "ScriptLanguages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <thread>

namespace {

// Each test runs once per script language through the CScriptLanguageTest base, and the inherited
// m_Server supplies the process and the resource writer; the two helpers below work on the
// process's plain output lines.
class ResourceScriptsTest : public CResourceConsoleTest<CScriptLanguageTest> {
protected:
    // Polls the output until the condition holds; false after 20 seconds.
    bool WaitUntil(const std::function<bool()>& condition) {
        // 400 polls with 50 ms between them make the 20 seconds; the check after the loop gives
        // the condition one more chance after the last sleep.
        for (int i = 0; i < 400; ++i) {
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return condition();
    }
    // Only whole lines equal to the given text count, so "tick" is not found inside "ticker
    // ready".
    size_t Count(const std::vector<std::string>& lines, const std::string& line) {
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
    }
};

// The handler vetoes only the first OnResourceStop because it sets prevented before calling
// preventDefault; the first stop therefore fails and the second succeeds. Meanwhile the 50 ms
// interval prints "tick" for as long as the resource's timers live. The three texts hold the same
// logic in three languages, so one list of expected lines fits each of them.
const SScriptText kTicker = {
    // Lua
    "local prevented = false\n"
    "bindEventHandler('OnResourceStop', thisResource, function(event, resource, restarting)\n"
    "    if not prevented then\n"
    "        prevented = true\n"
    "        event:preventDefault()\n"
    "        print('stop prevented')\n"
    "    end\n"
    "end)\n"
    "setInterval(function() print('tick') end, 50)\n"
    "print('ticker ready')\n",
    // JavaScript
    "let prevented = false;\n"
    "bindEventHandler('OnResourceStop', thisResource, function(event, resource, restarting) {\n"
    "    if (!prevented) {\n"
    "        prevented = true;\n"
    "        event.preventDefault();\n"
    "        console.log('stop prevented');\n"
    "    }\n"
    "});\n"
    "setInterval(function() { console.log('tick'); }, 50);\n"
    "console.log('ticker ready');\n",
    // Squirrel
    "local prevented = false;\n"
    "bindEventHandler(\"OnResourceStop\", thisResource, function(event, resource, restarting) {\n"
    "    if (!prevented) {\n"
    "        prevented = true;\n"
    "        event.preventDefault();\n"
    "        print(\"stop prevented\");\n"
    "    }\n"
    "});\n"
    "setInterval(function() { print(\"tick\"); }, 50);\n"
    "print(\"ticker ready\");\n",
};

// A second resource with a timer of the same 50 ms interval as the ticker, used as a clock: each
// "witness" line is time in which a still-living ticker timer would also have printed.
const SScriptText kWitness = {
    "setInterval(function() print('witness') end, 50)\n",
    "setInterval(function() { console.log('witness'); }, 50);\n",
    "setInterval(function() { print(\"witness\"); }, 50);\n",
};

} // namespace

// The test first waits for a tick, so that later silence means the timer went away rather than
// never started.
TEST_P(ResourceScriptsTest, AStopHandlerCanKeepTheResourceAndItsTimersGoWithIt) {
    WriteScriptResource(m_Server.Resources(), "ticker", kTicker);
    WriteScriptResource(m_Server.Resources(), "witness", kWitness);
    StartServer({"ticker"});
    ASSERT_TRUE(WaitUntil([&] { return Count(m_Server.Process().GetPlainLines(), "tick") > 0; })) << Output();

    // The first stop is vetoed, so the failure line and the console's refusal follow the handler's
    // "stop prevented".
    Type({"stop ticker"});
    ExpectConsecutiveLines({"STOP: Stopping resource ticker...", "stop prevented", "STOP: Resource ticker failed to stop!",
                            "Failed to stop resource ticker"});
    // prevented is already true now, so the handler lets this stop through and no "stop prevented"
    // line comes between the two stop lines.
    Type({"stop ticker"});
    ExpectConsecutiveLines({"STOP: Stopping resource ticker...", "STOP: Resource ticker stopped.", "Stopped resource ticker"});

    // Another timer of the same interval fires three times: the stopped one would have fired meanwhile.
    Type({"start witness"});
    auto witnessed = [&] { return Count(m_Server.LinesAfter("Stopped resource ticker"), "witness") >= 3; };
    ASSERT_TRUE(WaitUntil(witnessed)) << Output();
    EXPECT_EQ(Count(m_Server.LinesAfter("Stopped resource ticker"), "tick"), 0u) << Output();
}

// The provider exports "combine" twice, first as a sum and then as a product. Called with 6 and 7,
// the first would give 13 and the second 42, so the expected "combine 42" tells which one is kept.
TEST_P(ResourceScriptsTest, ResourcesShareFunctionsThroughExports) {
    const SScriptText provider = {
        "exportFunction('combine', function(a, b) return a + b end)\n"
        "exportFunction('combine', function(a, b) return a * b end)\n",
        "exportFunction('combine', function(a, b) { return a + b; });\n"
        "exportFunction('combine', function(a, b) { return a * b; });\n",
        "exportFunction(\"combine\", function(a, b) { return a + b; });\n"
        "exportFunction(\"combine\", function(a, b) { return a * b; });\n",
    };
    // The consumer looks up "PROVIDER" in capitals while the resource is written as "provider", so
    // the expected lines hold only if findResourceByName matches names regardless of case.
    // isStarting is read while the script runs during the start.
    const SScriptText consumer = {
        "local provider = findResourceByName('PROVIDER')\n"
        "print('combine ' .. provider:getExport('combine')(6, 7))\n"
        "print('missing ' .. tostring(provider:getExport('missing') == nil))\n"
        "print('listed ' .. tostring(provider.exports.combine ~= nil))\n"
        "print('this ' .. thisResource.name .. ' ' .. thisResource.author .. ' ' .. tostring(thisResource.isStarting))\n",
        "const provider = findResourceByName('PROVIDER');\n"
        "console.log('combine ' + provider.getExport('combine')(6, 7));\n"
        "console.log('missing ' + (provider.getExport('missing') == null));\n"
        "console.log('listed ' + (provider.exports.combine != null));\n"
        "console.log('this ' + thisResource.name + ' ' + thisResource.author + ' ' + thisResource.isStarting);\n",
        "local provider = findResourceByName(\"PROVIDER\");\n"
        "print(\"combine \" + provider.getExport(\"combine\")(6, 7));\n"
        "print(\"missing \" + (provider.getExport(\"missing\") == null));\n"
        "print(\"listed \" + (\"combine\" in provider.exports));\n"
        "print(\"this \" + thisResource.name + \" \" + thisResource.author + \" \" + thisResource.isStarting);\n",
    };
    WriteScriptResource(m_Server.Resources(), "provider", provider);
    // The script file's name and the language attribute come from the language under test, so the
    // meta declares the engine that matches the text.
    const std::string file = FileName("main");
    // Only consumer is in the start list; the dependency element makes provider start inside
    // consumer's start, which is the nesting the expected lines show. The author attribute on the
    // root gives thisResource.author its "Ann".
    m_Server.Resources().WriteFolder(
        "consumer",
        MetaXml(R"(<dependency src="provider"/>)" + ServerScript(file, Language().m_Attribute), R"(author="Ann")"),
        {{file, Text(consumer)}});
    StartServer({"consumer"});
    // The second export of a name replaces the first; a missing one is no error.
    ExpectConsecutiveLines({"START: Starting resource consumer...", "START: Starting resource provider...",
                            "START: Resource provider started.", "combine 42", "missing true", "listed true",
                            "this consumer Ann true", "START: Resource consumer started."});
}

TEST_P(ResourceScriptsTest, FileFunctionsStayInsideTheResource) {
    // Each check prints the resource's name first, so the lines of the two resources that run the
    // same script can be told apart.
    const SScriptText files = {
        "local function show(label, value) print(thisResource.name .. ' ' .. label .. ' ' .. tostring(value)) end\n"
        "show('read', loadTextFile('data.txt'))\n"
        "show('parent', openFile('../files/data.txt') == nil)\n"
        "show('absolutewrite', openFile('/secret.txt', true) == nil)\n"
        "show('absoluteread', openFile('/secret.txt') ~= nil)\n"
        "show('createabsolute', createFile('/made.txt') == nil)\n"
        "show('secret', fileExists('secret.txt'))\n"
        "show('secretopen', openFile('secret.txt') == nil)\n"
        "show('saved', saveTextFile('notes.txt', 'kept') == true)\n"
        "show('loaded', loadTextFile('notes.txt') == 'kept')\n"
        "show('exists', fileExists('data.txt'))\n"
        "show('asfolder', fileExists('data.txt', false, true))\n",
        "function show(label, value) { console.log(thisResource.name + ' ' + label + ' ' + value); }\n"
        "show('read', loadTextFile('data.txt'));\n"
        "show('parent', openFile('../files/data.txt') == null);\n"
        "show('absolutewrite', openFile('/secret.txt', true) == null);\n"
        "show('absoluteread', openFile('/secret.txt') != null);\n"
        "show('createabsolute', createFile('/made.txt') == null);\n"
        "show('secret', fileExists('secret.txt'));\n"
        "show('secretopen', openFile('secret.txt') == null);\n"
        "show('saved', saveTextFile('notes.txt', 'kept') === true);\n"
        "show('loaded', loadTextFile('notes.txt') === 'kept');\n"
        "show('exists', fileExists('data.txt'));\n"
        "show('asfolder', fileExists('data.txt', false, true));\n",
        "function show(label, value) { print(thisResource.name + \" \" + label + \" \" + value); }\n"
        "show(\"read\", loadTextFile(\"data.txt\"));\n"
        "show(\"parent\", openFile(\"../files/data.txt\") == null);\n"
        "show(\"absolutewrite\", openFile(\"/secret.txt\", true) == null);\n"
        "show(\"absoluteread\", openFile(\"/secret.txt\") != null);\n"
        "show(\"createabsolute\", createFile(\"/made.txt\") == null);\n"
        "show(\"secret\", fileExists(\"secret.txt\"));\n"
        "show(\"secretopen\", openFile(\"secret.txt\") == null);\n"
        "show(\"saved\", saveTextFile(\"notes.txt\", \"kept\") == true);\n"
        "show(\"loaded\", loadTextFile(\"notes.txt\") == \"kept\");\n"
        "show(\"exists\", fileExists(\"data.txt\"));\n"
        "show(\"asfolder\", fileExists(\"data.txt\", false, true));\n",
    };
    const std::string file = FileName("main");
    const std::string meta = MetaXml(ServerScript(file, Language().m_Attribute));
    const CResourceWriter& resources = m_Server.Resources();
    // secret.txt lies at the server folder's root, outside every resource, and is the target of
    // the absolute reads.
    resources.WriteFile("secret.txt", "at the server folder's root");
    resources.WriteFolder("files", meta, {{file, Text(files)}, {"data.txt", "in the folder"}});
    resources.WriteArchive("packed", meta, {{file, Text(files)}, {"data.txt", "in the archive"}});
    // The embedded quotes close the src attribute and add another, so the config gets <resource
    // src="files" privileged="true"/>.
    StartServer({"files\" privileged=\"true", "packed"});

    // Both refuse parent paths and absolute writes, and only the privileged one reads the server
    // folder's root; an archive resource has no folder: what is not in its archive does not exist for
    // it (never the server folder's root), and it writes nothing.
    for (const char* name : {"files", "packed"}) {
        // SCOPED_TRACE tags any failure in this round with the resource's name.
        SCOPED_TRACE(name);
        const bool folder = std::string(name) == "files";
        const std::string n = name;
        // The folder resource and the archive resource differ in four lines only: what they read,
        // the absolute read (privileged folder only), and the save and reload, which succeed only
        // with a folder to write into.
        ExpectConsecutiveLines({n + " read " + (folder ? "in the folder" : "in the archive"), n + " parent true",
                                n + " absolutewrite true", n + " absoluteread " + (folder ? "true" : "false"), n + " createabsolute true",
                                n + " secret false", n + " secretopen true", n + " saved " + (folder ? "true" : "false"),
                                n + " loaded " + (folder ? "true" : "false"), n + " exists true", n + " asfolder false"});
    }
    // The text writer starts a file with the byte-order mark, which the text reader takes off again.
    EXPECT_EQ(m_Server.ReadServerFile("resources/files/notes.txt"), "\xEF\xBB\xBFkept");
    // The relative save went into the resource's folder, and the absolute create was refused, so
    // neither file may appear at the server folder's root.
    EXPECT_FALSE(std::filesystem::exists(resources.PathOf("notes.txt")));
    EXPECT_FALSE(std::filesystem::exists(resources.PathOf("made.txt")));
}

// The script stores the clock at the first firing and prints the difference at the eleventh, which
// spans ten 200 ms intervals, nominally 2000 ms.
TEST_P(ResourceScriptsTest, IntervalTimersKeepRealTimeOnAnEmptyServer) {
    // Ten intervals of 200 ms measured by the server's own millisecond clock. Frames are capped at
    // 62.5 ms so a stall does not burst timers; an idle loop that slept longer than the cap used to
    // stretch these ten intervals to about 3.2 s. The bound leaves room for a busy machine.
    const SScriptText timer = {
        "local count, first = 0, 0\n"
        "setInterval(function()\n"
        "    count = count + 1\n"
        "    if count == 1 then first = sdl.ticks end\n"
        "    if count == 11 then print('elapsed ' .. (sdl.ticks - first)) end\n"
        "end, 200)\n",
        "let count = 0, first = 0;\n"
        "setInterval(function() {\n"
        "    count++;\n"
        "    if (count == 1) first = sdl.ticks;\n"
        "    if (count == 11) console.log('elapsed ' + (sdl.ticks - first));\n"
        "}, 200);\n",
        "local count = 0, first = 0;\n"
        "setInterval(function() {\n"
        "    count++;\n"
        "    if (count == 1) first = sdl.ticks;\n"
        "    if (count == 11) print(\"elapsed \" + (sdl.ticks - first));\n"
        "}, 200);\n",
    };
    WriteScriptResource(m_Server.Resources(), "clock", timer);
    StartServer({"clock"});
    ASSERT_TRUE(WaitForOutput("elapsed ")) << Output();
    Type({}); // the whole line is out once the console has answered after it
    // -1 stays when no "elapsed " line is found and then fails the lower bound.
    long elapsed = -1;
    for (const std::string& line : m_Server.Process().GetPlainLines())
        if (line.rfind("elapsed ", 0) == 0) elapsed = strtol(line.c_str() + 8, nullptr, 10);
    // This allows 50 ms below the nominal 2000 ms and up to 600 ms above it.
    EXPECT_GE(elapsed, 1950);
    EXPECT_LT(elapsed, 2600) << "timers ran slower than real time on an empty server";
}

// Both resources run the same command, which stops target: minion is not privileged and gets false
// while target keeps running; boss is privileged, and target's stop lines come before "boss true",
// so the command runs to the end before consoleCommand returns.
TEST_P(ResourceScriptsTest, OnlyPrivilegedResourcesRunRestrictedCommands) {
    const SScriptText stopper = {
        "print(thisResource.name .. ' ' .. tostring(consoleCommand('/stop target')))\n",
        "console.log(thisResource.name + ' ' + consoleCommand('/stop target'));\n",
        "print(thisResource.name + \" \" + consoleCommand(\"/stop target\"));\n",
    };
    WriteScriptResource(m_Server.Resources(), "minion", stopper);
    WriteScriptResource(m_Server.Resources(), "boss", stopper);
    // target has an empty meta and no scripts; it only needs to be running so that there is
    // something to stop.
    m_Server.Resources().WriteFolder("target", MetaXml(""));
    StartServer({"target", "minion", "boss\" privileged=\"true"});
    ExpectConsecutiveLines({"START: Starting resource minion...", "minion false", "START: Resource minion started.",
                            "START: Starting resource boss...", "STOP: Stopping resource target...",
                            "STOP: Resource target stopped.", "Stopped resource target", "boss true",
                            "START: Resource boss started."});
}

TEST_P(ResourceScriptsTest, AnEndlessScriptIsStoppedAndTheServerGoesOn) {
    const SScriptText endless = {
        "print('looping')\nwhile true do end\n",
        "console.log('looping');\nwhile (true) {}\n",
        "print(\"looping\");\nwhile (true) {}\n",
    };
    WriteScriptResource(m_Server.Resources(), "endless", endless);
    // The extra config sets a 300 ms script time limit, which is the figure the expected stop
    // reason repeats.
    StartServer({"endless"}, "<scripttimelimit>300</scripttimelimit>");
    ExpectConsecutiveLines({"START: Starting resource endless...", "looping"});
    // Each language reports the stop in its own error format, with the same reason.
    EXPECT_TRUE(WaitForOutput("script stopped: it ran longer than 300 ms")) << Output();
    // The resource that overran fails to load and is stopped at once, so the later console stop
    // finds nothing running.
    ExpectConsecutiveLines({"START: Resource endless failed to load!", "STOP: Stopping resource endless...",
                            "STOP: Resource endless stopped."});
    // Type waits for its marker, so the refusal line is already in the output when it is checked.
    Type({"stop endless"});
    ExpectConsecutiveLines({"Failed to stop resource endless"});
}

TEST_P(ResourceScriptsTest, AFailedStartLeavesNothingBehindEvenWhenItsStopIsVetoed) {
    // The stop handler and the timer are bound before the script throws, so a failed start has a
    // veto and a live timer to undo.
    const SScriptText broken = {
        "bindEventHandler('OnResourceStop', thisResource, function(event) event:preventDefault() end)\n"
        "setInterval(function() print('tick') end, 50)\n"
        "error('broken')\n",
        "bindEventHandler('OnResourceStop', thisResource, function(event) { event.preventDefault(); });\n"
        "setInterval(function() { console.log('tick'); }, 50);\n"
        "throw new Error('broken');\n",
        "bindEventHandler(\"OnResourceStop\", thisResource, function(event, resource, restarting) {\n"
        "    event.preventDefault();\n"
        "});\n"
        "setInterval(function() { print(\"tick\"); }, 50);\n"
        "throw \"broken\";\n",
    };
    WriteScriptResource(m_Server.Resources(), "broken", broken);
    WriteScriptResource(m_Server.Resources(), "witness", kWitness);
    // broken starts before witness, so every witness line comes after broken's failed start.
    StartServer({"broken", "witness"});
    // The stop is reported as vetoed, yet the lines that follow show the resource is gone anyway.
    ExpectConsecutiveLines({"START: Resource broken failed to load!", "STOP: Stopping resource broken...",
                            "STOP: Resource broken failed to stop!", "Error loading resource broken!"});
    // Not running: its timer is gone, and it can be started again.
    ASSERT_TRUE(WaitUntil([&] { return Count(m_Server.Process().GetPlainLines(), "witness") >= 3; })) << Output();
    // Ticks are counted over the whole output, because the timer must not fire even once after the
    // throw.
    EXPECT_EQ(Count(m_Server.Process().GetPlainLines(), "tick"), 0u) << Output();
    Type({"stop broken"});
    ExpectConsecutiveLines({"Failed to stop resource broken"});
}

TEST_P(ResourceScriptsTest, MapElementsBelongToTheirResource) {
    // The count is printed once while the script loads and again on each "count" command typed at
    // the console.
    const SScriptText count = {
        "print('vehicles ' .. getVehicleCount())\n"
        "addCommandHandler('count', function(command, text, client) print('vehicles ' .. getVehicleCount()) end)\n",
        "console.log('vehicles ' + getVehicleCount());\n"
        "addCommandHandler('count', function(command, text, client) { console.log('vehicles ' + getVehicleCount()); });\n",
        "print(\"vehicles \" + getVehicleCount());\n"
        "addCommandHandler(\"count\", function(command, text, client) { print(\"vehicles \" + getVehicleCount()); });\n",
    };
    // The server map is loaded before the scripts; stopping the resource takes its elements away.
    const std::string file = FileName("main");
    // cars.xml holds two vehicles, so "vehicles 2" at load shows the map's elements already exist
    // when the script runs.
    m_Server.Resources().WriteFolder(
        "garage", MetaXml(R"(<map src="cars.xml" type="server"/>)" + ServerScript(file, Language().m_Attribute)),
        {{"cars.xml", R"(<map><vehicle model="90" x="1" y="2" z="3"/><vehicle model="91"/></map>)"}, {file, Text(count)}});
    StartServer({"garage"});
    ExpectConsecutiveLines({"START: Starting resource garage...", "vehicles 2", "START: Resource garage started."});
    // After the restart the count is still 2 and not 4: the first start's vehicles left with its
    // stop.
    Type({"stop garage", "start garage", "count"});
    // The "count" command answers after the restart, again with 2.
    ExpectConsecutiveLines({"Started resource garage", "vehicles 2"});
    // This is the restarted script's own print while it loads.
    ExpectConsecutiveLines({"Stopped resource garage", "START: Starting resource garage...", "vehicles 2"});
}

// Registers every test of the suite once for each script language.
INSTANTIATE_FOR_SCRIPT_LANGUAGES(ResourceScriptsTest);
