// The two process-wide certificate caches: the empty-cache answers, hits with the
// move-to-front rule, misses, concurrent use and the state after finalization.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "pki/CertCache.h"

namespace {

std::string dn(int i) { return "CN=ca" + std::to_string(i) + ",O=test"; }

std::vector<std::string> order(CertCacheState &s)
{
    std::vector<std::string> out;
    for (int i = 0; i < s.entries->getSize(); ++i)
        out.push_back(static_cast<CertCacheEntry *>(s.entries->elementAt(i))->m_subjectDn.getUtf8());
    return out;
}

}  // namespace

TEST(CertCache, EmptyCachesAnswerDifferently)
{
    DataBuffer der;
    der.appendStr("stale");
    bool notFound = false;
    EXPECT_TRUE(certCacheLookup("CN=x", der, notFound));
    EXPECT_TRUE(notFound);
    EXPECT_EQ(der.getSize(), 0u);
    EXPECT_FALSE(certCache2Lookup("CN=x", der));
    EXPECT_FALSE(certCacheLookup(nullptr, der, notFound));

    certCacheState().emptyCacheRejects = true;
    EXPECT_FALSE(certCacheLookup("CN=x", der, notFound));
    certCacheState().emptyCacheRejects = false;
}

TEST(CertCache, HitsMoveToTheFrontOnlyBeyondTheSixthPlace)
{
    struct Cache {
        const char *name;
        CertCacheState &state;
        bool (*insert)(const char *, const unsigned char *, uint32_t);
        bool (*lookup)(const char *, DataBuffer &);
    } caches[] = {
        {"first", certCacheState(), certCacheInsert,
         [](const char *d, DataBuffer &b) {
             bool notFound = true;
             const bool ok = certCacheLookup(d, b, notFound);
             EXPECT_EQ(notFound, !ok);
             return ok;
         }},
        {"second", certCache2State(), certCache2Insert, certCache2Lookup},
    };
    for (Cache &c : caches) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 8; ++i) {
            const std::string der = "der-" + std::to_string(i);
            ASSERT_TRUE(c.insert(dn(i).c_str(), reinterpret_cast<const unsigned char *>(der.data()),
                                 static_cast<uint32_t>(der.size())));
        }
        DataBuffer der;
        ASSERT_TRUE(c.lookup(dn(5).c_str(), der));
        EXPECT_TRUE(der.equalsBytes("der-5", 5));
        EXPECT_EQ(order(c.state)[5], dn(5));  // index 5 stays
        ASSERT_TRUE(c.lookup(dn(6).c_str(), der));
        EXPECT_TRUE(der.equalsBytes("der-6", 5));
        const auto now = order(c.state);
        EXPECT_EQ(now[0], dn(6));
        EXPECT_EQ(now[1], dn(0));
        EXPECT_EQ(now[7], dn(7));
        EXPECT_FALSE(c.lookup("CN=unknown", der));
        EXPECT_EQ(der.getSize(), 0u);
        // Replacing a DN keeps one entry.
        ASSERT_TRUE(c.insert(dn(7).c_str(), reinterpret_cast<const unsigned char *>("new"), 3));
        ASSERT_TRUE(c.lookup(dn(7).c_str(), der));
        EXPECT_TRUE(der.equalsBytes("new", 3));
        EXPECT_EQ(c.state.entries->getSize(), 8);
    }
}

TEST(CertCache, ConcurrentLookupsAndInserts)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                const std::string name = dn(100 * t + i % 20);
                certCache2Insert(name.c_str(), reinterpret_cast<const unsigned char *>(name.data()),
                                 static_cast<uint32_t>(name.size()));
                DataBuffer der;
                EXPECT_TRUE(certCache2Lookup(name.c_str(), der));
                EXPECT_TRUE(der.equalsBytes(name.data(), static_cast<uint32_t>(name.size())));
                bool notFound = false;
                certCacheLookup(name.c_str(), der, notFound);
            }
        });
    }
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(certCache2State().entries->getSize(), 80);
}

TEST(CertCache, FinalizedCachesAnswerFalse)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            certCacheInsert("CN=a", reinterpret_cast<const unsigned char *>("a"), 1);
            certCacheFinalize();
            certCache2Finalize();
            DataBuffer der;
            bool notFound = false;
            const bool first = certCacheLookup("CN=a", der, notFound);
            const bool second = certCache2Lookup("CN=a", der);
            const bool insert = certCacheInsert("CN=b", reinterpret_cast<const unsigned char *>("b"), 1);
            std::exit(!first && notFound && !second && !insert ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
