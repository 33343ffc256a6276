// What acts on the whole server, against the real server once per script language: a resource not
// listed privileged is refused shutdown, setPassword, making a client an administrator and handing
// elements between owners, and declares only its share of event types, which go when it stops; a
// privileged resource still does all of it, down to stopping the server.
#include "ResourceServer.h"
#include "ScriptLanguages.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

class ServerWideNativesTest : public CResourceConsoleTest<CScriptLanguageTest> {
protected:
    bool WaitForLine(const std::string& line) {
        for (int i = 0; i < 200; ++i) {
            if (m_Server.HasLine(line)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return m_Server.HasLine(line);
    }
    bool WaitForCount(const std::string& text, size_t count) {
        for (int i = 0; i < 200; ++i) {
            const std::string output = Output();
            size_t found = 0;
            for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) ++found;
            if (found >= count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
};

// Each attempt prints "name: ok" or "name: refused" (a script error), so one line shows all of them.
// The last three take the element the resource created: keeping its own owner is fine, giving it away
// or to nobody is not. Then event types up to the configured share of 3.
const SScriptText kHostile = {
    "local results = {}\n"
    "local function try(name, fn) results[#results + 1] = name .. '=' .. (pcall(fn) and 'ok' or 'refused') end\n"
    "local car = gta.createVehicle(130, Vec3(1, 2, 3))\n"
    "try('shutdown', function() server.shutdown() end)\n"
    "try('password', function() server.setPassword('locked') end)\n"
    "try('own', function() car.resource = thisResource end)\n"
    "try('null', function() car.resource = nil end)\n"
    "try('other', function() car.resource = findResourceByName('boss') end)\n"
    "print('hostile: ' .. table.concat(results, ' '))\n"
    "local declared = 0\n"
    "for i = 1, 10 do if addEvent('hostileEvent' .. i) then declared = declared + 1 end end\n"
    "print('declared: ' .. declared .. ' ' .. tostring(addEvent('hostileEvent1')))\n",
    "let results = [];\n"
    "function attempt(name, fn) { try { fn(); results.push(name + '=ok'); } catch (e) { results.push(name + '=refused'); } }\n"
    "let car = gta.createVehicle(130, new Vec3(1, 2, 3));\n"
    "attempt('shutdown', () => server.shutdown());\n"
    "attempt('password', () => server.setPassword('locked'));\n"
    "attempt('own', () => { car.resource = thisResource; });\n"
    "attempt('null', () => { car.resource = null; });\n"
    "attempt('other', () => { car.resource = findResourceByName('boss'); });\n"
    "console.log('hostile: ' + results.join(' '));\n"
    "let declared = 0;\n"
    "for (let i = 1; i <= 10; i++) if (addEvent('hostileEvent' + i)) declared++;\n"
    "console.log('declared: ' + declared + ' ' + addEvent('hostileEvent1'));\n",
    "local results = \"\";\n"
    "function attempt(name, fn) { local outcome = \"ok\"; try { fn(); } catch (e) { outcome = \"refused\"; }\n"
    "  results += (results.len() > 0 ? \" \" : \"\") + name + \"=\" + outcome; }\n"
    "local car = gta.createVehicle(130, Vec3(1, 2, 3));\n"
    "attempt(\"shutdown\", function() { server.shutdown(); });\n"
    "attempt(\"password\", function() { server.setPassword(\"locked\"); });\n"
    "attempt(\"own\", function() { car.resource = thisResource; });\n"
    "attempt(\"null\", function() { car.resource = null; });\n"
    "attempt(\"other\", function() { car.resource = findResourceByName(\"boss\"); });\n"
    "print(\"hostile: \" + results);\n"
    "local declared = 0;\n"
    "for (local i = 1; i <= 10; i++) if (addEvent(\"hostileEvent\" + i)) declared++;\n"
    "print(\"declared: \" + declared + \" \" + addEvent(\"hostileEvent1\"));\n",
};

// The privileged resource: the same writes succeed; "probe" tells whether the hostile resource's first
// event type still exists, "bossdown" stops the server.
const SScriptText kBoss = {
    "local car = gta.createVehicle(130, Vec3(1, 2, 3))\n"
    "local password = server.setPassword('')\n"
    "car.resource = nil\n"
    "print('boss: ' .. tostring(password) .. ' ' .. tostring(car.resource == nil))\n"
    "addCommandHandler('probe', function() print('probe: ' .. (pcall(triggerEvent, 'hostileEvent1') and 'exists' or 'gone')) end)\n"
    "addCommandHandler('bossdown', function() server.shutdown() end)\n",
    "let car = gta.createVehicle(130, new Vec3(1, 2, 3));\n"
    "let password = server.setPassword('');\n"
    "car.resource = null;\n"
    "console.log('boss: ' + password + ' ' + (car.resource === null));\n"
    "addCommandHandler('probe', function() { let state = 'exists'; try { triggerEvent('hostileEvent1'); } catch (e) { state = 'gone'; }\n"
    "  console.log('probe: ' + state); });\n"
    "addCommandHandler('bossdown', function() { server.shutdown(); });\n",
    "local car = gta.createVehicle(130, Vec3(1, 2, 3));\n"
    "local password = server.setPassword(\"\");\n"
    "car.resource = null;\n"
    "print(\"boss: \" + password + \" \" + (car.resource == null));\n"
    "addCommandHandler(\"probe\", function(command, parameters, client) { local state = \"exists\";\n"
    "  try { triggerEvent(\"hostileEvent1\"); } catch (e) { state = \"gone\"; } print(\"probe: \" + state); });\n"
    "addCommandHandler(\"bossdown\", function(command, parameters, client) { server.shutdown(); });\n",
};

} // namespace

TEST_P(ServerWideNativesTest, OnlyPrivilegedResourcesActOnTheWholeServer) {
    WriteScriptResource(m_Resources, "hostile", kHostile);
    WriteScriptResource(m_Resources, "boss", kBoss);
    StartServer({"boss\" privileged=\"true", "hostile"}, "<resourceeventtypes>3</resourceeventtypes>");

    EXPECT_TRUE(WaitForLine("hostile: shutdown=refused password=refused own=ok null=refused other=refused")) << Output();
    EXPECT_TRUE(WaitForLine("declared: 3 true")) << Output();
    EXPECT_TRUE(WaitForLine("boss: true true")) << Output();

    // A stopped resource's event types go with it; started again, it has its full share back.
    Type({"probe"});
    EXPECT_TRUE(WaitForLine("probe: exists")) << Output();
    Type({"restart hostile"});
    EXPECT_TRUE(WaitForCount("declared: 3 true", 2)) << Output();
    Type({"stop hostile", "probe"});
    EXPECT_TRUE(WaitForLine("probe: gone")) << Output();

    // The server survived every refused attempt; the privileged resource still stops it.
    // Typing may not be confirmed: the server can be gone before it echoes the line.
    m_Server.Type({"bossdown"});
    EXPECT_TRUE(m_Server.Process().WaitForExit().has_value()) << Output();
}

INSTANTIATE_FOR_SCRIPT_LANGUAGES(ServerWideNativesTest);
