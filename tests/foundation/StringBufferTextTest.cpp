// orvane::StringBuffer text operations: appends (NUL handling, numbers, hex), comparisons,
// searches, extraction, in-place edits, replacing and splitting - as tables of cases.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"

using orvane::StringBuffer;

namespace {

std::string text(const StringBuffer &sb) { return std::string(sb.getString(), sb.length()); }

TEST(StringBufferAppend, BytesAndNuls)
{
    StringBuffer sb;
    EXPECT_TRUE(sb.appendN("ab\0\0", 4));
    EXPECT_EQ(sb.length(), 2u);
    StringBuffer zeros;
    EXPECT_TRUE(zeros.appendN("\0\0\0", 3));
    EXPECT_EQ(zeros.length(), 0u);
    EXPECT_TRUE(sb.appendChar('\0'));  // a single NUL byte counts
    EXPECT_EQ(sb.length(), 3u);
    EXPECT_TRUE(sb.appendN(nullptr, 5));
    EXPECT_TRUE(sb.append(nullptr));
    EXPECT_TRUE(sb.append2("x", nullptr));
    EXPECT_TRUE(sb.append3(nullptr, "y", "z"));
    EXPECT_EQ(text(sb), std::string("ab\0xyz", 6));
    EXPECT_TRUE(sb.appendTwoChars('1', '2'));
    EXPECT_TRUE(sb.appendThreeChars('3', '4', '5'));
    EXPECT_EQ(text(sb), std::string("ab\0xyz12345", 11));

    DataBuffer db;
    db.append("cd\0", 3);
    StringBuffer fromDb("x");
    EXPECT_TRUE(fromDb.appendDb(db));
    EXPECT_EQ(text(fromDb), "xcd");

    StringBuffer self("same");
    EXPECT_FALSE(self.appendSb(self));
    EXPECT_EQ(text(self), "same");
    StringBuffer empty;
    EXPECT_TRUE(self.appendSb(empty));
    std::string s81(81, 'q');
    StringBuffer src(s81.c_str());
    EXPECT_TRUE(empty.appendSb(src));
    EXPECT_TRUE(empty.isInline());  // 81 bytes never touch the heap
    EXPECT_TRUE(empty.equalsSb(src));
}

TEST(StringBufferAppend, NumbersAndHex)
{
    struct Case {
        std::function<bool(StringBuffer &)> op;
        const char *out;
    };
    const unsigned char two[] = {0x0A, 0x1B};
    const Case cases[] = {
        {[](StringBuffer &s) { return s.appendInt(INT32_MIN); }, "-2147483648"},
        {[](StringBuffer &s) { return s.appendInt(-5); }, "-5"},
        {[](StringBuffer &s) { return s.appendUint(4294967295u); }, "4294967295"},
        {[](StringBuffer &s) { return s.appendInt64(INT64_MIN); }, "-9223372036854775808"},
        {[](StringBuffer &s) { return s.appendHexValue(0x1F, false, 4); }, "001F"},
        {[](StringBuffer &s) { return s.appendHexValue(0x1F, false, 0); }, "1F"},
        {[](StringBuffer &s) { return s.appendHexValue(0x1F, true, 0); }, "1f"},
        {[](StringBuffer &s) { return s.appendHexValue(0x12345678, false, 2); }, "78"},
        {[](StringBuffer &s) { return s.appendHexValue(0xABC, true, 8); }, "00000abc"},
        {[](StringBuffer &s) { return s.appendHexValue(0, false, 3); }, "0"},
        {[&](StringBuffer &s) { return s.appendHexBytes(two, 2, true); }, " 0A 1B"},
        {[&](StringBuffer &s) { return s.appendHexBytes(two, 2, false); }, "0A1B"},
        {[](StringBuffer &s) { return s.appendNameEqInt("n", -3); }, "n=-3"},
        {[](StringBuffer &s) { return s.appendNameEqInt(nullptr, 7); }, "=7"},
        {[](StringBuffer &s) { return s.appendNameEqQuoted("k", "a\"b\""); }, "k=\"a\\\"b\\\"\""},
        {[](StringBuffer &s) { return s.appendNameEqQuoted("", nullptr); }, "=\"\""},
        {[](StringBuffer &s) { return s.appendUntilWhitespace("tok\tmore") == 3; }, "tok"},
        {[](StringBuffer &s) { return s.appendUntilWhitespace(" lead") == 0; }, ""},
        {[](StringBuffer &s) { return s.prepend("pre-"); }, "pre-"},
    };
    int i = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(i++);
        StringBuffer sb;
        EXPECT_TRUE(c.op(sb));
        EXPECT_EQ(text(sb), c.out);
    }
    StringBuffer sb("body");
    EXPECT_TRUE(sb.prepend("head:"));
    EXPECT_TRUE(sb.prepend(sb.getString() + 5));  // from our own text
    EXPECT_EQ(text(sb), "bodyhead:body");
}

TEST(StringBufferAppend, HexBytesAcrossFlushesAndDump)
{
    std::mt19937 rng(77);
    std::vector<unsigned char> bytes(1000);
    for (auto &b : bytes)
        b = (unsigned char)rng();
    std::string spaced, dump;
    char tmp[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(tmp, sizeof tmp, "%02X", bytes[i]);
        spaced += std::string(" ") + tmp;
        dump += tmp;
        if ((i + 1) % 16 == 0)
            dump += '\n';
        else if ((i + 1) % 2 == 0)
            dump += ' ';
    }
    StringBuffer a, b;
    EXPECT_TRUE(a.appendHexBytes(bytes.data(), (uint32_t)bytes.size(), true));
    EXPECT_EQ(text(a), spaced);
    EXPECT_TRUE(b.appendHexDump(bytes.data(), (uint32_t)bytes.size()));
    EXPECT_EQ(text(b), dump);

    StringBuffer d;
    std::vector<unsigned char> eighteen(18, 0xAB);
    d.appendHexDump(eighteen.data(), 18);
    EXPECT_EQ(text(d), "ABAB ABAB ABAB ABAB ABAB ABAB ABAB ABAB\nABAB ");
}

TEST(StringBufferAppend, SystemErrorText)
{
    StringBuffer unknown;
    EXPECT_TRUE(unknown.appendWindowsErrorText(987654321u));
    EXPECT_EQ(text(unknown), "x");
    StringBuffer known("  ");
    EXPECT_TRUE(known.appendWindowsErrorText(2));
    EXPECT_EQ(text(known), std::strerror(2));  // whole buffer trimmed
}

TEST(StringBufferCompare, Table)
{
    struct Case {
        const char *buf;
        std::function<bool(const StringBuffer &)> op;
        bool expect;
        const char *what;
    };
    const Case cases[] = {
        {"", [](auto &s) { return s.equals(nullptr); }, true, "equals null on empty"},
        {"a", [](auto &s) { return s.equals(nullptr); }, false, "equals null on text"},
        {"AbC", [](auto &s) { return s.equalsNoCase("aBc"); }, true, "equalsNoCase"},
        {"", [](auto &s) { return s.equalsNoCaseLen("", 0); }, false, "equalsNoCaseLen empty string"},
        {"", [](auto &s) { return s.equalsNoCaseLen(nullptr, 0); }, true, "equalsNoCaseLen null"},
        {"abc", [](auto &s) { return s.equalsNoCaseLen("ABCD", 3); }, true, "equalsNoCaseLen prefix"},
        {"abc", [](auto &s) { return s.equalsNoCaseLen("ABC", 2); }, false, "equalsNoCaseLen length"},
        {"abc", [](auto &s) { return s.compare("abd") < 0; }, true, "compare"},
        {"abc", [](auto &s) { return s.compareNoCase("ABC") == 0; }, true, "compareNoCase"},
        {"abc", [](auto &s) { return s.compare(nullptr) > 0; }, true, "compare null"},
        {"abc", [](auto &s) { return s.beginsWith(""); }, true, "beginsWith empty"},
        {"abc", [](auto &s) { return s.beginsWith(nullptr); }, false, "beginsWith null"},
        {"abc", [](auto &s) { return s.beginsWith("abcd"); }, false, "beginsWith longer"},
        {"abc", [](auto &s) { return s.beginsWithNoCase("AB"); }, true, "beginsWithNoCase"},
        {"abc", [](auto &s) { return s.beginsWithN("abX", 2); }, true, "beginsWithN"},
        {"abc", [](auto &s) { return s.beginsWithN("x", 0); }, true, "beginsWithN 0"},
        {"abc", [](auto &s) { return s.beginsWithNoCaseN("ABx", 3); }, false, "beginsWithNoCaseN"},
        {"abc", [](auto &s) { return s.endsWith("bc"); }, true, "endsWith"},
        {"abc", [](auto &s) { return s.endsWith("xabc"); }, false, "endsWith longer"},
        {"abc", [](auto &s) { return s.endsWith(""); }, true, "endsWith empty"},
        {"abc", [](auto &s) { return s.endsWith(nullptr); }, false, "endsWith null"},
        {"abC", [](auto &s) { return s.endsWithNoCase("Bc"); }, true, "endsWithNoCase"},
        {"file.TXT", [](auto &s) { return s.matchesWildcard("*.txt", false); }, true, "wildcard"},
        {"file.TXT", [](auto &s) { return s.matchesWildcard(nullptr, false); }, false, "wildcard null"},
        {"ab\xC3", [](auto &s) { return s.is7bit(2); }, true, "is7bit prefix"},
        {"ab\xC3", [](auto &s) { return s.is7bit(0); }, false, "is7bit all"},
        {"", [](auto &s) { return s.is7bit(0); }, true, "is7bit empty"},
        {" -42x", [](auto &s) { return s.intValue() == -42; }, true, "intValue"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StringBuffer sb(c.buf);
        EXPECT_EQ(c.op(sb), c.expect);
    }
    StringBuffer a("Same"), b("sAME");
    EXPECT_TRUE(a.equalsSbNoCase(b));
    EXPECT_FALSE(a.equalsSb(b));
}

TEST(StringBufferSearch, Table)
{
    StringBuffer sb("a,b;c,\xE9T\xE9");
    EXPECT_TRUE(sb.containsChar(';'));
    EXPECT_FALSE(sb.containsChar(0));
    EXPECT_TRUE(sb.containsAnyChar("xyz;"));
    EXPECT_FALSE(sb.containsAnyChar("xyz"));
    EXPECT_FALSE(sb.containsAnyChar(""));
    EXPECT_TRUE(sb.containsSubstring("b;c"));
    EXPECT_FALSE(sb.containsSubstring(nullptr));
    EXPECT_TRUE(sb.containsSubstringNoCase("\xC9t\xC9"));  // Latin-1 upper rule
    EXPECT_EQ(sb.findChar(','), sb.getString() + 1);
    EXPECT_EQ(sb.findLastChar(','), sb.getString() + 5);
    EXPECT_EQ(sb.findChar('#'), nullptr);
    EXPECT_EQ(sb.findSubstring("c,"), sb.getString() + 4);
    EXPECT_EQ(sb.countChar(','), 2u);
    StringBuffer empty;
    EXPECT_FALSE(empty.containsChar('a'));
    EXPECT_EQ(empty.findChar('a'), nullptr);

    StringBuffer high("\x81\x82\x85\x8C\x8D\xA4\xA9\xAA\xAE\xAF\xBF\xC0z");
    uint32_t all = 0, subset = 0;
    high.countHighBytes(&all, &subset);
    EXPECT_EQ(all, 12u);
    EXPECT_EQ(subset, 7u);  // 81 85 8C A4 AA AF BF
}

TEST(StringBufferExtract, Table)
{
    StringBuffer out;
    StringBuffer html("x<a>inner</a>y");
    EXPECT_TRUE(html.getBetween("<a>", "</a>", out));
    EXPECT_EQ(text(out), "inner");
    EXPECT_FALSE(html.getBetween("<b>", "</a>", out));
    EXPECT_FALSE(html.getBetween("", "</a>", out));

    // Whole names only: "id" is not found inside "uid".
    struct P {
        const char *text, *name, *value;
        bool found;
    };
    const P params[] = {
        {"uid=7; id=9", "id", "9", true}, {"uid=7;id=9;x=1", " id\t", "9", true},
        {"id=3", "id", "3", true},        {"uid=7", "id", "", false},
        {"a=1; b=", "b", "", true},       {"http=h:80;https=h:443", "https", "h:443", true},
    };
    for (const P &p : params) {
        SCOPED_TRACE(std::string(p.text) + " / " + p.name);
        StringBuffer sb(p.text), v("stale");
        EXPECT_EQ(sb.getParamValue(p.name, v), p.found);
        EXPECT_EQ(text(v), p.value);
    }

    StringBuffer line("key: value\r\nrest");
    StringBuffer cap;
    uint32_t pos = 0;
    EXPECT_TRUE(line.captureToSubstring(5, "\r\n", &pos, cap));
    EXPECT_EQ(pos, 5u);
    EXPECT_EQ(text(cap), "value");
    EXPECT_FALSE(line.captureToSubstring(100, "\r\n", &pos, cap));
    EXPECT_FALSE(line.captureToSubstring(0, nullptr, &pos, cap));

    StringBuffer before, after;
    StringBuffer kv("name:val:ue");
    EXPECT_TRUE(kv.splitAtFirstChar(':', before, after));
    EXPECT_EQ(text(before), "name");
    EXPECT_EQ(text(after), "val:ue");
    EXPECT_FALSE(kv.splitAtFirstChar('#', before, after));

    StringBuffer path("a/b/c.txt"), last;
    EXPECT_TRUE(path.popAfterLastChar('/', last));
    EXPECT_EQ(text(last), "c.txt");
    EXPECT_EQ(text(path), "a/b");

    StringBuffer ln("junk");
    EXPECT_EQ(ln.setFromLine("Abc\r\nxyz", false, true), 3u);
    EXPECT_EQ(text(ln), "abc");
    EXPECT_EQ(ln.setFromLine("  Hi  \nx", true, false), 6u);
    EXPECT_EQ(text(ln), "Hi");
    EXPECT_EQ(ln.setFromLine("\rabc", true, true), 0u);
    EXPECT_EQ(ln.setFromLine(nullptr, true, true), 0u);

    StringBuffer nv(" a = \"x y\" "), name("old"), value("old");
    nv.splitNameEqValue(name, value, true);
    EXPECT_EQ(text(name), "a");
    EXPECT_EQ(text(value), "x y");
    StringBuffer noEq("\t just a name ");
    noEq.splitNameEqValue(name, value, false);
    EXPECT_EQ(text(name), "just a name");
    EXPECT_EQ(text(value), "");
}

// An in-place edit: input, operation returning a count (or 0), expected text and count.
struct EditCase {
    const char *what;
    std::string input;
    std::function<uint32_t(StringBuffer &)> op;
    std::string output;
    uint32_t result;
};

void runEdits(const std::vector<EditCase> &cases)
{
    for (const EditCase &c : cases) {
        SCOPED_TRACE(c.what);
        StringBuffer sb;
        ASSERT_TRUE(sb.appendN(c.input.data(), (uint32_t)c.input.size()));
        EXPECT_EQ(c.op(sb), c.result);
        EXPECT_EQ(text(sb), c.output);
        EXPECT_EQ(sb.getString()[sb.length()], 0);
    }
}

TEST(StringBufferEdit, RemovingAndCutting)
{
    runEdits({
        {"removeChar", "a-b-c-", [](auto &s) { return s.removeChar('-'); }, "abc", 3},
        {"removeCharFrom", "a-b-c",
         [](auto &s) {
             s.removeCharFrom('-', 2);
             return 0u;
         },
         "a-bc", 0},
        {"removeCharFrom past end", "a-b",
         [](auto &s) {
             s.removeCharFrom('-', 3);
             return 0u;
         },
         "a-b", 0},
        {"removeChunk", "abcdef", [](auto &s) { return s.removeChunk(1, 3); }, "aef", 3},
        {"removeChunk too long", "abcde", [](auto &s) { return s.removeChunk(2, 10); }, "abcde", 5},
        {"dropHighBytes", "a\xC3\xA9z",
         [](auto &s) {
             s.dropHighBytes();
             return 0u;
         },
         "az", 0},
        {"keepDigitsAndSpaces", "+1 (555) 12-3",
         [](auto &s) {
             s.keepDigitsAndSpaces();
             return 0u;
         },
         "1 555 123", 0},
        {"removeNonTokenChars", "a b!c-d.e:f_g/h\xE9",
         [](auto &s) {
             s.removeNonTokenChars();
             return 0u;
         },
         "ab!c-d.e:f_gh\xE9", 0},
        {"chopAtFirstChar", "a?b?c", [](auto &s) { return (uint32_t)s.chopAtFirstChar('?'); }, "a", 1},
        {"chopAtLastChar", "a?b?c", [](auto &s) { return (uint32_t)s.chopAtLastChar('?'); }, "a?b", 1},
        {"chopAtLastChar absent", "abc", [](auto &s) { return (uint32_t)s.chopAtLastChar('?'); }, "abc", 0},
        {"chopAtSubstring", "ab--cd--e", [](auto &s) { return (uint32_t)s.chopAtSubstring("--", false); }, "ab", 1},
        {"chopAtSubstring keep", "ab--cd", [](auto &s) { return (uint32_t)s.chopAtSubstring("--", true); }, "ab--", 1},
        {"chopAtSubstring empty", "ab", [](auto &s) { return (uint32_t)s.chopAtSubstring("", true); }, "ab", 0},
        {"stripDirectory", "c:/dir/file.txt",
         [](auto &s) {
             s.stripDirectory();
             return 0u;
         },
         "file.txt", 0},
        {"stripDirectory trailing", "dir\\",
         [](auto &s) {
             s.stripDirectory();
             return 0u;
         },
         "", 0},
        {"stripDirectory none", "file",
         [](auto &s) {
             s.stripDirectory();
             return 0u;
         },
         "file", 0},
        {"stripDirectory mixed", "a\\b/c",
         [](auto &s) {
             s.stripDirectory();
             return 0u;
         },
         "c", 0},
    });
}

TEST(StringBufferEdit, TrimCaseLineEndings)
{
    runEdits({
        {"trimWhitespace", " \t a b \r\n", [](auto &s) { return s.trimWhitespace(); }, "a b", 6},
        {"trimWhitespace all", " \r\n ", [](auto &s) { return s.trimWhitespace(); }, "", 4},
        {"trimTrailingCRLF", "ab \r\n\n", [](auto &s) { return s.trimTrailingCRLF(); }, "ab ", 3},
        {"collapseWhitespace", " a \t\r\n b ", [](auto &s) { return s.collapseWhitespace(); }, " a b ", 4},
        {"toUpperCase", "ab\xF7\xFF\xE9z",
         [](auto &s) {
             s.toUpperCase();
             return 0u;
         },
         "AB\xF7\xFF\xC9Z", 0},
        {"toLowerCase", "AB\xD7\xC9\xE9Z",
         [](auto &s) {
             s.toLowerCase();
             return 0u;
         },
         "ab\xD7\xE9\xE9z", 0},
        {"toCRLF", "a\rb\nc\r\n", [](auto &s) { return s.toCRLF(); }, "a\r\nb\r\nc\r\n", 2},
        {"toCRLF none", "a\r\nb", [](auto &s) { return s.toCRLF(); }, "a\r\nb", 0},
        {"toCRLF lone at end", "x\r", [](auto &s) { return s.toCRLF(); }, "x\r\n", 1},
        {"toLF", "a\r\nb\rc\r\n", [](auto &s) { return s.toLF(); }, "a\nb\rc\n", 2},
        {"base64UrlToStd", "a-b_c",
         [](auto &s) {
             s.base64UrlToStd();
             return 0u;
         },
         "a+b/c", 0},
    });
    // toCRLF across the local chunk size.
    std::string many, expect;
    for (int i = 0; i < 500; ++i) {
        many += "ab\n";
        expect += "ab\r\n";
    }
    StringBuffer sb(many.c_str());
    EXPECT_EQ(sb.toCRLF(), 500u);
    EXPECT_EQ(text(sb), expect);
}

TEST(StringBufferEdit, Replacing)
{
    runEdits({
        {"replaceChar", "a.b.c", [](auto &s) { return s.replaceChar('.', '/'); }, "a/b/c", 2},
        // Multi-byte text: `from` and `to` are ANSI (1252) characters replaced in the UTF-8 text.
        {"multibyte ascii text", "a/b",
         [](auto &s) {
             s.replaceCharMultiByte('/', '-');
             return 0u;
         },
         "a-b", 0},
        {"multibyte utf-8 text", "\xE4\xB8\xAD/\xE6\x96\x87/",
         [](auto &s) {
             s.replaceCharMultiByte('/', '\\');
             return 0u;
         },
         "\xE4\xB8\xAD\\\xE6\x96\x87\\", 0},
        {"multibyte to ansi euro", "\xC3\xA9/",
         [](auto &s) {
             s.replaceCharMultiByte('/', '\x80');
             return 0u;
         },
         "\xC3\xA9\xE2\x82\xAC", 0},
        {"multibyte keeps the mark", "\xEF\xBB\xBF\xC3\xA9/",
         [](auto &s) {
             s.replaceCharMultiByte('/', '-');
             return 0u;
         },
         "\xEF\xBB\xBF\xC3\xA9-", 0},
        // 0xE9 occurs as a lead byte, but the text has no e-acute: nothing changes.
        {"multibyte byte but no character", "\xE9\x80\x80!",
         [](auto &s) {
             s.replaceCharMultiByte('\xE9', 'e');
             return 0u;
         },
         "\xE9\x80\x80!", 0},
        {"multibyte absent byte", "\xFF\xFE z",
         [](auto &s) {
             s.replaceCharMultiByte('/', '-');
             return 0u;
         },
         "\xFF\xFE z", 0},
        {"multibyte from 0", "\xC3\xA9",
         [](auto &s) {
             s.replaceCharMultiByte(0, '-');
             return 0u;
         },
         "\xC3\xA9", 0},
        {"multibyte empty", "",
         [](auto &s) {
             s.replaceCharMultiByte('a', 'b');
             return 0u;
         },
         "", 0},
        {"replaceFiveChars", "a<b>c&d\"e'f",
         [](auto &s) {
             s.replaceFiveChars("<>&\"'", '_');
             return 0u;
         },
         "a_b_c_d_e_f", 0},
        {"replaceStringWithChar", "a&amp;b&amp;", [](auto &s) { return s.replaceStringWithChar("&amp;", '&'); }, "a&b&",
         2},
        {"replaceStringWithChar empty", "abc", [](auto &s) { return s.replaceStringWithChar("", '&'); }, "abc", 0},
        {"replaceAll shrink", "aaaa", [](auto &s) { return s.replaceAll("aa", "a"); }, "aa", 2},
        {"replaceAll delete", "banana", [](auto &s) { return s.replaceAll("a", ""); }, "bnn", 3},
        {"replaceAll null", "banana", [](auto &s) { return s.replaceAll("a", nullptr); }, "bnn", 3},
        {"replaceAll grow", "a.b.c", [](auto &s) { return s.replaceAll(".", "::"); }, "a::b::c", 2},
        {"replaceAll same length", "x1x1", [](auto &s) { return s.replaceAll("1", "2"); }, "x2x2", 2},
        {"replaceAll none", "abc", [](auto &s) { return s.replaceAll("z", "y"); }, "abc", 0},
        {"replaceAll empty find", "abc", [](auto &s) { return s.replaceAll("", "y"); }, "abc", 0},
        {"replaceAllNoCase", "Ab\xE9X ab\xC9x", [](auto &s) { return s.replaceAllNoCase("AB\xC9X", "-"); }, "- -", 2},
        {"replaceFirst", "one two one", [](auto &s) { return (uint32_t)s.replaceFirst("one", "1", false); },
         "1 two one", 1},
        {"replaceFirst noCase", "ONE two", [](auto &s) { return (uint32_t)s.replaceFirst("one", "1", true); }, "1 two",
         1},
        {"replaceFirst null replacement", "abc", [](auto &s) { return (uint32_t)s.replaceFirst("b", nullptr, false); },
         "abc", 1},
        {"replaceFirst absent", "abc", [](auto &s) { return (uint32_t)s.replaceFirst("z", "y", false); }, "abc", 0},
        {"replaceLast", "aaa", [](auto &s) { return (uint32_t)s.replaceLast("aa", "X"); }, "Xa", 1},
        {"replaceLast later", "ab-ab-ab", [](auto &s) { return (uint32_t)s.replaceLast("ab", "long text"); },
         "ab-ab-long text", 1},
        {"replaceBetween", "<a>x</a>", [](auto &s) { return (uint32_t)s.replaceBetween("<a>", "</a>", "y", false); },
         "<a>y</a>", 1},
        {"replaceBetween drop", "<a>x</a>",
         [](auto &s) { return (uint32_t)s.replaceBetween("<a>", "</a>", "y", true); }, "y", 1},
        {"replaceBetween missing", "<a>x", [](auto &s) { return (uint32_t)s.replaceBetween("<a>", "</a>", "y", true); },
         "<a>x", 0},
    });
}

TEST(StringBufferEdit, ReplaceAllAgainstStdString)
{
    std::mt19937 rng(4242);
    SCOPED_TRACE("seed 4242");
    const char *finds[] = {"ab", "a", "abc", "bb"};
    const char *repls[] = {"", "X", "0123456789", "ab"};
    for (int round = 0; round < 300; ++round) {
        std::string s;
        size_t n = rng() % 400;
        for (size_t i = 0; i < n; ++i)
            s += (char)('a' + rng() % 3);
        const char *f = finds[rng() % 4];
        const char *r = repls[rng() % 4];
        std::string ref = s;
        uint32_t refCount = 0;
        for (size_t pos = 0; (pos = ref.find(f, pos)) != std::string::npos; pos += std::strlen(r), ++refCount)
            ref.replace(pos, std::strlen(f), r);
        StringBuffer sb(s.c_str());
        SCOPED_TRACE(s + " / " + f + " / " + r);
        EXPECT_EQ(sb.replaceAll(f, r), refCount);
        EXPECT_EQ(text(sb), ref);
    }
}

struct SplitCase {
    const char *what;
    std::string input;
    std::function<bool(const StringBuffer &, ExtPtrArraySb &)> op;
    std::vector<std::string> pieces;
};

TEST(StringBufferSplit, Table)
{
    const std::vector<SplitCase> cases = {
        {"empty pieces", "a,,b,", [](auto &s, auto &a) { return s.split(a, ',', false, false); }, {"a", "", "b", ""}},
        {"empty text", "", [](auto &s, auto &a) { return s.split(a, ',', false, false); }, {}},
        {"only delimiter", ",", [](auto &s, auto &a) { return s.split(a, ',', false, false); }, {"", ""}},
        {"quotes", "x \"a,b\" y", [](auto &s, auto &a) { return s.split(a, ',', true, false); }, {"x \"a,b\" y"}},
        {"quotes off",
         "x \"a,b\" y",
         [](auto &s, auto &a) { return s.split(a, ',', false, false); },
         {"x \"a", "b\" y"}},
        {"escapes", "a\\,b,c", [](auto &s, auto &a) { return s.split(a, ',', false, true); }, {"a\\,b", "c"}},
        {"escaped quote", "\\\"a,b", [](auto &s, auto &a) { return s.split(a, ',', true, true); }, {"\\\"a", "b"}},
        {"any char",
         "a b;c",
         [](auto &s, auto &a) { return s.splitOnAnyChar(a, " ;", false, false); },
         {"a", "b", "c"}},
        {"line endings",
         "a\r\nb\nc\r\rd",
         [](auto &s, auto &a) { return s.splitOnLineEndings(a, false, false); },
         {"a", "b", "c", "", "d"}},
        {"lines", "a\r\nb\n\rc", [](auto &s, auto &a) { return s.splitLines(a); }, {"a", "b", "", "c"}},
        {"lines trailing", "a\n", [](auto &s, auto &a) { return s.splitLines(a); }, {"a", ""}},
    };
    for (const SplitCase &c : cases) {
        SCOPED_TRACE(c.what);
        StringBuffer sb(c.input.c_str());
        ExtPtrArraySb arr;
        arr.m_ownsObjects = true;
        EXPECT_TRUE(c.op(sb, arr));
        ASSERT_EQ((size_t)arr.getSize(), c.pieces.size());
        for (size_t i = 0; i < c.pieces.size(); ++i)
            EXPECT_EQ(text(*arr.sbAt((int)i)), c.pieces[i]) << i;
    }
}

TEST(StringBufferSplit, LongPiecesAcrossLocalBlock)
{
    std::string a(2000, 'a'), b(300, 'b');
    StringBuffer sb((a + "|" + b).c_str());
    for (bool anyChar : {false, true}) {
        SCOPED_TRACE(anyChar);
        ExtPtrArraySb arr;
        arr.m_ownsObjects = true;
        ASSERT_TRUE(anyChar ? sb.splitOnAnyChar(arr, "|", false, false) : sb.split(arr, '|', false, false));
        ASSERT_EQ(arr.getSize(), 2);
        EXPECT_EQ(text(*arr.sbAt(0)), a);
        EXPECT_EQ(text(*arr.sbAt(1)), b);
        // split shrinks each piece; splitOnAnyChar leaves the growth slack.
        if (anyChar) {
            EXPECT_GT(arr.sbAt(0)->heapSize(), 2000u + 256);
        } else {
            EXPECT_EQ(arr.sbAt(0)->heapSize(), 2001u);
        }
    }
}

}  // namespace
