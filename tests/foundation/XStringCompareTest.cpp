// API string comparisons, searches and edits: which view each uses and which views stay valid
// afterwards, case rules for ASCII and other letters, and the equalsIgnoreCaseAscii fault.
#include <gtest/gtest.h>

#include <string>

#include "foundation/XString.h"
#include "foundation/_ovHashMap.h"

namespace {

std::string state(const XString &x)
{
    return std::to_string(x.m_wideValid) + std::to_string(x.m_ansiValid) + std::to_string(x.m_utf8Valid);
}

std::string utf8(XString &x) { return x.getUtf8(); }

// A string whose only valid view is the one named: "utf8", "ansi" or "wide".
void holdOnly(XString &x, const char *utf8Text, const std::string &view)
{
    x.setFromUtf8(utf8Text);
    if (view == "ansi") {
        std::string a = x.getAnsi();
        x.setFromAnsi(a.c_str());  // non-empty text: the ANSI view alone
        EXPECT_EQ(state(x), "010");
    } else if (view == "wide") {
        std::u16string w = x.getUtf16();
        x.setFromUtf16(w.c_str());
    }
}

}  // namespace

TEST(XStringCompare, Equality)
{
    struct Case {
        const char *text, *arg;
        bool ascii, utf8;
    };
    const Case cases[] = {
        {"ABC", "abc", true, true},
        {"\xc3\xa4"
         "bc",
         "\xc3\x84"
         "BC",
         false, true},  // äbc / ÄBC
        {"abc", "abcd", false, false},
        {"abcd", "abc", false, false},
        {"\xef\xbc\xa1", "\xef\xbc\xa1", true, true},  // full-width A: not a byte-order mark
        {"a",
         "\xef\xbb\xbf"
         "A",
         false, true},  // the mark is skipped only by the UTF-8 form
        {"", "", true, true},
        {"\xc3\xa9", "\xc3", false, false},  // a sequence cut short
        {"\xcf\x83", "\xce\xa3", false, true},  // σ / Σ
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.arg);
        XString x(c.text);
        EXPECT_EQ(x.equalsIgnoreCaseAscii(c.arg), c.ascii);
        EXPECT_EQ(x.equalsIgnoreCaseUtf8(c.arg), c.utf8);
    }
    XString empty;
    EXPECT_TRUE(empty.equalsUtf8(nullptr));
    EXPECT_TRUE(empty.equalsIgnoreCaseUtf8(nullptr));
    XString x("caf\xc3\xa9");
    EXPECT_TRUE(x.equalsUtf8("\xef\xbb\xbf"
                             "caf\xc3\xa9"));
    EXPECT_FALSE(x.equalsUtf8(""));
    EXPECT_TRUE(x.equalsAnsi("caf\xe9"));
    EXPECT_TRUE(x.equalsIgnoreCaseUtf8(x.getUtf8()));
}

// Fault: a byte of 0x80 or above made equalsIgnoreCaseAscii false even against a copy.
TEST(XStringCompare, IgnoreCaseAsciiEqualsACopyOfNonAsciiText)
{
    XString x("R\xc3\xa9sum\xc3\xa9");
    const std::string copy = x.getUtf8();
    EXPECT_TRUE(x.equalsIgnoreCaseAscii(copy.c_str()));
    EXPECT_TRUE(x.equalsIgnoreCaseAscii("r\xc3\xa9SUM\xc3\xa9"));
    EXPECT_FALSE(x.equalsIgnoreCaseAscii("R\xc3\x89sum\xc3\xa9")) << "É is not é under the ASCII rule";
}

TEST(XStringCompare, EqualsXAcrossViews)
{
    for (const char *view : {"utf8", "ansi", "wide"}) {
        for (const char *otherView : {"utf8", "ansi", "wide"}) {
            SCOPED_TRACE(std::string(view) + " vs " + otherView);
            XString a, b, c;
            holdOnly(a, "a\xc3\xa9", view);
            holdOnly(b, "a\xc3\xa9", otherView);
            holdOnly(c, "a\xc3\xa8", otherView);
            EXPECT_TRUE(a.equalsX(b));
            EXPECT_FALSE(a.equalsX(c));
        }
    }
}

TEST(XStringCompare, SearchesAndMarkers)
{
    XString x("hello");
    EXPECT_TRUE(x.beginsWithUtf8("HE", true));
    EXPECT_FALSE(x.beginsWithUtf8("HE", false));
    EXPECT_TRUE(x.beginsWithUtf8("", false));
    EXPECT_FALSE(x.beginsWithUtf8(nullptr, true));
    EXPECT_FALSE(x.beginsWithUtf8("hello!", true));
    XString u("\xc3\xa4pfel");
    EXPECT_TRUE(u.beginsWithUtf8("\xc3\x84P", true));
    EXPECT_FALSE(u.beginsWithUtf8("\xc3\x84P", false));
    EXPECT_EQ(x.indexOfUtf8("l"), 2u);
    EXPECT_EQ(x.indexOfUtf8("z"), 0xFFFFFFFFu);
    EXPECT_EQ(x.indexOfUtf8(""), 0u);
    EXPECT_EQ(x.indexOfUtf8(nullptr), 0xFFFFFFFFu);
    XString astral("\xf0\x9f\x98\x80x");
    EXPECT_EQ(astral.indexOfUtf8("x"), 2u) << "index in UTF-16 units";
    const char *last = x.findCharUtf8('l');
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last - x.getUtf8(), 3);
    EXPECT_EQ(x.findCharUtf8('z'), nullptr);
    EXPECT_TRUE(x.containsSubstrUtf8("ell"));
    EXPECT_FALSE(x.containsSubstrUtf8("ELL"));
    EXPECT_FALSE(x.containsSubstrUtf8(nullptr));
    EXPECT_TRUE(x.containsSubstrNoCase("ELL"));
    EXPECT_TRUE(x.matchesWildcardUtf8("H*O", true));
    EXPECT_FALSE(x.matchesWildcardUtf8("H*O", false));
    EXPECT_FALSE(x.matchesWildcardUtf8(nullptr, false));
    EXPECT_TRUE(x.is7bit());
    EXPECT_FALSE(u.is7bit());

    XString m("x<a>yz</a>"), out("stale");
    EXPECT_TRUE(m.getBetweenMarkers("<a>", nullptr, "</a>", out));
    EXPECT_EQ(utf8(out), "yz");
    EXPECT_FALSE(m.getBetweenMarkers("<a>", nullptr, "</b>", out));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(state(out), "011");
    EXPECT_TRUE(m.getBetweenMarkers("x", "<a>", nullptr, out));
    EXPECT_EQ(utf8(out), "yz</a>");
    EXPECT_FALSE(m.getBetweenMarkers("q", nullptr, nullptr, out));
}

TEST(XStringCompare, EditsAndTheViewsLeftValid)
{
    XString x("aAa");
    EXPECT_EQ(x.replaceAllUtf8("a", "b", true), 3u);
    EXPECT_EQ(utf8(x), "bbb");
    EXPECT_EQ(state(x), "001");
    XString nonAscii("\xc3\xa4X\xc3\x84");
    EXPECT_EQ(nonAscii.replaceAllUtf8("\xc3\xa4", "o", true), 2u);
    EXPECT_EQ(utf8(nonAscii), "oXo");
    EXPECT_EQ(state(nonAscii), "001");
    EXPECT_EQ(nonAscii.replaceAllUtf8("q", "o", false), 0u);

    XString t(" ab\t\r\n");
    EXPECT_EQ(t.trimWhitespace(), 4u);
    EXPECT_EQ(utf8(t), "ab");
    XString odd("abc"), even("ab");
    odd.prependZeroIfOdd();
    even.prependZeroIfOdd();
    EXPECT_EQ(utf8(odd), "0abc");
    EXPECT_EQ(utf8(even), "ab");

    XString c("one two two");
    EXPECT_TRUE(c.replaceFirstUtf8("TWO", "2", true));
    EXPECT_EQ(utf8(c), "one 2 two");
    EXPECT_TRUE(c.replaceLastUtf8("two", "3"));
    EXPECT_EQ(utf8(c), "one 2 3");
    EXPECT_FALSE(c.replaceLastUtf8("two", "3"));
    EXPECT_TRUE(c.chopAtSubstrUtf8(" 2", true));
    EXPECT_EQ(utf8(c), "one 2");
    EXPECT_TRUE(c.chopAtSubstrUtf8(" ", false));
    EXPECT_EQ(utf8(c), "one");
    EXPECT_EQ(state(c), "001");
}

TEST(XStringCompare, SingleCharacterEditsOnEitherView)
{
    for (const char *view : {"ansi", "wide"}) {
        SCOPED_TRACE(view);
        XString x;
        holdOnly(x, "a-b-\xc3\xa9", view);
        x.removeCharOccurrences('-');
        EXPECT_EQ(utf8(x), "ab\xc3\xa9");
        holdOnly(x, "a-b-\xc3\xa9", view);
        EXPECT_TRUE(x.chopAtFirstChar('-'));
        EXPECT_EQ(utf8(x), "a");
        holdOnly(x, "a-b-\xc3\xa9", view);
        x.replaceChar('-', '\xe9');  // é in the ANSI code page
        EXPECT_EQ(utf8(x), "a\xc3\xa9"
                           "b\xc3\xa9\xc3\xa9");
        holdOnly(x, "\xc3\xa9t\xc3\xa9 \xc3\xbf\xc3\xb7", view);
        x.toUpperCase();
        EXPECT_EQ(utf8(x), std::string("\xc3\x89T\xc3\x89 ") + (view[0] == 'a' ? "\xc3\xbf" : "\xc5\xb8") + "\xc3\xb7");
        x.toLowerCase();
        EXPECT_EQ(utf8(x).substr(0, 6), "\xc3\xa9t\xc3\xa9 ");
    }
    XString w;
    holdOnly(w, "abc", "wide");
    w.replaceChar('a', 0);
    EXPECT_EQ(utf8(w), "abc");
}

TEST(XStringCompare, SubstituteVariablesKeepsOnlyUtf8)
{
    _ovHashMap map;
    map.hashInsertString("name", "\xc3\xa9");
    XString x;
    holdOnly(x, "hi {$name}!", "wide");
    EXPECT_TRUE(x.substituteVariables(map, 0));
    EXPECT_EQ(state(x), "001");
    EXPECT_EQ(utf8(x), "hi \xc3\xa9!");
}
