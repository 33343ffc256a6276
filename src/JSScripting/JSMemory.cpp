// Each environment's realm has a zone of its own; what the zone holds (objects, strings, buffers,
// scripts) is the environment's memory. Measuring walks the zone, so it runs only when it is due: from
// the interrupt of a long run at most every few dozen milliseconds, and after a run when the process
// grew noticeably since the environment was last measured (or a while has passed).
#include "Engine/Log.h"
#include "Engine/Scripting.h"

#include "JSRuntime.h"

#include <js/MemoryMetrics.h>

#include <algorithm>
#include <malloc.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSERA_ADDRESS_SANITIZER 1
#endif
#endif
#if !defined(TESSERA_ADDRESS_SANITIZER) && defined(__SANITIZE_ADDRESS__)
#define TESSERA_ADDRESS_SANITIZER 1
#endif
#if defined(TESSERA_ADDRESS_SANITIZER)
#include <sanitizer/allocator_interface.h>
#endif

namespace Tessera3D {

namespace {

using Clock = std::chrono::steady_clock;

size_t UsableSize(const void* p) { return p ? malloc_usable_size(const_cast<void*>(p)) : 0; }

// Everything the process's allocator hands out: a cheap sign that some zone may have grown. (Under
// AddressSanitizer, whose allocator the C library's statistics do not see, its own count.)
size_t ProcessHeapInUse() {
#if defined(TESSERA_ADDRESS_SANITIZER)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// The measurement after a run is due once the process grew (or shrank) by this much since.
size_t GrowthTrigger(size_t limit) { return std::max<size_t>(1u << 20, limit / 16); }

constexpr auto MEASURE_INTERVAL_IN_RUN = std::chrono::milliseconds(40);
constexpr auto MEASURE_INTERVAL_IDLE = std::chrono::seconds(10);

} // namespace

size_t CJSRuntime::MeasureZone(JSObject* pGlobal) {
    JS::RootedObject global(m_cx, pGlobal);
    JS::TabSizes sizes;
    if (!JS::AddSizeOfTab(m_cx, global, UsableSize, nullptr, &sizes)) {
        JS_ClearPendingException(m_cx);
        return 0;
    }
    return sizes.objects_ + sizes.strings_ + sizes.private_ + sizes.other_;
}

void CJSRuntime::MeasureEnvironment(CJSScriptEnvironment* pEnvironment) {
    JSObject* pGlobal = pEnvironment->m_pGlobal ? pEnvironment->m_pGlobal->Get() : nullptr;
    if (!pGlobal) return;
    const Clock::time_point start = Clock::now();
    pEnvironment->m_MemoryUsage = MeasureZone(pGlobal);
    const Clock::time_point end = Clock::now();
    pEnvironment->m_LastMeasure = end;
    pEnvironment->m_MeasureCost = end - start;
    pEnvironment->m_HeapAtMeasure = ProcessHeapInUse();
}

bool CJSRuntime::CheckMemoryBudget(CJSScriptEnvironment* pEnvironment, bool bInRun) {
    const size_t limit = m_pScripting->GetScriptMemoryLimit();
    if (limit == 0 || !pEnvironment || !pEnvironment->IsAlive()) return true;
    const Clock::time_point now = Clock::now();
    bool bDue = pEnvironment->m_bOverBudget;
    if (!bDue && bInRun) {
        // A long run is measured every few dozen milliseconds, at most a fifth of its time.
        bDue = now - pEnvironment->m_LastMeasure >= std::max<Clock::duration>(MEASURE_INTERVAL_IN_RUN,
                                                                              4 * pEnvironment->m_MeasureCost);
    } else if (!bDue) {
        const size_t heap = ProcessHeapInUse();
        const size_t last = pEnvironment->m_HeapAtMeasure;
        bDue = (heap > last ? heap - last : last - heap) >= GrowthTrigger(limit) ||
               now - pEnvironment->m_LastMeasure >= MEASURE_INTERVAL_IDLE;
    }
    if (!bDue) return true;
    MeasureEnvironment(pEnvironment);
    if (pEnvironment->m_MemoryUsage > limit) {
        // Garbage counts until it is collected: only what survives a collection of the zone is held.
        JS::PrepareZoneForGC(m_cx, JS::GetObjectZone(pEnvironment->m_pGlobal->Get()));
        JS::NonIncrementalGC(m_cx, JS::GCOptions::Normal, JS::GCReason::API);
        MeasureEnvironment(pEnvironment);
    }
    pEnvironment->m_bOverBudget = pEnvironment->m_MemoryUsage > limit;
    return !pEnvironment->m_bOverBudget;
}

std::string CJSRuntime::GetMemoryBudgetError() const {
    return "script stopped: it holds more than its memory budget of " +
           std::to_string(m_pScripting->GetScriptMemoryLimit() / (1024 * 1024)) + " MB";
}

} // namespace Tessera3D
