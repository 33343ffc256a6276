/*
 * Supplies a monotonic nanosecond counter measured from the clock's first use, plus any time added
 * through AdvanceClock. FrameTimeInfo turns pairs of counter readings into a capped, scaled frame
 * time and a count of fixed steps. The start is set once under call_once, by InitialiseClock or by
 * the first counter read, so every reading shares one origin.
 */
#include "Engine/Clock.h"

#include <atomic>
#include <cmath>
#include <ctime>
#include <mutex>

namespace Tessera3D {
namespace OS {

namespace {
constexpr uint64_t NANOSECONDS_PER_SECOND = 1000000000ull;
constexpr uint64_t NANOSECONDS_PER_MILLISECOND = 1000000ull;

uint64_t g_ullStartNanoseconds = 0;
std::atomic<uint64_t> g_ullAdvancedNanoseconds{0};
std::once_flag g_ClockOnce;

// The one place that reads the system's time.
uint64_t ReadMonotonicNanoseconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * NANOSECONDS_PER_SECOND + static_cast<uint64_t>(ts.tv_nsec);
}
} // namespace

void InitialiseClock() {
    std::call_once(g_ClockOnce, [] { g_ullStartNanoseconds = ReadMonotonicNanoseconds(); });
}

uint64_t GetPerformanceCounter() {
    InitialiseClock();
    // Advanced time is added on top of real time: AdvanceClock(1500) makes every later reading
    // 1.5e9 ns larger.
    return ReadMonotonicNanoseconds() - g_ullStartNanoseconds + g_ullAdvancedNanoseconds.load(std::memory_order_relaxed);
}

uint64_t GetPerformanceFrequency() { return NANOSECONDS_PER_SECOND; }

// Integer division truncates: 2,999,999 ns reads as 2 ms.
uint64_t GetMillisecondsSinceStart() { return GetPerformanceCounter() / NANOSECONDS_PER_MILLISECOND; }

void AdvanceClock(uint64_t milliseconds) {
    g_ullAdvancedNanoseconds.fetch_add(milliseconds * NANOSECONDS_PER_MILLISECOND, std::memory_order_relaxed);
}

} // namespace OS

void FrameTimeInfo::Start(uint64_t now) {
    m_Accumulator = 0.0;
    m_LastCount = now;
}

double FrameTimeInfo::Update(uint64_t now, uint64_t frequency) {
    const double elapsed = static_cast<double>(now - m_LastCount) / static_cast<double>(frequency);
    m_LastCount = now;
    // Capped before scaling. With a cap of 0.25 and a scale of 2, a 1 s stall yields 0.5.
    m_FrameTime = (elapsed < m_MaxFrameTime ? elapsed : m_MaxFrameTime) * m_TimeScale;
    m_Accumulator += m_FrameTime;
    // With a fixed step of 0.1 and an accumulator of 0.25, this gives 2 steps and carries 0.05
    // into the next frame.
    m_StepCount = static_cast<uint32_t>(std::floor(m_Accumulator / m_FixedStep));
    m_Accumulator -= m_StepCount * m_FixedStep;
    return m_FrameTime;
}

} // namespace Tessera3D
