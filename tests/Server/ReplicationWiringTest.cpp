// The host's share of replication: the replication messages of admitted clients reaching the game's
// element manager through the message table, and a leaving client's elements and player element.
#include "Game/GTAClient.h"
#include "Game/GTAServer.h"
#include "Game/GTAServerManager.h"

#include "Engine/BinaryWriter.h"
#include "Engine/MemoryStream.h"
#include "Engine/UnlimitedStream.h"
#include "Multiplayer/ElementMessages.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Tessera3D;

namespace {

// An element on every dimension at any distance, whose sync payload is one float.
class CValueElement : public CNetObject {
public:
    // ELEMENT_OBJECT with the all-dimensions and sync flags lets the manager stream it to both
    // clients and accept sync records for it.
    explicit CValueElement(CNetObjectMgr* pManager) : CNetObject(pManager) {
        SetType(ELEMENT_OBJECT);
        SetFlag(NETOBJECT_ON_ALL_DIMENSIONS | NETOBJECT_SEND_SYNC, true);
    }
    // The float is read before the base class reads its share, so a sync record's payload must
    // start with the four float bytes.
    bool ReadSyncPacket(Stream* pStream) override {
        if (!CBinaryReader(pStream).ReadFloat(m_Value)) return false;
        return CNetObject::ReadSyncPacket(pStream);
    }
    float m_Value = 0.0f;
};

// A server without a transport host (sends are dropped) with two admitted clients in game.
class ReplicationWiringTest : public ::testing::Test {
protected:
    // Each client is marked as having passed the game-file check and as in game, which the message
    // table requires before replication messages are passed on. Clients are tied to peers only by
    // the pointer into m_Peers.
    ReplicationWiringTest() {
        m_Server.CreateConsoleClient();
        for (int i = 0; i < 2; ++i) {
            auto pClient = MakeStrong<CGTAClient>(&m_Server.GetMachines());
            pClient->m_pPeer = &m_Peers[i];
            pClient->m_Name = i ? "Bob" : "Ann";
            pClient->m_bGameFilesVerified = true;
            pClient->m_bInGame = true;
            m_Server.GetMachines().Set(i, pClient.Get());
        }
    }

    CNetObjectMgr& Manager() { return *m_Server.GetManager(); }
    CNetMachine* Client(int index) { return m_Server.GetMachines().Get(index); }

    // Creation is sent in the order given, and the first client that receives it becomes the
    // syncer.
    Strong<CValueElement> AddFor(std::initializer_list<int> clients) {
        auto pElement = MakeStrong<CValueElement>(&Manager());
        EXPECT_TRUE(Manager().RegisterNetObject(pElement.Get()));
        for (int index : clients) Manager().SendCreatePacket(Client(index), pElement.Get());
        return pElement;
    }

    // Hands a message payload to the server as if it came from the client's peer.
    void Receive(int client, uint32_t id, const std::vector<uint8_t>& payload) {
        // The stream reads the payload as if it followed the message id, matching what Payload
        // strips off.
        auto pStream = MakeStrong<CMemoryStream>(static_cast<const void*>(payload.data()), payload.size());
        m_Server.ProcessPacket(&m_Peers[client], id, pStream.Get());
    }

    // The first PACKET_HEADER_SIZE bytes of a built message are dropped, leaving only the body
    // that ProcessPacket reads after the id.
    template <typename TMessage>
    static std::vector<uint8_t> Payload(const TMessage& message) {
        Strong<Packet> pPacket = BuildMessage(message);
        return std::vector<uint8_t>(pPacket->GetData() + PACKET_HEADER_SIZE, pPacket->GetData() + pPacket->GetSize());
    }

    // Receive and the disconnect call find a client by the address of its peer, so these objects
    // must outlive the server's use of them.
    NetPeer m_Peers[2] = {};
    CGTAServer m_Server;
};

} // namespace

TEST_F(ReplicationWiringTest, ReplicationMessagesFromClientsReachTheManager) {
    auto pElement = AddFor({0, 1});
    ASSERT_EQ(pElement->GetSyncer(), Client(0)) << "the first client that got it";

    CRequestSyncer request;
    request.m_Id = pElement->GetNetworkId();
    // Client 1 asks for the syncer role and takes it over from client 0.
    Receive(1, PACKET_REQUEST_SYNCER, Payload(request));
    EXPECT_EQ(pElement->GetSyncer(), Client(1));

    CElementSync sync;
    CElementRecord record;
    record.m_Type = ELEMENT_OBJECT;
    record.m_Id = pElement->GetNetworkId();
    // The little-endian bytes of the float 10.0f, the only payload CValueElement reads.
    record.m_Payload = {0x00, 0x00, 0x20, 0x41}; // 10.0f
    sync.m_Records.push_back(record);
    Receive(1, PACKET_ELEMENT_SYNC, Payload(sync));
    EXPECT_EQ(pElement->m_Value, 10.0f);

    CElementDelete dropped;
    dropped.m_Ids = {pElement->GetNetworkId()};
    // Only the sender's created state is cleared; client 1 still holds the element.
    Receive(0, PACKET_ELEMENT_DELETE, Payload(dropped));
    EXPECT_FALSE(pElement->IsCreatedFor(0));
    EXPECT_TRUE(pElement->IsCreatedFor(1));

    // Before the game-file check nothing of this reaches the manager.
    static_cast<CGTAClient*>(Client(0))->m_bGameFilesVerified = false;
    // Client 0 is now unverified, so its request is dropped and client 1 stays the syncer.
    request.m_Id = pElement->GetNetworkId();
    Receive(0, PACKET_REQUEST_SYNCER, Payload(request));
    EXPECT_EQ(pElement->GetSyncer(), Client(1));
}

TEST_F(ReplicationWiringTest, ALeavingClientGivesUpItsElementsAndItsPlayer) {
    // The element created only for client 1 becomes Bob's player element, which then takes the
    // client's name.
    auto pPlayer = AddFor({1});
    Client(1)->SetPlayer(pPlayer.Get());
    EXPECT_STREQ(pPlayer->GetName(), "Bob");
    // Client 1 is listed first, so it becomes the syncer of pSynced even though client 0 also
    // receives it.
    auto pSynced = AddFor({1, 0});
    ASSERT_EQ(pSynced->GetSyncer(), Client(1));
    auto pTransient = AddFor({1});
    pTransient->SetFlag(NETOBJECT_TRANSIENT, true);

    // This strong reference keeps Bob's machine alive after its slot is freed, so its player can
    // still be checked.
    Strong<CNetMachine> pBob = Client(1);
    m_Server.OnPlayerDisconnect(&m_Peers[1], 0);
    EXPECT_EQ(Client(1), nullptr) << "the slot is free";
    EXPECT_FALSE(pPlayer->IsRegistered()) << "its player element is destroyed";
    EXPECT_EQ(pBob->GetPlayer(), nullptr);
    // The synced element loses its syncer and its created state for client 1 but stays registered,
    // since client 0 still has it.
    EXPECT_EQ(pSynced->GetSyncer(), nullptr);
    EXPECT_FALSE(pSynced->IsCreatedFor(1));
    EXPECT_TRUE(pSynced->IsRegistered());
    // A transient element that no client has any more is unregistered.
    EXPECT_FALSE(pTransient->IsRegistered()) << "nobody has it any more";
    EXPECT_TRUE(Manager().GetCreatedSet(1).IsEmpty());
}
