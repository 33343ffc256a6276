#include "Engine/RoundSchedule.h"

namespace Tessera3D {

bool CRoundSchedule::Due(uint64_t nowMs, uint32_t periodMs) {
    if (m_bStarted && nowMs < m_NextDueMs) return false;
    // On time or less than a period late: the next one keeps the rhythm. Later than that (or a period
    // of 0): counted from now, so no second round follows at once.
    if (m_bStarted && nowMs - m_NextDueMs < periodMs) m_NextDueMs += periodMs;
    else m_NextDueMs = nowMs + periodMs;
    m_bStarted = true;
    return true;
}

uint64_t CRoundSchedule::GetWait(uint64_t nowMs) const {
    return !m_bStarted || nowMs >= m_NextDueMs ? 0 : m_NextDueMs - nowMs;
}

} // namespace Tessera3D
