#pragma once
// Verifies passwords against stored records on a thread of its own, so that the ~55 ms of a bcrypt
// verification never holds the main thread. Each result goes to its callback on the worker thread; the
// callback hands it on to where it is needed (the main thread, through the server's post).
#include "Host/WorkerPool.h"

#include "Engine/Password.h"

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

class CPasswordWorker {
public:
    using Done = std::function<void(bool verified)>;

    CPasswordWorker() = default;
    // Waits for the verification in progress; queued ones are dropped without their callbacks.
    ~CPasswordWorker() { m_Pool.Stop(); }
    CPasswordWorker(const CPasswordWorker&) = delete;
    CPasswordWorker& operator=(const CPasswordWorker&) = delete;

    // False when the worker cannot take it (it is stopping, or the queue is full).
    bool Verify(const Tessera3D::CStoredPassword& record, std::string password, Done done);

    static constexpr size_t MAX_QUEUED = 64;

private:
    // One thread: verifications finish in the order they were asked for.
    CWorkerPool m_Pool{1};
    std::mutex m_Mutex;
    // Verifications queued and not yet begun.
    size_t m_Queued = 0;
};
