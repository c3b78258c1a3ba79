// Comparisons and searches of the API string. Each works on one view, making it valid first;
// ASCII text takes byte-wise paths, only non-ASCII text is decoded or goes through UTF-16.
#include <cstring>
#include <initializer_list>

#include "foundation/PlainString.h"
#include "foundation/Utf8Lead.h"
#include "foundation/XString.h"
#include "text/UnicodeTransform.h"

namespace {

constexpr uint32_t kNotFound = 0xFFFFFFFFu;

const char *skipMark(const char *s)
{
    const unsigned char *u = reinterpret_cast<const unsigned char *>(s);
    return (u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF) ? s + 3 : s;
}

// Length of the sequence at p by its lead byte; 0 when a zero byte cuts it short.
uint32_t sequenceLength(const unsigned char *p)
{
    const uint32_t n = 1 + utf8TrailCount(p[0]);
    for (uint32_t i = 1; i < n; ++i)
        if (p[i] == 0)
            return 0;
    return n;
}

// Case-insensitive equality of two NUL-terminated UTF-8 texts: ASCII by the ASCII rule,
// other characters by their code points or the UCS-2 lower-case mapping.
bool utf8EqualsNoCase(const unsigned char *a, const unsigned char *b)
{
    while (*b) {
        if (*a == 0)
            return false;
        if (*b < 0x80) {
            if (*a >= 0x80 || asciiToLower(*a) != asciiToLower(*b))
                return false;
            ++a;
            ++b;
            continue;
        }
        if (*a < 0x80)
            return false;
        const uint32_t la = sequenceLength(a);
        const uint32_t lb = sequenceLength(b);
        if (la == 0 || lb == 0)
            return false;
        uint32_t pa = 0, pb = 0;
        const uint32_t ca = utf8DecodeCodePoint(a, &pa);
        const uint32_t cb = utf8DecodeCodePoint(b, &pb);
        if (ca != cb && ucs2ToLower(char16_t(ca & 0xFFFF)) != ucs2ToLower(char16_t(cb & 0xFFFF)))
            return false;
        a += la;
        b += lb;
    }
    return *a == 0;
}

}  // namespace

bool XString::equalsX(XString &other)
{
    if (!tagOk() || !other.tagOk())
        return false;
    if (&other == this)
        return true;
    if (other.m_utf8Valid) {
        getUtf8();
        return m_utf8.equalsSb(other.m_utf8);
    }
    if (other.m_wideValid) {
        if (other.m_wideIs16)
            getUtf16();
        else
            getUtf32();
        return m_wide.equals(other.m_wide);
    }
    getUtf8();
    other.getUtf8();
    return m_utf8.equalsSb(other.m_utf8);
}

bool XString::equalsUtf8(const char *utf8)
{
    if (!utf8 || !*utf8)
        return isEmpty();
    getUtf8();
    return m_utf8.equals(skipMark(utf8));
}

bool XString::equalsAnsi(const char *ansi)
{
    getAnsi();
    if (!m_ansiValid)
        return false;
    return m_ansi.equals(ansi);
}

bool XString::equalsIgnoreCaseAscii(const char *text)
{
    const char *s = getUtf8();
    if (s == text)
        return true;
    const unsigned char *a = reinterpret_cast<const unsigned char *>(s);
    const unsigned char *b = reinterpret_cast<const unsigned char *>(text ? text : "");
    for (;; ++a, ++b) {
        // Bytes of 0x80 and above are not letters of the ASCII rule: they must be identical.
        if (*a >= 0x80 || *b >= 0x80) {
            if (*a != *b)
                return false;
        } else if (asciiToLower(*a) != asciiToLower(*b)) {
            return false;
        }
        if (*a == 0)
            return true;
    }
}

bool XString::equalsIgnoreCaseUtf8(const char *utf8)
{
    const char *arg = skipMark(utf8 ? utf8 : "");
    const char *s = getUtf8();
    if (s == arg)
        return true;
    if (!*arg)
        return *s == 0;
    return utf8EqualsNoCase(reinterpret_cast<const unsigned char *>(s), reinterpret_cast<const unsigned char *>(arg));
}

bool XString::beginsWithUtf8(const char *utf8, bool ignoreCase)
{
    if (!utf8)
        return false;
    if (!*utf8)
        return true;
    getUtf8();
    const char *arg = skipMark(utf8);
    if (!ignoreCase)
        return m_utf8.beginsWith(arg);
    const uint32_t n = cstrLength(arg);
    if (m_utf8.length() < n)
        return false;
    if (m_utf8.is7bit(n))
        return m_utf8.beginsWithNoCase(arg);
    orvane::StringBuffer prefix;
    prefix.appendN(m_utf8.getString(), n);
    return utf8EqualsNoCase(reinterpret_cast<const unsigned char *>(prefix.getString()),
                            reinterpret_cast<const unsigned char *>(arg));
}

bool XString::containsSubstrUtf8(const char *utf8)
{
    if (!utf8)
        return false;
    getUtf8();
    return m_utf8.containsSubstring(skipMark(utf8));
}

bool XString::containsSubstrNoCase(const char *utf8)
{
    if (!utf8)
        return false;
    XString find(utf8);
    const char *needle = find.getAnsi();
    getAnsi();
    return m_ansi.containsSubstringNoCase(needle);
}

uint32_t XString::indexOfUtf8(const char *utf8)
{
    if (!utf8)
        return kNotFound;
    XString find(utf8);
    const uint32_t n = find.getSizeUtf16() / 2;
    if (n == 0)
        return 0;
    const char16_t *needle = find.getUtf16();
    const uint32_t hayUnits = getSizeUtf16() / 2;
    const char16_t *hay = getUtf16();
    for (uint32_t i = 0; i + n <= hayUnits; ++i)
        if (std::memcmp(hay + i, needle, n * sizeof(char16_t)) == 0)
            return i;
    return kNotFound;
}

const char *XString::findCharUtf8(char c)
{
    getUtf8();
    return m_utf8.findLastChar(c);
}

bool XString::matchesWildcardUtf8(const char *pattern, bool ignoreCase)
{
    if (!pattern)
        return false;
    getUtf8();
    return m_utf8.matchesWildcard(skipMark(pattern), !ignoreCase);
}

bool XString::is7bit()
{
    if (m_ansiValid)
        return m_ansi.is7bit(0);
    getUtf8();
    return m_utf8.is7bit(0);
}

bool XString::getBetweenMarkers(const char *start, const char *start2, const char *end, XString &out)
{
    out.weakClear();
    const char *p = getUtf8();
    for (const char *marker : {start, start2}) {
        if (!marker || !*marker)
            continue;
        const char *at = cstrFindSubstring(p, marker);
        if (!at)
            return false;
        p = at + cstrLength(marker);
    }
    if (end && *end) {
        const char *at = cstrFindSubstring(p, end);
        if (!at)
            return false;
        out.setFromUtf8N(p, uint32_t(at - p));
        return true;
    }
    out.setFromUtf8(p);
    return true;
}
