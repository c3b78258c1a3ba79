// In-place edits of the API string. A single-character edit runs on the ANSI view when that
// view is valid, else on the UTF-16 view; either way the views it did not edit become stale.
#include "foundation/XString.h"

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
