// In-place edits of the API string. A single-character edit runs on the ANSI view when that
// view is valid, else on the UTF-16 view; either way the views it did not edit become stale.
// Substring edits run on the UTF-8 view, which alone stays valid when the text changed.
#include "foundation/XString.h"

#include "foundation/PlainString.h"
#include "foundation/_ovHashMap.h"
#include "text/platform/SystemCodePages.h"

void XString::replaceChar(char from, char to)
{
    if (!tagOk())
        return;
    if (m_ansiValid) {
        if (m_ansi.replaceChar(from, to) == 0)
            return;
        m_utf8Valid = 0;
        m_utf8.clearNoFree();
        m_wideValid = 0;
        m_wide.clearAndFree();
        return;
    }
    // Both characters are converted together as one ANSI text; a 0 ends it early, and the unit
    // 0 that takes its place makes the wide replacement do nothing.
    const char pair[3] = {from, to, 0};
    XString units;
    units.setFromAnsi(pair);
    const char16_t *u = units.getUtf16();
    const char16_t fromUnit = u[0];
    const char16_t toUnit = fromUnit ? u[1] : 0;
    getUtf16();
    m_wide.replaceWideChar(fromUnit, toUnit);
    m_ansiValid = 0;
    m_utf8Valid = 0;
}

namespace {

// The UTF-16 unit of one ANSI character (0 for 0).
char16_t wideUnitOf(char c)
{
    const char s[2] = {c, 0};
    XString tmp;
    tmp.setFromAnsi(s);
    return tmp.getUtf16()[0];
}

const char *skipMark(const char *s)
{
    const unsigned char *u = reinterpret_cast<const unsigned char *>(s);
    return (u && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF) ? s + 3 : s;
}

enum AnsiCodePage : int {
    kCentralEurope = 1250,
    kWestEurope = 1252,
    kLatin1 = 28591,
    kLatin2 = 28592,
};

}  // namespace

// The 8-bit rule's aftermath: the ANSI view changed, the others are stale.
void XString::ansiEdited()
{
    m_utf8Valid = 0;
    m_utf8.clearNoFree();
    m_wideValid = 0;
    m_wide.clearAndFree();
}

bool XString::chopAtFirstChar(char c)
{
    if (!tagOk())
        return false;
    if (m_ansiValid) {
        if (!m_ansi.chopAtFirstChar(c))
            return false;
        ansiEdited();
        return true;
    }
    const char16_t unit = wideUnitOf(c);
    getUtf16();
    m_ansiValid = 0;
    m_utf8Valid = 0;
    return m_wide.chopAtWideChar(unit);
}

void XString::removeCharOccurrences(char c)
{
    if (!tagOk())
        return;
    if (m_ansiValid) {
        if (m_ansi.removeChar(c) != 0)
            ansiEdited();
        return;
    }
    const char16_t unit = wideUnitOf(c);
    getUtf16();
    m_ansiValid = 0;
    m_utf8Valid = 0;
    m_wide.removeWideChar(unit);
}

void XString::toLowerCase() { changeCase(false); }
void XString::toUpperCase() { changeCase(true); }

void XString::changeCase(bool upper)
{
    if (!tagOk())
        return;
    const int cp = systemAnsiCodePage();
    if (m_ansiValid && (cp == kCentralEurope || cp == kWestEurope || cp == kLatin1 || cp == kLatin2)) {
        if (upper)
            m_ansi.toUpperCase();
        else
            m_ansi.toLowerCase();
        ansiEdited();
        return;
    }
    getUtf16();
    if (upper)
        m_wide.toUpperWide();
    else
        m_wide.toLowerWide();
    m_ansiValid = 0;
    m_utf8Valid = 0;
}

uint32_t XString::trimWhitespace()
{
    if (!tagOk())
        return 0;
    if (!m_utf8Valid && m_ansiValid) {
        const uint32_t n = m_ansi.trimWhitespace();
        if (n)
            ansiEdited();
        return n;
    }
    getUtf8();
    const uint32_t n = m_utf8.trimWhitespace();
    if (n)
        onlyUtf8();
    return n;
}

bool XString::chopAtSubstrUtf8(const char *utf8, bool keepSubstring)
{
    if (!tagOk() || !utf8)
        return false;
    getUtf8();
    if (!m_utf8.chopAtSubstring(skipMark(utf8), keepSubstring))
        return false;
    onlyUtf8();
    return true;
}

bool XString::replaceFirstUtf8(const char *find, const char *replacement, bool ignoreCase)
{
    if (!tagOk() || !find)
        return false;
    getUtf8();
    if (!m_utf8.replaceFirst(skipMark(find), skipMark(replacement), ignoreCase))
        return false;
    onlyUtf8();
    return true;
}

bool XString::replaceLastUtf8(const char *find, const char *replacement)
{
    if (!tagOk() || !find)
        return false;
    getUtf8();
    if (!m_utf8.replaceLast(skipMark(find), skipMark(replacement)))
        return false;
    onlyUtf8();
    return true;
}

uint32_t XString::replaceAllUtf8(const char *find, const char *replacement, bool ignoreCase)
{
    if (!tagOk() || !find)
        return 0;
    getUtf8();
    uint32_t count;
    if (!ignoreCase) {
        count = m_utf8.replaceAll(skipMark(find), skipMark(replacement));
    } else if (cstrIs7bit(find) && cstrIs7bit(replacement ? replacement : "")) {
        count = m_utf8.replaceAllNoCase(find, replacement);
    } else {
        XString f(find), r(replacement);
        getUtf16();
        count = m_wide.replaceAllWideNoCase(f, r);
        m_ansiValid = 0;
        m_utf8Valid = 0;
        getUtf8();
    }
    if (count)
        onlyUtf8();
    return count;
}

void XString::prependZeroIfOdd()
{
    if (!tagOk())
        return;
    const uint32_t n = m_ansiValid ? m_ansi.length() : getSizeUtf8();
    if (n % 2 == 0)
        return;
    getUtf8();
    m_utf8.prepend("0");
    onlyUtf8();
}

bool XString::substituteVariables(const _ovHashMap &map, int encodingCode)
{
    if (!tagOk())
        return false;
    getUtf8();
    onlyUtf8();
    return m_utf8.substituteVariables(map, encodingCode);
}
