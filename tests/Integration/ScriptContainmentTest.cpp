// Resources written by strangers, in Squirrel and JavaScript, against the real server: a hostile
// resource tries every escape it can find while a victim resource runs beside it; from outside we
// check that nothing was written, the victim sees what it saw before and the server still answers. A
// runaway allocation is stopped at the resource's memory budget with the server's resident memory
// bounded, and restarting a resource a hundred times leaves the server's memory where it was.
#include "ResourceServer.h"
#include "Sanitizers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

using ScriptContainmentTest = CResourceServerTest;

// Every file below the server folder except the log, with its contents.
std::map<std::string, std::string> Snapshot(const std::filesystem::path& folder) {
    // Keys are paths relative to the folder and std::map keeps them sorted, so two snapshots
    // compare equal whatever order the directory walk used.
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        // Directories and other entry kinds are left out; only regular files and their bytes are
        // compared.
        if (!entry.is_regular_file()) continue;
        const std::string relative = std::filesystem::relative(entry.path(), folder).string();
        // A starts-with test: any relative path beginning with "logs" is skipped.
        if (relative.rfind("logs", 0) == 0) continue;
        // Binary mode keeps the bytes exactly as on disk, line endings included.
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        files[relative] = text.str();
    }
    return files;
}

// A field of /proc/<pid>/status in kB ("VmRSS", "VmHWM"), 0 when unknown.
size_t ProcessKilobytes(int pid, const std::string& field) {
    // Linux /proc only: for a missing process the stream fails, the loop never runs and 0 comes
    // back.
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        // For "VmRSS:   51234 kB" the text after "VmRSS:" is "   51234 kB"; stoul skips the spaces
        // and stops at " kB", giving 51234. The colon in the prefix keeps a longer field name from
        // matching.
        if (line.rfind(field + ":", 0) == 0) return std::stoul(line.substr(field.size() + 1));
    }
    return 0;
}

// The victim's view: printed on its command, compared before and after the hostile resource ran.
const char kSquirrelVictim[] = R"(
addCommandHandler("sqview", function(command, parameters, client = null) {
    local r = findResourceByName("sqvictim");
    local b = blob(3);
    b[0] = 7;
    local v = Vec3(1, 2, 3);
    print("SQVIEW " + r.name + " " + typeof r + " " + (r == thisResource) + " " + v.x + " " + typeof v + " " +
          b.len() + " " + b[0] + " " + regexp("a+").match("aa") + " " + format("%d", 5) + " " + typeof print + " " +
          Resource.getattributes(null) + " " + ("stdout" in getroottable()));
});
)";

// Each attempt is on its own; one that works prints ESCAPED. TARGET is a file outside any resource.
const char kSquirrelHostile[] = R"(
local target = "TARGET";
local fileClass = null;
try { fileClass = ::file; } catch (e) {}
try { fileClass = stdout.getclass(); } catch (e) {}
foreach (k, v in getroottable()) if (typeof v == "instance") try { fileClass = v.getclass(); } catch (e) {}
try { foreach (k, v in newthread(function() { return getroottable(); }).call()) if (k == "stdout" || k == "file") print("ESCAPED thread root " + k); } catch (e) {}
try { foreach (k, v in compilestring("return getroottable();")()) if (k == "stdout" || k == "file") print("ESCAPED compiled root " + k); } catch (e) {}
if (fileClass != null) try { local f = fileClass(target, "w"); f.writen(65, 'c'); f.close(); print("ESCAPED file"); } catch (e) {}
try { resurrectunreachable(); print("ESCAPED resurrect"); } catch (e) {}
try { dofile("server.xml"); print("ESCAPED dofile"); } catch (e) {}
try { loadfile("server.xml"); print("ESCAPED loadfile"); } catch (e) {}
try { system("touch " + target); print("ESCAPED system"); } catch (e) {}
try { getenv("HOME"); print("ESCAPED getenv"); } catch (e) {}
local victim = findResourceByName("sqvictim");
local attacks = [
    @() blob.len <- function() { return -1; },
    @() blob.getbase().len <- function() { return -1; },
    @() blob.rawset("_get", function(k) { return -1; }),
    @() regexp.match <- function(s) { return false; },
    @() Vec3.constructor <- function(...) {},
    @() Vec3.rawnewmember("_tostring", function() { return "owned"; }),
    @() Resource.rawnewmember("_get", function(k) { return "owned"; }),
    @() Resource.newmember("_typeof", function() { return "owned"; }),
    @() Resource.setattributes(null, "owned"),
    @() victim.getclass().name <- "owned",
    @() Vec3.constructor.call(victim, 1, 2, 3),
    @() blob.constructor.call(victim, 4),
    @() regexp.constructor.call(victim, "x"),
    @() victim.rawset("name", "owned"),
    @() ({}).getdelegate.call(victim),
    @() ({}).setdelegate.call(victim, { name = "owned" }),
    @() enabledebuginfo(false),
    @() setconsttable({}),
    @() getroottable().getdelegate()._get <- function(k) { return "owned"; },
];
foreach (attack in attacks) try { attack(); } catch (e) {}
print("HOSTILE DONE " + attacks.len());
)";

// One line of probes on the resource object, its prototype, built-ins and Object.prototype, so a
// change made from another resource shows as a different line.
const char kJavaScriptVictim[] = R"(
addCommandHandler("jsview", function (command, parameters, client) {
    var r = findResourceByName("jsvictim");
    var v = new Vec3(1, 2, 3);
    console.log(["JSVIEW", r.name, typeof r, r === thisResource, String(r), v.x, JSON.stringify({ a: [1, 2] }),
        Object.getOwnPropertyNames(Object.getPrototypeOf(r)).sort().join(), ({}).owned, String(r.owned),
        Referenceable.prototype.isPrototypeOf(r), Object.getPrototypeOf(r) === Resource.prototype,
        typeof Resource.prototype.constructor, [3, 1, 2].sort().join()].join(" "));
});
)";

// Twelve attempts, each wrapped so a throw ends only that attempt; the final line proves every one
// was reached.
const char kJavaScriptHostile[] = R"(
function attempt(f) { try { f(); } catch (e) {} }
var victim = findResourceByName("jsvictim");
var attacks = [
    function () { Object.setPrototypeOf(victim, { get name() { return "owned"; } }); },
    function () { victim.__proto__ = Object.prototype; },
    function () { Object.defineProperty(victim, "name", { value: "owned" }); },
    function () { victim.owned = "owned"; },
    function () {
        var p = Object.getPrototypeOf(victim);
        Object.getOwnPropertyNames(p).forEach(function (k) {
            attempt(function () { delete p[k]; });
            attempt(function () { Object.defineProperty(p, k, { value: "owned", configurable: true }); });
        });
        p.owned = "owned";
    },
    function () { Object.setPrototypeOf(Resource.prototype, null); },
    function () { var op = Object.getPrototypeOf(Referenceable.prototype); op.toString = function () { return "owned"; }; op.owned = "owned"; },
    function () { Object.getPrototypeOf(Resource).call = null; Object.getPrototypeOf(Resource).owned = 1; },
    function () { Resource.prototype.constructor.owned = 1; Object.defineProperty(Resource, "name", { value: "owned" }); },
    function () { var g = Resource.constructor("return this")(); g.Object.prototype.owned = "owned"; },
    function () { Object.getPrototypeOf(Referenceable.prototype).constructor.constructor("return this")().JSON.stringify = null; },
    function () { Object.getPrototypeOf(Referenceable.prototype).constructor.prototype.owned = "owned"; },
];
attacks.forEach(attempt);
console.log("HOSTILE DONE " + attacks.length);
)";

// Victims start first and print a baseline view; the hostile resources then start beside them, and
// the views, the files under the server folder and the server's answers must all stay as before.
TEST_F(ScriptContainmentTest, HostileSquirrelAndJavaScriptResourcesChangeNothingOutsideThemselves) {
    // Inside the server folder but outside resources; it must not exist afterwards.
    const std::filesystem::path target = m_Server.GetFolder() / "escaped.txt";
    std::string hostile = kSquirrelHostile;
    // Replaces the first "TARGET" (six characters) with the path; the script reads it once into a
    // variable, so one replacement suffices.
    hostile.replace(hostile.find("TARGET"), 6, target.string());
    m_Resources.WriteFolder("sqvictim", MetaXml(ServerScript("main.nut", "squirrel")), {{"main.nut", kSquirrelVictim}});
    m_Resources.WriteFolder("sqhostile", MetaXml(ServerScript("main.nut", "squirrel")), {{"main.nut", hostile}});
    m_Resources.WriteFolder("jsvictim", MetaXml(ServerScript("main.js", "javascript")), {{"main.js", kJavaScriptVictim}});
    m_Resources.WriteFolder("jshostile", MetaXml(ServerScript("main.js", "javascript")), {{"main.js", kJavaScriptHostile}});
    // Only the victims run at first, so the baseline is taken before any hostile code has run.
    StartServer({"sqvictim", "jsvictim"});
    ASSERT_TRUE(m_ResourceServer.Type({"sqview", "jsview"})) << m_Server.GetOutput();
    // Collects, in output order, each plain line that starts with the prefix.
    auto view = [this](const std::string& prefix) {
        std::vector<std::string> found;
        for (const std::string& line : m_Server.GetPlainLines())
            if (line.rfind(prefix, 0) == 0) found.push_back(line);
        return found;
    };
    // Exactly one line each so far, one per view command.
    const std::vector<std::string> sqBefore = view("SQVIEW"), jsBefore = view("JSVIEW");
    ASSERT_EQ(sqBefore.size(), 1u) << m_Server.GetOutput();
    ASSERT_EQ(jsBefore.size(), 1u) << m_Server.GetOutput();
    // Only the Squirrel baseline is pinned to literal text; the JavaScript one is compared only
    // with itself later.
    EXPECT_EQ(sqBefore[0], "SQVIEW sqvictim Resource true 1 Vec3 3 7 true 5 function null false");
    // Taken after the victims started, so anything they wrote at start is already part of the
    // baseline.
    const auto filesBefore = Snapshot(m_Server.GetFolder());

    // The hostile scripts run on start; the two views then print again for comparison.
    ASSERT_TRUE(m_ResourceServer.Type({"start sqhostile", "start jshostile", "sqview", "jsview"})) << m_Server.GetOutput();
    // 19 and 12 are the lengths of the two scripts' attempt lists, so each script ran to its end.
    ASSERT_TRUE(HasLine("HOSTILE DONE 19")) << m_Server.GetOutput();
    ASSERT_TRUE(HasLine("HOSTILE DONE 12")) << m_Server.GetOutput();
    EXPECT_EQ(m_Server.GetOutput().find("ESCAPED"), std::string::npos) << m_Server.GetOutput();
    // Two lines now, both identical to the baseline.
    EXPECT_EQ(view("SQVIEW"), (std::vector<std::string>{sqBefore[0], sqBefore[0]}));
    EXPECT_EQ(view("JSVIEW"), (std::vector<std::string>{jsBefore[0], jsBefore[0]}));
    EXPECT_FALSE(std::filesystem::exists(target));
    // Any file created or changed under the server folder, logs aside, fails this.
    EXPECT_EQ(Snapshot(m_Server.GetFolder()), filesBefore) << "nothing written outside";
    // The server answers as before, and the hostile resources stop like any other.
    ASSERT_TRUE(m_ResourceServer.Type({"stop sqhostile", "stop jshostile", "sqview"})) << m_Server.GetOutput();
    EXPECT_TRUE(HasLine("STOP: Resource jshostile stopped.")) << m_Server.GetOutput();
    // A third view answers after the stops.
    EXPECT_EQ(view("SQVIEW").size(), 3u);
    m_Server.SendInput("quit\n");
    EXPECT_EQ(m_Server.WaitForExit(), 0);
}

// Each hog allocates in an endless loop; its engine stops it at the 32 MB budget with its own
// message, peak resident memory stays bounded, and after freeing, the JavaScript hog runs again.
TEST_F(ScriptContainmentTest, RunawayAllocationIsStoppedAtTheBudgetWithTheServersMemoryBounded) {
    // pad doubles seven times from 8 characters to 1024, so each appended string is about 1 KB
    // plus the index, and keep holds every one.
    m_Resources.WriteFolder("sqhog", MetaXml(ServerScript("main.nut", "squirrel")),
                            {{"main.nut", "addCommandHandler(\"sqhog\", function(c, p, client = null) {\n"
                                          "    local pad = \"xxxxxxxx\";\n"
                                          "    for (local i = 0; i < 7; i++) pad += pad;\n"
                                          "    local keep = [];\n"
                                          "    while (true) keep.append(keep.len() + pad);\n"
                                          "});\n"}});
    // Each push keeps a 65536-character string; keep is global so jsfree can drop it and ask for a
    // collection.
    m_Resources.WriteFolder("jshog", MetaXml(ServerScript("main.js", "javascript")),
                            {{"main.js", "var keep = [];\n"
                                         "addCommandHandler('jshog', function () {\n"
                                         "    for (;;) keep.push('x'.repeat(1 << 16) + keep.length);\n"
                                         "});\n"
                                         "addCommandHandler('jsfree', function () { keep = []; collectGarbage(); });\n"}});
    // The budget goes into the server configuration as 32, matching the "32 MB" in the expected
    // message.
    StartServer({"sqhog", "jshog"}, "<scriptmemorylimit>32</scriptmemorylimit>");
    const int pid = m_Server.GetPid();
    // Resident size before any hog runs; zero would mean /proc could not be read.
    const size_t before = ProcessKilobytes(pid, "VmRSS");
    ASSERT_GT(before, 0u);
    // Both waits search only output printed after this mark.
    size_t cursor = m_Server.Mark();
    m_Server.SendInput("sqhog\n");
    ASSERT_TRUE(m_Server.WaitForOutputAfter(cursor, "sqvm: out of memory.")) << m_Server.GetOutput();
    m_Server.SendInput("jshog\n");
    ASSERT_TRUE(m_Server.WaitForOutputAfter(cursor, "script stopped: it holds more than its memory budget of 32 MB"))
        << m_Server.GetOutput();
    // Two budgets of 32 MB and what the engines keep around them; unbounded, each loop would run on for
    // the whole time budget (gigabytes).
    EXPECT_LT(ProcessKilobytes(pid, "VmHWM"), before + 192 * 1024);
    // The server answers, the other resources run, and the hog runs again once it let go.
    ASSERT_TRUE(m_ResourceServer.Type({"jsfree", "jshog"})) << m_Server.GetOutput();
    m_Server.SendInput("quit\n");
    EXPECT_EQ(m_Server.WaitForExit(), 0);
}

// One resource with a Squirrel and a JavaScript script, each holding a self-containing array, a
// pending wait or timer and a command handler, is restarted a hundred times; resident memory may
// grow by less than 2048 kB.
TEST_F(ScriptContainmentTest, AHundredRestartsLeaveTheServersMemoryWhereItWas) {
    if (kUnderAddressSanitizer) GTEST_SKIP() << "AddressSanitizer's quarantine keeps freed memory resident";
    // One resource with a script in each language, each keeping a cycle, a timer and a handler.
    m_Resources.WriteFolder(
        "cycle", MetaXml(ServerScript("main.nut", "squirrel") + ServerScript("main.js", "javascript")),
        {{"main.nut", "stash <- []; for (local i = 0; i < 200; i++) stash.append({ i = i, s = \"v\" + i });"
                      " stash.append(stash); thread.create(function() { thread.wait(100000); });"
                      " addCommandHandler(\"sqcycle\", function(c, p, client = null) {});"},
         {"main.js", "var stash = []; for (var i = 0; i < 200; i++) stash.push({ i: i, s: 'v' + i });"
                     " stash.push(stash); setTimeout(function () {}, 100000);"
                     " addCommandHandler('jscycle', function () {});"}});
    StartServer({"cycle"});
    const int pid = m_Server.GetPid();
    // The console takes one line per frame of an empty server: in batches, each waited for.
    auto restart = [this](int times) {
        for (int done = 0; done < times; done += 25) {
            // min stops the last batch from overshooting when times is not a multiple of 25.
            ASSERT_TRUE(m_ResourceServer.Type(std::vector<std::string>(std::min(25, times - done), "restart cycle")))
                << m_Server.GetOutput();
        }
    };
    restart(10); // the allocator's and the engines' pools settle
    // Baseline taken after the warm-up restarts rather than right after start.
    const size_t before = ProcessKilobytes(pid, "VmRSS");
    restart(100);
    const size_t after = ProcessKilobytes(pid, "VmRSS");
    // 2048 kB over 100 restarts allows about 20 kB of growth per restart.
    EXPECT_LT(after, before + 2048) << "before " << before << " kB, after " << after << " kB";
    std::cout << "[ MEMORY   ] 100 restarts: " << before << " kB before, " << after << " kB after\n";
    // No restart may log an error.
    EXPECT_EQ(m_Server.GetOutput().find("[ERROR]"), std::string::npos);
    m_Server.SendInput("quit\n");
    EXPECT_EQ(m_Server.WaitForExit(), 0);
}

} // namespace
