#pragma once
// One test body over the three script languages: each language gets its own script text, every
// language must produce the same log lines. A language whose binding is not built into the server
// yet is reported as skipped with its reason, never as a pass.
#include "ResourceWriter.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

struct SScriptLanguage {
    const char* m_Name;      // used in test names: "Lua", "JavaScript", "Squirrel"
    const char* m_Attribute; // the meta.xml language attribute
    const char* m_Extension; // file extension of its scripts, with the dot
    bool m_bBuilt;           // whether the server binary has this binding
};

const std::vector<SScriptLanguage>& AllScriptLanguages();
// Test reports name the language.
inline void PrintTo(const SScriptLanguage& language, std::ostream* pOut) { *pOut << language.m_Name; }

// The same script written in each language.
struct SScriptText {
    std::string m_Lua;
    std::string m_JavaScript;
    std::string m_Squirrel;
};

class CScriptLanguageTest : public ::testing::TestWithParam<SScriptLanguage> {
protected:
    void SetUp() override;

    const SScriptLanguage& Language() const { return GetParam(); }
    // This language's text of the script.
    const std::string& Text(const SScriptText& script) const;
    // "name" + the language's extension.
    std::string FileName(const std::string& name) const { return name + Language().m_Extension; }
    // A folder resource with one server script "main" in this language (after extraMeta's elements).
    void WriteScriptResource(const CResourceWriter& writer, const std::string& name, const SScriptText& script,
                             const std::string& extraMeta = "") const;
};

// Runs every TEST_P of the suite once per language.
#define INSTANTIATE_FOR_SCRIPT_LANGUAGES(Suite)                                                       \
    INSTANTIATE_TEST_SUITE_P(Languages, Suite, ::testing::ValuesIn(AllScriptLanguages()),             \
                             [](const ::testing::TestParamInfo<SScriptLanguage>& info) {                \
                                 return std::string(info.param.m_Name);                                \
                             })
