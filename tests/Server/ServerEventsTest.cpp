// The event types the game server declares, in the order scripts and the documentation see them: the
// resource and host events, then the element events and the game layer's own.
#include "Game/GTAServer.h"

#include <gtest/gtest.h>

using namespace Tessera3D;

TEST(ServerEvents, TheGameServerDeclaresEveryGroupInOrder) {
    CGTAServer server;
    EventHandlers::CEventHandlers& events = server.GetEventHandlers();
    // Each case gives the declared argument count, whether handlers can cancel the event, and the
    // source index the type reports, -1 for some types.
    struct Case {
        const char* name;
        int32_t arguments;
        bool cancellable;
        int32_t source;
    } cases[] = {
        {"OnResourceStart", 1, true, 0},    {"OnPlayerConnect", 1, true, -1},  {"OnServerStart", 0, false, -1},
        {"OnElementStreamIn", 2, true, 0},  {"OnElementStreamOut", 2, true, 0}, {"OnElementDestroy", 1, true, 0},
        {"OnPedWasted", 5, false, -1},      {"OnPedEnterVehicle", 3, true, -1}, {"OnRequestSession", 2, true, 0},
        {"OnAddIVNetworkEvent", 5, false, 0},
    };
    // SCOPED_TRACE names the event type in any failure inside the loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventHandlers::CEventType* pType = events.FindEventType(c.name);
        ASSERT_NE(pType, nullptr);
        EXPECT_EQ(pType->GetArgumentCount(), c.arguments);
        EXPECT_EQ(pType->IsCancellable(), c.cancellable);
        EXPECT_EQ(pType->GetSourceIndex(), c.source);
    }
    std::vector<std::string> order;
    for (EventHandlers::CEventType* pType : events.GetEventTypes()) order.push_back(pType->GetName());
    // Twenty-four types in three groups. The host group fills indices 0 to 9 (2 + 8), the element
    // events 10 to 12, and the game layer's 11 types 13 to 23.
    ASSERT_EQ(order.size(), 2u + 8u + 3u + 11u);
    EXPECT_EQ(order.front(), "OnResourceStart");
    EXPECT_EQ(order[10], "OnElementStreamIn") << "element events follow the host's";
    EXPECT_EQ(order[13], "OnPedCrouch") << "the game layer's follow the element events";
    EXPECT_EQ(order.back(), "OnAddIVNetworkEvent");
    // Descriptions are compared exactly, trailing period included, since OnPedEnterVehicle has one
    // and OnElementDestroy has none.
    EXPECT_EQ(events.FindEventType("OnElementDestroy")->GetDescription(), "Called when an element is about to be destroyed");
    EXPECT_EQ(events.FindEventType("OnPedEnterVehicle")->GetDescription(), "Called when a ped is entering a vehicle.");
}
