// String buffer representation changes used by the named encodings: hex text to bytes and
// JSON string escaping in both directions. JSON escaping rewrites the text into one new block
// sized for the result.
#include <cstring>

#include "foundation/DataBuffer.h"
#include "foundation/AsciiChar.h"
#include "foundation/PlainString.h"
#include "foundation/SecureWipe.h"
#include "foundation/StringBuffer.h"
#include "foundation/Utf8Lead.h"
#include "text/UnicodeTransform.h"

namespace {

// How many of the bytes after src[i] (a lead byte) are copied with it: only true continuation
// bytes (0x80-0xBF), so a quote, backslash or control byte after a lead byte is still escaped.
uint32_t trailToCopy(const unsigned char *src, uint32_t i, uint32_t n)
{
    uint32_t t = 0;
    for (uint32_t want = utf8TrailCount(src[i]); t < want && i + 1 + t < n; ++t)
        if ((src[i + 1 + t] & 0xC0) != 0x80)
            break;
    return t;
}

// No validation: anything that is not 0-9 or a-f reads as if it were A-F (the stated rule of
// hexDecodeToDb, unlike hexDigitValue).
unsigned uncheckedHexValue(unsigned char b)
{
    if (b <= '9')
        return (unsigned)(b - 0x30);
    if (b >= 'a' && b <= 'f')
        return (unsigned)(b - 'a' + 10);
    return (unsigned)(b - 0x37);
}

}  // namespace

namespace orvane {

bool StringBuffer::hexDecodeToDb(const char *text, uint32_t n, DataBuffer &target)
{
    if (!text || n == 0 || text[0] == 0)
        return true;
    if (n > 1 && text[0] == '0' && text[1] == 'x') {
        text += 2;
        n -= 2;
    }
    if (n == 0)
        return true;

    unsigned char block[500];
    uint32_t used = 0;
    uint32_t i = 0;
    if (n & 1) {
        block[used++] = (unsigned char)(uncheckedHexValue((unsigned char)text[0]) & 0xFF);
        i = 1;
    }
    for (; i + 1 < n; i += 2) {
        block[used++] = (unsigned char)((uncheckedHexValue((unsigned char)text[i]) * 16 +
                                         uncheckedHexValue((unsigned char)text[i + 1])) &
                                        0xFF);
        if (used == sizeof(block)) {
            if (!target.append(block, used))
                return false;
            used = 0;
        }
    }
    return used == 0 || target.append(block, used);
}

bool StringBuffer::hexDecodeInto(DataBuffer &target) const
{
    if (m_length == 0)
        return true;
    return hexDecodeToDb(m_data, m_length, target);
}

bool StringBuffer::jsonEscape()
{
    const unsigned char *src = reinterpret_cast<const unsigned char *>(m_data);
    const uint32_t n = m_length;
    uint64_t extra = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const unsigned char b = src[i];
        if (b >= 0xC0) {
            i += trailToCopy(src, i, n);  // the sequence is copied as it is
        } else if (b == '\b' || b == '\t' || b == '\n' || b == '\f' || b == '\r' || b == '"' || b == '\\') {
            extra += 1;
        } else if (b < 0x20) {
            extra += 5;
        }
    }
    if (extra == 0)
        return true;
    const uint64_t size = (uint64_t)n + extra + 4;
    if (size > 0xFFFFFFFFu)
        return false;
    char *block = reinterpret_cast<char *>(allocBytes((uint32_t)size));
    if (!block)
        return false;

    uint32_t o = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const unsigned char b = src[i];
        if (b >= 0xC0) {
            block[o++] = (char)b;
            for (uint32_t t = trailToCopy(src, i, n); t; --t)
                block[o++] = (char)src[++i];
            continue;
        }
        char esc = 0;
        switch (b) {
        case '\b': esc = 'b'; break;
        case '\t': esc = 't'; break;
        case '\n': esc = 'n'; break;
        case '\f': esc = 'f'; break;
        case '\r': esc = 'r'; break;
        case '"': esc = '"'; break;
        case '\\': esc = '\\'; break;
        default: break;
        }
        if (esc) {
            block[o++] = '\\';
            block[o++] = esc;
        } else if (b < 0x20) {
            std::memcpy(block + o, "\\u00", 4);
            formatHexByte(b, block + o + 4);
            o += 6;
        } else {
            block[o++] = (char)b;
        }
    }
    block[o] = 0;

    if (m_secure) {
        secureWipe(m_data, m_length);
        secureWipe(m_inline, kInlineSize);
    }
    releaseHeap();
    m_heap = block;
    m_data = block;
    m_capacity = (uint32_t)size;
    m_length = o;
    return true;
}

namespace {

// The value of the leading hex digits among exactly four bytes (0 when the first is none). Reads
// those four bytes only: the text is not NUL-terminated, so no blank skipping or look-ahead.
uint32_t hexOfFour(const unsigned char *s)
{
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
        const int d = hexDigitValue(s[k]);
        if (d < 0)
            break;
        v = v * 16 + (uint32_t)d;
    }
    return v;
}

}  // namespace

bool StringBuffer::appendJsonUnescaped(const void *bytes, uint32_t n, StringBuffer &target)
{
    if (!bytes)
        return true;
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    uint32_t i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        if (b != '\\') {
            // Copy the run up to the next backslash in one append.
            uint32_t j = i + 1;
            while (j < n && p[j] != '\\')
                ++j;
            if (!target.appendRaw(p + i, j - i))
                return false;
            i = j;
            continue;
        }
        if (i + 1 >= n)
            break;  // a backslash as the last byte ends the text
        const unsigned char e = p[i + 1];
        char c = 0;
        switch (e) {
        case '"': c = '"'; break;
        case '/': c = '/'; break;
        case '\\': c = '\\'; break;
        case 'b': c = '\b'; break;
        case 'f': c = '\f'; break;
        case 'n': c = '\n'; break;
        case 'r': c = '\r'; break;
        case 't': c = '\t'; break;
        default: break;
        }
        if (c) {
            if (!target.appendChar(c))
                return false;
            i += 2;
        } else if (e == 'u') {
            if (n - (i + 2) < 4) {
                i += 2;  // the \u goes; the rest is plain text
                continue;
            }
            uint32_t cp = hexOfFour(p + i + 2);
            i += 6;
            // A high surrogate directly followed by an escaped low surrogate is one character,
            // never two 3-byte halves.
            if (cp >= 0xD800 && cp <= 0xDBFF && n - i >= 6 && p[i] == '\\' && p[i + 1] == 'u') {
                const uint32_t lo = hexOfFour(p + i + 2);
                if (lo >= 0xDC00 && lo <= 0xDFFF) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    i += 6;
                }
            }
            unsigned char utf8[4];
            uint32_t len = 0;
            utf8EncodeCodePoint(cp, utf8, &len);
            if (!target.appendRaw(utf8, len))
                return false;
        } else {
            i += 2;  // unknown escape: dropped with its byte
        }
    }
    return true;
}

}  // namespace orvane
