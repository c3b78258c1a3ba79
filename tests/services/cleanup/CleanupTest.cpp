// The library-wide clean-up, in a process of its own: the clean-up mark is never cleared.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "crypto/random/RandomGeneratorLock.h"
#include "foundation/ClsBase.h"
#include "foundation/XString.h"
#include "foundation/_ovLogger.h"
#include "http/client/ClsCache.h"
#include "net/DnsCache.h"
#include "pki/CertCache.h"
#include "services/OvHttpW.h"
#include "services/OvSettings.h"
#include "services/OvTaskW.h"
#include "services/ThreadPool.h"
#include "text/Inflate.h"

namespace {

std::string logText(_ovLogger &log)
{
    orvane::StringBuffer sb;
    log.getLogText(sb);
    return sb.getString();
}

std::string utf8(const char16_t *w)
{
    XString x;
    x.setFromUtf16(w);
    return x.getUtf8();
}

bool finishes(OvTaskW &task)
{
    for (int i = 0; i < 10000 && !task.IsFinished(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return task.IsFinished();
}

const char *const kWarning[] = {
    "IMPORTANT: An application should only call OvSettings::cleanupMemory after all Orvane objects are "
    "destructed and just before exiting.",
    "The cleanupMemory function is provided to help in diagnosing application memory leaks.  It is not "
    "necessary to call before exiting.",
    "The above error is caused by trying to use a Orvane object after calling cleanupMemory.",
};

void expectRefusal(const std::string &text, const char *first)
{
    size_t at = text.find(first);
    EXPECT_NE(at, std::string::npos) << text;
    for (const char *line : kWarning) {
        size_t next = text.find(line, at);
        EXPECT_NE(next, std::string::npos) << line;
        at = next;
    }
}

}  // namespace

TEST(Cleanup, FinalizesUsedFacilitiesOnceAndLaterCallsSayWhy)
{
    // Use the facilities first.
    _ovLogger use;
    ASSERT_TRUE(randomGeneratorLock(use, true));
    ASSERT_TRUE(ClsCache::lockCacheFile("c:/cache/1.dat", use));
    ASSERT_TRUE(ClsCache::unlockCacheFile("c:/cache/1.dat", use));
    dnsCacheInit();
    certCacheInit();
    ASSERT_TRUE(dnsCacheState().lock.load());
    ASSERT_TRUE(certCacheState().created.load());

    OvHttpW http;
    {
        std::unique_ptr<OvTaskW> task(http.DownloadAsync(u"http://127.0.0.1:1/x", u"unused.bin"));
        ASSERT_TRUE(task && task->Run());
        ASSERT_TRUE(finishes(*task));
    }
    ASSERT_TRUE(g_threadPool.load());
    {
        InflateState inflate;
    }
    ASSERT_TRUE(InflateState::fixedTablesBuilt());

    OvSettings::cleanupMemory();
    EXPECT_TRUE(g_cleanedUp.load());
    EXPECT_FALSE(g_threadPool.load());
    EXPECT_FALSE(g_dispatcherRunning.load());
    EXPECT_TRUE(dnsCacheState().finalized.load());
    EXPECT_FALSE(dnsCacheState().lock.load());
    EXPECT_TRUE(certCacheState().finalized.load());
    EXPECT_FALSE(certCacheState().lock.load());
    EXPECT_FALSE(InflateState::fixedTablesBuilt());
    // A cache never used in this run is not marked and can still be created.
    EXPECT_FALSE(certCache2State().finalized.load());

    OvSettings::cleanupMemory();  // the second call finds nothing left to do
    EXPECT_TRUE(g_cleanedUp.load());
    EXPECT_TRUE(dnsCacheState().finalized.load());

    // Finalized facilities refuse with their own line and the three warning lines.
    _ovLogger after;
    EXPECT_FALSE(randomGeneratorLock(after, false));
    expectRefusal(logText(after), "Already finalized.");
    after.clearLog();
    EXPECT_FALSE(randomGeneratorLock(after, true));
    expectRefusal(logText(after), "Random number generator already finalized.");
    after.clearLog();
    EXPECT_FALSE(ClsCache::lockCacheFile("c:/cache/1.dat", after));
    expectRefusal(logText(after), "Cannot lock cache file -- already finalized.");
    after.clearLog();
    EXPECT_FALSE(ClsCache::unlockCacheFile("c:/cache/1.dat", after));
    expectRefusal(logText(after), "Cannot lock cache file -- already finalized.");
    dnsCacheInit();
    EXPECT_FALSE(dnsCacheState().lock.load());
    certCache2Init();
    EXPECT_TRUE(certCache2State().created.load());
    // Freed tables are built again on their next use.
    {
        InflateState inflate;
    }
    EXPECT_TRUE(InflateState::fixedTablesBuilt());

    // A surviving object still works; its log carries the clean-up line right after the header.
    EXPECT_FALSE(http.Download(u"http://127.0.0.1:1/y", u"unused.bin"));
    const std::string text = utf8(http.LastErrorText());
    const size_t header = text.find("VerboseLogging: 0");
    const size_t line = text.find("ERROR: OvSettings::cleanupMemory was previously called.  No Orvane objects "
                                  "should exist or be used after calling OvSettings::cleanupMemory.");
    // The download itself goes on after that line, to the refused connection.
    const size_t refused = text.find("ConnectFailReason: Connection rejected");
    ASSERT_NE(header, std::string::npos) << text;
    ASSERT_NE(line, std::string::npos) << text;
    ASSERT_NE(refused, std::string::npos) << text;
    EXPECT_LT(header, line);
    EXPECT_LT(line, refused);

    // A later Run starts a new pool.
    std::unique_ptr<OvTaskW> task(http.DownloadAsync(u"http://127.0.0.1:1/z", u"unused.bin"));
    ASSERT_TRUE(task && task->Run());
    EXPECT_TRUE(g_threadPool.load());
    ASSERT_TRUE(finishes(*task));
    EXPECT_EQ(task->StatusCode(), OvTaskW::kCompleted);
    finalizeThreadPool(true);
    certCache2Finalize();
}
