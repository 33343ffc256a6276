// Failed remote-console logins from one address: free at first, then each further attempt waits
// twice as long, up to a ceiling; a success or another address starts clean.
#include "Sessions/LoginThrottle.h"

#include <gtest/gtest.h>

TEST(LoginThrottle, WaitsGrowPerAddressAndClearOnSuccess) {
    CLoginThrottle throttle;
    const uint64_t start = 0xFFFFF000u; // across the point where a 32-bit count would wrap
    // Wait after the nth failure, each failure recorded once the previous wait has passed.
    const uint32_t expected[] = {0, 0, 0, 1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000};
    uint64_t now = start;
    for (size_t i = 0; i < sizeof(expected) / sizeof(expected[0]); ++i) {
        SCOPED_TRACE(i + 1);
        throttle.OnFailure("10.0.0.1", now);
        EXPECT_EQ(throttle.GetWait("10.0.0.1", now), expected[i]);
        if (expected[i] > 1) EXPECT_EQ(throttle.GetWait("10.0.0.1", now + expected[i] - 1), 1u);
        now += expected[i];
        EXPECT_EQ(throttle.GetWait("10.0.0.1", now), 0u);
    }
    EXPECT_EQ(throttle.GetWait("10.0.0.2", now), 0u);
    throttle.OnFailure("10.0.0.1", now);
    EXPECT_GT(throttle.GetWait("10.0.0.1", now), 0u);
    throttle.OnSuccess("10.0.0.1");
    EXPECT_EQ(throttle.GetWait("10.0.0.1", now), 0u);
}

TEST(LoginThrottle, AddressFloodsStayBounded) {
    CLoginThrottle throttle;
    for (uint32_t i = 0; i < 3 * CLoginThrottle::MAX_ADDRESSES; ++i) throttle.OnFailure("a" + std::to_string(i), i);
    EXPECT_LE(throttle.GetAddressCount(), CLoginThrottle::MAX_ADDRESSES);
}
