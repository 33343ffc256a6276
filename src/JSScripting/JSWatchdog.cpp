#include "JSWatchdog.h"

#include "JSEngine.h"

#include <chrono>

namespace Tessera3D {

CJSWatchdog::CJSWatchdog(JSContext* cx, unsigned intervalMs) : m_cx(cx), m_IntervalMs(intervalMs) {
    m_Thread = std::thread([this] { Run(); });
}

CJSWatchdog::~CJSWatchdog() {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bStop = true;
    }
    m_Wake.notify_all();
    m_Thread.join();
}

void CJSWatchdog::Begin() {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bRunning = true;
    }
    m_Wake.notify_all();
}

void CJSWatchdog::End() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_bRunning = false;
}

void CJSWatchdog::Run() {
    std::unique_lock<std::mutex> lock(m_Mutex);
    while (!m_bStop) {
        if (!m_bRunning) {
            m_Wake.wait(lock, [this] { return m_bStop || m_bRunning; });
            continue;
        }
        m_Wake.wait_for(lock, std::chrono::milliseconds(m_IntervalMs), [this] { return m_bStop || !m_bRunning; });
        // Requesting is safe from any thread; a request that arrives after the run ended is answered
        // by the next run's first check, which finds the budget unspent.
        if (m_bRunning && !m_bStop) JS_RequestInterruptCallback(m_cx);
    }
}

} // namespace Tessera3D
