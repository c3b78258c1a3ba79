// mp_int modular exponentiation: the reducer is chosen by the shape of the modulus and driven by a
// left-to-right sliding window. The sequence of operations follows the exponent's bits, so this
// is for public exponents; secret exponents go through expModConstTime (MpFast.cpp).
#include <memory>

#include "pk/MpFast.h"
#include "pk/mp_int.h"

namespace {

int windowSize(int expBits)
{
    if (expBits <= 7)
        return 2;
    if (expBits <= 36)
        return 3;
    if (expBits <= 140)
        return 4;
    if (expBits <= 450)
        return 5;
    if (expBits <= 1303)
        return 6;
    if (expBits <= 3529)
        return 7;
    return 8;
}

// The sliding-window scan shared by both exponentiations. r holds the start value (1 in the
// reducer's form) and table[1], table[2^(w-1)] .. table[2^w - 1] are filled by run().
template <class Reduce>
struct WindowScan {
    Reduce reduce;

    int sqrReduce(mp_int &r) const
    {
        int rc = r.sqr(r);
        return rc == mpOk ? reduce(r) : rc;
    }
    int mulReduce(mp_int &r, const mp_int &b) const
    {
        int rc = r.mul(b, r);
        return rc == mpOk ? reduce(r) : rc;
    }

    int run(const mp_int &x, int w, mp_int *table, mp_int &r) const
    {
        int rc;
        const int top = 1 << (w - 1);
        if ((rc = table[1].copyTo(table[top])) != mpOk)
            return rc;
        for (int i = 0; i < w - 1; ++i)
            if ((rc = sqrReduce(table[top])) != mpOk)
                return rc;
        for (int i = top + 1; i < (1 << w); ++i) {
            if ((rc = table[i - 1].mul(table[1], table[i])) != mpOk)
                return rc;
            if ((rc = reduce(table[i])) != mpOk)
                return rc;
        }

        int phase = 0, count = 0;
        uint32_t window = 0;
        for (int idx = x.used - 1; idx >= 0; --idx) {
            uint32_t digit = x.digits[idx];
            for (int b = 0; b < kMpDigitBits; ++b) {
                const uint32_t bit = (digit >> (kMpDigitBits - 1)) & 1;
                digit <<= 1;
                if (phase == 0 && bit == 0)
                    continue;
                if (phase == 1 && bit == 0) {
                    if ((rc = sqrReduce(r)) != mpOk)
                        return rc;
                    continue;
                }
                window |= bit << (w - ++count);
                phase = 2;
                if (count == w) {
                    for (int i = 0; i < w; ++i)
                        if ((rc = sqrReduce(r)) != mpOk)
                            return rc;
                    if ((rc = mulReduce(r, table[window])) != mpOk)
                        return rc;
                    window = 0;
                    count = 0;
                    phase = 1;
                }
            }
        }
        if (phase == 2 && count > 0) {
            for (int i = 0; i < count; ++i) {
                if ((rc = sqrReduce(r)) != mpOk)
                    return rc;
                window <<= 1;
                if (window & (1u << w))
                    if ((rc = mulReduce(r, table[1])) != mpOk)
                        return rc;
            }
        }
        return mpOk;
    }
};

template <class Reduce>
int scanWith(Reduce reduce, const mp_int &x, int w, mp_int *table, mp_int &r)
{
    WindowScan<Reduce> scan{reduce};
    return scan.run(x, w, table, r);
}

bool isOne(const mp_int &p) { return p.used == 1 && p.digits[0] == 1 && p.sign == mpPositive; }

}  // namespace

int mp_int::expMod(const mp_int &x, const mp_int &p, mp_int &y) const
{
    if (!digits || !x.digits || !p.digits)
        return mpOutOfMemory;
    if (p.sign == mpNegative)
        return mpInvalidValue;
    int rc;
    if (p.used == 0)
        return mpInvalidValue;  // Barrett's set-up would divide by zero
    if (x.sign == mpNegative) {
        if (p.used == 0)
            return mpInvalidValue;
        mp_int inv, e;
        rc = (p.digits[0] & 1) ? invModOdd(p, inv) : invModGeneral(p, inv);
        if (rc != mpOk)
            return rc;
        if ((rc = x.copyTo(e)) != mpOk)
            return rc;
        e.sign = mpPositive;
        return inv.expMod(e, p, y);
    }
    // Everything is 0 modulo 1; the reducers below would leave the start value 1 for x = 0.
    if (isOne(p)) {
        y.zero();
        return mpOk;
    }
    switch (expModMethod(p)) {
    case ExpModMethod::TwoPowerLargeD: return expModBarrett(x, p, y, 1);
    case ExpModMethod::Barrett: return expModBarrett(x, p, y, 0);
    case ExpModMethod::Montgomery:
        if (mpFastPathAvailable())
            return mpFastExpMod(*this, x, p, y);
        return expModMontgomery(x, p, y, 0);
    case ExpModMethod::DiminishedRadix: return expModMontgomery(x, p, y, 1);
    case ExpModMethod::TwoPowerSmallD: return expModMontgomery(x, p, y, 2);
    }
    return mpInvalidValue;
}

ExpModMethod mp_int::expModMethod(const mp_int &p)
{
    if (p.suitsReduce2kLarge())
        return ExpModMethod::TwoPowerLargeD;
    int dr = 0;
    if (p.used >= 2) {
        dr = 1;
        for (int i = 1; i < p.used; ++i)
            if (p.digits[i] != kMpDigitMask)
                dr = 0;
    }
    if (dr == 0) {
        if (p.used == 1) {
            dr = 2;
        } else {
            bool allOnes = true;
            const int top = p.bitCount();
            for (int bit = kMpDigitBits; bit < top && allOnes; ++bit)
                if (((p.digits[bit / kMpDigitBits] >> (bit % kMpDigitBits)) & 1) == 0)
                    allOnes = false;
            // 2^p - p fits one digit only when the lowest digit is not zero; otherwise the
            // one-digit reducer would fold with d = 0 and return a wrong residue.
            if (allOnes && p.digits[0] != 0)
                dr = 2;
        }
    }
    if (dr == 1)
        return ExpModMethod::DiminishedRadix;
    if (dr == 2)
        return ExpModMethod::TwoPowerSmallD;
    return (p.used > 0 && (p.digits[0] & 1)) ? ExpModMethod::Montgomery : ExpModMethod::Barrett;
}

int mp_int::expModMontgomery(const mp_int &x, const mp_int &p, mp_int &y, int mode) const
{
    if (!digits || !x.digits || !p.digits)
        return mpOutOfMemory;
    if (p.used == 0 || p.sign == mpNegative || x.sign == mpNegative)
        return mpInvalidValue;
    const int w = windowSize(x.bitCount());
    std::unique_ptr<mp_int[]> table(new mp_int[(size_t)1 << w]);
    mp_int r;
    int rc;
    if (mode == 0) {
        uint32_t rho = 0;
        if ((rc = montgomerySetup(p, rho)) != mpOk)
            return rc;
        if ((rc = r.montgomeryNormalization(p)) != mpOk)
            return rc;
        if ((rc = mulMod(r, p, table[1])) != mpOk)
            return rc;
        const bool columns = 2 * p.used < 511 && p.used < 256;
        auto reduce = [&p, rho, columns](mp_int &v) {
            return columns ? v.montgomeryReduceComba(p, rho) : v.montgomeryReduce(p, rho);
        };
        if ((rc = scanWith(reduce, x, w, table.get(), r)) != mpOk)
            return rc;
        if ((rc = reduce(r)) != mpOk)
            return rc;
    } else if (mode == 1) {
        const uint32_t k = (1u << kMpDigitBits) - p.digits[0];
        r.setDigit(1);
        if ((rc = mod(p, table[1])) != mpOk)
            return rc;
        auto reduce = [&p, k](mp_int &v) { return v.reduceDiminished(p, k); };
        if ((rc = scanWith(reduce, x, w, table.get(), r)) != mpOk)
            return rc;
    } else if (mode == 2) {
        uint32_t d = 0;
        if ((rc = reduce2kSetup(p, d)) != mpOk)
            return rc;
        r.setDigit(1);
        if ((rc = mod(p, table[1])) != mpOk)
            return rc;
        auto reduce = [&p, d](mp_int &v) { return v.reduce2k(p, d); };
        if ((rc = scanWith(reduce, x, w, table.get(), r)) != mpOk)
            return rc;
    } else {
        return mpInvalidValue;
    }
    y.exchange(r);
    return mpOk;
}

int mp_int::expModBarrett(const mp_int &x, const mp_int &p, mp_int &y, int mode) const
{
    if (!digits || !x.digits || !p.digits)
        return mpOutOfMemory;
    if (p.used == 0 || p.sign == mpNegative || x.sign == mpNegative)
        return mpInvalidValue;
    const int w = windowSize(x.bitCount());
    std::unique_ptr<mp_int[]> table(new mp_int[(size_t)1 << w]);
    mp_int mu, r;
    int rc;
    if (mode == 0) {
        if ((rc = mu.setPowerOfTwo(2 * kMpDigitBits * p.used)) != mpOk)
            return rc;
        if ((rc = mu.divide(p, &mu, nullptr)) != mpOk)
            return rc;
    } else if (mode == 1) {
        if ((rc = mu.setPowerOfTwo(p.bitCount())) != mpOk)
            return rc;
        if ((rc = mu.subMagnitude(p, mu)) != mpOk)
            return rc;
    } else {
        return mpInvalidValue;
    }
    if ((rc = mod(p, table[1])) != mpOk)
        return rc;
    r.setDigit(1);
    if (mode == 0) {
        auto reduce = [&p, &mu](mp_int &v) { return v.reduceBarrett(p, mu); };
        if ((rc = scanWith(reduce, x, w, table.get(), r)) != mpOk)
            return rc;
    } else {
        auto reduce = [&p, &mu](mp_int &v) { return v.reduce2kLarge(p, mu); };
        if ((rc = scanWith(reduce, x, w, table.get(), r)) != mpOk)
            return rc;
    }
    y.exchange(r);
    return mpOk;
}

int mp_int::expModConstTime(const mp_int &x, const mp_int &p, mp_int &y) const
{
    return mpConstTimeExpMod(*this, x, p, y);
}

int mp_int::expModConstTimeBounded(const mp_int &x, int xBits, const mp_int &p, mp_int &y) const
{
    return mpConstTimeExpModBounded(*this, x, xBits, p, y);
}

int mp_int::expModConstTimePair(const mp_int &x1, const mp_int &p1, mp_int &y1, const mp_int &x2, const mp_int &p2,
                                mp_int &y2) const
{
    return mpConstTimeExpModPair(*this, x1, p1, y1, x2, p2, y2);
}
