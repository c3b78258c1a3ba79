// Plain-string, memory, byte-order and wildcard routines. Every routine accepts null
// pointers and never allocates except the alloc* family.
#include "foundation/PlainString.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/StringBuffer.h"

// ---- Memory ----

int memCompare(const void *a, const void *b, uint32_t n)
{
    if (n == 0)
        return 0;
    return std::memcmp(a, b, n);
}

void memCopySafe(void *dst, const void *src, uint32_t n)
{
    if (dst && src && n)
        std::memmove(dst, src, n);
}

void memSetSafe(void *dst, int value, uint32_t n)
{
    if (dst && n)
        std::memset(dst, value, n);
}

unsigned char *allocBytes(uint32_t n)
{
    if (n == 0)
        return nullptr;
    return new (std::nothrow) unsigned char[n];
}

uint16_t *allocUint16Array(uint32_t n)
{
    if (n == 0 || n > 0x7FFFFFFFu)
        return nullptr;
    return reinterpret_cast<uint16_t *>(allocBytes(n * 2));
}

uint32_t *allocUint32Array(uint32_t n)
{
    if (n == 0 || n > 0x3FFFFFFFu)
        return nullptr;
    return reinterpret_cast<uint32_t *>(allocBytes(n * 4));
}

void deleteBytes(void *p) { delete[] static_cast<unsigned char *>(p); }

void crtFree(void *p) { std::free(p); }

void reverseBytes(void *buf, uint32_t n)
{
    if (!buf || n < 2)
        return;
    unsigned char *lo = static_cast<unsigned char *>(buf);
    unsigned char *hi = lo + n - 1;
    while (lo < hi) {
        unsigned char t = *lo;
        *lo++ = *hi;
        *hi-- = t;
    }
}

// ---- Plain strings ----

uint32_t cstrLength(const char *s) { return s ? (uint32_t)std::strlen(s) : 0; }

void cstrCopy(char *dst, const char *src)
{
    if (dst && src)
        std::strcpy(dst, src);
}

void cstrCopyN(char *dst, const char *src, uint32_t n)
{
    if (dst && src && n)
        std::strncpy(dst, src, n);
}

int cstrCompare(const char *a, const char *b)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(a ? a : "");
    const unsigned char *q = reinterpret_cast<const unsigned char *>(b ? b : "");
    while (*p && *p == *q) {
        ++p;
        ++q;
    }
    return (int)*p - (int)*q;
}

int cstrCompareN(const char *a, const char *b, uint32_t n)
{
    if (n == 0)
        return 0;
    return std::strncmp(a ? a : "", b ? b : "", n);
}

int cstrCompareNoCase(const char *a, const char *b)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(a ? a : "");
    const unsigned char *q = reinterpret_cast<const unsigned char *>(b ? b : "");
    for (;; ++p, ++q) {
        int d = (int)asciiToLower(*p) - (int)asciiToLower(*q);
        if (d != 0 || *p == 0)
            return d;
    }
}

int cstrCompareNoCaseN(const char *a, const char *b, uint32_t n)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(a ? a : "");
    const unsigned char *q = reinterpret_cast<const unsigned char *>(b ? b : "");
    for (uint32_t i = 0; i < n; ++i) {
        int d = (int)asciiToLower(p[i]) - (int)asciiToLower(q[i]);
        if (d != 0 || p[i] == 0)
            return d;
    }
    return 0;
}

bool cstrEqualsNoCaseN(const char *a, const char *b, int n)
{
    if (n <= 0)
        return true;
    if (!a || !b)
        return false;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(a);
    const unsigned char *q = reinterpret_cast<const unsigned char *>(b);
    for (int i = 0; i < n; ++i) {
        if (p[i] == 0 || q[i] == 0)
            return p[i] == q[i];
        if (latin1Upper(p[i]) != latin1Upper(q[i]))
            return false;
    }
    return true;
}

const char *cstrFindChar(const char *s, int c)
{
    if (!s)
        return nullptr;
    return std::strchr(s, c);
}

const char *cstrFindEitherChar(const char *s, int c1, int c2)
{
    if (!s)
        return nullptr;
    const char *p = std::strchr(s, c1);
    return p ? p : std::strchr(s, c2);
}

const char *cstrFindLastChar(const char *s, int c)
{
    if (!s)
        return nullptr;
    return std::strrchr(s, c);
}

const char *cstrFindSubstring(const char *hay, const char *needle)
{
    if (!hay)
        return nullptr;
    return std::strstr(hay, needle ? needle : "");
}

const char *cstrFindSubstringNoCase(const char *hay, const char *needle)
{
    if (!hay || !needle || !*hay || !*needle)
        return nullptr;
    const unsigned char first = latin1Upper((unsigned char)*needle);
    for (const char *h = hay; *h; ++h) {
        if (latin1Upper((unsigned char)*h) != first)
            continue;
        const unsigned char *p = reinterpret_cast<const unsigned char *>(h) + 1;
        const unsigned char *q = reinterpret_cast<const unsigned char *>(needle) + 1;
        while (*q && *p && latin1Upper(*p) == latin1Upper(*q)) {
            ++p;
            ++q;
        }
        if (*q == 0)
            return h;
        if (*p == 0)
            return nullptr;  // haystack too short for any later start as well
    }
    return nullptr;
}

bool cstrHasXmlSpecialChars(const char *s)
{
    if (!s)
        return false;
    for (; *s; ++s)
        if (*s == '&' || *s == '<' || *s == '>')
            return true;
    return false;
}

bool cstrIs7bit(const char *s)
{
    if (!s)
        return true;
    for (; *s; ++s)
        if ((unsigned char)*s >= 0x80)
            return false;
    return true;
}

bool getEnvVarSb(const char *name, orvane::StringBuffer &sb)
{
    if (!name)
        return false;
    // Copy the value first: another thread may change the environment while we append.
    const char *v = std::getenv(name);
    if (!v)
        return true;
    size_t n = std::strlen(v);
    char *copy = static_cast<char *>(std::malloc(n + 1));
    if (!copy)
        return false;
    std::memcpy(copy, v, n + 1);
    bool ok = sb.appendN(copy, (uint32_t)n);
    crtFree(copy);
    return ok;
}

// ---- Wildcards: '*' is the only wildcard ----

static bool bytesEqual(const char *a, const char *b, size_t n, bool caseSensitive)
{
    return caseSensitive ? std::memcmp(a, b, n) == 0 : asciiEqualsNoCase(asciiView(a, n), asciiView(b, n));
}

// First occurrence of seg[0..n) in text[0..textLen), or null.
static const char *findSegment(const char *text, size_t textLen, const char *seg, size_t n, bool caseSensitive)
{
    if (n > textLen)
        return nullptr;
    for (size_t i = 0; i + n <= textLen; ++i)
        if (bytesEqual(text + i, seg, n, caseSensitive))
            return text + i;
    return nullptr;
}

bool wildcardMatch(const char *text, const char *pattern, bool caseSensitive)
{
    if (!text || !pattern)
        return false;
    return wildcardMatchCore(text, pattern, caseSensitive);
}

bool wildcardMatchCore(const char *text, const char *pattern, bool caseSensitive)
{
    if (!text || !*text) {
        if (!pattern)
            return true;
        for (const char *p = pattern; *p; ++p)
            if (*p != '*')
                return false;
        return true;
    }
    if (!pattern || !*pattern)
        return false;

    const char *star = std::strchr(pattern, '*');
    size_t textLen = std::strlen(text);
    if (!star) {
        size_t patLen = std::strlen(pattern);
        return patLen == textLen && bytesEqual(text, pattern, textLen, caseSensitive);
    }

    size_t prefixLen = (size_t)(star - pattern);
    if (prefixLen > textLen || !bytesEqual(text, pattern, prefixLen, caseSensitive))
        return false;
    const char *t = text + prefixLen;
    size_t rest = textLen - prefixLen;
    const char *p = star;
    for (;;) {
        while (*p == '*')
            ++p;
        if (!*p)
            return true;  // pattern ends in '*'
        const char *segEnd = std::strchr(p, '*');
        if (!segEnd) {
            // Last segment: must match the end of the remaining text.
            size_t n = std::strlen(p);
            return n <= rest && bytesEqual(t + rest - n, p, n, caseSensitive);
        }
        size_t n = (size_t)(segEnd - p);
        const char *hit = findSegment(t, rest, p, n, caseSensitive);
        if (!hit)
            return false;
        rest -= (size_t)(hit - t) + n;
        t = hit + n;
        p = segEnd;
    }
}

// ---- Byte order ----

uint16_t loadUint16(const void *p, bool littleEndian)
{
    if (!p)
        return 0;
    const unsigned char *b = static_cast<const unsigned char *>(p);
    return littleEndian ? (uint16_t)(b[0] | (b[1] << 8)) : (uint16_t)((b[0] << 8) | b[1]);
}

uint32_t loadUint32(const void *p, bool littleEndian)
{
    if (!p)
        return 0;
    const unsigned char *b = static_cast<const unsigned char *>(p);
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | b[littleEndian ? 3 - i : i];
    return v;
}

uint64_t loadUint64(const void *p, bool littleEndian)
{
    if (!p)
        return 0;
    const unsigned char *b = static_cast<const unsigned char *>(p);
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | b[littleEndian ? 7 - i : i];
    return v;
}

void storeUint16(void *p, uint16_t v, bool littleEndian)
{
    if (!p)
        return;
    unsigned char *b = static_cast<unsigned char *>(p);
    for (int i = 0; i < 2; ++i)
        b[littleEndian ? i : 1 - i] = (unsigned char)(v >> (8 * i));
}

void storeUint32(void *p, uint32_t v, bool littleEndian)
{
    if (!p)
        return;
    unsigned char *b = static_cast<unsigned char *>(p);
    for (int i = 0; i < 4; ++i)
        b[littleEndian ? i : 3 - i] = (unsigned char)(v >> (8 * i));
}

void storeUint64(void *p, uint64_t v, bool littleEndian)
{
    if (!p)
        return;
    unsigned char *b = static_cast<unsigned char *>(p);
    for (int i = 0; i < 8; ++i)
        b[littleEndian ? i : 7 - i] = (unsigned char)(v >> (8 * i));
}
