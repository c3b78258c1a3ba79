// The conversion dispatcher: byte-order marks, the Unicode forms, ISO-2022, GSM 7-bit and UTF-7
// special cases, and the UTF-16LE pivot through the table converters. Also the two hot converters
// between UTF-16LE and UTF-8, which write straight into the output's reserved room.
#include "text/EncodingConvert.h"
#include "text/CodePage.h"

#include <cstring>
#include <memory>
#include <new>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "text/CodePageTables.h"
#include "text/ConvertPaths.h"
#include "text/HashConvert.h"
#include "text/Iso2022.h"
#include "text/UnicodeTransform.h"
#include "text/Utf8Sequence.h"
#include "text/_ovCharset.h"
#include "text/platform/SystemCodePages.h"

std::atomic<bool> g_directTableDecoding{true};

namespace {

// Room for n more bytes at the end of out, growing by at least half the capacity so repeated
// calls stay linear; null when memory is exhausted.
unsigned char *appendRoom(DataBuffer &out, uint32_t n)
{
    uint64_t need = (uint64_t)out.getSize() + n + 1;
    if (need > 0xFFFFFFFFull)
        return nullptr;
    if (out.getCapacity() < need) {
        uint64_t grown = (uint64_t)out.getCapacity() + out.getCapacity() / 2;
        if (grown < need || grown > 0xFFFFFFFFull)
            grown = need;
        if (!out.ensureBuffer((uint32_t)grown))
            return nullptr;
    }
    return out.getData() + out.getSize();
}

// Capacity hint only: conversions still grow the buffer as they need.
void reserveAhead(DataBuffer &out, uint64_t extra)
{
    uint64_t want = (uint64_t)out.getSize() + extra;
    if (want <= 0xFFFFFFFFull)
        out.ensureBuffer((uint32_t)want);
}

bool isUtf16(int cp) { return cp == kCodePageUtf16Le || cp == kCodePageUtf16Be; }
bool isUtf32(int cp)
{
    return cp == kCodePageUtf32Le || cp == kCodePageUtf32Be || cp == kCodePageUtf32LeAlias ||
           cp == kCodePageUtf32BeAlias;
}
bool isUtf32Target(int cp) { return isUtf32(cp); }
bool isEncodingNumber(int cp) { return cp < 100 && cp != 37; }

uint64_t load64(const unsigned char *p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Mac Arabic text stores right-to-left runs reversed and uses high twins of ASCII punctuation.
bool isMacArabicRtl(unsigned char b)
{
    return b == 0x81 || b == 0x8C || b == 0x93 || b == 0x98 || b == 0x9B || (b >= 0xA0 && b <= 0xA4) ||
           (b >= 0xA6 && b <= 0xAB) || (b >= 0xAD && b <= 0xBA) || (b >= 0xBC && b <= 0xBE) || b == 0xC0 ||
           (b >= 0xDB && b <= 0xDF) || (b >= 0xFB && b <= 0xFD);
}

void rewriteMacArabic(unsigned char *p, uint32_t n)
{
    uint32_t i = 0;
    while (i < n) {
        if (p[i] < 0x20 || !isMacArabicRtl(p[i])) {
            i++;
            continue;
        }
        uint32_t start = i;
        while (i < n && p[i] >= 0x20 && isMacArabicRtl(p[i]))
            i++;
        if (i - start >= 2)
            for (uint32_t a = start, b = i - 1; a < b; a++, b--) {
                unsigned char t = p[a];
                p[a] = p[b];
                p[b] = t;
            }
    }
    for (i = 0; i < n; i++) {
        unsigned char b = p[i];
        if ((b >= 0xA0 && b <= 0xB9 && b != 0xA5 && b != 0xAC) || b == 0xBA || (b >= 0xBC && b <= 0xBE) ||
            (b >= 0xDB && b <= 0xDF) || (b >= 0xFB && b <= 0xFD))
            p[i] = (unsigned char)(b - 0x80);
        else if (b == 0x81)
            p[i] = 0xA0;
    }
}

void appendSwapped16(const DataBuffer &src, DataBuffer &out, bool &ok)
{
    uint32_t n = src.getSize() & ~1u;
    unsigned char *dst = n ? appendRoom(out, n) : nullptr;
    if (n && !dst) {
        ok = false;
        return;
    }
    const unsigned char *s = src.getData();
    for (uint32_t i = 0; i < n; i += 2) {
        dst[i] = s[i + 1];
        dst[i + 1] = s[i];
    }
    out.addToSize(n);
}

// UTF-16LE units to UTF-8: U+0000 is not written; a high surrogate followed by a low one gives
// one 4-byte sequence; every other unit, unpaired surrogates included, its 1- to 3-byte form.
// Output is reserved per chunk: at most 3 bytes per unit (a pair gives 4 for 2 units), plus 4
// for a pair that straddles the chunk's end. False only when memory is exhausted.
bool appendUtf8FromUtf16le(const unsigned char *p, uint32_t units, DataBuffer &out)
{
    constexpr uint32_t kChunk = 1u << 16;
    uint32_t i = 0;
    while (i < units) {
        const uint32_t end = units - i > kChunk ? i + kChunk : units;
        unsigned char *dst = appendRoom(out, 3 * (end - i) + 4);
        if (!dst)
            return false;
        unsigned char *const start = dst;
        while (i < end) {
            uint32_t u = (uint32_t)p[2 * i] | (uint32_t)p[2 * i + 1] << 8;
            if (u < 0x80) {
                // Four ASCII units at a time (none of them U+0000, which is not written),
                // narrowed to four bytes.
                if (end - i >= 4) {
                    uint64_t w = load64(p + 2 * (size_t)i);
                    if ((w & 0xFF80FF80FF80FF80ull) == 0 &&
                        ((w - 0x0001000100010001ull) & ~w & 0x8000800080008000ull) == 0) {
                        w = (w | w >> 8) & 0x0000FFFF0000FFFFull;
                        const uint32_t four = (uint32_t)(w | w >> 16);
                        std::memcpy(dst, &four, 4);
                        dst += 4;
                        i += 4;
                        continue;
                    }
                }
                if (u)
                    *dst++ = (unsigned char)u;
                i++;
                continue;
            }
            i++;
            if (u < 0x800) {
                const uint16_t two = (uint16_t)((0xC0 | u >> 6) | (0x80 | (u & 0x3F)) << 8);
                std::memcpy(dst, &two, 2);
                dst += 2;
            } else if (u >= 0xD800 && u <= 0xDBFF && i < units && (p[2 * i + 1] & 0xFC) == 0xDC) {
                uint32_t lo = (uint32_t)p[2 * i] | (uint32_t)p[2 * i + 1] << 8;
                i++;
                uint32_t c = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                dst[0] = (unsigned char)(0xF0 | c >> 18);
                dst[1] = (unsigned char)(0x80 | ((c >> 12) & 0x3F));
                dst[2] = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
                dst[3] = (unsigned char)(0x80 | (c & 0x3F));
                dst += 4;
            } else {
                // One 4-byte store of which 3 count: the chunk's room has 4 bytes to spare.
                const uint32_t three = (0xE0 | u >> 12) | (0x80 | ((u >> 6) & 0x3F)) << 8 | (0x80 | (u & 0x3F)) << 16;
                std::memcpy(dst, &three, 4);
                dst += 3;
            }
        }
        out.addToSize((uint32_t)(dst - start));
    }
    return true;
}

// Gathers UTF-16 units in a small block and writes them as UTF-8 by the rules above. A high
// surrogate at the end of a block waits for the next one, so the output equals converting the
// whole unit stream at once.
class Utf8UnitSink {
public:
    explicit Utf8UnitSink(DataBuffer &out) : m_out(out) {}
    void put(uint16_t unit)
    {
        m_block[2 * m_used] = (unsigned char)unit;
        m_block[2 * m_used + 1] = (unsigned char)(unit >> 8);
        if (++m_used == kUnits)
            flush(false);
    }
    bool finish() { return flush(true); }

private:
    static constexpr uint32_t kUnits = 4096;
    bool flush(bool final)
    {
        uint32_t upto = m_used;
        if (!final && upto && (m_block[2 * upto - 1] & 0xFC) == 0xD8)
            upto--;
        if (upto && !appendUtf8FromUtf16le(m_block, upto, m_out))
            m_failed = true;
        if (upto < m_used) {
            m_block[0] = m_block[2 * upto];
            m_block[1] = m_block[2 * upto + 1];
        }
        m_used -= upto;
        return !m_failed;
    }
    DataBuffer &m_out;
    uint32_t m_used = 0;
    bool m_failed = false;
    unsigned char m_block[2 * kUnits];
};

// One UTF-8 form per table entry: up to 3 bytes (U+0000 and missing entries write nothing).
struct Utf8Form {
    unsigned char bytes[3] = {0, 0, 0};
    unsigned char len = 0;
};

// False for surrogate units, which must go through the pairing rules of the unit sink.
bool makeUtf8Form(uint16_t unit, Utf8Form &f)
{
    if (unit >= 0xD800 && unit <= 0xDFFF)
        return false;
    if (unit == 0) {
        f.len = 0;
    } else if (unit < 0x80) {
        f.bytes[0] = (unsigned char)unit;
        f.len = 1;
    } else if (unit < 0x800) {
        f.bytes[0] = (unsigned char)(0xC0 | unit >> 6);
        f.bytes[1] = (unsigned char)(0x80 | (unit & 0x3F));
        f.len = 2;
    } else {
        f.bytes[0] = (unsigned char)(0xE0 | unit >> 12);
        f.bytes[1] = (unsigned char)(0x80 | ((unit >> 6) & 0x3F));
        f.bytes[2] = (unsigned char)(0x80 | (unit & 0x3F));
        f.len = 3;
    }
    return true;
}

inline unsigned char *putForm(unsigned char *dst, const Utf8Form &f)
{
    dst[0] = f.bytes[0];
    dst[1] = f.bytes[1];
    dst[2] = f.bytes[2];
    return dst + f.len;
}

// Input is taken in chunks; each chunk's output room is reserved first (at most 3 output bytes
// per input byte, plus a pair that straddles the chunk's end).
constexpr uint32_t kDirectChunk = 1u << 16;

// Single-byte table code page to UTF-8 through a 256-entry table of UTF-8 forms.
bool singleByteToUtf8(const UnicodeLookup &lookup, const unsigned char *p, uint32_t n, DataBuffer &out,
                      bool &foundErrors)
{
    Utf8Form forms[256];
    bool missing[256];
    bool asciiIdentity = true;
    for (unsigned b = 0; b < 256; b++) {
        uint16_t unit = lookup.m_units[b];
        missing[b] = b != 0 && unit == 0;
        if (!makeUtf8Form(b == 0 ? 0 : unit, forms[b]))
            return false;  // not expected in a single-byte table; the caller takes the general path
        if (b && b < 0x80 && unit != b)
            asciiIdentity = false;
    }
    uint32_t i = 0;
    while (i < n) {
        const uint32_t end = n - i > kDirectChunk ? i + kDirectChunk : n;
        unsigned char *dst = appendRoom(out, 3 * (end - i) + 8);
        if (!dst)
            return false;
        unsigned char *const start = dst;
        while (i < end) {
            if (asciiIdentity && end - i >= 8) {
                uint64_t w = load64(p + i);
                if (!(w & 0x8080808080808080ull) && !((w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull)) {
                    std::memcpy(dst, &w, 8);
                    dst += 8;
                    i += 8;
                    continue;
                }
            }
            const unsigned char b = p[i++];
            if (missing[b])
                foundErrors = true;  // no character: the byte is dropped
            dst = putForm(dst, forms[b]);
        }
        out.addToSize((uint32_t)(dst - start));
    }
    return true;
}

// Double-byte table code page to UTF-8 through a direct array of every lead/trail pair with a
// high lead byte (filled from the hash table once per call, so used for large inputs only).
class PairArray {
public:
    // False when a pair or single byte maps to a surrogate or to U+0000 (not expected in the
    // tables); the caller then takes the general path.
    bool build(const HashConvert &table)
    {
        m_units.reset(new (std::nothrow) uint16_t[0x8000]);
        if (!m_units)
            return false;
        for (unsigned lead = 0x80; lead < 0x100; lead++)
            for (unsigned trail = 0; trail < 0x100; trail++) {
                uint16_t unit = 0;
                if (table.lookupPair((unsigned char)lead, (unsigned char)trail, unit) &&
                    (unit == 0 || (unit >= 0xD800 && unit <= 0xDFFF)))
                    return false;
                m_units[(lead - 0x80) << 8 | trail] = unit;
            }
        for (unsigned b = 0; b < 256; b++) {
            uint16_t unit = table.singleByteUnit((unsigned char)b);
            if (unit >= 0xD800 && unit <= 0xDFFF)
                return false;
            makeUtf8Form(unit, m_single[b]);
        }
        return true;
    }
    uint16_t pair(unsigned char lead, unsigned char trail) const { return m_units[(lead - 0x80) << 8 | trail]; }
    const Utf8Form &single(unsigned char b) const { return m_single[b]; }

private:
    std::unique_ptr<uint16_t[]> m_units;
    Utf8Form m_single[256];
};

bool doubleByteToUtf8(const HashConvert &table, const PairArray &pairs, const unsigned char *p, uint32_t n,
                      DataBuffer &out, bool &foundErrors)
{
    const bool ascii = table.getAsciiIdentity();
    uint32_t i = 0;
    while (i < n) {
        const uint32_t end = n - i > kDirectChunk ? i + kDirectChunk : n;
        unsigned char *dst = appendRoom(out, 3 * (end - i) + 8);
        if (!dst)
            return false;
        unsigned char *const start = dst;
        while (i < end) {
            const unsigned char b = p[i];
            if (ascii && b < 0x80) {
                if (end - i >= 8) {
                    uint64_t w = load64(p + i);
                    if (!(w & 0x8080808080808080ull) && !((w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull)) {
                        std::memcpy(dst, &w, 8);
                        dst += 8;
                        i += 8;
                        continue;
                    }
                }
                if (b)
                    *dst++ = b;
                i++;
                continue;
            }
            if (i + 1 < n && b >= 0x80) {
                const uint16_t unit = pairs.pair(b, p[i + 1]);
                if (unit) {
                    Utf8Form f;
                    makeUtf8Form(unit, f);
                    dst = putForm(dst, f);
                    i += 2;
                    continue;
                }
            }
            // Lone byte (last byte, no pair, or a low byte without ASCII identity).
            if (i + 1 < n && b < 0x80) {
                uint16_t unit = 0;
                if (table.lookupPair(b, p[i + 1], unit)) {
                    Utf8Form f;
                    makeUtf8Form(unit, f);
                    dst = putForm(dst, f);
                    i += 2;
                    continue;
                }
            }
            const Utf8Form &f = pairs.single(b);
            if (b != 0 && f.len == 0)
                foundErrors = true;  // no character: this one byte is dropped
            dst = putForm(dst, f);
            i++;
        }
        out.addToSize((uint32_t)(dst - start));
    }
    return true;
}

// A table code page straight to UTF-8. The result equals decoding to UTF-16LE with the table
// converters and encoding that as UTF-8 (including which input is dropped and flagged), without
// the intermediate copy. The unit sink is the general path; the two direct converters above
// take the tables without surrogates, that is all of them.
bool decodeTableToUtf8(int codePage, const unsigned char *p, uint32_t n, DataBuffer &out, bool &foundErrors,
                       bool allowDirect)
{
    Utf8UnitSink sink(out);
    uint32_t i = 0;
    if (isDoubleByteTableCodePage(codePage)) {
        const HashConvert *table = toUnicodeHashTable(codePage);
        if (!table)
            return false;
        if (allowDirect && n >= kDirectChunk) {
            PairArray pairs;
            if (pairs.build(*table))
                return doubleByteToUtf8(*table, pairs, p, n, out, foundErrors);
        }
        const bool ascii = table->getAsciiIdentity();
        while (i < n) {
            unsigned char b = p[i];
            if (ascii && b < 0x80) {
                sink.put(b);
                i++;
                continue;
            }
            uint16_t unit = 0;
            if (i + 1 == n) {
                unit = b == 0 ? 0 : table->singleByteUnit(b);
                if (b == 0 || unit != 0)
                    sink.put(unit);
                else
                    foundErrors = true;
                i++;
                continue;
            }
            if (table->lookupPair(b, p[i + 1], unit)) {
                sink.put(unit);
                i += 2;
                continue;
            }
            unit = table->singleByteUnit(b);
            if (unit != 0)
                sink.put(unit);
            else
                foundErrors = true;
            i++;
        }
        return sink.finish();
    }
    const UnicodeLookup *lookup = toUnicodeLookup(codePage);
    if (!lookup)
        return false;
    if (allowDirect) {
        bool errors = false;
        const uint32_t before = out.getSize();
        if (singleByteToUtf8(*lookup, p, n, out, errors)) {
            foundErrors = foundErrors || errors;
            return true;
        }
        out.shorten(out.getSize() - before);
    }
    for (; i < n; i++) {
        unsigned char b = p[i];
        if (b == 0) {
            sink.put(0);
            continue;
        }
        uint16_t unit = lookup->m_units[b];
        if (unit == 0)
            foundErrors = true;  // no character: the byte is dropped
        else
            sink.put(unit);
    }
    return sink.finish();
}

// The code page a charset name stands for, `unknown` when it names none. The lookup normalises
// the name it is given, so it works on a copy.
int codePageOfName(const orvane::StringBuffer &charset, int unknown = 0)
{
    orvane::StringBuffer name;
    name.appendSb(charset);
    const int cp = charsetNameToCodePage(name);
    return cp == 0 ? unknown : cp;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Entry points

bool EncodingConvert::EncConvert(int fromCodePage, int toCodePage, const unsigned char *bytes, uint32_t n,
                                 DataBuffer &out, LogBase &log)
{
    m_foundErrors = false;
    if (!bytes || n == 0)
        return true;
    // PDF files are binary; never run them through a converter.
    if (n > 6 && std::memcmp(bytes, "%PDF-1", 6) == 0)
        return out.append(bytes, n);

    LogContextExitor ctx(log, "EncConvert");
    if (log.m_verbose) {
        log.logDataInt("fromCodePage", fromCodePage);
        log.logDataInt("toCodePage", toCodePage);
    }
    const int to = toCodePage ? toCodePage : fromCodePage;
    if (fromCodePage == 0 || fromCodePage == to)
        return out.append(bytes, n);
    if (isEncodingNumber(fromCodePage) || isEncodingNumber(to))
        return false;

    DataBuffer rewritten;
    if (fromCodePage == 10004) {
        if (!rewritten.append(bytes, n))
            return false;
        rewriteMacArabic(rewritten.getData(), n);
        bytes = rewritten.getData();
    }

    if (fromCodePage >= kCodePageIso2022Jp && fromCodePage <= kCodePageIso2022JpSo) {
        if (log.m_verbose)
            log.logInfo("Converting from iso-2022-*");
        DataBuffer sjis;
        Japanese().iso2022JpToShiftJis(bytes, n, sjis);
        if (sjis.getSize() == 0)
            return true;
        if (to == kCodePageShiftJis)
            return out.append(sjis.getData(), sjis.getSize());
        return EncConvert(kCodePageShiftJis, to, sjis.getData(), sjis.getSize(), out, log);
    }
    if (fromCodePage == kCodePageIso2022Kr) {
        DataBuffer euc;
        Korean().iso2022KrToEucKr(bytes, n, euc);
        if (euc.getSize() == 0)
            return true;
        return EncConvert(kCodePageKorean, to, euc.getData(), euc.getSize(), out, log);
    }

    m_fromCodePage = fromCodePage;
    m_toCodePage = to;

    if (to == kCodePageUtf16Be) {
        DataBuffer le;
        bool ok = convert_a(fromCodePage, kCodePageUtf16Le, bytes, n, le, log);
        if (!ok)
            m_foundErrors = true;
        appendSwapped16(le, out, ok);
        // A failed first step is a failed conversion, even though its partial output is kept.
        return ok;
    }
    if (isUtf32Target(to)) {
        DataBuffer utf8;
        if (fromCodePage == kCodePageUtf8) {
            if (!utf8.append(bytes, n))
                return false;
        } else if (!convert_a(fromCodePage, kCodePageUtf8, bytes, n, utf8, log)) {
            m_foundErrors = true;
            return false;
        }
        return utf8DbToUtf32(to == kCodePageUtf32Be || to == kCodePageUtf32BeAlias, utf8, out);
    }
    if ((to >= kCodePageIso2022Jp && to <= kCodePageIso2022JpSo) || to == kCodePageIso2022Kr) {
        const bool japanese = to != kCodePageIso2022Kr;
        DataBuffer tmp;
        bool ok = convert_a(fromCodePage, japanese ? kCodePageShiftJis : kCodePageKorean, bytes, n, tmp, log);
        if (!ok)
            m_foundErrors = true;
        if (tmp.getSize()) {
            if (japanese)
                Japanese().shiftJisToIso2022Jp(tmp.getData(), tmp.getSize(), out);
            else
                Korean().eucKrToIso2022Kr(tmp.getData(), tmp.getSize(), out);
        }
        return ok;
    }
    if (to == kCodePageUtf7) {
        DataBuffer utf16;
        if (!convert_a(fromCodePage, kCodePageUtf16Le, bytes, n, utf16, log)) {
            m_foundErrors = true;
            return false;
        }
        return utf16ToUtf7(utf16, out);
    }
    return convert_a(fromCodePage, to, bytes, n, out, log);
}

bool EncodingConvert::convertWithBom(int fromCodePage, int toCodePage, const unsigned char *bytes, uint32_t n,
                                     DataBuffer &out, LogBase &log)
{
    const int to = toCodePage ? toCodePage : fromCodePage;
    if (to == kCodePageUtf8)
        out.append("\xEF\xBB\xBF", 3);
    else if (to == kCodePageUtf16Be)
        out.append("\xFE\xFF", 2);
    else if (to == kCodePageUtf16Le)
        out.append("\xFF\xFE", 2);
    return EncConvert(fromCodePage, toCodePage, bytes, n, out, log);
}

bool EncodingConvert::convertFromAnsi(int toCodePage, const unsigned char *bytes, uint32_t n, DataBuffer &out,
                                      LogBase &log)
{
    return EncConvert(systemAnsiCodePage(), toCodePage, bytes, n, out, log);
}

bool EncodingConvert::convertToAnsi(int fromCodePage, const unsigned char *bytes, uint32_t n, DataBuffer &out,
                                    LogBase &log)
{
    return EncConvert(fromCodePage, systemAnsiCodePage(), bytes, n, out, log);
}

bool EncodingConvert::convertFromCharset(const orvane::StringBuffer &fromCharset, int toCodePage,
                                         const unsigned char *bytes, uint32_t n, DataBuffer &out, LogBase &log)
{
    m_foundErrors = false;
    int from = codePageOfName(fromCharset);
    if (from == 0) {
        log.logError("Unrecognized fromCharset");
        log.logDataSb("charsetName", fromCharset);
        from = kCodePageUtf8;
    }
    return EncConvert(from, toCodePage, bytes, n, out, log);
}

bool EncodingConvert::convertToCharset(int fromCodePage, const orvane::StringBuffer &toCharset,
                                       const unsigned char *bytes, uint32_t n, DataBuffer &out, LogBase &log)
{
    m_foundErrors = false;
    const int to = codePageOfName(toCharset, kCodePageUtf8);
    return EncConvert(fromCodePage, to, bytes, n, out, log);
}

bool EncodingConvert::convertToCharsetWithBom(int fromCodePage, const orvane::StringBuffer &toCharset,
                                              const unsigned char *bytes, uint32_t n, DataBuffer &out, LogBase &log)
{
    m_foundErrors = false;
    const int to = codePageOfName(toCharset, kCodePageUtf8);
    if (to == kCodePageUtf8)
        out.append("\xEF\xBB\xBF", 3);
    else if (to == kCodePageUtf16Le)
        out.append("\xFF\xFE", 2);
    else if (to == kCodePageUtf16Be)
        out.append("\xFE\xFF", 2);
    return EncConvert(fromCodePage, to, bytes, n, out, log);
}

// ---------------------------------------------------------------------------------------------
// The pivot

bool EncodingConvert::convert_a(int fromCodePage, int toCodePage, const unsigned char *bytes, uint32_t n,
                                DataBuffer &out, LogBase &log)
{
    if (!bytes || n == 0)
        return true;
    LogContextExitor ctx(log, "convert_a");
    int from = fromCodePage;
    const int to = toCodePage;

    // Byte-order marks override the stated byte order and are dropped.
    if (isUtf16(from) && n >= 2) {
        if (bytes[0] == 0xFE && bytes[1] == 0xFF) {
            from = kCodePageUtf16Be;
            bytes += 2;
            n -= 2;
        } else if (bytes[0] == 0xFF && bytes[1] == 0xFE) {
            from = kCodePageUtf16Le;
            bytes += 2;
            n -= 2;
        }
    } else if (isUtf32(from) && n >= 4) {
        if (bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0xFE && bytes[3] == 0xFF) {
            from = kCodePageUtf32Be;
            bytes += 4;
            n -= 4;
        } else if (bytes[0] == 0xFF && bytes[1] == 0xFE && bytes[2] == 0 && bytes[3] == 0) {
            from = kCodePageUtf32Le;
            bytes += 4;
            n -= 4;
        }
    } else if (from == kCodePageUtf8 && n >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        bytes += 3;
        n -= 3;
    }
    if (n == 0)
        return true;
    if (from == to)
        return out.append(bytes, n);

    // GSM 7-bit converts only through UTF-8.
    if (from == 55000) {
        if (to == kCodePageUtf8)
            return gsmToUtf8(bytes, n, out);
        DataBuffer utf8;
        if (!gsmToUtf8(bytes, n, utf8))
            return false;
        return convert_a(kCodePageUtf8, to, utf8.getData(), utf8.getSize(), out, log);
    }
    if (to == 55000) {
        if (from == kCodePageUtf8)
            return utf8ToGsm(bytes, n, out);
        DataBuffer utf8;
        if (!convert_a(from, kCodePageUtf8, bytes, n, utf8, log))
            return false;
        return utf8ToGsm(utf8.getData(), utf8.getSize(), out);
    }

    // US-ASCII into a Latin code page or UTF-8: the bytes as they are, less what ASCII lacks
    // (a byte of 0x80 or above would not even be valid UTF-8).
    if (from == kCodePageUsAscii && ((to >= kCodePageWindows1250 && to <= kCodePageWindows1258) ||
                                     (to >= kCodePageLatin1 && to <= kCodePageIso8859_15) || to == kCodePageUtf8)) {
        unsigned char *dst = appendRoom(out, n);
        if (!dst)
            return false;
        uint32_t k = 0;
        for (uint32_t i = 0; i < n; i++)
            if (bytes[i] != 0 && bytes[i] < 0x80)
                dst[k++] = bytes[i];
        out.addToSize(k);
        return true;
    }

    // Bring the source to UTF-16LE or UTF-8.
    DataBuffer normalised;
    bool normalisedUsed = true;
    if (from == kCodePageUtf16Be) {
        uint32_t m = n & ~1u;
        unsigned char *dst = appendRoom(normalised, m);
        if (!dst)
            return false;
        for (uint32_t i = 0; i < m; i += 2) {
            dst[i] = bytes[i + 1];
            dst[i + 1] = bytes[i];
        }
        normalised.addToSize(m);
        from = kCodePageUtf16Le;
    } else if (isUtf32(from)) {
        DataBuffer le;
        if (!le.append(bytes, n))
            return false;
        if (from == kCodePageUtf32Be || from == kCodePageUtf32BeAlias)
            le.byteSwap32();
        le.cvUtf32LeToUtf8(normalised);
        from = kCodePageUtf8;
    } else if (from == kCodePageUtf7) {
        DataBuffer utf7;
        if (!utf7.append(bytes, n))
            return false;
        utf7ToUtf16(utf7, normalised);  // its validity result is not used
        from = kCodePageUtf16Le;
    } else {
        normalisedUsed = false;
    }
    if (normalisedUsed) {
        bytes = normalised.getData();
        n = normalised.getSize();
        if (n == 0)
            return true;
        // The normalised form may already be the target (UTF-16BE to LE, UTF-32 to UTF-8).
        if (from == to)
            return out.append(bytes, n);
    }

    if (from == kCodePageUtf16Le) {
        if (to == kCodePageUtf8) {
            if (log.m_verbose)
                log.logInfo("converting from utf-16 to utf-8");
            return convertFromUnicode(bytes, n, out, log);
        }
        reserveAhead(out, n / 2 + 4);
        return convertFromUnicodeHC(to, bytes, n, out, log);
    }
    if (to == kCodePageUtf16Le) {
        if (from == kCodePageUtf8) {
            if (log.m_verbose)
                log.logInfo("converting from utf-8 to utf-16");
            return cv_utf8_to_utf16(bytes, n, out, log);
        }
        reserveAhead(out, 2 * (uint64_t)n + 4);
        return convertToUnicodeHC(from, bytes, n, out, log);
    }
    if (from == kCodePageUtf8 && n <= 0x7FFFFFFFu && !log.m_verbose && g_directTableDecoding &&
        ensureFromUnicodeTable(to)) {
        // One pass from UTF-8 through the encoding table; verbose logs take the two steps below so
        // that their lines stay the same.
        reserveAhead(out, n + 4);
        return encodeUtf8WithTable(to, bytes, n, out);
    }
    DataBuffer utf16;
    if (from == kCodePageUtf8) {
        if (log.m_verbose)
            log.logInfo("Converting from utf-8 using utf-16 as a pivot table...");
        cv_utf8_to_utf16(bytes, n, utf16, log);
        reserveAhead(out, utf16.getSize() / 2 + 4);
        return convertFromUnicodeHC(to, utf16.getData(), utf16.getSize(), out, log);
    }
    if (to == kCodePageUtf8 && !log.m_verbose && hasCodePageTables(from)) {
        // The table decoders and the UTF-8 encoder in one pass; verbose logs take the two steps
        // below so that their lines stay the same.
        if (!ensureToUnicodeTable(from))
            return false;
        reserveAhead(out, n + n / 2 + 4);
        return decodeTableToUtf8(from, bytes, n, out, m_foundErrors, g_directTableDecoding);
    }
    reserveAhead(utf16, 2 * (uint64_t)n + 4);
    if (to == kCodePageUtf8) {
        if (log.m_verbose)
            log.logInfo("Converting to utf-8 using utf-16 as a pivot table...");
        if (!convertToUnicodeHC(from, bytes, n, utf16, log)) {
            if (log.m_verbose)
                log.logError("convertToUnicodeHC failed.");
            return false;
        }
        if (log.m_verbose)
            log.logDataUint32("szUtf16_inBytes", utf16.getSize());
        bool ok = convertFromUnicode(utf16.getData(), utf16.getSize(), out, log);
        if (!ok && log.m_verbose)
            log.logError("convertFromUnicode failed.");
        if (log.m_verbose)
            log.logDataUint32("szResult_inBytes", out.getSize());
        return ok;
    }
    if (log.m_verbose)
        log.logInfo("Converting by using utf-16 as a pivot table...");
    if (!convertToUnicodeHC(from, bytes, n, utf16, log))
        return false;
    reserveAhead(out, utf16.getSize() / 2 + 4);
    return convertFromUnicodeHC(to, utf16.getData(), utf16.getSize(), out, log);
}

// ---------------------------------------------------------------------------------------------
// UTF-16LE and UTF-8

bool EncodingConvert::convertFromUnicode(const unsigned char *p, uint32_t n, DataBuffer &out, LogBase &log)
{
    if (!p || n == 0)
        return true;
    LogContextExitor ctx(log, "convertFromUnicode");
    const uint32_t units = n / 2;
    if (units == 0)
        return false;
    // An odd last byte is ignored and makes the result false.
    return appendUtf8FromUtf16le(p, units, out) && (n & 1) == 0;
}

// Four bytes below 0x80 widened to four UTF-16LE units.
static inline uint64_t widen4(uint64_t x)
{
    x = (x | x << 16) & 0x0000FFFF0000FFFFull;
    return (x | x << 8) & 0x00FF00FF00FF00FFull;
}

bool EncodingConvert::cv_utf8_to_utf16(const unsigned char *p, uint32_t n, DataBuffer &out, LogBase &log)
{
    if (!p || n == 0)
        return true;
    LogContextExitor ctx(log, "cv_utf8_to_utf16");
    // Every input byte gives at most 2 output bytes (a 4-byte sequence gives a 4-byte pair).
    if (n > 0x7FFFFFFFu)
        return false;  // the output could not be held in one buffer
    unsigned char *dst = appendRoom(out, 2 * n);
    if (!dst)
        return false;
    unsigned char *const start = dst;
    uint32_t i = 0;
    bool invalid = false;
    while (i < n) {
        if (n - i >= 8) {
            uint64_t w = load64(p + i);
            if ((w & 0x8080808080808080ull) == 0) {
                uint64_t a = widen4(w & 0xFFFFFFFFull), b = widen4(w >> 32);
                std::memcpy(dst, &a, 8);
                std::memcpy(dst + 8, &b, 8);
                dst += 16;
                i += 8;
                continue;
            }
        }
        const uint32_t lead = p[i];
        if (lead < 0x80) {
            dst[0] = (unsigned char)lead;
            dst[1] = 0;
            dst += 2;
            i++;
            continue;
        }
        uint32_t v = 0, low = 0;
        const Utf8Step step = readUtf8Sequence(p, n, i, v, low);
        if (step == Utf8Step::Cut)
            break;  // a sequence cut by the end of the input is dropped
        if (step == Utf8Step::TwoUnits) {
            dst[0] = (unsigned char)v;
            dst[1] = (unsigned char)(v >> 8);
            dst[2] = (unsigned char)low;
            dst[3] = (unsigned char)(low >> 8);
            dst += 4;
            continue;
        }
        if (step == Utf8Step::Invalid) {
            invalid = true;
            if (log.m_verbose) {
                log.logError("Found invalid utf-8 when trying to convert to utf-16.");
                log.logDataInt("m_errorAction", m_errorAction);
            }
            continue;
        }
        dst[0] = (unsigned char)v;
        dst[1] = (unsigned char)(v >> 8);
        dst += 2;
    }
    out.addToSize((uint32_t)(dst - start));
    if (invalid)
        m_foundErrors = true;
    if (log.m_verbose)
        log.logDataInt("m_foundErrors", m_foundErrors ? 1 : 0);
    return true;
}
