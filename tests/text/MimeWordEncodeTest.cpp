// Header values encoded as B and Q words: the fixed forms, pass-through rules and folding,
// and python3's email.header decode_header/make_header reading every result back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "support/PythonPeer.h"
#include "text/ContentCoding.h"
#include "text/EncodingConvert.h"

namespace {

std::string fromUtf8(const std::string &utf8, int codePage)
{
    if (codePage == 65001 || codePage == 0)
        return utf8;
    EncodingConvert ec;
    DataBuffer db;
    LogNull log;
    ec.EncConvert(65001, codePage, reinterpret_cast<const unsigned char *>(utf8.data()), uint32_t(utf8.size()), db,
                  log);
    return std::string(reinterpret_cast<const char *>(db.getData()), db.getSize());
}

std::string encode(bool q, const std::string &value, bool fold, int codePage, const char *charset,
                   bool qWordOption = false)
{
    orvane::StringBuffer out;
    LogNull log;
    ContentCoding cc;
    cc.m_qWordOption = qWordOption;
    const bool ok =
        q ? cc.qEncodeHeaderValue(value.data(), uint32_t(value.size()), fold, codePage, charset, out)
          : ContentCoding::bEncodeHeaderValue(value.data(), uint32_t(value.size()), fold, codePage, charset, out, log);
    EXPECT_TRUE(ok);
    return std::string(out.getString(), out.length());
}

std::vector<std::string> split(const std::string &s, const std::string &sep)
{
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t at; (at = s.find(sep, from)) != std::string::npos; from = at + sep.size())
        parts.push_back(s.substr(from, at - from));
    parts.push_back(s.substr(from));
    return parts;
}

const std::string kLongAccented = [] {
    std::string s;
    for (int i = 0; i < 70; ++i)
        s += i % 2 ? "e" : "\xc3\xa9";  // 70 characters, 105 bytes
    return s;
}();

}  // namespace

TEST(MimeWordEncode, FixedFormsAndPassThrough)
{
    struct Case {
        const char *name;
        bool q;
        std::string value;
        bool fold;
        int codePage;
        const char *charset;
        std::string expected;
    };
    const Case cases[] = {
        {"plain ASCII kept by B", false, "Hello", false, 65001, "utf-8", "Hello"},
        {"non-ASCII as one B word", false, "caf\xc3\xa9", false, 65001, "utf-8", "=?utf-8?B?Y2Fmw6k=?="},
        {"no charset means utf-8", false, "caf\xc3\xa9", true, 0, nullptr, "=?utf-8?B?Y2Fmw6k=?="},
        {"line break forces B", false, "a\r\nb", false, 65001, "utf-8", "=?utf-8?B?YQ0KYg==?="},
        {"blanks kept by B", false, " \t ", true, 65001, "utf-8", " \t "},
        {"blanks kept by Q", true, " \t", true, 65001, "utf-8", " \t"},
        {"Q encodes plain ASCII too", true, "a b", false, 65001, "utf-8", "=?utf-8?Q?a_b?="},
        {"ISO-2022 plain text kept", false, "abc\r\ndef", false, 50220, "iso-2022-jp", "abc\r\ndef"},
        {"ISO-2022 with ESC encoded", false, "\x1b$B", false, 50220, "iso-2022-jp", "=?iso-2022-jp?B?GyRC?="},
        {"ISO-2022 with [ encoded", false, "a[b", false, 50220, "iso-2022-jp", "=?iso-2022-jp?B?YVti?="},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encode(c.q, c.value, c.fold, c.codePage, c.charset), c.expected);
    }
    const std::string plain900(900, 'a');
    EXPECT_EQ(encode(false, plain900, true, 65001, "utf-8"), plain900);
    const std::string long901 = encode(false, plain900 + "a", false, 65001, "utf-8");
    EXPECT_EQ(long901.substr(0, 10), "=?utf-8?B?");
    EXPECT_EQ(long901.size(), 10 + 1204 + 2);

    EXPECT_EQ(encode(true, "x,y", false, 65001, "utf-8"), "=?utf-8?Q?x,y?=");
    EXPECT_EQ(encode(true, "x,y:z", false, 65001, "utf-8", true), "=?utf-8?Q?x=2Cy=3Az?=");
}

TEST(MimeWordEncode, FoldingCutsWholeCharacters)
{
    // B: 72 characters per word, so 70 fit in one word.
    EXPECT_EQ(split(encode(false, kLongAccented, true, 65001, "utf-8"), "\r\n ").size(), 1u);
    const std::string twice = kLongAccented + kLongAccented;
    const auto b = split(encode(false, twice, true, 65001, "utf-8"), "\r\n ");
    ASSERT_EQ(b.size(), 2u);
    for (const auto &w : b)
        EXPECT_EQ(w.substr(0, 10), "=?utf-8?B?");
    // Unfolded, the same value is one word however long.
    EXPECT_EQ(split(encode(false, twice, false, 65001, "utf-8"), "\r\n ").size(), 1u);
    // Q: 50 UTF-16 units per word.
    EXPECT_EQ(split(encode(true, kLongAccented, true, 65001, "utf-8"), "\r\n ").size(), 2u);
    EXPECT_EQ(split(encode(true, std::string(61, 'a'), true, 65001, "utf-8"), "\r\n ").size(), 2u);
    EXPECT_EQ(split(encode(true, std::string(61, 'a'), false, 65001, "utf-8"), "\r\n ").size(), 1u);
}

TEST(MimeWordEncode, PythonReadsEveryEncodedValueBack)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 not available";
    std::string emoji;
    for (int i = 0; i < 60; ++i)
        emoji += "a\xf0\x9f\x98\x80";  // surrogate pairs in UTF-16
    std::string cyrillic;
    for (int i = 0; i < 40; ++i)
        cyrillic += "\xd0\x9f\xd1\x80\xd0\xb8 ";
    std::string kana;
    for (int i = 0; i < 45; ++i)
        kana += "\xe3\x81\x82\xe3\x81\x84";
    struct Case {
        std::string utf8;
        int codePage;
        const char *charset;
    };
    const Case cases[] = {
        {"caf\xc3\xa9", 65001, "utf-8"},
        {kLongAccented + kLongAccented + kLongAccented, 65001, "utf-8"},
        {emoji, 65001, "utf-8"},
        {cyrillic, 1251, "windows-1251"},
        {cyrillic, 20866, "koi8-r"},
        {kana, 932, "shift_jis"},
        {kLongAccented, 28591, "iso-8859-1"},
        {"plain words, with = and ? and _", 65001, "utf-8"},
        {std::string(150, 'q') + "\xc3\xa9", 65001, "utf-8"},
    };
    std::string table;
    std::vector<std::string> expected;
    for (const Case &c : cases) {
        const std::string value = fromUtf8(c.utf8, c.codePage);
        for (bool q : {false, true}) {
            for (bool fold : {false, true}) {
                table += pypeer::toHex(encode(q, value, fold, c.codePage, c.charset)) + "\n";
                expected.push_back(c.utf8);
            }
        }
    }
    const std::string script = R"(
import sys
from email.header import decode_header, make_header
for line in sys.stdin:
    s = bytes.fromhex(line.strip()).decode('ascii')
    print(str(make_header(decode_header(s))).encode('utf-8').hex())
)";
    bool ok = false;
    const auto lines = pypeer::runLines(script, table, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i / 4) + (i % 4 >= 2 ? " Q" : " B") + (i % 2 ? " folded" : ""));
        EXPECT_EQ(pypeer::fromHex(lines[i]), expected[i]);
    }
}
