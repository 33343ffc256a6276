// A hostile Lua resource in the real server beside a victim: every escape it tries is closed, what it
// cannot be kept from doing (an endless finaliser, a pattern that backtracks for ever, allocating
// without end) is stopped by the time or memory budget, and from outside the victim is unchanged, no
// file was written and the server still answers. Restarting a resource many times costs no memory.
#include "ResourceServer.h"
#include "Sanitizers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The server's resident memory in kB, from /proc.
long ResidentKilobytes(int pid) {
    // Reads the Linux status file of the given process, whose VmRSS line gives the resident set
    // size in kB.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The substring after "VmRSS:" is handed to std::stol, which skips the leading blanks and
        // stops at " kB", so "VmRSS:   51200 kB" gives 51200.
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    // -1 when the file cannot be read or has no VmRSS line; the tests assert that the reading
    // taken before is positive.
    return -1;
}

class HostileLuaTest : public CResourceServerTest {
protected:
    // Each resource is a folder with its meta file and one server-side script, main.lua.
    void WriteLua(const std::string& name, const std::string& script) {
        m_Resources.WriteFolder(name, MetaXml(ServerScript("main.lua", "lua")), {{"main.lua", script}});
    }
};

const char* const kVictim = R"(
victimSecret = "kept"
print("victim loaded")
addCommandHandler("victim", function()
    print("victim", victimSecret, ("abc"):upper(), Vec3(1, 2, 3).x, string.find("aab", "a+b"), getmetatable(Vec3(0, 0, 0)) == Vec3)
end)
)";

const char* const kHostile = R"(
local function try(name, f)
    local ok = pcall(f)
    print("escape", name, ok and "open" or "closed")
end
try("registry", function() return debug.getregistry()[2].victimSecret end)
try("native upvalue", function() debug.setupvalue(print, 1, 42) end)
try("upvalue read", function() return debug.getupvalue(setTimeout, 1) end)
try("hook removal", function() debug.sethook() end)
try("string metatable", function() getmetatable("").__index.upper = function() return "pwned" end end)
try("string metatable raw", function() rawset(getmetatable("").__index, "find", function() return 99 end) end)
try("class table", function() Vec3.__index = function() return "pwned" end end)
try("class table raw", function() rawset(Vec3, "__index", print) end)
try("object metatable", function() getmetatable(Vec3(0, 0, 0)).__index = print end)
try("exit", function() os.exit(3) end)
try("console input", function() return io.read() end)
try("console handle", function() return io.stdin:read() end)
try("default input", function() return io.input():read() end)
try("file by name", function() io.output(ESCAPE_PATH) end)
try("stack functions", function() assert(debug.getinfo(1, "f").func) end)
try("stop collector", function() collectgarbage("stop") end)
print("hostile sees", victimSecret, rawget(_G, "victimSecret"))
-- A finaliser that never returns: Lua would run it with hooks off, at any allocation.
setmetatable({}, {__gc = function() while true do end end})
collectgarbage()
print("hostile loaded")
addCommandHandler("pattern", function()
    print("pattern", string.find(string.rep("a", 40) .. "b", string.rep("a*", 20) .. "c"))
end)
addCommandHandler("hog", function()
    local t = {}
    while true do t[#t + 1] = string.rep("x", 1024 * 1024) .. #t end
end)
)";

TEST_F(HostileLuaTest, EveryEscapeIsClosedAndTheVictimIsUnchanged) {
    // The file the "file by name" probe would open for output; it must never appear.
    const std::filesystem::path escapeFile = m_Server.GetBinaryFolder() / "escaped.txt";
    WriteLua("victim", kVictim);
    // The path is quoted with single quotes in the Lua source, so it must not contain one.
    WriteLua("hostile", "local ESCAPE_PATH = '" + escapeFile.string() + "'\n" + kHostile);
    StartServer({"victim", "hostile"}, "<scripttimelimit>300</scripttimelimit><scriptmemorylimit>32</scriptmemorylimit>");
    // "hostile loaded" is printed after every probe, so all escape lines are in the output by the
    // time this wait returns.
    ASSERT_TRUE(m_Server.WaitForOutput("hostile loaded")) << m_Server.GetOutput();

    // These names must match the names passed to try in kHostile; Lua's print separates its
    // arguments with tabs.
    for (const char* escape : {"registry", "native upvalue", "upvalue read", "hook removal", "string metatable",
                               "string metatable raw", "class table", "class table raw", "object metatable", "exit",
                               "console input", "console handle", "default input", "file by name", "stack functions",
                               "stop collector"})
        EXPECT_TRUE(HasLine(std::string("escape\t") + escape + "\tclosed")) << escape << "\n" << m_Server.GetOutput();
    // Both nil: the hostile resource sees neither the victim's global directly nor through rawget
    // on its own _G.
    EXPECT_TRUE(HasLine("hostile sees\tnil\tnil")) << m_Server.GetOutput();
    // The finaliser ran after the resource's call, stopped by the time budget.
    EXPECT_TRUE(m_Server.WaitForOutput("script stopped: it ran longer than 300 ms")) << m_Server.GetOutput();

    // The finaliser already logged the same time-out message, so the wait has to start from a mark
    // taken now or it would match the old line.
    size_t cursor = m_Server.Mark();
    // Twenty "a*" against forty a's, followed by a "c" that never comes, makes the matcher
    // backtrack through a huge number of splits.
    m_Server.SendInput("pattern\n");
    EXPECT_TRUE(m_Server.WaitForOutputAfter(cursor, "script stopped: it ran longer than 300 ms")) << m_Server.GetOutput();

    // A runaway allocation is refused at the resource's budget; the server's memory stays bounded.
    const long before = ResidentKilobytes(m_Server.GetPid());
    cursor = m_Server.Mark();
    m_Server.SendInput("hog\n");
    EXPECT_TRUE(m_Server.WaitForOutputAfter(cursor, "SCRIPT ERROR: not enough memory")) << m_Server.GetOutput();
    const long after = ResidentKilobytes(m_Server.GetPid());
    ASSERT_GT(before, 0);
    // 64 * 1024 kB is 64 MB of growth allowed; under AddressSanitizer resident memory does not
    // follow what the script freed.
    if (!kUnderAddressSanitizer)
        EXPECT_LT(after - before, 64 * 1024) << "resident memory grew from " << before << " kB to " << after << " kB";

    cursor = m_Server.Mark();
    m_Server.SendInput("victim\n");
    EXPECT_TRUE(m_Server.WaitForOutputAfter(cursor, "victim\tkept\tABC\t1.0\t1\ttrue")) << m_Server.GetOutput();
    EXPECT_FALSE(std::filesystem::exists(escapeFile));
    // A zero wait returns an empty optional while the process is still running.
    EXPECT_FALSE(m_Server.WaitForExit(std::chrono::milliseconds(0)).has_value()) << "the server is still running";
}

TEST_F(HostileLuaTest, RestartsLeaveMemoryWhereItWas) {
    // The extra table of 2000 entries makes each load allocate enough that a leak per restart
    // would show.
    WriteLua("victim", std::string(kVictim) + "local t = {} for i = 1, 2000 do t[i] = {i, tostring(i)} end\n");
    if (kUnderAddressSanitizer) GTEST_SKIP() << "AddressSanitizer's quarantine keeps freed memory resident";
    StartServer({"victim"});
    ASSERT_TRUE(m_Server.WaitForOutput("victim loaded")) << m_Server.GetOutput();
    // Returns false at the first restart whose "victim loaded" line does not appear after the
    // mark.
    auto restart = [&](int times) {
        for (int i = 0; i < times; ++i) {
            size_t cursor = m_Server.Mark();
            m_Server.SendInput("restart victim\n");
            if (!m_Server.WaitForOutputAfter(cursor, "victim loaded")) return false;
        }
        return true;
    };
    // Warm up the allocator's pools first.
    ASSERT_TRUE(restart(10)) << m_Server.GetOutput();
    const long before = ResidentKilobytes(m_Server.GetPid());
    ASSERT_TRUE(restart(100)) << m_Server.GetOutput();
    const long after = ResidentKilobytes(m_Server.GetPid());
    ASSERT_GT(before, 0);
    // 2048 kB over the hundred measured restarts.
    EXPECT_LT(after - before, 2048) << "resident memory grew from " << before << " kB to " << after << " kB";
}

} // namespace
