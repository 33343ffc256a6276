/*
 * One worker thread takes jobs from a queue guarded by m_Mutex. Verify appends a job and wakes it.
 * Run verifies outside the lock and calls the job's callback on that thread. The destructor stops
 * the thread and joins it.
 */
#include "PasswordWorker.h"

#include <cstring>

using namespace Tessera3D;

CPasswordWorker::CPasswordWorker() {
    m_pThread = std::make_unique<CThreadCB>("PasswordWorker", [](void* p) { static_cast<CPasswordWorker*>(p)->Run(); }, this);
    // When the thread does not start, m_bRunning stays false and every Verify is refused.
    m_bRunning = m_pThread->Start();
}

CPasswordWorker::~CPasswordWorker() {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bStop = true;
        m_Jobs.clear();
    }
    m_Changed.notify_all();
    if (m_bRunning) m_pThread->Join();
}

bool CPasswordWorker::Verify(const CStoredPassword& record, std::string password, Done done) {
    if (!m_bRunning) return false;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // With MAX_QUEUED (64) jobs waiting, the 65th is refused rather than queued.
        if (m_Jobs.size() >= MAX_QUEUED) return false;
        m_Jobs.push_back(CJob{record, std::move(password), std::move(done)});
    }
    m_Changed.notify_one();
    return true;
}

void CPasswordWorker::Run() {
    for (;;) {
        CJob job;
        {
            std::unique_lock<std::mutex> lock(m_Mutex);
            m_Changed.wait(lock, [this] { return m_bStop || !m_Jobs.empty(); });
            // Stopping takes priority over waiting jobs, whose callbacks are never called.
            if (m_bStop) return;
            job = std::move(m_Jobs.front());
            m_Jobs.pop_front();
        }
        const bool verified = job.m_Record.Verify(job.m_Password.c_str());
        // Plain text does not linger in memory longer than needed.
        if (!job.m_Password.empty()) memset(&job.m_Password[0], 0, job.m_Password.size());
        job.m_Done(verified);
    }
}
