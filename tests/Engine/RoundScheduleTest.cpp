// Periodic rounds on an injected clock: they keep their period on average however late the loop
// notices them, and a stall or a clock jump costs skipped rounds, never a burst of them.
#include "Engine/RoundSchedule.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Tessera3D;

namespace {

// Runs a loop that looks at the schedule at each of the given times; returns the times rounds ran.
std::vector<uint64_t> RoundsAt(CRoundSchedule& schedule, const std::vector<uint64_t>& looks, uint32_t period) {
    std::vector<uint64_t> rounds;
    for (uint64_t now : looks)
        if (schedule.Due(now, period)) rounds.push_back(now);
    return rounds;
}

} // namespace

TEST(RoundSchedule, KeepsTheRhythmOfDueTimesAndSkipsWhatAStallMissed) {
    constexpr uint32_t kPeriod = 30;
    const struct {
        const char* what;
        std::vector<uint64_t> looks;
        std::vector<uint64_t> rounds;
    } cases[] = {
        {"the first look runs at once", {7}, {7}},
        {"on time", {0, 29, 30, 59, 60, 90}, {0, 30, 60, 90}},
        // Late rounds do not push the later ones back: 34 and 62 keep the 30-ms grid (due 30, 60, 90).
        {"noticed late", {0, 34, 62, 89, 90}, {0, 34, 62, 90}},
        // Due at 30; at 75 it is 45 ms late (more than a period): one round, then due at 105, not at 60 and 90.
        {"after a stall", {0, 75, 76, 90, 104, 105}, {0, 75, 105}},
        {"exactly one period late", {0, 60, 61, 89, 90}, {0, 60, 90}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CRoundSchedule schedule;
        EXPECT_EQ(RoundsAt(schedule, c.looks, kPeriod), c.rounds);
    }
}

TEST(RoundSchedule, MeanSpacingIsThePeriodWhenTheLoopWakesCoarsely) {
    // A loop that looks every 7 ms notices each 30-ms round up to 6 ms late; from due times, 1000 rounds
    // still take 30 s (counted from now they would take 35 s: each round waits for the next look).
    constexpr uint32_t kPeriod = 30;
    CRoundSchedule schedule;
    std::vector<uint64_t> rounds;
    for (uint64_t now = 0; rounds.size() < 1001; now += 7)
        if (schedule.Due(now, kPeriod)) rounds.push_back(now);
    const uint64_t span = rounds.back() - rounds.front();
    EXPECT_GE(span, 1000u * kPeriod);
    EXPECT_LT(span, 1000u * kPeriod + 7);
    for (size_t i = 1; i < rounds.size(); ++i) {
        EXPECT_GT(rounds[i] - rounds[i - 1], 0u) << "two rounds at one look";
        EXPECT_LT(rounds[i] - rounds[i - 1], 2u * kPeriod) << "a skipped round without a stall";
    }
}

TEST(RoundSchedule, CarriesOnAcross32BitsAndAfterAForwardJump) {
    constexpr uint32_t kPeriod = 1000;
    CRoundSchedule schedule;
    const uint64_t wrap = 1ull << 32;
    // Rounds on both sides of the point where a 32-bit count of milliseconds wraps.
    EXPECT_EQ(RoundsAt(schedule, {wrap - 1500, wrap - 600, wrap - 500, wrap + 499, wrap + 500}, kPeriod),
              (std::vector<uint64_t>{wrap - 1500, wrap - 500, wrap + 500}));
    EXPECT_EQ(schedule.GetWait(wrap + 700), 800u);
    // The clock jumps 49.7 days: one round, and the rhythm goes on from it.
    const uint64_t jumped = wrap + 500 + wrap;
    EXPECT_EQ(RoundsAt(schedule, {jumped, jumped + 1, jumped + 999, jumped + 1000}, kPeriod),
              (std::vector<uint64_t>{jumped, jumped + 1000}));
    EXPECT_EQ(schedule.GetWait(jumped + 1000), 1000u);
    EXPECT_EQ(schedule.GetWait(jumped + 2500), 0u);
    schedule.Reset();
    EXPECT_TRUE(schedule.Due(jumped + 1001, kPeriod)) << "a reset schedule runs at once";
}
