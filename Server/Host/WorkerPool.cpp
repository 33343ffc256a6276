#include "WorkerPool.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

bool CWorkerPool::Submit(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_bStopping || !job) return false;
        m_Jobs.push_back(std::move(job));
        if (m_Threads.size() < m_ThreadCount) m_Threads.emplace_back([this] { Run(); });
    }
    m_Wake.notify_one();
    return true;
}

void CWorkerPool::Stop() {
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bStopping = true;
        m_Jobs.clear();
        threads.swap(m_Threads);
    }
    m_Wake.notify_all();
    for (std::thread& thread : threads) thread.join();
}

void CWorkerPool::Run() {
    // Workers do slow work nobody waits on in real time (password hashes): on a busy machine they
    // yield the cores to the main and network threads, which keep the game's pace. Linux gives each
    // thread its own nice value; failing to lower it is harmless.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(m_Mutex);
            m_Wake.wait(lock, [this] { return m_bStopping || !m_Jobs.empty(); });
            if (m_bStopping) return;
            job = std::move(m_Jobs.front());
            m_Jobs.pop_front();
        }
        job();
    }
}
