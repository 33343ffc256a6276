// Resources against the real server in its own folder: discovery and meta.xml errors, the console
// commands with their messages, dependency order, and what clients are told about running resources.
#include "ResourceServer.h"

#include "Multiplayer/MessageIds.h"
#include "Multiplayer/SessionMessages.h"
#include "TestClient/TestClient.h"
#include "WireBytes.h"

#include <gtest/gtest.h>


namespace {

// Wait limit passed to every Join, WaitForMessage and WaitFor call in this file, in whatever unit
// those client calls take.
constexpr uint32_t kTimeout = 10000;

// Adds nothing of its own: m_Resources, m_Server, StartServer, Type, Output, WaitForOutput and
// ExpectConsecutiveLines all come from the CResourceConsoleTest base, built here over the plain
// gtest test class.
class ResourcesTest : public CResourceConsoleTest<::testing::Test> {};

// A meta.xml with an empty body; resources written with it load and start with nothing to run, as
// inner, deep, packed and alpha show below.
const std::string kEmptyMeta = MetaXml("");

} // namespace

// Folders, bracketed group folders at any depth and archives are discovered, while a hidden
// folder, a loose file, an unusable name and each broken meta.xml in the table stay out of the
// cache, each with its own message or none.
TEST_F(ResourcesTest, DiscoveryFindsFoldersGroupsAndArchivesAndRefusesBrokenMetaFiles) {
    // Extra attributes on the meta element do not stop loading; good is one of the four cached
    // resources.
    m_Resources.WriteFolder("good", MetaXml("", R"(author="Ann" version="1.2")"));
    // Bracketed folders are groups: the scan descends into them and names the resource after its
    // own folder, so this one is inner.
    m_Resources.WriteFolder("[group]/inner", kEmptyMeta);
    // Groups nest, so two bracketed levels still yield a resource called deep.
    m_Resources.WriteFolder("[group]/[deeper]/deep", kEmptyMeta);
    // Requested below as PACKED and still logged as packed, so the configuration's names match in
    // any letter case.
    m_Resources.WriteArchive("packed", kEmptyMeta);
    // Must be skipped without any message; a check at the end looks for hidden anywhere in the
    // output.
    m_Resources.WriteFolder(".hidden", kEmptyMeta);
    m_Resources.WriteFile("resources/readme.txt", "not a resource");
    // Refused before its meta.xml is read, with the warning checked after the table.
    m_Resources.WriteFolder("a..b", kEmptyMeta);

    // One broken resource: its folder name, its meta.xml text (empty means no meta.xml is written
    // at all), extra files to write beside it, and the coloured line the server must print for it.
    struct Case {
        const char* name;
        std::string meta;
        std::vector<tResourceFile> files;
        std::string line; // with its colour
    };
    // Each case breaks one rule so each message names one problem; badtype, filenotype and
    // fileserver ship the file they mention, so their failure comes from the attributes and not
    // from a missing file.
    const std::vector<Case> cases = {
        {"nometa", "", {}, ErrorLine("unable to load meta.xml in resource nometa!")},
        {"badxml", "<meta><script", {}, ErrorLine("unable to load meta.xml in resource badxml!")},
        {"missingdep", MetaXml(R"(<dependency src="ghost"/>)"), {}, WarningLine("Unable to find dependency ghost for resource missingdep!")},
        {"mapnosrc", MetaXml(R"(<map type="server"/>)"), {}, ErrorLine("src attribute missing on map element in resource mapnosrc!")},
        {"mapnotype", MetaXml(R"(<map src="m.xml"/>)"), {}, ErrorLine("type attribute missing on map element in resource mapnotype!")},
        {"scriptnosrc", MetaXml(R"(<script type="server" language="lua"/>)"), {}, ErrorLine("src attribute missing on script element in resource scriptnosrc!")},
        {"scriptnotype", MetaXml(R"(<script src="a.lua" language="lua"/>)"), {}, ErrorLine("type attribute missing on script element in resource scriptnotype!")},
        {"scriptnolang", MetaXml(R"(<script src="a.lua" type="server"/>)"), {}, ErrorLine("language attribute missing on script element in resource scriptnolang!")},
        {"badtype", MetaXml(R"(<script src="a.lua" type="both" language="lua"/>)"), {{"a.lua", ""}}, ErrorLine("invalid type in resource badtype!")},
        {"missingscript", MetaXml(R"(<script src="a.lua" type="server" language="lua"/>)"), {}, ErrorLine("unable to load script a.lua in resource missingscript!")},
        {"missingmap", MetaXml(R"(<map src="m.xml" type="client"/>)"), {}, ErrorLine("unable to load map m.xml in resource missingmap!")},
        {"filenotype", MetaXml(R"(<file src="x.txt"/>)"), {{"x.txt", "x"}}, ErrorLine("src or type attribute missing on file element in resource filenotype!")},
        {"filemissing", MetaXml(R"(<file src="x.txt" type="client"/>)"), {}, ErrorLine("unable to load file x.txt in resource filemissing!")},
        {"fileserver", MetaXml(R"(<file src="x.txt" type="server"/>)"), {{"x.txt", "x"}}, ErrorLine("invalid type in resource fileserver!")},
    };
    for (const Case& c : cases) {
        // Without a meta.xml the folder still has to exist, so only a script file is written into
        // it.
        if (c.meta.empty()) m_Resources.WriteFile(std::string("resources/") + c.name + "/script.lua", "");
        else m_Resources.WriteFolder(c.name, c.meta, c.files);
    }

    // Five names in mixed order and case; nometa is asked for although it never reached the cache,
    // which produces the not-found error and the one failure.
    StartServer({"good", "PACKED", "inner", "deep", "nometa"});
    for (const Case& c : cases) {
        // Tags any failure inside the loop with the case's name.
        SCOPED_TRACE(c.name);
        // Joining the two formatted lines into one search string demands that the specific message
        // be followed at once by the generic failure warning for the same resource.
        EXPECT_TRUE(WaitForOutput(c.line + WarningLine(std::string("Failed to load resource ") + c.name + "!")))
            << Output();
    }
    EXPECT_TRUE(WaitForOutput(WarningLine("Ignoring resource a..b: its name cannot be used as a folder name!")));
    // Four cached: good, packed, inner and deep; the fourteen table cases, .hidden, readme.txt and
    // a..b add nothing.
    ExpectConsecutiveLines({"4 resources in the resource cache"});
    // The configuration names resources in any letter case; one it does not know fails the summary.
    ExpectConsecutiveLines({"Starting resources...", "START: Starting resource good...", "START: Resource good started.",
                            "START: Starting resource packed...", "START: Resource packed started.",
                            "START: Starting resource inner...", "START: Resource inner started.",
                            "START: Starting resource deep...", "START: Resource deep started.",
                            "Error loading resource nometa: resource not found!", "4/5 Resources loaded, 1 failed"});
    // The summary also appears in warning colour because a start failed; 4/5 counts the five
    // configured names, nometa being the one failure.
    EXPECT_TRUE(WaitForOutput(WarningLine("4/5 Resources loaded, 1 failed")));
    // Hidden folders and loose files must leave no trace at all, not even a warning.
    EXPECT_EQ(Output().find("hidden"), std::string::npos);
    EXPECT_EQ(Output().find("readme"), std::string::npos);
}

// Each console command's success and failure wording and the start and stop lines it causes, then
// refresh with added, removed and broken resources and a rename in letter case only.
TEST_F(ResourcesTest, ConsoleCommandsAndTheirMessages) {
    m_Resources.WriteFolder("alpha", kEmptyMeta);
    // beta depends on alpha; only beta is configured, yet alpha starts inside beta's start and
    // reports started before beta does.
    m_Resources.WriteFolder("beta", MetaXml(R"(<dependency src="alpha"/>)"));
    StartServer({"beta"});
    ExpectConsecutiveLines({"START: Starting resource beta...", "START: Starting resource alpha...",
                            "START: Resource alpha started.", "START: Resource beta started.",
                            "1/1 Resources loaded, 0 failed"});

    // Bare start names nothing; start BETA fails because beta already runs; stop Alpha finds alpha
    // in any case but echoes the typed name; the second stop and the restart fail because alpha no
    // longer runs; restarting beta stops beta alone and brings alpha back as its dependency;
    // stopall stops both and reports 2.
    Type({"start", "start nothing", "start BETA", "stop Alpha", "stop alpha", "restart alpha", "restart beta", "stopall"});
    ExpectConsecutiveLines({"No resource specified!", "Unable to find the resource nothing!", "Failed to start resource BETA",
                            "STOP: Stopping resource alpha...", "STOP: Resource alpha stopped.", "Stopped resource Alpha",
                            "Failed to stop resource alpha", "Failed to restart resource alpha",
                            "RESTART: Restarting resource beta...", "STOP: Stopping resource beta...",
                            "STOP: Resource beta stopped.", "START: Starting resource beta...",
                            "START: Starting resource alpha...", "START: Resource alpha started.",
                            "START: Resource beta started.", "Restarted resource beta",
                            "STOP: Stopping resource alpha...", "STOP: Resource alpha stopped.",
                            "STOP: Stopping resource beta...", "STOP: Resource beta stopped.", "Stopped 2 resources"});
    // Both the missing-name and the failed-stop messages are printed in error colour.
    EXPECT_TRUE(WaitForOutput(ErrorLine("No resource specified!")));
    EXPECT_TRUE(WaitForOutput(ErrorLine("Failed to stop resource alpha")));

    // A refresh finds new resources and forgets those that went, stopping them first; a started
    // resource whose meta.xml broke is stopped and forgotten too.
    Type({"start alpha", "start beta"});
    // gamma appears and beta disappears while alpha and beta both run.
    m_Resources.WriteFolder("gamma", kEmptyMeta);
    m_Resources.Remove("beta");
    // Expected counts: two cached after the refresh (alpha and gamma), so gamma starts while beta
    // can no longer be found.
    Type({"refresh", "start gamma", "start beta"});
    ExpectConsecutiveLines({"Scanning resources...", "Found new resource gamma", "Removing resource beta",
                            "STOP: Stopping resource beta...", "STOP: Resource beta stopped.", "Loading resources...",
                            "2 resources in the resource cache", "START: Starting resource gamma...",
                            "START: Resource gamma started.", "Started resource gamma",
                            "Unable to find the resource beta!"});
    // alpha's meta.xml becomes unparseable while alpha runs, so this refresh leaves gamma as the
    // single cached resource.
    m_Resources.WriteFolder("alpha", "<meta");
    Type({"refresh"});
    ExpectConsecutiveLines({"Scanning resources...", "Loading resources...", "unable to load meta.xml in resource alpha!",
                            "Failed to load resource alpha!", "STOP: Stopping resource alpha...",
                            "STOP: Resource alpha stopped.", "1 resources in the resource cache"});

    // A folder renamed only in letter case is the same resource: it keeps running.
    m_Resources.Remove("alpha");
    // Renamed on disk in place: the refresh prints neither Found nor Removing lines, the count
    // stays 1, and gamma is still stopped at shutdown under its lower-case name.
    std::filesystem::rename(m_Resources.PathOf("resources/gamma"), m_Resources.PathOf("resources/GAMMA"));
    Type({"refresh"});
    ExpectConsecutiveLines({"Scanning resources...", "Loading resources...", "1 resources in the resource cache"});

    // quit goes to the server's standard input; a clean shutdown must exit with status 0.
    m_Server.Process().SendInput("quit\n");
    EXPECT_EQ(m_Server.Process().WaitForExit(), 0);
    // Shutdown stops what still runs.
    ExpectConsecutiveLines({"Server shutting down...", "STOP: Stopping resource gamma...", "STOP: Resource gamma stopped."});
}

// Dependencies start depth first in the order meta.xml lists them, each reporting started before
// its dependant; a cycle starts both ends once; a resource whose script cannot run fails, and so
// does anything depending on it.
TEST_F(ResourcesTest, DependenciesStartFirstAndCyclesStillStart) {
    // top needs middle then other, and middle needs bottom, so the start lines nest top, middle,
    // bottom, then other.
    m_Resources.WriteFolder("top", MetaXml(R"(<dependency src="middle"/><dependency src="other"/>)"));
    m_Resources.WriteFolder("middle", MetaXml(R"(<dependency src="bottom"/>)"));
    m_Resources.WriteFolder("bottom", kEmptyMeta);
    m_Resources.WriteFolder("other", kEmptyMeta);
    // ping and pong need each other: starting ping starts pong, pong does not start ping again,
    // and pong reports started before ping.
    m_Resources.WriteFolder("ping", MetaXml(R"(<dependency src="pong"/>)"));
    m_Resources.WriteFolder("pong", MetaXml(R"(<dependency src="ping"/>)"));
    // A script in no language the server knows passes the meta.xml check and fails the start.
    m_Resources.WriteFolder("odd", MetaXml(R"(<script src="a.cob" type="server" language="cobol"/>)"), {{"a.cob", "x"}});
    // middle is configured but top already started it; 3/4 counts top, ping and middle as loaded
    // and odd as the one failure.
    StartServer({"top", "ping", "middle", "odd"});
    ExpectConsecutiveLines({"START: Starting resource top...", "START: Starting resource middle...",
                            "START: Starting resource bottom...", "START: Resource bottom started.",
                            "START: Resource middle started.", "START: Starting resource other...",
                            "START: Resource other started.", "START: Resource top started.",
                            "START: Starting resource ping...", "START: Starting resource pong...",
                            "START: Resource pong started.", "START: Resource ping started.",
                            // Already running as a dependency: counted as loaded, not started twice.
                            "START: Starting resource odd...", "START: Resource odd failed to load!",
                            "STOP: Stopping resource odd...", "STOP: Resource odd stopped.", "Error loading resource odd!",
                            "3/4 Resources loaded, 1 failed"});
    // A dependency that cannot start fails its dependant.
    m_Resources.WriteFolder("needsodd", MetaXml(R"(<dependency src="odd"/>)"));
    // refresh brings the new folder into the cache; starting needsodd retries odd, which fails and
    // is stopped again, so needsodd never starts.
    Type({"refresh", "start needsodd"});
    ExpectConsecutiveLines({"START: Starting resource needsodd...", "START: Starting resource odd...",
                            "START: Resource odd failed to load!", "STOP: Stopping resource odd...",
                            "STOP: Resource odd stopped.", "START: Failed to start dependant resources for needsodd!",
                            "Failed to start resource needsodd"});
}

// A joining client receives one list of everything running; each later start or restart sends a
// list holding just that resource, and a stop sends a state message.
TEST_F(ResourcesTest, ClientsLearnWhichResourcesRun) {
    // alpha carries each kind of client item, declared in this order: a Lua script, a map, a plain
    // file and a JavaScript script.
    m_Resources.WriteFolder("alpha",
                            MetaXml(R"(<script src="c.lua" type="client" language="lua"/><map src="m.xml" type="client"/>)"
                                    R"(<file src="data.txt" type="client"/><script src="s.js" type="client" language="JavaScript"/>)"),
                            {{"c.lua", "print(1)"}, {"m.xml", "<map/>"}, {"data.txt", "hello\n"}, {"s.js", "x"}});
    m_Resources.WriteFolder("beta", kEmptyMeta);
    StartServer({"alpha", "beta"});

    // Per item: a kind byte (4 for the map, 1 for Lua, 3 for JavaScript), the served path, a u32
    // length and the content; 6, 8 and 1 are the byte lengths of "<map/>", "print(1)" and "x". The
    // file entry holds its name, a hashed name string and two u32 values, the first equal to the 6
    // bytes of "hello\n".
    const Bytes alpha = CBytes()
                            .str("alpha")
                            .u32(3) // client scripts: maps first, then scripts, each in document order
                            .u8(4).str("/resources/alpha/m.xml").u32(6).bytes({'<', 'm', 'a', 'p', '/', '>'})
                            .u8(1).str("/resources/alpha/c.lua").u32(8).bytes({'p', 'r', 'i', 'n', 't', '(', '1', ')'})
                            .u8(3).str("/resources/alpha/s.js").u32(1).bytes({'x'})
                            .u32(1) // client files
                            .str("data.txt").str("E52A380D24E82F4E2F7B03BB0E99BD26E874E5B46AAD27E52B967E9CF468B7C4")
                            .u32(6).u32(0x363A3020);
    // beta declares nothing for clients, so both counts are zero.
    const Bytes beta = CBytes().str("beta").u32(0).u32(0);

    CTestClientPool pool;
    CClientSettings settings;
    settings.m_Nickname = "Ann";
    CTestClient ann(pool, settings);
    ASSERT_TRUE(ann.Join("127.0.0.1", m_Server.GetPort(), kTimeout)) << Output();
    // FindMessage gives the first list received, the one sent on joining.
    const CReceivedMessage* pList = ann.FindMessage(PACKET_RESOURCE_LIST);
    ASSERT_NE(pList, nullptr);
    // A u32 count of 2, then alpha, then beta, in the order they were configured.
    EXPECT_EQ(pList->m_Payload, CBytes().u32(2).bytes(alpha).bytes(beta).get());

    // A second ready message joins nobody again (the chat after it shows it was handled).
    ASSERT_TRUE(ann.SendClientReady());
    ASSERT_TRUE(ann.SendChat("sync"));
    ASSERT_NE(ann.WaitForMessage(PACKET_CHAT, kTimeout), nullptr);
    // Only messages received after this index count for the wait below, so anything from the join
    // cannot satisfy it.
    const size_t before = ann.GetMessageCount();
    // Typed in upper case; the state message must not depend on that.
    Type({"stop BETA"});
    const CReceivedMessage* pState = ann.WaitForMessage(PACKET_RESOURCE_STATE, kTimeout, before);
    ASSERT_NE(pState, nullptr);
    // A stop carries a single u32 rather than the name.
    EXPECT_EQ(pState->m_Payload, CBytes().u32(0x8F910463).get()); // CRC-32 of "beta", whatever case was typed
    // Starting beta and restarting alpha should each add one list, three with the join's.
    Type({"start Beta", "restart alpha"});
    ASSERT_TRUE(ann.WaitFor([&] { return ann.CountMessages(PACKET_RESOURCE_LIST) >= 3; }, kTimeout));
    std::vector<Bytes> lists;
    for (const CReceivedMessage& message : ann.GetMessages())
        if (message.m_Id == PACKET_RESOURCE_LIST) lists.push_back(message.m_Payload);
    // Exactly the join's list, beta's and alpha's, with no others.
    ASSERT_EQ(lists.size(), 3u);
    EXPECT_EQ(lists[1], CBytes().u32(1).bytes(beta).get()); // the started one alone
    EXPECT_EQ(lists[2], CBytes().u32(1).bytes(alpha).get());
    // The second ready message did not complete a join again.
    EXPECT_EQ(ann.CountMessages(PACKET_JOIN_COMPLETE), 1u);

    // A client joining while nothing runs gets an empty list.
    Type({"stopall"});
    // Bob reuses the same pool and settings with only the nickname changed.
    settings.m_Nickname = "Bob";
    CTestClient bob(pool, settings);
    ASSERT_TRUE(bob.Join("127.0.0.1", m_Server.GetPort(), kTimeout));
    pList = bob.FindMessage(PACKET_RESOURCE_LIST);
    ASSERT_NE(pList, nullptr);
    // A zero count with no entries after it.
    EXPECT_EQ(pList->m_Payload, CBytes().u32(0).get());
}

// Client files are copied into the server's htdocs under resources/<resource>/ with a hashed name,
// from folders and archives alike, at load and again on each refresh.
TEST_F(ResourcesTest, ClientFilesArePublishedUnderTheirHashedNames) {
    // Bigger than one copy piece, so the copy runs in pieces.
    std::string big(2500000, '\0');
    // Fills each byte from its index so the contents vary along the file and a piece copied to the
    // wrong offset would not compare equal.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
    // Mixed-case names and a file in a subfolder feed the published names.
    m_Resources.WriteFolder("files", MetaXml(R"(<file src="Data.TXT" type="client"/><file src="sub/big.bin" type="client"/>)"),
                            {{"Data.TXT", "hello\n"}, {"sub/big.bin", big}});
    m_Resources.WriteArchive("packedfiles", MetaXml(R"(<file src="DATA.txt" type="client"/>)"), {{"DATA.txt", "packed\n"}});
    // Nothing is started, yet the files are published, so loading the meta.xml alone publishes
    // them.
    StartServer({});

    // Paths that differ only in letter case get the same name.
    const std::string dataName = "E52A380D24E82F4E2F7B03BB0E99BD26E874E5B46AAD27E52B967E9CF468B7C4";
    // The name ignores the content too: "hello\n" here and "packed\n" in the archive share it, and
    // only the resource folder keeps them apart.
    EXPECT_EQ(m_Server.ReadServerFile("htdocs/resources/files/" + dataName), "hello\n");
    // The whole 2500000-byte file must arrive intact under its own hashed name.
    EXPECT_EQ(m_Server.ReadServerFile("htdocs/resources/files/A14DF6F967658FDD06DC80BE15C01F4C7A6428C6133B517BF698BA3210E39271"), big);
    EXPECT_EQ(m_Server.ReadServerFile("htdocs/resources/packedfiles/" + dataName), "packed\n");

    // Every load of the meta.xml publishes again.
    m_Resources.WriteFile("resources/files/Data.TXT", "changed\n");
    Type({"refresh"});
    // The old copy is overwritten although the file list did not change.
    EXPECT_EQ(m_Server.ReadServerFile("htdocs/resources/files/" + dataName), "changed\n");
}

// The bundled welcome resource logs a line while starting, greets a joining player in chat,
// answers /hello and handles a console hello.
TEST_F(ResourcesTest, TheBundledExampleResourceAnswersPlayers) {
    m_Server.AddBundledResource("welcome");
    StartServer({"welcome"});
    // The script's own line falls between the start and started lines, so it runs during the
    // start.
    ExpectConsecutiveLines({"START: Starting resource welcome...", "The welcome resource is running.",
                            "START: Resource welcome started."});

    CTestClientPool pool;
    CClientSettings settings;
    settings.m_Nickname = "Ann";
    CTestClient ann(pool, settings);
    ASSERT_TRUE(ann.Join("127.0.0.1", m_Server.GetPort(), kTimeout)) << Output();
    // Returns the text of the next chat at or after index from, then moves from past that message
    // by finding its address in the received list, so repeated calls read successive chats; a
    // missing or undecodable chat yields "(no chat)", which fails the comparison readably.
    auto nextChat = [&](size_t& from) {
        const CReceivedMessage* pMessage = ann.WaitForMessage(PACKET_CHAT, kTimeout, from);
        CChatToClient chat;
        if (!pMessage || !pMessage->Decode(chat)) return std::string("(no chat)");
        while (from < ann.GetMessageCount() && &ann.GetMessages()[from] != pMessage) ++from;
        ++from;
        return chat.m_Text;
    };
    // Starting at zero covers the join announcement sent before any command.
    size_t from = 0;
    EXPECT_EQ(nextChat(from), "Ann joined the server. Type /hello to be greeted.");
    ASSERT_TRUE(ann.SendCommand("hello"));
    EXPECT_EQ(nextChat(from), "Hello, Ann! Welcome to the server.");
    // Typed at the server console, not sent by a client; the answer goes to the console.
    Type({"hello"});
    ExpectConsecutiveLines({"Hello from the console!"});
}
