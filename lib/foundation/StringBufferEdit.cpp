// In-place editing of orvane::StringBuffer: removing and keeping bytes, cutting, trimming,
// case, line endings and replacing. Operations that only shrink compact within the same
// storage; those that may grow build the new text in a temporary buffer first.
#include "foundation/StringBuffer.h"

#include <cstring>

#include "foundation/AsciiChar.h"
#include "foundation/SecureWipe.h"
#include "foundation/XString.h"

namespace orvane {

namespace {

// First occurrence of find at or after from (up to the NUL), exact or Latin-1 upper rule.
inline const char *search(const char *from, const char *find, bool noCase)
{
    return noCase ? cstrFindSubstringNoCase(from, find) : std::strstr(from, find);
}

}  // namespace

// ---- Removing and keeping ----

uint32_t StringBuffer::removeChar(char c)
{
    uint32_t w = 0;
    for (uint32_t r = 0; r < m_length; ++r)
        if (m_data[r] != c)
            m_data[w++] = m_data[r];
    uint32_t removed = m_length - w;
    setLengthAndTerminate(w);
    return removed;
}

void StringBuffer::removeCharFrom(char c, uint32_t offset)
{
    if (offset >= m_length)
        return;
    uint32_t w = offset;
    for (uint32_t r = offset; r < m_length; ++r)
        if (m_data[r] != c)
            m_data[w++] = m_data[r];
    setLengthAndTerminate(w);
}

uint32_t StringBuffer::removeChunk(uint32_t offset, uint32_t n)
{
    if (offset >= m_length || (uint64_t)offset + n > m_length)
        return m_length;
    std::memmove(m_data + offset, m_data + offset + n, m_length - offset - n);
    setLengthAndTerminate(m_length - n);
    return m_length;
}

void StringBuffer::dropHighBytes()
{
    uint32_t w = 0;
    for (uint32_t r = 0; r < m_length; ++r)
        if ((unsigned char)m_data[r] < 0x80)
            m_data[w++] = m_data[r];
    setLengthAndTerminate(w);
}

void StringBuffer::keepDigitsAndSpaces()
{
    uint32_t w = 0;
    for (uint32_t r = 0; r < m_length; ++r) {
        char c = m_data[r];
        if ((c >= '0' && c <= '9') || c == ' ')
            m_data[w++] = c;
    }
    setLengthAndTerminate(w);
}

void StringBuffer::removeNonTokenChars()
{
    uint32_t w = 0;
    for (uint32_t r = 0; r < m_length; ++r) {
        unsigned char c = (unsigned char)m_data[r];
        bool keep = c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '!' || c == '-' || c == '.' || c == ':' || c == '_';
        if (keep)
            m_data[w++] = (char)c;
    }
    setLengthAndTerminate(w);
}

bool StringBuffer::chopAtFirstChar(char c)
{
    const char *hit = findChar(c);
    if (!hit)
        return false;
    setLengthAndTerminate((uint32_t)(hit - m_data));
    return true;
}

bool StringBuffer::chopAtLastChar(char c)
{
    const char *hit = findLastChar(c);
    if (!hit)
        return false;
    setLengthAndTerminate((uint32_t)(hit - m_data));
    return true;
}

bool StringBuffer::chopAtSubstring(const char *s, bool keepSubstring)
{
    if (!s || !*s)
        return false;
    char *hit = std::strstr(m_data, s);
    if (!hit)
        return false;
    if (keepSubstring)
        hit += std::strlen(s);
    *hit = 0;
    m_length = (uint32_t)std::strlen(m_data);
    return true;
}

void StringBuffer::stripDirectory()
{
    // Only the first 2,048 bytes take part; '/' reads as '\'.
    char copy[2049];
    uint32_t n = 0;
    while (n < 2048 && n < m_length && m_data[n]) {
        copy[n] = m_data[n] == '/' ? '\\' : m_data[n];
        ++n;
    }
    copy[n] = 0;
    const char *sep = std::strrchr(copy, '\\');
    if (!sep)
        return;
    uint32_t start = (uint32_t)(sep - copy) + 1;
    std::memcpy(m_data, copy + start, n - start);
    setLengthAndTerminate(n - start);
}

// ---- Trimming, case, line endings ----

uint32_t StringBuffer::trimWhitespace()
{
    uint32_t before = m_length;
    uint32_t end = m_length;
    while (end && isBlank(m_data[end - 1], BlankSet::SpaceTabCrLf))
        m_data[--end] = 0;
    uint32_t start = 0;
    while (start < end && isBlank(m_data[start], BlankSet::SpaceTabCrLf))
        ++start;
    if (start)
        std::memmove(m_data, m_data + start, end - start);
    setLengthAndTerminate(end - start);
    return before - m_length;
}

uint32_t StringBuffer::trimTrailingCRLF()
{
    uint32_t before = m_length;
    while (m_length && (m_data[m_length - 1] == '\r' || m_data[m_length - 1] == '\n'))
        m_data[--m_length] = 0;
    return before - m_length;
}

uint32_t StringBuffer::collapseWhitespace()
{
    uint32_t w = 0;
    bool prevSpace = false;
    for (uint32_t r = 0; r < m_length; ++r) {
        char c = m_data[r];
        if (c == '\t' || c == '\r' || c == '\n')
            c = ' ';
        if (c == ' ' && prevSpace)
            continue;
        prevSpace = (c == ' ');
        m_data[w++] = c;
    }
    uint32_t removed = m_length - w;
    setLengthAndTerminate(w);
    return removed;
}

void StringBuffer::toLowerCase()
{
    for (unsigned char *p = reinterpret_cast<unsigned char *>(m_data); *p; ++p) {
        if (*p < 0x80)
            *p = asciiToLower(*p);
        else if (*p >= 0xC0 && *p <= 0xDE && *p != 0xD7)  // not the sign 0xD7 nor sharp s 0xDF
            *p = (unsigned char)(*p + 0x20);
    }
}

void StringBuffer::toUpperCase()
{
    for (unsigned char *p = reinterpret_cast<unsigned char *>(m_data); *p; ++p) {
        if (*p < 0x80)
            *p = asciiToUpper(*p);
        else if (*p >= 0xE0 && *p != 0xF7 && *p != 0xFF)  // the sign 0xF7 and 0xFF have no Latin-1 upper case
            *p = (unsigned char)(*p - 0x20);
    }
}

uint32_t StringBuffer::toCRLF()
{
    uint32_t lone = 0;
    for (uint32_t i = 0; i < m_length; ++i) {
        if (m_data[i] == '\r') {
            if (i + 1 < m_length && m_data[i + 1] == '\n')
                ++i;
            else
                ++lone;
        } else if (m_data[i] == '\n') {
            ++lone;
        }
    }
    if (lone == 0)
        return 0;

    StringBuffer tmp;
    tmp.m_secure = m_secure;
    if (!tmp.ensureRoom(m_length + lone))
        return 0;  // old text kept when memory is short
    char chunk[254];
    uint32_t used = 0;
    for (uint32_t i = 0; i < m_length; ++i) {
        if (used + 2 > sizeof(chunk)) {
            tmp.appendRaw(chunk, used);
            used = 0;
        }
        char c = m_data[i];
        if (c == '\r' || c == '\n') {
            chunk[used++] = '\r';
            chunk[used++] = '\n';
            if (c == '\r' && i + 1 < m_length && m_data[i + 1] == '\n')
                ++i;
        } else {
            chunk[used++] = c;
        }
    }
    tmp.appendRaw(chunk, used);
    moveFrom(tmp);
    return lone;
}

uint32_t StringBuffer::toLF()
{
    uint32_t w = 0, pairs = 0;
    for (uint32_t r = 0; r < m_length; ++r) {
        if (m_data[r] == '\r' && r + 1 < m_length && m_data[r + 1] == '\n') {
            ++pairs;
            continue;
        }
        m_data[w++] = m_data[r];
    }
    setLengthAndTerminate(w);
    return pairs;
}

void StringBuffer::base64UrlToStd()
{
    for (uint32_t i = 0; i < m_length; ++i) {
        if (m_data[i] == '-')
            m_data[i] = '+';
        else if (m_data[i] == '_')
            m_data[i] = '/';
    }
}

// ---- Replacing ----

uint32_t StringBuffer::replaceChar(char from, char to)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < m_length; ++i) {
        if (m_data[i] == from) {
            m_data[i] = to;
            ++n;
        }
    }
    return n;
}

void StringBuffer::replaceCharMultiByte(char from, char to)
{
    if (m_length == 0 || from == 0 || std::memchr(m_data, from, m_length) == nullptr)
        return;
    if (is7bit(0)) {
        replaceChar(from, to);
        return;
    }
    // The API string drops a leading byte-order mark; it is kept here so that the edit
    // changes nothing but the characters it replaces.
    const uint32_t mark = (m_length >= 3 && (unsigned char)m_data[0] == 0xEF && (unsigned char)m_data[1] == 0xBB &&
                           (unsigned char)m_data[2] == 0xBF)
                              ? 3
                              : 0;
    XString text;
    text.setSecureX(isSecure());
    // Written straight into the UTF-8 view: the appends of the API string would skip a mark.
    if (!text.getUtf8SbRw().appendN(m_data + mark, m_length - mark))
        return;
    text.replaceChar(from, to);
    const StringBuffer &result = text.getUtf8Sb();
    truncateTo(mark);
    appendSb(result);
}

void StringBuffer::replaceFiveChars(const char *set5, char to)
{
    if (!set5)
        return;
    for (uint32_t i = 0; i < m_length; ++i) {
        char c = m_data[i];
        if (c == set5[0] || c == set5[1] || c == set5[2] || c == set5[3] || c == set5[4])
            m_data[i] = to;
    }
}

uint32_t StringBuffer::replaceStringWithChar(const char *s, char c)
{
    if (!s || !*s)
        return 0;
    const uint32_t n = (uint32_t)std::strlen(s);
    uint32_t w = 0, count = 0;
    for (uint32_t r = 0; r < m_length;) {
        if (r + n <= m_length && std::memcmp(m_data + r, s, n) == 0) {
            m_data[w++] = c;
            r += n;
            ++count;
        } else {
            m_data[w++] = m_data[r++];
        }
    }
    setLengthAndTerminate(w);
    return count;
}

uint32_t StringBuffer::replaceAllImpl(const char *find, const char *replacement, bool noCase)
{
    if (!find || !*find)
        return 0;
    const char *hit = search(m_data, find, noCase);
    if (!hit)
        return 0;
    const uint32_t findLen = (uint32_t)std::strlen(find);
    const uint32_t replLen = replacement ? (uint32_t)std::strlen(replacement) : 0;

    StringBuffer tmp;
    tmp.m_secure = m_secure;
    if (findLen != replLen) {
        uint64_t count = 0;
        for (const char *h = hit; h; h = search(h + findLen, find, noCase))
            ++count;
        int64_t finalLen = (int64_t)m_length + (int64_t)count * ((int64_t)replLen - (int64_t)findLen);
        if (finalLen > 0xFFFFFFF0LL)
            return 0;
        if (finalLen > 81 && !tmp.ensureRoom((uint32_t)finalLen))
            return 0;
    }

    // The text is kept unchanged when the new one cannot be built completely.
    uint32_t count = 0;
    const char *from = m_data;
    const char *end = m_data + m_length;
    while (hit) {
        if (!tmp.appendRaw(from, (uint32_t)(hit - from)) || !tmp.appendRaw(replacement ? replacement : "", replLen))
            return 0;
        ++count;
        from = hit + findLen;
        hit = (from < end && *from) ? search(from, find, noCase) : nullptr;
    }
    if (!tmp.appendN(from, (uint32_t)(end - from)) && from < end)
        return 0;
    moveFrom(tmp);
    return count;
}

uint32_t StringBuffer::replaceAll(const char *find, const char *replacement)
{
    return replaceAllImpl(find, replacement, false);
}

uint32_t StringBuffer::replaceAllNoCase(const char *find, const char *replacement)
{
    return replaceAllImpl(find, replacement, true);
}

// Replaces findLen bytes at matchAt (inside our text) with the replacement. The text is
// unchanged on failure: room and the tail copy are had before anything is cut.
bool StringBuffer::replaceOne(const char *matchAt, uint32_t findLen, const char *replacement)
{
    if (!replacement)
        return true;
    if (replacement >= m_data && replacement < m_data + m_length + 1) {
        StringBuffer own;
        own.m_secure = m_secure;
        if (!own.append(replacement))
            return false;
        return replaceOne(matchAt, findLen, own.m_data);
    }
    const uint32_t pos = (uint32_t)(matchAt - m_data);
    const uint32_t replLen = (uint32_t)std::strlen(replacement);
    const uint32_t tailLen = m_length - pos - findLen;
    char *tail = nullptr;
    if (tailLen) {
        tail = reinterpret_cast<char *>(allocBytes(tailLen));
        if (!tail)
            return false;
        std::memcpy(tail, m_data + pos + findLen, tailLen);
    }
    if (replLen > findLen && !ensureRoom(replLen - findLen)) {
        if (tail) {
            if (m_secure)
                secureWipe(tail, tailLen);
            deleteBytes(tail);
        }
        return false;
    }
    setLengthAndTerminate(pos);
    appendRaw(replacement, replLen);
    if (tail) {
        appendRaw(tail, tailLen);
        if (m_secure)
            secureWipe(tail, tailLen);
        deleteBytes(tail);
    }
    return true;
}

bool StringBuffer::replaceFirst(const char *find, const char *replacement, bool noCase)
{
    if (!find || !*find)
        return false;
    const char *hit = search(m_data, find, noCase);
    if (!hit)
        return false;
    return replaceOne(hit, (uint32_t)std::strlen(find), replacement);
}

bool StringBuffer::replaceLast(const char *find, const char *replacement)
{
    if (!find || !*find)
        return false;
    const uint32_t findLen = (uint32_t)std::strlen(find);
    const char *last = nullptr;
    for (const char *h = std::strstr(m_data, find); h; h = std::strstr(h + findLen, find))
        last = h;
    if (!last)
        return false;
    return replaceOne(last, findLen, replacement);
}

bool StringBuffer::replaceBetween(const char *startMarker, const char *endMarker, const char *newText, bool dropMarkers)
{
    if (!startMarker || !endMarker || !newText || m_length == 0)
        return false;
    const char *a = std::strstr(m_data, startMarker);
    if (!a)
        return false;
    const uint32_t startLen = (uint32_t)std::strlen(startMarker);
    const char *b = std::strstr(a + startLen, endMarker);
    if (!b)
        return false;
    const uint32_t endLen = (uint32_t)std::strlen(endMarker);

    const char *keepHeadEnd = dropMarkers ? a : a + startLen;
    const char *keepTail = dropMarkers ? b + endLen : b;
    StringBuffer tmp;
    tmp.m_secure = m_secure;
    if (!tmp.appendRaw(m_data, (uint32_t)(keepHeadEnd - m_data)) || !tmp.append(newText) ||
        !tmp.appendN(keepTail, (uint32_t)(m_data + m_length - keepTail)))
        return false;
    if (tmp.m_length > m_length && !ensureRoom(tmp.m_length - m_length))
        return false;
    clearNoFree();
    return appendRaw(tmp.m_data, tmp.m_length);
}

}  // namespace orvane
