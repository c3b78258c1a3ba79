// ISO-2022-JP and ISO-2022-KR transcoding through the 8-bit code pages 932 and 949. Malformed
// input is passed through, skipped or cut; nothing is reported. Output goes through a 200-byte
// stack block.
#include "text/Iso2022.h"

#include "foundation/ByteCursor.h"
#include "foundation/DataBuffer.h"
#include "text/CodePageTables.h"
#include "text/OutputBlock.h"

namespace {

using Block = textout::OutputBlock<DataBuffer, 200>;

constexpr unsigned char ESC = 0x1B, SO = 0x0E, SI = 0x0F;
constexpr unsigned kExtensionCodes = 376;

// JIS X 0208 cells of the half-width katakana 0xA1-0xDF; the voiced and semi-voiced forms of
// those that have one (0 = none).
const uint16_t kKanaPlain[63] = {
    0x2123, 0x2156, 0x2157, 0x2122, 0x2126, 0x2572, 0x2521, 0x2523, 0x2525, 0x2527, 0x2529, 0x2563, 0x2565,
    0x2567, 0x2543, 0x213C, 0x2522, 0x2524, 0x2526, 0x2528, 0x252A, 0x252B, 0x252D, 0x252F, 0x2531, 0x2533,
    0x2535, 0x2537, 0x2539, 0x253B, 0x253D, 0x253F, 0x2541, 0x2544, 0x2546, 0x2548, 0x254A, 0x254B, 0x254C,
    0x254D, 0x254E, 0x254F, 0x2552, 0x2555, 0x2558, 0x255B, 0x255E, 0x255F, 0x2560, 0x2561, 0x2562, 0x2564,
    0x2566, 0x2568, 0x2569, 0x256A, 0x256B, 0x256C, 0x256D, 0x256F, 0x2573, 0x212B, 0x212C,
};
const uint16_t kKanaVoiced[63] = {
    0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,
    0,      0,      0,      0,      0,      0x2574, 0,      0,      0x252C, 0x252E, 0x2530, 0x2532, 0x2534,
    0x2536, 0x2538, 0x253A, 0x253C, 0x253E, 0x2540, 0x2542, 0x2545, 0x2547, 0x2549, 0,      0,      0,
    0,      0,      0x2550, 0x2553, 0x2556, 0x2559, 0x255C, 0,      0,      0,      0,      0,      0,
    0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,
};
const uint16_t kKanaSemiVoiced[63] = {
    0,      0,      0,      0,      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0,      0,      0,      0,      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x2551,
    0x2554, 0x2557, 0x255A, 0x255D, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

// Index of a Shift-JIS code in the extension list, or -1.
int extensionIndexOf(const unsigned char *codes, unsigned char lead, unsigned char trail)
{
    if (!codes)
        return -1;
    for (unsigned i = 0; i < kExtensionCodes; i++)
        if (codes[2 * i] == lead && codes[2 * i + 1] == trail)
            return (int)i;
    return -1;
}

void put2(Block &w, unsigned char a, unsigned char b)
{
    if (w.room(2)) {
        w.put(a);
        w.put(b);
    }
}

void put3(Block &w, unsigned char a, unsigned char b, unsigned char c)
{
    if (w.room(3)) {
        w.put(a);
        w.put(b);
        w.put(c);
    }
}

// The mode an ISO-2022-JP escape ESC c d selects: ESC $ @ and ESC $ B kanji, ESC ( B and
// ESC ( J single bytes, ESC ( I half-width katakana; any other sequence changes nothing.
void applyJisEscape(unsigned char c, unsigned char d, bool &kanji, bool &katakana)
{
    if (c == '$' && (d == 0x40 || d == 0x42)) {
        kanji = true;
        katakana = false;
    } else if (c == '(' && (d == 0x42 || d == 0x4A)) {
        kanji = katakana = false;
    } else if (c == '(' && d == 0x49) {
        katakana = true;
        kanji = false;
    }
}

}  // namespace

void Japanese::iso2022JpToShiftJis(const unsigned char *p, uint32_t n, DataBuffer &out)
{
    if (!p || n == 0)
        return;
    Block w(out);
    const unsigned char *ext = nullptr;
    bool kanji = false, katakana = false, shiftOut = false;
    ByteCursor in(p, n);
    uint8_t b;
    while (in.u8(b)) {
        if (shiftOut && b == SI) {
            kanji = katakana = shiftOut = false;
            continue;
        }
        if (b == '\r' || b == '\n') {
            w.putChecked(b);
            if (kanji)
                kanji = katakana = false;
            continue;
        }
        if (b == ESC) {
            uint8_t c;
            bool got;
            do
                got = in.u8(c);
            while (got && c == ESC);
            if (!got)
                break;
            if (c == '$' || c == '(') {
                uint8_t d;
                if (!in.u8(d))
                    break;  // cut escape sequence
                applyJisEscape(c, d, kanji, katakana);
            }
            // else: ESC and one other byte are skipped
            continue;
        }
        if (kanji) {
            uint8_t j2;
            if (!in.u8(j2))
                break;  // lone last byte
            const unsigned char j1 = b;
            if (j1 >= 0x79 && j1 <= 0x7C && j2 >= 0x21 && j2 <= 0x7E) {
                if (!ext)
                    ext = getShiftJisExtensionCodes();
                if (ext) {
                    unsigned k = (unsigned)(j1 - 0x79) * 94 + (j2 - 0x21);
                    if (k < kExtensionCodes) {
                        put2(w, ext[2 * k], ext[2 * k + 1]);
                        continue;
                    }
                }
            }
            unsigned char s1 = (unsigned char)(((j1 + 1) >> 1) + (j1 < 0x5F ? 0x70 : 0xB0));
            unsigned char s2;
            if (j1 & 1)
                s2 = (unsigned char)(j2 < 0x60 ? j2 + 0x1F : j2 + 0x20);
            else
                s2 = (unsigned char)(j2 + 0x7E);
            put2(w, s1, s2);
            continue;
        }
        if (katakana) {
            w.putChecked((unsigned char)(b + 0x80));
        } else if (b == SO) {
            shiftOut = katakana = true;
            kanji = false;
        } else {
            w.putChecked(b);
        }
    }
    w.flush();
}

void Japanese::shiftJisToIso2022Jp(const unsigned char *p, uint32_t n, DataBuffer &out)
{
    if (!p || n == 0)
        return;
    Block w(out);
    const unsigned char *ext = nullptr;
    bool kanji = false;
    auto enterKanji = [&] {
        if (!kanji) {
            put3(w, ESC, '$', 'B');
            kanji = true;
        }
    };
    auto leaveKanji = [&] {
        if (kanji) {
            put3(w, ESC, '(', 'B');
            kanji = false;
        }
    };
    auto putJisFromSjis = [&](unsigned char s1, unsigned char s2) {
        unsigned char j1 = (unsigned char)(2 * (s1 - (s1 < 0xA0 ? 0x70 : 0xB0)) - (s2 < 0x9F ? 1 : 0));
        unsigned char j2;
        if (s2 > 0x9E)
            j2 = (unsigned char)(s2 - 0x7E);
        else if (s2 >= 0x80)
            j2 = (unsigned char)(s2 - 0x20);
        else
            j2 = (unsigned char)(s2 - 0x1F);
        put2(w, j1, j2);
    };
    uint32_t i = 0;
    while (i < n) {
        unsigned char b = p[i];
        if (b <= 0x80) {  // CR, LF, ASCII and 0x80 alike
            leaveKanji();
            w.putChecked(b);
            i++;
            continue;
        }
        if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF)) {
            if (i + 1 >= n)
                break;  // lead at the end is dropped
            unsigned char t = p[i + 1];
            i += 2;
            if (t < 0x40 || t > 0xFC) {
                put2(w, b, t);
                continue;
            }
            enterKanji();
            putJisFromSjis(b, t);
            continue;
        }
        if (b >= 0xFA && b <= 0xFC && i + 1 < n) {
            if (!ext)
                ext = getShiftJisExtensionCodes();
            int k = extensionIndexOf(ext, b, p[i + 1]);
            if (k >= 0) {
                enterKanji();
                put2(w, (unsigned char)(0x79 + k / 94), (unsigned char)(0x21 + k % 94));
                i += 2;
                continue;
            }
        }
        if (b >= 0xA1 && b <= 0xDF) {
            unsigned idx = b - 0xA1;
            uint16_t cell = kKanaPlain[idx];
            i++;
            if (i < n && p[i] == 0xDE && kKanaVoiced[idx]) {
                cell = kKanaVoiced[idx];
                i++;
            } else if (i < n && p[i] == 0xDF && kKanaSemiVoiced[idx]) {
                cell = kKanaSemiVoiced[idx];
                i++;
            }
            enterKanji();
            put2(w, (unsigned char)(cell >> 8), (unsigned char)cell);
            continue;
        }
        // Any other byte above 0x80.
        if (!kanji) {
            w.putChecked(b);
            i++;
            continue;
        }
        if (i + 1 >= n)
            break;
        putJisFromSjis(b, p[i + 1]);
        i += 2;
    }
    leaveKanji();
    w.flush();
}

void Korean::iso2022KrToEucKr(const unsigned char *p, uint32_t n, DataBuffer &out)
{
    if (!p || n == 0)
        return;
    Block w(out);
    bool doubleByte = false;
    ByteCursor in(p, n);
    uint8_t b;
    while (in.u8(b)) {
        if (b == ESC) {
            (void)in.consumeIf("$)C", 3);  // the designation, when whole; else ESC alone goes
            continue;
        }
        if (b == SO || b == SI) {
            doubleByte = b == SO;
            continue;
        }
        if (doubleByte) {
            uint8_t t;
            if (!in.u8(t))
                break;  // lone last byte
            put2(w, static_cast<unsigned char>(b + 0x80), static_cast<unsigned char>(t + 0x80));
            continue;
        }
        w.putChecked(b);
    }
    w.flush();
}

void Korean::eucKrToIso2022Kr(const unsigned char *p, uint32_t n, DataBuffer &out)
{
    if (!p || n == 0)
        return;
    Block w(out);
    w.putBytes("\x1B$)C", 4);
    bool doubleByte = false;
    uint32_t i = 0;
    while (i < n) {
        unsigned char b = p[i];
        if (b >= 0x80) {
            if (i + 1 >= n)
                break;  // lone last byte
            if (!doubleByte) {
                w.putChecked(SO);
                doubleByte = true;
            }
            put2(w, (unsigned char)(b - 0x80), (unsigned char)(p[i + 1] - 0x80));
            i += 2;
            continue;
        }
        if (doubleByte) {
            w.putChecked(SI);
            doubleByte = false;
        }
        w.putChecked(b);
        i++;
    }
    w.flush();
}

const unsigned char *findUnquotedDelimiter(unsigned char delim1, unsigned char delim2, const unsigned char *p,
                                           uint32_t n)
{
    if (!p)
        return nullptr;
    bool quoted = false, kanji = false, katakana = false, shiftOut = false;
    ByteCursor in(p, n);
    uint8_t b;
    while (in.peek(b)) {
        const unsigned char *at = in.data();
        (void)in.skip(1);
        if (b == ESC) {
            uint8_t c, d;
            if (!in.u8(c) || !in.u8(d))
                return nullptr;  // cut escape sequence
            applyJisEscape(c, d, kanji, katakana);
            continue;
        }
        if (kanji) {
            if (b == '\r' || b == '\n') {
                kanji = false;
                continue;
            }
            if (!in.skip(1))
                return nullptr;  // cut pair
            continue;
        }
        if (shiftOut) {
            if (b == SI)
                shiftOut = false;
            continue;
        }
        if (katakana)
            continue;
        if (b == SO) {
            shiftOut = true;
            continue;
        }
        if (b == '"') {
            quoted = !quoted;
        } else if (!quoted && (b == delim1 || b == delim2)) {
            return at;
        }
    }
    return nullptr;
}
