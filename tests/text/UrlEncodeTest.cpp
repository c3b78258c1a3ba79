// URL escaping against python3's urllib.parse.quote for each keep-set, and decoding against
// unquote_to_bytes, plus the decoder's lenient cases.
#include "text/UrlEncode.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/PythonPeer.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"

namespace {

using Encoder = bool (*)(const void *, uint32_t, orvane::StringBuffer &);

struct KeepSet {
    const char *name;
    Encoder encode;
    const char *pythonSafe;  // quote() always keeps letters, digits and "_.-~"
    bool escapesTilde;
};
const KeepSet kSets[] = {
    {"unreserved", urlEncodeUnreserved, "", false},
    {"rfc1738", urlEncodeRfc1738, "!$'()*+,", true},
    {"rfc2396", urlEncodeRfc2396, "!'()*", false},
    {"std", urlEncodeStd, ",", false},
};

std::vector<std::string> sampleInputs()
{
    const uint32_t seed = 0x0E11C0DEu;
    std::mt19937 rng(seed);
    std::vector<std::string> in;
    for (int b = 0; b < 256; ++b)
        in.push_back(std::string(1, (char)b));
    for (int i = 0; i < 300; ++i) {
        std::string s;
        size_t n = rng() % 120;
        for (size_t k = 0; k < n; ++k)
            s.push_back((char)(rng() % 3 ? 0x20 + rng() % 0x5F : rng() % 256));
        in.push_back(s);
    }
    in.push_back("a b&c=d/\xC3\xA9");
    return in;
}

TEST(UrlEncode, EachKeepSetMatchesPythonQuote)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 not on PATH";
    SCOPED_TRACE("seed 0x0E11C0DE");
    const auto inputs = sampleInputs();
    std::string input;
    for (const auto &s : inputs)
        input += pypeer::toHex(s) + "\n";
    for (const auto &set : kSets) {
        SCOPED_TRACE(set.name);
        bool ok = false;
        std::string script = "import sys, urllib.parse\n"
                             "for l in sys.stdin:\n"
                             "    q = urllib.parse.quote(bytes.fromhex(l.strip()), safe=\"" +
                             std::string(set.pythonSafe) + "\")\n" +
                             (set.escapesTilde ? "    q = q.replace('~', '%7E')\n" : "") + "    print(q)\n";
        auto lines = pypeer::runLines(script, input, &ok);
        ASSERT_TRUE(ok);
        ASSERT_EQ(lines.size(), inputs.size());
        for (size_t i = 0; i < inputs.size(); ++i) {
            orvane::StringBuffer out;
            out.append(">");  // appended, never cleared
            ASSERT_TRUE(set.encode(inputs[i].data(), (uint32_t)inputs[i].size(), out));
            ASSERT_EQ(std::string(out.getString()), ">" + lines[i]) << "input " << pypeer::toHex(inputs[i]);

            // Decoding gives the bytes back, except that a kept '+' reads as a space.
            DataBuffer back;
            ASSERT_TRUE(urlDecodeToDb(out.getString() + 1, back));
            std::string want = inputs[i];
            for (char &ch : want)
                if (ch == '+' && set.encode == urlEncodeRfc1738)
                    ch = ' ';
            ASSERT_EQ(std::string((const char *)back.getData(), back.getSize()), want);
        }
    }
}

TEST(UrlEncode, KeepSetDifferences)
{
    struct Case {
        const char *in;
        const char *want[4];  // unreserved, rfc1738, rfc2396, std
    } cases[] = {
        {"a b&c=d/\xC3\xA9",
         {"a%20b%26c%3Dd%2F%C3%A9", "a%20b%26c%3Dd%2F%C3%A9", "a%20b%26c%3Dd%2F%C3%A9", "a%20b%26c%3Dd%2F%C3%A9"}},
        {"~", {"~", "%7E", "~", "~"}},
        {"*", {"%2A", "*", "*", "%2A"}},
        {",", {"%2C", ",", "%2C", ","}},
        {"!$'()+", {"%21%24%27%28%29%2B", "!$'()+", "!%24'()%2B", "%21%24%27%28%29%2B"}},
        {"-._", {"-._", "-._", "-._", "-._"}},
    };
    for (const auto &c : cases) {
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(std::string(c.in) + " with " + kSets[k].name);
            orvane::StringBuffer out;
            ASSERT_TRUE(kSets[k].encode(c.in, (uint32_t)strlen(c.in), out));
            EXPECT_STREQ(out.getString(), c.want[k]);
        }
    }
    orvane::StringBuffer out;
    EXPECT_TRUE(urlEncodeStd(nullptr, 5, out));
    EXPECT_TRUE(urlEncodeStd("x", 0, out));
    EXPECT_EQ(out.length(), 0u);
}

TEST(UrlDecode, MatchesPythonOnValidEscapesAndKeepsLenientRules)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 not on PATH";
    const uint32_t seed = 0x0E11C0DFu;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::vector<std::string> texts;
    for (int i = 0; i < 300; ++i) {
        std::string s;
        size_t n = rng() % 60;
        for (size_t k = 0; k < n; ++k) {
            switch (rng() % 4) {
            case 0: {
                static const char hex[] = "0123456789abcdefABCDEF";
                s += '%';
                s += hex[rng() % 22];
                s += hex[rng() % 22];
                break;
            }
            case 1: s += '+'; break;
            default: s += (char)(0x21 + rng() % 0x5E); break;
            }
        }
        texts.push_back(s);
    }
    std::string input;
    for (const auto &t : texts)
        input += pypeer::toHex(t) + "\n";
    bool ok = false;
    auto lines = pypeer::runLines("import sys, urllib.parse\n"
                                  "for l in sys.stdin:\n"
                                  "    t = bytes.fromhex(l.strip()).decode('latin-1')\n"
                                  "    print(urllib.parse.unquote_to_bytes(t.replace('+', ' ')).hex())\n",
                                  input, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        // Skip texts whose random '%' is followed by a non-hex pair (python keeps them).
        bool valid = true;
        for (size_t k = 0; k < texts[i].size(); ++k)
            if (texts[i][k] == '%' && (k + 2 >= texts[i].size() || !isxdigit((unsigned char)texts[i][k + 1]) ||
                                       !isxdigit((unsigned char)texts[i][k + 2])))
                valid = false;
        if (!valid)
            continue;
        DataBuffer out;
        ASSERT_TRUE(urlDecodeToDb(texts[i].c_str(), out));
        ASSERT_EQ(pypeer::toHex(std::string((const char *)out.getData(), out.getSize())), lines[i])
            << "text " << texts[i];
    }

    struct Case {
        const char *in;
        std::string want;
    } cases[] = {
        {"a+b%2fc%2F", "a b/c/"},
        {"ab%4", "ab"},
        {"100%", "100"},
        {"%41%6a", "Aj"},
        {"%zz", std::string(1, (char)(16 * (('z' & 0x4F) - 55) + (('z' & 0x4F) - 55)))},
        {"%00x", std::string("\0x", 2)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        DataBuffer out;
        out.append("<", 1);
        ASSERT_TRUE(urlDecodeToDb(c.in, out));
        EXPECT_EQ(std::string((const char *)out.getData(), out.getSize()), "<" + c.want);
    }
}

TEST(UrlEncode, StringAndBufferForms)
{
    orvane::StringBuffer sb;
    sb.append("a b/c~");
    ASSERT_TRUE(urlEncodeSb(sb));
    EXPECT_STREQ(sb.getString(), "a%20b%2Fc~");
    ASSERT_TRUE(sb.urlDecode());
    EXPECT_STREQ(sb.getString(), "a b/c~");

    // The decoded text ends at a decoded zero byte.
    orvane::StringBuffer cut;
    cut.append("ab%00cd+e");
    ASSERT_TRUE(cut.urlDecode());
    EXPECT_STREQ(cut.getString(), "ab");

    DataBuffer db;
    db.append("\x01 z", 3);
    orvane::StringBuffer out;
    out.append("q=");
    ASSERT_TRUE(db.urlEncodeInto(out));
    EXPECT_STREQ(out.getString(), "q=%01%20z");

    DataBuffer broken;
    broken.m_validity = 0;
    EXPECT_FALSE(urlDecodeToDb("abc", broken));
    broken.m_validity = kDataBufferValid;
}

}  // namespace
