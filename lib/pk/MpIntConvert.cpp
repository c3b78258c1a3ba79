// How an mp_int enters and leaves the library: radix text (2 to 64, signed), big-endian
// unsigned bytes, and base64 / base64url of those bytes. Byte forms carry the magnitude only.
#include <cstring>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/SecureWipe.h"
#include "foundation/StringBuffer.h"
#include "pk/mp_int.h"
#include "text/ContentCoding.h"

const char radixAlphabet[65] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+/";

namespace {

int digitValue(unsigned char ch)
{
    const void *p = ch ? std::memchr(radixAlphabet, ch, 64) : nullptr;
    return p ? (int)(static_cast<const char *>(p) - radixAlphabet) : 64;
}

int powerOfTwoShift(int radix)
{
    for (int s = 1; s <= 6; ++s)
        if (radix == (1 << s))
            return s;
    return 0;
}

}  // namespace

void reverseByteRange(unsigned char *bytes, uint32_t n)
{
    if (!bytes || n < 2)
        return;
    for (uint32_t i = 0, j = n - 1; i < j; ++i, --j) {
        const unsigned char t = bytes[i];
        bytes[i] = bytes[j];
        bytes[j] = t;
    }
}

bool mp_int::loadRadixString(const char *text, int radix)
{
    zero();
    if (radix < 2 || radix > 64)
        return false;
    if (!text)
        return true;
    bool minus = false;
    if (*text == '-') {
        minus = true;
        ++text;
    }
    for (; *text; ++text) {
        unsigned char ch = (unsigned char)*text;
        // Below radix 36 letters are read in either case; from 36 on the case is the digit.
        if (radix < 36 && ch >= 'a' && ch <= 'z')
            ch = (unsigned char)(ch - 'a' + 'A');
        const int v = digitValue(ch);
        if (v >= radix)
            break;
        if (mulDigit((uint32_t)radix, *this) != mpOk)
            return false;
        if (addDigit((uint32_t)v, *this) != mpOk)
            return false;
    }
    if (used != 0 && minus)
        sign = mpNegative;
    return true;
}

int mp_int::toRadixString(orvane::StringBuffer &out, int radix) const
{
    if (radix < 2 || radix > 64)
        return mpInvalidValue;
    if (used == 0)
        return out.appendChar('0') ? mpOk : mpOutOfMemory;

    mp_int t(*this);
    if (!t.digits)
        return mpOutOfMemory;
    orvane::StringBuffer text;
    if (t.sign == mpNegative) {
        if (!text.appendChar('-'))
            return mpOutOfMemory;
        t.sign = mpPositive;
    }
    const uint32_t firstDigit = text.length();
    const int shift = powerOfTwoShift(radix);
    while (t.used != 0) {
        uint32_t rem;
        if (shift) {
            rem = t.digits[0] & (uint32_t)(radix - 1);
            const int rc = t.divPow2(shift, t, nullptr);
            if (rc != mpOk)
                return rc;
        } else if (radix == 3) {
            const int rc = t.divBy3(&t, &rem);
            if (rc != mpOk)
                return rc;
        } else {
            uint64_t w = 0;
            for (int i = t.used - 1; i >= 0; --i) {
                w = (w << kMpDigitBits) | t.digits[i];
                t.digits[i] = (uint32_t)(w / (uint32_t)radix);
                w %= (uint32_t)radix;
            }
            t.clamp();
            rem = (uint32_t)w;
        }
        if (!text.appendChar(radixAlphabet[rem]))
            return mpOutOfMemory;
    }
    // Digits came least significant first; the '-' stays in front.
    char *p = const_cast<char *>(text.getString());
    reverseByteRange(reinterpret_cast<unsigned char *>(p) + firstDigit, text.length() - firstDigit);
    return out.appendSb(text) ? mpOk : mpOutOfMemory;
}

// The bytes are gathered into digits from the least significant end: the same value as
// shifting each byte in from the top, in one pass.
bool mp_int::loadUnsignedBytes(const unsigned char *bytes, uint32_t n)
{
    if (!bytes)
        n = 0;
    const int64_t need = (int64_t)n * 8 / kMpDigitBits + 2;
    if (need > 0x7FFFFFC0 || !grow((int)need))
        return false;
    zero();
    uint64_t acc = 0;
    int bits = 0, o = 0;
    for (uint32_t i = n; i-- > 0;) {
        acc |= (uint64_t)bytes[i] << bits;
        bits += 8;
        if (bits >= kMpDigitBits) {
            digits[o++] = (uint32_t)acc & kMpDigitMask;
            acc >>= kMpDigitBits;
            bits -= kMpDigitBits;
        }
    }
    if (bits > 0)
        digits[o++] = (uint32_t)acc;
    used = o;
    clamp();
    return true;
}

uint32_t mp_int::unsignedByteCount() const { return ((uint32_t)bitCount() + 7) / 8; }

bool mp_int::toUnsignedBytes(DataBuffer &out) const
{
    if (!digits)
        return false;
    const uint32_t count = unsignedByteCount();
    if (count == 0)
        return true;
    std::vector<unsigned char> bytes(count);
    bool ok = toUnsignedByteArray(bytes.data()) == mpOk && out.append(bytes.data(), count);
    secureWipe(bytes.data(), count);
    return ok;
}

// Bytes taken from the least significant end of the digits and written from the back of the
// array, so the result is big-endian without a reversal pass.
int mp_int::toUnsignedByteArray(unsigned char *out) const
{
    if (!digits)
        return mpOutOfMemory;
    if (!out)
        return used == 0 ? mpOk : mpInvalidValue;
    const uint32_t count = unsignedByteCount();
    uint64_t acc = 0;
    int bits = 0;
    uint32_t k = 0;
    for (int i = 0; i < used; ++i) {
        acc |= (uint64_t)digits[i] << bits;
        bits += kMpDigitBits;
        while (bits >= 8 && k < count) {
            out[count - 1 - k++] = (unsigned char)acc;
            acc >>= 8;
            bits -= 8;
        }
    }
    while (k < count) {
        out[count - 1 - k++] = (unsigned char)acc;
        acc >>= 8;
    }
    return mpOk;
}

bool mp_int::toPaddedBytes(uint32_t n, orvane::StringBuffer &out, bool dropLeadingZero) const
{
    DataBuffer bytes;
    bytes.m_secure = 1;
    if (!toUnsignedBytes(bytes) || bytes.getSize() == 0)
        return false;
    const uint32_t count = bytes.getSize();
    if (n > 0 && count < n) {
        DataBuffer zeros;
        if (!zeros.appendByteN(0, n - count) || !bytes.prepend(zeros.getData(), zeros.getSize()))
            return false;
    }
    const uint32_t size = bytes.getSize();
    if (dropLeadingZero && (size & 1) && size > 2 && bytes.byteAt(0) == 0)
        return ContentCoding::encodeBase64(bytes.getData() + 1, size - 1, out);
    return ContentCoding::encodeBase64(bytes.getData(), size, out);
}

bool mp_int::loadBase64(const char *text)
{
    if (!text || !*text)
        return false;
    DataBuffer bytes;
    bytes.m_secure = 1;
    if (!ContentCoding::decodeBase64ToDb(text, (uint32_t)std::strlen(text), bytes))
        return false;
    if (bytes.getSize() == 0)
        return false;
    return loadUnsignedBytes(bytes.getData(), bytes.getSize());
}

bool mp_int::loadBase64Url(const char *text)
{
    orvane::StringBuffer sb;
    sb.setSecure(true);
    if (!sb.append(text))
        return false;
    sb.trimWhitespace();
    if (sb.length() == 0)
        return false;
    sb.replaceChar('-', '+');
    sb.replaceChar('_', '/');
    if (sb.length() % 4 == 2 && !sb.append("=="))
        return false;
    if (sb.length() % 4 == 3 && !sb.append("="))
        return false;
    return loadBase64(sb.getString());
}
