// A peer that was never admitted learns nothing of the world: what the server sends to every client
// (element deletions, scripts' network events to everyone) reaches the admitted clients and not a peer
// that connected without asking to join.
#include "ResourceWriter.h"
#include "ServerProcess.h"

#include "Multiplayer/ElementMessages.h"
#include "Multiplayer/MessageIds.h"
#include "TestClient/TestClient.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace Tessera3D;

namespace {

constexpr uint32_t kTimeout = 20000;

// The vehicle is kept in the global car so that "drop" destroys the one "make" made; "made <id>"
// is the line the test parses for the id, and "shout" passes null as the target so the event goes
// to every client.
const char kWorldScript[] = R"(
addCommandHandler("make", function(command, text, client)
    car = gta.createVehicle(90, Vec3(5000, 0, 0))
    print("made " .. car.id)
end)
addCommandHandler("drop", function(command, text, client)
    print("dropped " .. tostring(destroyElement(car)))
end)
addCommandHandler("shout", function(command, text, client)
    triggerNetworkEvent("news", null, text)
    print("shouted")
end)
print("world is up")
)";

class UnadmittedPeerTest : public ::testing::Test {
protected:
    // The comma expression calls UsePrivateBinary before GetBinaryFolder, so resources are written
    // into the private binary's folder; this works only because m_Server is declared, and so
    // initialised, before m_Resources.
    UnadmittedPeerTest() : m_Resources((m_Server.UsePrivateBinary(), m_Server.GetBinaryFolder())) {}

    void StartServer() {
        // The resource folder must exist before the config that names it is written and the server
        // starts.
        m_Resources.WriteFolder("world", MetaXml(ServerScript("world.lua", "lua")), {{"world.lua", kWorldScript}});
        m_Port = CServerProcess::FreePort();
        // The silent peer stays connected for the whole test.
        m_Server.WriteConfig("<httpserver>false</httpserver><connecttimeout>0</connecttimeout><port>" + std::to_string(m_Port) +
                             "</port><resources><resource src=\"world\"/></resources>");
        m_Server.Start({"-noinput"});
        // Waiting for both lines ensures the script has run and loading has finished before any
        // client connects.
        ASSERT_TRUE(m_Server.WaitForOutput("world is up")) << m_Server.GetOutput();
        ASSERT_TRUE(m_Server.WaitForOutput("Resources loaded")) << m_Server.GetOutput();
    }

    std::unique_ptr<CTestClient> NewClient(const std::string& name, bool sendRequest) {
        CClientSettings settings;
        settings.m_Nickname = name;
        // With false the client connects without asking to join, which makes it the silent peer.
        settings.m_bSendConnectRequest = sendRequest;
        return std::make_unique<CTestClient>(m_Pool, settings);
    }

    // Gathers ids from every delete message in arrival order; a message that does not decode is
    // skipped, so one deletion carrying id 7 yields {7}.
    static std::vector<int32_t> Deleted(const CTestClient& client) {
        std::vector<int32_t> ids;
        for (const CReceivedMessage& message : client.GetMessages()) {
            CElementDelete deletion;
            if (message.m_Id == PACKET_ELEMENT_DELETE && message.Decode(deletion))
                ids.insert(ids.end(), deletion.m_Ids.begin(), deletion.m_Ids.end());
        }
        return ids;
    }

    CServerProcess m_Server;
    CResourceWriter m_Resources;
    CTestClientPool m_Pool;
    uint16_t m_Port = 0;
};

} // namespace

TEST_F(UnadmittedPeerTest, ElementDeletionsAndNetworkEventsToEveryoneReachAdmittedClientsOnly) {
    StartServer();
    auto silent = NewClient("Silent", false);
    ASSERT_TRUE(silent->Connect("127.0.0.1", m_Port, kTimeout));
    auto ann = NewClient("Ann", true);
    ASSERT_TRUE(ann->Join("127.0.0.1", m_Port, kTimeout)) << m_Server.GetOutput();

    // A far element: Ann never streams it in, yet its deletion goes to her as to every client.
    ASSERT_TRUE(ann->SendCommand("make"));
    ASSERT_TRUE(ann->WaitFor([&] { return m_Server.GetOutput().find("made ") != std::string::npos; }, kTimeout));
    const std::string output = m_Server.GetOutput();
    int32_t id = -1;
    // Reads the number after the five characters of "made ", so "made 12" gives 12; an unparsable
    // id fails the check below.
    std::istringstream(output.substr(output.find("made ") + 5)) >> id;
    ASSERT_GT(id, 0) << output;

    ASSERT_TRUE(ann->SendCommand("drop"));
    // Comparing with a one-element vector requires this deletion and no other.
    ASSERT_TRUE(ann->WaitFor([&] { return Deleted(*ann) == std::vector<int32_t>{id}; }, kTimeout)) << m_Server.GetOutput();
    EXPECT_TRUE(m_Server.WaitForOutput("dropped true"));
    ASSERT_TRUE(ann->SendCommand("shout", "for members only"));
    ASSERT_NE(ann->WaitForMessage(PACKET_NETWORK_EVENT, kTimeout), nullptr) << m_Server.GetOutput();
    ASSERT_TRUE(silent->IsConnected()) << "still connected while the deletion went out";
    // One more service pass lets anything the server sent to the silent peer arrive before its
    // messages are counted.
    m_Pool.Service(100);
    EXPECT_EQ(silent->CountMessages(PACKET_ELEMENT_DELETE), 0u);
    EXPECT_EQ(silent->CountMessages(PACKET_NETWORK_EVENT), 0u);
    // The total must be zero too, not only the two message types checked above.
    EXPECT_EQ(silent->GetMessageCount(), 0u) << "a peer that did not ask to join is told nothing";
}
