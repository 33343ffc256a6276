#pragma once
// Verifies passwords against stored records on a thread of its own, so that the ~55 ms of a bcrypt
// verification never holds the main thread. Each result goes to its callback on the worker thread; the
// callback hands it on to where it is needed (the main thread, through the server's post).
#include "Engine/Password.h"
#include "Engine/Threads.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class CPasswordWorker {
public:
    using Done = std::function<void(bool verified)>;

    CPasswordWorker();
    // Waits for the verification in progress; queued ones are dropped without their callbacks.
    ~CPasswordWorker();
    CPasswordWorker(const CPasswordWorker&) = delete;
    CPasswordWorker& operator=(const CPasswordWorker&) = delete;

    // False when the worker cannot take it (its thread did not start, or the queue is full).
    bool Verify(const Tessera3D::CStoredPassword& record, std::string password, Done done);

    static constexpr size_t MAX_QUEUED = 64;

private:
    struct CJob {
        Tessera3D::CStoredPassword m_Record;
        std::string m_Password;
        Done m_Done;
    };
    void Run();

    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::deque<CJob> m_Jobs;
    bool m_bStop = false;
    std::unique_ptr<Tessera3D::CThreadCB> m_pThread;
    bool m_bRunning = false;
};
