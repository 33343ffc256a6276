#pragma once
// Asks the engine to interrupt running script code at short intervals while a run is in progress, so
// that the interrupt callback on the main thread can check the host's time budget.
#include <condition_variable>
#include <mutex>
#include <thread>

struct JSContext;

namespace Tessera3D {

class CJSWatchdog {
public:
    // intervalMs: how often a running script is interrupted to check its budget.
    CJSWatchdog(JSContext* cx, unsigned intervalMs);
    ~CJSWatchdog();
    CJSWatchdog(const CJSWatchdog&) = delete;
    CJSWatchdog& operator=(const CJSWatchdog&) = delete;

    // An outermost script run begins / ends (main thread).
    void Begin();
    void End();

private:
    void Run();

    JSContext* m_cx;
    unsigned m_IntervalMs;
    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    bool m_bRunning = false;
    bool m_bStop = false;
    std::thread m_Thread;
};

} // namespace Tessera3D
