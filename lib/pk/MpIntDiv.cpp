// mp_int long division, remainder and modular product, and the reductions used by
// exponentiation: Montgomery (digit and column forms), diminished radix, 2^p - d with a one- or
// multi-digit d, and Barrett. None of the reductions is constant-time.
#include <algorithm>

#include "pk/mp_int.h"

namespace {

constexpr int kColumns = 512;

int lowDigit(const mp_int &v) { return v.used > 0 ? (int)v.digits[0] : 0; }

}  // namespace

int mp_int::divide(const mp_int &b, mp_int *q, mp_int *r) const
{
    if (!digits || !b.digits)
        return mpOutOfMemory;
    if (b.used == 0)
        return mpInvalidValue;
    int rc;
    if (compareMagnitude(b) == mpLess) {
        if (r && (rc = copyTo(*r)) != mpOk)
            return rc;
        if (q)
            q->zero();
        return mpOk;
    }
    mp_int quot(used + 2);
    if (!quot.digits)
        return mpOutOfMemory;
    quot.used = used + 2;
    mp_int x(*this), y(b), t1, t2;
    if (!x.digits || !y.digits || !t1.digits || !t2.digits)
        return mpOutOfMemory;
    x.sign = mpPositive;
    y.sign = mpPositive;
    const int quotNegative = sign != b.sign;

    // Normalise so that y's top digit holds exactly 27 significant bits.
    int norm = y.bitCount() % kMpDigitBits;
    if (norm < kMpDigitBits - 1) {
        norm = kMpDigitBits - 1 - norm;
        if ((rc = x.mulPow2(norm, x)) != mpOk)
            return rc;
        if ((rc = y.mulPow2(norm, y)) != mpOk)
            return rc;
    } else {
        norm = 0;
    }

    const int n = x.used - 1, t = y.used - 1;
    if ((rc = y.shiftLeftDigits(n - t)) != mpOk)
        return rc;
    while (x.compare(y) != mpLess) {
        ++quot.digits[n - t];
        if ((rc = x.sub(y, x)) != mpOk)
            return rc;
    }
    y.shiftRightDigits(n - t);

    auto xd = [&x](int i) -> uint32_t { return (i >= 0 && i < x.used) ? x.digits[i] : 0; };
    for (int i = n; i >= t + 1; --i) {
        if (i > x.used)
            continue;
        uint32_t &qd = quot.digits[i - t - 1];
        if (xd(i) == y.digits[t]) {
            qd = kMpDigitMask;
        } else {
            uint64_t est = (((uint64_t)xd(i) << kMpDigitBits) | xd(i - 1)) / y.digits[t];
            qd = (uint32_t)std::min<uint64_t>(est, kMpDigitMask);
        }
        // Walk the estimate down until estimate·(top two digits of y) <= top three of x.
        qd = (qd + 1) & kMpDigitMask;
        do {
            qd = (qd - 1) & kMpDigitMask;
            t1.zero();
            t1.digits[0] = t >= 1 ? y.digits[t - 1] : 0;
            t1.digits[1] = y.digits[t];
            t1.used = 2;
            t1.clamp();
            if ((rc = t1.mulDigit(qd, t1)) != mpOk)
                return rc;
            t2.zero();
            t2.digits[0] = xd(i - 2);
            t2.digits[1] = xd(i - 1);
            t2.digits[2] = xd(i);
            t2.used = 3;
            t2.clamp();
        } while (t1.compareMagnitude(t2) == mpGreater);

        if ((rc = y.mulDigit(qd, t1)) != mpOk)
            return rc;
        if ((rc = t1.shiftLeftDigits(i - t - 1)) != mpOk)
            return rc;
        if ((rc = x.sub(t1, x)) != mpOk)
            return rc;
        if (x.sign == mpNegative) {
            if ((rc = y.copyTo(t1)) != mpOk)
                return rc;
            if ((rc = t1.shiftLeftDigits(i - t - 1)) != mpOk)
                return rc;
            if ((rc = x.add(t1, x)) != mpOk)
                return rc;
            qd = (qd - 1) & kMpDigitMask;
        }
    }

    if ((rc = x.divPow2(norm, x, nullptr)) != mpOk)
        return rc;
    x.sign = x.used == 0 ? mpPositive : sign;
    quot.clamp();
    quot.sign = (quotNegative && quot.used > 0) ? mpNegative : mpPositive;
    if (q)
        q->exchange(quot);
    if (r)
        r->exchange(x);
    return mpOk;
}

int mp_int::mod(const mp_int &m, mp_int &c) const
{
    mp_int t;
    const int rc = divide(m, nullptr, &t);
    if (rc != mpOk)
        return rc;
    if (t.sign != m.sign)
        return m.add(t, c);
    c.exchange(t);
    return mpOk;
}

int mp_int::mulMod(const mp_int &b, const mp_int &m, mp_int &d) const
{
    mp_int t;
    const int rc = mul(b, t);
    if (rc != mpOk)
        return rc;
    return t.mod(m, d);
}

// ---- Montgomery ----

int mp_int::montgomerySetup(const mp_int &n, uint32_t &rho)
{
    const uint32_t b = (uint32_t)lowDigit(n);
    if ((b & 1) == 0)
        return mpInvalidValue;
    uint32_t x = (((b + 2) & 4) << 1) + b;  // b·x = 1 mod 2^4
    x *= 2 - b * x;  // mod 2^8
    x *= 2 - b * x;  // mod 2^16
    x *= 2 - b * x;  // mod 2^32
    rho = ((1u << kMpDigitBits) - x) & kMpDigitMask;
    return mpOk;
}

int mp_int::montgomeryNormalization(const mp_int &n)
{
    if (!n.digits)
        return mpOutOfMemory;
    int bits = n.bitCount() % kMpDigitBits;
    int rc;
    if (n.used > 1) {
        rc = setPowerOfTwo((n.used - 1) * kMpDigitBits + bits - 1);
        if (rc != mpOk)
            return rc;
    } else {
        setDigit(1);
        if (!digits)
            return mpOutOfMemory;
        bits = 1;
    }
    for (int j = bits - 1; j < kMpDigitBits; ++j) {
        if ((rc = mul2(*this)) != mpOk)
            return rc;
        if (compareMagnitude(n) != mpLess && (rc = subMagnitude(n, *this)) != mpOk)
            return rc;
    }
    return mpOk;
}

namespace {

// Digit-by-digit Montgomery reduction: any size.
int montgomeryByDigits(mp_int &x, const mp_int &n, uint32_t rho)
{
    const int width = std::max(2 * n.used + 1, x.used) + 1;
    if (!x.grow(width))
        return mpOutOfMemory;
    x.used = width;
    uint32_t *d = x.digits;
    for (int i = 0; i < n.used; ++i) {
        const uint32_t mu = (uint32_t)(((uint64_t)d[i] * rho) & kMpDigitMask);
        uint64_t u = 0;
        int j = 0;
        for (; j < n.used; ++j) {
            const uint64_t r = (uint64_t)mu * n.digits[j] + u + d[i + j];
            d[i + j] = (uint32_t)r & kMpDigitMask;
            u = r >> kMpDigitBits;
        }
        for (int k = i + j; u != 0 && k < x.used; ++k) {
            const uint64_t r = d[k] + u;
            d[k] = (uint32_t)r & kMpDigitMask;
            u = r >> kMpDigitBits;
        }
    }
    x.clamp();
    x.shiftRightDigits(n.used);
    if (x.compareMagnitude(n) != mpLess)
        return x.subMagnitude(n, x);
    return mpOk;
}

bool columnsFit(const mp_int &x, const mp_int &n)
{
    return 2 * n.used + 1 < kColumns && n.used < 256 && x.used <= 2 * n.used + 1;
}

}  // namespace

int mp_int::montgomeryReduce(const mp_int &n, uint32_t rho)
{
    if (!digits || !n.digits)
        return mpOutOfMemory;
    if (columnsFit(*this, n))
        return montgomeryReduceComba(n, rho);
    return montgomeryByDigits(*this, n, rho);
}

int mp_int::montgomeryReduceComba(const mp_int &n, uint32_t rho)
{
    if (!digits || !n.digits)
        return mpOutOfMemory;
    if (!columnsFit(*this, n))
        return montgomeryByDigits(*this, n, rho);
    if (!grow(n.used + 1))
        return mpOutOfMemory;
    // Columns 0 .. 2·n.used + 1 are used; x.used <= 2·n.used + 1 (checked above).
    uint64_t w[kColumns];
    for (int i = 0; i <= 2 * n.used + 1; ++i)
        w[i] = i < used ? digits[i] : 0;
    for (int i = 0; i < n.used; ++i) {
        const uint64_t mu = ((w[i] & kMpDigitMask) * rho) & kMpDigitMask;
        for (int j = 0; j < n.used; ++j)
            w[i + j] += mu * n.digits[j];
        w[i + 1] += w[i] >> kMpDigitBits;
    }
    for (int j = n.used + 1; j <= 2 * n.used + 1; ++j)
        w[j] += w[j - 1] >> kMpDigitBits;
    const int oldUsed = used;
    for (int j = 0; j <= n.used; ++j)
        digits[j] = (uint32_t)(w[n.used + j] & kMpDigitMask);
    for (int j = n.used + 1; j < oldUsed; ++j)
        digits[j] = 0;
    used = n.used + 1;
    clamp();
    if (compareMagnitude(n) != mpLess)
        return subMagnitude(n, *this);
    return mpOk;
}

// ---- Diminished radix and 2^p - d ----

int mp_int::reduceDiminished(const mp_int &n, uint32_t k)
{
    if (!digits || !n.digits)
        return mpOutOfMemory;
    const int m = n.used;
    if (!grow(2 * m + 1))
        return mpOutOfMemory;
    for (;;) {
        uint64_t c = 0;
        for (int i = 0; i < m; ++i) {
            const uint64_t r = (uint64_t)k * digits[m + i] + digits[i] + c;
            digits[i] = (uint32_t)r & kMpDigitMask;
            c = r >> kMpDigitBits;
        }
        digits[m] = (uint32_t)c;
        for (int i = m + 1; i < used; ++i)
            digits[i] = 0;
        used = std::max(used, m + 1);
        clamp();
        if (compareMagnitude(n) == mpLess)
            return mpOk;
        const int rc = subMagnitude(n, *this);
        if (rc != mpOk)
            return rc;
    }
}

int mp_int::reduce2kSetup(const mp_int &n, uint32_t &d)
{
    mp_int t;
    int rc = t.setPowerOfTwo(n.bitCount());
    if (rc != mpOk)
        return rc;
    if ((rc = t.subMagnitude(n, t)) != mpOk)
        return rc;
    d = t.getDigit(0);
    return mpOk;
}

bool mp_int::suitsReduce2kLarge() const
{
    if (!digits || used == 0)
        return false;
    if (used == 1)
        return true;
    int full = 0;
    for (int i = 0; i < used; ++i)
        if (digits[i] == kMpDigitMask)
            ++full;
    if (full < used / 2)
        return false;
    // Each fold takes off only bitCount - bitCount(d) bits: with a d nearly as long as the
    // modulus (8B FF..FF xx gives d = 74 00..00 yy) a reduction takes thousands of folds. The
    // method pays only while d is at most half as long as the modulus.
    mp_int d;
    if (d.setPowerOfTwo(bitCount()) != mpOk || d.subMagnitude(*this, d) != mpOk)
        return false;
    return 2 * d.bitCount() <= bitCount();
}

namespace {

// a = a mod n for n = 2^p - d, folding the part above bit p back in times d.
template <class MulByD>
int reduce2kWith(mp_int &a, const mp_int &n, MulByD mulByD)
{
    if (!a.digits || !n.digits)
        return mpOutOfMemory;
    const int p = n.bitCount();
    mp_int q;
    for (;;) {
        int rc = a.divPow2(p, q, &a);
        if (rc != mpOk)
            return rc;
        if ((rc = mulByD(q)) != mpOk)
            return rc;
        a.sign = mpPositive;
        if ((rc = a.addMagnitude(q, a)) != mpOk)
            return rc;
        if (a.compareMagnitude(n) == mpLess)
            return mpOk;
        if ((rc = a.subMagnitude(n, a)) != mpOk)
            return rc;
    }
}

}  // namespace

int mp_int::reduce2k(const mp_int &n, uint32_t d)
{
    return reduce2kWith(*this, n, [d](mp_int &q) { return d != 1 ? q.mulDigit(d, q) : mpOk; });
}

int mp_int::reduce2kLarge(const mp_int &n, const mp_int &d)
{
    return reduce2kWith(*this, n, [&d](mp_int &q) { return q.mul(d, q); });
}

// ---- Barrett ----

int mp_int::reduceBarrett(const mp_int &m, const mp_int &mu)
{
    if (!digits || !m.digits || !mu.digits)
        return mpOutOfMemory;
    const int k = m.used;
    mp_int q(*this);
    if (!q.digits)
        return mpOutOfMemory;
    q.shiftRightDigits(k - 1);
    int rc;
    if (k <= (1 << 27))
        rc = q.mulHighSchoolbook(mu, q, k);
    else
        rc = q.mul(mu, q);
    if (rc != mpOk)
        return rc;
    q.shiftRightDigits(k + 1);
    if ((rc = modPow2(kMpDigitBits * (k + 1), *this)) != mpOk)
        return rc;
    if ((rc = q.mulSchoolbook(m, q, k + 1)) != mpOk)
        return rc;
    if ((rc = sub(q, *this)) != mpOk)
        return rc;
    if (sign == mpNegative) {
        q.setDigit(1);
        if ((rc = q.shiftLeftDigits(k + 1)) != mpOk)
            return rc;
        if ((rc = add(q, *this)) != mpOk)
            return rc;
    }
    while (compare(m) != mpLess) {
        if ((rc = subMagnitude(m, *this)) != mpOk)
            return rc;
    }
    return mpOk;
}
