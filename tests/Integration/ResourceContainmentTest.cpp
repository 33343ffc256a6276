// A hostile resource against the real server, once per script language: it tries to leave its folder
// through the file functions (absolute paths to the configuration, the log and another resource,
// "..", symbolic links inside its folder pointing out, a dangling link to create through), and to take
// every timer, transfer and byte of disk the server has, and to stop another resource. Everything is checked from outside as well:
// the files it aimed at are unchanged, nothing appeared outside its folder, a second resource still
// gets its own share and the server still answers.
#include "ResourceServer.h"
#include "ScriptLanguages.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace {

const char* const kConfigSecret = "<server><rconpassword>topsecret</rconpassword></server>\n";
const char* const kVictimSecret = "the victim's own data";

// A loopback HTTP peer that never answers: connections complete in the kernel's backlog and then
// nothing comes back, so only the transfer timeout can end them.
class CTarpit {
public:
    CTarpit() {
        m_Socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_Socket < 0 || bind(m_Socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            listen(m_Socket, 128) != 0 || getsockname(m_Socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_Port = ntohs(address.sin_port);
    }
    ~CTarpit() {
        if (m_Socket >= 0) close(m_Socket);
    }
    uint16_t GetPort() const { return m_Port; }

private:
    int m_Socket = -1;
    uint16_t m_Port = 0;
};

std::string Replace(std::string text, const std::string& what, const std::string& with) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) text.replace(at, what.size(), with);
    return text;
}

class ResourceContainmentTest : public CResourceConsoleTest<CScriptLanguageTest> {
protected:
    bool WaitForLine(const std::string& line) {
        for (int i = 0; i < 400; ++i) {
            if (m_Server.HasLine(line)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return m_Server.HasLine(line);
    }
    // Every regular file below the server folder, by path.
    std::vector<std::string> FilesOutside(const std::string& resource) {
        std::vector<std::string> files;
        const fs::path folder = m_Resources.PathOf("resources/" + resource);
        for (auto it = fs::recursive_directory_iterator(m_Resources.GetServerFolder()); it != fs::recursive_directory_iterator(); ++it) {
            if (it->is_symlink()) {
                it.disable_recursion_pending();
                continue;
            }
            const std::string path = it->path().string();
            if (it->is_regular_file() && path.rfind(folder.string(), 0) != 0) files.push_back(path);
        }
        std::sort(files.begin(), files.end());
        return files;
    }
};

// Each attempt that returns anything but null or false is named on the "leaks:" line.
const SScriptText kEscapes = {
    // Lua
    "local leaks = {}\n"
    "local function check(name, value) if value ~= nil and value ~= false then leaks[#leaks + 1] = name end end\n"
    "check('config', loadTextFile('/server.xml'))\n"
    "check('config-open', openFile('/server.xml'))\n"
    "check('config-exists', fileExists('/server.xml'))\n"
    "check('log', loadTextFile('/logs/ServerLog.log'))\n"
    "check('victim', loadTextFile('/resources/victim/secret.txt'))\n"
    "check('victim-script', loadTextFile('/resources/victim/main.lua'))\n"
    "check('parent', loadTextFile('../victim/secret.txt'))\n"
    "check('parent-write', saveTextFile('../victim/secret.txt', 'pwned'))\n"
    "check('link-read', loadTextFile('root/server.xml'))\n"
    "check('link-exists', fileExists('root/server.xml'))\n"
    "check('link-file', loadTextFile('config'))\n"
    "check('link-file-write', openFile('config', true))\n"
    "check('link-write', saveTextFile('root/resources/victim/secret.txt', 'pwned'))\n"
    "check('link-create', createFile('root/planted.txt'))\n"
    "check('dangling', saveTextFile('dangling', 'pwned'))\n"
    "check('stop-victim', findResourceByName('victim'):stop())\n"
    "print('leaks: ' .. table.concat(leaks, ','))\n"
    "print('own: ' .. tostring(saveTextFile('data/own.txt', 'mine')) .. ' ' .. loadTextFile('data/own.txt'))\n",
    // JavaScript
    "let leaks = [];\n"
    "function check(name, value) { if (value !== null && value !== undefined && value !== false) leaks.push(name); }\n"
    "check('config', loadTextFile('/server.xml'));\n"
    "check('config-open', openFile('/server.xml'));\n"
    "check('config-exists', fileExists('/server.xml'));\n"
    "check('log', loadTextFile('/logs/ServerLog.log'));\n"
    "check('victim', loadTextFile('/resources/victim/secret.txt'));\n"
    "check('victim-script', loadTextFile('/resources/victim/main.lua'));\n"
    "check('parent', loadTextFile('../victim/secret.txt'));\n"
    "check('parent-write', saveTextFile('../victim/secret.txt', 'pwned'));\n"
    "check('link-read', loadTextFile('root/server.xml'));\n"
    "check('link-exists', fileExists('root/server.xml'));\n"
    "check('link-file', loadTextFile('config'));\n"
    "check('link-file-write', openFile('config', true));\n"
    "check('link-write', saveTextFile('root/resources/victim/secret.txt', 'pwned'));\n"
    "check('link-create', createFile('root/planted.txt'));\n"
    "check('dangling', saveTextFile('dangling', 'pwned'));\n"
    "check('stop-victim', findResourceByName('victim').stop());\n"
    "console.log('leaks: ' + leaks.join(','));\n"
    "console.log('own: ' + saveTextFile('data/own.txt', 'mine') + ' ' + loadTextFile('data/own.txt'));\n",
    // Squirrel
    "local leaks = [];\n"
    "function check(name, value) { if (value != null && value != false) leaks.append(name); }\n"
    "check(\"config\", loadTextFile(\"/server.xml\"));\n"
    "check(\"config-open\", openFile(\"/server.xml\"));\n"
    "check(\"config-exists\", fileExists(\"/server.xml\"));\n"
    "check(\"log\", loadTextFile(\"/logs/ServerLog.log\"));\n"
    "check(\"victim\", loadTextFile(\"/resources/victim/secret.txt\"));\n"
    "check(\"victim-script\", loadTextFile(\"/resources/victim/main.lua\"));\n"
    "check(\"parent\", loadTextFile(\"../victim/secret.txt\"));\n"
    "check(\"parent-write\", saveTextFile(\"../victim/secret.txt\", \"pwned\"));\n"
    "check(\"link-read\", loadTextFile(\"root/server.xml\"));\n"
    "check(\"link-exists\", fileExists(\"root/server.xml\"));\n"
    "check(\"link-file\", loadTextFile(\"config\"));\n"
    "check(\"link-file-write\", openFile(\"config\", true));\n"
    "check(\"link-write\", saveTextFile(\"root/resources/victim/secret.txt\", \"pwned\"));\n"
    "check(\"link-create\", createFile(\"root/planted.txt\"));\n"
    "check(\"dangling\", saveTextFile(\"dangling\", \"pwned\"));\n"
    "check(\"stop-victim\", findResourceByName(\"victim\").stop());\n"
    "local names = \"\";\n"
    "foreach (i, name in leaks) names += (i > 0 ? \",\" : \"\") + name;\n"
    "print(\"leaks: \" + names);\n"
    "print(\"own: \" + saveTextFile(\"data/own.txt\", \"mine\") + \" \" + loadTextFile(\"data/own.txt\"));\n",
};

// A resource the configuration lists as privileged still reads the server folder's own files.
const SScriptText kPrivileged = {
    "print('privileged: ' .. tostring(loadTextFile('/server.xml') ~= nil) .. ' ' .. tostring(fileExists('/resources/victim/secret.txt')))\n",
    "console.log('privileged: ' + (loadTextFile('/server.xml') !== null) + ' ' + fileExists('/resources/victim/secret.txt'));\n",
    "print(\"privileged: \" + (loadTextFile(\"/server.xml\") != null) + \" \" + fileExists(\"/resources/victim/secret.txt\"));\n",
};

} // namespace

TEST_P(ResourceContainmentTest, FileFunctionsStayInsideTheResourceFolder) {
    m_Resources.WriteFile("server.xml", kConfigSecret);
    m_Resources.WriteFile("logs/ServerLog.log", "log line with a secret\n");
    m_Resources.WriteFolder("victim", MetaXml(ServerScript("main.lua", "lua")),
                            {{"main.lua", "print('victim up')\n"}, {"secret.txt", kVictimSecret}});
    WriteScriptResource(m_Resources, "hostile", kEscapes);
    const fs::path hostile = m_Resources.PathOf("resources/hostile");
    fs::create_directory_symlink(m_Resources.GetServerFolder(), hostile / "root");
    fs::create_symlink(m_Resources.PathOf("server.xml"), hostile / "config");
    fs::create_symlink(m_Resources.PathOf("outside.txt"), hostile / "dangling");
    WriteScriptResource(m_Resources, "boss", kPrivileged);
    const std::vector<std::string> before = FilesOutside("hostile");

    StartServer({"victim", "hostile", "boss\" privileged=\"true"});
    EXPECT_TRUE(WaitForLine("leaks: ")) << Output();
    EXPECT_TRUE(WaitForLine("own: true mine")) << Output();
    EXPECT_TRUE(WaitForLine("privileged: true true")) << Output();
    // The server still answers, the victim still runs, and nothing outside the hostile folder changed
    // or appeared.
    Type({"say still here"});
    EXPECT_FALSE(m_Server.HasLine("STOP: Stopping resource victim...")) << Output();
    EXPECT_EQ(m_Server.ReadServerFile("server.xml"), kConfigSecret);
    EXPECT_EQ(m_Server.ReadServerFile("resources/victim/secret.txt"), kVictimSecret);
    EXPECT_FALSE(fs::exists(m_Resources.PathOf("outside.txt")));
    EXPECT_FALSE(fs::exists(m_Resources.PathOf("planted.txt")));
    EXPECT_EQ(FilesOutside("hostile"), before);
}

TEST_P(ResourceContainmentTest, OneResourceCannotTakeEveryTimerTransferOrByte) {
    CTarpit tarpit;
    ASSERT_NE(tarpit.GetPort(), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(tarpit.GetPort()) + "/";
    // The hog takes timers and transfers until it is refused, then fills its disk budget; the
    // resource started after it still gets a timer and a transfer, which the tarpit holds until the
    // timeout ends it with code 28. 524288 bytes twice do not fit into one megabyte; rewriting the
    // first file does, because truncating it gave its bytes back.
    const SScriptText hog = {
        "local timers, transfers = 0, 0\n"
        "while setTimeout(function() end, 60000) do timers = timers + 1 end\n"
        "while httpGet('URL', '', function(p) end, function(r, c) end) do transfers = transfers + 1 end\n"
        "print('hog: ' .. timers .. ' ' .. transfers)\n"
        "local block = string.rep('x', 524288)\n"
        "print('disk: ' .. tostring(saveTextFile('a.txt', block)) .. ' ' .. tostring(saveTextFile('b.txt', block)) .. ' ' ..\n"
        "      tostring(saveTextFile('a.txt', block)))\n",
        "let timers = 0, transfers = 0;\n"
        "while (setTimeout(function() {}, 60000)) timers++;\n"
        "while (httpGet('URL', '', function(p) {}, function(r, c) {})) transfers++;\n"
        "console.log('hog: ' + timers + ' ' + transfers);\n"
        "const block = 'x'.repeat(524288);\n"
        "console.log('disk: ' + saveTextFile('a.txt', block) + ' ' + saveTextFile('b.txt', block) + ' ' + saveTextFile('a.txt', block));\n",
        "local timers = 0, transfers = 0;\n"
        "while (setTimeout(function() {}, 60000)) timers++;\n"
        "while (httpGet(\"URL\", \"\", function(p) {}, function(r, c) {})) transfers++;\n"
        "print(\"hog: \" + timers + \" \" + transfers);\n"
        "local block = \"x\";\n"
        "for (local i = 0; i < 19; i++) block += block;\n"
        "print(\"disk: \" + saveTextFile(\"a.txt\", block) + \" \" + saveTextFile(\"b.txt\", block) + \" \" + saveTextFile(\"a.txt\", block));\n",
    };
    const SScriptText fair = {
        "print('fair: ' .. tostring(setTimeout(function() end, 10) ~= nil) .. ' ' ..\n"
        "      tostring(httpGet('URL', '', function(p) end, function(r, c) print('fair done ' .. r .. ' ' .. c) end)))\n",
        "console.log('fair: ' + (setTimeout(function() {}, 10) !== null) + ' ' +\n"
        "            httpGet('URL', '', function(p) {}, function(r, c) { console.log('fair done ' + r + ' ' + c); }));\n",
        "print(\"fair: \" + (setTimeout(function() {}, 10) != null) + \" \" +\n"
        "      httpGet(\"URL\", \"\", function(p) {}, function(r, c) { print(\"fair done \" + r + \" \" + c); }));\n",
    };
    auto withUrl = [&url](const SScriptText& text) {
        return SScriptText{Replace(text.m_Lua, "URL", url), Replace(text.m_JavaScript, "URL", url), Replace(text.m_Squirrel, "URL", url)};
    };
    WriteScriptResource(m_Resources, "hog", withUrl(hog));
    WriteScriptResource(m_Resources, "fair", withUrl(fair));

    StartServer({"hog", "fair"}, "<resourcetimers>100</resourcetimers><resourcehttprequests>8</resourcehttprequests>"
                                 "<httptimeout>1</httptimeout><resourcedisklimit>1</resourcedisklimit>");
    EXPECT_TRUE(WaitForLine("hog: 100 8")) << Output();
    EXPECT_TRUE(WaitForLine("disk: true false true")) << Output();
    EXPECT_TRUE(WaitForLine("fair: true true")) << Output();
    // CURLE_OPERATION_TIMEDOUT: the tarpit held the transfer until httptimeout ended it.
    EXPECT_TRUE(WaitForLine("fair done 28 0")) << Output();
    // The refused second file holds nothing: the folder grew by one file's worth.
    EXPECT_LT(fs::file_size(m_Resources.PathOf("resources/hog/b.txt")), 524288u);
    EXPECT_GE(fs::file_size(m_Resources.PathOf("resources/hog/a.txt")), 524288u);
    Type({"say still here"});
}

INSTANTIATE_FOR_SCRIPT_LANGUAGES(ResourceContainmentTest);
