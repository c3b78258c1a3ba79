// The thread pool under load: many tasks, worker growth and retirement of idle workers, the
// semaphore's cap on pending green lights, and the pool log.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TaskTestSupport.h"
#include "foundation/LogBase.h"
#include "services/ThreadPool.h"
#include "support/TestSupport.h"

using namespace tasktest;

namespace {

std::string readFile(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

TEST(Semaphore, KeepsAtMostNineGreenLightsPending)
{
    LogNull log;
    _ovSemaphore *s = _ovSemaphore::createSemaphore(0, log);
    ASSERT_TRUE(s);
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(s->giveGreenLight(log));
    EXPECT_EQ(s->m_count.load(), 9);
    bool timedOut = false;
    for (int i = 0; i < 9; ++i)
        EXPECT_TRUE(s->waitForGreenLight(0, timedOut, log));
    EXPECT_FALSE(s->waitForGreenLight(10, timedOut, log));
    EXPECT_TRUE(timedOut);
    delete s;
}

TEST(Pool, ThousandTasksThenIdleWorkersRetireDownToTen)
{
    testsupport::TempDir tmp;
    const std::string logPath = (tmp.path() / "pool.log").string();
    finalizeThreadPool(true);
    setThreadPoolLogFile(logPath.c_str());
    g_threadPoolIdleRetireMs = 300;

    const int before = calls.load();
    std::vector<ClsTask *> tasks;
    // Twenty tasks that hold their workers make the pool grow past ten; the rest come in a burst.
    gate = false;
    for (int i = 0; i < 20; ++i) {
        tasks.push_back(makeTask(kBlock));
        ASSERT_TRUE(tasks.back()->runTask()) << i;
        ASSERT_TRUE(waitFor([&] { return tasks.back()->statusCode() == kTaskRunning; })) << i;
    }
    _ovThreadPool *pool = g_threadPool.load();
    ASSERT_TRUE(pool);
    const int peak = pool->numThreads();
    EXPECT_GE(peak, 20);
    gate = true;
    for (int i = 20; i < 1000; ++i) {
        tasks.push_back(makeTask(kShortSleep));
        ASSERT_TRUE(tasks.back()->runTask()) << i;
    }
    for (ClsTask *t : tasks)
        ASSERT_TRUE(waitFor([&] { return t->isFinished(); }, 60000));
    for (ClsTask *t : tasks) {
        EXPECT_EQ(t->statusCode(), kTaskCompleted);
        t->decRefCount();
    }
    EXPECT_EQ(calls.load() - before, 1000);

    ASSERT_EQ(g_threadPool.load(), pool);
    const int grown = pool->numThreads();  // idle workers may already have been retired
    ASSERT_LE(grown, 100);
    ASSERT_GE(grown, kThreadPoolKeepThreads);

    // Each hand-out retires at most one worker idle for longer than the retirement time.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    int last = grown;
    for (int i = 0; i < grown; ++i) {
        ClsTask *t = makeTask(kEmpty);
        ASSERT_TRUE(t->runTask());
        ASSERT_TRUE(waitFor([&] { return t->isFinished(); }));
        t->decRefCount();
        int now = pool->numThreads();
        EXPECT_GE(now, kThreadPoolKeepThreads);
        EXPECT_GE(last - now, 0);
        EXPECT_LE(last - now, 1);
        last = now;
    }
    EXPECT_LT(last, peak);
    g_threadPoolIdleRetireMs = 60000;
    finalizeThreadPool(true);

    const std::string text = readFile(logPath);
    EXPECT_NE(text.find(" ThreadPool: ---- Starting threadPool thread ----\n"), std::string::npos);
    EXPECT_NE(text.find(" ThreadPool: threadPoolSize: 100\n"), std::string::npos);
    EXPECT_NE(text.find(" ThreadPool: Stopping a thread that has been idle for too long...\n"), std::string::npos);
    EXPECT_NE(text.find(" ThreadPool: numThreadsLeft: "), std::string::npos);
    EXPECT_NE(text.find(" Thread 1: Thread loop starting...\n"), std::string::npos);
    EXPECT_NE(text.find(" ThreadPool: taskStatus: completed\n"), std::string::npos);
    EXPECT_NE(text.find(" ThreadPool: Thread pool shutdown complete.\n"), std::string::npos);
    // Lines start with the local time, e.g. 2024-05-01T13:45:12.123, and no zone offset.
    ASSERT_GT(text.size(), 24u);
    EXPECT_EQ(text[4], '-');
    EXPECT_EQ(text[10], 'T');
    EXPECT_EQ(text[19], '.');
    EXPECT_EQ(text[23], ' ');
}

TEST(Pool, StartupAfterFinalizeMakesAFreshPool)
{
    LogNull log;
    finalizeThreadPool(true);
    EXPECT_FALSE(g_threadPool.load());
    _ovThreadPool *p = startupThreadPool(log);
    ASSERT_TRUE(p);
    EXPECT_EQ(startupThreadPool(log), p);  // the existing pool is returned
    EXPECT_EQ(p->numThreads(), 0);
    finalizeThreadPool(true);
    EXPECT_FALSE(g_threadPool.load());
    EXPECT_FALSE(g_dispatcherRunning.load());
    EXPECT_FALSE(g_threadPoolStarted.load());
    finalizeThreadPool(true);  // nothing left to do
}

// A clean-up while another thread still holds the pool: the pool is stopped and unlinked at once
// but stays whole until that holder lets go, however long it keeps it (ASan checks the free).
TEST(Pool, HeldPoolOutlivesTheCleanUpUntilReleased)
{
    LogNull log;
    finalizeThreadPool(true);
    ASSERT_TRUE(startupThreadPool(log));
    std::atomic<bool> held{false}, cleaned{false}, validAfterCleanUp{false};
    std::thread holder([&] {
        PoolRef pool;
        held = true;
        while (!cleaned)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // longer than any grace period
        validAfterCleanUp = pool && pool->isValidPool() && pool->numThreads() == 0;
    });
    while (!held)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    finalizeThreadPool(true);
    EXPECT_FALSE(g_threadPool.load());
    cleaned = true;
    holder.join();
    EXPECT_TRUE(validAfterCleanUp);
    EXPECT_FALSE(g_dispatcherRunning.load());
}
