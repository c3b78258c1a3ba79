// The packed attribute list: order, duplicates, the two flags, matching and removal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doc/xml/AttributeSet.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs contents(const AttributeSet &set)
{
    Pairs out;
    for (int i = 0; i < set.numAttributes(); ++i) {
        const char *n, *v;
        uint32_t nl, vl;
        EXPECT_TRUE(set.nameAt(i, n, nl));
        EXPECT_TRUE(set.valueAt(i, v, vl));
        out.emplace_back(std::string(n, nl), std::string(v, vl));
    }
    return out;
}

void add(AttributeSet &set, const char *n, const char *v)
{
    ASSERT_TRUE(set.addAttribute(n, (uint32_t)strlen(n), v, (uint32_t)strlen(v)));
}

TEST(AttributeSet, DuplicatesKeepOrderAndLookupFindsFirst)
{
    AttributeSet set;
    add(set, "a", "1");
    add(set, "b", "2");
    add(set, "a", "3");
    EXPECT_EQ(contents(set), (Pairs{{"a", "1"}, {"b", "2"}, {"a", "3"}}));
    orvane::StringBuffer out("stale");
    EXPECT_TRUE(set.getAttribute("a", out));
    EXPECT_STREQ(out.getString(), "1");
    EXPECT_FALSE(set.getAttribute("zz", out));
    EXPECT_STREQ(out.getString(), "");
    EXPECT_TRUE(set.removeAttribute("a"));
    EXPECT_EQ(contents(set), (Pairs{{"b", "2"}}));
    EXPECT_FALSE(set.removeAttribute("a"));
}

TEST(AttributeSet, ReplaceSameNameAndLowerCaseFlags)
{
    AttributeSet replacing;
    replacing.setReplaceSameName(true);
    add(replacing, "a", "1");
    add(replacing, "b", "2");
    add(replacing, "a", "3");
    EXPECT_EQ(contents(replacing), (Pairs{{"b", "2"}, {"a", "3"}}));

    AttributeSet lower;
    lower.setLowerCaseNames(true);
    add(lower, "ID", "x");
    orvane::StringBuffer name("N\xC3\x89");  // UTF-8 bytes pass; 0xC3 is a Latin-1 capital
    ASSERT_TRUE(lower.addAttributeSb(name, "y", 1));
    EXPECT_STREQ(name.getString(), "n\xE3\x89");
    EXPECT_TRUE(lower.hasAttribute("id"));
    EXPECT_FALSE(lower.hasAttribute("ID"));
}

TEST(AttributeSet, EmptyNameAddsNothingAndNullValueIsEmpty)
{
    AttributeSet set;
    EXPECT_TRUE(set.addAttribute("", 0, "v", 1));
    EXPECT_TRUE(set.addAttribute("x", 0, "v", 1));
    EXPECT_EQ(set.numAttributes(), 0);
    EXPECT_TRUE(set.addAttribute("e", 1, nullptr, 5));
    EXPECT_TRUE(set.hasAttrWithValue("e", ""));
    EXPECT_TRUE(set.hasAttrWithValue("e", nullptr));
    add(set, "f", "v");
    EXPECT_FALSE(set.hasAttrWithValue("f", ""));
    EXPECT_TRUE(set.hasAttrWithValue("f", "v"));
}

TEST(AttributeSet, MatchAttributeTable)
{
    struct Case {
        const char *name, *value, *namePattern;
        bool caseSensitive;
        const char *valuePattern;
        bool match;
    } cases[] = {
        {"x:id", "abc", "*:id", true, "ab*", true},
        {"id", "ab", "*:id", true, "ab*", true},
        {"x:ID", "abc", "*:id", true, "ab*", false},
        {"x:ID", "abc", "*:id", false, "ab*", true},
        {"x:id", "abc", "x:id", true, "*c", true},
        {"x:id", "abc", "id", true, "*", false},
        {"id", "ABC", "id", false, "ab*", false},  // values are always case-sensitive
        {"id", "", "id", true, "", true},
        {"id", "", "id", true, "*", false},  // an empty value matches only the empty pattern
        {"id", "a", "id", true, "", false},
        {"id", "a", "", true, "*", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value + " ~ " + c.namePattern + "=" + c.valuePattern);
        AttributeSet set;
        add(set, c.name, c.value);
        EXPECT_EQ(set.matchAttribute(c.namePattern, c.caseSensitive, c.valuePattern), c.match);
    }
}

TEST(AttributeSet, RemovesAtMost101PerCall)
{
    AttributeSet set;
    for (int i = 0; i < 103; ++i)
        add(set, "d", "v");
    add(set, "k", "1");
    EXPECT_TRUE(set.removeAttribute("d"));
    EXPECT_EQ(set.numAttributes(), 3);
    EXPECT_TRUE(set.removeAttribute("d"));
    EXPECT_EQ(contents(set), (Pairs{{"k", "1"}}));
}

TEST(AttributeSet, SerializeEscapesEveryMarkupByte)
{
    AttributeSet set;
    add(set, "a", "q\"l<g>a&s'\tn\nr\r.");
    std::string longValue(300, 'x');
    longValue += "&";
    add(set, "b", longValue.c_str());
    orvane::StringBuffer out;
    set.serialize(out);
    EXPECT_EQ(std::string(out.getString()),
              " a=\"q&quot;l&lt;g&gt;a&amp;s&apos;&#x9;n&#xA;r&#xD;.\" b=\"" + std::string(300, 'x') + "&amp;\"");
}

}  // namespace
