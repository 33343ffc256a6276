// The server clock crossing the point where a 32-bit count of milliseconds wraps, and jumping 49.7 days
// while the server runs: the main loop, script timers, streaming and sync rounds carry on. The clock is
// moved forward with the test hook; the server runs in this process with the real main loop on a real
// port, and protocol test clients see what reaches them.
#include "InProcessServer.h"
#include "PlayerSync.h"

#include "Elements/Player.h"
#include "Game/GTAServerManager.h"

#include "Engine/ArgumentArray.h"
#include "Engine/Clock.h"
#include "Engine/Function.h"
#include "Multiplayer/ElementMessages.h"
#include "Multiplayer/MachineMessages.h"
#include "Scripting/TimerHandlers.h"
#include "TestClient/TestClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

using namespace Tessera3D;

namespace {

constexpr uint32_t kTimeout = 10000;
constexpr uint64_t kWrap = 1ull << 32;

// A timer function that counts its calls.
class CCountingFunction : public CFunction {
public:
    bool Call(const CArgumentArray&, CReturnValue*) override {
        ++m_Calls;
        return true;
    }
    std::atomic<int> m_Calls{0};
};

class ClockWrapTest : public testing::Test {
protected:
    void SetUp() override {
        // Start a few seconds before the next multiple of 2^32 (the first one, unless another test in
        // this process moved the clock already).
        const uint64_t now = OS::GetMillisecondsSinceStart();
        m_Wrap = (now / kWrap + 1) * kWrap;
        MoveClockTo(m_Wrap - 3000);
        ASSERT_TRUE(m_Server.Start("<game>gta:iii</game><syncmethod>interval</syncmethod><syncinterval>30</syncinterval>"
                                   "<streaminterval>500</streaminterval><streamindistance>100</streamindistance>"
                                   "<streamoutdistance>200</streamoutdistance>"));
    }

    static void MoveClockTo(uint64_t target) {
        const uint64_t now = OS::GetMillisecondsSinceStart();
        if (target > now) OS::AdvanceClock(target - now);
    }

    std::unique_ptr<CTestClient> Join(const std::string& name) {
        CClientSettings settings;
        settings.m_Nickname = name;
        auto pClient = std::make_unique<CTestClient>(m_Pool, settings);
        EXPECT_TRUE(pClient->Join("127.0.0.1", m_Server.GetPort(), kTimeout)) << name;
        return pClient;
    }

    int32_t Spawn(const CTestClient& client, const CVector3D& position) {
        return m_Server.Locked([&](CGTAServer& server) {
            CNetMachine* pClient = server.GetMachines().Get(client.GetClientIndex());
            CServerPlayer* pPlayer = pClient ? server.GetGameManager()->SpawnPlayer(pClient, position, 0.0f, 0, 0, 0) : nullptr;
            return pPlayer ? pPlayer->GetNetworkId() : -1;
        });
    }

    int32_t AddVehicle(const CVector3D& position) {
        return m_Server.Locked([&](CGTAServer& server) {
            CGTAServerManager* pManager = server.GetGameManager();
            Strong<CNetObject> pVehicle = Strong<CNetObject>::Adopt(pManager->Create(ELEMENT_VEHICLE));
            pVehicle->SetPosition(position);
            return pManager->RegisterNetObject(pVehicle.Get()) ? pVehicle->GetNetworkId() : -1;
        });
    }

    static bool WasCreated(const CTestClient& client, int32_t element) {
        for (const CReceivedMessage& message : client.GetMessages()) {
            CElementCreate create;
            if (message.m_Id != PACKET_ELEMENT_CREATE || !message.Decode(create)) continue;
            for (const CElementRecord& record : create.m_Records)
                if (record.m_Id == element) return true;
        }
        return false;
    }

    // A sync round relays the client's new position to the witness.
    bool Relayed(CTestClient& client, int32_t player, float x, CTestClient& witness) {
        return client.SendSync(PlayerSync(player, x)) &&
               witness.WaitFor([&] { return HasSyncedAt(witness, player, x); }, kTimeout);
    }

    // A streaming round creates a vehicle put next to the client.
    bool Streamed(CTestClient& client, const CVector3D& position) {
        const int32_t vehicle = AddVehicle(position);
        return vehicle >= 0 && client.WaitFor([&] { return WasCreated(client, vehicle); }, kTimeout);
    }

    // The timer runs a few more times (each run a frame or more apart).
    bool TimerRuns(CTestClient& client) {
        const int before = m_pCounter->m_Calls;
        return client.WaitFor([&] { return m_pCounter->m_Calls >= before + 3; }, kTimeout);
    }

    uint64_t m_Wrap = 0;
    CInProcessServer m_Server;
    CTestClientPool m_Pool;
    Strong<CCountingFunction> m_pCounter = MakeStrong<CCountingFunction>();
};

TEST_F(ClockWrapTest, MainLoopTimersAndRoundsCarryOnAcrossTheWrapAndAJump) {
    // An interval timer of 50 ms, as setInterval makes it.
    ASSERT_TRUE(m_Server.Locked([&](CGTAServer& server) {
        return server.GetTimerHandlers().CreateTimer(m_pCounter.Get(), 0.05, 0, nullptr) != nullptr;
    }));
    auto pAlice = Join("Alice"), pBob = Join("Bob");
    CTestClient &alice = *pAlice, &bob = *pBob;
    const int32_t aliceId = Spawn(alice, {0, 0, 0}), bobId = Spawn(bob, {10, 0, 0});
    ASSERT_TRUE(aliceId >= 0 && bobId >= 0);
    ASSERT_TRUE(alice.WaitFor([&] { return WasCreated(alice, bobId); }, kTimeout));
    ASSERT_TRUE(bob.WaitFor([&] { return WasCreated(bob, aliceId); }, kTimeout));

    // Rounds shortly before the wrap leave their next due times just below 2^32; then the loop stalls
    // across the wrap (a 32-bit count would now read small, and those due times lie 49.7 days ahead).
    ASSERT_TRUE(TimerRuns(alice));
    MoveClockTo(m_Wrap - 700);
    ASSERT_TRUE(Relayed(alice, aliceId, 1, bob));
    MoveClockTo(m_Wrap + 50);
    ASSERT_TRUE(Relayed(alice, aliceId, 2, bob));
    ASSERT_TRUE(Relayed(bob, bobId, 11, alice));
    ASSERT_TRUE(Streamed(alice, {5, 5, 0}));
    ASSERT_TRUE(TimerRuns(alice));
    // And the clock runs on by itself past the wrap.
    for (float x = 3; OS::GetMillisecondsSinceStart() < m_Wrap + 300; ++x) {
        SCOPED_TRACE(x);
        ASSERT_TRUE(Relayed(alice, aliceId, x, bob));
    }

    // The clock jumps 49.7 days while the server runs.
    OS::AdvanceClock(kWrap);
    ASSERT_TRUE(Relayed(alice, aliceId, 100, bob));
    ASSERT_TRUE(Relayed(bob, bobId, 12, alice));
    ASSERT_TRUE(Streamed(bob, {15, 5, 0}));
    ASSERT_TRUE(TimerRuns(bob));
    // Chat still passes its flood bucket, and players stay joined.
    ASSERT_TRUE(alice.SendChat("still here"));
    EXPECT_TRUE(bob.WaitFor([&] {
        for (const CReceivedMessage& message : bob.GetMessages())
            if (message.m_Id == PACKET_CHAT) return true;
        return false;
    }, kTimeout));
    EXPECT_TRUE(alice.IsConnected() && bob.IsConnected());
}

} // namespace
