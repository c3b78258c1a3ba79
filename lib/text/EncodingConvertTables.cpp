// Table-driven conversion between a table code page and UTF-16LE: the single-byte and double-byte
// decoders and the encoder with its two code-page rules (Arabic-Indic digits for 28596 and 1256,
// letter plus tone mark for 1258). Output goes through a small stack block.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "text/CodePageTableData.h"
#include "text/CodePageTables.h"
#include "text/EncodingConvert.h"
#include "text/HashConvert.h"
#include "text/Utf8Sequence.h"

namespace {

// Gathers output in a fixed block and appends it to the caller's buffer when full. A failed append
// (memory exhausted) is remembered so the converter can report it.
template <unsigned N>
class BlockWriter {
public:
    explicit BlockWriter(DataBuffer &out) : m_out(out) {}
    ~BlockWriter() { flush(); }
    void put(unsigned char b)
    {
        if (m_used == N)
            flush();
        m_block[m_used++] = b;
    }
    void putBlock(const unsigned char *bytes, unsigned k)
    {
        if (m_used + k > N)
            flush();
        std::memcpy(m_block + m_used, bytes, k);
        m_used += k;
    }
    void putUnit(uint16_t unit)
    {
        put((unsigned char)(unit & 0xFF));
        put((unsigned char)(unit >> 8));
    }
    bool flush()
    {
        if (m_used && !m_out.append(m_block, m_used))
            m_failed = true;
        m_used = 0;
        return !m_failed;
    }

private:
    DataBuffer &m_out;
    unsigned char m_block[N];
    unsigned m_used = 0;
    bool m_failed = false;
};

const VietnameseDecomposition *findVietnamese(uint16_t unit)
{
    unsigned count = 0;
    const VietnameseDecomposition *list = compiledVietnameseDecompositions(count);
    const VietnameseDecomposition *end = list + count;
    const VietnameseDecomposition *it =
        std::lower_bound(list, end, unit, [](const VietnameseDecomposition &d, uint16_t u) { return d.unit < u; });
    return (it != end && it->unit == unit) ? it : nullptr;
}

// One UTF-16 unit through the encoding table; false when it has no encoding and is dropped.
template <unsigned N>
inline bool encodeUnit(const HashConvert &table, bool ascii, bool vietnamese, uint16_t unit, BlockWriter<N> &w)
{
    if (ascii && unit < 0x80) {
        w.put((unsigned char)unit);
        return true;
    }
    unsigned char bytes[2];
    unsigned len = table.lookupUnit(unit, bytes);
    if (len) {
        w.put(bytes[0]);
        if (len == 2)
            w.put(bytes[1]);
        return true;
    }
    if (unit == 0) {
        w.put(0);
        return true;
    }
    if (vietnamese) {
        if (const VietnameseDecomposition *d = findVietnamese(unit)) {
            w.put(d->letter);
            w.put(d->mark);
            return true;
        }
    }
    return false;
}

// The Arabic code pages write Arabic-Indic and Extended Arabic-Indic digits as ASCII digits.
bool writesAsciiDigits(int codePage) { return codePage == 28596 || codePage == 1256; }

inline uint16_t asciiDigit(uint16_t unit)
{
    if (unit >= 0x0660 && unit <= 0x0669)
        return (uint16_t)(unit - 0x0660 + '0');
    if (unit >= 0x06F0 && unit <= 0x06F9)
        return (uint16_t)(unit - 0x06F0 + '0');
    return unit;
}

}  // namespace

bool EncodingConvert::convertToUnicodeHC(int fromCodePage, const unsigned char *bytes, uint32_t n, DataBuffer &out,
                                         LogBase &log)
{
    if (!bytes || n == 0)
        return true;
    LogContextExitor ctx(log, "convertToUnicodeHC");
    if (log.m_verbose) {
        log.logDataInt("fromCodePage", fromCodePage);
        log.logDataUint32("inDataLen", n);
    }
    if (!ensureToUnicodeTable(fromCodePage)) {
        if (log.m_verbose)
            log.logError("ensureHashToUnicode failed.");
        return false;
    }
    if (isDoubleByteTableCodePage(fromCodePage))
        return convertToUnicodeHCVar(toUnicodeHashTable(fromCodePage), bytes, n, out, log);
    return convertToUnicodeByLookup(toUnicodeLookup(fromCodePage), bytes, n, out, log);
}

bool EncodingConvert::convertToUnicodeByLookup(const UnicodeLookup *lookup, const unsigned char *bytes, uint32_t n,
                                               DataBuffer &out, LogBase &log)
{
    if (!bytes || n == 0)
        return true;
    LogContextExitor ctx(log, "convertToUnicodeByLookup");
    if (!lookup)
        return false;
    BlockWriter<512> w(out);
    for (uint32_t i = 0; i < n; i++) {
        unsigned char b = bytes[i];
        if (b == 0) {
            w.putUnit(0);
            continue;
        }
        uint16_t unit = lookup->m_units[b];
        if (unit == 0) {
            m_foundErrors = true;  // no character: the byte is dropped
            continue;
        }
        w.putUnit(unit);
    }
    return w.flush();
}

bool EncodingConvert::convertToUnicodeHCVar(const HashConvert *table, const unsigned char *bytes, uint32_t n,
                                            DataBuffer &out, LogBase &log)
{
    if (!table) {
        log.logError("convertToUnicodeHCVar: missing hc");
        return false;
    }
    if (!bytes || n == 0)
        return true;
    const bool ascii = table->getAsciiIdentity();
    bool errors = false;
    BlockWriter<200> w(out);
    uint32_t i = 0;
    while (i < n) {
        unsigned char b = bytes[i];
        if (ascii && b < 0x80) {
            w.putUnit(b);
            i++;
            continue;
        }
        if (i + 1 == n) {  // last byte: no trail can follow
            uint16_t unit = b == 0 ? 0 : table->singleByteUnit(b);
            if (b == 0 || unit != 0)
                w.putUnit(unit);
            else
                errors = true;
            i++;
            continue;
        }
        uint16_t unit = 0;
        if (table->lookupPair(b, bytes[i + 1], unit)) {
            w.putUnit(unit);
            i += 2;
            continue;
        }
        unit = table->singleByteUnit(b);
        if (unit != 0)
            w.putUnit(unit);
        else
            errors = true;
        i++;
    }
    if (errors) {
        m_foundErrors = true;
        if (log.m_verbose)
            log.logError("imperfect conversion in convertToUnicodeHCVar");
    }
    return w.flush();
}

bool EncodingConvert::convertFromUnicodeHC(int toCodePage, const unsigned char *utf16le, uint32_t n, DataBuffer &out,
                                           LogBase &log)
{
    if (!utf16le || n == 0)
        return true;
    LogContextExitor ctx(log, "convertFromUnicodeHC");
    if (log.m_verbose) {
        log.logDataInt("toCodePage", toCodePage);
        log.logDataUint32("inDataLen", n);
        log.logDataInt("isLittleEndian", 1);
    }
    if (!ensureFromUnicodeTable(toCodePage))
        return false;
    const HashConvert *table = fromUnicodeTable(toCodePage);
    if (!table)
        return false;
    if (!writesAsciiDigits(toCodePage))
        return encodeWithTable(table, utf16le, n, out, log);

    std::unique_ptr<unsigned char[]> copy(new (std::nothrow) unsigned char[n]);
    if (!copy)
        return false;
    std::memcpy(copy.get(), utf16le, n);
    for (uint32_t i = 0; i + 1 < n; i += 2) {
        const uint16_t unit = (uint16_t)(copy[i] | copy[i + 1] << 8);
        const uint16_t digit = asciiDigit(unit);
        if (digit == unit)
            continue;
        copy[i] = (unsigned char)digit;
        copy[i + 1] = 0;
    }
    return encodeWithTable(table, copy.get(), n, out, log);
}

bool EncodingConvert::encodeWithTable(const HashConvert *table, const unsigned char *utf16le, uint32_t n,
                                      DataBuffer &out, LogBase &log)
{
    (void)log;
    if (!table)
        return false;
    if (!utf16le || n == 0)
        return true;
    n &= ~1u;  // an odd last byte is not a unit
    if (n == 0)
        return false;
    const bool ascii = table->getAsciiIdentity();
    const bool vietnamese = table->m_codePage == 1258;
    bool ok = true;
    BlockWriter<512> w(out);
    for (uint32_t i = 0; i < n; i += 2) {
        const uint16_t unit = (uint16_t)(utf16le[i] | utf16le[i + 1] << 8);
        if (!encodeUnit(*table, ascii, vietnamese, unit, w)) {
            m_foundErrors = true;  // no encoding: dropped, and the result becomes false
            ok = false;
        }
    }
    return w.flush() && ok;
}

bool EncodingConvert::encodeUtf8WithTable(int toCodePage, const unsigned char *p, uint32_t n, DataBuffer &out)
{
    const HashConvert *table = fromUnicodeTable(toCodePage);
    if (!table)
        return false;
    const bool ascii = table->getAsciiIdentity();
    const bool vietnamese = table->m_codePage == 1258;
    const bool digits = writesAsciiDigits(toCodePage);
    bool ok = true, invalid = false;
    BlockWriter<512> w(out);
    auto encode = [&](uint32_t unit) {
        const uint16_t u = digits ? asciiDigit((uint16_t)unit) : (uint16_t)unit;
        if (!encodeUnit(*table, ascii, vietnamese, u, w)) {
            m_foundErrors = true;
            ok = false;
        }
    };
    uint32_t i = 0;
    while (i < n) {
        if (ascii && n - i >= 8) {
            uint64_t word;
            std::memcpy(&word, p + i, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                w.putBlock(p + i, 8);
                i += 8;
                continue;
            }
        }
        if (p[i] < 0x80) {
            encode(p[i]);
            i++;
            continue;
        }
        uint32_t first = 0, second = 0;
        const Utf8Step step = readUtf8Sequence(p, n, i, first, second);
        if (step == Utf8Step::Cut)
            break;
        if (step == Utf8Step::Invalid) {
            invalid = true;
            continue;
        }
        encode(first);
        if (step == Utf8Step::TwoUnits)
            encode(second);
    }
    if (invalid)
        m_foundErrors = true;
    return w.flush() && ok;
}

void EncodingConvert::freeAllTables() { freeAllCodePageTables(); }
