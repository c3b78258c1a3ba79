// Parse engine: every step reads through m_base + m_pos and stops on a NUL byte, so the
// cursor cannot leave the text whatever the input holds.
#include "foundation/ParseEngine.h"

#include <cstring>

#include "foundation/AsciiChar.h"
#include "foundation/DataBuffer.h"
#include "foundation/PlainString.h"

namespace {

bool inSet(const char *set, char c) { return c != 0 && std::strchr(set, c) != nullptr; }

}  // namespace

ParseEngine::ParseEngine() : m_base(m_text.getString()), m_pos(0) {}

ParseEngine::ParseEngine(const DataBuffer &bytes) : m_base(nullptr), m_pos(0)
{
    if (bytes.getSize() && bytes.getSize() < 0x7FFFFFFF)
        m_text.appendN(bytes.getData(), bytes.getSize());
    refreshBase();
}

ParseEngine::~ParseEngine() = default;

void ParseEngine::setString(const char *text)
{
    m_text.clear();
    if (text && !m_text.append(text))
        m_text.clear();
    refreshBase();
    m_pos = 0;
}

bool ParseEngine::appendData(const void *bytes, uint32_t n)
{
    if (bytes == nullptr || n == 0)
        return false;
    // The cursor is 32-bit signed: keep the whole text addressable by it.
    if ((uint64_t)m_text.length() + n >= 0x7FFFFFFF)
        return false;
    const bool ok = m_text.appendN(bytes, n);
    refreshBase();
    return ok;
}

char ParseEngine::nextChar()
{
    const char c = m_base[m_pos];
    if (c != 0)
        ++m_pos;
    return c;
}

void ParseEngine::removeCharFromRest(char c)
{
    m_text.removeCharFrom(c, (uint32_t)m_pos);
    refreshBase();
}

void ParseEngine::skipChars(const char *set)
{
    if (set == nullptr || *set == 0)
        return;
    while (inSet(set, m_base[m_pos]))
        ++m_pos;
}

void ParseEngine::skipChars4(char a, char b, char c, char d)
{
    for (char x = m_base[m_pos]; x != 0 && (x == a || x == b || x == c || x == d); x = m_base[m_pos])
        ++m_pos;
}

bool ParseEngine::seekPast(const char *text)
{
    if (text == nullptr || *text == 0)
        return false;
    const char *found = std::strstr(m_base + m_pos, text);
    if (found == nullptr)
        return false;
    m_pos = (int32_t)(found - m_base) + (int32_t)std::strlen(text);
    return true;
}

const char *ParseEngine::findNoCase(const char *text) const
{
    if (text == nullptr || *text == 0)
        return nullptr;
    for (const char *p = m_base + m_pos; *p; ++p)
        if (asciiCstrStartsWithNoCase(p, text))
            return p;
    return nullptr;
}

bool ParseEngine::seekNoCase(const char *text)
{
    const char *found = findNoCase(text);
    if (found == nullptr)
        return false;
    m_pos = (int32_t)(found - m_base);
    return true;
}

bool ParseEngine::seekCharUnless(char c, char stop)
{
    for (char x = m_base[m_pos]; x != 0; x = m_base[++m_pos]) {
        if (x == stop)
            return false;
        if (x == c)
            return true;
    }
    return true;
}

void ParseEngine::captureToAnyOf(const char *stops, uint32_t nStops, orvane::StringBuffer &out)
{
    const int32_t start = m_pos;
    for (char x = m_base[m_pos]; x != 0; x = m_base[++m_pos]) {
        bool hit = false;
        for (uint32_t i = 0; i < nStops && !hit; ++i)
            hit = x == stops[i];
        if (hit)
            break;
    }
    out.appendN(m_base + start, (uint32_t)(m_pos - start));
}

void ParseEngine::captureToChar(char c, orvane::StringBuffer &out) { captureToAnyOf(&c, 1, out); }

void ParseEngine::captureToNextChar2(char a, char b, orvane::StringBuffer &out)
{
    const char stops[2] = {a, b};
    captureToAnyOf(stops, 2, out);
}

void ParseEngine::captureToNextChar4(char a, char b, char c, char d, orvane::StringBuffer &out)
{
    const char stops[4] = {a, b, c, d};
    captureToAnyOf(stops, 4, out);
}

void ParseEngine::captureToNextChar5(char a, char b, char c, char d, char e, orvane::StringBuffer &out)
{
    const char stops[5] = {a, b, c, d, e};
    captureToAnyOf(stops, 5, out);
}

void ParseEngine::captureToNextChar7(char a, char b, char c, char d, char e, char f, char g, orvane::StringBuffer &out)
{
    const char stops[7] = {a, b, c, d, e, f, g};
    captureToAnyOf(stops, 7, out);
}

uint32_t ParseEngine::captureUntilInSet(const char *set, orvane::StringBuffer &out)
{
    if (set == nullptr || *set == 0)
        return 0;
    const int32_t start = m_pos;
    while (m_base[m_pos] != 0 && !inSet(set, m_base[m_pos]))
        ++m_pos;
    const uint32_t n = (uint32_t)(m_pos - start);
    out.appendN(m_base + start, n);
    return n;
}

void ParseEngine::captureUntilInSetUnescaped(const char *set, orvane::StringBuffer &out)
{
    if (set == nullptr || *set == 0)
        return;
    const int32_t start = m_pos;
    for (char x = m_base[m_pos]; x != 0; x = m_base[++m_pos]) {
        if (inSet(set, x) && !(m_pos > start && m_base[m_pos - 1] == '\\'))
            break;
    }
    out.appendN(m_base + start, (uint32_t)(m_pos - start));
}

void ParseEngine::captureToCharOutsideQuotes(char c, orvane::StringBuffer &out)
{
    const int32_t start = m_pos;
    char quote = 0;
    for (int32_t i = m_pos; m_base[i] != 0; ++i) {
        const char x = m_base[i];
        if (quote != 0) {
            if (x == quote)
                quote = 0;
            continue;
        }
        if (x == c) {
            out.appendN(m_base + start, (uint32_t)(i - start));
            m_pos = i;
            return;
        }
        if (x == '"' || x == '\'')
            quote = x;
    }
    captureToChar(c, out);
}

bool ParseEngine::captureThroughNoCase(const char *text, orvane::StringBuffer &out)
{
    const char *found = findNoCase(text);
    if (found == nullptr)
        return false;
    const int32_t end = (int32_t)(found - m_base) + (int32_t)std::strlen(text);
    out.appendN(m_base + m_pos, (uint32_t)(end - m_pos));
    m_pos = end;
    return true;
}

bool ParseEngine::captureToMatchingClose(char open, char close, int depth, orvane::StringBuffer &out)
{
    if (depth == 0)
        return true;
    const int32_t start = m_pos;
    int64_t level = depth;  // wide: a start depth near the int limit plus opens cannot overflow
    bool closed = false;
    for (char x = m_base[m_pos]; x != 0; x = m_base[m_pos]) {
        ++m_pos;
        if (x == close)
            --level;
        else if (x == open)
            ++level;
        if (level == 0) {
            closed = true;
            break;
        }
    }
    out.appendN(m_base + start, (uint32_t)(m_pos - start));
    return closed;
}

char ParseEngine::peekAhead(uint32_t ahead) const
{
    for (uint32_t i = 0; i < ahead; ++i)
        if (m_base[m_pos + (int32_t)i] == 0)
            return 0;
    return m_base[m_pos + (int32_t)ahead];
}

bool ParseEngine::startsWith(const char *text) const
{
    if (text == nullptr || *text == 0)
        return false;
    const size_t n = std::strlen(text);
    return std::strncmp(m_base + m_pos, text, n) == 0;
}

bool ParseEngine::startsWithNoCase(const char *text) const
{
    return text != nullptr && *text != 0 && asciiCstrStartsWithNoCase(m_base + m_pos, text);
}

uint32_t ParseEngine::skipN(uint32_t n)
{
    uint32_t done = 0;
    while (done < n && m_base[m_pos] != 0) {
        ++m_pos;
        ++done;
    }
    return done;
}

void ParseEngine::setPosition(int32_t pos)
{
    if (pos < 0)
        pos = 0;
    if ((uint32_t)pos > m_text.length())
        pos = (int32_t)m_text.length();
    m_pos = pos;
}
