// The conversion dispatcher: byte-order marks, pass-through and fast paths, the Unicode forms,
// ISO-2022 and GSM routing, entry points by charset name, the failures it reports, and random
// text between pairs of code pages against python3's codecs.
#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "support/PythonPeer.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/_ovLogger.h"
#include "support/TestSupport.h"
#include "text/ConvertPaths.h"
#include "text/EncodingConvert.h"
#include "text/UnicodeTransform.h"

namespace {

struct Result {
    bool ok;
    bool foundErrors;
    std::string out;  // hex
};

std::string unhex(const std::string &hex) { return pypeer::fromHex(hex); }

std::string hexUpper(const void *p, size_t n)
{
    std::string h = testsupport::toHex(p, n);
    for (char &c : h)
        c = (char)std::toupper((unsigned char)c);
    return h;
}

Result convert(int from, int to, const std::string &in, const std::string &prefix = "")
{
    EncodingConvert ec;
    LogNull log;
    DataBuffer out;
    out.append(prefix.data(), (uint32_t)prefix.size());
    bool ok = ec.EncConvert(from, to, (const unsigned char *)in.data(), (uint32_t)in.size(), out, log);
    return {ok, ec.m_foundErrors, hexUpper(out.getData(), out.getSize())};
}

TEST(EncodingConvert, Dispatch)
{
    struct Case {
        int from, to;
        const char *inHex;
        bool ok;
        const char *outHex;
    } cases[] = {
        {1252, 65001, "255044462D31E9", true, "255044462D31E9"},  // "%PDF-1" and more: as it is
        {1252, 65001, "255044462D31", true, "255044462D31"},  // exactly six bytes: converted (ASCII)
        {1252, 65001, "255044462D32E9", true, "255044462D32C3A9"},
        {1252, 0, "E9", true, "E9"},
        {1252, 1252, "E9", true, "E9"},
        {0, 65001, "E9", true, "E9"},
        {1, 65001, "41", false, ""},
        {65001, 29, "41", false, ""},
        {37, 65001, "C1F0", true, "4130"},
        {1200, 65001, "FEFF0041", true, "41"},
        {1200, 65001, "FFFE4100", true, "41"},
        {1200, 65001, "FFFE", true, ""},
        {1201, 65001, "FFFE4100", true, "41"},
        {1201, 65001, "0041", true, "41"},
        {65001, 1200, "EFBBBF41", true, "4100"},
        {1200, 65001, "00004100", true, "41"},
        {1200, 65001, "3DD800DE", true, "F09F9880"},
        {1200, 65001, "3DD84100", true, "EDA0BD41"},
        {1200, 65001, "410042", false, "41"},  // odd length
        {65001, 1201, "41", true, "0041"},
        {65001, 12001, "41", true, "00000041"},
        {65001, 12000, "F09F9880", true, "00F60100"},
        {12001, 65001, "0000FEFF00000041", true, "41"},
        {65005, 65001, "41000000", true, "41"},
        {20127, 1252, "41800042", true, "4142"},
        {20127, 65001, "41800042", true, "4142"},
        {20127, 28605, "C341", true, "41"},
        {65001, 1252, "41E282AC", true, "4180"},
        {65001, 1252, "41E4B880", false, "41"},  // U+4E00 is not in 1252
        {1253, 65001, "41AA", true, "41"},  // 0xAA is unassigned in 1253
        {65001, 1200, "41E30042", true, "41004200"},  // zero byte inside a sequence
        {65001, 1200, "41E382", true, "4100"},  // sequence cut by the end
        {50220, 65001, "1B244224221B284241", true, "E3818241"},
        {65001, 50220, "E3818241", true, "1B244224221B284241"},
        {50225, 65001, "1B2429430E30210F41", true, "EAB08041"},
        {65001, 50225, "EAB08041", true, "1B2429430E30210F41"},
        {50220, 932, "1B244224221B2842", true, "82A0"},
        {50220, 65001, "1B2442", true, ""},
        {55000, 65001, "00", true, "40"},
        {65001, 55000, "40", true, "00"},
        {1252, 55000, "40", true, "00"},
        {65001, 65000, "E282AC", true, "2B494B772D"},
        {65000, 65001, "2B494B772D", true, "E282AC"},
        {1252, 20127, "41E9", false, "41"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to) + " " + c.inHex);
        Result r = convert(c.from, c.to, unhex(c.inHex));
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.out, c.outHex);
    }
}

// Unassigned input sets the found-errors flag; decoding still succeeds, encoding fails.
TEST(EncodingConvert, FoundErrors)
{
    EXPECT_TRUE(convert(1253, 65001, unhex("AA")).foundErrors);
    EXPECT_FALSE(convert(1253, 65001, unhex("41")).foundErrors);
    Result r = convert(65001, 1252, unhex("E4B880"));
    EXPECT_TRUE(r.foundErrors);
    EXPECT_FALSE(r.ok);
}

// Output is appended; the US-ASCII path filters only what it appended.
TEST(EncodingConvert, AppendsToOutput)
{
    EXPECT_EQ(convert(1252, 65001, unhex("E9"), "\xFF").out, "FFC3A9");
    EXPECT_EQ(convert(20127, 1252, unhex("4180"), std::string("\xE9\x00", 2)).out, "E90041");
}

// A conversion to UTF-16BE whose first step failed reports the failure, with the partial output.
TEST(EncodingConvert, ToUtf16BeReportsFailedFirstStep)
{
    Result r = convert(932, 1201, unhex("82A0"));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.out, "3042");
    r = convert(12345, 1201, unhex("41"));  // no tables for the source
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.foundErrors);
}

// Unicode forms whose normalised source already is the target are passed through.
TEST(EncodingConvert, UnicodeFormToItsNormalisedForm)
{
    struct Case {
        int from, to;
        const char *inHex, *outHex;
    } cases[] = {
        {1201, 1200, "00410042", "41004200"},
        {1200, 1200, "FEFF0041", "FEFF0041"},  // same code page: untouched
        {12000, 65001, "41000000AC200000", "41E282AC"},
        {12001, 65001, "00000041", "41"},
        {65000, 1200, "2B494B772D", "AC20"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        Result r = convert(c.from, c.to, unhex(c.inHex));
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.out, c.outHex);
    }
    // The UTF-16 source's mark decides the byte order on the way to UTF-16BE as well.
    EXPECT_EQ(convert(1200, 1201, unhex("FEFF0041")).out, "0041");
}

TEST(EncodingConvert, MacArabicRewrite)
{
    // A run of two right-to-left bytes is reversed; 0xA0-0xB9 become their ASCII twins.
    std::string in = unhex("41C7C8B0");
    Result r = convert(10004, 65001, in);
    EXPECT_TRUE(r.ok);
    Result ref = convert(10004, 65001, unhex("41C7C830"));
    EXPECT_EQ(r.out, ref.out);
    // 0xAD-0xBA are in the right-to-left set: "12" written as B1 B2 comes out as "21".
    EXPECT_EQ(convert(10004, 65001, unhex("B1B2")).out, "3231");
}

TEST(EncodingConvert, EntryPoints)
{
    LogNull log;
    const unsigned char a[] = {0x41};
    {
        EncodingConvert ec;
        DataBuffer out;
        EXPECT_TRUE(ec.convertWithBom(65001, 0, a, 1, out, log));
        EXPECT_EQ(hexUpper(out.getData(), out.getSize()), "EFBBBF41");
    }
    {
        EncodingConvert ec;
        DataBuffer out;
        EXPECT_TRUE(ec.convertWithBom(65001, 1201, a, 1, out, log));
        EXPECT_EQ(hexUpper(out.getData(), out.getSize()), "FEFF0041");
    }
    {
        EncodingConvert ec;
        DataBuffer out;
        const unsigned char e[] = {0xE9};
        EXPECT_TRUE(ec.convertFromAnsi(65001, e, 1, out, log));
        EXPECT_TRUE(ec.convertToAnsi(65001, out.getData(), out.getSize(), out, log));
        EXPECT_EQ(hexUpper(out.getData(), out.getSize()), "C3A9E9");
    }
    {
        EncodingConvert ec;
        DataBuffer out;
        orvane::StringBuffer name("nonsense");
        _ovLogger logger;
        const unsigned char u[] = {0xC3, 0xA9};
        EXPECT_TRUE(ec.convertFromCharset(name, 1252, u, 2, out, logger));
        EXPECT_EQ(hexUpper(out.getData(), out.getSize()), "E9");
        orvane::StringBuffer text;
        logger.getLogText(text);
        EXPECT_NE(std::string(text.getString()).find("Unrecognized fromCharset"), std::string::npos);
        EXPECT_NE(std::string(text.getString()).find("nonsense"), std::string::npos);
    }
    {
        EncodingConvert ec;
        DataBuffer out;
        orvane::StringBuffer utf16("utf-16"), bogus("bogus");
        EXPECT_TRUE(ec.convertToCharsetWithBom(65001, utf16, a, 1, out, log));
        EXPECT_TRUE(ec.convertToCharset(65001, bogus, a, 1, out, log));
        EXPECT_TRUE(ec.convertToCharsetWithBom(1252, bogus, a, 1, out, log));
        EXPECT_EQ(hexUpper(out.getData(), out.getSize()), "FFFE410041EFBBBF41");
    }
}

// UTF-16 to UTF-8 on random units with zeros and unpaired surrogates, against the rules written
// out: U+0000 skipped, pairs combined, any other unit in its 1- to 3-byte form.
TEST(EncodingConvert, Utf16ToUtf8Rules)
{
    const unsigned seed = 2468;
    std::mt19937 rng(seed);
    for (int round = 0; round < 400; round++) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
        std::vector<uint16_t> units(1 + rng() % 40);
        for (uint16_t &u : units) {
            uint32_t r = rng() % 6;
            u = (uint16_t)(r == 0 ? 0 : r == 1 ? 0xD800 + rng() % 0x800 : r < 4 ? 0x20 + rng() % 0x60 : rng());
        }
        std::string want;
        for (size_t i = 0; i < units.size(); i++) {
            uint32_t u = units[i];
            if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
                uint32_t c = 0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00);
                want += (char)(0xF0 | c >> 18);
                want += (char)(0x80 | ((c >> 12) & 0x3F));
                want += (char)(0x80 | ((c >> 6) & 0x3F));
                want += (char)(0x80 | (c & 0x3F));
            } else if (u == 0) {
            } else if (u < 0x80) {
                want += (char)u;
            } else if (u < 0x800) {
                want += (char)(0xC0 | u >> 6);
                want += (char)(0x80 | (u & 0x3F));
            } else {
                want += (char)(0xE0 | u >> 12);
                want += (char)(0x80 | ((u >> 6) & 0x3F));
                want += (char)(0x80 | (u & 0x3F));
            }
        }
        std::string in;
        for (uint16_t u : units) {
            in += (char)(u & 0xFF);
            in += (char)(u >> 8);
        }
        Result r = convert(1200, 65001, in);
        if (units[0] == 0xFEFF || units[0] == 0xFFFE)
            continue;  // read as a byte-order mark
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.out, hexUpper(want.data(), want.size()));
    }
}

// UTF-8 to UTF-16 follows the single-character decoder on arbitrary bytes: its sequence lengths,
// zero bytes and zero values as invalid input, cut sequences dropped at the end.
TEST(EncodingConvert, Utf8ToUtf16FollowsDecoder)
{
    const unsigned seed = 99;
    std::mt19937 rng(seed);
    for (int round = 0; round < 400; round++) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
        std::string in(1 + rng() % 64, '\0');
        for (char &c : in) {
            uint32_t r = rng() % 6;
            c = (char)(r == 0 ? 0 : r < 3 ? 0x20 + rng() % 0x60 : 0x80 + rng() % 0x80);
        }
        std::string want;
        bool wantErrors = false;
        const unsigned char *p = (const unsigned char *)in.data();
        uint32_t i = 0;
        while (i < in.size()) {
            const bool multi = p[i] >= 0x80;
            if (multi) {
                uint32_t len = !(p[i] & 0x20) ? 2 : !(p[i] & 0x10) ? 3 : 4;
                if (in.size() - i < len)
                    break;
            }
            uint32_t v = utf8DecodeCodePoint(p, &i);
            if (multi && v == 0) {
                wantErrors = true;
                continue;
            }
            for (int k = 0; k < (v > 0xFFFF ? 4 : 2); k++)
                want.push_back((char)(v >> (8 * k)));
        }
        EncodingConvert ec;
        LogNull log;
        DataBuffer out;
        EXPECT_TRUE(ec.cv_utf8_to_utf16(p, (uint32_t)in.size(), out, log));
        EXPECT_EQ(hexUpper(out.getData(), out.getSize()), hexUpper(want.data(), want.size()));
        EXPECT_EQ(ec.m_foundErrors, wantErrors);
    }
}

// The one-pass converters from table code pages to UTF-8 give the bytes, results and error flags
// of the two documented steps (taken with a verbose log) and of the unit-sink path, on random
// bytes with unassigned and cut sequences, small and large enough for the pair array.
TEST(EncodingConvert, TableToUtf8PathsAgree)
{
    const unsigned seed = 777;
    std::mt19937 rng(seed);
    const int codePages[] = {1252, 1253, 437, 37, 874, 932, 936, 949, 950, 1361, 10001, 51932, 51949, 20127};
    for (int cp : codePages) {
        for (uint32_t size : {1u, 7u, 300u, 70000u}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " code page " + std::to_string(cp) + " size " +
                         std::to_string(size));
            std::string in(size, '\0');
            for (char &c : in) {
                uint32_t r = rng() % 8;
                c = (char)(r < 3 ? 0x20 + rng() % 0x5F : r == 3 ? rng() % 0x20 : 0x80 + rng() % 0x80);
            }
            struct Run {
                bool ok, errors;
                std::string out;
            } runs[3];
            for (int k = 0; k < 3; k++) {
                g_directTableDecoding = k != 1;
                EncodingConvert ec;
                LogNull log;
                log.m_verbose = k == 2;
                DataBuffer out;
                runs[k].ok = ec.EncConvert(cp, 65001, (const unsigned char *)in.data(), size, out, log);
                runs[k].errors = ec.m_foundErrors;
                runs[k].out.assign((const char *)out.getData(), out.getSize());
            }
            g_directTableDecoding = true;
            for (int k = 1; k < 3; k++) {
                EXPECT_EQ(runs[0].ok, runs[k].ok);
                EXPECT_EQ(runs[0].errors, runs[k].errors);
                EXPECT_TRUE(runs[0].out == runs[k].out) << "path " << k;
            }
        }
    }
}

// UTF-8 straight into table code pages gives the bytes, results and error flags of the pivot
// through UTF-16 (with the direct converters off, and with a verbose log): valid text of several
// scripts, Arabic-Indic digits, characters outside the BMP, zero bytes, stray continuation and
// lead bytes and a sequence cut by the end.
TEST(EncodingConvert, Utf8ToTablePathsAgree)
{
    const unsigned seed = 4711;
    std::mt19937 rng(seed);
    const char *pieces[] = {"plain ascii text ", "caf\xC3\xA9 ", "\xCE\xB1\xCE\xB2", "\xE6\x97\xA5\xE6\x9C\xAC",
                            "\xD9\xA3\xDB\xB5", "\xF0\x9F\x98\x80", "\xE2\x82\xAC", "\xC6\xA0\xCC\x81",
                            "\xEA\xB0\x80", "\xC0\x80", "\x80", "\xFF", "\xC3", "\xE6\x97"};
    const int codePages[] = {1252, 1253, 1256, 28596, 1258, 932, 936, 949, 950, 437, 37, 20127, 10001, 51932};
    for (int cp : codePages) {
        for (uint32_t count : {1u, 5u, 40u, 3000u}) {
            std::string in;
            for (uint32_t k = 0; k < count; ++k) {
                in += pieces[rng() % (sizeof(pieces) / sizeof(pieces[0]))];
                if (rng() % 16 == 0)
                    in += '\0';
            }
            if (rng() % 2)
                in += "\xF0\x9F\x98";  // cut by the end
            SCOPED_TRACE("seed " + std::to_string(seed) + " code page " + std::to_string(cp) + " bytes " +
                         std::to_string(in.size()));
            struct Run {
                bool ok, errors;
                std::string out;
            } runs[3];
            for (int k = 0; k < 3; k++) {
                g_directTableDecoding = k != 1;
                EncodingConvert ec;
                LogNull log;
                log.m_verbose = k == 2;
                DataBuffer out;
                runs[k].ok = ec.EncConvert(65001, cp, (const unsigned char *)in.data(), (uint32_t)in.size(), out, log);
                runs[k].errors = ec.m_foundErrors;
                runs[k].out.assign((const char *)out.getData(), out.getSize());
            }
            g_directTableDecoding = true;
            if (count >= 40) {
                EXPECT_FALSE(runs[0].out.empty());  // the comparison is not between empty outputs
            }
            for (int k = 1; k < 3; k++) {
                EXPECT_EQ(runs[0].ok, runs[k].ok) << "path " << k;
                EXPECT_EQ(runs[0].errors, runs[k].errors) << "path " << k;
                EXPECT_TRUE(runs[0].out == runs[k].out) << "path " << k;
            }
        }
    }
}

// Random text between pairs of code pages, drawn from the characters both can express.
TEST(EncodingConvertPeer, PairsAgainstPython)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 not found";
    const std::pair<int, int> pairs[] = {
        {1252, 65001},  {65001, 1252},  {932, 65001},   {65001, 932},  {936, 1200},   {1200, 936},   {949, 1201},
        {1201, 949},    {950, 12000},   {12001, 950},   {1251, 866},   {20866, 1251}, {37, 1252},    {1252, 37},
        {437, 850},     {28595, 1251},  {10000, 1252},  {1253, 65001}, {65001, 1258}, {1258, 1200},  {50220, 65001},
        {65001, 50220}, {50225, 65001}, {932, 50220},   {50220, 949},  {65001, 1200}, {1200, 65001}, {65001, 12001},
        {12000, 1201},  {1201, 65001},  {65000, 65001}, {65000, 932},  {1255, 28598}, {1257, 65001}, {874, 1200},
        {65001, 51949}, {51932, 65001}, {1361, 65001},  {28592, 1250}, {1254, 28599}, {1250, 852},   {500, 37},
    };
    const unsigned seed = 424242;
    std::mt19937 rng(seed);
    std::string input;
    std::vector<std::pair<int, int>> order;
    for (int round = 0; round < 8; round++)
        for (auto p : pairs) {
            input += std::to_string(p.first) + " " + std::to_string(p.second) + " " + std::to_string(rng()) + " " +
                     std::to_string(1 + rng() % 60) + "\n";
            order.push_back(p);
        }
    const char *script = R"PY(
import sys, random
codecs = {65001: 'utf-8', 1200: 'utf-16-le', 1201: 'utf-16-be', 12000: 'utf-32-le', 12001: 'utf-32-be',
          65000: 'utf-7', 50220: 'iso2022_jp', 50225: 'iso2022_kr', 932: 'cp932', 936: 'gbk', 949: 'cp949',
          950: 'cp950', 1361: 'johab', 51932: 'euc_jp', 51949: 'euc_kr', 20866: 'koi8_r', 10000: 'mac_roman',
          28592: 'iso8859_2', 28595: 'iso8859_5', 28598: 'iso8859_8', 28599: 'iso8859_9', 37: 'cp037'}
def codec(cp): return codecs.get(cp, 'cp%d' % cp)
unicode_forms = {65001, 1200, 1201, 12000, 12001, 65000}
rnd0 = random.Random(1)
universal = [chr(c) for c in range(0x20, 0x2FFFF) if not (0x7F <= c < 0xA0 or 0xD800 <= c < 0xE000 or c in (0xFEFF, 0xFFFE, 0xFFFF))]
rep_cache = {}
def repertoire(cp):
    if cp in rep_cache: return rep_cache[cp]
    chars = set()
    seqs = [bytes([b]) for b in range(0x20, 0x100)]
    if cp in (932, 936, 949, 950, 1361, 51932, 51949, 50220, 50225):
        seqs += [bytes([l, t]) for l in range(0x81, 0xFF) for t in range(0x40, 0xFF)]
    base = 932 if cp == 50220 else 949 if cp == 50225 else cp
    for s in seqs:
        # Characters with two Shift-JIS codes: Windows encodes them with the IBM rows FA-FC,
        # python with the NEC-selected rows ED-EE.
        if base == 932 and s[0] in (0xED, 0xEE): continue
        try:
            ch = s.decode(codec(base))
        except Exception:
            continue
        if len(ch) != 1 or ord(ch) < 0x20 or 0x7F <= ord(ch) < 0xA0 or 0xE000 <= ord(ch) < 0xF900: continue
        try:
            if ch.encode(codec(base)) != s or ch.encode(codec(cp)).decode(codec(cp)) != ch: continue
        except Exception:
            continue
        chars.add(ch)
    rep_cache[cp] = chars
    return chars
for line in sys.stdin:
    a, b, seed, n = map(int, line.split())
    if a in unicode_forms and b in unicode_forms:
        pool = universal
    elif a in unicode_forms:
        pool = sorted(repertoire(b))
    elif b in unicode_forms:
        pool = sorted(repertoire(a))
    else:
        pool = sorted(repertoire(a) & repertoire(b))
    rnd = random.Random(seed)
    text = ''.join(rnd.choice(pool) if rnd.random() < 0.7 else rnd.choice('ab XY.\r\n') for _ in range(n))
    print(text.encode(codec(a)).hex(), text.encode(codec(b)).hex())
)PY";
    bool ok = false;
    auto lines = pypeer::runLines(script, input, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), order.size());
    for (size_t i = 0; i < lines.size(); i++) {
        auto [from, to] = order[i];
        SCOPED_TRACE("seed " + std::to_string(seed) + " case " + std::to_string(i) + ": " + std::to_string(from) +
                     " -> " + std::to_string(to) + " " + lines[i]);
        size_t sp = lines[i].find(' ');
        Result r = convert(from, to, unhex(lines[i].substr(0, sp)));
        EXPECT_TRUE(r.ok);
        EXPECT_FALSE(r.foundErrors);
        std::string want = lines[i].substr(sp + 1);
        EXPECT_EQ(r.out, hexUpper(unhex(want).data(), want.size() / 2));
    }
}

}  // namespace
