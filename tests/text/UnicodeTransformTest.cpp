// Unicode transforms against python3's codecs (utf-8, utf-16, utf-32, utf-7) over every BMP
// unit and random text with surrogate pairs; GSM 7-bit and case mapping against fixed cases.
#include "text/UnicodeTransform.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/PythonPeer.h"
#include "foundation/DataBuffer.h"

namespace {

std::string dbString(const DataBuffer &db) { return std::string((const char *)db.getData(), db.getSize()); }
const unsigned char *u8(const std::string &s) { return reinterpret_cast<const unsigned char *>(s.data()); }

// UTF-16LE bytes of a list of units.
std::string utf16le(const std::vector<uint32_t> &units)
{
    std::string s;
    for (uint32_t u : units) {
        s.push_back((char)(u & 0xFF));
        s.push_back((char)(u >> 8));
    }
    return s;
}

// Random text of code points: ASCII (direct and specials), Latin, CJK and supplementary.
std::vector<uint32_t> randomCodePoints(std::mt19937 &rng, size_t n)
{
    std::vector<uint32_t> cps;
    for (size_t i = 0; i < n; ++i) {
        switch (rng() % 5) {
        case 0: cps.push_back(0x20 + rng() % 0x5F); break;
        case 1: cps.push_back(rng() % 0x80 == 0 ? 1 : rng() % 0x80); break;
        case 2: cps.push_back(0x80 + rng() % 0x780); break;
        case 3: {
            uint32_t c = 0x800 + rng() % (0x10000 - 0x800);
            cps.push_back(c >= 0xD800 && c < 0xE000 ? 0x4E00 : c);
            break;
        }
        default: cps.push_back(0x10000 + rng() % 0x100000); break;
        }
    }
    return cps;
}

std::vector<uint32_t> toUtf16Units(const std::vector<uint32_t> &cps)
{
    std::vector<uint32_t> units;
    for (uint32_t c : cps) {
        if (c < 0x10000) {
            units.push_back(c);
        } else {
            units.push_back(0xD800 + ((c - 0x10000) >> 10));
            units.push_back(0xDC00 + (c & 0x3FF));
        }
    }
    return units;
}

std::string utf8Of(const std::vector<uint32_t> &cps)
{
    std::string s;
    for (uint32_t c : cps) {
        unsigned char b[4];
        uint32_t n = 0;
        utf8EncodeCodePoint(c, b, &n);
        s.append((const char *)b, n);
    }
    return s;
}

TEST(Utf8, EveryBmpUnitAndSupplementarySampleMatchPython)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 not on PATH";
    const uint32_t seed = 0xC0DEC001u;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::vector<uint32_t> cps;
    for (uint32_t c = 0; c < 0x10000; ++c)
        cps.push_back(c);
    for (int i = 0; i < 2000; ++i)
        cps.push_back(0x10000 + rng() % 0x100000);

    std::string input;
    for (uint32_t c : cps)
        input += std::to_string(c) + "\n";
    bool ok = false;
    auto lines = pypeer::runLines(
        "import sys\n"
        "for l in sys.stdin:\n"
        "    c = chr(int(l))\n"
        "    print(c.encode('utf-8','surrogatepass').hex(), c.encode('utf-16-le','surrogatepass').hex())\n",
        input, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), cps.size());
    for (size_t i = 0; i < cps.size(); ++i) {
        const uint32_t c = cps[i];
        const std::string want8 = pypeer::fromHex(lines[i].substr(0, lines[i].find(' ')));
        const std::string want16 = pypeer::fromHex(lines[i].substr(lines[i].find(' ') + 1));
        unsigned char b[5] = {0, 0, 0, 0, 0};
        uint32_t n = 0;
        ASSERT_TRUE(utf8EncodeCodePoint(c, b, &n)) << "code point " << c;
        ASSERT_EQ(std::string((char *)b, n), want8) << "code point " << c;
        ASSERT_EQ(utf8SequenceLength(b, n), n) << "code point " << c;
        ASSERT_TRUE(isValidUtf8(b, n, 0)) << "code point " << c;

        // Decoding gives the UTF-16 form: one unit, or the pair high-low in the low-high halves.
        uint32_t pos = 0;
        uint32_t v = utf8DecodeCodePoint(b, &pos);
        ASSERT_EQ(pos, n) << "code point " << c;
        std::string got16 = want16.size() == 2 ? utf16le({v}) : utf16le({v & 0xFFFF, v >> 16});
        if (c == 0)
            got16 = std::string(2, '\0');
        ASSERT_EQ(got16, want16) << "code point " << c;
    }
}

TEST(Utf8, BulkUtf32BothOrdersMatchPython)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 not on PATH";
    const uint32_t seed = 0xC0DEC002u;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    // Every BMP unit (surrogates included, as the converter accepts their 3-byte form), then
    // random text with supplementary characters.
    std::vector<uint32_t> cps;
    for (uint32_t c = 0; c < 0x10000; ++c)
        cps.push_back(c);
    auto more = randomCodePoints(rng, 20000);
    cps.insert(cps.end(), more.begin(), more.end());
    const std::string text = utf8Of(cps);

    bool ok = false;
    auto lines = pypeer::runLines("import sys\n"
                                  "t = sys.stdin.buffer.read().decode('utf-8','surrogatepass')\n"
                                  "print(t.encode('utf-32-le','surrogatepass').hex())\n"
                                  "print(t.encode('utf-32-be','surrogatepass').hex())\n",
                                  text, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), 2u);
    const std::string le = pypeer::fromHex(lines[0]), be = pypeer::fromHex(lines[1]);

    DataBuffer outLe, outBe, src;
    ASSERT_TRUE(utf8ToUtf32(false, u8(text), (uint32_t)text.size(), outLe));
    EXPECT_TRUE(dbString(outLe) == le);
    src.append(text.data(), (uint32_t)text.size());
    ASSERT_TRUE(utf8DbToUtf32(true, src, outBe));
    EXPECT_TRUE(dbString(outBe) == be);

    // And back; the buffer form ignores a partial last group.
    DataBuffer back, back2;
    ASSERT_TRUE(utf32LeToUtf8(u8(le), (uint32_t)(le.size() / 4), back));
    EXPECT_TRUE(dbString(back) == text);
    DataBuffer leBuf;
    leBuf.append(le.data(), (uint32_t)le.size());
    leBuf.append("\x41\x00", 2);
    ASSERT_TRUE(leBuf.cvUtf32LeToUtf8(back2));
    EXPECT_TRUE(dbString(back2) == text);
}

TEST(Utf8, Utf16UnitsMatchPythonSurrogatepass)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 not on PATH";
    const uint32_t seed = 0xC0DEC003u;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    // Random text, then lone high and low surrogates, a reversed pair and a high one at the end.
    std::vector<uint32_t> units = toUtf16Units(randomCodePoints(rng, 5000));
    for (uint32_t u : {0xD800u, 0x41u, 0xDFFFu, 0xDC00u, 0xD800u, 0xDBFFu, 0xDFFFu, 0xDBFFu})
        units.push_back(u);
    const std::string le = utf16le(units);
    bool ok = false;
    auto lines = pypeer::runLines("import sys\n"
                                  "t = sys.stdin.buffer.read().decode('utf-16-le','surrogatepass')\n"
                                  "print(t.encode('utf-8','surrogatepass').hex())\n",
                                  le, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), 1u);
    std::vector<char16_t> u16(units.begin(), units.end());
    DataBuffer out;
    ASSERT_TRUE(utf16UnitsToUtf8(u16.data(), u16.size(), out));
    EXPECT_EQ(pypeer::toHex(dbString(out)), lines[0]);
}

TEST(Utf7, EncoderAndDecoderAgreeWithPython)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 not on PATH";
    const uint32_t seed = 0xC0DEC003u;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);

    // Cases: every BMP unit outside the surrogates between two letters, then random text.
    std::vector<std::vector<uint32_t>> cases;
    for (uint32_t c = 0; c < 0x10000; ++c)
        if (c < 0xD800 || c >= 0xE000)
            cases.push_back({'a', c, 'b'});
    for (int i = 0; i < 500; ++i)
        cases.push_back(toUtf16Units(randomCodePoints(rng, rng() % 40)));

    // Per case: our UTF-7 and the UTF-16LE text; python decodes ours and encodes its own.
    std::string input;
    std::vector<std::string> ours;
    for (const auto &units : cases) {
        DataBuffer src, out;
        std::string u16 = utf16le(units);
        src.append(u16.data(), (uint32_t)u16.size());
        ASSERT_TRUE(utf16ToUtf7(src, out));
        ours.push_back(dbString(out));
        input += pypeer::toHex(ours.back()) + " " + pypeer::toHex(u16) + "\n";
    }
    bool ok = false;
    auto lines = pypeer::runLines("import sys\n"
                                  "for l in sys.stdin:\n"
                                  "    a, b = l.rstrip('\\n').split(' ')\n"
                                  "    t = bytes.fromhex(b).decode('utf-16-le','surrogatepass')\n"
                                  "    d = bytes.fromhex(a).decode('utf-7')\n"
                                  "    print('1' if d == t else '0', t.encode('utf-7').hex())\n",
                                  input, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        ASSERT_EQ(lines[i][0], '1') << "python decodes our UTF-7 '" << ours[i] << "' to other text";
        // Only the direct set and "+-" appear outside runs; runs always close with '-'.
        const std::string theirs = pypeer::fromHex(lines[i].substr(2));
        DataBuffer src, out;
        src.append(theirs.data(), (uint32_t)theirs.size());
        ASSERT_TRUE(utf7ToUtf16(src, out)) << "python's UTF-7 '" << theirs << "'";
        ASSERT_EQ(dbString(out), utf16le(cases[i])) << "python's UTF-7 '" << theirs << "'";
    }
}

TEST(Utf7, FixedCases)
{
    struct Enc {
        std::vector<uint32_t> units;
        const char *utf7;
    } enc[] = {
        {{0x41, 0x2B, 0x42}, "A+-B"},
        {{0xE9}, "+AOk-"},
        {{0xE9, 0x2D}, "+AOk--"},
        {{0xFEFF, 0x41}, "A"},
        {{0xFEFF}, ""},
        {{0x48, 0x69, 0x21}, "Hi+ACE-"},  // '!' is never written directly
        {{0xD83D, 0xDE00}, "+2D3eAA-"},
    };
    for (const auto &c : enc) {
        SCOPED_TRACE(c.utf7);
        DataBuffer src, out;
        std::string u16 = utf16le(c.units);
        src.append(u16.data(), (uint32_t)u16.size());
        out.append("x", 1);  // output is appended to
        ASSERT_TRUE(utf16ToUtf7(src, out));
        EXPECT_EQ(dbString(out), std::string("x") + c.utf7);
    }

    struct Dec {
        std::string utf7;
        std::vector<uint32_t> units;
        bool ok;
    } dec[] = {
        {"+-", {0x2B}, true},
        {"+AOk", {0xE9}, true},
        {"+", {}, false},
        {"+AOl-", {0xE9}, false},  // left-over bits not zero
        {"a+-b+AOk-c", {'a', '+', 'b', 0xE9, 'c'}, true},
        {"+AOk.", {0xE9, '.'}, true},  // a non-base64 byte ends the run and is kept
        {"+.", {'.'}, false},  // run ended with no unit
        {std::string("a\0b", 3), {'a', 'b'}, true},
        {"\xE9", {0xFFE9}, false},
    };
    for (const auto &c : dec) {
        SCOPED_TRACE(c.utf7);
        DataBuffer src, out;
        src.append(c.utf7.data(), (uint32_t)c.utf7.size());
        EXPECT_EQ(utf7ToUtf16(src, out), c.ok);
        EXPECT_EQ(dbString(out), utf16le(c.units));
        EXPECT_EQ(dbString(src), c.utf7);
    }
}

TEST(Utf8, SequenceRulesAndMalformedInput)
{
    struct Len {
        std::string bytes;
        uint32_t avail, want;
    } lens[] = {
        {"\xE2\x82", 2, 2},
        {"\xC0\x80", 2, 1},
        {"\xED\xA0\x80", 3, 3},
        {"\xF4\x90\x80\x80", 4, 1},
        {"\xF4\x8F\xBF\xBF", 4, 4},
        {"\xE0\x9F\x80", 3, 1},
        {"\xE0\xA0\x80", 3, 3},
        {"\xF0\x8F\x80\x80", 4, 1},
        {"\x80", 1, 1},
        {"A", 0, 0},
        {"\xC3\x28", 2, 1},
        {"\xE2\x82\x2C", 3, 1},
    };
    for (const auto &c : lens) {
        SCOPED_TRACE(pypeer::toHex(c.bytes));
        EXPECT_EQ(utf8SequenceLength(u8(c.bytes), c.avail), c.want);
    }
    EXPECT_EQ(utf8SequenceLength(nullptr, 5), 0u);

    struct Valid {
        std::string bytes;
        uint32_t limit;
        bool want;
    } valid[] = {
        {"\xEF\xBB\xBF", 0, true},
        {"\x7F", 0, true},
        {"\xC0\x80", 0, true},
        {"\x80", 0, false},
        {"ab\xE2\x82", 0, false},
        {"ab\xE2\x82", 2, true},
        {"a\xF0\x90\x80\x80", 2, true},
        {"a\xF0\x90\x80", 2, false},
        {"\xF8\x88\x80\x80\x80", 0, false},
        {"", 0, true},
    };
    for (const auto &c : valid) {
        SCOPED_TRACE(pypeer::toHex(c.bytes) + " limit " + std::to_string(c.limit));
        EXPECT_EQ(isValidUtf8(u8(c.bytes), (uint32_t)c.bytes.size(), c.limit), c.want);
    }

    struct Enc {
        uint32_t cp;
        std::string want;
    } encs[] = {{0x20AC, "\xE2\x82\xAC"},
                {0x10000, "\xF0\x90\x80\x80"},
                {0x1FFFFF, "\xF7\xBF\xBF\xBF"},
                {0x200000, "\xEF\xBF\xBD"},
                {0xD800, "\xED\xA0\x80"}};
    for (const auto &c : encs) {
        unsigned char b[4];
        uint32_t n = 0;
        ASSERT_TRUE(utf8EncodeCodePoint(c.cp, b, &n));
        EXPECT_EQ(std::string((char *)b, n), c.want) << std::hex << c.cp;
    }
    uint32_t n = 0;
    EXPECT_FALSE(utf8EncodeCodePoint(0x41, nullptr, &n));

    // A zero byte inside a sequence stops the decode after taking it.
    uint32_t pos = 0;
    EXPECT_EQ(utf8DecodeCodePoint(u8(std::string("\xE2\0\x41", 3)), &pos), 0u);
    EXPECT_EQ(pos, 2u);

    struct To32 {
        std::string bytes;
        std::vector<uint32_t> cps;
        bool ok;
    } to32[] = {
        {"\xF8\x88\x80\x80\x80", {}, false},
        {"a\xE2\x82", {'a'}, false},
        {"a\xC0\x80"
         "b",
         {'a', 'b'},
         false},
        {"\xED\xA0\x80", {0xD800}, true},
        {"\xF4\x90\x80\x80z", {'z'}, false},
        {"", {}, true},
    };
    for (const auto &c : to32) {
        SCOPED_TRACE(pypeer::toHex(c.bytes));
        DataBuffer out;
        EXPECT_EQ(utf8ToUtf32(false, u8(c.bytes), (uint32_t)c.bytes.size(), out), c.ok);
        std::string want;
        for (uint32_t cp : c.cps)
            want += std::string({(char)cp, (char)(cp >> 8), (char)(cp >> 16), (char)(cp >> 24)});
        EXPECT_EQ(dbString(out), want);
    }
    DataBuffer three, out;
    three.append("abc", 3);
    EXPECT_FALSE(three.cvUtf32LeToUtf8(out));
    DataBuffer empty;
    EXPECT_TRUE(empty.cvUtf32LeToUtf8(out));
    EXPECT_EQ(out.getSize(), 0u);
}

// The converters report a failed append instead of returning success with output missing.
TEST(UnicodeConversions, FailedAppendIsReported)
{
    const std::string utf8 = "caf\xC3\xA9 [\xE2\x82\xAC]";
    const std::string u16 = utf16le({'c', 0xE9, 0x20AC});
    const std::string u32 = std::string("A\0\0\0", 4);
    const std::string utf7 = "+AOk-";
    const std::string gsm("\x00\x1B\x65"
                          "abc",
                          6);
    DataBuffer src16, src7, src8, src32;
    src16.append(u16.data(), (uint32_t)u16.size());
    src7.append(utf7.data(), (uint32_t)utf7.size());
    src8.append(utf8.data(), (uint32_t)utf8.size());
    src32.append(u32.data(), (uint32_t)u32.size());

    struct Case {
        const char *name;
        std::function<bool(DataBuffer &)> run;
    } cases[] = {
        {"utf32LeToUtf8", [&](DataBuffer &o) { return utf32LeToUtf8(u8(u32), 1, o); }},
        {"cvUtf32LeToUtf8", [&](DataBuffer &o) { return src32.cvUtf32LeToUtf8(o); }},
        {"utf8ToUtf32", [&](DataBuffer &o) { return utf8ToUtf32(false, u8(utf8), (uint32_t)utf8.size(), o); }},
        {"utf8DbToUtf32", [&](DataBuffer &o) { return utf8DbToUtf32(true, src8, o); }},
        {"utf16ToUtf7", [&](DataBuffer &o) { return utf16ToUtf7(src16, o); }},
        {"utf7ToUtf16", [&](DataBuffer &o) { return utf7ToUtf16(src7, o); }},
        {"gsmToUtf8", [&](DataBuffer &o) { return gsmToUtf8(u8(gsm), (uint32_t)gsm.size(), o); }},
        {"utf8ToGsm", [&](DataBuffer &o) { return utf8ToGsm(u8(utf8), (uint32_t)utf8.size(), o); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DataBuffer good;
        EXPECT_TRUE(c.run(good));
        EXPECT_GT(good.getSize(), 0u);
        DataBuffer broken;
        broken.m_validity = 0;  // every append into it fails
        EXPECT_FALSE(c.run(broken));
        broken.m_validity = kDataBufferValid;
    }
}

TEST(Gsm, DefaultAlphabetRoundTripsAndFixedCases)
{
    // Every septet of the default alphabet comes back through UTF-8; so does each extension.
    for (unsigned s = 0; s < 0x80; ++s) {
        if (s == 0x1B)
            continue;
        SCOPED_TRACE("septet " + std::to_string(s));
        unsigned char in = (unsigned char)s;
        DataBuffer utf8, back;
        ASSERT_TRUE(gsmToUtf8(&in, 1, utf8));
        ASSERT_GT(utf8.getSize(), 0u);
        ASSERT_TRUE(utf8ToGsm(utf8.getData(), utf8.getSize(), back));
        EXPECT_EQ(dbString(back), std::string(1, (char)s));
    }
    for (unsigned s : {0x0A, 0x14, 0x28, 0x29, 0x2F, 0x3C, 0x3D, 0x3E, 0x40, 0x65}) {
        unsigned char in[2] = {0x1B, (unsigned char)s};
        DataBuffer utf8, back;
        ASSERT_TRUE(gsmToUtf8(in, 2, utf8));
        ASSERT_TRUE(utf8ToGsm(utf8.getData(), utf8.getSize(), back));
        EXPECT_EQ(dbString(back), std::string((char *)in, 2)) << s;
    }

    struct ToGsm {
        std::string utf8, gsm;
    } toGsm[] = {
        {"[\xE2\x82\xAC]", "\x1B\x3C\x1B\x65\x1B\x3E"},
        {"`$@_", std::string("\x60\x02\x00\x11", 4)},
        {"\xC3\x80\xC3\x8A\xC3\x8F\xC3\x93\xC3\x9A\xC3\x9D\xC3\x90\xC3\x97", "AEIOUYYY"},
        {"\xC3\xA1\xC3\xAB\xC3\xAE\xC3\xB0\xC3\xBB\xC3\xBF\xC3\x9E\xC3\xA7", "aeiouycc"},
        {"\xCE\x94\xCE\x9E\xCE\xB1", "\x10\x1A"},  // Greek small alpha has no septet
        {"\xE4\xB8\x80x", "x"},  // other sequences drop byte by byte
        {"a\x01\x7F"
         "b\xC3",
         "ab"},
        {"\xC3"
         "A",
         "A"},  // C3 with a non-continuation byte
        {"\x0C^{}\\~|", "\x1B\x0A\x1B\x14\x1B\x28\x1B\x29\x1B\x2F\x1B\x3D\x1B\x40"},
    };
    for (const auto &c : toGsm) {
        SCOPED_TRACE(pypeer::toHex(c.utf8));
        DataBuffer out;
        ASSERT_TRUE(utf8ToGsm(u8(c.utf8), (uint32_t)c.utf8.size(), out));
        EXPECT_EQ(pypeer::toHex(dbString(out)), pypeer::toHex(c.gsm));
    }

    struct FromGsm {
        std::string gsm, utf8;
    } fromGsm[] = {
        {"\x1B\x0A", "\x0C"},
        {"\x1B\x41", ""},
        {std::string("\x00", 1), "@"},
        {"a\x1B", "a"},
        {"\x80\x24\x60", "\xC2\xA4\xC2\xBF"},
        {"\x1B\x65\x10", "\xE2\x82\xAC\xCE\x94"},
    };
    for (const auto &c : fromGsm) {
        SCOPED_TRACE(pypeer::toHex(c.gsm));
        DataBuffer out;
        ASSERT_TRUE(gsmToUtf8(u8(c.gsm), (uint32_t)c.gsm.size(), out));
        EXPECT_EQ(dbString(out), c.utf8);
    }
}

TEST(Ucs2Case, AgreesWithPythonOnEveryBmpUnit)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 not on PATH";
    // python3 gives its current Unicode version's mappings; where a single-unit mapping exists
    // ours is either that one or none (characters or pairs newer than the table, and the
    // titlecase digraphs and U+0345, which the table leaves out).
    bool ok = false;
    auto lines = pypeer::runLines("for c in range(0x10000):\n"
                                  "    ch = chr(c)\n"
                                  "    u, l = ch.upper(), ch.lower()\n"
                                  "    print(ord(u) if len(u) == 1 else -1, ord(l) if len(l) == 1 else -1)\n",
                                  "", &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), 0x10000u);
    uint32_t mappedUp = 0, mappedLow = 0;
    for (uint32_t c = 0; c < 0x10000; ++c) {
        long pyUp = std::stol(lines[c]), pyLow = std::stol(lines[c].substr(lines[c].find(' ') + 1));
        char16_t up = ucs2ToUpper((char16_t)c), low = ucs2ToLower((char16_t)c);
        if (up != c) {
            ++mappedUp;
            // Full mappings of a few units have several characters; python shows none of them.
            if (pyUp >= 0) {
                ASSERT_EQ((long)up, pyUp) << "unit " << c;
            }
        }
        if (low != c) {
            ++mappedLow;
            if (pyLow >= 0) {
                ASSERT_EQ((long)low, pyLow) << "unit " << c;
            }
        }
        // Latin-1, Latin Extended-A, Greek and Cyrillic base blocks are complete.
        const bool dense = c < 0x0180 || (c >= 0x0386 && c < 0x03CF) || (c >= 0x0400 && c < 0x0460);
        if (dense && pyUp >= 0) {
            ASSERT_EQ((long)up, pyUp) << "unit " << c;
        }
        if (dense && pyLow >= 0) {
            ASSERT_EQ((long)low, pyLow) << "unit " << c;
        }
    }
    // Whole table sizes: a lost bucket or a truncated generator run changes them.
    EXPECT_EQ(mappedUp, 886u);
    EXPECT_EQ(mappedLow, 878u);
}

TEST(Ucs2Case, FixedCases)
{
    struct Case {
        char16_t in, up, low;
    } cases[] = {
        {0, 0, 0},
        {'a', 'A', 'a'},
        {'Z', 'Z', 'z'},
        {0x00FF, 0x0178, 0x00FF},
        {0x0131, 0x0049, 0x0131},
        {0x0130, 0x0130, 0x0069},
        {0x00A0, 0x00A0, 0x00A0},
        {0x00C9, 0x00C9, 0x00E9},
        {0x0139, 0x0139, 0x013A},
        {0x013A, 0x0139, 0x013A},
        {0x2126, 0x2126, 0x03C9},
        {0x212A, 0x212A, 0x006B},
        {0x212B, 0x212B, 0x00E5},
        {0x03C2, 0x03A3, 0x03C2},
        {0x00B5, 0x039C, 0x00B5},
        {0x00DF, 0x00DF, 0x00DF},
        {0x00D7, 0x00D7, 0x00D7},
        {0x0138, 0x0138, 0x0138},
        {0x01C5, 0x01C5, 0x01C5},
        {0x0345, 0x0345, 0x0345},
        {0x0482, 0x0482, 0x0482},
        {0x1E9E, 0x1E9E, 0x1E9E},
        {0xFF41, 0xFF21, 0xFF41},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("unit " + std::to_string(c.in));
        EXPECT_EQ(ucs2ToUpper(c.in), c.up);
        EXPECT_EQ(ucs2ToLower(c.in), c.low);
    }
}

}  // namespace
