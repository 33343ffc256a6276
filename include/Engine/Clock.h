#pragma once
// The server's one clock. Every deadline, expiry and frame time is read from here: the monotonic
// clock (CLOCK_MONOTONIC, which never jumps with the wall clock) counted from its first reading, in
// 64 bits, so nothing that compares times wraps in any uptime. 32-bit counts exist only where a wire
// format or a script value has that width, and are cut from this time at that point.
#include <cstdint>

namespace Tessera3D {
namespace OS {

// Takes the first reading (later readings count from it); every other function does so on first use.
void InitialiseClock();
// Nanoseconds since the first reading (GetPerformanceFrequency() counts a second).
uint64_t GetPerformanceCounter();
uint64_t GetPerformanceFrequency();
// Milliseconds since the first reading: the time of every deadline and expiry in the server. Keep it
// in 64 bits; a narrower copy wraps after 49.7 days.
uint64_t GetMillisecondsSinceStart();

// For tests: moves the clock forward for every reader in the process, as a long stall or a long uptime
// would. It never goes back, so it stays monotonic.
void AdvanceClock(uint64_t milliseconds);

} // namespace OS

// Frame timing of the main loop: elapsed time capped, accumulated into fixed steps.
struct FrameTimeInfo {
    double m_Accumulator = 0.0;
    uint64_t m_LastCount = 0;
    uint32_t m_StepCount = 0;
    double m_FixedStep = 1.0 / 60.0;
    double m_FrameTime = 0.0;
    double m_MaxFrameTime = 0.0625;
    int m_MaxStepCount = 4;
    double m_TimeScale = 1.0;

    void Start(uint64_t now);
    // Advances to the clock count now; returns the frame time in seconds.
    double Update(uint64_t now, uint64_t frequency);
};

} // namespace Tessera3D
