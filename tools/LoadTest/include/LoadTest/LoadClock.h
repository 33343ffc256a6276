#pragma once
// One clock for the whole load run: every client lives in this process, so a time stamp one client
// puts into its sync can be compared with the time another client receives it.
#include <chrono>
#include <cstdint>

inline uint64_t LoadMicroseconds() {
    static const auto start = std::chrono::steady_clock::now();
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
}
