// The documentation dump of the real server: "-dumpdoc" at start and "dumpdoc" typed on the console
// write the four XML files into Documentation/ next to the executable, from the live registries,
// module entries included.
#include "ResourceWriter.h"
#include "ServerProcess.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// The order here is the index used throughout: m_Documents[i], Root(i) and the expected roots in
// the first test.
const char* const kFiles[] = {"Defines.xml", "EventTypes.xml", "Commands.xml", "Documentation.xml"};

// Reads the whole file as bytes; a missing file gives an empty string.
std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The key the dump writes as Hash is CRC-32 of the lowercased name, so "OnProcess" and "onprocess"
// get the same key.
uint32_t NameKey(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(name.data()), static_cast<uInt>(name.size())));
}

class DocumentationDump : public ::testing::Test {
protected:
    void SetUp() override {
        // The executable lives in bin/ below the working directory: the dump goes next to it.
        m_Server.UsePrivateBinary();
        // The probe module is copied to plugins/ in the server folder, where the configuration
        // refers to it as plugins/probe. The example module is referred to by its build path.
        fs::create_directories(m_Server.GetFolder() / "plugins");
        fs::copy_file(std::string(TEST_MODULE_DIR) + "/probe.so", m_Server.GetFolder() / "plugins" / "probe.so");
        // A Lua resource declares two events of its own before the dump runs.
        CResourceWriter resources(m_Server.GetBinaryFolder());
        resources.WriteFolder("declarer", MetaXml(ServerScript("main.lua", "lua")),
                              {{"main.lua", "addEvent('OnScriptEvent')\naddEvent('OnCountedEvent', 2)\n"}});
        // HTTP is off and the port is a free one. The modules and the declarer resource are listed
        // so their entries and events reach the dump.
        m_Server.WriteConfig("<httpserver>false</httpserver><port>" + std::to_string(CServerProcess::FreePort()) +
                             "</port><modules><module src=\"plugins/probe\"/><module src=\"" EXAMPLE_MODULE
                             "\"/></modules><resources><resource src=\"declarer\"/></resources>");
        // -dumpdoc writes the files during start-up. Waiting for "Documentation dumped" makes sure
        // they exist before they are parsed.
        m_Server.Start({"-dumpdoc"});
        ASSERT_TRUE(m_Server.WaitForOutput("Documentation dumped")) << m_Server.GetOutput();
        m_Folder = m_Server.GetFolder() / "bin" / "Documentation";
        for (int i = 0; i < 4; ++i) {
            // Comments and the declaration are kept because the tests check both: event
            // descriptions are comments, and the first child must be the declaration.
            const unsigned options = pugi::parse_default | pugi::parse_comments | pugi::parse_declaration;
            pugi::xml_parse_result result = m_Documents[i].load_file((m_Folder / kFiles[i]).c_str(), options);
            ASSERT_TRUE(result) << kFiles[i] << ": " << result.description();
        }
    }
    void TearDown() override {
        // Each test ends by typing quit on the console and expects exit code 0.
        m_Server.SendInput("quit\n");
        EXPECT_EQ(m_Server.WaitForExit(), 0);
    }

    pugi::xml_node Root(int index) const { return m_Documents[index].document_element(); }

    CServerProcess m_Server;
    fs::path m_Folder;
    pugi::xml_document m_Documents[4];
};

} // namespace

TEST_F(DocumentationDump, FilesAreWrittenNextToTheExecutable) {
    // Nothing may be written in the server folder itself; the dump goes to bin/Documentation.
    EXPECT_FALSE(fs::exists(m_Server.GetFolder() / "Documentation"));
    const char* const roots[] = {"Defines", "EventTypes", "Commands", "Documentation"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(kFiles[i]);
        EXPECT_STREQ(Root(i).name(), roots[i]);
        // A declaration with the version only.
        pugi::xml_node declaration = m_Documents[i].first_child();
        EXPECT_EQ(declaration.type(), pugi::node_declaration);
        EXPECT_STREQ(declaration.attribute("version").value(), "1.0");
        EXPECT_FALSE(declaration.attribute("encoding"));
        EXPECT_FALSE(declaration.attribute("standalone"));
    }
    // Made with 0755, less what the process's umask takes away.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ((fs::status(m_Folder).permissions() & fs::perms::all), fs::perms(0755 & ~mask));
}

TEST_F(DocumentationDump, ConstantsKeepTheirSignedness) {
    auto value = [&](const char* name) {
        return std::string(Root(0).find_child_by_attribute("Define", "Name", name).attribute("Value").value());
    };
    // The colours are printed as unsigned 32-bit values and PROBE_SIGNED stays negative.
    // PROBE_UNSIGNED, 0xFFFFFFF0, must appear as 4294967280 rather than -16.
    EXPECT_EQ(value("COLOUR_WHITE"), "4294967295");
    EXPECT_EQ(value("COLOUR_BLACK"), "4278190080");
    EXPECT_EQ(value("PROBE_SIGNED"), "-5");
    EXPECT_EQ(value("PROBE_UNSIGNED"), "4294967280");
    EXPECT_EQ(value("EXAMPLE_ANSWER"), "42");
}

TEST_F(DocumentationDump, EventTypesWithTheirDescriptionsArgumentsAndFlags) {
    pugi::xml_node onProcess = Root(1).find_child_by_attribute("EventType", "Name", "OnProcess");
    ASSERT_TRUE(onProcess);
    EXPECT_STREQ(onProcess.attribute("Arguments").value(), "1");
    EXPECT_STREQ(onProcess.attribute("CanPreventDefault").value(), "false");
    EXPECT_EQ(onProcess.attribute("Hash").as_uint(), NameKey("OnProcess"));
    // Every event type follows the comment with its description.
    size_t types = 0;
    // Every event type needs a comment just before it and a Hash equal to NameKey of its name, and
    // there must be more than 20 types.
    for (pugi::xml_node type : Root(1).children("EventType")) {
        ++types;
        EXPECT_EQ(type.previous_sibling().type(), pugi::node_comment) << type.attribute("Name").value();
        EXPECT_EQ(type.attribute("Hash").as_uint(), NameKey(type.attribute("Name").value()));
    }
    EXPECT_GT(types, 20u);
    EXPECT_STREQ(Root(1).find_child_by_attribute("EventType", "Name", "OnResourceStart").attribute("CanPreventDefault").value(),
                 "true");
    // Declared by a script: without an argument count there is no Arguments attribute.
    pugi::xml_node declared = Root(1).find_child_by_attribute("EventType", "Name", "OnScriptEvent");
    ASSERT_TRUE(declared) << "the resource did not run";
    EXPECT_FALSE(declared.attribute("Arguments"));
    // With an argument count of 2, the attribute appears and holds it.
    EXPECT_STREQ(Root(1).find_child_by_attribute("EventType", "Name", "OnCountedEvent").attribute("Arguments").value(), "2");
}

TEST_F(DocumentationDump, CommandsWithTheirKeys) {
    std::vector<std::string> names;
    for (pugi::xml_node command : Root(2).children("Command")) {
        names.push_back(command.attribute("Name").value());
        // Every command's Hash must equal NameKey of its name.
        EXPECT_EQ(command.attribute("Hash").as_uint(), NameKey(names.back()));
    }
    for (const char* name : {"dumpdoc", "exit", "quit", "say"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    }
    // Listed in the order of their keys, so the file does not depend on a hash table's layout.
    std::vector<uint32_t> keys;
    for (const std::string& name : names) keys.push_back(NameKey(name));
    // std::is_sorted uses <, so the keys must ascend, with equal keys allowed.
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
}

TEST_F(DocumentationDump, TheScriptApiWithMasksPropertiesAndNestedClasses) {
    pugi::xml_node root = Root(3);
    pugi::xml_node legend = root.first_child();
    // The first child of the root is the mask legend comment, followed by the global namespace.
    ASSERT_EQ(legend.type(), pugi::node_comment);
    EXPECT_STREQ(legend.value(), "\n        Mask Values\n\n        b - bool\n        i - int32\n        f - float\n"
                                 "        s - string\n        c - function/callback\n        x - class/instance\n"
                                 "        z - vector2D\n        v - vector3D\n        t - thiscall\n"
                                 "        | - optional arguments\n        * - infinite arguments\n        . - any type\n    ");
    pugi::xml_node global = legend.next_sibling();
    EXPECT_STREQ(global.name(), "Namespace");
    EXPECT_STREQ(global.attribute("Name").value(), "global");

    struct FunctionCase {
        const char* m_Path;
        const char* m_Mask;
        const char* m_Required;
    };
    // RequiredArguments counts the mask letters before "|", leaving out "t" and "*". So "iii|i"
    // gives 3, "tii|b" gives 2, "c*" gives 1, and "|." and "t" give 0.
    const FunctionCase functions[] = {
        {"/Documentation/Namespace/Function[@Name='toColour']", "iii|i", "3"},
        {"/Documentation/Namespace/Function[@Name='collectAllGarbage']", "", "0"},
        {"//Namespace[@Name='probe']/Function[@Name='checks']", "bifszv", "6"},
        {"//Namespace[@Name='probe']/Function[@Name='call']", "c*", "1"},
        {"//Namespace[@Name='probe']/Function[@Name='describe']", "|.", "0"},
        {"//Namespace[@Name='example']/Class[@Name='Counter']/Function[@Name='increment']", "t", "0"},
        {"//Class[@Name='Thing']/Function[@Name='mix']", "tii|b", "2"},
    };
    for (const FunctionCase& c : functions) {
        SCOPED_TRACE(c.m_Path);
        pugi::xml_node function = root.select_node(c.m_Path).node();
        ASSERT_TRUE(function);
        EXPECT_STREQ(function.attribute("Mask").value(), c.m_Mask);
        EXPECT_STREQ(function.attribute("RequiredArguments").value(), c.m_Required);
        EXPECT_STREQ(function.attribute("Obsolete").value(), "false");
    }

    struct PropertyCase {
        const char* m_Path;
        const char* m_ReadOnly;
        const char* m_Type; // null: no Type attribute
    };
    const PropertyCase properties[] = {
        {"//Class[@Name='Vec3']/Property[@Name='length']", "true", "number"},
        {"//Class[@Name='Vec3']/Property[@Name='x']", "false", "number"},
        {"//Namespace[@Name='probe']/Property[@Name='answer']", "true", "int"},
        {"//Namespace[@Name='probe']/Class[@Name='Thing']/Property[@Name='tag']", "false", "int"},
        {"//Namespace[@Name='example']/Class[@Name='Counter']/Property[@Name='value']", "true", "int"},
    };
    for (const PropertyCase& c : properties) {
        SCOPED_TRACE(c.m_Path);
        pugi::xml_node property = root.select_node(c.m_Path).node();
        ASSERT_TRUE(property);
        EXPECT_STREQ(property.attribute("ReadOnly").value(), c.m_ReadOnly);
        EXPECT_STREQ(property.attribute("Type").value(), c.m_Type);
    }

    // Derived classes sit inside their base class; the module namespaces inside "module".
    EXPECT_TRUE(root.select_node("/Documentation/Namespace/Class[@Name='Event']/Class[@Name='CancellableEvent']"));
    // CancellableEvent must appear only nested in Event, not a second time at the top level.
    EXPECT_FALSE(root.select_node("/Documentation/Namespace/Class[@Name='CancellableEvent']"));
    EXPECT_TRUE(root.select_node("//Namespace[@Name='probe']/Class[@Name='Thing']/Class[@Name='SubThing']"));
    EXPECT_TRUE(root.select_node("/Documentation/Namespace/Namespace[@Name='module']/Namespace[@Name='example']"));
    // Constructors and hooks are not listed.
    EXPECT_FALSE(root.select_node("//Class[@Name='Thing']/Function[@Name='Thing']"));
    EXPECT_FALSE(root.select_node("//Class[@Name='Thing']/Function[@Name='toString']"));
}

TEST_F(DocumentationDump, ASecondDumpWritesTheSameFiles) {
    std::string first[4];
    for (int i = 0; i < 4; ++i) first[i] = ReadFile(m_Folder / kFiles[i]);
    for (const char* name : kFiles) fs::remove(m_Folder / name);
    m_Server.SendInput("dumpdoc\n");
    // The output must hold two "Documentation dumped" lines in a row, with the console's colour
    // escape codes between them: the first from start-up and the second from the command. Each
    // rewritten file must then match the first dump byte for byte.
    ASSERT_TRUE(m_Server.WaitForOutput("Documentation dumped\033[0;0m\n\033[32mDocumentation dumped")) << m_Server.GetOutput();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ReadFile(m_Folder / kFiles[i]), first[i]) << kFiles[i];
}
