// String-keyed hash map and its bucket list: bucket choice (djb2 over signed bytes, values
// computed independently), value ownership, set use, and a random run against std::map.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "foundation/OV_List.h"
#include "foundation/StringBuffer.h"
#include "foundation/_ovHashMap.h"

namespace {

int g_valuesDestroyed = 0;

struct Value : NonRefCountedObj {
    int id;
    explicit Value(int i) : id(i) {}
    ~Value() override { ++g_valuesDestroyed; }
};

}  // namespace

TEST(HashMap, BucketIndex)
{
    // Expected buckets from a separate djb2 computation (bytes >= 0x80 taken as signed).
    struct Case {
        const char *key;
        uint32_t buckets;
        uint32_t expect;
    };
    const Case cases[] = {
        {"abc", 0, 109},   {"abc", 50, 61}, {"abc", 1000, 963},      {"caf\xE9", 0, 359},
        {"\xE9", 101, 93}, {"", 0, 171},    {"Content-Type", 0, 71}, {"Content-Type", 1000, 479},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " / " << c.buckets);
        _ovHashMap map(c.buckets);
        EXPECT_EQ(map.hashIndex(orvane::StringBuffer(c.key)), c.expect);
    }
    std::string longKey(100, 'x');
    EXPECT_EQ(_ovHashMap().hashIndex(orvane::StringBuffer(longKey.c_str())), 257u);
}

TEST(HashMap, BucketCountRules)
{
    struct Case {
        uint32_t asked;
        uint32_t got;
    };
    for (Case c : {Case{0, 521}, Case{50, 101}, Case{100, 101}, Case{101, 101}, Case{1000, 1000}}) {
        SCOPED_TRACE(c.asked);
        _ovHashMap *map = _ovHashMap::createNew(c.asked);
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->m_bucketCount, c.got);
        delete map;
    }
    EXPECT_EQ(_ovHashMap().m_bucketCount, 521u);
}

TEST(HashMap, ValuesAreOwnedAndReplaced)
{
    g_valuesDestroyed = 0;
    {
        _ovHashMap map;
        ASSERT_TRUE(map.hashInsert("k", new Value(1)));
        ASSERT_TRUE(map.hashInsert("k", new Value(2)));
        EXPECT_EQ(map.m_count, 1u);
        EXPECT_EQ(g_valuesDestroyed, 1);  // the first value went with the replacement
        auto *v = static_cast<Value *>(map.hashLookupSb(orvane::StringBuffer("k")));
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->id, 2);
        ASSERT_TRUE(map.hashInsertSb(orvane::StringBuffer("k"), v));  // same value: kept
        EXPECT_EQ(g_valuesDestroyed, 1);

        EXPECT_FALSE(map.hashDelete("absent"));
        EXPECT_EQ(map.m_count, 1u);
        ASSERT_TRUE(map.hashInsert("other", new Value(3)));
        EXPECT_TRUE(map.hashDeleteSb(orvane::StringBuffer("other")));
        EXPECT_EQ(g_valuesDestroyed, 2);
        EXPECT_EQ(map.m_count, 1u);
        EXPECT_FALSE(map.hashInsert(nullptr, nullptr));
    }
    EXPECT_EQ(g_valuesDestroyed, 3);  // the map's destructor deletes what is left
}

TEST(HashMap, StringValuesAndSetUse)
{
    _ovHashMap map;
    orvane::StringBuffer out("junk");
    ASSERT_TRUE(map.hashInsertString("name", "value"));
    ASSERT_TRUE(map.hashLookupString("name", out));
    EXPECT_STREQ(out.getString(), "value");

    ASSERT_TRUE(map.hashAddKey("flag"));
    EXPECT_TRUE(map.hashContains("flag"));
    EXPECT_FALSE(map.hashLookupString("flag", out));
    EXPECT_EQ(out.length(), 0u);
    EXPECT_FALSE(map.hashLookupString("missing", out));
    EXPECT_FALSE(map.hashContains("Flag"));  // case-sensitive
    EXPECT_FALSE(map.hashContains(nullptr));
    EXPECT_FALSE(map.hashAddKey(nullptr));
    EXPECT_EQ(map.m_count, 2u);
}

// Random inserts, replacements and deletes in a small map (many collisions) mirrored in
// std::map; every key's presence and value must agree at each check.
TEST(HashMap, AgreesWithStdMapUnderCollisions)
{
    const unsigned seed = 4711;
    std::mt19937 rng(seed);
    _ovHashMap map(101);
    std::map<std::string, std::string> model;
    for (int step = 0; step < 5000; ++step) {
        std::string key = "k" + std::to_string(rng() % 400);
        int op = (int)(rng() % 3);
        if (op < 2) {
            std::string value = std::to_string(step);
            ASSERT_TRUE(map.hashInsertString(key.c_str(), value.c_str()));
            model[key] = value;
        } else {
            EXPECT_EQ(map.hashDelete(key.c_str()), model.erase(key) == 1) << "seed " << seed << " step " << step;
        }
    }
    ASSERT_EQ(map.m_count, model.size());
    orvane::StringBuffer out;
    for (int i = 0; i < 400; ++i) {
        std::string key = "k" + std::to_string(i);
        auto it = model.find(key);
        ASSERT_EQ(map.hashLookupString(key.c_str(), out), it != model.end()) << key;
        if (it != model.end()) {
            EXPECT_EQ(std::string(out.getString()), it->second);
        }
    }
}

TEST(OvList, RemoveFromEveryPosition)
{
    struct Case {
        const char *what;
        int count;
        int removeIndex;
        const char *left;
    };
    const Case cases[] = {
        {"only item", 1, 0, ""},
        {"head", 3, 0, "b,a"},
        {"middle", 3, 1, "c,a"},
        {"tail", 3, 2, "c,b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        OV_List *list = OV_List::createNew();
        ASSERT_NE(list, nullptr);
        const char *keys[] = {"a", "b", "c"};
        for (int i = 0; i < c.count; ++i)
            ASSERT_TRUE(list->insertOrReplace(keys[i], nullptr));  // new items go to the head
        OV_ListItem *victim = list->getHead();
        for (int i = 0; i < c.removeIndex; ++i)
            victim = victim->getNext();
        list->removeItem(victim);
        EXPECT_EQ(list->m_itemCount, c.count - 1);
        std::string walk;
        for (OV_ListItem *it = list->getHead(); it; it = it->getNext())
            walk += std::string(walk.empty() ? "" : ",") + it->getKey();
        EXPECT_EQ(walk, c.left);
        if (c.count == 1) {
            EXPECT_EQ(list->m_head, nullptr);
            EXPECT_EQ(list->m_tail, nullptr);
        } else {
            EXPECT_EQ(list->m_head->m_prev, nullptr);
            EXPECT_EQ(list->m_tail->m_next, nullptr);
        }
        list->removeItem(nullptr);
        delete list;
    }
}

TEST(OvList, ItemValueAndKeyMatch)
{
    g_valuesDestroyed = 0;
    OV_List *list = OV_List::createNew();
    ASSERT_TRUE(list->insertOrReplace("Key", new Value(1)));
    OV_ListItem *item = list->getHead();
    EXPECT_TRUE(item->keyEquals(orvane::StringBuffer("Key")));
    EXPECT_FALSE(item->keyEquals(orvane::StringBuffer("key")));
    item->setValue(new Value(2));
    EXPECT_EQ(g_valuesDestroyed, 1);
    EXPECT_EQ(static_cast<Value *>(item->getValue())->id, 2);
    delete list;
    EXPECT_EQ(g_valuesDestroyed, 2);
}
