// The string table object: lazy map, replacement, lookups that always empty the output, and
// concurrent use of one table.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "doc/xml/ClsHashtable.h"
#include "foundation/StringBuffer.h"

namespace {

TEST(ClsHashtable, AddReplaceAndLookup)
{
    ClsHashtable *t = ClsHashtable::createNew();
    ASSERT_NE(t, nullptr);
    orvane::StringBuffer out("stale");
    EXPECT_FALSE(t->lookupStr("iss", out));  // no map yet
    EXPECT_STREQ(out.getString(), "");
    EXPECT_TRUE(t->addStr("iss", "first"));
    EXPECT_TRUE(t->addStr("iss", "second"));
    EXPECT_TRUE(t->addStr("aud", ""));
    EXPECT_TRUE(t->lookupStr("iss", out));
    EXPECT_STREQ(out.getString(), "second");
    EXPECT_TRUE(t->lookupStr("aud", out));
    EXPECT_STREQ(out.getString(), "");
    out.append("stale");
    EXPECT_FALSE(t->lookupStr("sub", out));
    EXPECT_STREQ(out.getString(), "");
    t->decRefCount();
}

TEST(ClsHashtable, SharedBetweenThreads)
{
    ClsHashtable *t = ClsHashtable::createNew();
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; ++k)
        threads.emplace_back([t, k] {
            for (int i = 0; i < 500; ++i) {
                const std::string key = "k" + std::to_string(k) + "_" + std::to_string(i);
                t->addStr(key.c_str(), key.c_str());
                orvane::StringBuffer out;
                t->lookupStr(key.c_str(), out);
                EXPECT_EQ(key, out.getString());
            }
        });
    for (auto &th : threads)
        th.join();
    orvane::StringBuffer out;
    EXPECT_TRUE(t->lookupStr("k3_499", out));
    t->decRefCount();
}

}  // namespace
