// Module entries called from resource scripts of every language, through the real binary: functions,
// classes with constructors, properties, methods and hooks, constants, function values passed both
// ways, and the shared error texts. Every language prints the same lines.
#include "ResourceServer.h"
#include "ScriptLanguages.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

class ModuleScriptsTest : public CScriptLanguageTest {
protected:
    // Copies probe and the shipped example into plugins/ and lists them in that order. copy_file
    // is called without overwrite_existing, so a second call in one fixture would throw.
    void StartWithModules(const std::vector<std::string>& resources) {
        fs::path plugins = m_Server.Process().GetFolder() / "plugins";
        fs::create_directories(plugins);
        fs::copy_file(std::string(TEST_MODULE_DIR) + "/probe.so", plugins / "probe.so");
        fs::copy_file(std::string(EXAMPLE_MODULE) + ".so", plugins / "example.so");
        // An ASSERT here ends only this helper; the test's line check then fails and shows the
        // output.
        ASSERT_TRUE(m_Server.Start(resources, "<modules><module src=\"plugins/probe\"/><module src=\"plugins/example\"/></modules>"))
            << m_Server.Process().GetOutput();
    }

    CResourceServer m_Server;
};

// One script per language, in the order Lua, JavaScript, Squirrel. Each prints the same lines, so
// one expected list serves every language; errors are caught (pcall and select(2, ...) in Lua,
// try/catch elsewhere) and printed after "error ".
const SScriptText kCaller = {
    // Lua
    "print('add ' .. module.example.add(2, 3) .. ' ' .. module.example.greet('Ann'))\n"
    "local counter = module.example.Counter(10)\n"
    "counter:increment()\n"
    "print('counter ' .. counter.value .. ' answer ' .. EXAMPLE_ANSWER)\n"
    "print('constants ' .. PROBE_SIGNED .. ' ' .. module.probe.answer)\n"
    "print('adder ' .. module.probe.makeAdder(5)(2))\n"
    "print('call ' .. module.probe.call(function(a, b) return a * b end, 6, 7))\n"
    "local thing = module.probe.SubThing(3)\n"
    "thing.tag = 8\n"
    "print('thing ' .. thing.tag .. ' ' .. module.probe.kind(thing) .. ' ' .. thing:describe())\n"
    "print('values ' .. module.probe.make('uint32') .. ' ' .. module.probe.returnTwice() .. ' ' .. module.probe.unpack('xyz'))\n"
    "print('error ' .. select(2, pcall(module.probe.thisState)))\n"
    "print('error ' .. select(2, pcall(module.example.add, 'x', 1)))\n"
    "print('error ' .. select(2, pcall(module.probe.throwing)))\n",
    // JavaScript
    "console.log('add ' + module.example.add(2, 3) + ' ' + module.example.greet('Ann'));\n"
    "const counter = new module.example.Counter(10);\n"
    "counter.increment();\n"
    "console.log('counter ' + counter.value + ' answer ' + EXAMPLE_ANSWER);\n"
    "console.log('constants ' + PROBE_SIGNED + ' ' + module.probe.answer);\n"
    "console.log('adder ' + module.probe.makeAdder(5)(2));\n"
    "console.log('call ' + module.probe.call(function(a, b) { return a * b; }, 6, 7));\n"
    "const thing = new module.probe.SubThing(3);\n"
    "thing.tag = 8;\n"
    "console.log('thing ' + thing.tag + ' ' + module.probe.kind(thing) + ' ' + thing.describe());\n"
    "console.log('values ' + module.probe.make('uint32') + ' ' + module.probe.returnTwice() + ' ' + module.probe.unpack('xyz'));\n"
    "try { module.probe.thisState(); } catch (e) { console.log('error ' + e.message); }\n"
    "try { module.example.add('x', 1); } catch (e) { console.log('error ' + e.message); }\n"
    "try { module.probe.throwing(); } catch (e) { console.log('error ' + e.message); }\n",
    // Squirrel
    "print(\"add \" + module.example.add(2, 3) + \" \" + module.example.greet(\"Ann\"));\n"
    "local counter = module.example.Counter(10);\n"
    "counter.increment();\n"
    "print(\"counter \" + counter.value + \" answer \" + EXAMPLE_ANSWER);\n"
    "print(\"constants \" + PROBE_SIGNED + \" \" + module.probe.answer);\n"
    "print(\"adder \" + module.probe.makeAdder(5)(2));\n"
    "print(\"call \" + module.probe.call(function(a, b) { return a * b; }, 6, 7));\n"
    "local thing = module.probe.SubThing(3);\n"
    "thing.tag = 8;\n"
    "print(\"thing \" + thing.tag + \" \" + module.probe.kind(thing) + \" \" + thing.describe());\n"
    "print(\"values \" + module.probe.make(\"uint32\") + \" \" + module.probe.returnTwice() + \" \" + module.probe.unpack(\"xyz\"));\n"
    "try { module.probe.thisState(); } catch (e) { print(\"error \" + e); }\n"
    "try { module.example.add(\"x\", 1); } catch (e) { print(\"error \" + e); }\n"
    "try { module.probe.throwing(); } catch (e) { print(\"error \" + e); }\n",
};

} // namespace

TEST_P(ModuleScriptsTest, ScriptsCallModuleEntries) {
    WriteScriptResource(m_Server.Resources(), "caller", kCaller);
    StartWithModules({"caller"});
    // The lines must be consecutive and framed by the resource start messages, so a call that
    // fails or prints extra breaks the match. Worked values: add(2, 3) is 5, Counter(10) after
    // increment is 11, makeAdder(5)(2) is 7, and the callback multiplies 6 by 7 into 42.
    EXPECT_TRUE(m_Server.HasConsecutiveLines({
        "START: Starting resource caller...",
        "add 5 Hello, Ann!",
        "counter 11 answer 42",
        "constants -5 42",
        "adder 7",
        "call 42",
        "thing 8 SubThing sub Thing 8",
        "values -1 1 string 3 xyz",
        "error 'this' is null",
        "error Expected integer for argument 1",
        "error Module function threw an exception: thrown",
        "START: Resource caller started.",
    })) << m_Server.Process().GetOutput();
    // The probe's own checks made inside those calls held.
    ASSERT_TRUE(m_Server.Type({"stop caller"})) << m_Server.Process().GetOutput();
}

// Runs the fixture once for each script language.
INSTANTIATE_FOR_SCRIPT_LANGUAGES(ModuleScriptsTest);
