// Montgomery multiplication (CIOS, 64-bit limbs with 128-bit products), conversions into and
// out of the Montgomery form, the two exponentiations and the blinding inverse.
#include "pk/RsaMontgomery.h"

#include <atomic>
#include <cstring>

#include "foundation/SecureWipe.h"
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

// out = t - m when t (n limbs plus the top word `hi`) is at least m, else t; no branch on t.
inline void subtractIfAbove(const uint64_t *t, uint64_t hi, const uint64_t *m, size_t n, uint64_t *out)
{
    uint64_t d[kMontMaxLimbs];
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
    uint64_t t[kMontMaxLimbs + 1];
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

// Fused CIOS for a fixed limb count: each row adds a * b[i] and q * m in one pass, so the
// compiler keeps the row in registers and unrolls it.
template <size_t N>
void montMulFixed(const uint64_t *a, const uint64_t *b, const uint64_t *m, uint64_t n0, uint64_t *out)
{
    uint64_t t[N + 1] = {};
    for (size_t i = 0; i < N; i++) {
        const uint64_t bi = b[i];
        u128 p = (u128)a[0] * bi + t[0];
        const uint64_t lo = (uint64_t)p;
        uint64_t c1 = (uint64_t)(p >> 64);
        const uint64_t q = lo * n0;
        u128 r = (u128)q * m[0] + lo;
        uint64_t c2 = (uint64_t)(r >> 64);
        for (size_t j = 1; j < N; j++) {
            p = (u128)a[j] * bi + t[j] + c1;
            c1 = (uint64_t)(p >> 64);
            r = (u128)q * m[j] + (uint64_t)p + c2;
            c2 = (uint64_t)(r >> 64);
            t[j - 1] = (uint64_t)r;
        }
        const u128 top = (u128)t[N] + c1 + c2;
        t[N - 1] = (uint64_t)top;
        t[N] = (uint64_t)(top >> 64);
    }
    subtractIfAbove(t, t[N], m, N, out);
}

// Squaring with each cross product computed once, then a separate Montgomery reduction.
template <size_t N>
void montSqrFixed(const uint64_t *a, const uint64_t *m, uint64_t n0, uint64_t *out)
{
    uint64_t t[2 * N + 1] = {};
    for (size_t i = 0; i + 1 < N; i++) {
        uint64_t c = 0;
        for (size_t j = i + 1; j < N; j++) {
            const u128 p = (u128)a[i] * a[j] + t[i + j] + c;
            t[i + j] = (uint64_t)p;
            c = (uint64_t)(p >> 64);
        }
        t[i + N] = c;
    }
    t[2 * N - 1] = t[2 * N - 2] >> 63;
    for (size_t i = 2 * N - 2; i > 0; i--)
        t[i] = (t[i] << 1) | (t[i - 1] >> 63);
    t[0] <<= 1;
    uint64_t c = 0;
    for (size_t i = 0; i < N; i++) {
        const u128 p = (u128)a[i] * a[i] + t[2 * i] + c;
        t[2 * i] = (uint64_t)p;
        const u128 p2 = (u128)t[2 * i + 1] + (uint64_t)(p >> 64);
        t[2 * i + 1] = (uint64_t)p2;
        c = (uint64_t)(p2 >> 64);
    }
    uint64_t carryIn = 0;
    for (size_t i = 0; i < N; i++) {
        const uint64_t q = t[i] * n0;
        uint64_t cc = 0;
        for (size_t j = 0; j < N; j++) {
            const u128 p = (u128)q * m[j] + t[i + j] + cc;
            t[i + j] = (uint64_t)p;
            cc = (uint64_t)(p >> 64);
        }
        const u128 s = (u128)t[i + N] + cc + carryIn;
        t[i + N] = (uint64_t)s;
        carryIn = (uint64_t)(s >> 64);
    }
    subtractIfAbove(t + N, carryIn, m, N, out);
}

using MulFn = void (*)(const uint64_t *, const uint64_t *, const uint64_t *, uint64_t, uint64_t *);
using SqrFn = void (*)(const uint64_t *, const uint64_t *, uint64_t, uint64_t *);

MulFn fixedMul(size_t n)
{
    switch (n) {
    case 8: return montMulFixed<8>;
    case 16: return montMulFixed<16>;
    case 24: return montMulFixed<24>;
    case 32: return montMulFixed<32>;
    case 48: return montMulFixed<48>;
    case 64: return montMulFixed<64>;
    case 128: return montMulFixed<128>;
    default: return nullptr;
    }
}

SqrFn fixedSqr(size_t n)
{
    switch (n) {
    case 8: return montSqrFixed<8>;
    case 16: return montSqrFixed<16>;
    case 24: return montSqrFixed<24>;
    case 32: return montSqrFixed<32>;
    case 48: return montSqrFixed<48>;
    case 64: return montSqrFixed<64>;
    case 128: return montSqrFixed<128>;
    default: return nullptr;
    }
}

}  // namespace

bool RsaMontModulus::init(const uint64_t *m, size_t n)
{
    n = montLimbCount(m, n);
    if (n == 0 || n > kMontMaxLimbs || (m[0] & 1) == 0 || (n == 1 && m[0] == 1))
        return false;
    m_n = n;
    m_fixedMul = fixedMul(n);
    m_fixedSqr = fixedSqr(n);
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
    // which doubles the power of two over R.
    size_t t = 64 * n;
    int s = 0;
    while ((t & 1) == 0) {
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
    if (n == 0 || n > kMontMaxLimbs)
        return false;
    MontLimbs limbs(n);
    if (!montLimbsFromMpInt(m, limbs.data(), n))
        return false;
    return init(limbs.data(), n);
}

void RsaMontModulus::sqr(const uint64_t *a, uint64_t *out) const
{
    if (m_fixedSqr && g_montFixed.load(std::memory_order_relaxed)) {
        m_fixedSqr(a, m_mod.data(), m_n0, out);
        return;
    }
    mul(a, a, out);
}

void RsaMontModulus::mul(const uint64_t *a, const uint64_t *b, uint64_t *out) const
{
    if (m_fixedMul && g_montFixed.load(std::memory_order_relaxed)) {
        m_fixedMul(a, b, m_mod.data(), m_n0, out);
        return;
    }
    const size_t n = m_n;
    const uint64_t *m = m_mod.data();
    uint64_t t[kMontMaxLimbs + 2];
    std::memset(t, 0, (n + 2) * sizeof(uint64_t));
    for (size_t i = 0; i < n; i++) {
        const uint64_t bi = b[i];
        u128 c = 0;
        for (size_t j = 0; j < n; j++) {
            c += (u128)a[j] * bi + t[j];
            t[j] = (uint64_t)c;
            c >>= 64;
        }
        c += t[n];
        t[n] = (uint64_t)c;
        t[n + 1] = (uint64_t)(c >> 64);
        const uint64_t q = t[0] * m_n0;
        c = (u128)q * m[0] + t[0];
        c >>= 64;
        for (size_t j = 1; j < n; j++) {
            c += (u128)q * m[j] + t[j];
            t[j - 1] = (uint64_t)c;
            c >>= 64;
        }
        c += t[n];
        t[n - 1] = (uint64_t)c;
        t[n] = t[n + 1] + (uint64_t)(c >> 64);
    }
    subtractIfAbove(t, t[n], m, n, out);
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
    uint64_t t[kMontMaxLimbs];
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
    uint64_t t[kMontMaxLimbs];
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
    // Reads every entry and keeps the one at idx through a mask.
    auto lookup = [&](uint64_t idx) {
        std::memset(sel.data(), 0, n * sizeof(uint64_t));
        for (size_t e = 0; e < kEntries; e++) {
            const uint64_t mask = 0 - (((uint64_t)(e ^ idx) - 1) >> 63);
            const uint64_t *row = table.data() + e * n;
            for (size_t i = 0; i < n; i++)
                sel[i] |= row[i] & mask;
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
