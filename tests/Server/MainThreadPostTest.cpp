// Work posted to the main thread from other threads: it runs on the thread that runs the main loop,
// under the server lock, in the order each poster sent it, and can end the loop.
#include "Host/BaseServer.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

TEST(MainThreadPost, WorkFromOtherThreadsRunsOnTheLoopUnderTheLockInOrder) {
    CBaseServer server;
    const std::thread::id loopThread = std::this_thread::get_id();
    constexpr int kPosters = 3, kEach = 50;
    std::vector<int> seen[kPosters];
    bool allOnLoop = true;
    bool lockHeldEveryTime = true;
    std::atomic<int> remaining{kPosters * kEach};

    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&, p] {
            for (int i = 0; i < kEach; ++i) {
                server.Post([&, p, i] {
                    allOnLoop &= std::this_thread::get_id() == loopThread;
                    // Another thread cannot take the server lock while posted work runs.
                    const bool otherGotLock = std::async(std::launch::async, [&] {
                        if (!server.GetServerLock().TryLock()) return false;
                        server.GetServerLock().Unlock();
                        return true;
                    }).get();
                    lockHeldEveryTime &= !otherGotLock;
                    seen[p].push_back(i);
                    // Work posted from posted work runs in a later iteration, and may end the loop.
                    if (--remaining == 0) server.Post([&] { server.RequestQuit(); });
                });
            }
        });
    }
    server.MainLoop(); // returns once the last piece of work asked it to quit
    for (std::thread& poster : posters) poster.join();

    EXPECT_TRUE(allOnLoop);
    EXPECT_TRUE(lockHeldEveryTime);
    for (int p = 0; p < kPosters; ++p) {
        ASSERT_EQ(seen[p].size(), static_cast<size_t>(kEach)) << "poster " << p;
        for (int i = 0; i < kEach; ++i) EXPECT_EQ(seen[p][i], i) << "poster " << p;
    }
}

TEST(MainThreadPost, WorkLeftWhenTheServerGoesIsReleasedUnrun) {
    auto pToken = std::make_shared<int>(0);
    {
        CBaseServer server;
        server.Post([pToken] { ++*pToken; });
        EXPECT_EQ(pToken.use_count(), 2);
    }
    EXPECT_EQ(*pToken, 0);
    EXPECT_EQ(pToken.use_count(), 1) << "the queue must not keep what posted work holds past the server";
}
