// UTF-16 text helpers for the downloader (see WideText.h).
#include "WideText.h"

#include <climits>
#include <cstdio>

namespace wtext {

long long FmtArg::asInt() const
{
    switch (m_kind) {
    case Int: return m_i;
    case Uint: return static_cast<long long>(m_u);
    case Dbl: return static_cast<long long>(m_d);
    default: return 0;
    }
}

unsigned long long FmtArg::asUint() const
{
    switch (m_kind) {
    case Int: return static_cast<unsigned long long>(m_i);
    case Uint: return m_u;
    case Dbl: return static_cast<unsigned long long>(m_d);
    default: return 0;
    }
}

double FmtArg::asDouble() const
{
    switch (m_kind) {
    case Int: return static_cast<double>(m_i);
    case Uint: return static_cast<double>(m_u);
    case Dbl: return m_d;
    default: return 0;
    }
}

namespace {

void pad(std::u16string &out, const std::u16string &body, size_t width, bool left, bool zero)
{
    if (body.size() >= width) {
        out += body;
        return;
    }
    size_t fill = width - body.size();
    if (left) {
        out += body;
        out.append(fill, u' ');
    } else if (zero) {
        // Zeros go after a sign.
        size_t signLen = (!body.empty() && (body[0] == u'-' || body[0] == u'+')) ? 1 : 0;
        out += body.substr(0, signLen);
        out.append(fill, u'0');
        out += body.substr(signLen);
    } else {
        out.append(fill, u' ');
        out += body;
    }
}

}  // namespace

std::u16string format(std::u16string_view fmt, std::initializer_list<FmtArg> args)
{
    std::u16string out;
    auto next = args.begin();
    size_t i = 0;
    while (i < fmt.size() && out.size() < kMaxFormatted) {
        char16_t c = fmt[i++];
        if (c != u'%') {
            out += c;
            continue;
        }
        bool left = false, zero = false;
        while (i < fmt.size() && (fmt[i] == u'-' || fmt[i] == u'0')) {
            (fmt[i] == u'-' ? left : zero) = true;
            ++i;
        }
        size_t width = 0;
        while (i < fmt.size() && isDigit(fmt[i]) && width < 1000)
            width = width * 10 + (fmt[i++] - u'0');
        int precision = -1;
        if (i < fmt.size() && fmt[i] == u'.') {
            ++i;
            precision = 0;
            while (i < fmt.size() && isDigit(fmt[i]) && precision < 100)
                precision = precision * 10 + (fmt[i++] - u'0');
        }
        while (i < fmt.size() && (fmt[i] == u'l' || fmt[i] == u'h' || fmt[i] == u'I'))
            ++i;
        if (i >= fmt.size())
            break;
        char16_t conv = fmt[i++];
        if (conv == u'%') {
            out += u'%';
            continue;
        }
        if (next == args.end())
            continue;
        const FmtArg &a = *next++;
        std::u16string body;
        char buf[64];
        switch (conv) {
        case u'd':
        case u'i':
            std::snprintf(buf, sizeof buf, "%lld", a.asInt());
            body = fromAscii(buf);
            break;
        case u'u':
            std::snprintf(buf, sizeof buf, "%llu", a.asUint());
            body = fromAscii(buf);
            break;
        case u'x':
            std::snprintf(buf, sizeof buf, "%llx", a.asUint());
            body = fromAscii(buf);
            break;
        case u'f':
            std::snprintf(buf, sizeof buf, "%.*f", precision < 0 ? 6 : precision, a.asDouble());
            body = fromAscii(buf);
            break;
        case u's': {
            const char16_t *t = a.text();
            body = t ? std::u16string(t) : std::u16string(u"(null)");
            if (precision >= 0 && body.size() > static_cast<size_t>(precision))
                body.resize(precision);
            zero = false;
            break;
        }
        default: break;
        }
        pad(out, body, width, left, zero);
    }
    if (out.size() > kMaxFormatted)
        out.resize(kMaxFormatted);
    return out;
}

bool isSpace(char16_t c) { return c == u' ' || (c >= 0x09 && c <= 0x0D); }

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

std::u16string trim(std::u16string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && isSpace(s[b]))
        ++b;
    while (e > b && isSpace(s[e - 1]))
        --e;
    return std::u16string(s.substr(b, e - b));
}

namespace {

// Scans like strtoll in base 10 and clamps to [lo, hi].
long long scanClamped(std::u16string_view s, long long lo, long long hi)
{
    size_t i = 0;
    while (i < s.size() && isSpace(s[i]))
        ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
        neg = s[i++] == u'-';
    // Accumulate as a negative magnitude so LLONG_MIN fits.
    long long v = 0;
    bool over = false;
    for (; i < s.size() && isDigit(s[i]); ++i) {
        int d = s[i] - u'0';
        if (v < (LLONG_MIN + d) / 10) {
            over = true;
            continue;
        }
        v = v * 10 - d;
    }
    if (over)
        return neg ? lo : hi;
    if (!neg) {
        if (v == LLONG_MIN)
            return hi;
        v = -v;
    }
    if (v < lo)
        return lo;
    if (v > hi)
        return hi;
    return v;
}

char16_t lowerAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

}  // namespace

int toInt(std::u16string_view s) { return static_cast<int>(scanClamped(s, INT_MIN, INT_MAX)); }

long long toInt64(std::u16string_view s) { return scanClamped(s, LLONG_MIN, LLONG_MAX); }

bool parsePlainUint32(std::u16string_view s, uint32_t &out)
{
    if (s.empty())
        return false;
    uint64_t v = 0;
    for (char16_t c : s) {
        if (!isDigit(c))
            return false;
        v = v * 10 + static_cast<uint64_t>(c - u'0');
        if (v > 0xFFFFFFFFull)
            return false;
    }
    out = static_cast<uint32_t>(v);
    return true;
}

int compareNoCase(std::u16string_view a, std::u16string_view b)
{
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        char16_t x = lowerAscii(a[i]), y = lowerAscii(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool startsWithNoCase(std::u16string_view s, std::u16string_view prefix)
{
    return s.size() >= prefix.size() && compareNoCase(s.substr(0, prefix.size()), prefix) == 0;
}

bool endsWithNoCase(std::u16string_view s, std::u16string_view suffix)
{
    return s.size() >= suffix.size() && compareNoCase(s.substr(s.size() - suffix.size()), suffix) == 0;
}

std::u16string fromUtf8(std::string_view s)
{
    std::u16string out;
    size_t i = 0;
    while (i < s.size()) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        uint32_t cp;
        size_t len;
        if (b < 0x80) {
            cp = b;
            len = 1;
        } else if ((b & 0xE0) == 0xC0) {
            cp = b & 0x1F;
            len = 2;
        } else if ((b & 0xF0) == 0xE0) {
            cp = b & 0x0F;
            len = 3;
        } else if ((b & 0xF8) == 0xF0) {
            cp = b & 0x07;
            len = 4;
        } else {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        if (i + len > s.size()) {
            out += u'\uFFFD';
            break;
        }
        bool bad = false;
        for (size_t k = 1; k < len; ++k) {
            unsigned char cb = static_cast<unsigned char>(s[i + k]);
            if ((cb & 0xC0) != 0x80) {
                bad = true;
                break;
            }
            cp = (cp << 6) | (cb & 0x3F);
        }
        static const uint32_t minFor[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (bad || cp < minFor[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        i += len;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string toUtf8(std::u16string_view s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::u16string fromAnsi(std::string_view s)
{
    // 0x80..0x9F of Windows-1252; the five undefined bytes map to the C1 control of the same value.
    static const char16_t high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::u16string out;
    out.reserve(s.size());
    for (char ch : s) {
        unsigned char b = static_cast<unsigned char>(ch);
        out += (b >= 0x80 && b < 0xA0) ? high[b - 0x80] : static_cast<char16_t>(b);
    }
    return out;
}

std::u16string fromAscii(const char *s)
{
    std::u16string out;
    for (; s && *s; ++s)
        out += static_cast<char16_t>(static_cast<unsigned char>(*s));
    return out;
}

}  // namespace wtext
