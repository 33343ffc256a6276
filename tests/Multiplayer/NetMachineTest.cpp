// The machine table and a machine's data and binding messages, against a transport that records what
// would go out.
#include "ByteTable.h"

#include "Engine/Argument.h"
#include "Multiplayer/NetMachines.h"
#include "Multiplayer/NetObjectMgr.h"
#include "Network/NetServer.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Tessera3D;

namespace {

// Every send, broadcasts included, is copied into m_Sends instead of going out. The other
// overrides report success, or no address and no ping, without doing anything.
class CRecordingTransport : public CNetServer {
public:
    struct Send {
        NetPeer* m_pPeer;
        Bytes m_Bytes;
    };
    bool Initialise(uint16_t, const char*, bool) override { return true; }
    bool Disconnect(NetPeer*, uint32_t) override { return true; }
    void Update() override {}
    bool SendPacket(NetPeer* pPeer, const Packet* pPacket, ePacketPriority, uint32_t, uint8_t) override {
        m_Sends.push_back({pPeer, Bytes(pPacket->GetData(), pPacket->GetData() + pPacket->GetSize())});
        return true;
    }
    // A broadcast is recorded with a null peer, so SentToBoth's per-peer checks fail for a message
    // that went out as a broadcast instead of one send per client.
    bool SendEveryonePacket(const Packet* pPacket, ePacketPriority priority, uint32_t flags, uint8_t channel) override {
        return SendPacket(nullptr, pPacket, priority, flags, channel);
    }
    bool GetIPAddress(NetPeer*, CIPAddress&) override { return false; }
    uint32_t GetLastPing(NetPeer*) override { return 0; }

    std::vector<Send> m_Sends;
};

// Two clients in slots 0 and 1 and the console in 255; peers are only compared, never used.
struct MachinesFixture : ::testing::Test {
    // The local Strong handles end with the constructor, yet the tests reach these records through
    // the table later, so the table keeps them alive.
    MachinesFixture() : m_Machines(&m_Transport) {
        for (int i = 0; i < 2; ++i) {
            auto pClient = MakeStrong<CNetMachine>(&m_Machines);
            pClient->m_pPeer = &m_Peers[i];
            pClient->m_Name = i ? "Bob" : "Ann";
            m_Machines.Set(i, pClient.Get());
        }
        auto pConsole = MakeStrong<CNetMachine>(&m_Machines);
        pConsole->m_bConsole = true;
        m_Machines.Set(255, pConsole.Get());
    }

    // Each message went once to each client, never to the console, with the same bytes.
    Bytes SentToBoth() {
        EXPECT_EQ(m_Transport.m_Sends.size(), 2u);
        // A wrong number of sends returns empty bytes, and the hex comparison that follows fails
        // on them too.
        if (m_Transport.m_Sends.size() != 2) return {};
        EXPECT_EQ(m_Transport.m_Sends[0].m_pPeer, &m_Peers[0]);
        EXPECT_EQ(m_Transport.m_Sends[1].m_pPeer, &m_Peers[1]);
        EXPECT_EQ(m_Transport.m_Sends[0].m_Bytes, m_Transport.m_Sends[1].m_Bytes);
        Bytes bytes = m_Transport.m_Sends[0].m_Bytes;
        // Clearing the record lets the next step check only its own sends.
        m_Transport.m_Sends.clear();
        return bytes;
    }

    // m_Transport is declared before m_Machines, so members being initialised in declaration order
    // means the transport exists when m_Machines receives its pointer.
    CRecordingTransport m_Transport;
    NetPeer m_Peers[2] = {};
    CNetMachines m_Machines;
};

} // namespace

TEST_F(MachinesFixture, TableSlotsAndLookups) {
    EXPECT_EQ(m_Machines.GetCount(), 3u);
    // Slots 0 and 1 and 255 are taken, so the lowest free slot is 2.
    EXPECT_EQ(m_Machines.FindFreeSlot(), 2);
    EXPECT_EQ(m_Machines.GetMachineFromPeer(&m_Peers[1])->m_Name, "Bob");
    EXPECT_EQ(m_Machines.Get(256), nullptr);
    // Holding a Strong keeps Ann's record alive after the release, so its index can still be read.
    Strong<CNetMachine> pAnn = m_Machines.Get(0);
    m_Machines.Release(0);
    EXPECT_EQ(pAnn->m_Index, -1);
    EXPECT_EQ(m_Machines.FindFreeSlot(), 0);
    EXPECT_EQ(m_Machines.GetMachineFromPeer(&m_Peers[0]), nullptr);
    EXPECT_EQ(m_Peers[0].data, nullptr) << "the peer no longer leads to the released record";

    // The transport reuses the peer for a new connection before the old record goes: releasing the old
    // record leaves the new one's pointer alone.
    auto pNew = MakeStrong<CNetMachine>(&m_Machines);
    pNew->m_pPeer = &m_Peers[1];
    Strong<CNetMachine> pBob = m_Machines.Get(1);
    // The new record at slot 5 takes peer 1 while Bob still sits in slot 1; releasing slot 1 must
    // then leave the peer leading to the new record.
    m_Machines.Set(5, pNew.Get());
    m_Machines.Release(1);
    EXPECT_EQ(m_Machines.GetMachineFromPeer(&m_Peers[1]), pNew.Get());
    // A record that claims a peer it does not hold is not found through it.
    pNew->m_pPeer = &m_Peers[0];
    // A lookup also checks that the found record's own m_pPeer is the peer asked for.
    EXPECT_EQ(m_Machines.GetMachineFromPeer(&m_Peers[1]), nullptr);
    pNew->m_pPeer = &m_Peers[1];
    m_Machines.ReleaseAll();
    EXPECT_EQ(m_Machines.GetCount(), 0u);
    EXPECT_EQ(m_Peers[1].data, nullptr);
}

TEST_F(MachinesFixture, DataMessagesGoToEveryClient) {
    CNetMachine* pBob = m_Machines.Get(1);
    auto pValue = MakeStrong<CArgumentInteger>(7);
    // The last argument asks for the change to be sent to the clients.
    ASSERT_TRUE(pBob->SetData("score", pValue.Get(), true));
    EXPECT_EQ(Hex(SentToBoth()), Hex(HexBytes("02 34 52 54  18 00 00 00" // header, PACKET_CLIENT_DATA
                                              "01 00  01 00 00 00"       // one record, client 1
                                              "01 00  05 73 63 6F 72 65" // one entry, "score"
                                              "04  07 00 00 00")));      // integer 7
    EXPECT_EQ(pBob->GetData().Get("score")->GetType(), ARGUMENT_INTEGER);

    ASSERT_TRUE(pBob->SetData("quiet", pValue.Get(), false));
    EXPECT_TRUE(m_Transport.m_Sends.empty()) << "unsynced data is stored silently";

    ASSERT_TRUE(pBob->RemoveData("score"));
    // A removal is announced as the same entry followed by a type byte of 00 and no value.
    EXPECT_EQ(Hex(SentToBoth()), Hex(HexBytes("02 34 52 54 18 00 00 00  01 00 01 00 00 00  01 00 05 73 63 6F 72 65  00")));
    EXPECT_FALSE(pBob->RemoveData("score"));
    EXPECT_TRUE(m_Transport.m_Sends.empty()) << "removing an absent key sends nothing";

    pBob->ClearData();
    // Clearing sends a different message carrying only the record count and the client index, no
    // entries.
    EXPECT_EQ(Hex(SentToBoth()), Hex(HexBytes("02 34 52 54 19 00 00 00  01 00 01 00 00 00")));
    EXPECT_TRUE(pBob->GetData().IsEmpty());
}

TEST_F(MachinesFixture, NullValueRemovesTheKeyAndIsAnnouncedAsTypeZero) {
    CNetMachine* pAnn = m_Machines.Get(0);
    auto pValue = MakeStrong<CArgumentBoolean>(true);
    ASSERT_TRUE(pAnn->SetData("flag", pValue.Get(), false));
    // Adopt takes over the reference that Create returns.
    auto pNull = Strong<CArgument>::Adopt(CArgument::Create(ARGUMENT_NIL));
    ASSERT_TRUE(pAnn->SetData("flag", pNull.Get(), true));
    // The record index here is 0 because Ann sits in slot 0.
    EXPECT_EQ(Hex(SentToBoth()), Hex(HexBytes("02 34 52 54 18 00 00 00  01 00 00 00 00 00  01 00 04 66 6C 61 67  00")));
    EXPECT_EQ(pAnn->GetData().Get("flag"), nullptr);
}

TEST_F(MachinesFixture, PlayerBindingAndUpdates) {
    auto pManager = std::make_unique<CNetObjectMgr>(&m_Machines);
    CNetMachine* pAnn = m_Machines.Get(0);
    auto pElement = MakeStrong<CNetObject>(pManager.get());
    ASSERT_TRUE(pManager->RegisterNetObject(pElement.Get()));
    // The first object registered with this manager gets network id 1.
    ASSERT_EQ(pElement->GetNetworkId(), 1);
    pAnn->SetPlayer(pElement.Get());
    EXPECT_EQ(Hex(SentToBoth()), Hex(HexBytes("02 34 52 54 1A 00 00 00  01 00 00 00 00 00  01 00 00 00")));
    EXPECT_STREQ(pElement->GetName(), "Ann") << "binding names the element after the client";
    pAnn->SetPlayer(pElement.Get());
    EXPECT_TRUE(m_Transport.m_Sends.empty()) << "binding the bound element again sends nothing";
    EXPECT_EQ(pAnn->GetPlayer(), pElement.Get());

    pAnn->SendPlayer();
    EXPECT_TRUE(m_Transport.m_Sends.empty()) << "nothing before the client is in game";
    pAnn->m_bInGame = true;
    // Unlike the messages above, SendPlayer goes only to Ann, so these sends are read straight
    // from m_Sends. The first is sent before the create, the last after it.
    pAnn->SendPlayer();
    pManager->SendCreatePacket(pAnn, pElement.Get());
    pAnn->SendPlayer();
    ASSERT_EQ(m_Transport.m_Sends.size(), 4u);
    EXPECT_EQ(Hex(m_Transport.m_Sends[0].m_Bytes), Hex(HexBytes("02 34 52 54 05 00 00 00 FF FF FF FF")))
        << "-1 until the element exists for the client";
    // Byte 4 is the low byte of the message id, which follows the four fixed header bytes.
    EXPECT_EQ(m_Transport.m_Sends[1].m_Bytes[4], PACKET_ELEMENT_CREATE);
    EXPECT_EQ(m_Transport.m_Sends[2].m_Bytes[4], PACKET_ELEMENT_SYNCER);
    EXPECT_EQ(Hex(m_Transport.m_Sends[3].m_Bytes), Hex(HexBytes("02 34 52 54 05 00 00 00 01 00 00 00")));
    m_Transport.m_Sends.clear();

    pAnn->m_bAdministrator = true;
    pAnn->SendUpdate();
    // The administrator flag set above travels in the update sent to both clients.
    EXPECT_EQ(Hex(SentToBoth()), Hex(HexBytes("02 34 52 54 22 00 00 00  01 00 00 00 00 00  01")));

    // Destroying the element unbinds it.
    ASSERT_TRUE(pManager->DestroyObject(pElement.Get(), true, false));
    EXPECT_EQ(pAnn->GetPlayer(), nullptr);
    EXPECT_EQ(pAnn->GetPlayerId(), -1);
}
