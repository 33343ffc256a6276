/*
 * Keeps one record of failed logins per address. GetWait reports how long remains until that
 * address's next allowed attempt. OnFailure counts a failure and sets that time, and Forget drops
 * stale records when the map is full.
 */
#include "LoginThrottle.h"

uint32_t CLoginThrottle::GetWait(const std::string& address, uint64_t nowMs) const {
    auto it = m_Records.find(address);
    if (it == m_Records.end() || nowMs >= it->second.m_NextAllowed) return 0;
    return static_cast<uint32_t>(it->second.m_NextAllowed - nowMs); // at most MAX_DELAY_MS
}

void CLoginThrottle::OnFailure(const std::string& address, uint64_t nowMs) {
    if (m_Records.size() >= MAX_ADDRESSES && !m_Records.count(address)) Forget(nowMs);
    // Forget may free nothing, and then the whole map is cleared so the new address still gets a
    // record.
    if (m_Records.size() >= MAX_ADDRESSES) m_Records.clear(); // a flood of addresses: start over
    CRecord& record = m_Records[address];
    ++record.m_Failures;
    record.m_LastFailure = nowMs;
    uint32_t delay = 0;
    if (record.m_Failures > FREE_FAILURES) {
        const uint32_t doublings = record.m_Failures - FREE_FAILURES - 1;
        // For example, failure 4 gives 0 doublings and 1000 ms, and failure 8 gives 4 doublings
        // and 16000 ms. From failure 9 on the cap of 30000 ms applies without shifting.
        delay = doublings >= 5 ? MAX_DELAY_MS : FIRST_DELAY_MS << doublings;
        if (delay > MAX_DELAY_MS) delay = MAX_DELAY_MS;
    }
    record.m_NextAllowed = nowMs + delay;
}

void CLoginThrottle::Forget(uint64_t nowMs) {
    for (auto it = m_Records.begin(); it != m_Records.end();) {
        if (it->second.m_LastFailure + FORGET_AFTER_MS < nowMs) it = m_Records.erase(it);
        else ++it;
    }
}
