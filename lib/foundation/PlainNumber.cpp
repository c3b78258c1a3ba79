// Number parsing and printing for plain strings: the decimal family with byte counts,
// the radix parser behind the hex and octal forms, and fixed-width hex and octal output.
#include "foundation/AsciiChar.h"
#include "foundation/PlainString.h"

#include <climits>
#include <cstring>

namespace {

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Shared body of the decimal parsers. budget = UINT32_MAX means no byte budget.
// Values wrap in 32 bits (no overflow check) by design.
uint32_t parseDecimalCore(const char *s, bool allowMinus, bool allowPlus, uint32_t budget, bool *negOut,
                          uint32_t *countOut)
{
    const char *p = s;
    while (isBlank(*p, BlankSet::SpaceTab))
        ++p;
    bool neg = false;
    if ((*p == '-' && allowMinus) || (*p == '+' && allowPlus)) {
        neg = (*p == '-');
        ++p;
    }
    uint32_t used = 0;
    while (*p == '0' && used < budget) {
        ++p;
        ++used;
    }
    uint32_t v = 0;
    while (isDigit(*p) && used < budget) {
        v = v * 10u + (uint32_t)(*p - '0');
        ++p;
        ++used;
    }
    *negOut = neg;
    if (countOut)
        *countOut = (uint32_t)(p - s);
    return v;
}

inline int32_t applySign(uint32_t v, bool neg) { return (int32_t)(neg ? 0u - v : v); }

// 99 for a byte that is no digit in any radix.
int digitValue(unsigned char c)
{
    const int v = hexDigitValue(c);
    return v < 0 ? 99 : v;
}

}  // namespace

int32_t parseDecimalInt32(const char *s) { return parseDecimalInt32Ex(s, nullptr); }

int32_t parseDecimalInt32Ex(const char *s, uint32_t *countOut)
{
    if (countOut)
        *countOut = 0;
    if (!s)
        return 0;
    bool neg;
    uint32_t v = parseDecimalCore(s, true, true, UINT32_MAX, &neg, countOut);
    return applySign(v, neg);
}

int32_t parseDecimalInt32N(const char *s, uint32_t n, uint32_t *countOut)
{
    if (countOut)
        *countOut = 0;
    if (!s || n == 0)
        return 0;
    bool neg;
    uint32_t v = parseDecimalCore(s, true, true, n, &neg, countOut);
    return applySign(v, neg);
}

uint32_t parseDecimalUint32Ex(const char *s, uint32_t *countOut)
{
    if (countOut)
        *countOut = 0;
    if (!s)
        return 0;
    bool neg;
    return parseDecimalCore(s, false, true, UINT32_MAX, &neg, countOut);
}

uint32_t parseDecimalUint32N(const char *s, uint32_t n, uint32_t *countOut)
{
    if (countOut)
        *countOut = 0;
    if (!s || n == 0)
        return 0;
    bool neg;
    return parseDecimalCore(s, false, false, n, &neg, countOut);
}

uint32_t parseUint32Radix(const char *s, const char **endOut, int radix)
{
    if (!s)
        return 0;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s);
    // Controls, space and every byte 0x80-0xFF (negative as signed char) are skipped.
    while ((signed char)*p <= 0x20) {
        if (*p == 0)
            return 0;
        ++p;
    }
    bool neg = false;
    if (*p == '-' || *p == '+') {
        neg = (*p == '-');
        ++p;
        if (*p == 0)
            return 0;
    }
    if (radix == 0 || radix == 16) {
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
            p += 2;
            if (*p == 0)
                return 0;
            radix = 16;
        } else if (radix == 0) {
            radix = (p[0] == '0') ? 8 : 10;
        }
    }
    if (radix != 8 && radix != 10 && radix != 16)
        return 0;

    const uint32_t r = (uint32_t)radix;
    const uint32_t limit = 0xFFFFFFFFu / r;
    const uint32_t lastDigit = 0xFFFFFFFFu % r;
    uint32_t v = 0;
    bool overflow = false;
    bool any = false;
    for (;; ++p) {
        int d = digitValue(*p);
        if (d >= radix)
            break;
        any = true;
        if (overflow)
            continue;
        if (v > limit || (v == limit && (uint32_t)d > lastDigit)) {
            overflow = true;
            continue;
        }
        v = v * r + (uint32_t)d;
    }
    if (overflow)
        v = 0xFFFFFFFFu;
    else if (neg)
        v = 0u - v;
    if (endOut)
        *endOut = any ? reinterpret_cast<const char *>(p) : s;
    return v;
}

uint32_t parseHexUint32(const char *s)
{
    const char *end = s;
    uint32_t v = parseUint32Radix(s, &end, 16);
    return end == s ? 0 : v;
}

uint32_t parseHexUint32Ex(const char *s, uint32_t *countOut)
{
    const char *end = s;
    uint32_t v = parseUint32Radix(s, &end, 16);
    if (countOut)
        *countOut = (uint32_t)(end - s);
    return v;
}

// Window parse shared by the N and Window forms. The window never reaches past the
// source's NUL, so the count it reports never points beyond the text.
static uint32_t parseHexWindow(const char *s, uint32_t n, uint32_t *countOut)
{
    if (countOut)
        *countOut = 0;
    if (!s)
        return 0;
    const char *p = s;
    while (isBlank(*p, BlankSet::SpaceTab))
        ++p;
    uint32_t count = (uint32_t)(p - s);
    uint32_t width = n < 8 ? n : 8;
    char window[9];
    uint32_t w = 0;
    while (w < width && p[w]) {
        window[w] = p[w];
        ++w;
    }
    window[w] = 0;
    const char *end = window;
    uint32_t v = parseUint32Radix(window, &end, 16);
    if (end == window) {
        if (countOut)
            *countOut = count;
        return 0;
    }
    if (countOut)
        *countOut = count + w;
    return v;
}

uint32_t parseHexUint32N(const char *s, uint32_t n, uint32_t *countOut) { return parseHexWindow(s, n, countOut); }

uint32_t parseHexUint32Window(const char *s, uint32_t n) { return parseHexWindow(s, n, nullptr); }

uint32_t parseOctalUint32Ex(const char *s, uint32_t *countOut)
{
    const char *end = s;
    uint32_t v = parseUint32Radix(s, &end, 8);
    if (countOut)
        *countOut = (uint32_t)(end - s);
    return v;
}

int cstrToInt(const char *s)
{
    if (!s)
        return 0;
    const char *p = s;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool neg = false;
    if (*p == '-' || *p == '+')
        neg = (*p++ == '-');
    // Saturates like the run-time conversion does on overflow.
    int64_t v = 0;
    for (; isDigit(*p); ++p) {
        v = v * 10 + (*p - '0');
        if (v > (int64_t)INT_MAX + 1)
            v = (int64_t)INT_MAX + 1;
    }
    if (neg)
        return v > INT_MAX ? INT_MIN : -(int)v;
    return v > INT_MAX ? INT_MAX : (int)v;
}

// ---- Formatting ----

static const char kHexUpper[] = "0123456789ABCDEF";
static const char kHexLower[] = "0123456789abcdef";

// Digits of the magnitude, least significant first, then the sign, then reversed; callers pass
// the magnitude unsigned so the most negative value prints all its digits.
template <class U>
static uint32_t formatDecimal(U mag, bool negative, char *out)
{
    uint32_t n = 0;
    do {
        out[n++] = (char)('0' + mag % 10);
        mag /= 10;
    } while (mag);
    if (negative)
        out[n++] = '-';
    out[n] = 0;
    reverseBytes(out, n);
    return n;
}

uint32_t formatInt32(int32_t v, char *out)
{
    if (!out)
        return 0;
    return formatDecimal(v < 0 ? 0u - (uint32_t)v : (uint32_t)v, v < 0, out);
}

uint32_t formatUint32(uint32_t v, char *out)
{
    if (!out)
        return 0;
    return formatDecimal(v, false, out);
}

uint32_t formatInt64(int64_t v, char *out)
{
    if (!out)
        return 0;
    return formatDecimal(v < 0 ? 0ull - (uint64_t)v : (uint64_t)v, v < 0, out);
}

static void formatHexFixed(uint32_t v, int digits, const char *alphabet, char *out)
{
    if (!out)
        return;
    for (int i = 0; i < digits; ++i)
        out[i] = alphabet[(v >> (4 * (digits - 1 - i))) & 0xF];
    out[digits] = 0;
}

void formatHexByte(uint8_t v, char *out) { formatHexFixed(v, 2, kHexUpper, out); }
void formatHexByteLower(uint8_t v, char *out) { formatHexFixed(v, 2, kHexLower, out); }
void formatHex16Upper(uint16_t v, char *out) { formatHexFixed(v, 4, kHexUpper, out); }
void formatHex16Lower(uint16_t v, char *out) { formatHexFixed(v, 4, kHexLower, out); }
void formatHex32PaddedUpper(uint32_t v, char *out) { formatHexFixed(v, 8, kHexUpper, out); }
void formatHex32PaddedLower(uint32_t v, char *out) { formatHexFixed(v, 8, kHexLower, out); }

static uint32_t formatHexMinimal(uint32_t v, const char *alphabet, char *out)
{
    if (!out)
        return 0;
    uint32_t n = 0;
    bool started = false;
    for (int shift = 28; shift >= 0; shift -= 4) {
        uint32_t nib = (v >> shift) & 0xF;
        if (nib)
            started = true;
        if (started || shift == 0)
            out[n++] = alphabet[nib];
    }
    out[n] = 0;
    return n;
}

uint32_t formatHex32Upper(uint32_t v, char *out) { return formatHexMinimal(v, kHexUpper, out); }
uint32_t formatHex32Lower(uint32_t v, char *out) { return formatHexMinimal(v, kHexLower, out); }

uint32_t formatOctalWidth(uint32_t value, uint32_t width, char *out)
{
    if (!out)
        return 0;
    // 11 octal digits: the top two bits, then ten groups of three.
    char digits[11];
    digits[0] = (char)('0' + (value >> 30));
    for (int i = 1; i < 11; ++i)
        digits[i] = (char)('0' + ((value >> (3 * (10 - i))) & 7));
    uint32_t lead = 0;
    while (lead < 10 && digits[lead] == '0')
        ++lead;
    uint32_t significant = 11 - lead;
    if (width > 11)
        width = 11;
    uint32_t n = significant > width ? significant : width;
    std::memcpy(out, digits + 11 - n, n);
    out[n] = 0;
    return n;
}
