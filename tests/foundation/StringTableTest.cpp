// String table: adding with and without empty strings, reading back, splitting with quotes and
// escapes, and sorting index lists through the table's comparison in all four orders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/PlainString.h"
#include "foundation/_ovStringTable.h"

namespace {

std::vector<std::string> contents(_ovStringTable &t)
{
    std::vector<std::string> v;
    for (int i = 0; i < t.numStrings(); ++i) {
        orvane::StringBuffer sb;
        EXPECT_TRUE(t.getString(i, sb));
        v.emplace_back(sb.getString(), sb.length());
    }
    return v;
}

TEST(StringTableTest, AppendAndGet)
{
    _ovStringTable *t = _ovStringTable::createNew();
    ASSERT_NE(t, nullptr);
    orvane::StringBuffer empty, one("one"), two("two");
    EXPECT_FALSE(t->appendSb(false, empty));
    EXPECT_EQ(t->numStrings(), 0);
    EXPECT_TRUE(t->appendSb(false, one));
    EXPECT_TRUE(t->appendSb(true, empty));
    EXPECT_TRUE(t->appendSb(false, two));
    EXPECT_EQ(contents(*t), (std::vector<std::string>{"one", "", "two"}));

    orvane::StringBuffer out("x");
    EXPECT_TRUE(t->getString(2, out));
    EXPECT_STREQ(out.getString(), "xtwo");  // appended, not replaced
    for (int bad : {3, -1}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(t->getString(bad, out));
        EXPECT_STREQ(out.getString(), "xtwo");
    }
    t->clear();
    EXPECT_EQ(t->numStrings(), 0);
    EXPECT_TRUE(t->appendSb(false, two));
    EXPECT_EQ(contents(*t), (std::vector<std::string>{"two"}));
    OrvaneObject::deleteObject(t);
}

TEST(StringTableTest, SplitTable)
{
    struct Case {
        const char *text;
        bool quotes, escapes;
        std::vector<std::string> want;
    } cases[] = {
        {"a,,b,", false, false, {"a", "", "b", ""}},
        {"", false, false, {""}},
        {"abc", true, true, {"abc"}},
        {"x=\"1,2\",y", true, false, {"x=\"1,2\"", "y"}},
        {"x=\"1,2\",y", false, false, {"x=\"1", "2\"", "y"}},
        {"a\\,b,c", false, true, {"a\\,b", "c"}},
        {"a\\,b,c", false, false, {"a\\", "b", "c"}},
        {"a\\\\,b", false, true, {"a\\\\", "b"}},
        {"\"a\\\",b\",c", true, true, {"\"a\\\",b\"", "c"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        _ovStringTable t;
        EXPECT_TRUE(t.appendSplit(c.text, ',', c.quotes, c.escapes));
        EXPECT_EQ(contents(t), c.want);
    }
    _ovStringTable t;
    EXPECT_TRUE(t.appendSplit(nullptr, ',', true, true));
    EXPECT_EQ(t.numStrings(), 0);
}

TEST(StringTableTest, SortsIndexesInEveryMode)
{
    _ovStringTable t;
    ASSERT_TRUE(t.appendSplit("beta,Alpha,alpha,gamma,Beta,al", ',', false, false));
    struct Case {
        int mode;
        std::vector<std::string> want;
    } cases[] = {
        {_ovStringTable::kSortAscending, {"Alpha", "Beta", "al", "alpha", "beta", "gamma"}},
        {_ovStringTable::kSortDescending, {"gamma", "beta", "alpha", "al", "Beta", "Alpha"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        std::vector<int32_t> idx = {0, 1, 2, 3, 4, 5};
        quickSort(idx.data(), (uint32_t)idx.size(), sizeof(int32_t), c.mode, &t);
        std::vector<std::string> got;
        for (int32_t i : idx) {
            orvane::StringBuffer sb;
            t.getString(i, sb);
            got.emplace_back(sb.getString());
        }
        EXPECT_EQ(got, c.want);
    }
    // Without case, equal strings may come in either order: compare the folded sequence.
    for (int mode : {_ovStringTable::kSortAscendingNoCase, _ovStringTable::kSortDescendingNoCase}) {
        SCOPED_TRACE(mode);
        std::vector<int32_t> idx = {0, 1, 2, 3, 4, 5};
        quickSort(idx.data(), (uint32_t)idx.size(), sizeof(int32_t), mode, &t);
        std::string folded;
        for (int32_t i : idx) {
            orvane::StringBuffer sb;
            t.getString(i, sb);
            sb.toLowerCase();
            folded += sb.getString();
            folded += ' ';
        }
        EXPECT_EQ(folded, mode == _ovStringTable::kSortAscendingNoCase ? "al alpha alpha beta beta gamma "
                                                                       : "gamma beta beta alpha alpha al ");
    }
    int32_t a = 0, b = 1, bad = 6;
    EXPECT_EQ(t.qsortCompare(1, &a, &b), 0);
    EXPECT_EQ(t.qsortCompare(_ovStringTable::kSortAscending, &a, &bad), 0);
    EXPECT_GT(t.qsortCompare(_ovStringTable::kSortAscending, &a, &b), 0);
    EXPECT_LT(t.qsortCompare(_ovStringTable::kSortDescending, &a, &b), 0);
}

}  // namespace
