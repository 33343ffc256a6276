#include "BanList.h"

void CBanList::Ban(const std::string& address, uint32_t durationMs, uint64_t now) {
    // A duration of 0 stores 0, a ban that never expires. Otherwise now 5000 and 60000 ms give
    // expiry 65000, and a repeated Ban replaces the old entry.
    m_Bans[address] = durationMs == 0 ? 0 : now + durationMs;
}

bool CBanList::IsBanned(const std::string& address, uint64_t now) {
    auto it = m_Bans.find(address);
    if (it == m_Bans.end()) return false;
    if (it->second == 0) return true;
    // At now 65000 or later that entry is erased and the address is no longer banned.
    if (now >= it->second) {
        m_Bans.erase(it);
        return false;
    }
    return true;
}
