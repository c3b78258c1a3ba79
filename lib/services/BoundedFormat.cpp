// Bounded formatter and scanner. Every write goes through one sink that keeps a byte for the
// NUL; every read steps through the NUL-terminated text and never past its end.
#include "services/BoundedFormat.h"

#include <cstring>

#include "foundation/AsciiChar.h"
#include "foundation/PlainString.h"
#include "foundation/StringBuffer.h"

namespace {

// Width digits beyond this are still consumed but no longer change the width: nothing can be
// written past the buffer anyway, and the count must not overflow.
constexpr uint32_t kMaxWidth = 0x7FFFFFF;

struct Sink {
    char *buf;
    uint32_t room;  // bytes still writable, the NUL excluded
    uint32_t n = 0;
    void put(char c)
    {
        if (n < room)
            buf[n++] = c;
    }
    void put(const char *s, uint32_t len)
    {
        for (uint32_t i = 0; i < len && n < room; ++i)
            buf[n++] = s[i];
    }
    bool full() const { return n >= room; }
};

// Writes the digits of one number under the width rules. A '-' sign stays in front of the
// zero fill, as the C formatter does.
void putNumber(Sink &out, const char *digits, uint32_t len, uint32_t width, bool zeroFill)
{
    if (width == 0) {
        out.put(digits, len);
        return;
    }
    if (len >= width) {
        out.put(digits, width);  // cut to the width's first characters
        return;
    }
    if (!zeroFill) {
        out.put(digits, len);
        return;
    }
    uint32_t start = 0;
    if (len && digits[0] == '-') {
        out.put('-');
        start = 1;
    }
    for (uint32_t i = len; i < width && !out.full(); ++i)
        out.put('0');
    out.put(digits + start, len - start);
}

uint32_t formatCore(char *buf, uint32_t size, const char *format, const void *const *args, int nArgs)
{
    if (buf == nullptr || size == 0 || format == nullptr)
        return 0;
    Sink out{buf, size - 1};
    int next = 0;
    for (const char *f = format; *f && !out.full(); ++f) {
        if (*f != '%') {
            out.put(*f);
            continue;
        }
        ++f;
        if (*f == 0)
            break;
        const bool zeroFill = *f == '0';
        uint32_t width = 0;
        for (; *f >= '0' && *f <= '9'; ++f)
            if (width <= kMaxWidth)
                width = width * 10 + (uint32_t)(*f - '0');
        if (*f == 0)
            break;
        const char conv = *f;
        if (std::strchr("duwbxXs", conv) == nullptr)
            continue;
        const void *arg = next < nArgs ? args[next] : nullptr;
        ++next;
        if (arg == nullptr)
            continue;
        char digits[16] = {};
        uint32_t len = 0;
        switch (conv) {
        case 'd': {
            int32_t v;
            std::memcpy(&v, arg, sizeof v);
            len = formatInt32(v, digits);
            break;
        }
        case 'u': {
            uint32_t v;
            std::memcpy(&v, arg, sizeof v);
            len = formatUint32(v, digits);
            break;
        }
        case 'w': {
            uint16_t v;
            std::memcpy(&v, arg, sizeof v);
            len = formatUint32(v, digits);
            break;
        }
        case 'b': len = formatUint32(*static_cast<const uint8_t *>(arg), digits); break;
        case 'x':
        case 'X': {
            uint32_t v;
            std::memcpy(&v, arg, sizeof v);
            len = conv == 'x' ? formatHex32Lower(v, digits) : formatHex32Upper(v, digits);
            break;
        }
        case 's': {
            const char *s = static_cast<const char *>(arg);
            uint32_t sl = (uint32_t)std::strlen(s);
            if (width && sl > width)
                sl = width;
            out.put(s, sl);
            continue;
        }
        }
        putNumber(out, digits, len, width, zeroFill);
    }
    buf[out.n] = 0;
    return out.n;
}

int digitValue(char c, int radix)
{
    const int v = hexDigitValue((unsigned char)c);
    return v < radix ? v : -1;
}

// Reads one number at *pp within limit characters (0: no limit). False when no digit came.
// The value wraps modulo 2^64 and is then cut by the caller, as the C scanner does for the
// values it can hold.
bool readNumber(const char *&pp, uint32_t limit, int radix, bool allowSign, uint64_t &value, bool &negative)
{
    const char *p = pp;
    uint32_t used = 0;
    auto more = [&]() { return *p != 0 && (limit == 0 || used < limit); };
    negative = false;
    if (allowSign && more() && (*p == '-' || *p == '+')) {
        negative = *p == '-';
        ++p;
        ++used;
    }
    uint64_t v = 0;
    bool any = false;
    while (more()) {
        const int d = digitValue(*p, radix);
        if (d < 0)
            break;
        v = v * (uint64_t)radix + (uint64_t)d;
        any = true;
        ++p;
        ++used;
    }
    if (!any)
        return false;
    pp = p;
    value = v;
    return true;
}

int scanCore(const char *text, const char *format, void *const *outs, int nOuts)
{
    if (text == nullptr || format == nullptr)
        return 0;
    int done = 0;
    const char *p = text;
    for (const char *f = format; *f && done < nOuts; ++f) {
        if (isBlank(*f, BlankSet::SpaceTabCrLf)) {
            while (isBlank(*p, BlankSet::SpaceTabCrLf))
                ++p;
            continue;
        }
        if (*f != '%') {
            if (*p != *f)
                break;
            ++p;
            continue;
        }
        ++f;
        uint32_t width = 0;
        bool hasWidth = false;
        for (; *f >= '0' && *f <= '9'; ++f) {
            hasWidth = true;
            if (width <= kMaxWidth)
                width = width * 10 + (uint32_t)(*f - '0');
        }
        const char conv = *f;
        if (conv == 0 || *p == 0)
            break;
        void *out = outs[done];
        if (out == nullptr)
            break;
        if (conv == 's') {
            const char *start = p;
            if (hasWidth) {
                for (uint32_t i = 0; i < width && *p; ++i)
                    ++p;
            } else {
                while (*p && !isBlank(*p, BlankSet::SpaceTabCrLf))
                    ++p;
            }
            if (p == start)
                break;
            static_cast<orvane::StringBuffer *>(out)->appendN(start, (uint32_t)(p - start));
            ++done;
            continue;
        }
        int radix;
        switch (conv) {
        case 'u':
        case 'd':
        case 'b': radix = 10; break;
        case 'x':
        case 'X': radix = 16; break;
        case 'o': radix = 8; break;
        default: return done;
        }
        if (conv == 'o' && hasWidth)
            break;
        if (!hasWidth)
            while (isBlank(*p, BlankSet::SpaceTab))
                ++p;
        else if (width == 0)
            break;
        uint64_t v = 0;
        bool negative = false;
        if (!readNumber(p, hasWidth ? width : 0, radix, conv == 'd', v, negative))
            break;
        if (negative)
            v = 0 - v;
        switch (conv) {
        case 'd': {
            const int32_t s = (int32_t)(uint32_t)v;
            std::memcpy(out, &s, sizeof s);
            break;
        }
        case 'b': *static_cast<uint8_t *>(out) = (uint8_t)v; break;
        default: {
            const uint32_t u = (uint32_t)v;
            std::memcpy(out, &u, sizeof u);
            break;
        }
        }
        ++done;
    }
    return done;
}

}  // namespace

uint32_t boundedSprintf1(char *buf, uint32_t size, const char *format, const void *a1)
{
    const void *a[] = {a1};
    return formatCore(buf, size, format, a, 1);
}
uint32_t boundedSprintf2(char *buf, uint32_t size, const char *format, const void *a1, const void *a2)
{
    const void *a[] = {a1, a2};
    return formatCore(buf, size, format, a, 2);
}
uint32_t boundedSprintf3(char *buf, uint32_t size, const char *format, const void *a1, const void *a2, const void *a3)
{
    const void *a[] = {a1, a2, a3};
    return formatCore(buf, size, format, a, 3);
}
uint32_t boundedSprintf4(char *buf, uint32_t size, const char *format, const void *a1, const void *a2, const void *a3,
                         const void *a4)
{
    const void *a[] = {a1, a2, a3, a4};
    return formatCore(buf, size, format, a, 4);
}
uint32_t boundedSprintf5(char *buf, uint32_t size, const char *format, const void *a1, const void *a2, const void *a3,
                         const void *a4, const void *a5)
{
    const void *a[] = {a1, a2, a3, a4, a5};
    return formatCore(buf, size, format, a, 5);
}
uint32_t boundedSprintf6(char *buf, uint32_t size, const char *format, const void *a1, const void *a2, const void *a3,
                         const void *a4, const void *a5, const void *a6)
{
    const void *a[] = {a1, a2, a3, a4, a5, a6};
    return formatCore(buf, size, format, a, 6);
}
uint32_t boundedSprintf7(char *buf, uint32_t size, const char *format, const void *a1, const void *a2, const void *a3,
                         const void *a4, const void *a5, const void *a6, const void *a7)
{
    const void *a[] = {a1, a2, a3, a4, a5, a6, a7};
    return formatCore(buf, size, format, a, 7);
}

int boundedSscanf1(const char *text, const char *format, void *o1)
{
    void *o[] = {o1};
    return scanCore(text, format, o, 1);
}
int boundedSscanf2(const char *text, const char *format, void *o1, void *o2)
{
    void *o[] = {o1, o2};
    return scanCore(text, format, o, 2);
}
int boundedSscanf3(const char *text, const char *format, void *o1, void *o2, void *o3)
{
    void *o[] = {o1, o2, o3};
    return scanCore(text, format, o, 3);
}
int boundedSscanf4(const char *text, const char *format, void *o1, void *o2, void *o3, void *o4)
{
    void *o[] = {o1, o2, o3, o4};
    return scanCore(text, format, o, 4);
}
