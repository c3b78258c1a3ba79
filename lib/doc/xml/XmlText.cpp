// Tag-character table, element-text escaping and the five-entity decoder.
#include "doc/xml/XmlText.h"

#include <cstring>

namespace xmltext {

void filterAttrName(orvane::StringBuffer &name)
{
    const char *s = name.getString();
    const uint32_t n = name.length();
    uint32_t bad = 0;
    for (uint32_t i = 0; i < n; ++i)
        bad += !isTagChar((unsigned char)s[i]);
    if (bad) {
        orvane::StringBuffer kept;
        for (uint32_t i = 0; i < n; ++i)
            if (isTagChar((unsigned char)s[i]))
                kept.appendChar(s[i]);
        name.clear();
        name.appendSb(kept);
    }
    const char c = name.charAt(0);
    if ((c >= '0' && c <= '9') || c == '-' || c == '.')
        name.prepend("A");
}

bool hasSpecial(const char *text)
{
    if (!text)
        return false;
    for (const char *p = text; *p; ++p)
        if (*p == '&' || *p == '<' || *p == '>')
            return true;
    return false;
}

bool appendEscaped(orvane::StringBuffer &out, const char *text, uint32_t n)
{
    uint32_t start = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const char c = text[i];
        const char *esc = c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : nullptr;
        if (!esc)
            continue;
        if (!out.appendN(text + start, i - start) || !out.append(esc))
            return false;
        start = i + 1;
    }
    return out.appendN(text + start, n - start);
}

void decodeFrom(orvane::StringBuffer &sb, uint32_t offset)
{
    const uint32_t n = sb.length();
    if (offset >= n)
        return;
    char *s = const_cast<char *>(sb.getString());
    const char *amp = (const char *)std::memchr(s + offset, '&', n - offset);
    if (!amp)
        return;
    uint32_t w = (uint32_t)(amp - s);
    uint32_t r = w;
    while (r < n) {
        if (s[r] == '&') {
            const char *p = s + r + 1;
            const uint32_t left = n - r - 1;
            char c = 0;
            uint32_t skip = 0;
            if (left >= 4 && std::memcmp(p, "amp;", 4) == 0) {
                c = '&';
                skip = 5;
            } else if (left >= 3 && std::memcmp(p, "lt;", 3) == 0) {
                c = '<';
                skip = 4;
            } else if (left >= 3 && std::memcmp(p, "gt;", 3) == 0) {
                c = '>';
                skip = 4;
            } else if (left >= 5 && std::memcmp(p, "quot;", 5) == 0) {
                c = '"';
                skip = 6;
            } else if (left >= 5 && std::memcmp(p, "apos;", 5) == 0) {
                c = '\'';
                skip = 6;
            }
            if (skip) {
                s[w++] = c;
                r += skip;
                continue;
            }
        }
        s[w++] = s[r++];
    }
    sb.truncateTo(w);
}

}  // namespace xmltext
