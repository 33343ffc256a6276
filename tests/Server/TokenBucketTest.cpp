// Flood buckets on the server clock's 64-bit milliseconds: refills follow elapsed time across the
// point where a 32-bit count wraps, a jump of the clock refills at most one burst, and a time read
// before the last one (another thread's) refills nothing.
#include "Sessions/TokenBucket.h"

#include <gtest/gtest.h>

namespace {

// Takes tokens at now until the bucket refuses; returns how many it gave.
int Drain(CTokenBucket& bucket, uint32_t rate, uint64_t now) {
    int taken = 0;
    while (taken < 100000 && bucket.Take(rate, now)) ++taken;
    return taken;
}

} // namespace

TEST(TokenBucket, RefillsByElapsedTimeWhateverTheClockReads) {
    constexpr uint32_t kRate = 10; // burst of 20
    const uint64_t wrap = 1ull << 32;
    CTokenBucket bucket;
    EXPECT_EQ(Drain(bucket, kRate, wrap - 80), 20) << "a new bucket starts full";
    // 1080 ms later, across the wrap: 10.8 tokens.
    EXPECT_EQ(Drain(bucket, kRate, wrap + 1000), 10);
    // Earlier than the last reading: nothing comes back (a wrapped difference would refill it all).
    EXPECT_EQ(Drain(bucket, kRate, wrap + 500), 0);
    EXPECT_EQ(Drain(bucket, kRate, wrap + 1050), 1) << "0.8 left over and half a token for the 50 ms since";
    // A jump of 49.7 days gives one burst, not more.
    EXPECT_EQ(Drain(bucket, kRate, 2 * wrap + 1050), 20);
    EXPECT_EQ(Drain(bucket, 0, wrap), 100000) << "a rate of 0 is no limit";
}

TEST(TokenBucket, LogsOncePerWindowAcrossTheWrap) {
    const uint64_t wrap = 1ull << 32;
    CTokenBucket bucket;
    EXPECT_TRUE(bucket.ShouldLog(wrap - 100));
    EXPECT_FALSE(bucket.ShouldLog(wrap + 9899)) << "inside the ten seconds";
    EXPECT_TRUE(bucket.ShouldLog(wrap + 9900));
    EXPECT_FALSE(bucket.ShouldLog(wrap + 9901));
    EXPECT_TRUE(bucket.ShouldLog(2 * wrap)) << "after a jump of the clock";
}

TEST(AddressBuckets, ForgetsEveryMinuteAcrossTheWrap) {
    const uint64_t wrap = 1ull << 32;
    CAddressBuckets<uint32_t> buckets;
    // Drain one address just before the wrap; within the minute it stays drained, after it starts full.
    CTokenBucket& first = buckets.Get(7, wrap - 1000);
    EXPECT_EQ(Drain(first, 1, wrap - 1000), 2);
    EXPECT_FALSE(buckets.Get(7, wrap + 58000).Take(1, wrap - 1000)) << "same minute: still empty";
    EXPECT_EQ(Drain(buckets.Get(7, wrap + 59000), 1, wrap + 59000), 2) << "a minute on: forgotten, full again";
}
