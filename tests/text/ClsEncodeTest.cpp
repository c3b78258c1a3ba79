// The encoding-settings object: every numbered encoder agrees with the byte buffer's encoder
// of the same name (which is checked against python3) and decodes back; the append and
// replace rules, uuencode settings in both directions, CR entities in base64 text.
#include "text/_clsEncode.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "text/EncodingByName.h"

namespace {

std::string str(const DataBuffer &db) { return std::string((const char *)db.getData(), db.getSize()); }

TEST(ClsEncode, EachNumberMatchesTheNamedEncoderAndDecodesBack)
{
    const int codes[] = {1, 2, 3, 4, 7, 10, 11, 12, 13, 14, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26};
    std::mt19937 rng(0xC1E5u);
    LogNull log;
    for (int round = 0; round < 60; ++round) {
        std::string in;
        const size_t n = round < 3 ? round : rng() % 200;
        for (size_t i = 0; i < n; ++i)
            in.push_back((char)(round % 2 ? 0x20 + rng() % 0x5F : rng() % 256));
        DataBuffer bytes;
        bytes.append(in.data(), (uint32_t)in.size());
        for (int code : codes) {
            SCOPED_TRACE("seed 0xC1E5 round " + std::to_string(round) + " code " + std::to_string(code));
            _clsEncode enc;
            enc.setEncodingCode(code);
            XString text("old");
            ASSERT_TRUE(enc.encodeBytes(bytes, text, code != 22 && code != 23, log));

            orvane::StringBuffer byName;
            ASSERT_TRUE(DataBuffer::encodeBytes(encodingCodeToName(code), in.data(), (uint32_t)in.size(), byName));
            const std::string prefix = code == 22 || code == 23 ? "" : "old";
            EXPECT_EQ(std::string(text.getUtf8()), prefix + byName.getString());

            if (code == 22 && in.find('\0') != std::string::npos)
                continue;  // JSON text ends at a zero byte
            if (code == 22 && round % 2 == 0)
                continue;  // lead bytes swallow the escapes after them
            std::string expect = in;
            if (code == 19)
                expect.erase(0, std::min(expect.find_first_not_of('\0'), expect.size()));
            if (code == 11)
                for (char &ch : expect)
                    if (ch == '+')
                        ch = ' ';
            XString encoded;
            ASSERT_TRUE(enc.encodeBytes(bytes, encoded, false, log));
            DataBuffer back;
            back.append("xy", 2);
            EXPECT_TRUE(enc.decodeText(encoded, back, true, log) || in.empty());
            EXPECT_EQ(str(back), "xy" + expect);
            EXPECT_TRUE(enc.decodeText(encoded, back, false, log) || in.empty());
            EXPECT_EQ(str(back), expect);
        }
    }
}

TEST(ClsEncode, SettingsAndSpecialRules)
{
    LogNull log;
    DataBuffer bytes;
    bytes.append("\x01\xFF", 2);

    // Lower-casing of hex applies to the new text only.
    _clsEncode enc;
    enc.setEncodingCode(25);
    XString out("ABC:");
    ASSERT_TRUE(enc.encodeBytes(bytes, out, true, log));
    EXPECT_STREQ(out.getUtf8(), "ABC:01ff");
    enc.setEncodingCode(18);
    ASSERT_TRUE(enc.encodeBytes(bytes, out, false, log));
    EXPECT_STREQ(out.getUtf8(), "01:ff");

    // Q and B words name the object's charset.
    enc.m_charset.setFromUtf8("iso-8859-1");
    enc.setEncodingCode(15);
    DataBuffer commaText;
    commaText.append("a,b c", 5);
    ASSERT_TRUE(enc.encodeBytes(commaText, out, false, log));
    EXPECT_STREQ(out.getUtf8(), "=?iso-8859-1?Q?a=2Cb_c?=");
    enc.setEncodingCode(16);
    ASSERT_TRUE(enc.encodeBytes(commaText, out, false, log));
    EXPECT_STREQ(out.getUtf8(), "=?iso-8859-1?B?YSxiIGM=?=");

    // Numbers without an encoder fail; without the append flag the output is emptied.
    for (int code : {0, 5, 9, 27, 28, 99, 1200}) {
        SCOPED_TRACE(code);
        enc.setEncodingCode(code);
        XString keep("keep");
        EXPECT_FALSE(enc.encodeBytes(bytes, keep, true, log));
        EXPECT_STREQ(keep.getUtf8(), "keep");
    }

    // Uuencode with the object's mode and name; decoding stores what the begin line says.
    _clsEncode uu;
    uu.setEncodingCode(8);
    DataBuffer cat;
    cat.append("Cat", 3);
    ASSERT_TRUE(uu.encodeBytes(cat, out, false, log));
    EXPECT_STREQ(out.getUtf8(), "begin 644 file.dat\r\n#0V%T\r\n`\r\nend\r\n");
    XString in("begin 0600 notes.txt\r\n#0V%T\r\n`\r\nend\r\n");
    DataBuffer dec;
    dec.append("zz", 2);
    ASSERT_TRUE(uu.decodeText(in, dec, false, log));
    EXPECT_EQ(str(dec), "Cat");
    EXPECT_STREQ(uu.m_uuMode.getString(), "600");
    EXPECT_STREQ(uu.m_uuFileName.getUtf8(), "notes.txt");
    ASSERT_TRUE(uu.encodeBytes(cat, out, false, log));
    EXPECT_STREQ(out.getUtf8(), "begin 600 notes.txt\r\n#0V%T\r\n`\r\nend\r\n");
    XString noBegin("#0V%T\r\n");
    EXPECT_FALSE(uu.decodeText(noBegin, dec, true, log));

    // base64 text with CR entities: only the first kind found is removed.
    _clsEncode b64;
    struct {
        const char *text;
        bool ok;
        std::string bytes;
    } cases[] = {
        {"QUJD&#xd;\r\nREVG", true, "ABCDEF"},
        {"QUJD&#13;\r\nREVG", true, "ABCDEF"},
        {"QUJD&#xD;\r\nREVG", true, "ABCDEF"},
        // "&#13;" stays when "&#xd;" was found; its digits then read as base64 characters.
        {"QUJD&#xd;REVG&#13;", true, "ABCDEF\xD7"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        XString t(c.text);
        DataBuffer d;
        EXPECT_EQ(b64.decodeText(t, d, false, log), c.ok);
        EXPECT_EQ(str(d), c.bytes);
    }
}

}  // namespace
