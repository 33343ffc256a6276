/*
 * Lists the three script languages the integration tests can target, each with a display name, its
 * meta.xml language attribute, a file extension and whether the server was built with it, read
 * from TESSERA_HAVE_* flags that count as 0 when undefined. CScriptLanguageTest skips itself when
 * its language is not built, and picks the matching script text when writing a resource with one
 * main server script.
 */
#include "ScriptLanguages.h"

#ifndef TESSERA_HAVE_LUA
#define TESSERA_HAVE_LUA 0
#endif
#ifndef TESSERA_HAVE_JAVASCRIPT
#define TESSERA_HAVE_JAVASCRIPT 0
#endif
#ifndef TESSERA_HAVE_SQUIRREL_BINDING
#define TESSERA_HAVE_SQUIRREL_BINDING 0
#endif

const std::vector<SScriptLanguage>& AllScriptLanguages() {
    static const std::vector<SScriptLanguage> languages = {
        {"Lua", "lua", ".lua", TESSERA_HAVE_LUA != 0},
        {"JavaScript", "javascript", ".js", TESSERA_HAVE_JAVASCRIPT != 0},
        {"Squirrel", "squirrel", ".nut", TESSERA_HAVE_SQUIRREL_BINDING != 0},
    };
    return languages;
}

void CScriptLanguageTest::SetUp() {
    if (!Language().m_bBuilt) GTEST_SKIP() << "the " << Language().m_Name << " binding is not built into the server yet";
}

// Any name other than Lua or JavaScript gets the Squirrel text, so the third entry relies on this
// fallthrough.
const std::string& CScriptLanguageTest::Text(const SScriptText& script) const {
    const std::string name = Language().m_Name;
    if (name == "Lua") return script.m_Lua;
    if (name == "JavaScript") return script.m_JavaScript;
    return script.m_Squirrel;
}

void CScriptLanguageTest::WriteScriptResource(const CResourceWriter& writer, const std::string& name,
                                              const SScriptText& script, const std::string& extraMeta) const {
    const std::string file = FileName("main");
    // The meta.xml holds extraMeta first, then the one server script, written under the language's
    // file name.
    writer.WriteFolder(name, MetaXml(extraMeta + ServerScript(file, Language().m_Attribute)), {{file, Text(script)}});
}
