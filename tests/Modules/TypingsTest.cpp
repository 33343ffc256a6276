// The editor typings "dumpdoc" writes: the TypeScript declarations compile on their own, the bundled
// example resources pass tsc and luacheck with them (and a wrong call in a copy does not), and the
// Squirrel stubs compile and run with our interpreter.
#include "ResourceWriter.h"
#include "ServerProcess.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/wait.h>
#include <string>

namespace fs = std::filesystem;

namespace {

// Binary mode keeps bytes unchanged. A missing file inserts no characters and gives an empty
// string rather than throwing, so a later find check fails instead.
std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Creates the parent folders first; the temporary stream is flushed and closed at the end of the
// statement.
void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// m_Status stays -1 when popen fails or the command did not exit normally.
struct tRun {
    int m_Status = -1;
    std::string m_Output;
};

// Runs a shell command with its standard error joined to its output.
tRun RunCommand(const std::string& command) {
    tRun run;
    // Adding "2>&1" joins diagnostics to standard output, since the checkers may print to either.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> buffer;
    size_t got;
    while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.m_Output.append(buffer.data(), got);
    // pclose returns a wait status; WIFEXITED/WEXITSTATUS turn it into the exit code, and death by
    // a signal counts as -1.
    const int status = pclose(pipe);
    run.m_Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Single quotes keep spaces in paths intact for the shell.
std::string Quote(const fs::path& path) { return "'" + path.string() + "'"; }

// One server for the whole suite: it dumps once, every test reads the files.
class Typings : public ::testing::Test {
protected:
    // Runs once before all tests. The "declarer" resource declares OnCountedEvent with a count of
    // 2 and OnAnyEvent without one, which EntriesFromTheTree expects as two arguments and a rest
    // parameter; the example module is listed so its entries are in the dump.
    static void SetUpTestSuite() {
        s_pServer = new CServerProcess();
        s_pServer->UsePrivateBinary();
        CResourceWriter resources(s_pServer->GetBinaryFolder());
        resources.WriteFolder("declarer", MetaXml(ServerScript("main.lua", "lua")),
                              {{"main.lua", "addEvent('OnCountedEvent', 2)\naddEvent('OnAnyEvent')\n"}});
        // EXAMPLE_MODULE is joined by string literal concatenation, so it must expand to a string
        // literal.
        s_pServer->WriteConfig("<httpserver>false</httpserver><port>" + std::to_string(CServerProcess::FreePort()) +
                               "</port><modules><module src=\"" EXAMPLE_MODULE
                               "\"/></modules><resources><resource src=\"declarer\"/></resources>");
        // An ASSERT failure here leaves only SetUpTestSuite; s_Folder then stays empty and every
        // test fails on missing files.
        s_pServer->Start({"-dumpdoc"});
        ASSERT_TRUE(s_pServer->WaitForOutput("Documentation dumped")) << s_pServer->GetOutput();
        s_Folder = s_pServer->GetBinaryFolder() / "Documentation";
    }
    // The exit code is not checked here; the tests already have what they need from the dump.
    static void TearDownTestSuite() {
        s_pServer->SendInput("quit\n");
        s_pServer->WaitForExit();
        delete s_pServer;
        s_pServer = nullptr;
    }

    // A scratch folder inside the server's folder, removed with it.
    static fs::path Scratch(const std::string& name) {
        // Each caller passes its own name ("js", "lua", "wrong0" and on), so a case's edited
        // copies never mix with another's.
        const fs::path folder = s_pServer->GetFolder() / "checks" / name;
        fs::create_directories(folder);
        return folder;
    }

    // The bundled examples of one language, copied into the folder; their names.
    static std::vector<fs::path> CopyExamples(const fs::path& folder, const std::string& extension) {
        std::vector<fs::path> copies;
        // Walks every folder under runtime/resources and flattens them: a file chat/main.js would
        // become chat_main.js, so example files with the same name in different resources stay
        // apart.
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(SOURCE_DIR) / "runtime" / "resources")) {
            if (!entry.is_regular_file() || entry.path().extension() != extension) continue;
            const fs::path copy = folder / (entry.path().parent_path().filename().string() + "_" +
                                            entry.path().filename().string());
            // overwrite_existing lets the same folder be filled again without copy_file throwing.
            fs::copy_file(entry.path(), copy, fs::copy_options::overwrite_existing);
            copies.push_back(copy);
        }
        return copies;
    }

    // tsc over the files with the declarations, as a project so no other typings are picked up.
    static tRun CheckJavaScript(const fs::path& folder, const std::vector<fs::path>& files) {
        // corvid.d.ts goes first in the list, then each copy.
        std::string list = "\"" + (s_Folder / "corvid.d.ts").string() + "\"";
        for (const fs::path& file : files) list += ", \"" + file.string() + "\"";
        // allowJs with checkJs makes tsc type-check plain .js; noEmit writes nothing; "types": []
        // stops installed @types packages from joining in, so only the dumped declarations define
        // the globals.
        WriteText(folder / "tsconfig.json",
                  "{\"compilerOptions\": {\"noEmit\": true, \"allowJs\": true, \"checkJs\": true, \"lib\": [\"es2020\"],"
                  " \"target\": \"es2020\", \"types\": []}, \"files\": [" + list + "]}\n");
        return RunCommand("tsc -p " + Quote(folder / "tsconfig.json"));
    }

    static tRun CheckLua(const std::vector<fs::path>& files) {
        std::string list;
        for (const fs::path& file : files) list += " " + Quote(file);
        // The dumped .luacheckrc is passed as the config, so its globals and fields decide what
        // counts as undefined or read-only.
        return RunCommand("luacheck --no-color --config " + Quote(s_Folder / ".luacheckrc") + list);
    }

    static CServerProcess* s_pServer;
    static fs::path s_Folder;
};

// Static members defined out of class; the server exists only between suite setup and teardown.
CServerProcess* Typings::s_pServer = nullptr;
fs::path Typings::s_Folder;

} // namespace

TEST_F(Typings, DeclarationsCompileOnTheirOwn) {
    // Without a project file tsc checks just this file, so it must declare everything it refers
    // to.
    const tRun run = RunCommand("tsc --noEmit --lib es2020 " + Quote(s_Folder / "corvid.d.ts"));
    EXPECT_EQ(run.m_Status, 0) << run.m_Output;
    // Global declarations, not a module.
    const std::string text = ReadFile(s_Folder / "corvid.d.ts");
    // Neither export nor import-from may appear, since either would turn the file into a module
    // and hide its declarations from plain scripts.
    EXPECT_EQ(text.find("export "), std::string::npos);
    EXPECT_EQ(text.find(" from \""), std::string::npos);
    // rfind with position 0 can only match at the start, so this checks that the file begins with
    // the marker.
    EXPECT_EQ(ReadFile(s_Folder / "corvid.lua").rfind("---@meta\n", 0), 0u);
}

TEST_F(Typings, BundledExamplesPassTheChecks) {
    const fs::path jsFolder = Scratch("js");
    const std::vector<fs::path> scripts = CopyExamples(jsFolder, ".js");
    // An empty copy list would let the checkers pass on nothing, so the test stops there.
    ASSERT_FALSE(scripts.empty());
    const tRun js = CheckJavaScript(jsFolder, scripts);
    EXPECT_EQ(js.m_Status, 0) << js.m_Output;

    const std::vector<fs::path> luaScripts = CopyExamples(Scratch("lua"), ".lua");
    ASSERT_FALSE(luaScripts.empty());
    const tRun lua = CheckLua(luaScripts);
    EXPECT_EQ(lua.m_Status, 0) << lua.m_Output;
}

// The checks have teeth: a copy of an example with one mistake fails.
TEST_F(Typings, AWrongCallFailsTheChecks) {
    struct tCase {
        const char* m_Name;
        const char* m_Extension;
        const char* m_Line;
        const char* m_Expected; // in the checker's output
    };
    // Each case appends one wrong line to an example copy and names the diagnostic code or text it
    // must produce.
    const tCase cases[] = {
        {"a string where the mask wants an integer", ".js", "gta.createVehicle(\"infernus\", new Vec3(0, 0, 0));\n",
         "TS2345"},
        {"a required argument left out", ".js", "toColour(1, 2);\n", "TS2554"},
        {"too many arguments", ".js", "collectAllGarbage(1);\n", "TS2554"},
        {"a read-only property written", ".js", "new Vec3(1, 2, 3).length = 4;\n", "TS2540"},
        {"a misspelt namespace function", ".js", "gta.createVehicel(90, new Vec3(0, 0, 0));\n", "TS2551"},
        {"a module function misspelt", ".js", "module.example.ad(1, 2);\n", "TS2339"},
        {"an undefined global", ".lua", "messageClinet('hi', nil)\n", "undefined variable"},
        {"a misspelt namespace field", ".lua", "gta.createVehicel(90, Vec3(0, 0, 0))\n", "undefined field"},
        {"a read-only global set", ".lua", "COLOUR_WHITE = 1\n", "read-only"},
    };
    // index gives each case its own folder, wrong0 to wrong8, so an earlier case's broken copy
    // never reaches a later check.
    int index = 0;
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.m_Name);
        const fs::path folder = Scratch("wrong" + std::to_string(index++));
        const std::vector<fs::path> copies = CopyExamples(folder, c.m_Extension);
        ASSERT_FALSE(copies.empty());
        // Only the first copy gets the line; the temporary stream closes at the end of the
        // statement, before the checker reads it.
        std::ofstream(copies.front(), std::ios::app) << c.m_Line;
        const tRun run = std::string(c.m_Extension) == ".js" ? CheckJavaScript(folder, copies) : CheckLua(copies);
        // Both a nonzero status and the expected diagnostic are needed, so a failure for another
        // reason does not count.
        EXPECT_NE(run.m_Status, 0) << run.m_Output;
        EXPECT_NE(run.m_Output.find(c.m_Expected), std::string::npos) << run.m_Output;
    }
}

TEST_F(Typings, SquirrelStubsCompileAndRun) {
    // The stubs must run with exit 0 and print nothing, so any warning or message fails.
    const tRun run = RunCommand(Quote(SQ_BINARY) + " " + Quote(s_Folder / "corvid.nut"));
    EXPECT_EQ(run.m_Status, 0) << run.m_Output;
    EXPECT_EQ(run.m_Output, "");
}

TEST_F(Typings, EntriesFromTheTree) {
    struct tCase {
        const char* m_File;
        const char* m_Text;
    };
    const tCase cases[] = {
        // An optional parameter from '|'.
        {"corvid.d.ts", "declare function toColour(integer1: number, integer2: number, integer3: number, integer4?: number): any;\n"},
        {"corvid.lua", "---@param integer4? integer\n---@return any\nfunction toColour(integer1, integer2, integer3, integer4) end\n"},
        {"corvid.nut", "::toColour <- function(integer1, integer2, integer3, integer4 = null) {}; // mask \"iii|i\"\n"},
        // A read-only and a writable property.
        {"corvid.d.ts", "    readonly length: number;\n"},
        {"corvid.d.ts", "    x: number;\n"},
        {"corvid.lua", "---@field length number (read-only)\n"},
        // A class with its base class, in a namespace.
        {"corvid.d.ts", "    class Vehicle extends gta.Physical {\n"},
        {"corvid.lua", "---@class gta.Vehicle : gta.Physical\n"},
        {"corvid.nut", "gta.Vehicle <- class extends gta.Physical {\n"},
        // The events with their arguments: a built-in one, a cancellable one, and two a script declared
        // (those are cancellable).
        {"corvid.d.ts", "    \"OnProcess\": (event: Event, argument1: any) => void;\n"},
        {"corvid.d.ts", "    \"OnResourceStart\": (event: CancellableEvent, argument1: any) => void;\n"},
        {"corvid.d.ts", "    \"OnCountedEvent\": (event: CancellableEvent, argument1: any, argument2: any) => void;\n"},
        {"corvid.d.ts", "    \"OnAnyEvent\": (event: CancellableEvent, ...rest: any[]) => void;\n"},
        {"corvid.lua", "---| \"OnCountedEvent\" # (event: CancellableEvent, argument1, argument2) "},
        {"corvid.nut", "//   OnCountedEvent(event, argument1, argument2) cancellable: "},
        // A module's entries, and '*' as a rest parameter.
        {"corvid.d.ts", "        function add(integer1: number, integer2: number): any;\n"},
        {"corvid.d.ts", "        class Counter {\n"},
        {"corvid.d.ts", "            readonly value: number;\n"},
        {"corvid.d.ts", "declare function setTimeout(callback1: (...args: any[]) => any, integer2: number, ...rest: any[]): any;\n"},
        {"corvid.lua", "function module.example.Counter:increment() end\n"},
        {"corvid.nut", "module.example <- {};\n"},
        {".luacheckrc", "    [\"module\"] = {\n"},
        // A constant.
        {"corvid.d.ts", "declare const COLOUR_WHITE: number; // 4294967295\n"},
        {"corvid.nut", "const COLOUR_WHITE = 4294967295;\n"},
    };
    // Each text is searched as a substring of the file it names, read again per case.
    for (const tCase& c : cases) {
        EXPECT_NE(ReadFile(s_Folder / c.m_File).find(c.m_Text), std::string::npos) << c.m_File << ": " << c.m_Text;
    }
}
