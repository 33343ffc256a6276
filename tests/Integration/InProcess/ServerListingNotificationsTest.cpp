// Name and game-mode changes reach the server listing (scripts make them through the server's
// operations; here the test calls those operations under the server lock).
#include "FakeListing.h"
#include "InProcessServer.h"

#include <gtest/gtest.h>

TEST(ServerListingNotifications, NameAndGameModeChangesAreAnnouncedCutTo63Characters) {
    CFakeListing listing;
    ASSERT_TRUE(listing.IsListening());
    CInProcessServer server;
    ASSERT_TRUE(server.Start("<serverbrowser>true</serverbrowser><serverlistingurl>127.0.0.1:" +
                             std::to_string(listing.GetPort()) + "</serverlistingurl>"));
    ASSERT_TRUE(listing.WaitForFrames(1)); // the hello

    server.Locked([](CGTAServer& s) {
        s.SetServerName(std::string(100, 'n'));
        s.SetGameMode("Race");
        return 0;
    });
    ASSERT_TRUE(listing.WaitForFrames(3));
    const auto frames = listing.GetFrames();
    std::vector<uint8_t> name = {0x04, 63};
    name.insert(name.end(), 63, 'n');
    EXPECT_EQ(frames[1], name);
    EXPECT_EQ(frames[2], (std::vector<uint8_t>{0x03, 4, 'R', 'a', 'c', 'e'}));
}
