#pragma once
// When a periodic round (a sync or streaming pass of the main loop) runs. Each round is due one period
// after the previous round's due time, not after the moment it ran, so a loop that notices rounds a
// little late still runs them at the configured rate on average. A round that comes a whole period or
// more late (a stall, a jump of the clock) runs once and the schedule starts again from it: missed
// rounds are skipped, never run back to back to catch up.
#include <cstdint>

namespace Tessera3D {

class CRoundSchedule {
public:
    // Whether a round is due at nowMs (the server clock's milliseconds); when it is, the caller runs it
    // and the next one is scheduled. The first call is always due.
    bool Due(uint64_t nowMs, uint32_t periodMs);
    // Milliseconds from nowMs until the next round is due; 0 when one is due already.
    uint64_t GetWait(uint64_t nowMs) const;
    // Makes the next call due at once, as for a new schedule.
    void Reset() { m_bStarted = false; }

private:
    uint64_t m_NextDueMs = 0;
    bool m_bStarted = false;
};

} // namespace Tessera3D
