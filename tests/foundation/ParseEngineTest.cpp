// Parse engine: each scan step on a table of texts (result, captured text, where the cursor
// stops), the quote and depth rules, appending behind the cursor and the NUL end.
#include <gtest/gtest.h>

#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/ParseEngine.h"

namespace {

using Step = bool (*)(ParseEngine &, orvane::StringBuffer &);

struct StepCase {
    const char *name;
    const char *text;
    int32_t startAt;
    Step step;
    bool result;
    const char *captured;
    const char *restAfter;
};

TEST(ParseEngineTest, StepsOnTable)
{
    const StepCase cases[] = {
        {"seekCharUnless stop first", "a<b>", 0, [](ParseEngine &p, orvane::StringBuffer &) { return p.seekCharUnless('>', '<'); }, false, "", "<b>"},
        {"seekCharUnless found", "ab>c<", 0, [](ParseEngine &p, orvane::StringBuffer &) { return p.seekCharUnless('>', '<'); }, true, "", ">c<"},
        {"seekCharUnless end", "abc", 1, [](ParseEngine &p, orvane::StringBuffer &) { return p.seekCharUnless('>', '<'); }, true, "", ""},
        {"seekCharUnless equal bytes", "ab<", 0, [](ParseEngine &p, orvane::StringBuffer &) { return p.seekCharUnless('<', '<'); }, false, "", "<"},
        {"seekPast found", "xx<!-- c -->yy", 0, [](ParseEngine &p, orvane::StringBuffer &) { return p.seekPast("-->"); }, true, "", "yy"},
        {"seekPast before cursor", "-->abc", 1, [](ParseEngine &p, orvane::StringBuffer &) { return p.seekPast("-->"); }, false, "", "->abc"},
        {"seekPast case matters", "aBC", 0, [](ParseEngine &p, orvane::StringBuffer &) { return p.seekPast("bc"); }, false, "", "aBC"},
        {"seekNoCase onto match", "<html><META x>", 0, [](ParseEngine &p, orvane::StringBuffer &) { return p.seekNoCase("<meta"); }, true, "", "<META x>"},
        {"seekNoCase absent", "<html>", 0, [](ParseEngine &p, orvane::StringBuffer &) { return p.seekNoCase("<meta"); }, false, "", "<html>"},
        {"seekNoCase only ASCII folds", "\xC9T\xC9", 0, [](ParseEngine &p, orvane::StringBuffer &) { return p.seekNoCase("\xE9t"); }, false, "", "\xC9T\xC9"},
        {"captureToChar", "key=value", 0, [](ParseEngine &p, orvane::StringBuffer &o) { p.captureToChar('=', o); return true; }, true, "key", "=value"},
        {"captureToChar to end", "keyvalue", 3, [](ParseEngine &p, orvane::StringBuffer &o) { p.captureToChar('=', o); return true; }, true, "value", ""},
        {"captureToNextChar2", "ab cd>e", 0, [](ParseEngine &p, orvane::StringBuffer &o) { p.captureToNextChar2('>', ' ', o); return true; }, true, "ab", " cd>e"},
        {"captureToNextChar4", "abc\td", 0, [](ParseEngine &p, orvane::StringBuffer &o) { p.captureToNextChar4(' ', '\t', '\r', '\n', o); return true; }, true, "abc", "\td"},
        {"captureToNextChar5", "name/>", 0, [](ParseEngine &p, orvane::StringBuffer &o) { p.captureToNextChar5(' ', '\t', '\r', '/', '>', o); return true; }, true, "name", "/>"},
        {"captureToNextChar7", "v'x", 0, [](ParseEngine &p, orvane::StringBuffer &o) { p.captureToNextChar7(' ', '\t', '\r', '\n', '"', '\'', '>', o); return true; }, true, "v", "'x"},
        {"captureUntilInSet", "token;rest", 0, [](ParseEngine &p, orvane::StringBuffer &o) { return p.captureUntilInSet(";,", o) == 5; }, true, "token", ";rest"},
        {"captureUntilInSet empty set", "token;rest", 0, [](ParseEngine &p, orvane::StringBuffer &o) { return p.captureUntilInSet("", o) == 0; }, true, "", "token;rest"},
        {"captureUntilInSetUnescaped", "a\\;b;c", 0, [](ParseEngine &p, orvane::StringBuffer &o) { p.captureUntilInSetUnescaped(";", o); return true; }, true, "a\\;b", ";c"},
        {"outside quotes double", "x=\"a;b\";next", 0, [](ParseEngine &p, orvane::StringBuffer &o) { p.captureToCharOutsideQuotes(';', o); return true; }, true, "x=\"a;b\"", ";next"},
        {"outside quotes single", "x='a\";b';n", 0, [](ParseEngine &p, orvane::StringBuffer &o) { p.captureToCharOutsideQuotes(';', o); return true; }, true, "x='a\";b'", ";n"},
        {"outside quotes falls back", "x=\"a;b", 0, [](ParseEngine &p, orvane::StringBuffer &o) { p.captureToCharOutsideQuotes(';', o); return true; }, true, "x=\"a", ";b"},
        {"captureThroughNoCase", "a<B>c</b>d", 4, [](ParseEngine &p, orvane::StringBuffer &o) { return p.captureThroughNoCase("</B>", o); }, true, "c</b>", "d"},
        {"captureThroughNoCase absent", "abc", 0, [](ParseEngine &p, orvane::StringBuffer &o) { return p.captureThroughNoCase("x", o); }, false, "", "abc"},
        {"matching close", "a(b)c)tail", 0, [](ParseEngine &p, orvane::StringBuffer &o) { return p.captureToMatchingClose('(', ')', 1, o); }, true, "a(b)c)", "tail"},
        {"matching close unfinished", "a(b", 0, [](ParseEngine &p, orvane::StringBuffer &o) { return p.captureToMatchingClose('(', ')', 1, o); }, false, "a(b", ""},
        {"matching close depth 0", "a)b", 0, [](ParseEngine &p, orvane::StringBuffer &o) { return p.captureToMatchingClose('(', ')', 0, o); }, true, "", "a)b"},
        {"matching close open==close", "a\"b\"c", 0, [](ParseEngine &p, orvane::StringBuffer &o) { return p.captureToMatchingClose('"', '"', 1, o); }, true, "a\"", "b\"c"},
        {"skipChars", " \t\r\nx ", 0, [](ParseEngine &p, orvane::StringBuffer &) { p.skipChars(" \t\r\n"); return true; }, true, "", "x "},
        {"skipChars null set", "  x", 0, [](ParseEngine &p, orvane::StringBuffer &) { p.skipChars(nullptr); return true; }, true, "", "  x"},
        {"skipChars4", "--==+x", 0, [](ParseEngine &p, orvane::StringBuffer &) { p.skipChars4('-', '=', '+', '+'); return true; }, true, "", "x"},
    };
    for (const StepCase &c : cases) {
        SCOPED_TRACE(c.name);
        ParseEngine p;
        p.setString(c.text);
        p.setPosition(c.startAt);
        orvane::StringBuffer out;
        EXPECT_EQ(c.step(p, out), c.result);
        EXPECT_STREQ(out.getString(), c.captured);
        EXPECT_STREQ(p.rest(), c.restAfter);
    }
}

TEST(ParseEngineTest, CapturesAppendToOutput)
{
    ParseEngine p;
    p.setString("b;c");
    orvane::StringBuffer out("a");
    p.captureToChar(';', out);
    EXPECT_STREQ(out.getString(), "ab");
}

TEST(ParseEngineTest, CursorStopsAtEnd)
{
    ParseEngine p;
    p.setString("ab");
    EXPECT_EQ(p.nextChar(), 'a');
    EXPECT_EQ(p.nextChar(), 'b');
    EXPECT_TRUE(p.atEnd());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(p.nextChar(), 0);
    EXPECT_EQ(p.position(), 2);
    EXPECT_EQ(p.skipN(10), 0u);
    p.setPosition(1000);
    EXPECT_EQ(p.position(), 2);
    p.setPosition(-5);
    EXPECT_EQ(p.peek(), 'a');
    EXPECT_EQ(p.peekAhead(1), 'b');
    EXPECT_EQ(p.peekAhead(2), 0);
    EXPECT_EQ(p.peekAhead(50), 0);
}

TEST(ParseEngineTest, ByteBufferTextDropsTrailingNulsAndStopsAtInnerNul)
{
    DataBuffer db;
    const char bytes[] = {'a', 'b', 0, 'c', 0, 0};
    db.append(bytes, sizeof bytes);
    ParseEngine p(db);
    EXPECT_EQ(p.text().length(), 4u);
    orvane::StringBuffer out;
    p.captureToChar('c', out);
    EXPECT_STREQ(out.getString(), "ab");
    EXPECT_TRUE(p.atEnd());
    EXPECT_FALSE(p.seekPast("c"));
}

TEST(ParseEngineTest, AppendDataKeepsCursorAndLaterScansSeeNewText)
{
    ParseEngine p;
    EXPECT_TRUE(p.atEnd());
    EXPECT_FALSE(p.appendData(nullptr, 3));
    EXPECT_FALSE(p.appendData("x", 0));
    ASSERT_TRUE(p.appendData("<a>", 3));
    EXPECT_TRUE(p.seekPast("<a>"));
    // Enough text to move the buffer to the heap: the cursor's base must follow it.
    const std::string more(500, 'z');
    ASSERT_TRUE(p.appendData(more.data(), (uint32_t)more.size()));
    ASSERT_TRUE(p.appendData("</a>", 4));
    orvane::StringBuffer out;
    EXPECT_TRUE(p.captureThroughNoCase("</A>", out));
    EXPECT_EQ(out.length(), 504u);
    EXPECT_TRUE(p.atEnd());
}

TEST(ParseEngineTest, RemoveCharFromRestLeavesReadText)
{
    ParseEngine p;
    p.setString("a\rb\r\nc\r");
    p.skipN(2);
    p.removeCharFromRest('\r');
    EXPECT_STREQ(p.text().getString(), "a\rb\nc");
    EXPECT_STREQ(p.rest(), "b\nc");
}

TEST(ParseEngineTest, StartsWith)
{
    ParseEngine p;
    p.setString("x<![CDATA[y");
    p.skipN(1);
    EXPECT_TRUE(p.startsWith("<![CDATA["));
    EXPECT_FALSE(p.startsWith("<![cdata["));
    EXPECT_TRUE(p.startsWithNoCase("<![cdata["));
    EXPECT_FALSE(p.startsWith("<![CDATA[yz"));
    EXPECT_FALSE(p.startsWith(""));
    EXPECT_FALSE(p.startsWithNoCase(nullptr));
}

}  // namespace
