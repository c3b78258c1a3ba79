// Unicode form conversions without code-page tables (see UnicodeTransform.h). Output is
// gathered in small stack blocks; every conversion stops and reports false as soon as an
// append to its output fails, so a failure never hides a gap in the result.
#include "text/UnicodeTransform.h"

#include "foundation/DataBuffer.h"
#include "foundation/Utf8Lead.h"
#include "text/OutputBlock.h"
#include "text/Ucs2CaseTables.h"

using textout::OutputBlock;

namespace {

const unsigned char kLeadMark[5] = {0x00, 0x00, 0xC0, 0xE0, 0xF0};

// The well-formedness rule shared by utf8SequenceLength and utf8ToUtf32; p holds t + 1 bytes.
bool wellFormed(const unsigned char *p, unsigned t)
{
    unsigned lead = p[0];
    if (lead >= 0x80 && (lead < 0xC2 || lead > 0xF4))
        return false;
    for (unsigned i = 2; i <= t; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF)
            return false;
    if (t >= 1) {
        unsigned b1 = p[1];
        unsigned lo = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
        unsigned hi = lead == 0xF4 ? 0x8F : 0xBF;
        if (b1 < lo || b1 > hi)
            return false;
    }
    return true;
}

uint32_t encodeInto(uint32_t cp, unsigned char *out)
{
    uint32_t n;
    if (cp < 0x80)
        n = 1;
    else if (cp < 0x800)
        n = 2;
    else if (cp < 0x10000)
        n = 3;
    else if (cp < 0x200000)
        n = 4;
    else {
        out[0] = 0xEF;
        out[1] = 0xBF;
        out[2] = 0xBD;
        return 3;
    }
    for (uint32_t i = n - 1; i > 0; --i) {
        out[i] = (unsigned char)(0x80 | (cp & 0x3F));
        cp >>= 6;
    }
    out[0] = (unsigned char)(cp | kLeadMark[n]);
    return n;
}

const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct Utf7Tables {
    int16_t base64Value[128];
    unsigned char mustShift[128];
    Utf7Tables()
    {
        for (int i = 0; i < 128; ++i) {
            base64Value[i] = -1;
            mustShift[i] = 1;
        }
        for (int i = 0; i < 64; ++i)
            base64Value[(unsigned char)kBase64Alphabet[i]] = (int16_t)i;
        static const char direct[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789'(),-./:? \t\r\n";
        for (const char *p = direct; *p; ++p)
            mustShift[(unsigned char)*p] = 0;
    }
};

// Built once per process on first use; the static's initialisation is thread-safe.
const Utf7Tables &utf7Tables()
{
    static const Utf7Tables tables;
    return tables;
}

char16_t lookupCase(const uint16_t (*table)[50][2], char16_t unit)
{
    const uint16_t(*bucket)[2] = table[unit % 100];
    for (int i = 0; i < 50 && bucket[i][0] != 0; ++i)
        if (bucket[i][0] == unit)
            return bucket[i][1];
    return unit;
}

}  // namespace

uint32_t utf8SequenceLength(const unsigned char *bytes, uint32_t avail)
{
    if (!bytes || avail < 1)
        return 0;
    unsigned t = utf8TrailCount(bytes[0]);
    if (avail < t + 1)
        return avail;
    return wellFormed(bytes, t) ? t + 1 : 1;
}

bool isStrictUtf8(const unsigned char *bytes, size_t count)
{
    // The surrogates D800..DFFF are the three-byte forms ED A0..BF xx.
    constexpr unsigned char kSurrogateLead = 0xED, kSurrogateSecondMin = 0xA0;
    for (size_t i = 0; i < count;) {
        const uint32_t avail = (uint32_t)(count - i < 4 ? count - i : 4);
        const uint32_t n = utf8SequenceLength(bytes + i, avail);
        if (n == 0 || (n == 1 && bytes[i] >= 0x80) || (n > 1 && n != utf8TrailCount(bytes[i]) + 1u))
            return false;
        if (n == 3 && bytes[i] == kSurrogateLead && bytes[i + 1] >= kSurrogateSecondMin)
            return false;
        i += n;
    }
    return true;
}

bool isValidUtf8(const unsigned char *bytes, uint32_t count, uint32_t limit)
{
    if (!bytes || count == 0)
        return true;
    if (limit == 0)
        limit = 0x20000;
    uint32_t i = 0;
    if (count >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        i = 3;
    while (i < count && i < limit) {
        unsigned b = bytes[i];
        uint32_t need;
        if (b < 0x80)
            need = 0;
        else if ((b & 0xF8) == 0xF0)
            need = 3;
        else if ((b & 0xF0) == 0xE0)
            need = 2;
        else if ((b & 0xE0) == 0xC0)
            need = 1;
        else
            return false;
        if (count - i < need + 1)
            return false;
        for (uint32_t k = 1; k <= need; ++k)
            if ((bytes[i + k] & 0xC0) != 0x80)
                return false;
        i += need + 1;
    }
    return true;
}

bool utf8EncodeCodePoint(uint32_t codePoint, unsigned char *out, uint32_t *outLen)
{
    if (!out)
        return false;
    uint32_t n = encodeInto(codePoint, out);
    if (outLen)
        *outLen = n;
    return true;
}

bool utf16UnitsToUtf8(const char16_t *units, size_t count, DataBuffer &out)
{
    for (size_t i = 0; i < count; i++) {
        uint32_t cp = units[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00);
        unsigned char bytes[4];
        if (!out.append(bytes, encodeInto(cp, bytes)))
            return false;
    }
    return true;
}

uint32_t utf8DecodeCodePoint(const unsigned char *bytes, uint32_t *pos)
{
    if (!bytes || !pos)
        return 0;
    uint32_t i = *pos;
    uint32_t lead = bytes[i++];
    if (lead < 0x80) {
        *pos = i;
        return lead;
    }
    uint32_t b1 = bytes[i++];
    if (b1 == 0) {
        *pos = i;
        return 0;
    }
    if (!(lead & 0x20)) {
        *pos = i;
        return ((lead & 0x1F) << 6) | (b1 & 0x3F);
    }
    uint32_t b2 = bytes[i++];
    if (b2 == 0) {
        *pos = i;
        return 0;
    }
    if (!(lead & 0x10)) {
        *pos = i;
        return ((lead & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
    }
    uint32_t b3 = bytes[i++];
    *pos = i;
    if (b3 == 0)
        return 0;
    uint32_t c = ((lead & 0x07) << 18) | ((b1 & 0x3F) << 12) | ((b2 & 0x3F) << 6) | (b3 & 0x3F);
    uint32_t high = 0xD800 + ((c - 0x10000) >> 10);
    uint32_t low = 0xDC00 + (c & 0x3FF);
    return (high & 0xFFFF) | (low << 16);
}

bool utf32LeToUtf8(const unsigned char *bytes, uint32_t count, DataBuffer &out)
{
    if (!bytes)
        return true;
    OutputBlock<DataBuffer, 200> block(out);
    for (uint32_t i = 0; i < count; ++i) {
        const unsigned char *p = bytes + 4 * (size_t)i;
        uint32_t v = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
        if (!block.room(4))
            return false;
        unsigned char tmp[4];
        uint32_t n = encodeInto(v, tmp);
        for (uint32_t k = 0; k < n; ++k)
            block.put(tmp[k]);
    }
    return block.flush();
}

bool DataBuffer::cvUtf32LeToUtf8(DataBuffer &out) const
{
    uint32_t size = getSize();
    if (size == 0)
        return true;
    if (size < 4)
        return false;
    return utf32LeToUtf8(getData(), size / 4, out);
}

bool utf8ToUtf32(bool bigEndian, const unsigned char *bytes, uint32_t count, DataBuffer &out)
{
    if (!bytes)
        return true;
    bool ok = true;
    OutputBlock<DataBuffer, 128 * 4> block(out);
    uint32_t i = 0;
    while (i < count) {
        unsigned t = utf8TrailCount(bytes[i]);
        if (count - i < t + 1) {
            ok = false;
            break;
        }
        if (t >= 4 || !wellFormed(bytes + i, t)) {
            ok = false;
            ++i;
            continue;
        }
        static const unsigned char leadBits[4] = {0x7F, 0x1F, 0x0F, 0x07};
        uint32_t cp = bytes[i] & leadBits[t];
        for (unsigned k = 1; k <= t; ++k)
            cp = (cp << 6) | (bytes[i + k] & 0x3F);
        i += t + 1;
        if (!block.room(4))
            return false;
        if (bigEndian) {
            block.put((unsigned char)(cp >> 24));
            block.put((unsigned char)(cp >> 16));
            block.put((unsigned char)(cp >> 8));
            block.put((unsigned char)cp);
        } else {
            block.put((unsigned char)cp);
            block.put((unsigned char)(cp >> 8));
            block.put((unsigned char)(cp >> 16));
            block.put((unsigned char)(cp >> 24));
        }
    }
    return block.flush() && ok;
}

bool utf8DbToUtf32(bool bigEndian, const DataBuffer &src, DataBuffer &out)
{
    if (src.getSize() == 0)
        return true;
    return utf8ToUtf32(bigEndian, src.getData(), src.getSize(), out);
}

void initUtf7Tables() { (void)utf7Tables(); }

bool utf16ToUtf7(const DataBuffer &src, DataBuffer &out)
{
    const Utf7Tables &tb = utf7Tables();
    const unsigned char *p = src.getData();
    uint32_t units = src.getSize() / 2;
    uint32_t i = 0;
    if (units > 0 && p[0] == 0xFF && p[1] == 0xFE)
        i = 1;

    OutputBlock<DataBuffer, 256> block(out);
    bool inRun = false;
    uint32_t acc = 0;  // holds at most 16 + 5 bits
    unsigned bits = 0;
    auto emitSextets = [&]() {
        while (bits >= 6) {
            bits -= 6;
            block.put((unsigned char)kBase64Alphabet[(acc >> bits) & 0x3F]);
        }
        acc &= (1u << bits) - 1;
    };
    auto closeRun = [&]() {
        if (bits > 0) {
            block.put((unsigned char)kBase64Alphabet[(acc << (6 - bits)) & 0x3F]);
            bits = 0;
            acc = 0;
        }
        block.put('-');
        inRun = false;
    };
    for (; i < units; ++i) {
        uint32_t u = (uint32_t)p[2 * i] | ((uint32_t)p[2 * i + 1] << 8);
        bool shift = u > 0x7F || tb.mustShift[u];
        // Worst case per unit: '-' flush (2 bytes) + unit, or '+' and three sextets.
        if (!block.room(8))
            return false;
        if (!inRun) {
            if (!shift) {
                block.put((unsigned char)u);
                continue;
            }
            block.put('+');
            if (u == '+') {
                block.put('-');
                continue;
            }
            inRun = true;
        } else if (!shift) {
            closeRun();
            block.put((unsigned char)u);
            continue;
        }
        acc = (acc << 16) | u;
        bits += 16;
        emitSextets();
    }
    if (inRun) {
        if (!block.room(2))
            return false;
        closeRun();
    }
    return block.flush();
}

bool utf7ToUtf16(const DataBuffer &src, DataBuffer &out)
{
    const Utf7Tables &tb = utf7Tables();
    const unsigned char *p = src.getData();
    uint32_t n = src.getSize();

    OutputBlock<DataBuffer, 256> block(out);
    bool ok = true;
    bool inRun = false, justOpened = false, wroteUnit = false;
    uint32_t acc = 0;  // holds at most 15 + 6 bits
    unsigned bits = 0;
    auto putUnit = [&](uint32_t u) {
        if (!block.room(2))
            return false;
        block.put((unsigned char)u);
        block.put((unsigned char)(u >> 8));
        return true;
    };
    // Ends the open run at byte b (or at the end when atEnd); true when b was absorbed.
    auto endRun = [&](unsigned b, bool atEnd) {
        bool absorbed = !atEnd && b == '-';
        if (absorbed && justOpened) {
            if (!putUnit('+'))
                return false;
        } else if (!wroteUnit) {
            ok = false;
        }
        if (bits > 0 && (acc & ((1u << bits) - 1)) != 0)
            ok = false;
        inRun = false;
        acc = 0;
        bits = 0;
        return absorbed;
    };
    for (uint32_t i = 0; i < n; ++i) {
        unsigned b = p[i];
        if (inRun) {
            if (b < 0x80 && tb.base64Value[b] >= 0) {
                justOpened = false;
                acc = (acc << 6) | (uint32_t)tb.base64Value[b];
                bits += 6;
                if (bits >= 16) {
                    bits -= 16;
                    if (!putUnit((acc >> bits) & 0xFFFF))
                        return false;
                    acc &= (1u << bits) - 1;
                    wroteUnit = true;
                }
                continue;
            }
            if (endRun(b, false))
                continue;
            if (!block.ok())
                return false;
        }
        if (b == '+') {
            inRun = true;
            justOpened = true;
            wroteUnit = false;
            continue;
        }
        if (b == 0)
            continue;
        if (b >= 0x80) {
            ok = false;
            if (!putUnit(0xFF00 | b))
                return false;
        } else if (!putUnit(b)) {
            return false;
        }
    }
    if (inRun)
        endRun(0, true);
    return block.flush() && ok;
}

// ---- GSM 7-bit default alphabet ----

namespace {

// Code point of each septet of the default alphabet; 0x1B (escape) is handled apart.
const uint16_t kGsmDefault[128] = {
    0x0040, 0x00A3, 0x0024, 0x00A5, 0x00E8, 0x00E9, 0x00F9, 0x00EC, 0x00F2, 0x00C7, 0x000A, 0x00D8, 0x00F8,
    0x000D, 0x00C5, 0x00E5, 0x0394, 0x005F, 0x03A6, 0x0393, 0x039B, 0x03A9, 0x03A0, 0x03A8, 0x03A3, 0x0398,
    0x039E, 0x001B, 0x00C6, 0x00E6, 0x00DF, 0x00C9, 0x0020, 0x0021, 0x0022, 0x0023, 0x00A4, 0x0025, 0x0026,
    0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033,
    0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x00A1,
    0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D,
    0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A,
    0x00C4, 0x00D6, 0x00D1, 0x00DC, 0x00A7, 0x00BF, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074,
    0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x00E4, 0x00F6, 0x00F1, 0x00FC, 0x00E0,
};

struct GsmExt {
    unsigned char septet;
    uint16_t codePoint;
};
const GsmExt kGsmExtension[] = {
    {0x0A, 0x000C}, {0x14, 0x005E}, {0x28, 0x007B}, {0x29, 0x007D}, {0x2F, 0x005C},
    {0x3C, 0x005B}, {0x3D, 0x007E}, {0x3E, 0x005D}, {0x40, 0x007C}, {0x65, 0x20AC},
};

// Septet of a letter after lead C3 (U+00C0-U+00FF); 0xFF when none. Base letters stand in
// for accented letters outside the alphabet.
unsigned char gsmFromC3(unsigned b1)
{
    switch (b1) {
    case 0xA8: return 0x04;
    case 0xA9: return 0x05;
    case 0xB9: return 0x06;
    case 0xAC: return 0x07;
    case 0xB2: return 0x08;
    case 0x87: return 0x09;
    case 0x98: return 0x0B;
    case 0xB8: return 0x0C;
    case 0x85: return 0x0E;
    case 0xA5: return 0x0F;
    case 0x86: return 0x1C;
    case 0xA6: return 0x1D;
    case 0x9F: return 0x1E;
    case 0x89: return 0x1F;
    case 0x84: return 0x5B;
    case 0x96: return 0x5C;
    case 0x91: return 0x5D;
    case 0x9C: return 0x5E;
    case 0xA4: return 0x7B;
    case 0xB6: return 0x7C;
    case 0xB1: return 0x7D;
    case 0xBC: return 0x7E;
    case 0xA0: return 0x7F;
    default: break;
    }
    if (b1 >= 0x80 && b1 <= 0x83)
        return 'A';
    if (b1 == 0x88 || b1 == 0x8A || b1 == 0x8B)
        return 'E';
    if (b1 >= 0x8C && b1 <= 0x8F)
        return 'I';
    if (b1 >= 0x92 && b1 <= 0x95)
        return 'O';
    if (b1 >= 0x99 && b1 <= 0x9B)
        return 'U';
    if (b1 >= 0x80 && b1 <= 0x9D)
        return 'Y';  // among them Ð, × and Ý
    if (b1 >= 0xA1 && b1 <= 0xA3)
        return 'a';
    if (b1 == 0xAA || b1 == 0xAB)
        return 'e';
    if (b1 >= 0xAD && b1 <= 0xAF)
        return 'i';
    if (b1 == 0xB0 || (b1 >= 0xB3 && b1 <= 0xB5))
        return 'o';
    if (b1 == 0xBA || b1 == 0xBB)
        return 'u';
    if (b1 == 0xBD || b1 == 0xBF)
        return 'y';
    if (b1 == 0x9E || b1 == 0xA7)
        return 'c';
    return 0xFF;
}

unsigned char gsmFromCE(unsigned b1)
{
    switch (b1) {
    case 0x94: return 0x10;
    case 0xA6: return 0x12;
    case 0x93: return 0x13;
    case 0x9B: return 0x14;
    case 0xA9: return 0x15;
    case 0xA0: return 0x16;
    case 0xA8: return 0x17;
    case 0xA3: return 0x18;
    case 0x98: return 0x19;
    case 0x9E: return 0x1A;
    default: return 0xFF;
    }
}

}  // namespace

bool gsmToUtf8(const unsigned char *septets, uint32_t count, DataBuffer &out)
{
    if (!septets)
        return true;
    OutputBlock<DataBuffer, 200> block(out);
    for (uint32_t i = 0; i < count; ++i) {
        unsigned s = septets[i];
        if (s >= 0x80)
            continue;
        uint32_t cp;
        if (s == 0x1B) {
            if (i + 1 >= count)
                break;
            unsigned next = septets[++i];
            cp = 0;
            for (const GsmExt &e : kGsmExtension)
                if (e.septet == next)
                    cp = e.codePoint;
            if (cp == 0)
                continue;
        } else {
            cp = kGsmDefault[s];
        }
        if (!block.room(3))
            return false;
        unsigned char tmp[4];
        uint32_t n = encodeInto(cp, tmp);
        for (uint32_t k = 0; k < n; ++k)
            block.put(tmp[k]);
    }
    return block.flush();
}

bool utf8ToGsm(const unsigned char *bytes, uint32_t count, DataBuffer &out)
{
    if (!bytes)
        return true;
    OutputBlock<DataBuffer, 200> block(out);
    uint32_t i = 0;
    while (i < count) {
        if (!block.room(2))
            return false;
        unsigned b = bytes[i];
        if (b == 0x0A || b == 0x0D || (b >= 0x20 && b <= 0x3F && b != '$') || (b >= 'A' && b <= 'Z') ||
            (b >= 0x60 && b <= 'z')) {
            block.put((unsigned char)b);
            ++i;
            continue;
        }
        if (b < 0x80) {
            unsigned char single = 0xFF, ext = 0xFF;
            switch (b) {
            case '@': single = 0x00; break;
            case '$': single = 0x02; break;
            case '_': single = 0x11; break;
            default:
                for (const GsmExt &e : kGsmExtension)
                    if (e.codePoint == b)
                        ext = e.septet;
                break;
            }
            if (single != 0xFF)
                block.put(single);
            else if (ext != 0xFF) {
                block.put(0x1B);
                block.put(ext);
            }
            ++i;
            continue;
        }
        if (i + 1 >= count)
            break;  // a lead byte that is the last byte
        unsigned b1 = bytes[i + 1];
        unsigned char s = 0xFF;
        if (b == 0xC2) {
            switch (b1) {
            case 0xA3: s = 0x01; break;
            case 0xA5: s = 0x03; break;
            case 0xA4: s = 0x24; break;
            case 0xA1: s = 0x40; break;
            case 0xA7: s = 0x5F; break;
            case 0xBF: s = 0x60; break;
            default: break;
            }
        } else if (b == 0xC3) {
            s = gsmFromC3(b1);
        } else if (b == 0xCE) {
            s = gsmFromCE(b1);
        } else if (b == 0xE2 && b1 == 0x82 && i + 2 < count && bytes[i + 2] == 0xAC) {
            block.put(0x1B);
            block.put(0x65);
            i += 3;
            continue;
        }
        if (s != 0xFF) {
            block.put(s);
            i += 2;
        } else {
            ++i;  // only the lead is dropped; the rest is examined byte by byte
        }
    }
    return block.flush();
}

char16_t ucs2ToUpper(char16_t unit)
{
    if (unit < 0x80)
        return (unit >= 'a' && unit <= 'z') ? (char16_t)(unit - 0x20) : unit;
    return lookupCase(kUcs2LowerToUpper, unit);
}

char16_t ucs2ToLower(char16_t unit)
{
    if (unit < 0x80)
        return (unit >= 'A' && unit <= 'Z') ? (char16_t)(unit + 0x20) : unit;
    return lookupCase(kUcs2UpperToLower, unit);
}
