// Scripts drive the world, over real ENet against the real binary: a player spawned from a command
// reaches its client at once and in order, a map's vehicle and a script's near vehicle stream in
// while a far one does not, destroyElement deletes, network events go both ways (unbound and
// malformed ones are logged and the server serves on), stopping the resource deletes its elements,
// and the bundled freeroam resource spawns joining players and calls up vehicles.
#include "ResourceServer.h"

#include "Engine/BinaryWriter.h"
#include "Engine/UnlimitedStream.h"
#include "Multiplayer/ElementMessages.h"
#include "Multiplayer/MachineMessages.h"
#include "Multiplayer/MessageIds.h"
#include "Multiplayer/NetObject.h"
#include "Multiplayer/NetworkEventMessage.h"
#include "Multiplayer/SessionMessages.h"
#include "TestClient/TestClient.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace Tessera3D;

namespace {

constexpr uint32_t kTimeout = 10000;

const char kWorldScript[] = R"(
addCommandHandler("spawn", function(command, text, client)
    spawnPlayer(client, Vec3(0, 0, 0), 0.0, 7)
end)
addCommandHandler("cars", function(command, text, client)
    near = gta.createVehicle(91, Vec3(20, 0, 0))
    far = gta.createVehicle(92, Vec3(5000, 0, 0))
    print("cars " .. near.id .. " " .. far.id)
end)
addCommandHandler("drop", function(command, text, client)
    print("dropped " .. tostring(destroyElement(near)))
end)
addNetworkHandler("ping", function(client, n, text)
    triggerNetworkEvent("pong", client, n + 1, text .. "!", client.player)
end)
print("world is up")
)";

class WorldScriptsTest : public CResourceServerTest {
protected:
    void StartServer(const std::string& resource) {
        // The shortest streaming interval keeps the waits short.
        ASSERT_TRUE(m_ResourceServer.Start({resource}, "<streaminterval>500</streaminterval>")) << m_Server.GetOutput();
    }

    // Every element id the client was told to create or to delete, in order, from message index from.
    static std::vector<int32_t> Created(const CTestClient& client, size_t from = 0, int32_t type = -1) {
        std::vector<int32_t> ids;
        const auto& messages = client.GetMessages();
        for (size_t i = from; i < messages.size(); ++i) {
            CElementCreate create;
            if (messages[i].m_Id != PACKET_ELEMENT_CREATE || !messages[i].Decode(create)) continue;
            for (const auto& record : create.m_Records)
                if (type == -1 || record.m_Type == type) ids.push_back(record.m_Id);
        }
        return ids;
    }
    static std::vector<int32_t> Deleted(const CTestClient& client, size_t from = 0) {
        std::vector<int32_t> ids;
        const auto& messages = client.GetMessages();
        for (size_t i = from; i < messages.size(); ++i) {
            CElementDelete deletion;
            if (messages[i].m_Id == PACKET_ELEMENT_DELETE && messages[i].Decode(deletion))
                ids.insert(ids.end(), deletion.m_Ids.begin(), deletion.m_Ids.end());
        }
        return ids;
    }
    static bool Has(const std::vector<int32_t>& ids, int32_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

    // Keeps the client's connection serviced (its sends go out, its messages come in) until the server
    // has logged a line starting with the text; the numbers that follow the text on that line.
    bool PumpUntilLogged(CTestClient& client, const std::string& text, std::vector<int32_t>* pNumbers = nullptr) {
        return client.WaitFor([&] {
            for (const std::string& line : m_Server.GetPlainLines()) {
                if (line.compare(0, text.size(), text) != 0) continue;
                if (pNumbers) {
                    pNumbers->clear();
                    std::istringstream in(line.substr(text.size()));
                    for (int32_t n; in >> n;) pNumbers->push_back(n);
                }
                return true;
            }
            return false;
        }, kTimeout);
    }

    bool SendEvent(CTestClient& client, const std::string& name, const std::vector<uint8_t>& values) {
        auto pPacket = MakeStrong<Packet>(PACKET_NETWORK_EVENT);
        CBinaryWriter writer(pPacket.Get());
        writer.WriteString(name);
        writer.WriteBytes(values.data(), values.size());
        return client.SendPacket(*pPacket);
    }
};

std::vector<uint8_t> IntAndText(int32_t n, const std::string& text) {
    CUnlimitedStream stream;
    CBinaryWriter writer(&stream);
    writer.WriteUInt8(2);
    writer.WriteUInt8(ARGUMENT_INTEGER);
    writer.WriteInt32(n);
    writer.WriteUInt8(ARGUMENT_STRING);
    writer.WriteString(text);
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize());
}

} // namespace

TEST_F(WorldScriptsTest, AResourcesScriptsAndMapDriveTheWorldOfAClient) {
    m_Resources.WriteFolder("world",
                            MetaXml("<map src=\"world.map\" type=\"server\"/>" + ServerScript("world.lua", "lua")),
                            {{"world.lua", kWorldScript},
                             {"world.map", "<map><vehicle posX=\"10\" posY=\"0\" posZ=\"0\" model=\"90\"/></map>"}});
    StartServer("world");
    ASSERT_TRUE(m_Server.WaitForOutput("world is up")) << m_Server.GetOutput();

    CTestClientPool pool;
    CClientSettings settings;
    settings.m_Nickname = "Ann";
    CTestClient ann(pool, settings);
    ASSERT_TRUE(ann.Join("127.0.0.1", m_ResourceServer.GetPort(), kTimeout)) << m_Server.GetOutput();
    const int32_t index = ann.GetClientIndex();

    // spawnPlayer from a command: the client gets the element's creation before any message that
    // names it (the binding to every client, then its own player).
    size_t from = ann.GetMessageCount();
    ASSERT_TRUE(ann.SendCommand("spawn"));
    int32_t player = -1;
    ASSERT_TRUE(ann.WaitFor([&] {
        for (size_t i = from; i < ann.GetMessageCount(); ++i) {
            CLocalPlayer local;
            if (ann.GetMessages()[i].m_Id == PACKET_LOCAL_PLAYER && ann.GetMessages()[i].Decode(local) && local.m_Player != -1)
                player = local.m_Player;
        }
        return player != -1;
    }, kTimeout)) << m_Server.GetOutput();
    constexpr size_t npos = SIZE_MAX;
    size_t created = npos, named = npos, bound = npos;
    for (size_t i = from; i < ann.GetMessageCount(); ++i) {
        const CReceivedMessage& message = ann.GetMessages()[i];
        CElementCreate create;
        CClientPlayer binding;
        CLocalPlayer local;
        if (message.m_Id == PACKET_ELEMENT_CREATE && message.Decode(create))
            for (const auto& record : create.m_Records)
                if (record.m_Id == player && created == npos) created = i;
        const bool binds = message.m_Id == PACKET_CLIENT_PLAYER && message.Decode(binding) && binding.m_Player == player;
        const bool tells = message.m_Id == PACKET_LOCAL_PLAYER && message.Decode(local) && local.m_Player == player;
        if ((binds || tells) && named == npos) named = i;
        if (binds && binding.m_Index == index) bound = i;
    }
    ASSERT_NE(created, npos);
    ASSERT_NE(bound, npos);
    EXPECT_LT(created, named);

    // The map's vehicle (10 m away) streams in; of the script's cars the near one does, the far one not.
    from = ann.GetMessageCount();
    ASSERT_TRUE(ann.SendCommand("cars"));
    std::vector<int32_t> cars;
    ASSERT_TRUE(PumpUntilLogged(ann, "cars ", &cars)) << m_Server.GetOutput();
    ASSERT_EQ(cars.size(), 2u) << m_Server.GetOutput();
    ASSERT_TRUE(ann.WaitFor([&] { return Has(Created(ann, from), cars[0]); }, kTimeout)) << m_Server.GetOutput();
    const std::vector<int32_t> vehicles = Created(ann, 0, ELEMENT_VEHICLE);
    ASSERT_EQ(vehicles.size(), 2u); // the map's and the near car
    const int32_t mapVehicle = vehicles[0] == cars[0] ? vehicles[1] : vehicles[0];
    ann.WaitFor([] { return false; }, 1500); // a few more streaming ticks
    EXPECT_FALSE(Has(Created(ann), cars[1]));

    // destroyElement sends the deletion.
    from = ann.GetMessageCount();
    ASSERT_TRUE(ann.SendCommand("drop"));
    ASSERT_TRUE(ann.WaitFor([&] { return Has(Deleted(ann, from), cars[0]); }, kTimeout)) << m_Server.GetOutput();
    EXPECT_TRUE(PumpUntilLogged(ann, "dropped true"));

    // A network event in any letter case reaches the handler with the client first and is answered.
    from = ann.GetMessageCount();
    ASSERT_TRUE(SendEvent(ann, "PING", IntAndText(41, "hi")));
    const CReceivedMessage* pPong = ann.WaitForMessage(PACKET_NETWORK_EVENT, kTimeout, from);
    ASSERT_NE(pPong, nullptr) << m_Server.GetOutput();
    CNetworkEventMessage pong;
    ASSERT_TRUE(pPong->Decode(pong));
    EXPECT_EQ(pong.m_Name, "pong");
    ASSERT_EQ(pong.m_pArguments->GetCount(), 3u);
    int32_t number = 0;
    pong.m_pArguments->Get(0)->ToNumber(number);
    EXPECT_EQ(number, 42);
    EXPECT_STREQ(pong.m_pArguments->Get(1)->ToString(), "hi!");
    EXPECT_EQ(static_cast<CArgumentNetObject*>(pong.m_pArguments->Get(2))->GetNetworkId(), player);

    // Unbound and malformed events are logged; the server serves on.
    ASSERT_TRUE(SendEvent(ann, "nobody", {0}));
    EXPECT_TRUE(PumpUntilLogged(ann, "Network event nobody not bound serverside")) << m_Server.GetOutput();
    ASSERT_TRUE(SendEvent(ann, "ping", {2, ARGUMENT_INTEGER, 1, 0}));
    EXPECT_TRUE(PumpUntilLogged(ann, "Failed to read network arguments for network event ping.")) << m_Server.GetOutput();
    from = ann.GetMessageCount();
    ASSERT_TRUE(SendEvent(ann, "ping", IntAndText(1, "again")));
    EXPECT_NE(ann.WaitForMessage(PACKET_NETWORK_EVENT, kTimeout, from), nullptr) << m_Server.GetOutput();

    // Stopping the resource deletes its elements on the client (the map's vehicle and both cars' ids
    // that still exist); the player spawned for the client is the client's, not the resource's.
    from = ann.GetMessageCount();
    m_Server.SendInput("stop world\n");
    ASSERT_TRUE(ann.WaitFor([&] { return Has(Deleted(ann, from), mapVehicle) && Has(Deleted(ann, from), cars[1]); }, kTimeout))
        << m_Server.GetOutput();
    EXPECT_FALSE(Has(Deleted(ann, from), player));

    m_Server.SendInput("quit\n");
    EXPECT_EQ(m_Server.WaitForExit(), 0);
}

TEST_F(WorldScriptsTest, TheBundledFreeroamSpawnsJoiningPlayersAndCallsUpVehicles) {
    m_ResourceServer.AddBundledResource("freeroam");
    StartServer("freeroam");
    ASSERT_TRUE(m_Server.WaitForOutput("Freeroam is running.")) << m_Server.GetOutput();

    CTestClientPool pool;
    CClientSettings settings;
    settings.m_Nickname = "Bob";
    CTestClient bob(pool, settings);
    ASSERT_TRUE(bob.Join("127.0.0.1", m_ResourceServer.GetPort(), kTimeout)) << m_Server.GetOutput();
    // Spawned on joining, and told so.
    ASSERT_TRUE(bob.WaitFor([&] { return !Created(bob, 0, ELEMENT_PLAYER).empty(); }, kTimeout)) << m_Server.GetOutput();
    const int32_t player = Created(bob, 0, ELEMENT_PLAYER)[0];
    ASSERT_TRUE(bob.WaitFor([&] {
        for (const CReceivedMessage& message : bob.GetMessages()) {
            CLocalPlayer local;
            if (message.m_Id == PACKET_LOCAL_PLAYER && message.Decode(local) && local.m_Player == player) return true;
        }
        return false;
    }, kTimeout));
    bool joinMessage = false;
    for (const CReceivedMessage& message : bob.GetMessages()) {
        CChatToClient chat;
        if (message.m_Id == PACKET_CHAT && message.Decode(chat) && chat.m_Text == "Bob has joined the server.") joinMessage = true;
    }
    EXPECT_TRUE(joinMessage);

    // "/veh 90" puts a vehicle next to the player, which streams in.
    const size_t from = bob.GetMessageCount();
    ASSERT_TRUE(bob.SendCommand("veh", "90"));
    ASSERT_TRUE(PumpUntilLogged(bob, "Bob called up vehicle")) << m_Server.GetOutput();
    EXPECT_TRUE(bob.WaitFor([&] { return !Created(bob, from, ELEMENT_VEHICLE).empty(); }, kTimeout)) << m_Server.GetOutput();

    // Chat goes to everyone as the server passes it on.
    ASSERT_TRUE(bob.SendChat("hi"));
    EXPECT_TRUE(PumpUntilLogged(bob, "Bob: hi")) << m_Server.GetOutput();

    m_Server.SendInput("quit\n");
    EXPECT_EQ(m_Server.WaitForExit(), 0);
}
