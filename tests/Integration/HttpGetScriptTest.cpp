// httpGet from the scripts of a resource, once per script language with the same expected lines,
// against an HTTP server of the test on loopback: GET and POST, pieces and completion codes, a
// redirect, a refused connection, a data callback that aborts, the limit of simultaneous transfers,
// and timers that keep running while a slow answer is pending.
#include "LocalHttpServer.h"
#include "ResourceServer.h"
#include "ScriptLanguages.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Replaces every "URL" in the text by the server's base address.
std::string WithUrl(std::string text, const std::string& url) {
    for (size_t at = text.find("URL"); at != std::string::npos; at = text.find("URL", at + url.size()))
        text.replace(at, 3, url);
    return text;
}

class HttpGetScriptTest : public CScriptLanguageTest {
protected:
    void Run(const SScriptText& script, const std::string& name, const std::string& config = "") {
        const std::string base = "http://127.0.0.1:" + std::to_string(m_Http.GetPort());
        const SScriptText text = {WithUrl(script.m_Lua, base), WithUrl(script.m_JavaScript, base), WithUrl(script.m_Squirrel, base)};
        WriteScriptResource(m_Server.Resources(), name, text);
        ASSERT_TRUE(m_Server.Start({name}, config)) << Output();
    }
    std::string Output() { return m_Server.Process().GetOutput(); }
    bool HasLine(const std::string& line) { return m_Server.HasLine(line); }
    // Waits for a line (the server's output is read as it comes); false after 30 s.
    bool WaitForLine(const std::string& line) {
        for (int i = 0; i < 600; ++i) {
            if (HasLine(line)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return HasLine(line);
    }

    CLocalHttpServer m_Http;
    CResourceServer m_Server;
};

const SScriptText kTransfers = {
    // Lua
    "local function fetch(label, path, body, answer)\n"
    "    local text = ''\n"
    "    return httpGet('URL' .. path, body,\n"
    "        function(piece) text = text .. piece; return answer end,\n"
    "        function(result, code) print(label .. ' ' .. result .. ' ' .. code .. ' ' .. #text .. ' ' .. text:sub(1, 20)) end)\n"
    "end\n"
    "print('started ' .. tostring(fetch('get', '/echo', '')))\n"
    "fetch('post', '/echo', 'a=1&b=2')\n"
    "fetch('redirect', '/redirect', '')\n"
    "fetch('missing', '/missing', '')\n"
    "httpGet('http://127.0.0.1:1/', '', function(piece) end, function(result, code) print('refused ' .. result .. ' ' .. code) end)\n"
    "fetch('abort', '/big', '', 0)\n"
    "local ticks = 0\n"
    "setInterval(function() ticks = ticks + 1; if ticks == 10 then print('ten ticks') end end, 20)\n"
    "httpGet('URL/slow', '', function(piece) end, function(result, code) print('slow ' .. result .. ' ' .. code) end)\n",
    // JavaScript
    "function fetch(label, path, body, answer) {\n"
    "    let text = '';\n"
    "    return httpGet('URL' + path, body,\n"
    "        function(piece) { text += String.fromCharCode.apply(null, new Uint8Array(piece)); return answer; },\n"
    "        function(result, code) { console.log(label + ' ' + result + ' ' + code + ' ' + text.length + ' ' + text.substring(0, 20)); });\n"
    "}\n"
    "console.log('started ' + fetch('get', '/echo', ''));\n"
    "fetch('post', '/echo', 'a=1&b=2');\n"
    "fetch('redirect', '/redirect', '');\n"
    "fetch('missing', '/missing', '');\n"
    "httpGet('http://127.0.0.1:1/', '', function(piece) {}, function(result, code) { console.log('refused ' + result + ' ' + code); });\n"
    "fetch('abort', '/big', '', 0);\n"
    "let ticks = 0;\n"
    "setInterval(function() { ticks++; if (ticks == 10) console.log('ten ticks'); }, 20);\n"
    "httpGet('URL/slow', '', function(piece) {}, function(result, code) { console.log('slow ' + result + ' ' + code); });\n",
    // Squirrel
    "function fetch(label, path, body, answer = null) {\n"
    "    local text = \"\";\n"
    "    local onData = function(piece) { for (local i = 0; i < piece.len(); i++) text += piece[i].tochar(); return answer; };\n"
    "    local onDone = function(result, code) { print(label + \" \" + result + \" \" + code + \" \" + text.len() + \" \" + text.slice(0, text.len() < 20 ? text.len() : 20)); };\n"
    "    return httpGet(\"URL\" + path, body, onData, onDone);\n"
    "}\n"
    "print(\"started \" + fetch(\"get\", \"/echo\", \"\"));\n"
    "fetch(\"post\", \"/echo\", \"a=1&b=2\");\n"
    "fetch(\"redirect\", \"/redirect\", \"\");\n"
    "fetch(\"missing\", \"/missing\", \"\");\n"
    "httpGet(\"http://127.0.0.1:1/\", \"\", function(piece) {}, function(result, code) { print(\"refused \" + result + \" \" + code); });\n"
    "fetch(\"abort\", \"/big\", \"\", 0);\n"
    "local ticks = 0;\n"
    "setInterval(function() { ticks++; if (ticks == 10) print(\"ten ticks\"); }, 20);\n"
    "httpGet(\"URL/slow\", \"\", function(piece) {}, function(result, code) { print(\"slow \" + result + \" \" + code); });\n",
};

} // namespace

TEST_P(HttpGetScriptTest, TransfersCompleteOnTheMainThreadWithoutHoldingIt) {
    const SScriptText& script = kTransfers;
    Run(script, "fetcher");
    // The slow answer is held back until the interval timer has fired ten times meanwhile.
    ASSERT_TRUE(WaitForLine("ten ticks")) << Output();
    EXPECT_FALSE(HasLine("slow 0 200"));
    m_Http.Release();
    ASSERT_TRUE(WaitForLine("slow 0 200")) << Output();
    // CURLE_COULDNT_CONNECT is 7; a write error (the data callback took nothing) 23.
    for (const char* line : {"started true", "get 0 200 4 GET:", "post 0 200 12 POST:a=1&b=2", "redirect 0 200 11 hello world",
                             "missing 0 404 4 nope", "refused 7 0"})
        EXPECT_TRUE(WaitForLine(line)) << line << "\n" << Output();
    size_t aborted = 0;
    for (const std::string& line : m_Server.Process().GetPlainLines()) aborted += line.rfind("abort 23 200 ", 0) == 0;
    EXPECT_EQ(aborted, 1u) << Output();
}

TEST_P(HttpGetScriptTest, TheTransferAfterTheLimitIsRefused) {
    const SScriptText script = {
        "local started = 0\n"
        "for i = 1, 1025 do if httpGet('URL/slow', '', function(p) end, function(r, c) end) then started = started + 1 end end\n"
        "print('started ' .. started)\n",
        "let started = 0;\n"
        "for (let i = 0; i < 1025; i++) if (httpGet('URL/slow', '', function(p) {}, function(r, c) {})) started++;\n"
        "console.log('started ' + started);\n",
        "local started = 0;\n"
        "for (local i = 0; i < 1025; i++) if (httpGet(\"URL/slow\", \"\", function(p) {}, function(r, c) {})) started++;\n"
        "print(\"started \" + started);\n",
    };
    // Without a per-resource share, only the server's own bound stops one resource.
    Run(script, "flood", "<resourcehttprequests>0</resourcehttprequests>");
    EXPECT_TRUE(WaitForLine("started 1024")) << Output();
    m_Http.Release();
}

INSTANTIATE_FOR_SCRIPT_LANGUAGES(HttpGetScriptTest);
