// String buffer representation changes: the four percent-encoders against python3's
// urllib.parse.quote, XML escaping both ways, named binary decoding, code-page conversion
// (with the US-ASCII fault), file loading with byte-order marks, the byte unshuffle against an
// independent python3 version of the same algorithm, scrambled literals and placeholders.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "foundation/_ovHashMap.h"
#include "foundation/_ovLogger.h"
#include "support/PythonPeer.h"
#include "support/TestSupport.h"
#include "text/UnicodeTransform.h"

using orvane::StringBuffer;

namespace {

std::string str(const StringBuffer &sb) { return std::string(sb.getString(), sb.length()); }

void setTo(StringBuffer &sb, const std::string &s)
{
    sb.clear();
    sb.appendN(s.data(), uint32_t(s.size()));
}

enum Encoder { kUrl, kPath, kPlus, kSubDelims };

std::string percent(const std::string &s, Encoder e)
{
    StringBuffer sb;
    setTo(sb, s);
    bool ok = false;
    switch (e) {
    case kUrl: ok = sb.percentEncodeUrl(); break;
    case kPath: ok = sb.percentEncodePath(); break;
    case kPlus: ok = sb.percentEncodeSpaceAsPlus(); break;
    case kSubDelims: ok = sb.percentEncodeKeepSubDelims(); break;
    }
    EXPECT_TRUE(ok);
    return str(sb);
}

// The byte shuffle and unshuffle written from their definition, and base64, in python3.
const char *kShufflePeer = R"(
import sys, hashlib, base64
def perm(b):
    n = len(b); p = list(range(n)); s = sum(b)
    d = hashlib.md5(((n * s) % 2**64).to_bytes(8, 'little')).digest()
    j = 0
    for i in range(n):
        j = (j + p[i] + d[i % 16]) % n
        p[i], p[j] = p[j], p[i]
    return p
def unshuffle(b):
    b = bytearray(b)
    if len(b) < 2: return bytes(b)
    p = perm(b)
    for i in range(len(b) - 1, 0, -1): b[i], b[p[i]] = b[p[i]], b[i]
    b[0], b[p[0]] = b[p[0]], b[0]
    return bytes(b)
def shuffle(b):
    b = bytearray(b)
    if len(b) < 2: return bytes(b)
    p = perm(b)
    b[0], b[p[0]] = b[p[0]], b[0]
    for i in range(1, len(b)): b[i], b[p[i]] = b[p[i]], b[i]
    return bytes(b)
for line in sys.stdin:
    mode, hx = (line.split() + [''])[:2]
    b = bytes.fromhex(hx)
    out = unshuffle(b) if mode == 'u' else shuffle(base64.b64encode(b))
    print(out.hex() or '-')
)";

}  // namespace

TEST(StringBufferTransform, PercentEncodersFixedCases)
{
    struct Case {
        std::string in, url, path, plus, subDelims;
    };
    const Case cases[] = {
        {"a b?c=d", "a%20b?c=d", "a%20b%3Fc%3Dd", "a+b?c=d", "a%20b%3Fc=d"},
        {"a b#", "a%20b%23", "a%20b%23", "a+b%23", "a%20b%23"},
        {"\xc3\xa9", "%C3%A9", "%C3%A9", "%C3%A9", "%C3%A9"},
        {"\xc3"
         "A",
         "%C3%41", "%C3%41", "%C3%41", "%C3%41"},
        {"x\xe2\x82", "x%E2%82", "x%E2%82", "x%E2%82", "x%E2%82"},
        {"\x80*,;&", "%80%2A%2C%3B&", "%80%2A%2C%3B%26", "%80%2A%2C%3B&", "%80*,%3B%26"},
        {"100%/~_.-", "100%/~_.-", "100%/~_.-", "100%/~_.-", "100%/~_.-"},
        {"", "", "", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testsupport::toHex(c.in.data(), c.in.size()));
        EXPECT_EQ(percent(c.in, kUrl), c.url);
        EXPECT_EQ(percent(c.in, kPath), c.path);
        EXPECT_EQ(percent(c.in, kPlus), c.plus);
        EXPECT_EQ(percent(c.in, kSubDelims), c.subDelims);
    }
    // Only spaces to change: replaced in place, no new block.
    StringBuffer sb;
    setTo(sb, std::string(100, 'a') + " b");
    const char *before = sb.getString();
    ASSERT_TRUE(sb.percentEncodeSpaceAsPlus());
    EXPECT_EQ(sb.getString(), before);
    EXPECT_EQ(str(sb), std::string(100, 'a') + "+b");
}

TEST(StringBufferTransform, PercentEncodersAgreeWithPythonQuote)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 not available";
    const std::string script = R"(
import sys, urllib.parse as u
for line in sys.stdin:
    s = bytes.fromhex(line.strip())
    print(u.quote(s, safe="%&/=?"), u.quote(s, safe="%/"), u.quote_plus(s, safe="!$%&'()/:<=>?@"),
          u.quote(s, safe="!$%'()*+,/:<=>@"))
)";
    std::mt19937 rng(8080);
    const char *pieces[] = {" ",
                            "\xc3\xa9",
                            "\xe2\x82\xac",
                            "\xf0\x9f\x98\x80",
                            "%",
                            "+",
                            "&",
                            "?",
                            "=",
                            "/",
                            "#",
                            "~",
                            "*",
                            "(",
                            "@",
                            ":",
                            ",",
                            ";",
                            "\"",
                            "'",
                            "<",
                            "!",
                            "$",
                            "\t",
                            "a",
                            "Z",
                            "9"};
    std::vector<std::string> inputs;
    std::string table;
    for (int i = 0; i < 200; ++i) {
        std::string s;
        for (int k = rng() % 30; k > 0; --k)
            s += pieces[rng() % (sizeof pieces / sizeof *pieces)];
        if (s.empty())
            s = "x";
        inputs.push_back(s);
        table += pypeer::toHex(s) + "\n";
    }
    bool ok = false;
    const auto lines = pypeer::runLines(script, table, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(inputs[i]);
        EXPECT_EQ(percent(inputs[i], kUrl) + " " + percent(inputs[i], kPath) + " " + percent(inputs[i], kPlus) + " " +
                      percent(inputs[i], kSubDelims),
                  lines[i]);
    }
}

TEST(StringBufferTransform, XmlEscapingBothWays)
{
    StringBuffer sb;
    sb.append("x");
    ASSERT_TRUE(sb.appendXmlEscaped("<a href=\"1\">&amp;</a>", 0));
    EXPECT_EQ(str(sb), "x&lt;a href=\"1\"&gt;&amp;amp;&lt;/a&gt;");
    ASSERT_TRUE(sb.appendXmlEscaped("<<stop", 1));
    EXPECT_EQ(str(sb).substr(str(sb).size() - 4), "&lt;");

    setTo(sb, "a<b>&c");
    ASSERT_TRUE(sb.encodeXmlSpecialFrom(2));
    EXPECT_EQ(str(sb), "a<b&gt;&amp;c");
    ASSERT_TRUE(sb.encodeXmlSpecialFrom(100));

    struct Case {
        const char *in;
        uint32_t offset;
        const char *out;
        uint32_t count;
    };
    const Case cases[] = {
        {"&amp;lt;", 0, "&lt;", 1},    {"&foo;", 0, "&foo;", 0}, {"&lt;&gt;&quot;&apos;&amp;", 0, "<>\"'&", 5},
        {"&lt;x&lt;", 3, "&lt;x<", 1}, {"&lt", 0, "&lt", 0},     {"abc", 3, "abc", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        setTo(sb, c.in);
        EXPECT_EQ(sb.decodeXmlSpecialFrom(c.offset), c.count);
        EXPECT_EQ(str(sb), c.out);
    }
    setTo(sb, "a&\"<>'");
    sb.escapeXmlAndQuotes();
    EXPECT_EQ(str(sb), "a&amp;&quot;&lt;&gt;'");
}

TEST(StringBufferTransform, DecodeBinaryByName)
{
    StringBuffer text, b64;
    text.append("aGk=");
    DataBuffer out;
    out.append("x", 1);
    _ovLogger log;
    ASSERT_TRUE(StringBuffer::decodeBinary(text, "base64", out, log));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(out.getData()), out.getSize()), "xhi");
    EXPECT_FALSE(StringBuffer::decodeBinary(text, "no-such-encoding", out, log));
    const std::string logged = testsupport::logText(log);
    EXPECT_NE(logged.find("Unrecognized binary encoding"), std::string::npos);
    EXPECT_NE(logged.find("binaryEncodingName"), std::string::npos);
    ASSERT_TRUE(b64.appendBase64("hi", 2));
    EXPECT_EQ(str(b64), "aGk=");
}

TEST(StringBufferTransform, ConvertEncodingCases)
{
    struct Case {
        const char *name;
        std::string in;
        int from, to;
        std::string out;
    };
    const Case cases[] = {
        {"437 ASCII untouched", "abc", 437, 65001, "abc"},
        {"437 converts with a high byte", "\x82", 437, 65001, "\xc3\xa9"},
        {"1252 to UTF-8", "caf\xe9", 1252, 65001, "caf\xc3\xa9"},
        {"UTF-8 to UTF-16 keeps its zero bytes", "A\xc3\xa9", 65001, 1200, std::string("A\0\xe9\0", 4)},
        {"same code page", "\xff", 1252, 1252, "\xff"},
        {"code page 0", "\xff", 0, 65001, "\xff"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StringBuffer sb;
        setTo(sb, c.in);
        LogNull log;
        EXPECT_TRUE(sb.convertEncoding(c.from, c.to, log));
        EXPECT_EQ(str(sb), c.out);
    }
}

// Fault: a conversion with no output copied from the empty result's null data block (caught
// by the undefined-behaviour sanitizer); the buffer must come out empty and usable.
TEST(StringBufferTransform, ConvertEncodingToNothingLeavesAnEmptyBuffer)
{
    struct Case {
        const char *name;
        std::string in;
        int from;
    };
    const Case cases[] = {
        {"lone byte as UTF-16LE", "A", 1200},
        {"lone byte as UTF-16BE", "A", 1201},
        {"truncated UTF-32", std::string("\0\0\0", 3), 12000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (bool secure : {false, true}) {
            StringBuffer sb;
            sb.setSecure(secure);
            ASSERT_TRUE(sb.appendBytes(c.in.data(), static_cast<uint32_t>(c.in.size())));
            LogNull log;
            sb.convertEncoding(c.from, 65001, log);
            EXPECT_EQ(sb.length(), 0u);
            EXPECT_STREQ(sb.getString(), "");
            ASSERT_TRUE(sb.append("ok"));
            EXPECT_EQ(str(sb), "ok");
        }
    }
}

// Fault: US-ASCII text holding a byte of 0x80 or above was passed through to UTF-8 unchanged.
TEST(StringBufferTransform, ConvertFromUsAsciiNeverYieldsInvalidUtf8)
{
    for (const std::string &in : {std::string("caf\xe9"), std::string("\x80\xff\xc3")}) {
        StringBuffer sb;
        setTo(sb, in);
        LogNull log;
        sb.convertEncoding(20127, 65001, log);
        EXPECT_TRUE(isValidUtf8(reinterpret_cast<const unsigned char *>(sb.getString()), sb.length(), 0))
            << testsupport::toHex(sb.getString(), sb.length());
        EXPECT_EQ(str(sb).substr(0, in[0] == 'c' ? 3 : 0), in.substr(0, in[0] == 'c' ? 3 : 0));
    }
}

TEST(StringBufferTransform, LoadFromFileHandlesMarks)
{
    testsupport::TempDir dir;
    struct Case {
        const char *name;
        std::string before, file, after;
    };
    const Case cases[] = {
        {"UTF-8 mark removed", "",
         "\xef\xbb\xbf"
         "A",
         "A"},
        {"only the mark is kept", "", "\xef\xbb\xbf", "\xef\xbb\xbf"},
        {"UTF-16LE", "",
         std::string("\xff\xfe"
                     "A\0\xe9\0",
                     6),
         "A\xc3\xa9"},
        {"UTF-16BE", "", std::string("\xfe\xff\0A", 4), "A"},
        {"empty file", "x", "", "x"},
        {"mark after old text stays", "x",
         "\xef\xbb\xbf"
         "A",
         "x\xef\xbb\xbf"
         "A"},
        {"binary kept whole", "", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    int i = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = dir.path() / ("f" + std::to_string(i++));
        testsupport::writeFileBytes(p, c.file.data(), c.file.size());
        StringBuffer sb;
        setTo(sb, c.before);
        XString path(p.string().c_str());
        LogNull log;
        ASSERT_TRUE(sb.loadFromFile(path, log));
        EXPECT_EQ(str(sb), c.after);
    }
    StringBuffer sb;
    sb.append("keep");
    XString missing((dir.path() / "missing").string().c_str());
    LogNull log;
    EXPECT_FALSE(sb.loadFromFile(missing, log));
    EXPECT_EQ(str(sb), "keep");
}

TEST(StringBufferTransform, UnshuffleAndLiteralsAgreeWithPython)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 not available";
    std::mt19937 rng(5150);
    std::vector<std::string> texts = {"ab", "abc", std::string(300, 'z')};
    for (int i = 0; i < 40; ++i) {
        std::string s(rng() % 200 + 2, '\0');
        for (auto &ch : s)
            ch = char(rng() % 95 + 32);
        texts.push_back(s);
    }
    const std::vector<std::string> plains = {"secret", "user=admin;x", "\xc3\xa9t\xc3\xa9", "a"};
    std::string table;
    for (const auto &t : texts)
        table += "u " + pypeer::toHex(t) + "\n";
    for (const auto &p : plains)
        table += "s " + pypeer::toHex(p) + "\n";
    bool ok = false;
    const auto lines = pypeer::runLines(kShufflePeer, table, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), texts.size() + plains.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        StringBuffer sb;
        setTo(sb, texts[i]);
        sb.unshuffleBytes();
        EXPECT_EQ(str(sb), pypeer::fromHex(lines[i]));
    }
    for (size_t i = 0; i < plains.size(); ++i) {
        SCOPED_TRACE(plains[i]);
        const std::string literal = pypeer::fromHex(lines[texts.size() + i]);
        StringBuffer sb;
        sb.append("<");
        ASSERT_TRUE(sb.appendDecodedLiteral(literal.c_str()));
        EXPECT_EQ(str(sb), "<" + plains[i]);
        EXPECT_TRUE(sb.containsDecodedLiteral(literal.c_str()));
        StringBuffer other;
        other.append("nothing here");
        EXPECT_FALSE(other.containsDecodedLiteral(literal.c_str()));
    }
    StringBuffer sb;
    EXPECT_FALSE(sb.containsDecodedLiteral(nullptr));
    for (const char *tiny : {"", "q"}) {
        setTo(sb, tiny);
        sb.unshuffleBytes();
        EXPECT_EQ(str(sb), tiny);
    }
}

TEST(StringBufferTransform, SubstituteVariables)
{
    _ovHashMap map;
    map.hashInsertString("a", "1");
    map.hashInsertString("q", "x\"y z");
    struct Case {
        const char *in;
        int code;
        const char *out;
    };
    const Case cases[] = {
        {"x{$a}y{b}{$zz", 0, "x1y{b}{$zz"},
        {"x{$b}y{b}{$zz", 0, "xy{b}{$zz"},
        {"v{$s.a}", 0, "v1"},
        {"{{$a}", 0, "{{$a}"},
        {"end{", 0, "end{"},
        {"{$q}", 22, "x\\\"y z"},
        {"{$q}", 4, "x%22y%20z"},
        {"{$q}", 7, "x\"y z"},
        {"{$}", 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        StringBuffer sb;
        sb.append(c.in);
        EXPECT_TRUE(sb.substituteVariables(map, c.code));
        EXPECT_EQ(str(sb), c.out);
    }
}

// Fault: upper-casing turned 0xF7 into 0xD7 and 0xFF into 0xDF; lower-casing the reverse.
TEST(StringBufferTransform, LatinCaseLeavesTheSignsAndSharpSAlone)
{
    StringBuffer sb;
    setTo(sb, "a\xe9\xf7\xff\xe0");
    sb.toUpperCase();
    EXPECT_EQ(str(sb), "A\xc9\xf7\xff\xc0");
    setTo(sb, "A\xc9\xd7\xdf\xde");
    sb.toLowerCase();
    EXPECT_EQ(str(sb), "a\xe9\xd7\xdf\xfe");
}
