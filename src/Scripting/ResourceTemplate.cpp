// "newresource <name> <lua|javascript|squirrel>": a working resource to start from, with the editor
// settings that point at the generated typings in Documentation/.
#include "Scripting/ResourceCommands.h"

#include "Engine/Context.h"
#include "Engine/FileSystem.h"
#include "Scripting/CommandHandlers.h"
#include "Scripting/ResourceMgr.h"

#include <cctype>
#include <memory>
#include <sstream>
#include <string>
#include <strings.h>
#include <vector>

namespace Tessera3D {

namespace {

// Upper bound for IsTemplateName, and the figure quoted in its error message.
constexpr size_t MAX_NAME_LENGTH = 64;

// The name becomes a folder, a command and part of the scripts' text: letters, digits, '_' and '-',
// starting with a letter.
bool IsTemplateName(const std::string& name) {
    // "my_race-2" passes; "2fast" fails on its first character, "my race" on the space, and a
    // 65-character name on its length.
    if (name.empty() || name.size() > MAX_NAME_LENGTH || !isalpha(static_cast<unsigned char>(name[0]))) return false;
    for (unsigned char c : name) {
        if (!isalnum(c) && c != '_' && c != '-') return false;
    }
    return true;
}

// One file of a template: m_Name is its path inside the new resource folder.
struct tTemplateFile {
    const char* m_Name;
    const char* m_Text; // "$NAME" stands for the resource's name
};

// A language keyword as typed in the command, with the files written for it in this order.
struct tTemplate {
    const char* m_Language;
    std::vector<tTemplateFile> m_Files;
};

// Raw string; Substitute replaces every $NAME, including the one used as the command name.
const char kLuaMain[] = R"(-- $NAME: saved while the server runs with autoreload on, this file restarts the resource at once.

-- An event handler: every player who has finished joining is greeted.
addEventHandler("OnPlayerJoined", function(event, client)
    messageClient("Welcome, " .. client.name .. "!", client)
end)

-- A command, "/$NAME" in the chat or "$NAME" on the server console.
addCommandHandler("$NAME", function(command, text, client)
    print("$NAME: " .. command .. " " .. tostring(text))
end)

-- A timer: once a minute.
local minutes = 0
setInterval(function()
    minutes = minutes + 1
end, 60000)

print("$NAME is running.")
)";

// The library path climbs two folders from resources/<name> to reach Documentation/.
const char kLuaSettings[] = R"({
    "runtime.version": "Lua 5.3",
    "workspace.library": ["../../Documentation/corvid.lua"]
}
)";

const char kJavaScriptMain[] = R"(// $NAME: saved while the server runs with autoreload on, this file restarts the resource at once.
"use strict";

// An event handler: every player who has finished joining is greeted.
addEventHandler("OnPlayerJoined", function (event, client) {
	messageClient(`Welcome, ${client.name}!`, client);
});

// A command, "/$NAME" in the chat or "$NAME" on the server console.
addCommandHandler("$NAME", function (command, text, client) {
	console.log(`$NAME: ${command} ${text}`);
});

// A timer: once a minute.
let minutes = 0;
setInterval(function () {
	minutes++;
}, 60000);

console.log("$NAME is running.");
)";

const char kJavaScriptSettings[] = R"({
	"compilerOptions": { "target": "es2020", "lib": ["es2020"], "checkJs": true },
	"include": ["*.js", "../../Documentation/corvid.d.ts"]
}
)";

const char kSquirrelMain[] = R"(// $NAME: saved while the server runs with autoreload on, this file restarts the resource at once.

// An event handler: every player who has finished joining is greeted.
addEventHandler("OnPlayerJoined", function(event, client) {
    messageClient("Welcome, " + client.name + "!", client);
});

// A command, "/$NAME" in the chat or "$NAME" on the server console.
addCommandHandler("$NAME", function(command, text, client = null) {
    print("$NAME: " + command + " " + text);
});

// A timer: once a minute.
local minutes = 0;
setInterval(function() {
    minutes++;
}, 60000);

print("$NAME is running.");
)";

// Builds meta.xml for one server-side script. Its $NAME is left for Substitute, so
// MetaFor("server.lua", "lua") gives a description of $NAME until a name is applied.
std::string MetaFor(const char* script, const char* language) {
    return std::string("<meta author=\"\" version=\"1.0\" description=\"$NAME\">\n    <script src=\"") + script +
           "\" type=\"server\" language=\"" + language + "\" />\n</meta>\n";
}

// Function-local statics: the three meta strings are built before the vector that stores their
// c_str() pointers and live as long as it does, so m_Text stays valid.
const std::vector<tTemplate>& Templates() {
    static const std::string luaMeta = MetaFor("server.lua", "lua");
    static const std::string jsMeta = MetaFor("server.js", "javascript");
    static const std::string sqMeta = MetaFor("server.nut", "squirrel");
    static const std::vector<tTemplate> templates = {
        {"lua", {{"meta.xml", luaMeta.c_str()}, {"server.lua", kLuaMain}, {".luarc.json", kLuaSettings}}},
        {"javascript", {{"meta.xml", jsMeta.c_str()}, {"server.js", kJavaScriptMain}, {"jsconfig.json", kJavaScriptSettings}}},
        {"squirrel", {{"meta.xml", sqMeta.c_str()}, {"server.nut", kSquirrelMain}}},
    };
    return templates;
}

// Each search restarts just past the inserted name. Example: "$NAME is $NAME" with "race" becomes
// "race is race" after two replacements of five characters each.
std::string Substitute(const char* text, const std::string& name) {
    std::string result = text;
    for (size_t at = result.find("$NAME"); at != std::string::npos; at = result.find("$NAME", at + name.size()))
        result.replace(at, 5, name);
    return result;
}

class CNewResourceCommand final : public CCommandHandler {
public:
    explicit CNewResourceCommand(CResourceMgr* pManager) : m_pManager(pManager) {}

    // Checks run in order: language and word count, then the name, then the file system, then
    // clashes. Each failure returns before any file is written, and all but the missing file
    // system log a message. The language is matched case-insensitively, so "Lua" selects the lua
    // template.
    void Execute(const char*, const char* parameters, CBaseObject*) override {
        Logger* pOutput = GetOwner()->GetLogger();
        std::istringstream words(parameters ? parameters : "");
        std::string name, language, extra;
        // Missing words stay empty, so "newresource race" finds no language and gets the usage
        // text; a third word gets it too.
        words >> name >> language >> extra;
        const tTemplate* pTemplate = nullptr;
        for (const tTemplate& entry : Templates()) {
            if (strcasecmp(entry.m_Language, language.c_str()) == 0) pTemplate = &entry;
        }
        if (!pTemplate || !extra.empty()) {
            pOutput->LogFormatted(LOGTYPE_ERROR, "Usage: newresource <name> <lua|javascript|squirrel>");
            return;
        }
        if (!IsTemplateName(name)) {
            pOutput->LogFormatted(LOGTYPE_ERROR,
                                  "Cannot create resource %s: a name is 1 to %zu letters, digits, '_' or '-', starting with a letter",
                                  name.c_str(), MAX_NAME_LENGTH);
            return;
        }
        CFileSystem* pFileSystem = GGlobal.m_pContext ? GGlobal.m_pContext->GetFileSystem() : nullptr;
        if (!pFileSystem) return;
        // A clash counts both a resource the manager already knows and anything on disk that Taken
        // matches.
        if (m_pManager->FindResourceByName(name.c_str()) || Taken(pFileSystem, name)) {
            pOutput->LogFormatted(LOGTYPE_ERROR, "Cannot create resource %s: it already exists", name.c_str());
            return;
        }
        for (const tTemplateFile& file : pTemplate->m_Files) {
            const std::string text = Substitute(file.m_Text, name);
            // Paths are absolute below /resources, the same root that FindResources scans.
            Strong<Stream> pFile = pFileSystem->Create(("/resources/" + name + "/" + file.m_Name).c_str());
            if (!pFile || pFile->Write(text.data(), text.size()) != text.size()) {
                pOutput->LogFormatted(LOGTYPE_ERROR, "Cannot create resource %s: %s cannot be written", name.c_str(), file.m_Name);
                return;
            }
        }
        // Refreshing picks up the new folder and runs LoadMeta on it; a resource whose meta fails
        // to load is dropped there, and the lookup below detects that.
        m_pManager->RefreshResources(false);
        if (!m_pManager->FindResourceByName(name.c_str())) {
            pOutput->LogFormatted(LOGTYPE_ERROR, "Created resource %s, but it cannot be loaded", name.c_str());
            return;
        }
        pOutput->LogFormatted(LOGTYPE_INFO, "Created resource %s (%s) in resources/%s: type \"start %s\" to run it",
                              name.c_str(), pTemplate->m_Language, name.c_str(), name.c_str());
    }

private:
    // Anything in the resources folder by that name, whatever its case: a folder, an archive, a file,
    // or a symbolic link (followed by nobody, overwritten by nothing).
    static bool Taken(CFileSystem* pFileSystem, const std::string& name) {
        bool taken = false;
        const std::string archive = name + ".tar";
        // The callback's return value decides whether the listing goes on, so it stops at the
        // first match.
        pFileSystem->ForEachEntry("/resources", [&](const CFileMgr::tDirectoryEntry& entry) {
            if (strcasecmp(entry.m_Name.c_str(), name.c_str()) == 0 || strcasecmp(entry.m_Name.c_str(), archive.c_str()) == 0)
                taken = true;
            return !taken;
        });
        return taken;
    }

    // Used both to check existing names and to refresh after writing.
    CResourceMgr* m_pManager;
};

} // namespace

// The command object is handed to commands by unique_ptr and keeps pManager for its lifetime.
void AddResourceTemplateCommand(CCommandHandlers& commands, CResourceMgr* pManager) {
    commands.AddCommandHandler(std::make_unique<CNewResourceCommand>(pManager), "newresource");
}

} // namespace Tessera3D
