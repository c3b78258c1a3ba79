// Montgomery multiplication (product scanning, 64-bit limbs with 128-bit products), conversions
// into and out of the Montgomery form, the two exponentiations and the blinding inverse. The one
// 64-bit engine: RSA and the big-integer exponentiation both run on it. Where the CPU has MULX and
// ADX, products and squares go to the kernels of RsaMontMulx instead of the columns here.
#include "pk/RsaMontgomery.h"

#include <atomic>
#include <cstring>

#include "foundation/SecureWipe.h"
#include "pk/RsaMontMulx.h"
#include "pk/mp_int.h"

using u128 = unsigned __int128;

namespace {
std::atomic<bool> g_montFixed{true};
}  // namespace

void montSetFixedSizePaths(bool enabled) { g_montFixed.store(enabled); }

MontLimbs::~MontLimbs()
{
    if (!m_v.empty())
        secureWipe(m_v.data(), m_v.size() * sizeof(uint64_t));
}

void MontLimbs::reset(size_t n)
{
    if (!m_v.empty())
        secureWipe(m_v.data(), m_v.size() * sizeof(uint64_t));
    std::vector<uint64_t>().swap(m_v);
    m_v.assign(n, 0);
}

bool montLimbsFromBytes(const unsigned char *bytes, size_t len, uint64_t *out, size_t n)
{
    std::memset(out, 0, n * sizeof(uint64_t));
    for (size_t i = 0; i < len; i++) {
        const size_t j = len - 1 - i;  // byte index from the least significant end
        const unsigned char b = bytes[i];
        if (j / 8 >= n) {
            if (b != 0)
                return false;
            continue;
        }
        out[j / 8] |= (uint64_t)b << (8 * (j % 8));
    }
    return true;
}

bool montLimbsFromMpInt(const mp_int &v, uint64_t *out, size_t n)
{
    std::memset(out, 0, n * sizeof(uint64_t));
    if (v.digits == nullptr)
        return v.used == 0;
    for (int i = 0; i < v.used; i++) {
        const uint64_t d = v.digits[i] & kMpDigitMask;
        const size_t pos = (size_t)i * kMpDigitBits;
        const size_t limb = pos / 64, off = pos % 64;
        if (d == 0)
            continue;
        if (limb >= n)
            return false;
        out[limb] |= d << off;
        if (off > 64 - kMpDigitBits) {
            const uint64_t hi = d >> (64 - off);
            if (hi != 0) {
                if (limb + 1 >= n)
                    return false;
                out[limb + 1] |= hi;
            }
        }
    }
    return true;
}

bool montLimbsToBytes(const uint64_t *limbs, size_t n, unsigned char *out, size_t outLen)
{
    for (size_t i = outLen / 8 + (outLen % 8 ? 1 : 0); i < n; i++)
        if (limbs[i] != 0)
            return false;
    if (outLen % 8 && outLen / 8 < n && (limbs[outLen / 8] >> (8 * (outLen % 8))) != 0)
        return false;
    for (size_t j = 0; j < outLen; j++) {
        const size_t limb = j / 8;
        out[outLen - 1 - j] = limb < n ? (unsigned char)(limbs[limb] >> (8 * (j % 8))) : 0;
    }
    return true;
}

size_t montLimbCount(const uint64_t *a, size_t n)
{
    while (n > 0 && a[n - 1] == 0)
        n--;
    return n;
}

int montCompare(const uint64_t *a, const uint64_t *b, size_t n)
{
    for (size_t i = n; i-- > 0;) {
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

void montMulPlain(const uint64_t *a, size_t an, const uint64_t *b, size_t bn, uint64_t *out)
{
    std::memset(out, 0, (an + bn) * sizeof(uint64_t));
    for (size_t i = 0; i < bn; i++) {
        u128 c = 0;
        const uint64_t bi = b[i];
        for (size_t j = 0; j < an; j++) {
            c += (u128)a[j] * bi + out[i + j];
            out[i + j] = (uint64_t)c;
            c >>= 64;
        }
        out[i + an] = (uint64_t)c;
    }
}

uint64_t montAddPlain(uint64_t *a, size_t an, const uint64_t *b, size_t bn)
{
    uint64_t carry = 0;
    for (size_t i = 0; i < an; i++) {
        const u128 s = (u128)a[i] + (i < bn ? b[i] : 0) + carry;
        a[i] = (uint64_t)s;
        carry = (uint64_t)(s >> 64);
    }
    return carry;
}

namespace {

// Work space of n limbs: on the stack up to the RSA sizes, else on the heap (the big-integer
// exponentiation takes moduli of any size) and then wiped on release.
class Scratch {
public:
    explicit Scratch(size_t n)
    {
        if (n > sizeof m_local / sizeof m_local[0])
            m_heap.reset(n);
    }
    uint64_t *data() { return m_heap.size() ? m_heap.data() : m_local; }

private:
    uint64_t m_local[kMontMaxLimbs + 2];
    MontLimbs m_heap;
};

// out = t - m when t (n limbs plus the top word `hi`) is at least m, else t; no branch on t.
inline void subtractIfAbove(const uint64_t *t, uint64_t hi, const uint64_t *m, size_t n, uint64_t *out)
{
    Scratch ds(n);
    uint64_t *d = ds.data();
    uint64_t borrow = 0;
    for (size_t i = 0; i < n; i++) {
        const u128 s = (u128)t[i] - m[i] - borrow;
        d[i] = (uint64_t)s;
        borrow = (uint64_t)(s >> 64) & 1;
    }
    // Take the difference when the top word is set or the subtraction did not borrow.
    const uint64_t take = (hi | (borrow ^ 1)) & 1;
    const uint64_t mask = 0 - take;
    for (size_t i = 0; i < n; i++)
        out[i] = (d[i] & mask) | (t[i] & ~mask);
}

// x = x * 2^-k mod m for 1 <= k <= 63 (x < m).
void halveMod(uint64_t *x, unsigned k, const uint64_t *m, uint64_t n0, size_t n)
{
    const uint64_t q = (x[0] * n0) & ((1ULL << k) - 1);
    Scratch ts(n + 1);
    uint64_t *t = ts.data();
    u128 c = 0;
    for (size_t i = 0; i < n; i++) {
        c += (u128)q * m[i] + x[i];
        t[i] = (uint64_t)c;
        c >>= 64;
    }
    t[n] = (uint64_t)c;
    for (size_t i = 0; i < n; i++)
        t[i] = (t[i] >> k) | (t[i + 1] << (64 - k));
    t[n] >>= k;
    subtractIfAbove(t, t[n], m, n, x);
}

// Shifts a right until it is odd, halving x modulo m as many times.
void makeOdd(uint64_t *a, size_t &len, uint64_t *x, const uint64_t *m, uint64_t n0, size_t n)
{
    while ((a[0] & 1) == 0) {
        size_t s = 0;
        if (a[0] == 0) {
            s = 63;
        } else {
            s = (size_t)__builtin_ctzll(a[0]);
        }
        for (size_t i = 0; i < len; i++)
            a[i] = (a[i] >> s) | (i + 1 < len ? a[i + 1] << (64 - s) : 0);
        len = montLimbCount(a, len);
        halveMod(x, (unsigned)s, m, n0, n);
    }
}

// ---- Kernels: NT limbs fixed at compile time (0 = the run-time count n) ----

// Last word of the column sum into r; then r + top·R < 2m loses m unless that borrows past the
// top word (branch-free). t is scratch of n words.
inline void finishColumns(uint64_t *r, u128 last, const uint64_t *m, uint64_t *t, size_t n)
{
    r[n - 1] = (uint64_t)last;
    const uint64_t top = (uint64_t)(last >> 64);
    uint64_t borrow = 0;
    for (size_t j = 0; j < n; ++j) {
        const u128 x = (u128)r[j] - m[j] - borrow;
        t[j] = (uint64_t)x;
        borrow = (uint64_t)(x >> 64) & 1;
    }
    const uint64_t keepR = 0 - ((~top & borrow) & 1);
    for (size_t j = 0; j < n; ++j)
        r[j] = (r[j] & keepR) | (t[j] & ~keepR);
}

// r = a·b·R^-1 mod m by product scanning (the finely integrated form): each column of a·b and
// q·m is summed into a three-word accumulator, so the carries of one product do not wait for
// the previous one. t holds q (n words). r may alias a or b: column i writes r[i - n], which no
// later column reads.
template <size_t NT>
void montMulColumns(uint64_t *r, const uint64_t *a, const uint64_t *b, const uint64_t *m, uint64_t m0inv, uint64_t *t,
                    size_t nr)
{
    const size_t n = NT ? NT : nr;
    uint64_t *q = t;
    // Column sum = lo + hi·2^64, the products' low and high words kept in two accumulators
    // so that their carry chains run side by side.
    u128 lo = 0, hi = 0;
    auto add = [&lo, &hi](uint64_t x, uint64_t y) {
        const u128 p = (u128)x * y;
        lo += (uint64_t)p;
        hi += (uint64_t)(p >> 64);
    };
    auto nextColumn = [&lo, &hi] {
        lo = (lo >> 64) + hi;
        hi = 0;
    };
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = 0; j < i; ++j) {
            add(a[j], b[i - j]);
            add(q[j], m[i - j]);
        }
        add(a[i], b[0]);
        q[i] = (uint64_t)lo * m0inv;
        add(q[i], m[0]);  // the low word becomes zero
        nextColumn();
    }
    for (size_t i = n; i < 2 * n - 1; ++i) {
        for (size_t j = i - n + 1; j < n; ++j) {
            add(a[j], b[i - j]);
            add(q[j], m[i - j]);
        }
        r[i - n] = (uint64_t)lo;
        nextColumn();
    }
    finishColumns(r, lo, m, t, n);
}

// The same for a² with each cross product a[j]·a[k] (j < k) formed once and doubled.
template <size_t NT>
void montSqrColumns(uint64_t *r, const uint64_t *a, const uint64_t *m, uint64_t m0inv, uint64_t *t, size_t nr)
{
    const size_t n = NT ? NT : nr;
    uint64_t *q = t;
    u128 lo = 0, hi = 0;
    auto add = [&lo, &hi](uint64_t x, uint64_t y) {
        const u128 p = (u128)x * y;
        lo += (uint64_t)p;
        hi += (uint64_t)(p >> 64);
    };
    // Column i of a²: twice the cross products plus the square of a[i/2].
    auto squareColumn = [&](size_t i) {
        u128 crossLo = 0, crossHi = 0;
        const size_t start = i + 1 > n ? i + 1 - n : 0;
        for (size_t j = start; j < i - j; ++j) {
            const u128 p = (u128)a[j] * a[i - j];
            crossLo += (uint64_t)p;
            crossHi += (uint64_t)(p >> 64);
        }
        lo += crossLo << 1;
        hi += crossHi << 1;
        if ((i & 1) == 0)
            add(a[i / 2], a[i / 2]);
    };
    auto nextColumn = [&lo, &hi] {
        lo = (lo >> 64) + hi;
        hi = 0;
    };
    for (size_t i = 0; i < n; ++i) {
        squareColumn(i);
        for (size_t j = 0; j < i; ++j)
            add(q[j], m[i - j]);
        q[i] = (uint64_t)lo * m0inv;
        add(q[i], m[0]);
        nextColumn();
    }
    for (size_t i = n; i < 2 * n - 1; ++i) {
        squareColumn(i);
        for (size_t j = i - n + 1; j < n; ++j)
            add(q[j], m[i - j]);
        r[i - n] = (uint64_t)lo;
        nextColumn();
    }
    finishColumns(r, lo, m, t, n);
}

using MulFn = void (*)(uint64_t *, const uint64_t *, const uint64_t *, const uint64_t *, uint64_t, uint64_t *, size_t);
using SqrFn = void (*)(uint64_t *, const uint64_t *, const uint64_t *, uint64_t, uint64_t *, size_t);

MulFn fixedMul(size_t n)
{
    switch (n) {
    case 8: return montMulColumns<8>;
    case 16: return montMulColumns<16>;
    case 24: return montMulColumns<24>;
    case 32: return montMulColumns<32>;
    case 48: return montMulColumns<48>;
    case 64: return montMulColumns<64>;
    case 128: return montMulColumns<128>;
    default: return nullptr;
    }
}

SqrFn fixedSqr(size_t n)
{
    switch (n) {
    case 8: return montSqrColumns<8>;
    case 16: return montSqrColumns<16>;
    case 24: return montSqrColumns<24>;
    case 32: return montSqrColumns<32>;
    case 48: return montSqrColumns<48>;
    case 64: return montSqrColumns<64>;
    case 128: return montSqrColumns<128>;
    default: return nullptr;
    }
}

}  // namespace

bool RsaMontModulus::init(const uint64_t *m, size_t n)
{
    n = montLimbCount(m, n);
    if (n == 0 || (m[0] & 1) == 0 || (n == 1 && m[0] == 1))
        return false;
    m_n = n;
    m_fixedMul = fixedMul(n);
    m_fixedSqr = fixedSqr(n);
    m_mulxMul = montMulxFixedMul(n);
    m_mulxSqr = montMulxFixedSqr(n);
    m_mod.reset(n);
    std::memcpy(m_mod.data(), m, n * sizeof(uint64_t));
    // Newton iteration for m^-1 mod 2^64: each step doubles the correct low bits.
    uint64_t inv = m[0];
    for (int i = 0; i < 6; i++)
        inv *= 2 - m[0] * inv;
    m_n0 = 0 - inv;

    // R mod m: start from the top bit of m and double up to 2^(64n).
    const int topBits = 64 - __builtin_clzll(m[n - 1]);
    const size_t bits = (n - 1) * 64 + (size_t)topBits;
    MontLimbs v(n + 1);
    v[(bits - 1) / 64] = 1ULL << ((bits - 1) % 64);
    auto doubleMod = [&](MontLimbs &x) {
        uint64_t carry = 0;
        for (size_t i = 0; i < n; i++) {
            const uint64_t nc = x[i] >> 63;
            x[i] = (x[i] << 1) | carry;
            carry = nc;
        }
        subtractIfAbove(x.data(), carry, m_mod.data(), n, x.data());
    };
    for (size_t i = bits - 1; i < 64 * n; i++)
        doubleMod(v);
    m_one.reset(n);
    std::memcpy(m_one.data(), v.data(), n * sizeof(uint64_t));
    // R^2 mod m: 64n = t * 2^s; double R t times (2^t R), then s Montgomery squarings, each of
    // which doubles the power of two over R. t stays at 64 or more: a doubling costs n limb
    // steps, a squaring n^2, and a public-exponent power is only some twenty squarings itself.
    size_t t = 64 * n;
    int s = 0;
    while ((t & 1) == 0 && t > 64) {
        t >>= 1;
        s++;
    }
    for (size_t i = 0; i < t; i++)
        doubleMod(v);
    m_rr.reset(n);
    std::memcpy(m_rr.data(), v.data(), n * sizeof(uint64_t));
    for (int i = 0; i < s; i++)
        sqr(m_rr.data(), m_rr.data());
    return true;
}

bool RsaMontModulus::initFromMpInt(const mp_int &m)
{
    if (m.isNegative())
        return false;
    const size_t n = ((size_t)m.bitCount() + 63) / 64;
    if (n == 0)
        return false;
    MontLimbs limbs(n);
    if (!montLimbsFromMpInt(m, limbs.data(), n))
        return false;
    return init(limbs.data(), n);
}

void RsaMontModulus::sqr(const uint64_t *a, uint64_t *out) const
{
    if (montMulxUsable(m_n)) {
        if (m_mulxSqr && g_montFixed.load(std::memory_order_relaxed))
            m_mulxSqr(out, a, m_mod.data(), m_n0);
        else
            montSqrMulx(out, a, m_mod.data(), m_n0, m_n);
        return;
    }
    Scratch q(m_n);
    if (m_fixedSqr && g_montFixed.load(std::memory_order_relaxed))
        m_fixedSqr(out, a, m_mod.data(), m_n0, q.data(), m_n);
    else
        montSqrColumns<0>(out, a, m_mod.data(), m_n0, q.data(), m_n);
}

void RsaMontModulus::mul(const uint64_t *a, const uint64_t *b, uint64_t *out) const
{
    if (montMulxUsable(m_n)) {
        if (m_mulxMul && g_montFixed.load(std::memory_order_relaxed))
            m_mulxMul(out, a, b, m_mod.data(), m_n0);
        else
            montMulMulx(out, a, b, m_mod.data(), m_n0, m_n);
        return;
    }
    Scratch q(m_n);
    if (m_fixedMul && g_montFixed.load(std::memory_order_relaxed))
        m_fixedMul(out, a, b, m_mod.data(), m_n0, q.data(), m_n);
    else
        montMulColumns<0>(out, a, b, m_mod.data(), m_n0, q.data(), m_n);
}

void RsaMontModulus::toMont(const uint64_t *x, size_t xn, uint64_t *out) const
{
    const size_t n = m_n;
    MontLimbs chunk(n), part(n), acc(n);
    const size_t chunks = xn == 0 ? 1 : (xn + n - 1) / n;
    for (size_t k = chunks; k-- > 0;) {
        std::memset(chunk.data(), 0, n * sizeof(uint64_t));
        for (size_t i = 0; i < n && k * n + i < xn; i++)
            chunk[i] = x[k * n + i];
        mul(chunk.data(), m_rr.data(), part.data());  // chunk * R mod m
        if (k == chunks - 1) {
            std::memcpy(acc.data(), part.data(), n * sizeof(uint64_t));
        } else {
            mul(acc.data(), m_rr.data(), acc.data());  // acc * R
            addMod(acc.data(), part.data(), acc.data());
        }
    }
    std::memcpy(out, acc.data(), n * sizeof(uint64_t));
}

void RsaMontModulus::fromMont(const uint64_t *x, uint64_t *out) const
{
    MontLimbs one(m_n);
    one[0] = 1;
    mul(x, one.data(), out);
}

void RsaMontModulus::addMod(const uint64_t *a, const uint64_t *b, uint64_t *out) const
{
    Scratch ts(m_n);
    uint64_t *t = ts.data();
    uint64_t carry = 0;
    for (size_t i = 0; i < m_n; i++) {
        const u128 s = (u128)a[i] + b[i] + carry;
        t[i] = (uint64_t)s;
        carry = (uint64_t)(s >> 64);
    }
    subtractIfAbove(t, carry, m_mod.data(), m_n, out);
}

void RsaMontModulus::subMod(const uint64_t *a, const uint64_t *b, uint64_t *out) const
{
    Scratch ts(m_n);
    uint64_t *t = ts.data();
    uint64_t borrow = 0;
    for (size_t i = 0; i < m_n; i++) {
        const u128 s = (u128)a[i] - b[i] - borrow;
        t[i] = (uint64_t)s;
        borrow = (uint64_t)(s >> 64) & 1;
    }
    // Add m back when the difference went negative.
    const uint64_t mask = 0 - borrow;
    uint64_t carry = 0;
    for (size_t i = 0; i < m_n; i++) {
        const u128 s = (u128)t[i] + (m_mod[i] & mask) + carry;
        out[i] = (uint64_t)s;
        carry = (uint64_t)(s >> 64);
    }
}

void RsaMontModulus::powPublic(const uint64_t *base, size_t baseLen, const uint64_t *exp, size_t expLen,
                               uint64_t *out) const
{
    const size_t n = m_n;
    MontLimbs x(n), acc(n);
    toMont(base, baseLen, x.data());
    expLen = montLimbCount(exp, expLen);
    if (expLen == 0) {
        fromMont(m_one.data(), out);
        return;
    }
    std::memcpy(acc.data(), x.data(), n * sizeof(uint64_t));
    const int top = 63 - __builtin_clzll(exp[expLen - 1]);
    for (size_t li = expLen; li-- > 0;) {
        for (int b = (li == expLen - 1 ? top - 1 : 63); b >= 0; b--) {
            sqr(acc.data(), acc.data());
            if ((exp[li] >> b) & 1)
                mul(acc.data(), x.data(), acc.data());
        }
    }
    fromMont(acc.data(), out);
}

void RsaMontModulus::powSecret(const uint64_t *base, size_t baseLen, const uint64_t *exp, size_t expLen,
                               uint64_t *out) const
{
    constexpr unsigned kWindow = 5;
    constexpr size_t kEntries = 1u << kWindow;
    const size_t n = m_n;
    MontLimbs table(kEntries * n), acc(n), sel(n);
    std::memcpy(table.data(), m_one.data(), n * sizeof(uint64_t));
    toMont(base, baseLen, table.data() + n);
    for (size_t i = 2; i < kEntries; i++)
        mul(table.data() + (i - 1) * n, table.data() + n, table.data() + i * n);

    auto bitAt = [&](size_t pos) -> uint64_t { return pos < expLen * 64 ? (exp[pos / 64] >> (pos % 64)) & 1 : 0; };
    // Reads every entry and keeps the one at idx through a mask; four words at a time are
    // gathered in locals, so the selection never goes through memory between entries.
    auto lookup = [&](uint64_t idx) {
        uint64_t masks[kEntries];
        for (size_t e = 0; e < kEntries; e++)
            masks[e] = 0 - (((uint64_t)(e ^ idx) - 1) >> 63);
        const uint64_t *tab = table.data();
        uint64_t *out = sel.data();
        size_t i = 0;
        for (; i + 4 <= n; i += 4) {
            uint64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
            for (size_t e = 0; e < kEntries; e++) {
                const uint64_t *row = tab + e * n + i;
                s0 |= row[0] & masks[e];
                s1 |= row[1] & masks[e];
                s2 |= row[2] & masks[e];
                s3 |= row[3] & masks[e];
            }
            out[i] = s0;
            out[i + 1] = s1;
            out[i + 2] = s2;
            out[i + 3] = s3;
        }
        for (; i < n; i++) {
            uint64_t s0 = 0;
            for (size_t e = 0; e < kEntries; e++)
                s0 |= tab[e * n + i] & masks[e];
            out[i] = s0;
        }
    };
    const size_t bits = expLen * 64;
    const size_t windows = (bits + kWindow - 1) / kWindow;
    for (size_t w = windows; w-- > 0;) {
        uint64_t idx = 0;
        for (unsigned b = kWindow; b-- > 0;)
            idx = (idx << 1) | bitAt(w * kWindow + b);
        lookup(idx);
        if (w == windows - 1) {
            std::memcpy(acc.data(), sel.data(), n * sizeof(uint64_t));
            continue;
        }
        for (unsigned s = 0; s < kWindow; s++)
            sqr(acc.data(), acc.data());
        mul(acc.data(), sel.data(), acc.data());
    }
    fromMont(acc.data(), out);
}

bool RsaMontModulus::inverse(const uint64_t *a, uint64_t *out) const
{
    const size_t n = m_n;
    const uint64_t *m = m_mod.data();
    MontLimbs u(n), v(n), x1(n), x2(n);
    std::memcpy(u.data(), a, n * sizeof(uint64_t));
    std::memcpy(v.data(), m, n * sizeof(uint64_t));
    size_t ul = montLimbCount(u.data(), n), vl = n;
    if (ul == 0 || montCompare(a, m, n) >= 0)
        return false;
    x1[0] = 1;
    // Invariants: x1 * a = u and x2 * a = v (mod m); v stays odd.
    for (;;) {
        makeOdd(u.data(), ul, x1.data(), m, m_n0, n);
        const size_t l = ul > vl ? ul : vl;
        if (montCompare(u.data(), v.data(), l) >= 0) {
            uint64_t borrow = 0;
            for (size_t i = 0; i < l; i++) {
                const u128 s = (u128)u[i] - v[i] - borrow;
                u[i] = (uint64_t)s;
                borrow = (uint64_t)(s >> 64) & 1;
            }
            ul = montLimbCount(u.data(), l);
            subMod(x1.data(), x2.data(), x1.data());
            if (ul == 0)
                break;
        } else {
            uint64_t borrow = 0;
            for (size_t i = 0; i < l; i++) {
                const u128 s = (u128)v[i] - u[i] - borrow;
                v[i] = (uint64_t)s;
                borrow = (uint64_t)(s >> 64) & 1;
            }
            vl = montLimbCount(v.data(), l);
            subMod(x2.data(), x1.data(), x2.data());
            makeOdd(v.data(), vl, x2.data(), m, m_n0, n);
        }
    }
    // v is the gcd.
    if (vl != 1 || v[0] != 1)
        return false;
    std::memcpy(out, x2.data(), n * sizeof(uint64_t));
    return true;
}
