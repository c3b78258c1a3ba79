// mp_int greatest common divisor (binary, by shifts and subtractions), least common multiple and
// the modular inverse in its odd-modulus and general forms. Results reach the output only on
// success; none of these is constant-time.
#include "pk/mp_int.h"

namespace {

// Zero bits below the lowest set bit; 0 for zero.
int trailingZeroBits(const mp_int &v)
{
    if (!v.digits || v.used == 0)
        return 0;
    int i = 0;
    while (i < v.used && v.digits[i] == 0)
        ++i;
    if (i == v.used)
        return 0;
    uint32_t d = v.digits[i];
    int n = i * kMpDigitBits;
    while ((d & 1) == 0) {
        d >>= 1;
        ++n;
    }
    return n;
}

bool isEven(const mp_int &v) { return v.used > 0 && (v.digits[0] & 1) == 0; }
bool isOdd(const mp_int &v) { return v.used > 0 && (v.digits[0] & 1) == 1; }

int absCopy(const mp_int &src, mp_int &dst)
{
    const int rc = src.copyTo(dst);
    dst.sign = mpPositive;
    return rc;
}

// The binary inverses keep each running value u equal to a·x + b·y through its cofactors.
// Halves u while it is even; for an odd modulus x only b is tracked, halved modulo x.
int halveWhileEven(mp_int &u, mp_int &b, const mp_int &x)
{
    int rc;
    while (isEven(u)) {
        if ((rc = u.div2(u)) != mpOk)
            return rc;
        if (isOdd(b) && (rc = b.sub(x, b)) != mpOk)
            return rc;
        if ((rc = b.div2(b)) != mpOk)
            return rc;
    }
    return mpOk;
}

// The same tracking both cofactors a and b of u = a·x + b·y.
int halveWhileEven(mp_int &u, mp_int &a, mp_int &b, const mp_int &x, const mp_int &y)
{
    int rc;
    while (isEven(u)) {
        if ((rc = u.div2(u)) != mpOk)
            return rc;
        if (isOdd(a) || isOdd(b)) {
            if ((rc = a.add(y, a)) != mpOk)
                return rc;
            if ((rc = b.sub(x, b)) != mpOk)
                return rc;
        }
        if ((rc = a.div2(a)) != mpOk)
            return rc;
        if ((rc = b.div2(b)) != mpOk)
            return rc;
    }
    return mpOk;
}

// u -= v, and u's cofactor a loses v's cofactor c (b loses d likewise when given).
int subtractStep(mp_int &u, const mp_int &v, mp_int &a, const mp_int &c, mp_int *b = nullptr, const mp_int *d = nullptr)
{
    int rc;
    if ((rc = u.sub(v, u)) != mpOk)
        return rc;
    if ((rc = a.sub(c, a)) != mpOk)
        return rc;
    return b ? b->sub(*d, *b) : mpOk;
}

}  // namespace

int mp_int::gcd(const mp_int &b, mp_int &c) const
{
    if (!digits || !b.digits)
        return mpOutOfMemory;
    if (used == 0)
        return absCopy(b, c);
    if (b.used == 0)
        return absCopy(*this, c);
    mp_int u, v;
    int rc;
    if ((rc = absCopy(*this, u)) != mpOk)
        return rc;
    if ((rc = absCopy(b, v)) != mpOk)
        return rc;
    const int uz = trailingZeroBits(u), vz = trailingZeroBits(v);
    const int k = uz < vz ? uz : vz;
    if ((rc = u.divPow2(k, u, nullptr)) != mpOk)
        return rc;
    if ((rc = v.divPow2(k, v, nullptr)) != mpOk)
        return rc;
    if ((rc = u.divPow2(trailingZeroBits(u), u, nullptr)) != mpOk)
        return rc;
    if ((rc = v.divPow2(trailingZeroBits(v), v, nullptr)) != mpOk)
        return rc;
    while (v.used != 0) {
        if (u.compareMagnitude(v) == mpGreater)
            u.exchange(v);
        if ((rc = v.subMagnitude(u, v)) != mpOk)
            return rc;
        if ((rc = v.divPow2(trailingZeroBits(v), v, nullptr)) != mpOk)
            return rc;
    }
    if ((rc = u.mulPow2(k, c)) != mpOk)
        return rc;
    c.sign = mpPositive;
    return mpOk;
}

int mp_int::lcm(const mp_int &b, mp_int &c) const
{
    mp_int g, t;
    int rc = gcd(b, g);
    if (rc != mpOk)
        return rc;
    if (compareMagnitude(b) == mpLess) {
        if ((rc = divide(g, &t, nullptr)) != mpOk)
            return rc;
        if ((rc = b.mul(t, c)) != mpOk)
            return rc;
    } else {
        if ((rc = b.divide(g, &t, nullptr)) != mpOk)
            return rc;
        if ((rc = mul(t, c)) != mpOk)
            return rc;
    }
    c.sign = mpPositive;
    return mpOk;
}

int mp_int::invMod(const mp_int &m, mp_int &c) const
{
    if (!m.digits)
        return mpOutOfMemory;
    if (m.sign == mpNegative || m.used == 0)
        return mpInvalidValue;
    return isOdd(m) ? invModOdd(m, c) : invModGeneral(m, c);
}

namespace {

// Every number is congruent to 0 modulo 1, and 0 is its own inverse there (0 * 0 = 1 mod 1).
bool inverseModOne(const mp_int &m, mp_int &c)
{
    if (m.compareDigit(1) != mpEqual)
        return false;
    c.zero();
    return true;
}

}  // namespace

int mp_int::invModOdd(const mp_int &m, mp_int &c) const
{
    if (!digits || !m.digits)
        return mpOutOfMemory;
    if (!isOdd(m) || m.sign == mpNegative)
        return mpInvalidValue;
    if (inverseModOne(m, c))
        return mpOk;
    mp_int x, y, u, v, B, D;
    int rc;
    if ((rc = m.copyTo(x)) != mpOk)
        return rc;
    if ((rc = mod(m, y)) != mpOk)
        return rc;
    if (y.used == 0)
        return mpInvalidValue;
    if ((rc = x.copyTo(u)) != mpOk)
        return rc;
    if ((rc = y.copyTo(v)) != mpOk)
        return rc;
    D.setDigit(1);
    do {
        if ((rc = halveWhileEven(u, B, x)) != mpOk || (rc = halveWhileEven(v, D, x)) != mpOk)
            return rc;
        rc = u.compare(v) != mpLess ? subtractStep(u, v, B, D) : subtractStep(v, u, D, B);
        if (rc != mpOk)
            return rc;
    } while (u.used != 0);
    if (v.compareDigit(1) != mpEqual)
        return mpInvalidValue;
    while (D.sign == mpNegative) {
        if ((rc = D.add(m, D)) != mpOk)
            return rc;
    }
    while (D.compareMagnitude(m) != mpLess) {
        if ((rc = D.sub(m, D)) != mpOk)
            return rc;
    }
    c.exchange(D);
    return mpOk;
}

int mp_int::invModGeneral(const mp_int &m, mp_int &c) const
{
    if (!digits || !m.digits)
        return mpOutOfMemory;
    if (m.sign == mpNegative || m.used == 0)
        return mpInvalidValue;
    if (inverseModOne(m, c))
        return mpOk;
    mp_int x, y, u, v, A, B, C, D;
    int rc;
    if ((rc = mod(m, x)) != mpOk)
        return rc;
    if ((rc = m.copyTo(y)) != mpOk)
        return rc;
    if (isEven(x) && isEven(y))
        return mpInvalidValue;
    if (x.used == 0)
        return mpInvalidValue;
    if ((rc = x.copyTo(u)) != mpOk)
        return rc;
    if ((rc = y.copyTo(v)) != mpOk)
        return rc;
    A.setDigit(1);
    D.setDigit(1);
    // C plays the cofactor E.
    do {
        if ((rc = halveWhileEven(u, A, B, x, y)) != mpOk || (rc = halveWhileEven(v, C, D, x, y)) != mpOk)
            return rc;
        rc = u.compare(v) != mpLess ? subtractStep(u, v, A, C, &B, &D) : subtractStep(v, u, C, A, &D, &B);
        if (rc != mpOk)
            return rc;
    } while (u.used != 0);
    if (v.compareDigit(1) != mpEqual)
        return mpInvalidValue;
    while (C.sign == mpNegative) {
        if ((rc = C.add(m, C)) != mpOk)
            return rc;
    }
    while (C.compareMagnitude(m) != mpLess) {
        if ((rc = C.sub(m, C)) != mpOk)
            return rc;
    }
    c.exchange(C);
    return mpOk;
}
