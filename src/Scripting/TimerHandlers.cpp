/*
 * Keeps script timers in a fixed table of TIMER_CAPACITY slots, with m_Used flags and a count.
 * CreateTimer puts a new timer in the lowest free slot and the table takes over its creation
 * reference. Unregister is the only place a slot is freed and that reference released;
 * RemoveTimer, both RemoveTimers and Process all go through it. Process adds the frame time to
 * each timer, calls those that are due and counts down timers with a run limit; timers created
 * during a pass wait for the next one.
 */
#include "Scripting/TimerHandlers.h"

#include <vector>

namespace Tessera3D {
namespace TimerHandlers {

CScriptTimer::CScriptTimer(CTimerHandlers* pOwner, CBaseObject* pResource, CFunction* pFunction, double interval,
                           int32_t remainingRuns)
    : m_pOwner(pOwner), m_pResource(pResource), m_RemainingRuns(remainingRuns), m_Interval(interval),
      m_pFunction(pFunction) {}

CTimerHandlers::CTimerHandlers() = default;

CTimerHandlers::~CTimerHandlers() { RemoveTimers(); }

CScriptTimer* CTimerHandlers::CreateTimer(CFunction* pFunction, double interval, int32_t remainingRuns,
                                          CBaseObject* pResource, const CArgumentArray* pArguments, size_t first) {
    // Refused with null when there is no function, when all slots are in use, or when m_Share has
    // no room left for the resource.
    if (!pFunction || m_Count >= TIMER_CAPACITY || !m_Share.HasRoom(pResource)) return nullptr;
    size_t slot = 0;
    while (slot < TIMER_CAPACITY && m_Used[slot]) ++slot;
    if (slot == TIMER_CAPACITY) return nullptr;

    auto* pTimer = new CScriptTimer(this, pResource, pFunction, interval, remainingRuns);
    pTimer->SetReflectedClass(m_pTimerClass);
    if (pArguments)
        for (size_t i = first; i < pArguments->GetCount(); ++i) pTimer->m_Arguments.Add(pArguments->Get(i));
    pTimer->m_bAddedDuringPass = m_bProcessing;
    pTimer->m_Slot = static_cast<int32_t>(slot);
    m_Used[slot] = 1;
    m_pTimers[slot] = pTimer; // the creation reference becomes the table's
    ++m_Count;
    m_Share.Add(pResource);
    return pTimer;
}

void CTimerHandlers::Unregister(CScriptTimer* pTimer) {
    const size_t slot = static_cast<size_t>(pTimer->m_Slot);
    m_Used[slot] = 0;
    m_pTimers[slot] = nullptr;
    pTimer->m_Slot = -1;
    --m_Count;
    m_Share.Remove(pTimer->m_pResource);
    pTimer->Release(); // the table's reference
}

bool CTimerHandlers::RemoveTimer(CScriptTimer* pTimer) {
    if (!pTimer || pTimer->m_pOwner != this || pTimer->m_Slot < 0) return false;
    Unregister(pTimer);
    return true;
}

size_t CTimerHandlers::RemoveTimers(CBaseObject* pResource) {
    // Collected first: a timer's release may run code that touches the table.
    std::vector<Strong<CScriptTimer>> removed;
    for (size_t slot = 0; slot < TIMER_CAPACITY && m_Count > 0; ++slot) {
        CScriptTimer* pTimer = m_Used[slot] ? m_pTimers[slot] : nullptr;
        if (!pTimer || pTimer->m_pResource != pResource) continue;
        removed.emplace_back(pTimer);
        Unregister(pTimer);
    }
    return removed.size();
}

size_t CTimerHandlers::RemoveTimers() {
    std::vector<Strong<CScriptTimer>> removed;
    for (size_t slot = 0; slot < TIMER_CAPACITY && m_Count > 0; ++slot) {
        if (!m_Used[slot]) continue;
        removed.emplace_back(m_pTimers[slot]);
        Unregister(m_pTimers[slot]);
    }
    return removed.size();
}

void CTimerHandlers::Process(double frameTime) {
    // A call that arrives during a pass returns at once, so a timer function cannot start a nested
    // pass.
    if (m_Count == 0 || m_bProcessing) return;
    m_bProcessing = true;
    for (size_t slot = 0; slot < TIMER_CAPACITY; ++slot) {
        if (!m_Used[slot] || m_pTimers[slot]->m_bAddedDuringPass) continue;
        // Held here so that a timer cleared by its own function stays alive until this iteration
        // ends.
        Strong<CScriptTimer> pTimer = m_pTimers[slot];
        pTimer->m_Elapsed += frameTime;
        if (pTimer->m_Elapsed < pTimer->m_Interval) continue;
        {
            CReturnValue result;
            pTimer->m_pFunction->Call(pTimer->m_Arguments, &result);
        }
        if (!pTimer->IsRegistered()) continue; // cleared by its own function
        // Overshoot is dropped: with an interval of 1.0 and an elapsed time of 1.3, the next call
        // comes a full 1.0 later.
        pTimer->m_Elapsed = 0.0;
        // Runs above zero count down: a timer with 1 run is removed right after its first call,
        // while 0 never reaches this branch and repeats.
        if (pTimer->m_RemainingRuns > 0 && --pTimer->m_RemainingRuns == 0) Unregister(pTimer.Get());
    }
    for (size_t slot = 0; slot < TIMER_CAPACITY; ++slot)
        if (m_Used[slot]) m_pTimers[slot]->m_bAddedDuringPass = false;
    m_bProcessing = false;
}

} // namespace TimerHandlers
} // namespace Tessera3D
