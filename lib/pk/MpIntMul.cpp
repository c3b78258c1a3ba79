// mp_int products and squares: column (Comba), schoolbook, Karatsuba and Toom-3, chosen by
// operand size; the digit-limited and high-part variants feed Montgomery and Barrett reduction.
// Every method reads its operands completely before it writes its output, so outputs may alias.
#include <algorithm>

#include "pk/mp_int.h"

int mulKaratsubaThreshold = 80;
int mulToom3Threshold = 350;
int sqrKaratsubaThreshold = 120;
int sqrToom3Threshold = 400;

namespace {

// Column array: one 28-bit digit per column of a result below 512 digits.
constexpr int kColumns = 512;

// Copies `count` digits of src starting at `from` into dst as a non-negative value.
int takeDigits(const mp_int &src, int from, int count, mp_int &dst)
{
    if (!src.digits)
        return mpOutOfMemory;
    if (count < 0)
        count = 0;
    if (!dst.grow(count))
        return mpOutOfMemory;
    dst.zero();
    for (int i = 0; i < count && from + i < src.used; ++i)
        dst.digits[i] = src.digits[from + i];
    dst.used = count;
    dst.clamp();
    return mpOk;
}

// Hands a finished result over to c; c's former array is wiped and freed with t.
void handOver(mp_int &t, int usedDigits, mp_int &c)
{
    t.used = usedDigits;
    t.sign = mpPositive;
    t.clamp();
    c.exchange(t);
}

// The Karatsuba recombination: out = hi·b^(2h) + (mid - lo - hi)·b^h + lo with b = 2^28 and
// h = half, for lo = x0·y0, hi = x1·y1 and mid = (x0 + x1)(y0 + y1), all non-negative. lo,
// mid and hi are used up; tmp is work space.
int karatsubaJoin(mp_int &lo, mp_int &mid, mp_int &hi, mp_int &tmp, int half, mp_int &out)
{
    int rc;
    tmp.sign = mpPositive;
    if ((rc = lo.addMagnitude(hi, tmp)) != mpOk)
        return rc;
    if ((rc = mid.subMagnitude(tmp, mid)) != mpOk)
        return rc;
    if ((rc = mid.shiftLeftDigits(half)) != mpOk)
        return rc;
    if ((rc = hi.shiftLeftDigits(2 * half)) != mpOk)
        return rc;
    if ((rc = lo.add(mid, mid)) != mpOk)
        return rc;
    return mid.add(hi, out);
}

}  // namespace

int mp_int::mul(const mp_int &b, mp_int &c) const
{
    if (!digits || !b.digits)
        return mpOutOfMemory;
    const int negative = sign != b.sign;
    const int m = std::min(used, b.used);
    int rc;
    if (m >= mulToom3Threshold) {
        rc = mulToom3(b, c);
    } else if (m >= mulKaratsubaThreshold) {
        rc = mulKaratsuba(b, c);
    } else {
        const int n = used + b.used + 1;
        rc = (n < kColumns && m <= 256) ? mulComba(b, c, n) : mulSchoolbook(b, c, n);
    }
    if (rc != mpOk)
        return rc;
    c.sign = (negative && c.used > 0) ? mpNegative : mpPositive;
    return mpOk;
}

int mp_int::sqr(mp_int &b) const
{
    if (!digits)
        return mpOutOfMemory;
    int rc;
    if (used >= sqrToom3Threshold)
        rc = sqrToom3(b);
    else if (used >= sqrKaratsubaThreshold)
        rc = sqrKaratsuba(b);
    else if (2 * used + 1 < kColumns && used < 128)
        rc = sqrComba(b);
    else
        rc = sqrSchoolbook(b);
    if (rc != mpOk)
        return rc;
    b.sign = mpPositive;
    return mpOk;
}

// ---- Column methods ----

int mp_int::mulComba(const mp_int &b, mp_int &c, int n) const
{
    if (!digits || !b.digits)
        return mpOutOfMemory;
    // Beyond the column array or the accumulator's 256 terms only the rows work.
    if (std::min(n, used + b.used) > kColumns || std::min(used, b.used) > 256)
        return mulSchoolbook(b, c, n);
    uint32_t w[kColumns];  // only the columns written below are read
    const int p = std::max(0, std::min(n, used + b.used));
    uint64_t acc = 0;
    for (int i = 0; i < p; ++i) {
        const int ty = std::min(b.used - 1, i);
        const int tx = i - ty;
        const int k = std::min(used - tx, ty + 1);
        for (int j = 0; j < k; ++j)
            acc += (uint64_t)digits[tx + j] * b.digits[ty - j];
        w[i] = (uint32_t)acc & kMpDigitMask;
        acc >>= kMpDigitBits;
    }
    if (!c.grow(std::max(n, p)))
        return mpOutOfMemory;
    const int oldUsed = c.used;
    for (int i = 0; i < p; ++i)
        c.digits[i] = w[i];
    for (int i = p; i < oldUsed; ++i)
        c.digits[i] = 0;
    c.used = p;
    c.clamp();
    return mpOk;
}

int mp_int::mulHighComba(const mp_int &b, mp_int &c, int n) const
{
    if (!digits || !b.digits)
        return mpOutOfMemory;
    const int total = used + b.used;
    if (total + 1 > kColumns || std::min(used, b.used) > 256)
        return mulHighSchoolbook(b, c, n);
    uint32_t w[kColumns];  // only the columns written below are read
    uint64_t acc = 0;
    const int from = std::max(n, 0);
    for (int i = from; i < total; ++i) {
        const int ty = std::min(b.used - 1, i);
        const int tx = i - ty;
        const int k = std::min(used - tx, ty + 1);
        for (int j = 0; j < k; ++j)
            acc += (uint64_t)digits[tx + j] * b.digits[ty - j];
        w[i] = (uint32_t)acc & kMpDigitMask;
        acc >>= kMpDigitBits;
    }
    if (!c.grow(total))
        return mpOutOfMemory;
    const int oldUsed = c.used;
    for (int i = from; i < total; ++i)
        c.digits[i] = w[i];
    for (int i = total; i < oldUsed; ++i)
        c.digits[i] = 0;
    c.used = total;
    c.clamp();
    return mpOk;
}

int mp_int::sqrComba(mp_int &b) const
{
    if (!digits)
        return mpOutOfMemory;
    if (2 * used + 1 > kColumns || used >= 128)
        return sqrSchoolbook(b);
    uint32_t w[kColumns];  // only the columns written below are read
    const int p = 2 * used;
    uint64_t acc = 0;
    for (int i = 0; i < p; ++i) {
        const int ty = std::min(used - 1, i);
        const int tx = i - ty;
        const int k = std::min({used - tx, ty + 1, (ty - tx + 1) / 2});
        uint64_t s = 0;
        for (int j = 0; j < k; ++j)
            s += (uint64_t)digits[tx + j] * digits[ty - j];
        acc += 2 * s;
        if ((i & 1) == 0)
            acc += (uint64_t)digits[i / 2] * digits[i / 2];
        w[i] = (uint32_t)acc & kMpDigitMask;
        acc >>= kMpDigitBits;
    }
    if (!b.grow(p))
        return mpOutOfMemory;
    const int oldUsed = b.used;
    for (int i = 0; i < p; ++i)
        b.digits[i] = w[i];
    for (int i = p; i < oldUsed; ++i)
        b.digits[i] = 0;
    b.used = p;
    b.clamp();
    return mpOk;
}

// ---- Row (schoolbook) methods: build into a fresh array and hand it over ----

int mp_int::mulSchoolbook(const mp_int &b, mp_int &c, int n) const
{
    if (!digits || !b.digits)
        return mpOutOfMemory;
    if (n < kColumns && std::min(used, b.used) < 256)
        return mulComba(b, c, n);
    if (n < 0)
        n = 0;
    mp_int t(n);
    if (!t.digits)
        return mpOutOfMemory;
    for (int i = 0; i < used && i < n; ++i) {
        uint64_t u = 0;
        const int pb = std::min(b.used, n - i);
        for (int j = 0; j < pb; ++j) {
            const uint64_t r = t.digits[i + j] + (uint64_t)digits[i] * b.digits[j] + u;
            t.digits[i + j] = (uint32_t)r & kMpDigitMask;
            u = r >> kMpDigitBits;
        }
        if (i + pb < n)
            t.digits[i + pb] = (uint32_t)u;
    }
    handOver(t, n, c);
    return mpOk;
}

int mp_int::mulHighSchoolbook(const mp_int &b, mp_int &c, int n) const
{
    if (!digits || !b.digits)
        return mpOutOfMemory;
    if (used + b.used + 1 < kColumns && std::min(used, b.used) < 256)
        return mulHighComba(b, c, n);
    const int total = used + b.used + 1;
    mp_int t(total);
    if (!t.digits)
        return mpOutOfMemory;
    for (int i = 0; i < used; ++i) {
        const int start = std::max(n - i, 0);
        if (start >= b.used)
            continue;  // the row lies wholly below n
        uint64_t u = 0;
        for (int j = start; j < b.used; ++j) {
            const uint64_t r = t.digits[i + j] + (uint64_t)digits[i] * b.digits[j] + u;
            t.digits[i + j] = (uint32_t)r & kMpDigitMask;
            u = r >> kMpDigitBits;
        }
        t.digits[i + b.used] = (uint32_t)u;
    }
    handOver(t, total, c);
    return mpOk;
}

int mp_int::sqrSchoolbook(mp_int &b) const
{
    if (!digits)
        return mpOutOfMemory;
    const int total = 2 * used + 1;
    mp_int t(total);
    if (!t.digits)
        return mpOutOfMemory;
    for (int i = 0; i < used; ++i) {
        uint64_t r = t.digits[2 * i] + (uint64_t)digits[i] * digits[i];
        t.digits[2 * i] = (uint32_t)r & kMpDigitMask;
        uint64_t u = r >> kMpDigitBits;
        int j = i + 1;
        for (; j < used; ++j) {
            // 2·a[i]·a[j] < 2^57, so the sum stays far below 2^64.
            r = 2 * ((uint64_t)digits[i] * digits[j]) + t.digits[i + j] + u;
            t.digits[i + j] = (uint32_t)r & kMpDigitMask;
            u = r >> kMpDigitBits;
        }
        while (u != 0) {
            r = t.digits[i + j] + u;
            t.digits[i + j] = (uint32_t)r & kMpDigitMask;
            u = r >> kMpDigitBits;
            ++j;
        }
    }
    handOver(t, total, b);
    return mpOk;
}

// ---- Karatsuba ----

int mp_int::mulKaratsuba(const mp_int &b, mp_int &c) const
{
    if (!digits || !b.digits)
        return mpOutOfMemory;
    const int half = std::min(used, b.used) / 2;
    mp_int x0(half), x1(used - half), y0(half), y1(b.used - half);
    mp_int t1(2 * half), x0y0(2 * half), x1y1(2 * half);
    int rc;
    if ((rc = takeDigits(*this, 0, half, x0)) != mpOk)
        return rc;
    if ((rc = takeDigits(*this, half, used - half, x1)) != mpOk)
        return rc;
    if ((rc = takeDigits(b, 0, half, y0)) != mpOk)
        return rc;
    if ((rc = takeDigits(b, half, b.used - half, y1)) != mpOk)
        return rc;
    if ((rc = x0.mul(y0, x0y0)) != mpOk)
        return rc;
    if ((rc = x1.mul(y1, x1y1)) != mpOk)
        return rc;
    t1.sign = mpPositive;
    if ((rc = x1.addMagnitude(x0, t1)) != mpOk)
        return rc;
    x0.sign = mpPositive;
    if ((rc = y1.addMagnitude(y0, x0)) != mpOk)
        return rc;
    if ((rc = t1.mul(x0, t1)) != mpOk)
        return rc;
    return karatsubaJoin(x0y0, t1, x1y1, x0, half, c);
}

int mp_int::sqrKaratsuba(mp_int &b) const
{
    if (!digits)
        return mpOutOfMemory;
    const int half = used / 2;
    mp_int x0(half), x1(used - half), t1(2 * half), t2(2 * half), x0x0(2 * half), x1x1(2 * half);
    int rc;
    if ((rc = takeDigits(*this, 0, half, x0)) != mpOk)
        return rc;
    if ((rc = takeDigits(*this, half, used - half, x1)) != mpOk)
        return rc;
    if ((rc = x0.sqr(x0x0)) != mpOk)
        return rc;
    if ((rc = x1.sqr(x1x1)) != mpOk)
        return rc;
    t1.sign = mpPositive;
    if ((rc = x1.addMagnitude(x0, t1)) != mpOk)
        return rc;
    if ((rc = t1.sqr(t1)) != mpOk)
        return rc;
    return karatsubaJoin(x0x0, t1, x1x1, t2, half, b);
}

// ---- Toom-Cook 3-way ----

namespace {

// a = a2·b^(2B) + a1·b^B + a0, each part with a's sign.
int toomSplit(const mp_int &a, int part, mp_int &a0, mp_int &a1, mp_int &a2)
{
    int rc;
    if ((rc = a.modPow2(kMpDigitBits * part, a0)) != mpOk)
        return rc;
    if ((rc = a.copyTo(a1)) != mpOk)
        return rc;
    a1.shiftRightDigits(part);
    if ((rc = a1.modPow2(kMpDigitBits * part, a1)) != mpOk)
        return rc;
    if ((rc = a.copyTo(a2)) != mpOk)
        return rc;
    a2.shiftRightDigits(2 * part);
    return mpOk;
}

// t = 2(2·lo + mid) + hi.
int toomPoint(const mp_int &lo, const mp_int &mid, const mp_int &hi, mp_int &t)
{
    int rc;
    if ((rc = lo.mul2(t)) != mpOk)
        return rc;
    if ((rc = t.add(mid, t)) != mpOk)
        return rc;
    if ((rc = t.mul2(t)) != mpOk)
        return rc;
    return t.add(hi, t);
}

// Interpolates w0..w4 and recombines them into c.
int toomFinish(mp_int &w0, mp_int &w1, mp_int &w2, mp_int &w3, mp_int &w4, int part, mp_int &c)
{
    int rc;
    mp_int t;
    if ((rc = w1.sub(w4, w1)) != mpOk)
        return rc;
    if ((rc = w3.sub(w0, w3)) != mpOk)
        return rc;
    if ((rc = w1.div2(w1)) != mpOk)
        return rc;
    if ((rc = w3.div2(w3)) != mpOk)
        return rc;
    if ((rc = w2.sub(w0, w2)) != mpOk)
        return rc;
    if ((rc = w2.sub(w4, w2)) != mpOk)
        return rc;
    if ((rc = w1.sub(w2, w1)) != mpOk)
        return rc;
    if ((rc = w3.sub(w2, w3)) != mpOk)
        return rc;
    if ((rc = w0.mulPow2(3, t)) != mpOk)
        return rc;
    if ((rc = w1.sub(t, w1)) != mpOk)
        return rc;
    if ((rc = w4.mulPow2(3, t)) != mpOk)
        return rc;
    if ((rc = w3.sub(t, w3)) != mpOk)
        return rc;
    if ((rc = w2.mulDigit(3, w2)) != mpOk)
        return rc;
    if ((rc = w2.sub(w1, w2)) != mpOk)
        return rc;
    if ((rc = w2.sub(w3, w2)) != mpOk)
        return rc;
    if ((rc = w1.sub(w2, w1)) != mpOk)
        return rc;
    if ((rc = w3.sub(w2, w3)) != mpOk)
        return rc;
    if ((rc = w1.divBy3(&w1, nullptr)) != mpOk)
        return rc;
    if ((rc = w3.divBy3(&w3, nullptr)) != mpOk)
        return rc;
    if ((rc = w1.shiftLeftDigits(part)) != mpOk)
        return rc;
    if ((rc = w2.shiftLeftDigits(2 * part)) != mpOk)
        return rc;
    if ((rc = w3.shiftLeftDigits(3 * part)) != mpOk)
        return rc;
    if ((rc = w4.shiftLeftDigits(4 * part)) != mpOk)
        return rc;
    mp_int sum;
    if ((rc = w0.add(w1, sum)) != mpOk)
        return rc;
    if ((rc = w2.add(w3, t)) != mpOk)
        return rc;
    if ((rc = w4.add(t, t)) != mpOk)
        return rc;
    return t.add(sum, c);
}

}  // namespace

int mp_int::mulToom3(const mp_int &b, mp_int &c) const
{
    if (!digits || !b.digits)
        return mpOutOfMemory;
    const int part = std::min(used, b.used) / 3;
    mp_int a0, a1, a2, b0, b1, b2, w0, w1, w2, w3, w4, t1, t2;
    int rc;
    if ((rc = toomSplit(*this, part, a0, a1, a2)) != mpOk)
        return rc;
    if ((rc = toomSplit(b, part, b0, b1, b2)) != mpOk)
        return rc;
    if ((rc = a0.mul(b0, w0)) != mpOk)
        return rc;
    if ((rc = a2.mul(b2, w4)) != mpOk)
        return rc;
    if ((rc = toomPoint(a0, a1, a2, t1)) != mpOk)
        return rc;
    if ((rc = toomPoint(b0, b1, b2, t2)) != mpOk)
        return rc;
    if ((rc = t1.mul(t2, w1)) != mpOk)
        return rc;
    if ((rc = toomPoint(a2, a1, a0, t1)) != mpOk)
        return rc;
    if ((rc = toomPoint(b2, b1, b0, t2)) != mpOk)
        return rc;
    if ((rc = t1.mul(t2, w3)) != mpOk)
        return rc;
    if ((rc = a2.add(a1, t1)) != mpOk)
        return rc;
    if ((rc = t1.add(a0, t1)) != mpOk)
        return rc;
    if ((rc = b2.add(b1, t2)) != mpOk)
        return rc;
    if ((rc = t2.add(b0, t2)) != mpOk)
        return rc;
    if ((rc = t1.mul(t2, w2)) != mpOk)
        return rc;
    return toomFinish(w0, w1, w2, w3, w4, part, c);
}

int mp_int::sqrToom3(mp_int &b) const
{
    if (!digits)
        return mpOutOfMemory;
    const int part = used / 3;
    mp_int a0, a1, a2, w0, w1, w2, w3, w4, t1;
    int rc;
    if ((rc = toomSplit(*this, part, a0, a1, a2)) != mpOk)
        return rc;
    if ((rc = a0.sqr(w0)) != mpOk)
        return rc;
    if ((rc = a2.sqr(w4)) != mpOk)
        return rc;
    if ((rc = toomPoint(a0, a1, a2, t1)) != mpOk)
        return rc;
    if ((rc = t1.sqr(w1)) != mpOk)
        return rc;
    if ((rc = toomPoint(a2, a1, a0, t1)) != mpOk)
        return rc;
    if ((rc = t1.sqr(w3)) != mpOk)
        return rc;
    if ((rc = a2.add(a1, t1)) != mpOk)
        return rc;
    if ((rc = t1.add(a0, t1)) != mpOk)
        return rc;
    if ((rc = t1.sqr(w2)) != mpOk)
        return rc;
    return toomFinish(w0, w1, w2, w3, w4, part, b);
}
