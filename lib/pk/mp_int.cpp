// mp_int storage, comparison, addition, subtraction, shifts, the one-digit product and the
// division by three. Outputs are grown before they are written and re-read through their own
// fields afterwards, so an output that is also an operand sees its operand's new array.
#include "pk/mp_int.h"

#include <cstring>

#include "foundation/PlainString.h"
#include "foundation/SecureWipe.h"

namespace {

void wipeWords(uint32_t *p, int n)
{
    if (p && n > 0)
        secureWipe(p, static_cast<size_t>(n) * sizeof(uint32_t));
}

// Words allocated for a request of n digits: always a multiple of 32, at least 33 above n.
int64_t wordsFor(int n)
{
    if (n < 0)
        n = 0;
    return (int64_t)n + 64 - (n % 32);
}

uint32_t *newZeroWords(int64_t words)
{
    if (words <= 0 || words > 0x7FFFFFFF)
        return nullptr;
    uint32_t *p = allocUint32Array((uint32_t)words);
    if (p)
        std::memset(p, 0, (size_t)words * sizeof(uint32_t));
    return p;
}

int bitLength(uint32_t v)
{
    int n = 0;
    while (v) {
        ++n;
        v >>= 1;
    }
    return n;
}

// Ends an operation that wrote c.used digits into c: zeroes what is left of c's old value above
// them (the array keeps zeros beyond used) and drops leading zero digits.
int finishDigits(mp_int &c, int oldUsed)
{
    for (int i = c.used; i < oldUsed; ++i)
        c.digits[i] = 0;
    c.clamp();
    return mpOk;
}

// addDigit and subDigit on a negative value: the other one on its magnitude, negated.
int onNegatedMagnitude(mp_int &a, uint32_t d, mp_int &c, int (mp_int::*op)(uint32_t, mp_int &))
{
    a.sign = mpPositive;
    const int rc = (a.*op)(d, c);
    a.sign = mpNegative;
    c.sign = mpNegative;
    c.clamp();
    return rc;
}

}  // namespace

mp_int::mp_int() : digits(newZeroWords(kMpDefaultDigits)), used(0), alloc(0), sign(mpPositive)
{
    if (digits)
        alloc = kMpDefaultDigits;
}

mp_int::mp_int(int nDigits) : used(0), alloc(0), sign(mpPositive)
{
    const int64_t words = wordsFor(nDigits);
    digits = newZeroWords(words);
    if (digits)
        alloc = (int)words;
}

mp_int::mp_int(const mp_int &src) : mp_int()
{
    if (src.alloc == 0 || !src.digits)
        return;
    uint32_t *p = allocUint32Array((uint32_t)src.alloc);
    if (!p)
        return;  // stays a default integer (or one without digits)
    std::memcpy(p, src.digits, (size_t)src.alloc * sizeof(uint32_t));
    wipeWords(digits, alloc);
    deleteBytes(digits);
    digits = p;
    alloc = src.alloc;
    used = src.used;
    sign = src.sign;
}

mp_int::~mp_int()
{
    wipeWords(digits, alloc);
    deleteBytes(digits);
    digits = nullptr;
    used = 0;
    alloc = 0;
    sign = mpPositive;
}

// ---- Storage ----

bool mp_int::grow(int n)
{
    if (alloc >= n && digits)
        return true;
    const int64_t words = wordsFor(n);
    uint32_t *p = newZeroWords(words);
    // On failure the old array and value stay as they were.
    if (!p)
        return false;
    if (digits && alloc > 0)
        std::memcpy(p, digits, (size_t)alloc * sizeof(uint32_t));
    // The old array may hold key material: wiped before it is released.
    wipeWords(digits, alloc);
    deleteBytes(digits);
    digits = p;
    alloc = (int)words;
    return true;
}

void mp_int::zero()
{
    wipeWords(digits, alloc);
    used = 0;
    sign = mpPositive;
}

void mp_int::clamp()
{
    if (!digits) {
        used = 0;
        sign = mpPositive;
        return;
    }
    while (used > 0 && digits[used - 1] == 0)
        --used;
    if (used == 0)
        sign = mpPositive;
}

void mp_int::setDigit(uint32_t d)
{
    zero();
    if (!digits)
        return;
    digits[0] = d & kMpDigitMask;
    used = digits[0] ? 1 : 0;
}

int mp_int::setUint32(uint32_t v)
{
    zero();
    if (!digits)
        return mpOutOfMemory;
    for (int i = 0; i < 8; ++i) {
        const int rc = mulPow2(4, *this);
        if (rc != mpOk)
            return rc;
        digits[0] |= (v >> 28) & 0xF;
        if (used == 0)
            used = 1;
        v <<= 4;
    }
    clamp();
    return mpOk;
}

int mp_int::setPowerOfTwo(int k)
{
    zero();
    if (k < 0)
        return mpInvalidValue;
    if (!grow(k / kMpDigitBits + 1))
        return mpOutOfMemory;
    used = k / kMpDigitBits + 1;
    digits[k / kMpDigitBits] = 1u << (k % kMpDigitBits);
    return mpOk;
}

int mp_int::copyTo(mp_int &dst) const
{
    if (&dst == this)
        return mpOk;
    if (!digits)
        return mpOutOfMemory;
    if (!dst.grow(used))
        return mpOutOfMemory;
    std::memcpy(dst.digits, digits, (size_t)used * sizeof(uint32_t));
    for (int i = used; i < dst.used; ++i)
        dst.digits[i] = 0;
    dst.used = used;
    dst.sign = sign;
    return mpOk;
}

void mp_int::exchange(mp_int &other)
{
    uint32_t *d = digits;
    digits = other.digits;
    other.digits = d;
    int t = used;
    used = other.used;
    other.used = t;
    t = alloc;
    alloc = other.alloc;
    other.alloc = t;
    t = sign;
    sign = other.sign;
    other.sign = t;
}

// ---- Reading ----

uint32_t mp_int::getDigit(int index) const { return (digits && index >= 0 && index < used) ? digits[index] : 0; }

uint32_t mp_int::getLowInt() const
{
    if (!digits || used == 0)
        return 0;
    uint32_t v = digits[0];
    if (used > 1)
        v |= digits[1] << kMpDigitBits;
    return v;
}

int mp_int::bitCount() const
{
    if (!digits || used == 0)
        return 0;
    return kMpDigitBits * (used - 1) + bitLength(digits[used - 1]);
}

// ---- Comparison ----

int mp_int::compareMagnitude(const mp_int &b) const
{
    if (used != b.used)
        return used > b.used ? mpGreater : mpLess;
    if (!digits || !b.digits)
        return mpEqual;
    for (int i = used - 1; i >= 0; --i) {
        if (digits[i] != b.digits[i])
            return digits[i] > b.digits[i] ? mpGreater : mpLess;
    }
    return mpEqual;
}

int mp_int::compare(const mp_int &b) const
{
    if (sign != b.sign)
        return sign == mpNegative ? mpLess : mpGreater;
    if (sign == mpNegative)
        return b.compareMagnitude(*this);
    return compareMagnitude(b);
}

int mp_int::compareDigit(uint32_t d) const
{
    if (sign == mpNegative)
        return mpLess;
    if (used > 1)
        return mpGreater;
    const uint32_t d0 = used ? getDigit(0) : 0;
    if (d0 == d)
        return mpEqual;
    return d0 > d ? mpGreater : mpLess;
}

// ---- Addition and subtraction ----

int mp_int::add(const mp_int &b, mp_int &c) const
{
    if (sign == b.sign) {
        c.sign = sign;
        return addMagnitude(b, c);
    }
    if (compareMagnitude(b) == mpLess) {
        c.sign = b.sign;
        return b.subMagnitude(*this, c);
    }
    c.sign = sign;
    return subMagnitude(b, c);
}

int mp_int::sub(const mp_int &b, mp_int &c) const
{
    if (sign != b.sign) {
        c.sign = sign;
        return addMagnitude(b, c);
    }
    if (compareMagnitude(b) != mpLess) {
        c.sign = sign;
        return subMagnitude(b, c);
    }
    c.sign = sign == mpPositive ? mpNegative : mpPositive;
    return b.subMagnitude(*this, c);
}

int mp_int::addMagnitude(const mp_int &b, mp_int &c) const
{
    if (!digits || !b.digits)
        return mpOutOfMemory;
    const int maxUsed = used > b.used ? used : b.used;
    const int minUsed = used > b.used ? b.used : used;
    if (!c.grow(maxUsed + 1))
        return mpOutOfMemory;
    // Read after the growth: c may be this or b.
    const mp_int &longer = used > b.used ? *this : b;
    const int oldUsed = c.used;
    uint32_t carry = 0;
    for (int i = 0; i < minUsed; ++i) {
        const uint32_t t = digits[i] + b.digits[i] + carry;
        c.digits[i] = t & kMpDigitMask;
        carry = t >> kMpDigitBits;
    }
    for (int i = minUsed; i < maxUsed; ++i) {
        const uint32_t t = longer.digits[i] + carry;
        c.digits[i] = t & kMpDigitMask;
        carry = t >> kMpDigitBits;
    }
    c.digits[maxUsed] = carry;
    c.used = maxUsed + 1;
    return finishDigits(c, oldUsed);
}

int mp_int::subMagnitude(const mp_int &b, mp_int &c) const
{
    if (!digits || !b.digits)
        return mpOutOfMemory;
    const int aUsed = used, bUsed = b.used;
    if (!c.grow(aUsed))
        return mpOutOfMemory;
    const int oldUsed = c.used;
    uint32_t borrow = 0;
    for (int i = 0; i < bUsed; ++i) {
        const uint32_t t = digits[i] - b.digits[i] - borrow;
        c.digits[i] = t & kMpDigitMask;
        borrow = t >> 31;
    }
    for (int i = bUsed; i < aUsed; ++i) {
        const uint32_t t = digits[i] - borrow;
        c.digits[i] = t & kMpDigitMask;
        borrow = t >> 31;
    }
    c.used = aUsed;
    return finishDigits(c, oldUsed);
}

int mp_int::addDigit(uint32_t d, mp_int &c)
{
    if (!digits)
        return mpOutOfMemory;
    if (!c.grow(used + 1))
        return mpOutOfMemory;
    if (sign == mpNegative && (used > 1 || digits[0] >= d))
        return onNegatedMagnitude(*this, d, c, &mp_int::subDigit);
    const int oldUsed = c.used;
    const int aUsed = used;
    const bool negative = sign == mpNegative;
    const uint32_t d0 = digits[0];
    c.sign = mpPositive;
    if (!negative) {
        uint32_t carry = d;
        for (int i = 0; i < aUsed; ++i) {
            const uint32_t t = digits[i] + carry;
            c.digits[i] = t & kMpDigitMask;
            carry = t >> kMpDigitBits;
        }
        c.digits[aUsed] = carry;
        c.used = aUsed + 1;
    } else {
        // |a| < d: one digit.
        c.digits[0] = aUsed == 1 ? d - d0 : d;
        c.used = 1;
    }
    return finishDigits(c, oldUsed);
}

int mp_int::subDigit(uint32_t d, mp_int &c)
{
    if (!digits)
        return mpOutOfMemory;
    if (!c.grow(used + 1))
        return mpOutOfMemory;
    if (sign == mpNegative)
        return onNegatedMagnitude(*this, d, c, &mp_int::addDigit);
    const int oldUsed = c.used;
    const int aUsed = used;
    if (aUsed == 0 || (aUsed == 1 && digits[0] <= d)) {
        c.digits[0] = aUsed == 1 ? d - digits[0] : d;
        c.used = 1;
        c.sign = mpNegative;
    } else {
        c.sign = mpPositive;
        uint32_t borrow = d;
        for (int i = 0; i < aUsed; ++i) {
            const uint32_t t = digits[i] - borrow;
            c.digits[i] = t & kMpDigitMask;
            borrow = t >> 31;
        }
        c.used = aUsed;
    }
    return finishDigits(c, oldUsed);
}

// ---- Shifts ----

int mp_int::shiftLeftDigits(int n)
{
    if (n <= 0)
        return mpOk;
    if (!digits)
        return mpOutOfMemory;
    if (used == 0)
        return mpOk;
    if ((int64_t)used + n > 0x7FFFFFC0)
        return mpOutOfMemory;
    if (!grow(used + n))
        return mpOutOfMemory;
    std::memmove(digits + n, digits, (size_t)used * sizeof(uint32_t));
    std::memset(digits, 0, (size_t)n * sizeof(uint32_t));
    used += n;
    return mpOk;
}

void mp_int::shiftRightDigits(int n)
{
    if (n <= 0 || !digits)
        return;
    if (used <= n) {
        zero();
        return;
    }
    std::memmove(digits, digits + n, (size_t)(used - n) * sizeof(uint32_t));
    std::memset(digits + used - n, 0, (size_t)n * sizeof(uint32_t));
    used -= n;
}

int mp_int::mul2(mp_int &c) const
{
    if (!digits)
        return mpOutOfMemory;
    if (!c.grow(used + 1))
        return mpOutOfMemory;
    const int oldUsed = c.used;
    const int aUsed = used;
    uint32_t carry = 0;
    for (int i = 0; i < aUsed; ++i) {
        const uint32_t next = digits[i] >> (kMpDigitBits - 1);
        c.digits[i] = ((digits[i] << 1) | carry) & kMpDigitMask;
        carry = next;
    }
    c.used = aUsed;
    if (carry)
        c.digits[c.used++] = 1;
    for (int i = c.used; i < oldUsed; ++i)
        c.digits[i] = 0;
    c.sign = sign;
    return mpOk;
}

int mp_int::div2(mp_int &c) const
{
    if (!digits)
        return mpOutOfMemory;
    if (!c.grow(used))
        return mpOutOfMemory;
    const int oldUsed = c.used;
    const int aUsed = used;
    uint32_t carry = 0;
    for (int i = aUsed - 1; i >= 0; --i) {
        const uint32_t low = digits[i] & 1;
        c.digits[i] = (digits[i] >> 1) | (carry << (kMpDigitBits - 1));
        carry = low;
    }
    c.used = aUsed;
    c.sign = sign;
    return finishDigits(c, oldUsed);
}

int mp_int::mulPow2(int k, mp_int &c) const
{
    int rc = copyTo(c);
    if (rc != mpOk)
        return rc;
    if (k <= 0)
        return mpOk;
    if ((int64_t)c.used + k / kMpDigitBits + 1 > 0x7FFFFFC0)
        return mpOutOfMemory;
    if (!c.grow(c.used + k / kMpDigitBits + 1))
        return mpOutOfMemory;
    if (k >= kMpDigitBits) {
        rc = c.shiftLeftDigits(k / kMpDigitBits);
        if (rc != mpOk)
            return rc;
    }
    const int s = k % kMpDigitBits;
    if (s) {
        const uint32_t mask = (1u << s) - 1;
        const int down = kMpDigitBits - s;
        uint32_t carry = 0;
        for (int i = 0; i < c.used; ++i) {
            const uint32_t out = (c.digits[i] >> down) & mask;
            c.digits[i] = ((c.digits[i] << s) | carry) & kMpDigitMask;
            carry = out;
        }
        if (carry)
            c.digits[c.used++] = carry;
    }
    c.clamp();
    return mpOk;
}

int mp_int::divPow2(int k, mp_int &c, mp_int *r) const
{
    if (k <= 0) {
        const int rc = copyTo(c);
        if (r)
            r->zero();
        return rc;
    }
    // The remainder first: c may be this.
    mp_int rem;
    if (r) {
        const int rc = modPow2(k, rem);
        if (rc != mpOk)
            return rc;
    }
    const int rc = copyTo(c);
    if (rc != mpOk)
        return rc;
    if (k >= kMpDigitBits)
        c.shiftRightDigits(k / kMpDigitBits);
    const int s = k % kMpDigitBits;
    if (s) {
        const uint32_t mask = (1u << s) - 1;
        const int up = kMpDigitBits - s;
        uint32_t carry = 0;
        for (int i = c.used - 1; i >= 0; --i) {
            const uint32_t low = c.digits[i] & mask;
            c.digits[i] = (c.digits[i] >> s) | (carry << up);
            carry = low;
        }
    }
    c.clamp();
    if (r)
        r->exchange(rem);  // r's former array is wiped by rem's destructor
    return mpOk;
}

int mp_int::modPow2(int k, mp_int &c) const
{
    if (k <= 0) {
        c.zero();
        return c.digits ? mpOk : mpOutOfMemory;
    }
    const int rc = copyTo(c);
    if (rc != mpOk)
        return rc;
    if ((int64_t)k >= (int64_t)kMpDigitBits * used)
        return mpOk;
    const int top = k / kMpDigitBits;
    const int s = k % kMpDigitBits;
    for (int i = top + (s ? 1 : 0); i < c.used; ++i)
        c.digits[i] = 0;
    c.digits[top] &= (1u << s) - 1;
    c.clamp();
    return mpOk;
}

// ---- One-digit product and division by three ----

int mp_int::mulDigit(uint32_t d, mp_int &c) const
{
    if (!digits)
        return mpOutOfMemory;
    if (!c.grow(used + 1))
        return mpOutOfMemory;
    const int oldUsed = c.used;
    const int aUsed = used;
    c.sign = sign;
    uint64_t carry = 0;
    for (int i = 0; i < aUsed; ++i) {
        const uint64_t r = (uint64_t)d * digits[i] + carry;
        c.digits[i] = (uint32_t)(r & kMpDigitMask);
        carry = r >> kMpDigitBits;
    }
    c.digits[aUsed] = (uint32_t)carry;
    c.used = aUsed + 1;
    return finishDigits(c, oldUsed);
}

int mp_int::divBy3(mp_int *q, uint32_t *remainder) const
{
    if (!digits)
        return mpOutOfMemory;
    constexpr uint64_t kReciprocal = (1u << kMpDigitBits) / 3;  // 89478485
    mp_int t(used);
    if (!t.digits)
        return mpOutOfMemory;
    t.used = used;
    t.sign = sign;
    uint64_t w = 0;
    for (int i = used - 1; i >= 0; --i) {
        // w < 3 before the shift, so w < 3 * 2^28 and w * reciprocal < 2^56.
        w = (w << kMpDigitBits) | digits[i];
        uint64_t quot = 0;
        if (w >= 3) {
            quot = (w * kReciprocal) >> kMpDigitBits;
            w -= 3 * quot;
            while (w >= 3) {
                ++quot;
                w -= 3;
            }
        }
        t.digits[i] = (uint32_t)quot;
    }
    t.clamp();
    if (remainder)
        *remainder = (uint32_t)w;
    if (q)
        q->exchange(t);
    return mpOk;
}
