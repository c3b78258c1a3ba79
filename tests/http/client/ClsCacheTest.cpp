// Response cache files: names from python3's MD5 of the key, the byte layout of the header,
// round trips of content, ETag and expiry, the reader's refusals, and the file lock table.
#include "http/client/ClsCache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "foundation/DataBuffer.h"
#include "foundation/XString.h"
#include "foundation/_ovLogger.h"
#include "services/OrvaneSysTime.h"
#include "support/PythonPeer.h"
#include "support/TestSupport.h"

namespace {

using Bytes = std::string;

struct CacheHolder {
    ClsCache *c = ClsCache::createNew();
    ~CacheHolder() { c->decRefCount(); }
};

std::string logOf(_ovLogger &log) { return testsupport::logText(log); }

Bytes fileBytes(const std::string &p)
{
    const auto v = testsupport::readFileBytes(p);
    return Bytes(v.begin(), v.end());
}

std::string pathOf(ClsCache &c, const char *key)
{
    XString out;
    _ovLogger log;
    EXPECT_TRUE(c.getCacheFilePath(key, out, log));
    return out.getUtf8();
}

bool save(ClsCache &c, const char *key, OrvaneSysTime &expiry, const std::string &etag, const Bytes &content,
          _ovLogger &log)
{
    XString k(key), e(etag.c_str());
    DataBuffer body;
    body.append(content.data(), (uint32_t)content.size());
    return saveToCache(c, k, expiry, e, body, log);
}

OrvaneSysTime gmtIn(int64_t seconds)
{
    UnixTimeValue v;
    getCurrentGmtUnixTime(v);
    v.seconds += seconds;
    OrvaneSysTime t;
    t.fromUnixTime(v);
    return t;
}

}  // namespace

TEST(ClsCache, WithoutRootsEveryOperationSaysSo)
{
    CacheHolder h;
    _ovLogger log;
    DataBuffer out;
    OrvaneSysTime t = gmtIn(60);
    EXPECT_FALSE(h.c->fetchFromCache("http://a/", out, log));
    EXPECT_FALSE(save(*h.c, "http://a/", t, "", "x", log));
    EXPECT_FALSE(h.c->updateExpiration("http://a/", t, log));
    const std::string text = logOf(log);
    size_t n = 0;
    for (size_t p = text.find("No cache roots have been set.  Need to call AddRoot at least once.");
         p != std::string::npos; p = text.find("No cache roots", p + 1))
        ++n;
    EXPECT_GE(n, 3u) << text;
}

TEST(ClsCache, FileNamesFollowTheMd5OfTheKeyLikePython)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 not on PATH";
    const char *keys[] = {"http://example.com/", "https://h/a?b=c", "", "http://x/\xc3\xa9t\xc3\xa9", "k1", "k2", "k3"};
    std::string feed;
    for (const char *k : keys)
        feed += testsupport::toHex(k, strlen(k)) + "\n";
    const auto lines = pypeer::runLines(R"(
import sys, hashlib
for line in sys.stdin:
    d = hashlib.md5(bytes.fromhex(line.strip())).digest()
    print(d[0] % 2, d[1], d[2], d.hex().upper())
)",
                                        feed, nullptr);
    ASSERT_EQ(lines.size(), std::size(keys));
    for (int levels : {0, 1, 2}) {
        CacheHolder h;
        h.c->addRoot("/r0");
        h.c->addRoot("\\r1\\");  // backslashes become this platform's separator
        h.c->setLevels(levels);
        for (size_t i = 0; i < std::size(keys); ++i) {
            SCOPED_TRACE(std::string("key ") + keys[i] + " levels " + std::to_string(levels));
            int root = 0, b1 = 0, b2 = 0;
            char hex[40] = {};
            ASSERT_EQ(sscanf(lines[i].c_str(), "%d %d %d %39s", &root, &b1, &b2, hex), 4);
            std::string want = root ? "/r1/" : "/r0/";
            if (levels >= 1)
                want += std::to_string(b1) + "/";
            if (levels == 2)
                want += std::to_string(b2) + "/";
            want += std::string(hex) + ".dat";
            EXPECT_EQ(pathOf(*h.c, keys[i]), want);
        }
    }
}

TEST(ClsCache, SavedFileHasTheHeaderLayoutAndReadsBack)
{
    testsupport::TempDir dir;
    CacheHolder h;
    ASSERT_TRUE(h.c->addRoot(dir.path().string().c_str()));
    h.c->setLevels(2);
    _ovLogger log;
    OrvaneSysTime expiry = gmtIn(3600);
    const Bytes content("\x00\x01payload\xff", 10);
    ASSERT_TRUE(save(*h.c, "http://example.com/a", expiry, "\"v1\"", content, log)) << logOf(log);
    const Bytes file = fileBytes(pathOf(*h.c, "http://example.com/a"));
    ASSERT_EQ(file.size(), 21u + 4 + content.size());
    EXPECT_EQ(testsupport::toHex(file.data(), 10), "190000000100"
                                                   "9afe"
                                                   "0000");
    EXPECT_EQ(testsupport::toHex(file.data() + 18, 2), "0400");
    EXPECT_EQ(file.substr(20, 4), "\"v1\"");
    EXPECT_EQ(file[24], '\0');
    EXPECT_EQ(file.substr(25), content);

    DataBuffer got;
    ASSERT_TRUE(h.c->fetchFromCache("http://example.com/a", got, log)) << logOf(log);
    EXPECT_EQ(Bytes((const char *)got.getData(), got.getSize()), content);
    orvane::StringBuffer etag;
    EXPECT_TRUE(h.c->getLastEtagFetched(etag));
    EXPECT_STREQ(etag.getString(), "\"v1\"");
    OrvaneSysTime back;
    ASSERT_TRUE(h.c->getLastExpirationFetched(back));
    back.toGmt();
    EXPECT_NEAR(double(back.toUnixTime64()), double(expiry.toUnixTime64()), 1.0);
    EXPECT_FALSE(h.c->isLastFetchExpired());

    // A revalidation moves the expiry into the past: only those 8 bytes change.
    OrvaneSysTime past = gmtIn(-7200);
    ASSERT_TRUE(h.c->updateExpiration("http://example.com/a", past, log)) << logOf(log);
    const Bytes after = fileBytes(pathOf(*h.c, "http://example.com/a"));
    EXPECT_EQ(after.substr(0, 10), file.substr(0, 10));
    EXPECT_EQ(after.substr(18), file.substr(18));
    ASSERT_TRUE(h.c->fetchFromCache("http://example.com/a", got, log));
    EXPECT_TRUE(h.c->isLastFetchExpired());

    // A failed fetch forgets the last entry.
    EXPECT_FALSE(h.c->fetchFromCache("http://example.com/missing", got, log));
    EXPECT_FALSE(h.c->getLastEtagFetched(etag));
    EXPECT_FALSE(h.c->getLastExpirationFetched(back));
    EXPECT_FALSE(h.c->isLastFetchExpired());

    // Updating an entry that was never saved fails and creates nothing.
    _ovLogger log2;
    EXPECT_FALSE(h.c->updateExpiration("http://example.com/never", past, log2));
    EXPECT_NE(logOf(log2).find("Failed to open file"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(pathOf(*h.c, "http://example.com/never")));
}

TEST(ClsCache, UnsetExpiryMeansNeverExpires)
{
    testsupport::TempDir dir;
    CacheHolder h;
    h.c->addRoot(dir.path().string().c_str());
    _ovLogger log;
    OrvaneSysTime unset;
    ASSERT_TRUE(save(*h.c, "k", unset, "", "body", log)) << logOf(log);
    EXPECT_EQ(testsupport::toHex(fileBytes(pathOf(*h.c, "k")).data() + 10, 8), "0000000000000000");
    DataBuffer got;
    ASSERT_TRUE(h.c->fetchFromCache("k", got, log));
    OrvaneSysTime t = gmtIn(0);
    EXPECT_TRUE(h.c->getLastExpirationFetched(t));
    EXPECT_EQ(t.m_year, 0);
    EXPECT_FALSE(h.c->isLastFetchExpired());
}

TEST(ClsCache, ReaderRefusesDamagedHeadersAndOverlongEtags)
{
    testsupport::TempDir dir;
    CacheHolder h;
    h.c->addRoot(dir.path().string().c_str());
    h.c->setLockFiles(false);
    const std::string p = pathOf(*h.c, "key");
    struct Case {
        const char *name;
        Bytes file;
        bool ok;
        const char *error;
    };
    auto header = [](const char *marks, uint16_t etagLen, const Bytes &etag) {
        Bytes b("\x01\x00", 2);
        b += Bytes(marks, 2) + Bytes(2, '\0') + Bytes(8, '\0');
        b += char(etagLen & 0xFF);
        b += char(etagLen >> 8);
        b += etag + Bytes(1, '\0');
        const uint32_t h = uint32_t(b.size() + 4);
        return Bytes{char(h), char(h >> 8), char(h >> 16), char(h >> 24)} + b + "content";
    };
    const Case cases[] = {
        {"marks swapped", header("\xfe\x9a", 2, "ab"), true, nullptr},
        {"other marks", header("\x9a\x9a", 2, "ab"), false, "Not a valid cache file. (1)"},
        {"etag longer than header", header("\x9a\xfe", 40, "ab"), false, "Not a valid cache file. (1)"},
        {"three bytes", Bytes("\x05\x00\x00", 3), false, "Failed to load cache file"},
        {"header length too big", Bytes("\x41\x1f\x00\x00", 4) + Bytes(8000, 'x'), false, "Invalid header size"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::writeFileBytes(p, c.file.data(), c.file.size());
        _ovLogger log;
        DataBuffer got;
        EXPECT_EQ(h.c->fetchFromCache("key", got, log), c.ok) << logOf(log);
        if (c.error) {
            EXPECT_NE(logOf(log).find(c.error), std::string::npos) << logOf(log);
        }
    }
    // 21 + 7979 = 8000 header bytes is the longest readable entry.
    for (size_t len : {size_t(7979), size_t(7980)}) {
        SCOPED_TRACE(len);
        _ovLogger log;
        OrvaneSysTime t;
        ASSERT_TRUE(save(*h.c, "key", t, std::string(len, 'e'), "c", log));
        DataBuffer got;
        orvane::StringBuffer etag;
        EXPECT_EQ(h.c->fetchFromCache("key", got, log), len == 7979);
        if (len == 7979) {
            h.c->getLastEtagFetched(etag);
            EXPECT_EQ(etag.length(), 7979u);
        } else {
            EXPECT_NE(logOf(log).find("Invalid header size"), std::string::npos);
        }
    }
}

TEST(ClsCache, LockedPathWaitsForItsHolder)
{
    _ovLogger log;
    const char *path = "/cache/test/lock-wait.dat";
    ASSERT_TRUE(ClsCache::lockCacheFile(path, log));
    auto start = std::chrono::steady_clock::now();
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        _ovLogger l;
        ClsCache::unlockCacheFile(path, l);
    });
    _ovLogger log2;
    EXPECT_TRUE(ClsCache::lockCacheFile(path, log2)) << logOf(log2);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
    other.join();
    EXPECT_TRUE(ClsCache::unlockCacheFile(path, log2));
}

TEST(ClsCache, LockNeverFreedGivesUpAfterAboutFiveSeconds)
{
    _ovLogger log;
    const char *path = "/cache/test/stuck.dat";
    ASSERT_TRUE(ClsCache::lockCacheFile(path, log));
    _ovLogger log2;
    EXPECT_FALSE(ClsCache::lockCacheFile(path, log2));
    EXPECT_NE(logOf(log2).find("Cache file locked."), std::string::npos);
    ClsCache::unlockCacheFile(path, log);
}

// Finalizing is once per process, so this runs in a child: it exits 0 when a fetch after the
// clean-up fails with the message in the cache's own log.
[[noreturn]] void finalizeThenFetch()
{
    testsupport::TempDir dir;
    ClsCache *c = ClsCache::createNew();
    c->addRoot(dir.path().string().c_str());
    _ovLogger log;
    OrvaneSysTime t;
    XString k("k"), e("");
    DataBuffer body;
    body.appendStr("x");
    const bool saved = saveToCache(*c, k, t, e, body, log);
    ClsCache::finalizeLockTable();
    DataBuffer got;
    const bool fetched = c->fetchFromCache("k", got, log);
    orvane::StringBuffer own;
    c->getLog().getLogText(own);
    const bool said =
        std::string(own.getString()).find("Cannot lock cache file -- already finalized.") != std::string::npos;
    c->decRefCount();
    std::exit(saved && !fetched && said ? 0 : 1);
}

TEST(ClsCacheDeathStyle, AfterFinalizeFetchFailsWithTheMessage)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(finalizeThenFetch(), ::testing::ExitedWithCode(0), "");
}
