// The table from message id to handler: only ids of the catalogue, one handler per id.
#include "Multiplayer/MessageTable.h"

#include <gtest/gtest.h>

// The rows run in order against one table, so the second PACKET_CHAT row meets the first one's
// handler and is refused.
TEST(MessageTable, OneHandlerPerCatalogueId) {
    CMessageTable table;
    int ran = 0;
    const auto handler = [&](CNetMachine*, Tessera3D::Stream*) { ++ran; };
    struct Case {
        const char* name;
        uint32_t id;
        bool added;
    } cases[] = {
        {"a listed id", PACKET_CHAT, true},
        {"the same id again", PACKET_CHAT, false},
        {"the largest listed id", PACKET_PLAYER_POSITION, true},
        {"an id between listed ones", 32, false},
        {"an id past the catalogue", PACKET_PLAYER_POSITION + 1, false},
        {"a huge id", 0xFFFFFFFFu, false},
    };
    for (const Case& c : cases) EXPECT_EQ(table.Add(c.id, handler), c.added) << c.name;
    EXPECT_FALSE(table.Add(PACKET_COMMAND, nullptr)) << "an empty handler";
    EXPECT_EQ(table.Find(PACKET_COMMAND), nullptr);
    EXPECT_EQ(table.Find(32), nullptr);
    EXPECT_EQ(table.Find(0xFFFFFFFFu), nullptr);
    ASSERT_NE(table.Find(PACKET_CHAT), nullptr);
    (*table.Find(PACKET_CHAT))(nullptr, nullptr);
    EXPECT_EQ(ran, 1);
}
