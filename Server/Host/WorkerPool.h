#pragma once
// A few threads for work that takes milliseconds and must not stall the main loop (password hashes).
// Jobs touch no server state: what they produce goes back to the main thread through the server's Post.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class CWorkerPool {
public:
    explicit CWorkerPool(size_t threadCount = 2) : m_ThreadCount(threadCount) {}
    ~CWorkerPool() { Stop(); }
    CWorkerPool(const CWorkerPool&) = delete;
    CWorkerPool& operator=(const CWorkerPool&) = delete;

    // Queues a job; the threads start with the first one. False once stopped.
    bool Submit(std::function<void()> job);
    // Drops the jobs not yet started, waits for the running ones and joins the threads.
    void Stop();

private:
    void Run();

    const size_t m_ThreadCount;
    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    std::deque<std::function<void()>> m_Jobs;
    std::vector<std::thread> m_Threads;
    bool m_bStopping = false;
};
