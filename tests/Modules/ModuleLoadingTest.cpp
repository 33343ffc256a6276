// Loading native modules with the real server binary: the modules list of server.xml, every message
// and counter of the loader, and unloading at shutdown. The test modules are copied into the server
// folder's plugins/ and named relative to it, as an operator would.
#include "ServerProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Escape sequences the server wraps each console message in, one per level; kEnd also carries the
// line's newline, so kInfo + text + kEnd matches one whole info line in the raw output and nothing
// longer.
const std::string kInfo = "\033[32m", kWarn = "\033[33;1m", kError = "\033[31;1m", kEnd = "\033[0;0m\n";

// Each test gets its own server process; modules are copied into its folder's plugins/ before Run
// starts it.
class ModuleLoading : public ::testing::Test {
protected:
    // Copies the built test module <name>.so from TEST_MODULE_DIR, creating plugins/ first;
    // overwrite_existing keeps copy_file from throwing when a name is added twice. The config then
    // names it without the suffix, as plugins/<name>.
    void AddModule(const std::string& name) {
        fs::create_directories(m_Server.GetFolder() / "plugins");
        fs::copy_file(std::string(TEST_MODULE_DIR) + "/" + name + ".so", m_Server.GetFolder() / "plugins" / (name + ".so"),
                      fs::copy_options::overwrite_existing);
    }
    // Starts with the given modules element (empty: none), waits for the start and stops again.
    void Run(const std::string& modules) {
        // The modules text goes straight after the port, so an empty string gives a config with no
        // modules element at all, which is not the same as an empty <modules></modules>.
        m_Server.WriteConfig("<httpserver>false</httpserver><port>" + std::to_string(CServerProcess::FreePort()) +
                             "</port>" + modules);
        m_Server.Start();
        // An ASSERT in this void helper leaves only Run, not the calling test, so the test's own
        // checks still run and fail on the incomplete output.
        ASSERT_TRUE(m_Server.WaitForOutput("Resources loaded")) << m_Server.GetOutput();
        // The exit code must be 0 after quit, so the shutdown lines (unregistering included) are
        // in the output when the test reads it.
        m_Server.SendInput("quit\n");
        ASSERT_EQ(m_Server.WaitForExit(), 0) << m_Server.GetOutput();
    }
    // The plain lines from the first module message to the loader's summary.
    std::vector<std::string> ModuleLines() {
        // The search runs over whole plain lines, so "Loading modules..." must be an exact line,
        // while the summary is found by a substring because its counts vary.
        std::vector<std::string> lines = m_Server.GetPlainLines();
        auto first = std::find(lines.begin(), lines.end(), "Loading modules...");
        // Searching from first keeps a summary-like line printed earlier from ending the range;
        // when first is end, find_if returns end too.
        auto last = std::find_if(first, lines.end(), [](const std::string& line) {
            return line.find(" Modules loaded, ") != std::string::npos;
        });
        // Either marker missing gives an empty list, which is how the no-modules test tells that
        // the loader said nothing.
        if (first == lines.end() || last == lines.end()) return {};
        // last + 1 keeps the summary in the range. Example: "a", "Loading modules...", "x", "1/1
        // Modules loaded, 0 failed", "b" gives the middle three lines.
        return std::vector<std::string>(first, last + 1);
    }

    CServerProcess m_Server;
};

} // namespace

TEST_F(ModuleLoading, WithoutModulesNothingIsSaidAndAnEmptyListIsCounted) {
    // No modules element: the loader must print nothing, not even a 0/0 summary.
    Run("");
    EXPECT_TRUE(ModuleLines().empty()) << m_Server.GetOutput();
    // "odule" matches both "Module" and "module", so any loader message in any case fails this.
    EXPECT_EQ(m_Server.GetOutput().find("odule"), std::string::npos) << m_Server.GetOutput();

    // A second server with an empty <modules> element: here the loader runs and reports 0/0.
    CServerProcess empty;
    empty.WriteConfig("<httpserver>false</httpserver><port>" + std::to_string(CServerProcess::FreePort()) +
                      "</port><modules></modules>");
    empty.Start();
    ASSERT_TRUE(empty.WaitForOutput("Resources loaded")) << empty.GetOutput();
    empty.SendInput("quit\n");
    EXPECT_EQ(empty.WaitForExit(), 0);
    // Raw output with escapes, so the two lines must be adjacent and both info level.
    EXPECT_NE(empty.GetOutput().find(kInfo + "Loading modules..." + kEnd + kInfo + "0/0 Modules loaded, 0 failed" + kEnd),
              std::string::npos)
        << empty.GetOutput();
}

TEST_F(ModuleLoading, EveryFailureIsReportedAndCountedAndStartUpGoesOn) {
    // "example" is not copied, so both of its entries find no file.
    for (const char* name : {"noentry", "seterror", "twice", "early", "throws", "probe", "underscore"}) AddModule(name);
    // Ten entries count: <other> comes before the first <module> and is skipped, <entry> after it
    // is taken. Only probe and underscore load, giving 2/10 and 8 failed.
    Run("<modules>"
        "<other src=\"plugins/probe\"/>"          // before the first <module>: not an entry
        "<module src=\"plugins/example\"/>"       // no such file
        "<module src=\"plugins\\example\"/>"      // a backslash separates the name too
        "<module/>"
        "<module src=\"plugins/noentry\"/>"
        "<module src=\"plugins/seterror\"/>"
        "<module src=\"plugins/twice\"/>"
        "<module src=\"plugins/early\"/>"
        "<module src=\"plugins/throws\"/>"
        "<module src=\"plugins/probe\"/>"
        "<entry src=\"plugins/underscore\"/>"     // after the first <module>: an entry, whatever its name
        "</modules>");
    // A missing file prints two lines, a warning naming the module by the text after the last '/'
    // or '\' and an error with src as written; a missing src prints only the error. Each module
    // that fails to register prints its reason before the error line.
    const std::vector<std::string> expected = {
        "Loading modules...",
        "Module example failed to load!",
        "Error loading module plugins/example!",
        "Module example failed to load!",
        "Error loading module plugins\\example!",
        "Error loading module: attribute src not defined!",
        "'RegisterModule' undefined in module noentry!",
        "Error loading module plugins/noentry!",
        "Module seterror failed to register: Broken on purpose",
        "Error loading module plugins/seterror!",
        "Module twice failed to register: Module already registered",
        "Error loading module plugins/twice!",
        "GetNamespace before a name: refused",
        "Module early failed to register: Module not registered",
        "Error loading module plugins/early!",
        "Module throws failed to register: RegisterModule threw an exception: boom",
        "Error loading module plugins/throws!",
        "Probe: 100% of %s and %d stay as written",
        "Loaded module plugins/probe",
        "Loaded module plugins/underscore",
        "2/10 Modules loaded, 8 failed",
    };
    EXPECT_EQ(ModuleLines(), expected) << m_Server.GetOutput();
    const std::string output = m_Server.GetOutput();
    // Levels: a load failure is a warning followed directly by the error line, a register failure
    // is a warning, a load is info, and a summary with failures is a warning.
    EXPECT_NE(output.find(kWarn + "Module example failed to load!" + kEnd + kError + "Error loading module plugins/example!"),
              std::string::npos);
    EXPECT_NE(output.find(kError + "Error loading module: attribute src not defined!"), std::string::npos);
    EXPECT_NE(output.find(kWarn + "Module seterror failed to register"), std::string::npos);
    EXPECT_NE(output.find(kInfo + "Loaded module plugins/probe" + kEnd), std::string::npos);
    EXPECT_NE(output.find(kWarn + "2/10 Modules loaded, 8 failed" + kEnd), std::string::npos);
    // Only the registered module is unregistered, with the value its RegisterModule returned, at shutdown.
    const std::vector<std::string> lines = m_Server.GetPlainLines();
    // The unregister line must come after shutdown starts and appear exactly once, so no failed
    // module is unregistered and probe is not unregistered twice.
    auto stop = std::find(lines.begin(), lines.end(), "Server shutting down...");
    ASSERT_NE(stop, lines.end());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Probe unregistered with its value"), 1);
    EXPECT_NE(std::find(stop, lines.end(), "Probe unregistered with its value"), lines.end());
}

TEST_F(ModuleLoading, ModuleNamesAndSharedNamespacesLoad) {
    for (const char* name : {"named", "nullname", "shared_a", "shared_b"}) AddModule(name);
    // All four load; shared_a and shared_b after each other with no failure.
    Run("<modules><module src=\"plugins/named\"/><module src=\"plugins/nullname\"/>"
        "<module src=\"plugins/shared_a\"/><module src=\"plugins/shared_b\"/></modules>");
    const std::vector<std::string> expected = {
        "Loading modules...",
        "named: handle given",
        "Loaded module plugins/named",
        // A MODULE_NAME holding null is no name: no namespace handle.
        "nullname: no handle",
        "Loaded module plugins/nullname",
        "Loaded module plugins/shared_a",
        "Loaded module plugins/shared_b",
        "4/4 Modules loaded, 0 failed",
    };
    EXPECT_EQ(ModuleLines(), expected) << m_Server.GetOutput();
    // With no failure the summary stays at info level.
    EXPECT_NE(m_Server.GetOutput().find(kInfo + "4/4 Modules loaded, 0 failed" + kEnd), std::string::npos);
}

TEST_F(ModuleLoading, TheShippedExampleModuleLoads) {
    // EXAMPLE_MODULE is used as src exactly as defined, without the .so suffix.
    Run(std::string("<modules><module src=\"") + EXAMPLE_MODULE + "\"/></modules>");
    const std::vector<std::string> expected = {
        "Loading modules...",
        "Example module registered",
        std::string("Loaded module ") + EXAMPLE_MODULE,
        "1/1 Modules loaded, 0 failed",
    };
    EXPECT_EQ(ModuleLines(), expected) << m_Server.GetOutput();
}
