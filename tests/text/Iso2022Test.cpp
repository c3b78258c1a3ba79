// ISO-2022-JP and ISO-2022-KR transcoding: the fixed vectors, every IBM extension cell, half-width
// katakana, the delimiter scan, and random text against python3's iso2022 codecs.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "support/PythonPeer.h"
#include "foundation/DataBuffer.h"
#include "support/TestSupport.h"
#include "text/CodePageTables.h"
#include "text/Iso2022.h"

namespace {

using testsupport::toHex;

std::string jpToSjis(const std::string &in)
{
    DataBuffer out;
    Japanese().iso2022JpToShiftJis((const unsigned char *)in.data(), (uint32_t)in.size(), out);
    return std::string((const char *)out.getData(), out.getSize());
}
std::string sjisToJp(const std::string &in)
{
    DataBuffer out;
    Japanese().shiftJisToIso2022Jp((const unsigned char *)in.data(), (uint32_t)in.size(), out);
    return std::string((const char *)out.getData(), out.getSize());
}
std::string krToEuc(const std::string &in)
{
    DataBuffer out;
    Korean().iso2022KrToEucKr((const unsigned char *)in.data(), (uint32_t)in.size(), out);
    return std::string((const char *)out.getData(), out.getSize());
}
std::string eucToKr(const std::string &in)
{
    DataBuffer out;
    Korean().eucKrToIso2022Kr((const unsigned char *)in.data(), (uint32_t)in.size(), out);
    return std::string((const char *)out.getData(), out.getSize());
}

std::string bytes(std::initializer_list<int> list)
{
    std::string s;
    for (int b : list)
        s.push_back((char)b);
    return s;
}

TEST(Iso2022, FixedVectors)
{
    enum Dir { JpToSjis, SjisToJp, KrToEuc, EucToKr };
    struct Case {
        Dir dir;
        std::string in, out;
    } cases[] = {
        {JpToSjis, bytes({0x1B, 0x24, 0x42, 0x24, 0x22, 0x1B, 0x28, 0x42, 0x41}), bytes({0x82, 0xA0, 0x41})},
        {JpToSjis, bytes({0x1B, 0x24, 0x42, 0x79, 0x21}), bytes({0xFA, 0x5C})},
        {JpToSjis, bytes({0x1B, 0x24, 0x42, 0x24, 0x22, 0x24}), bytes({0x82, 0xA0})},  // lone last byte
        {JpToSjis, bytes({0x1B, 0x24, 0x42, 0x24, 0x22, 0x0A, 0x41}), bytes({0x82, 0xA0, 0x0A, 0x41})},
        {JpToSjis, bytes({0x1B, 0x28, 0x49, 0x31, 0x1B, 0x28, 0x42, 0x31}), bytes({0xB1, 0x31})},
        {JpToSjis, bytes({0x0E, 0x31, 0x0F, 0x31}), bytes({0xB1, 0x31})},  // shift-out katakana
        {JpToSjis, bytes({0x41, 0x1B, 0x1B, 0x24}), bytes({0x41})},  // cut escape
        {JpToSjis, bytes({0x1B, 0x24, 0x41, 0x42, 0x1B, 0x5A, 0x43}), bytes({0x42, 0x43})},  // unknown escapes
        {SjisToJp, bytes({0x82, 0xA0, 0x41}), bytes({0x1B, 0x24, 0x42, 0x24, 0x22, 0x1B, 0x28, 0x42, 0x41})},
        {SjisToJp, bytes({0x82, 0xA0}), bytes({0x1B, 0x24, 0x42, 0x24, 0x22, 0x1B, 0x28, 0x42})},
        {SjisToJp, bytes({0xFA, 0x5C}), bytes({0x1B, 0x24, 0x42, 0x79, 0x21, 0x1B, 0x28, 0x42})},
        {SjisToJp, bytes({0xFA, 0x80}), bytes({0x1B, 0x24, 0x42, 0x79, 0x44, 0x1B, 0x28, 0x42})},
        {SjisToJp, bytes({0xFC, 0x40}), bytes({0x1B, 0x24, 0x42, 0x7C, 0x63, 0x1B, 0x28, 0x42})},
        {SjisToJp, bytes({0xB6, 0xDE}), bytes({0x1B, 0x24, 0x42, 0x25, 0x2C, 0x1B, 0x28, 0x42})},
        {SjisToJp, bytes({0xB1}), bytes({0x1B, 0x24, 0x42, 0x25, 0x22, 0x1B, 0x28, 0x42})},
        {SjisToJp, bytes({0xB1, 0xDE}), bytes({0x1B, 0x24, 0x42, 0x25, 0x22, 0x21, 0x2B, 0x1B, 0x28, 0x42})},
        {SjisToJp, bytes({0x82, 0x30}), bytes({0x82, 0x30})},  // trail out of range: copied
        {SjisToJp, bytes({0x41, 0x82}), bytes({0x41})},  // lead at the end: dropped
        {KrToEuc, bytes({0x1B, 0x24, 0x29, 0x43, 0x0E, 0x30, 0x21, 0x0F, 0x41}), bytes({0xB0, 0xA1, 0x41})},
        {KrToEuc, bytes({0x1B, 0x41, 0x0E, 0x30, 0x21, 0x30}), bytes({0x41, 0xB0, 0xA1})},
        {EucToKr, bytes({0xB0, 0xA1, 0x41}), bytes({0x1B, 0x24, 0x29, 0x43, 0x0E, 0x30, 0x21, 0x0F, 0x41})},
        {EucToKr, bytes({0xB0, 0xA1}), bytes({0x1B, 0x24, 0x29, 0x43, 0x0E, 0x30, 0x21})},
        {EucToKr, bytes({0x41, 0xB0}), bytes({0x1B, 0x24, 0x29, 0x43, 0x41})},
        {EucToKr, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(toHex(c.in.data(), c.in.size()));
        std::string got = c.dir == JpToSjis   ? jpToSjis(c.in)
                          : c.dir == SjisToJp ? sjisToJp(c.in)
                          : c.dir == KrToEuc  ? krToEuc(c.in)
                                              : eucToKr(c.in);
        EXPECT_EQ(toHex(got.data(), got.size()), toHex(c.out.data(), c.out.size()));
    }
}

// Each of the 376 extension codes maps to its own cell in rows 0x79-0x7C and back.
TEST(Iso2022, ExtensionRowsRoundTrip)
{
    const unsigned char *codes = getShiftJisExtensionCodes();
    ASSERT_NE(codes, nullptr);
    for (unsigned k = 0; k < 376; k++) {
        SCOPED_TRACE(k);
        std::string cell = bytes({0x1B, 0x24, 0x42, 0x79 + (int)(k / 94), 0x21 + (int)(k % 94)});
        std::string sjis = jpToSjis(cell);
        ASSERT_EQ(sjis, bytes({codes[2 * k], codes[2 * k + 1]}));
        if (codes[2 * k] >= 0xFA) {  // 81 CA stays a JIS X 0208 character
            EXPECT_EQ(sjisToJp(sjis), cell + "\x1B(B");
        }
    }
}

TEST(Iso2022, FindUnquotedDelimiter)
{
    struct Case {
        std::string text;
        long at;  // -1: none
    } cases[] = {
        {"a=\"x;y\";b", 7},    {"abc", -1}, {"\x1B$B;;\x1B(B;", 8},  // semicolons inside a kanji run are skipped
        {"\x1B$B;;\r\n;", 7},  // CR ends the kanji run
        {"\x0E;\x0F;", 3},  // shift-out run
        {"\x1B(I;\x1B(B,", 7},  // katakana run; comma is the second delimiter
        {"\x1B$", -1},  // cut escape
        {"\x1B$B;", -1},  // cut kanji pair
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const unsigned char *p = (const unsigned char *)c.text.data();
        const unsigned char *hit = findUnquotedDelimiter(';', ',', p, (uint32_t)c.text.size());
        EXPECT_EQ(hit ? hit - p : -1, c.at);
    }
}

// Random JIS X 0208 text with ASCII and line breaks: python's iso2022_jp and shift_jis forms
// must map onto each other.
TEST(Iso2022Peer, JapaneseAgainstPython)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 not found";
    const unsigned seed = 20261212;
    std::mt19937 rng(seed);
    std::string input;
    const int kCases = 300;
    for (int c = 0; c < kCases; c++) {
        int len = 1 + (int)(rng() % 40);
        input += std::to_string(rng()) + " " + std::to_string(len) + "\n";
    }
    const char *script = R"PY(
import sys, random
cells = []
for r in range(0x21, 0x75):
    for c in range(0x21, 0x7f):
        raw = b'\x1b$B' + bytes([r, c]) + b'\x1b(B'
        try:
            ch = raw.decode('iso2022_jp')
            ch.encode('shift_jis')
        except Exception:
            continue
        cells.append(ch)
for line in sys.stdin:
    s, n = map(int, line.split())
    rnd = random.Random(s)
    text = ''.join(rnd.choice(cells) if rnd.random() < 0.6 else rnd.choice('abcXYZ 019.,\r\n') for _ in range(n))
    print(text.encode('iso2022_jp').hex(), text.encode('shift_jis').hex())
)PY";
    bool ok = false;
    auto lines = pypeer::runLines(script, input, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), (size_t)kCases);
    for (size_t i = 0; i < lines.size(); i++) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " case " + std::to_string(i));
        size_t sp = lines[i].find(' ');
        std::string iso = pypeer::fromHex(lines[i].substr(0, sp)), sjis = pypeer::fromHex(lines[i].substr(sp + 1));
        EXPECT_EQ(pypeer::toHex(jpToSjis(iso)), pypeer::toHex(sjis));
        EXPECT_EQ(pypeer::toHex(sjisToJp(sjis)), pypeer::toHex(iso));
    }
}

// Half-width katakana alone and before the sound marks: python decodes our ISO-2022-JP output to
// the full-width form (voiced forms only for the ka, sa, ta and ha rows and u, semi-voiced for ha).
TEST(Iso2022Peer, HalfWidthKatakanaAgainstPython)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 not found";
    std::string input, encoded;
    for (int b = 0xA1; b <= 0xDF; b++)
        for (int mark : {0, 0xDE, 0xDF}) {
            std::string sjis(1, (char)b);
            if (mark)
                sjis.push_back((char)mark);
            sjis += "A";
            input += pypeer::toHex(sjis) + " " + pypeer::toHex(sjisToJp(sjis)) + "\n";
        }
    const char *script = R"PY(
import sys, unicodedata
voiced = set('カキクケコサシスセソタチツテトハヒフヘホウ')
semi = set('ハヒフヘホ')
def full(ch):
    if ch == '\uff9e': return '\u309b'
    if ch == '\uff9f': return '\u309c'
    return unicodedata.normalize('NFKC', ch)
for line in sys.stdin:
    sjis, ours = line.split()
    text = bytes.fromhex(sjis).decode('shift_jis')
    out = ''
    i = 0
    while i < len(text):
        ch = full(text[i])
        nxt = text[i + 1] if i + 1 < len(text) else ''
        if nxt == '\uff9e' and ch in voiced:
            out += unicodedata.normalize('NFC', ch + '\u3099'); i += 2; continue
        if nxt == '\uff9f' and ch in semi:
            out += unicodedata.normalize('NFC', ch + '\u309a'); i += 2; continue
        out += ch; i += 1
    got = bytes.fromhex(ours).decode('iso2022_jp')
    print('ok' if got == out else 'bad %s %r %r' % (sjis, got, out))
)PY";
    bool ok = false;
    auto lines = pypeer::runLines(script, input, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), (size_t)(63 * 3));
    for (const std::string &l : lines)
        EXPECT_EQ(l, "ok");
}

// Random Hangul, Hanja and ASCII: our ISO-2022-KR decoding of python's encoding gives python's
// EUC-KR, and python decodes our encoding back to the text.
TEST(Iso2022Peer, KoreanAgainstPython)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 not found";
    const unsigned seed = 5557;
    std::mt19937 rng(seed);
    const int kCases = 300;
    std::string input;
    for (int c = 0; c < kCases; c++)
        input += std::to_string(rng()) + " " + std::to_string(1 + rng() % 40) + "\n";
    const char *script = R"PY(
import sys, random
chars = []
for lead in range(0xA1, 0xFF):
    for trail in range(0xA1, 0xFF):
        try: chars.append(bytes([lead, trail]).decode('euc_kr'))
        except Exception: pass
stage = sys.stdin.readline().strip()
for line in sys.stdin:
    parts = line.split()
    if stage == 'make':
        rnd = random.Random(int(parts[0]))
        text = ''.join(rnd.choice(chars) if rnd.random() < 0.6 else rnd.choice('abc XYZ.\r\n') for _ in range(int(parts[1])))
        print(text.encode('iso2022_kr').hex(), text.encode('euc_kr').hex())
    else:
        print(bytes.fromhex(parts[1]).decode('iso2022_kr').encode('euc_kr').hex())
)PY";
    bool ok = false;
    auto lines = pypeer::runLines(script, "make\n" + input, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), (size_t)kCases);
    std::string second = "check\n";
    std::vector<std::string> eucs;
    for (size_t i = 0; i < lines.size(); i++) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " case " + std::to_string(i));
        size_t sp = lines[i].find(' ');
        std::string iso = pypeer::fromHex(lines[i].substr(0, sp)), euc = pypeer::fromHex(lines[i].substr(sp + 1));
        EXPECT_EQ(pypeer::toHex(krToEuc(iso)), pypeer::toHex(euc));
        eucs.push_back(euc);
        second += "x " + pypeer::toHex(eucToKr(euc)) + "\n";
    }
    auto back = pypeer::runLines(script, second, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(back.size(), eucs.size());
    for (size_t i = 0; i < back.size(); i++) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " case " + std::to_string(i));
        EXPECT_EQ(back[i], pypeer::toHex(eucs[i]));
    }
}

}  // namespace
