#pragma once
// A token bucket: a rate per second with a burst of twice as many, refilled by the clock. A rate of 0
// means no limit. Times are the server clock's 64-bit milliseconds (OS::GetMillisecondsSinceStart).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

class CTokenBucket {
public:
    // Takes one token at the time now (milliseconds); false when the bucket is empty.
    bool Take(uint32_t ratePerSecond, uint64_t nowMs) {
        if (ratePerSecond == 0) return true;
        const double capacity = 2.0 * ratePerSecond;
        if (!m_bStarted) {
            m_bStarted = true;
            m_Tokens = capacity;
        } else {
            // A time read before the last one (by another thread) refills nothing.
            const uint64_t elapsed = nowMs > m_LastMs ? nowMs - m_LastMs : 0;
            m_Tokens = std::min(capacity, m_Tokens + static_cast<double>(elapsed) * (ratePerSecond / 1000.0));
        }
        m_LastMs = std::max(m_LastMs, nowMs);
        if (m_Tokens < 1.0) return false;
        m_Tokens -= 1.0;
        return true;
    }

    // True at most once per window: whether a refusal is to be logged now.
    bool ShouldLog(uint64_t nowMs, uint32_t windowMs = 10000) {
        if (m_bLogged && nowMs < m_LastLogMs + windowMs) return false;
        m_bLogged = true;
        m_LastLogMs = nowMs;
        return true;
    }

private:
    double m_Tokens = 0.0;
    uint64_t m_LastMs = 0;
    bool m_bStarted = false;
    bool m_bLogged = false;
    uint64_t m_LastLogMs = 0;
};

// A bucket per sender address, for what unknown senders may ask of the server. Forged addresses could
// grow the table without end: it is bounded, and forgotten every minute anyway (a full bucket is where
// a new sender starts).
template <typename Address>
class CAddressBuckets {
public:
    CTokenBucket& Get(const Address& address, uint64_t nowMs) {
        if (nowMs >= m_NextSweepMs || m_Buckets.size() >= MAX_ADDRESSES) {
            m_NextSweepMs = nowMs + SWEEP_INTERVAL_MS;
            m_Buckets.clear();
        }
        return m_Buckets[address];
    }

private:
    static constexpr size_t MAX_ADDRESSES = 65536;
    static constexpr uint32_t SWEEP_INTERVAL_MS = 60000;
    std::unordered_map<Address, CTokenBucket> m_Buckets;
    uint64_t m_NextSweepMs = 0;
};
