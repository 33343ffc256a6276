#pragma once
// Slows down password guessing from one address: the first few failed logins cost nothing, after that
// each further attempt from the address waits twice as long as the one before (1 s, 2 s, 4 s ... at
// most 30 s) before it is even verified. A success clears the address; records of addresses that have
// not failed for ten minutes are forgotten, and at most MAX_ADDRESSES are kept.
#include <cstdint>
#include <string>
#include <unordered_map>

class CLoginThrottle {
public:
    static constexpr uint32_t FREE_FAILURES = 3;
    static constexpr uint32_t FIRST_DELAY_MS = 1000;
    static constexpr uint32_t MAX_DELAY_MS = 30000;
    static constexpr uint32_t FORGET_AFTER_MS = 600000;
    static constexpr size_t MAX_ADDRESSES = 4096;

    // Milliseconds the address must still wait before its next attempt is verified; 0: at once.
    // Times are the server clock's 64-bit milliseconds (OS::GetMillisecondsSinceStart).
    uint32_t GetWait(const std::string& address, uint64_t nowMs) const;
    void OnFailure(const std::string& address, uint64_t nowMs);
    void OnSuccess(const std::string& address) { m_Records.erase(address); }
    size_t GetAddressCount() const { return m_Records.size(); }

private:
    struct CRecord {
        uint32_t m_Failures = 0;
        uint64_t m_LastFailure = 0;
        uint64_t m_NextAllowed = 0;
    };
    void Forget(uint64_t nowMs);

    std::unordered_map<std::string, CRecord> m_Records;
};
