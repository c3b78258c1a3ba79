// The shared create-once / finalize-once helper of the process-wide caches: racing creators
// build once and every thread that takes the lock sees the contents; finalize runs once and
// nothing is created after it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "foundation/GlobalCache.h"

TEST(GlobalCache, RacingCreatorsBuildOnceAndFinalizeOnce)
{
    std::atomic<bool> finalized{false};
    std::atomic<OrvaneCritSec *> lock{nullptr};
    std::atomic<int> builds{0};
    std::atomic<int> contents{0};
    std::atomic<int> sawEmpty{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            globalCacheInit(finalized, lock, [&] {
                ++builds;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                contents = 42;
            });
            // Whoever finds the lock and takes it sees what the creator built.
            OrvaneCritSec *l = lock.load();
            ASSERT_NE(l, nullptr);
            CritSecExitor hold(l);
            if (contents.load() != 42)
                ++sawEmpty;
        });
    }
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(builds.load(), 1);
    EXPECT_EQ(sawEmpty.load(), 0);

    int releases = 0;
    globalCacheFinalize(finalized, lock, [&] { ++releases; });
    globalCacheFinalize(finalized, lock, [&] { ++releases; });
    EXPECT_EQ(releases, 1);
    EXPECT_TRUE(finalized.load());
    EXPECT_EQ(lock.load(), nullptr);
    EXPECT_FALSE(globalCacheInit(finalized, lock, [&] { ++builds; }));
    EXPECT_EQ(builds.load(), 1);
    EXPECT_EQ(lock.load(), nullptr);
}

TEST(GlobalCache, FinalizeOfANeverCreatedCacheDoesNothing)
{
    std::atomic<bool> finalized{false};
    std::atomic<OrvaneCritSec *> lock{nullptr};
    int releases = 0;
    globalCacheFinalize(finalized, lock, [&] { ++releases; });
    EXPECT_EQ(releases, 0);
    EXPECT_FALSE(finalized.load());
    EXPECT_TRUE(globalCacheInit(finalized, lock, [] {}));
    globalCacheFinalize(finalized, lock, [&] { ++releases; });
    EXPECT_EQ(releases, 1);
}
