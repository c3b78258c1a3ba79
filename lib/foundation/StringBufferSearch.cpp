// Read-only operations of orvane::StringBuffer: comparing with other text, searching and
// counting, and extracting pieces of the text into other buffers.
#include "foundation/AsciiChar.h"
#include "foundation/StringBuffer.h"

namespace orvane {

namespace {
}  // namespace

// ---- Comparing ----

bool StringBuffer::equals(const char *s) const
{
    if (!s)
        return m_length == 0;
    return cstrCompare(m_data, s) == 0;
}

bool StringBuffer::equalsNoCase(const char *s) const
{
    if (!s)
        return m_length == 0;
    return cstrCompareNoCase(m_data, s) == 0;
}

bool StringBuffer::equalsNoCaseLen(const char *s, uint32_t len) const
{
    if (len != m_length)
        return false;
    if (!s)
        return m_length == 0;
    if (m_length == 0)
        return false;
    return cstrCompareNoCaseN(m_data, s, len) == 0;
}

bool StringBuffer::equalsSb(const StringBuffer &other) const
{
    return m_length == other.m_length && cstrCompare(m_data, other.m_data) == 0;
}

bool StringBuffer::equalsSbNoCase(const StringBuffer &other) const
{
    return m_length == other.m_length && cstrCompareNoCase(m_data, other.m_data) == 0;
}

int StringBuffer::compare(const char *s) const { return cstrCompare(m_data, s); }

int StringBuffer::compareNoCase(const char *s) const { return cstrCompareNoCase(m_data, s); }

bool StringBuffer::beginsWith(const char *s) const
{
    if (!s)
        return false;
    return std::strncmp(m_data, s, std::strlen(s)) == 0;
}

bool StringBuffer::beginsWithNoCase(const char *s) const
{
    if (!s)
        return false;
    return cstrCompareNoCaseN(m_data, s, (uint32_t)std::strlen(s)) == 0;
}

bool StringBuffer::beginsWithN(const char *s, uint32_t n) const
{
    if (!s)
        return false;
    return n == 0 || std::strncmp(m_data, s, n) == 0;
}

bool StringBuffer::beginsWithNoCaseN(const char *s, uint32_t n) const
{
    if (!s)
        return false;
    return n == 0 || cstrCompareNoCaseN(m_data, s, n) == 0;
}

bool StringBuffer::endsWith(const char *s) const
{
    if (!s)
        return false;
    size_t n = std::strlen(s);
    if (n > m_length)
        return false;
    return std::memcmp(m_data + m_length - n, s, n) == 0;
}

bool StringBuffer::endsWithNoCase(const char *s) const
{
    if (!s)
        return false;
    size_t n = std::strlen(s);
    if (n > m_length)
        return false;
    const char *tail = m_data + m_length - n;
    for (size_t i = 0; i < n; ++i)
        if (asciiToLower((unsigned char)tail[i]) != asciiToLower((unsigned char)s[i]))
            return false;
    return true;
}

bool StringBuffer::matchesWildcard(const char *pattern, bool caseSensitive) const
{
    if (!pattern)
        return false;
    return wildcardMatch(m_data, pattern, caseSensitive);
}

bool StringBuffer::is7bit(uint32_t n) const
{
    if (n == 0 || n > m_length)
        n = m_length;
    for (uint32_t i = 0; i < n; ++i)
        if ((unsigned char)m_data[i] >= 0x80)
            return false;
    return true;
}

int32_t StringBuffer::intValue() const { return m_length ? parseDecimalInt32(m_data) : 0; }

// ---- Searching and counting ----

bool StringBuffer::containsChar(char c) const
{
    if (m_length == 0 || c == 0)
        return false;
    return std::strchr(m_data, c) != nullptr;
}

bool StringBuffer::containsAnyChar(const char *set) const
{
    if (!set || !*set)
        return false;
    bool in[256] = {};
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(set); *p; ++p)
        in[*p] = true;
    for (uint32_t i = 0; i < m_length; ++i)
        if (in[(unsigned char)m_data[i]])
            return true;
    return false;
}

bool StringBuffer::containsSubstring(const char *s) const
{
    if (!s)
        return false;
    return std::strstr(m_data, s) != nullptr;
}

bool StringBuffer::containsSubstringNoCase(const char *s) const
{
    return cstrFindSubstringNoCase(m_data, s) != nullptr;
}

const char *StringBuffer::findChar(char c) const
{
    if (m_length == 0)
        return nullptr;
    return static_cast<const char *>(std::memchr(m_data, c, m_length));
}

const char *StringBuffer::findLastChar(char c) const
{
    for (uint32_t i = m_length; i > 0; --i)
        if (m_data[i - 1] == c)
            return m_data + i - 1;
    return nullptr;
}

const char *StringBuffer::findSubstring(const char *s) const
{
    if (!s)
        return nullptr;
    return std::strstr(m_data, s);
}

uint32_t StringBuffer::countChar(char c) const
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < m_length; ++i)
        n += (m_data[i] == c);
    return n;
}

void StringBuffer::countHighBytes(uint32_t *allOut, uint32_t *subsetOut) const
{
    uint32_t all = 0, subset = 0;
    for (uint32_t i = 0; i < m_length; ++i) {
        unsigned char b = (unsigned char)m_data[i];
        if (b < 0x80)
            continue;
        ++all;
        if (b == 0x81 || b == 0x83 || (b >= 0x85 && b <= 0x8C) || (b >= 0xA4 && b <= 0xA8) ||
            (b >= 0xAA && b <= 0xAD) || (b >= 0xAF && b <= 0xBF))
            ++subset;
    }
    if (allOut)
        *allOut = all;
    if (subsetOut)
        *subsetOut = subset;
}

// ---- Extracting ----

bool StringBuffer::getBetween(const char *startMarker, const char *endMarker, StringBuffer &target) const
{
    if (!startMarker || !*startMarker || !endMarker || !*endMarker)
        return false;
    const char *a = std::strstr(m_data, startMarker);
    if (!a)
        return false;
    a += std::strlen(startMarker);
    const char *b = std::strstr(a, endMarker);
    if (!b)
        return false;
    return b == a || target.appendN(a, (uint32_t)(b - a));
}

bool StringBuffer::getParamValue(const char *name, StringBuffer &target) const
{
    target.clear();
    if (!name)
        return false;
    StringBuffer key(name);
    key.trimWhitespace();
    if (key.m_length == 0 || !key.appendChar('='))
        return false;
    // Whole names only: a match must start the text or follow a ';' or whitespace, so that
    // "id" is not found inside "uid=7".
    const char *hit = std::strstr(m_data, key.m_data);
    while (hit && hit != m_data && hit[-1] != ';' && !isBlank(hit[-1], BlankSet::SpaceTabCrLf))
        hit = std::strstr(hit + 1, key.m_data);
    if (!hit)
        return false;
    const char *value = hit + key.m_length;
    const char *end = std::strchr(value, ';');
    uint32_t n = end ? (uint32_t)(end - value) : (uint32_t)std::strlen(value);
    return target.appendN(value, n);
}

bool StringBuffer::captureToSubstring(uint32_t offset, const char *marker, uint32_t *posOut, StringBuffer &target) const
{
    if (!marker || offset >= m_length)
        return false;
    const char *from = m_data + offset;
    const char *hit = std::strstr(from, marker);
    if (!hit)
        return false;
    if (posOut)
        *posOut = (uint32_t)(hit - from);
    return target.appendN(from, (uint32_t)(hit - from));
}

bool StringBuffer::splitAtFirstChar(char c, StringBuffer &before, StringBuffer &after) const
{
    const char *hit = findChar(c);
    if (!hit)
        return false;
    uint32_t pos = (uint32_t)(hit - m_data);
    bool ok = true;
    if (pos)
        ok = before.appendN(m_data, pos);
    return after.appendN(hit + 1, m_length - pos - 1) && ok;
}

bool StringBuffer::popAfterLastChar(char c, StringBuffer &target)
{
    const char *hit = findLastChar(c);
    if (!hit)
        return false;
    uint32_t pos = (uint32_t)(hit - m_data);
    if (!target.appendN(hit + 1, m_length - pos - 1))
        return false;
    truncateTo(pos);
    return true;
}

uint32_t StringBuffer::setFromLine(const char *src, bool trim, bool lowerCase)
{
    clear();
    if (!src)
        return 0;
    uint32_t n = 0;
    while (src[n] && src[n] != '\r' && src[n] != '\n')
        ++n;
    appendN(src, n);
    if (trim)
        trimWhitespace();
    if (lowerCase)
        toLowerCase();
    return n;
}

void StringBuffer::splitNameEqValue(StringBuffer &nameOut, StringBuffer &valueOut, bool unquote) const
{
    nameOut.clear();
    valueOut.clear();
    const char *p = m_data;
    while (isBlank(*p, BlankSet::SpaceTabCrLf))
        ++p;
    const char *eq = std::strchr(p, '=');
    if (!eq) {
        nameOut.append(p);
        nameOut.trimWhitespace();
        return;
    }
    nameOut.appendN(p, (uint32_t)(eq - p));
    nameOut.trimWhitespace();
    const char *v = eq + 1;
    while (*v == ' ' || *v == '\t')
        ++v;
    valueOut.append(v);
    valueOut.trimWhitespace();
    if (unquote && valueOut.m_length) {
        if (valueOut.lastChar() == '"')
            valueOut.shorten(1);
        if (valueOut.m_length && valueOut.m_data[0] == '"')
            valueOut.removeChunk(0, 1);
    }
}

}  // namespace orvane
