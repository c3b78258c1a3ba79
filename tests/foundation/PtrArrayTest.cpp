// Containers: pointer-array growth and slot operations, ownership flags, the string,
// reference-counted and locked variants, the integer array, string pairs and parameter sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "foundation/ExtIntArray.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/NodePool.h"
#include "foundation/RefCountedObject.h"
#include "foundation/StringBuffer.h"
#include "foundation/StringPair.h"
#include "foundation/_ovParamSet.h"

namespace {

int g_alive = 0;

struct Item : NonRefCountedObj {
    int id;
    explicit Item(int i) : id(i) { ++g_alive; }
    ~Item() override { --g_alive; }
};

struct Shared : RefCountedObject {
    Shared() { ++g_alive; }
    ~Shared() override { --g_alive; }
};

int idAt(const ExtPtrArray &a, int i)
{
    auto *it = static_cast<Item *>(a.elementAt(i));
    return it ? it->id : -1;
}

std::string names(const _ovParamSet &set)
{
    std::string s;
    for (int i = 0; i < set.getNumParams(); ++i) {
        orvane::StringBuffer n, v;
        set.getParamByIndex(i, n, v);
        s += std::string(s.empty() ? "" : " ") + n.getString() + "=" + v.getString();
    }
    return s;
}

}  // namespace

TEST(ExtPtrArray, GrowthDoublesUpToStepsOfOneHundredThousand)
{
    struct Case {
        int appends;
        int capacity;
    };
    const Case cases[] = {{1, 5}, {5, 5}, {6, 10}, {10, 10}, {11, 20}, {21, 40}, {81921, 163840}, {163841, 263840}};
    ExtPtrArray a;
    int done = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.appends);
        while (done < c.appends) {
            ASSERT_TRUE(a.appendObject(nullptr));
            ++done;
        }
        EXPECT_EQ(a.m_capacity, c.capacity);
        EXPECT_EQ(a.getSize(), c.appends);
    }
    EXPECT_EQ(a.m_growBy, 100000);
}

TEST(ExtPtrArray, SlotsFromAPoolMoveToTheHeapWhenOutgrown)
{
    g_alive = 0;
    NodePool pool(64);  // eight slots a block
    for (const int count : {1, 8, 9, 40}) {
        SCOPED_TRACE(count);
        {
            ExtPtrArray a;
            a.takeSlotsFrom(&pool);
            for (int i = 0; i < count; ++i)
                ASSERT_TRUE(a.insertAt(i / 2, new Item(i)));
            EXPECT_EQ(pool.liveBlocks(), count <= 8 ? 1u : 0u);
            EXPECT_GE(a.m_capacity, count);
            // Inserted at i / 2: the ids read back as the odd ones rising, then the even ones falling.
            std::vector<int> want;
            for (int i = 1; i < count; i += 2)
                want.push_back(i);
            for (int i = (count - 1) & ~1; i >= 0; i -= 2)
                want.push_back(i);
            std::vector<int> got;
            for (int i = 0; i < a.getSize(); ++i)
                got.push_back(idAt(a, i));
            EXPECT_EQ(got, want);
            a.m_ownsObjects = true;
        }
        EXPECT_EQ(pool.liveBlocks(), 0u);
        EXPECT_EQ(g_alive, 0);
    }
}

TEST(ExtPtrArray, SlotOperations)
{
    g_alive = 0;
    {
        ExtPtrArray a;
        a.m_ownsObjects = true;
        Item *x = new Item(1);
        ASSERT_TRUE(a.insertAt(-3, x));  // clamped to 0
        ASSERT_TRUE(a.insertAt(a.getSize() + 7, new Item(2)));  // clamped to the end
        ASSERT_TRUE(a.insertAt(1, new Item(3)));
        EXPECT_EQ(idAt(a, 0), 1);
        EXPECT_EQ(idAt(a, 1), 3);
        EXPECT_EQ(idAt(a, 2), 2);
        EXPECT_EQ(a.elementAt(3), nullptr);
        EXPECT_EQ(a.elementAt(-1), nullptr);

        Item *removed = static_cast<Item *>(a.removeAt(1));
        ASSERT_NE(removed, nullptr);
        EXPECT_EQ(removed->id, 3);
        EXPECT_EQ(g_alive, 3);  // taken out, not deleted
        delete removed;
        EXPECT_EQ(static_cast<Item *>(a.lastElement())->id, 2);
        Item *popped = static_cast<Item *>(a.pop());
        EXPECT_EQ(popped->id, 2);
        delete popped;
        EXPECT_EQ(a.getSize(), 1);

        Item dead(9);
        dead.m_validTag = 0;
        EXPECT_FALSE(a.appendObject(&dead));
        EXPECT_FALSE(a.insertAt(0, &dead));
        EXPECT_EQ(a.getSize(), 1);
        dead.m_validTag = kOrvaneObjectTag;
    }
    EXPECT_EQ(g_alive, 0);  // owning array deleted what it held
}

TEST(ExtPtrArray, SetAtGrowsWithNullSlots)
{
    ExtPtrArray a;
    Item x(7);
    a.setAt(4, &x);
    EXPECT_EQ(a.getSize(), 5);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(a.elementAt(i), nullptr) << i;
    EXPECT_EQ(a.elementAt(4), &x);
    Item y(8);
    a.setAt(4, &y);  // the previous occupant is neither deleted nor returned
    EXPECT_EQ(a.elementAt(4), &y);
    EXPECT_EQ(x.id, 7);
}

TEST(ExtPtrArray, OwnershipFlags)
{
    g_alive = 0;
    Item *kept[3];
    {
        ExtPtrArray a;  // not owning
        for (int i = 0; i < 3; ++i)
            a.appendObject(kept[i] = new Item(i));
    }
    EXPECT_EQ(g_alive, 3);
    {
        ExtPtrArray a;
        a.m_ownsObjects = true;
        a.m_noDelete = true;
        for (Item *it : kept)
            a.appendObject(it);
        a.removeAllObjects();
        EXPECT_EQ(a.getSize(), 0);
        EXPECT_EQ(g_alive, 3);
        for (Item *it : kept)
            a.appendObject(it);
    }
    EXPECT_EQ(g_alive, 3);  // m_noDelete also holds for the destructor
    {
        ExtPtrArray a;
        for (Item *it : kept)
            a.appendObject(it);
        a.elementAt(1)->m_validTag = 0;  // a dead object is dropped by removeAt, not returned
        EXPECT_EQ(a.removeAt(1), nullptr);
        EXPECT_EQ(a.getSize(), 2);
        kept[1]->m_validTag = kOrvaneObjectTag;
        a.appendObject(kept[1]);
        a.removeAllObjects();
        EXPECT_EQ(g_alive, 0);
    }
}

TEST(ExtPtrArraySb, StringsSortAndRemove)
{
    const unsigned seed = 99;
    std::mt19937 rng(seed);
    ExtPtrArraySb a;
    std::vector<std::string> model;
    for (int i = 0; i < 200; ++i) {
        std::string s;
        for (int n = (int)(rng() % 5); n > 0; --n)
            s += (char)("aAb\xE9z"[rng() % 5]);
        model.push_back(s);
        ASSERT_TRUE(a.appendString(s.c_str()));
    }
    for (bool ascending : {true, false}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << (ascending ? " ascending" : " descending"));
        a.sortSb(ascending);
        std::vector<std::string> want = model;
        std::sort(want.begin(), want.end(), [](const std::string &x, const std::string &y) {
            return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(),
                                                [](char p, char q) { return (unsigned char)p < (unsigned char)q; });
        });
        if (!ascending)
            std::reverse(want.begin(), want.end());
        for (int i = 0; i < a.getSize(); ++i)
            ASSERT_EQ(std::string(a.sbAt(i)->getString()), want[(size_t)i]) << i;
    }
    orvane::StringBuffer out("old");
    ASSERT_TRUE(a.getString(0, out));
    EXPECT_EQ(std::string(out.getString()), std::string(a.sbAt(0)->getString()));
    EXPECT_FALSE(a.getString(200, out));
    EXPECT_EQ(out.length(), 0u);
    a.m_noDelete = true;
    a.removeAllSbs();  // deletes even with m_noDelete (leaks would show under the sanitizer)
    EXPECT_EQ(a.getSize(), 0);
}

TEST(ExtPtrArrayRc, ReferencesPassInAndOut)
{
    g_alive = 0;
    for (bool withLock : {false, true}) {
        SCOPED_TRACE(withLock ? "locked" : "unlocked");
        Shared *s1 = new Shared();
        Shared *s2 = new Shared();
        s1->incRefCount();
        s2->incRefCount();
        s2->incRefCount();  // the test keeps one reference to s2
        {
            ExtPtrArrayRc arr;
            if (withLock)
                arr.m_lock = OrvaneCritSec::createNew();
            ASSERT_TRUE(arr.appendRefObject(s1));
            ASSERT_TRUE(arr.appendRefObject(s2));
            EXPECT_FALSE(arr.appendRefObject(nullptr));
            EXPECT_EQ(s1->getRefCount(), 1);  // no reference added
            EXPECT_EQ(arr.elementAt(1), s2);
            EXPECT_EQ(arr.elementAt(2), nullptr);

            RefCountedObject *out = arr.removeRefAt(0);
            EXPECT_EQ(out, s1);
            EXPECT_EQ(s1->getRefCount(), 1);  // now the caller's
            EXPECT_EQ(arr.getSize(), 1);
            out->decRefCount();
            EXPECT_EQ(g_alive, 1);
        }
        EXPECT_EQ(s2->getRefCount(), 1);  // the array released its reference
        s2->decRefCount();
        EXPECT_EQ(g_alive, 0);
    }
}

TEST(LockedPtrArray, ReadsUnderItsLock)
{
    LockedPtrArray a;
    a.m_array.m_ownsObjects = true;
    a.m_array.appendString("one");
    a.m_array.appendString("two");
    EXPECT_EQ(a.getSize(), 2);
    ASSERT_NE(a.sbAt(1), nullptr);
    EXPECT_STREQ(a.sbAt(1)->getString(), "two");
    EXPECT_EQ(a.sbAt(2), nullptr);
}

TEST(ExtIntArray, GrowthAndAccess)
{
    ExtIntArray a;
    EXPECT_EQ(a.firstIndexOf(5), -1);
    EXPECT_EQ(a.pop(), 0);
    EXPECT_EQ(a.elementAt(-1), 0);
    for (int i = 0; i < 51; ++i) {
        ASSERT_TRUE(a.append(i * 10));
        if (i == 0) {
            EXPECT_EQ(a.m_capacity, 50);
        }
    }
    EXPECT_EQ(a.m_capacity, 100);
    EXPECT_EQ(a.firstIndexOf(500), 50);
    a.removeAt(0);
    a.removeAt(99);  // bad index: nothing
    EXPECT_EQ(a.elementAt(0), 10);
    EXPECT_EQ(a.getSize(), 50);
    EXPECT_EQ(a.pop(), 500);
    a.clear();
    EXPECT_EQ(a.getSize(), 0);
    EXPECT_EQ(a.m_capacity, 100);

    ExtIntArray b;
    ASSERT_TRUE(b.initialize(0, 3));
    EXPECT_EQ(b.m_capacity, 2);
    for (int i = 0; i < 3; ++i)
        b.append(i);
    EXPECT_EQ(b.m_capacity, 6);  // step raised to at least 4
    EXPECT_EQ(b.m_growBy, 6);
}

TEST(StringPair, UnsetPartsReadAsEmpty)
{
    StringPair *p = StringPair::createNewObject("", "v");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_key, nullptr);
    EXPECT_STREQ(p->getKey(), "");
    EXPECT_STREQ(p->getValue(), "v");
    ASSERT_NE(p->getKeyBuf(), nullptr);
    p->getKeyBuf()->append("k");
    EXPECT_STREQ(p->getKey(), "k");
    delete p;
    StringPair *e = StringPair::createEmpty();
    EXPECT_STREQ(e->getValue(), "");
    delete e;
}

TEST(ParamSet, AddRemoveAndSort)
{
    _ovParamSet set;
    ASSERT_TRUE(set.addParam("a", "1", true));
    ASSERT_TRUE(set.addParam("b", "x y", true));
    ASSERT_TRUE(set.addParam("a", "3", true));
    ASSERT_TRUE(set.addParam("c", nullptr, true));
    EXPECT_EQ(names(set), "a=1 b=x y a=3 c=");
    ASSERT_TRUE(set.addParam("a", "2", false));  // every "a" removed, the new one last
    EXPECT_EQ(names(set), "b=x y c= a=2");
    EXPECT_FALSE(set.addParam(nullptr, "v", false));

    orvane::StringBuffer n("n:"), v("v:");
    ASSERT_TRUE(set.getParamByIndex(0, n, v));  // appends
    EXPECT_STREQ(n.getString(), "n:b");
    EXPECT_STREQ(v.getString(), "v:x y");
    EXPECT_FALSE(set.getParamByIndex(3, n, v));

    set.addParam("Bz", "", true);
    set.addParam("a", "4", true);
    set.m_params.sortObjects(10, &set);
    EXPECT_EQ(names(set), "Bz= a=2 a=4 b=x y c=");  // byte order: 'B' before 'a'
    set.m_params.sortObjects(11, &set);
    EXPECT_EQ(names(set).substr(0, 8), "c= b=x y");

    set.removeParam("a", false);
    EXPECT_EQ(set.getNumParams(), 4);
    set.removeParam("a", true);
    EXPECT_EQ(set.getNumParams(), 3);
    set.clearAllParams();
    EXPECT_EQ(set.getNumParams(), 0);
}

TEST(ParamSet, QueryStringParsing)
{
    struct Case {
        const char *text;
        bool lower;
        const char *want;
    };
    const Case cases[] = {
        {"a=1&b=x%20y&=z&c", false, "a=1 b=x y c="},
        {"Name=V&X%41=1+2", true, "name=V xa=1 2"},
        {"q=\"a&b\"&r=1", false, "q=\"a&b\" r=1"},  // quotes keep the delimiter
        {"x=a\\&b&&y=", false, "x=a\\&b y="},  // escape kept, empty piece skipped
        {"", false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        _ovParamSet set;
        ASSERT_TRUE(set.addQueryParams(c.text, c.lower));
        EXPECT_EQ(names(set), c.want);
    }

    _ovParamSet set;
    ASSERT_TRUE(set.addQueryParams("a=1&b=x%20y&=z&c", false));
    auto *c = static_cast<StringPair *>(set.m_params.elementAt(2));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->m_value, nullptr);  // a name without '=' has no value at all
    ASSERT_TRUE(set.addQueryParams("a=5", false));  // existing names stay
    EXPECT_EQ(names(set), "a=1 b=x y c= a=5");
    ASSERT_TRUE(set.addParam("a", "2", false));
    EXPECT_EQ(names(set), "b=x y c= a=2");
}
