// The API string: view states and their transitions, byte-order marks on the way in, the
// conversions between views on random text with surrogate pairs, charset entry points and the
// conversions to other code pages.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/SecureWipe.h"
#include "foundation/XString.h"
#include "support/TestSupport.h"
#include "text/_ovCharset.h"

namespace {

std::string state(const XString &x)
{
    return std::to_string(x.m_wideValid) + std::to_string(x.m_ansiValid) + std::to_string(x.m_utf8Valid) +
           std::to_string(x.m_wideIs16);
}

std::string hexOf(const DataBuffer &db) { return testsupport::toHex(db.getData(), db.getSize()); }

// Reference encoders, written from the definitions.
std::string toUtf8(const std::u32string &cps)
{
    std::string s;
    for (char32_t c : cps) {
        if (c < 0x80) {
            s += static_cast<char>(c);
        } else if (c < 0x800) {
            s += static_cast<char>(0xC0 | c >> 6);
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            s += static_cast<char>(0xE0 | c >> 12);
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | c >> 18);
            s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return s;
}

std::u16string toUtf16(const std::u32string &cps)
{
    std::u16string s;
    for (char32_t c : cps) {
        if (c < 0x10000) {
            s += static_cast<char16_t>(c);
        } else {
            s += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            s += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        }
    }
    return s;
}

std::u32string randomText(std::mt19937 &rng, size_t len)
{
    std::u32string s;
    while (s.size() < len) {
        uint32_t kind = rng() % 4;
        char32_t c = kind == 0   ? 0x20 + rng() % 0x5F
                     : kind == 1 ? 0xA0 + rng() % 0x700
                     : kind == 2 ? 0x800 + rng() % 0xF000
                                 : 0x10000 + rng() % 0x100000;
        if ((c >= 0xD800 && c < 0xE000) || c == 0xFEFF || c == 0xFFFE || c == 0xFFFF)
            continue;
        s += c;
    }
    return s;
}

TEST(XString, NewAndEmptyStates)
{
    XString x;
    EXPECT_TRUE(x.checkValidity());
    EXPECT_EQ(state(x), "0111");
    EXPECT_EQ(x.getUtf16()[0], 0);
    EXPECT_TRUE(x.isEmpty());
    EXPECT_EQ(x.getNumChars(), 0u);

    XString y("\xEF\xBB\xBF"
              "ab");
    EXPECT_EQ(state(y), "0010");
    EXPECT_STREQ(y.getUtf8(), "ab");
    EXPECT_TRUE(y.setFromUtf8N("\xEF\xBB\xBF", 3));
    EXPECT_TRUE(y.isEmpty());
    EXPECT_STREQ(y.getUtf8(), "");
    EXPECT_TRUE(y.setFromUtf8("\xEF\xBB\xBF"
                              "cd"));
    EXPECT_STREQ(y.getUtf8(), "cd");
    EXPECT_TRUE(y.setFromUtf8N("ab\0\0", 4));
    EXPECT_EQ(y.getSizeUtf8(), 2u);
    EXPECT_TRUE(y.setFromUtf8(nullptr));
    EXPECT_EQ(state(y), "0111");
}

TEST(XString, Utf16InputMarks)
{
    XString x;
    const char16_t le[] = {0xFEFF, u'A', 0};  // bytes FF FE 'A' 00
    EXPECT_TRUE(x.setFromUtf16(le));
    EXPECT_EQ(state(x), "1001");
    EXPECT_STREQ(x.getUtf8(), "A");
    const char16_t be[] = {0xFFFE, 0x4100, 0};  // bytes FE FF 00 'A': the mark is skipped, no swap
    EXPECT_TRUE(x.setFromUtf16(be));
    EXPECT_EQ(x.getUtf16()[0], 0x4100);
    EXPECT_EQ(x.getNumChars(), 1u);

    XString y("k");
    const char16_t mark[] = {0xFEFF};
    EXPECT_TRUE(y.appendUtf16N(mark, 1));
    EXPECT_STREQ(y.getUtf8(), "k");
    EXPECT_EQ(state(y), "0010");
    const char16_t text[] = {0xFEFF, u'x', u'y'};
    EXPECT_TRUE(y.appendUtf16N(text, 3));
    EXPECT_EQ(state(y), "1001");
    EXPECT_STREQ(y.getUtf8(), "kxy");
    const char32_t wide[] = {0xFEFF, 0x1F600};
    EXPECT_TRUE(y.appendUtf32N(wide, 2));
    EXPECT_EQ(state(y), "1000");
    EXPECT_STREQ(y.getUtf8(), "kxy\xF0\x9F\x98\x80");
    EXPECT_EQ(y.getNumChars(), 4u);  // counted in 4-byte units while the wide view is UTF-32
}

// UTF-16LE bytes at an odd offset of a buffer (as in a file or wire record) are read without a
// misaligned 16-bit load; the sanitizer build reports one.
TEST(XString, Utf16LeBytesAtAnOddOffset)
{
    alignas(4) unsigned char buf[16] = {0};
    const unsigned char units[] = {0xFF, 0xFE, 'h', 0, 'i', 0, 0xAC, 0x20, 0, 0};  // mark, "hi\u20AC", end
    std::memcpy(buf + 1, units, sizeof units);
    XString counted, terminated;
    EXPECT_TRUE(counted.appendUtf16LeN(buf + 1, 4));
    EXPECT_STREQ(counted.getUtf8(), "hi\xE2\x82\xAC");
    EXPECT_TRUE(terminated.appendUtf16Le(buf + 1));
    EXPECT_STREQ(terminated.getUtf8(), "hi\xE2\x82\xAC");
}

// Every view of random text (with characters beyond the BMP) converts to every other exactly.
TEST(XString, ViewsRoundTripRandomText)
{
    const unsigned seed = 13579;
    std::mt19937 rng(seed);
    for (int i = 0; i < 200; i++) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " case " + std::to_string(i));
        std::u32string cps = randomText(rng, 1 + rng() % 120);
        std::string utf8 = toUtf8(cps);
        std::u16string utf16 = toUtf16(cps);

        XString a(utf8.c_str());
        EXPECT_EQ(std::u16string(a.getUtf16()), utf16);
        EXPECT_EQ(state(a), "1011");
        EXPECT_EQ(a.getSizeUtf16(), 2 * utf16.size());
        EXPECT_EQ(std::u32string(a.getUtf32()), cps);
        EXPECT_EQ(std::u16string(a.getUtf16()), utf16);

        XString b;
        b.setFromUtf16(utf16.c_str());
        EXPECT_EQ(std::string(b.getUtf8()), utf8);
        EXPECT_EQ(b.getNumChars(), utf16.size());

        XString c;
        c.appendUtf32N(cps.data(), static_cast<uint32_t>(cps.size()));
        EXPECT_EQ(std::string(c.getUtf8()), utf8);
        EXPECT_EQ(std::u16string(c.getUtf16()), utf16);

        XString wideOnly;
        wideOnly.setFromUtf16N(utf16.data(), static_cast<uint32_t>(utf16.size()));
        XString d;
        d.appendX(wideOnly);  // from the wide view
        d.appendX(a);  // from the UTF-8 view
        EXPECT_EQ(std::string(d.getUtf8()), utf8 + utf8);

        XString e;
        EXPECT_TRUE(e.copyFromX(wideOnly));
        EXPECT_EQ(state(e), "1001");
        EXPECT_EQ(std::string(e.getUtf8()), utf8);

        DataBuffer le, be;
        b.getUtf16Le(false, le);
        b.getUtf16Be(true, be);
        ASSERT_EQ(le.getSize(), 2 * utf16.size());
        ASSERT_EQ(be.getSize(), 2 * utf16.size() + 2);
        for (size_t k = 0; k < utf16.size(); k++) {
            EXPECT_EQ(le.byteAt(2 * k) | le.byteAt(2 * k + 1) << 8, utf16[k]);
            EXPECT_EQ(be.byteAt(2 * k) << 8 | be.byteAt(2 * k + 1), utf16[k]);
        }
    }
}

TEST(XString, AnsiView)
{
    XString x;
    EXPECT_TRUE(x.appendAnsi("caf\xE9"));  // the empty string's ANSI view is valid
    EXPECT_EQ(state(x), "0101");
    EXPECT_STREQ(x.getUtf8(), "caf\xC3\xA9");
    EXPECT_TRUE(x.appendAnsi("!"));
    EXPECT_EQ(state(x), "0101");
    EXPECT_STREQ(x.getUtf8(), "caf\xC3\xA9!");
    EXPECT_EQ(x.getUtf16()[3], 0xE9);

    XString y("\xE2\x82\xAC \xE4\xB8\x80");  // the euro sign is in 1252, U+4E00 is not
    EXPECT_STREQ(y.getAnsi(), "\x80 ");
    EXPECT_EQ(y.m_ansiValid, 0);  // failed conversion: converted again on the next request
    XString z("\xE2\x82\xAC");
    EXPECT_STREQ(z.getAnsi(), "\x80");
    EXPECT_EQ(z.m_ansiValid, 1);
    EXPECT_TRUE(z.appendUtf8("x"));
    EXPECT_EQ(state(z), "0010");
    EXPECT_TRUE(z.appendUsAscii("y"));
    EXPECT_STREQ(z.getUtf8(), "\xE2\x82\xACxy");

    XString w;
    w.setFromAnsi("\xFC");
    EXPECT_TRUE(w.appendUsAscii("b"));
    EXPECT_EQ(state(w), "0101");
    EXPECT_STREQ(w.getUtf8(), "\xC3\xBC"
                              "b");
    EXPECT_EQ(&w.getCurrentSb(), &w.getAnsiSb());
}

TEST(XString, Utf8SbRwDropsOtherViews)
{
    XString x("ab");
    x.getUtf16();
    x.getAnsi();
    x.getUtf8SbRw().append("\xC3\xA9");
    EXPECT_EQ(state(x), "0011");
    EXPECT_EQ(std::u16string(x.getUtf16()), u"ab\u00e9");
}

TEST(XString, TakeAndSetFromBuffers)
{
    XString x;
    DataBuffer db;
    db.append("\xEF\xBB\xBF"
              "abc",
              6);
    EXPECT_TRUE(x.takeFromUtf8Db(db));
    EXPECT_STREQ(x.getUtf8(), "abc");
    EXPECT_EQ(db.getSize(), 0u);

    // Empty buffer: the text stays.
    EXPECT_TRUE(x.setFromEncodingDb(db, "utf-8"));
    EXPECT_STREQ(x.getUtf8(), "abc");

    db.append("xyz", 3);
    EXPECT_TRUE(x.setFromEncodingDb(db, " utf-8 "));
    EXPECT_EQ(db.getSize(), 0u);
    EXPECT_STREQ(x.getUtf8(), "xyz");

    db.append("\xE9", 1);
    EXPECT_TRUE(x.setFromEncodingDb(db, "ansi"));
    EXPECT_EQ(x.m_ansiValid, 1);
    EXPECT_STREQ(x.getUtf8(), "\xC3\xA9");

    db.append("\x82\xA0", 2);
    EXPECT_TRUE(x.setFromEncodingDb(db, "shift_jis"));
    EXPECT_EQ(db.getSize(), 2u);  // other charsets leave the buffer alone
    EXPECT_STREQ(x.getUtf8(), "\xE3\x81\x82");

    EXPECT_TRUE(x.appendFromEncodingDb(db, "\"Shift_JIS\""));
    EXPECT_TRUE(x.appendFromEncodingDb(db, nullptr));  // UTF-8: the raw bytes
    EXPECT_EQ(x.getSizeUtf8(), 8u);

    orvane::StringBuffer sb("\xEF\xBB\xBF"
                            "q");
    EXPECT_TRUE(x.takeFromSbUtf8(sb));
    EXPECT_STREQ(x.getUtf8(), "q");
    EXPECT_EQ(sb.length(), 0u);
}

TEST(XString, SetFromCharsetDb)
{
    struct Case {
        const char *charset;
        std::string bytes;
        const char *utf8;
    } cases[] = {
        {"utf-8", "h\xC3\xA9", "h\xC3\xA9"},
        {"utf-8", std::string("h\0i\0", 4), "hi"},  // zero bytes at odd positions: read as UTF-16LE
        {"utf-8", std::string("\xFE\xFF\0h", 4), "h"},
        {"windows-1251", "\xC0", "\xD0\x90"},
        {nullptr, "\xE9", "\xC3\xA9"},  // no charset: ANSI
        {"ks_c_5601-1987", "\xB0\xA1", "\xEA\xB0\x80"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.charset ? c.charset : "(null)");
        DataBuffer db;
        db.append(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
        XString x;
        EXPECT_TRUE(x.setFromCharsetDb(c.charset, db, nullptr));
        EXPECT_STREQ(x.getUtf8(), c.utf8);
    }
}

TEST(XString, ConvertedToCodePages)
{
    XString x("h\xC3\xA9llo");
    DataBuffer db;
    EXPECT_TRUE(x.getConvertedToCodePage(65001, db));
    EXPECT_EQ(hexOf(db), "68c3a96c6c6f");

    XString w;
    w.setFromUtf16(u"AB");
    db.clear();
    EXPECT_TRUE(w.getConvertedToCodePage(1200, db));
    EXPECT_EQ(hexOf(db), "41004200");
    db.clear();
    EXPECT_TRUE(w.getConvertedToCodePage(37, db));  // EBCDIC is a code page, not an encoding number
    EXPECT_EQ(hexOf(db), "c1c2");
    db.clear();
    EXPECT_TRUE(w.getConvertedToCodePageWithBom(65001, db));
    EXPECT_EQ(hexOf(db), "efbbbf4142");
    db.clear();
    EXPECT_TRUE(x.getConvertedByName("windows-1252", false, db));
    EXPECT_EQ(hexOf(db), "68e96c6c6f");
    db.clear();
    EXPECT_TRUE(x.getConvertedByName("bom-utf-16be", false, db));
    EXPECT_EQ(hexOf(db), "feff006800e9006c006c006f");
    db.clear();
    _ovCharset cs;
    cs.setByName("utf-16");
    EXPECT_TRUE(x.getConvertedToCharsetWithBom(cs, db));
    EXPECT_EQ(hexOf(db), "fffe6800e9006c006c006f00");
    db.clear();
    EXPECT_FALSE(x.getConvertedToCodePage(932, db));  // U+00E9 has no Shift-JIS code: dropped
    EXPECT_EQ(hexOf(db), "686c6c6f");

    // Encoding numbers decode the text into its bytes, appended to what db holds.
    XString b64("aGk=");
    db.clear();
    db.appendByte('>');
    EXPECT_TRUE(b64.getConvertedToCodePage(1, db));
    EXPECT_EQ(hexOf(db), "3e6869");
    db.clear();
    EXPECT_TRUE(b64.getConvertedByName("base64", true, db));  // no byte-order mark for an encoding
    EXPECT_EQ(hexOf(db), "6869");
    XString hex("414243");
    db.clear();
    EXPECT_TRUE(hex.getConvertedByName("hex", false, db));
    EXPECT_EQ(hexOf(db), "414243");
}

size_t g_wipedBytes = 0;
void recordWipe(const void *, size_t n) { g_wipedBytes += n; }

TEST(XString, SecureModeWipesWideView)
{
    setSecureWipeObserver(recordWipe);
    g_wipedBytes = 0;
    {
        XString x;
        x.setSecureX(true);
        EXPECT_TRUE(x.getUtf8Sb().isSecure());
        EXPECT_TRUE(x.getAnsiSb().isSecure());
        x.setFromUtf8("secret text");
        x.getUtf16();
        x.clear();
        EXPECT_EQ(state(x), "0111");
        EXPECT_GE(g_wipedBytes, 24u);  // the UTF-16 block with its terminator
    }
    g_wipedBytes = 0;
    {
        XString plain("public text");
        plain.getUtf16();
        plain.clear();
    }
    EXPECT_EQ(g_wipedBytes, 0u);
    setSecureWipeObserver(nullptr);
}

// The single-character replacement: on the ANSI view when it is valid, otherwise on the UTF-16
// view with both characters converted from the ANSI code page (1252 here).
TEST(XString, ReplaceChar)
{
    enum Setup { Ansi, AnsiAllViews, Utf8, Utf8AndWide };
    struct Case {
        const char *what;
        Setup setup;
        const char *text;  // ANSI for the Ansi setups, UTF-8 otherwise
        char from, to;
        const char *utf8;  // the text afterwards
        const char *stateAfter;
    };
    const Case cases[] = {
        {"ansi view", Ansi, "a/b/c", '/', '\\', "a\\b\\c", "0101"},
        {"ansi view, latin letter", Ansi, "caf\xE9", '\xE9', 'e', "cafe", "0101"},
        {"ansi view, not found keeps every view", AnsiAllViews, "abc", 'z', 'y', "abc", "1111"},
        {"ansi view found drops the others", AnsiAllViews, "abc", 'b', 'y', "ayc", "0101"},
        {"wide view", Utf8, "\xE4\xB8\xAD/x/", '/', '-', "\xE4\xB8\xAD-x-", "1001"},
        // 0xE9 is e-acute and 0x80 the euro sign in the ANSI code page.
        {"wide view, ansi characters", Utf8, "\xE6\x97\xA5\xC3\xA9\xF0\x9F\x98\x80", '\xE9', '\x80',
         "\xE6\x97\xA5\xE2\x82\xAC\xF0\x9F\x98\x80", "1001"},
        {"wide view, to 0", Utf8,
         "\xE4\xB8\xAD"
         "a",
         'a', 0,
         "\xE4\xB8\xAD"
         "a",
         "1001"},
        {"wide view, from 0", Utf8AndWide,
         "\xE4\xB8\xAD"
         "a",
         0, 'b',
         "\xE4\xB8\xAD"
         "a",
         "1001"},
        {"wide view, not found", Utf8AndWide,
         "\xE4\xB8\xAD"
         "a",
         'z', 'b',
         "\xE4\xB8\xAD"
         "a",
         "1001"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        XString x;
        if (c.setup == Ansi || c.setup == AnsiAllViews)
            x.setFromAnsi(c.text);
        else
            x.setFromUtf8(c.text);
        if (c.setup == AnsiAllViews || c.setup == Utf8AndWide) {
            x.getUtf8();
            x.getUtf16();
        }
        ASSERT_EQ(x.m_ansiValid, c.setup == Ansi || c.setup == AnsiAllViews);
        x.replaceChar(c.from, c.to);
        EXPECT_EQ(state(x), c.stateAfter);
        EXPECT_STREQ(x.getUtf8(), c.utf8);
    }

    XString dead("a/b");
    dead.m_tag = 0;
    dead.replaceChar('/', '-');
    dead.m_tag = kXStringTag;
    EXPECT_STREQ(dead.getUtf8(), "a/b");
}

}  // namespace
