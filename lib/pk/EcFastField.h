// Fixed-limb arithmetic shared by the curve files: limb arrays of N 64-bit words, their byte
// forms and masked selections, and Montgomery fields over any odd modulus (CIOS products with
// 128-bit accumulators, masked final subtractions), which hold every curve's scalars and the
// fields of the curves without a special prime.
//
// Everything here has internal linkage: each curve file that includes it has its own copy, so
// the compiler inlines and specialises as freely as within one file.
#pragma once
#include <cstdint>
#include <cstring>

#include "foundation/ByteOrder.h"
#include "foundation/SecureWipe.h"
#include "pk/EcP256Mulx.h"
#include "pk/mp_int.h"

namespace ecfast {
namespace {

using u128 = unsigned __int128;

// The field steps are small and called millions of times: inlined into the point formulas, their
// limb loops unrolled. Sanitizer builds keep them as calls: instrumented, the unrolled and
// inlined formulas take the compiler minutes.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORVANE_EC_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORVANE_EC_SANITIZED 1
#endif
#endif
#ifdef ORVANE_EC_SANITIZED
#define ORVANE_EC_INLINE inline
#define ORVANE_EC_UNROLL
#else
#define ORVANE_EC_INLINE __attribute__((always_inline)) inline
#define ORVANE_EC_UNROLL _Pragma("GCC unroll 10")
#endif

// All-ones when v is 0, else 0: v must be below 2^63.
inline uint64_t maskIfZero(uint64_t v) { return ((v - 1) >> 63) * ~(uint64_t)0; }

template <int N>
struct Fe {
    uint64_t v[N];
};

// Zero-extended big-endian bytes into limbs.
template <int N>
void fromBytes(Fe<N> &r, const unsigned char *b, size_t n)
{
    std::memset(r.v, 0, sizeof r.v);
    if (n % 8 == 0 && n <= 8 * (size_t)N) {  // whole words
        for (size_t j = 0; j < n / 8; ++j)
            r.v[j] = load64be(b + n - 8 * (j + 1));
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        const size_t bit = (n - 1 - i) * 8;
        r.v[bit / 64] |= (uint64_t)b[i] << (bit % 64);
    }
}

template <int N>
void toBytes(const Fe<N> &a, unsigned char *b, size_t n)
{
    if (n % 8 == 0 && n <= 8 * (size_t)N) {
        for (size_t j = 0; j < n / 8; ++j)
            store64be(b + n - 8 * (j + 1), a.v[j]);
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        const size_t bit = (n - 1 - i) * 8;
        b[i] = (unsigned char)(a.v[bit / 64] >> (bit % 64));
    }
}

// 1 when a < b.
template <int N>
uint64_t lessThan(const Fe<N> &a, const Fe<N> &b)
{
    uint64_t borrow = 0;
    ORVANE_EC_UNROLL
    for (int i = 0; i < N; ++i) {
        const u128 d = (u128)a.v[i] - b.v[i] - borrow;
        borrow = (uint64_t)(d >> 64) & 1;
    }
    return borrow;
}

template <int N>
uint64_t isZero(const Fe<N> &a)
{
    uint64_t acc = 0;
    ORVANE_EC_UNROLL
    for (int i = 0; i < N; ++i)
        acc |= a.v[i];
    return (uint64_t)((acc | (0 - acc)) >> 63) ^ 1;
}

template <int N>
void cmov(Fe<N> &r, const Fe<N> &a, uint64_t mask)
{
    ORVANE_EC_UNROLL
    for (int i = 0; i < N; ++i)
        r.v[i] ^= mask & (r.v[i] ^ a.v[i]);
}

template <int N>
uint64_t equalMask(const Fe<N> &a, const Fe<N> &b)
{
    uint64_t acc = 0;
    ORVANE_EC_UNROLL
    for (int i = 0; i < N; ++i)
        acc |= a.v[i] ^ b.v[i];
    return 0 - ((uint64_t)((acc | (0 - acc)) >> 63) ^ 1);
}

// t = a·b, 2N limbs.
template <int N>
ORVANE_EC_INLINE void mulWide(uint64_t *t, const Fe<N> &a, const Fe<N> &b)
{
    ORVANE_EC_UNROLL
    for (int i = 0; i < N; ++i) {
        uint64_t carry = 0;
        ORVANE_EC_UNROLL
        for (int j = 0; j < N; ++j) {
            const u128 x = (u128)a.v[j] * b.v[i] + (i == 0 ? 0 : t[i + j]) + carry;
            t[i + j] = (uint64_t)x;
            carry = (uint64_t)(x >> 64);
        }
        t[i + N] = carry;
    }
}

// t = a², 2N limbs: the cross products once, doubled, plus the squares of the limbs.
template <int N>
ORVANE_EC_INLINE void sqrWide(uint64_t *t, const Fe<N> &a)
{
    ORVANE_EC_UNROLL
    for (int i = 0; i < 2 * N; ++i)
        t[i] = 0;
    ORVANE_EC_UNROLL
    for (int i = 0; i < N - 1; ++i) {
        uint64_t carry = 0;
        ORVANE_EC_UNROLL
        for (int j = i + 1; j < N; ++j) {
            const u128 x = (u128)a.v[i] * a.v[j] + t[i + j] + carry;
            t[i + j] = (uint64_t)x;
            carry = (uint64_t)(x >> 64);
        }
        t[i + N] = carry;
    }
    // The cross sum is below a²/2: doubling it stays within 2N limbs.
    ORVANE_EC_UNROLL
    for (int i = 2 * N - 1; i > 0; --i)
        t[i] = (t[i] << 1) | (t[i - 1] >> 63);
    t[0] <<= 1;
    uint64_t carry = 0;
    ORVANE_EC_UNROLL
    for (int i = 0; i < N; ++i) {
        const u128 sq = (u128)a.v[i] * a.v[i];
        u128 x = (u128)t[2 * i] + (uint64_t)sq + carry;
        t[2 * i] = (uint64_t)x;
        x = (u128)t[2 * i + 1] + (uint64_t)(sq >> 64) + (uint64_t)(x >> 64);
        t[2 * i + 1] = (uint64_t)x;
        carry = (uint64_t)(x >> 64);
    }
}

// Width-w non-adjacent form of a public scalar of `bytes` big-endian bytes (at most 8N), least
// significant digit first: every non-zero digit is odd and below 2^(w-1) in magnitude. Returns
// the length (at most 8·bytes + 1). Variable time: public scalars only.
template <int N>
int wnafDigits(int8_t *digits, const unsigned char *k, size_t bytes, int w)
{
    Fe<N> kf;
    fromBytes(kf, k, bytes);
    uint64_t v[N + 1];
    for (int i = 0; i < N; ++i)
        v[i] = kf.v[i];
    v[N] = 0;
    const int64_t full = (int64_t)1 << w, half = full >> 1;
    int len = 0;
    for (;;) {
        uint64_t any = 0;
        for (int i = 0; i <= N; ++i)
            any |= v[i];
        if (!any)
            break;
        int d = 0;
        if (v[0] & 1) {
            int64_t m = (int64_t)(v[0] & (uint64_t)(full - 1));
            if (m >= half)
                m -= full;
            d = (int)m;
            // v -= d: d is odd, |d| < 2^(w-1), and v ≡ d mod 2^w, so the low w bits clear.
            if (m > 0) {
                uint64_t borrow = (uint64_t)m;
                for (int i = 0; i <= N && borrow; ++i) {
                    const uint64_t before = v[i];
                    v[i] -= borrow;
                    borrow = before < borrow ? 1 : 0;
                }
            } else {
                uint64_t carry = (uint64_t)(-m);
                for (int i = 0; i <= N && carry; ++i) {
                    v[i] += carry;
                    carry = v[i] < carry ? 1 : 0;
                }
            }
        }
        digits[len++] = (int8_t)d;
        for (int i = 0; i < N; ++i)
            v[i] = (v[i] >> 1) | (v[i + 1] << 63);
        v[N] >>= 1;
    }
    return len;
}

// r = a^(2^n) for n >= 1, on a field F with a static sqr (the runs of squarings of an inversion).
template <class F, class E>
void sqrTimes(E &r, const E &a, int n)
{
    F::sqr(r, a);
    for (int i = 1; i < n; ++i)
        F::sqr(r, r);
}

// How a field reduces its double-width products. Generic keeps elements in Montgomery form
// (R = 2^(64N)); K256 (2^256 - 2^32 - 977) keeps them plain, folding the high half onto the low
// one, so its "Montgomery form" is the value itself (one = R = 1). Mulx is Generic on four limbs
// with its products on MULX and ADX (only where the CPU has them): the same values.
enum class FieldKind { Generic, K256, Mulx };

// Arithmetic modulo an odd m below 2^(64N). Every result is fully reduced (below m), so
// comparisons and byte output need no further step.
template <int N, FieldKind kKind = FieldKind::Generic>
struct Mont {
    static constexpr bool kPlain = kKind == FieldKind::K256;
    static_assert(kKind == FieldKind::Generic || N == 4, "a special field needs its own limb count");
#ifndef ORVANE_EC_P256_MULX
    static_assert(kKind != FieldKind::Mulx, "MULX products need x86-64");
#endif

    Fe<N> m{};
    uint64_t inv = 0;  // -1/m mod 2^64
    Fe<N> one{};       // R mod m
    Fe<N> rr{};        // R^2 mod m
    Fe<N> mMinus2{};   // the Fermat exponent

    bool init(const char *hex)
    {
        mp_int mv, r, t;
        if (!mv.loadRadixString(hex, 16) || mv.isZero())
            return false;
        unsigned char buf[8 * N];
        if (mv.unsignedByteCount() > sizeof buf)
            return false;
        std::memset(buf, 0, sizeof buf);
        const uint32_t n = mv.unsignedByteCount();
        mv.toUnsignedByteArray(buf + sizeof buf - n);
        fromBytes(m, buf, sizeof buf);
        uint64_t x = 1;  // Newton: x = 1/m[0] mod 2^64
        for (int i = 0; i < 7; ++i)
            x *= 2 - m.v[0] * x;
        inv = 0 - x;
        if (r.setPowerOfTwo(64 * N) != mpOk || r.mod(mv, t) != mpOk)
            return false;
        if (!loadMp(one, t))
            return false;
        if (t.mulMod(t, mv, r) != mpOk || !loadMp(rr, r))
            return false;
        if (mv.subDigit(2, t) != mpOk || !loadMp(mMinus2, t))
            return false;
        if constexpr (kPlain) {
            one = Fe<N>{};
            one.v[0] = 1;
            rr = one;
        }
        return true;
    }

    static bool loadMp(Fe<N> &out, const mp_int &v)
    {
        unsigned char buf[8 * N];
        const uint32_t n = v.unsignedByteCount();
        if (n > sizeof buf)
            return false;
        std::memset(buf, 0, sizeof buf);
        v.toUnsignedByteArray(buf + sizeof buf - n);
        fromBytes(out, buf, sizeof buf);
        return true;
    }

    // r = t - m when t (with its extra top word hi) is not below m, else t.
    ORVANE_EC_INLINE void finalSub(Fe<N> &r, const uint64_t *t, uint64_t hi) const
    {
        Fe<N> d;
        uint64_t borrow = 0;
        ORVANE_EC_UNROLL
        for (int i = 0; i < N; ++i) {
            const u128 x = (u128)t[i] - m.v[i] - borrow;
            d.v[i] = (uint64_t)x;
            borrow = (uint64_t)(x >> 64) & 1;
        }
        const uint64_t useD = 0 - (hi | (borrow ^ 1));
        ORVANE_EC_UNROLL
        for (int i = 0; i < N; ++i)
            r.v[i] = (d.v[i] & useD) | (t[i] & ~useD);
    }

    // 2^256 ≡ 2^32 + 977: the high half times that constant is added to the low half; the
    // 34-bit overflow is folded the same way, and a last carry out of bit 256 once more (the
    // value under it is then small, so that addition cannot carry).
    ORVANE_EC_INLINE void reduceK256(Fe<N> &r, const uint64_t *t) const
    {
        constexpr uint64_t kFold = 0x1000003D1;
        uint64_t s[N];
        uint64_t carry = 0;
        ORVANE_EC_UNROLL
        for (int i = 0; i < N; ++i) {
            const u128 x = (u128)t[N + i] * kFold + t[i] + carry;
            s[i] = (uint64_t)x;
            carry = (uint64_t)(x >> 64);
        }
        u128 x = (u128)carry * kFold + s[0];
        s[0] = (uint64_t)x;
        carry = (uint64_t)(x >> 64);
        ORVANE_EC_UNROLL
        for (int i = 1; i < N; ++i) {
            x = (u128)s[i] + carry;
            s[i] = (uint64_t)x;
            carry = (uint64_t)(x >> 64);
        }
        carry = kFold & (0 - carry);
        ORVANE_EC_UNROLL
        for (int i = 0; i < N; ++i) {
            x = (u128)s[i] + carry;
            s[i] = (uint64_t)x;
            carry = (uint64_t)(x >> 64);
        }
        finalSub(r, s, 0);
    }

    // Montgomery reduction of a 2N-limb t below m·R.
    ORVANE_EC_INLINE void reduceMont(Fe<N> &r, uint64_t *t) const
    {
        uint64_t extra = 0;
        ORVANE_EC_UNROLL
        for (int i = 0; i < N; ++i) {
            const uint64_t u = t[i] * inv;
            uint64_t carry = 0;
            ORVANE_EC_UNROLL
            for (int j = 0; j < N; ++j) {
                const u128 x = (u128)u * m.v[j] + t[i + j] + carry;
                t[i + j] = (uint64_t)x;
                carry = (uint64_t)(x >> 64);
            }
            const u128 x = (u128)t[i + N] + carry + extra;
            t[i + N] = (uint64_t)x;
            extra = (uint64_t)(x >> 64);
        }
        finalSub(r, t + N, extra);
    }

    ORVANE_EC_INLINE void reduceWide(Fe<N> &r, uint64_t *t) const
    {
        if constexpr (kKind == FieldKind::K256) {
            reduceK256(r, t);
        } else {
            reduceMont(r, t);
        }
    }

    ORVANE_EC_INLINE void mul(Fe<N> &r, const Fe<N> &a, const Fe<N> &b) const
    {
#ifdef ORVANE_EC_P256_MULX
        if constexpr (kKind == FieldKind::Mulx) {
            ecp256mulx::montMulMod(r.v, a.v, b.v, m.v, inv);
            return;
        }
#endif
        if constexpr (kKind == FieldKind::K256) {
            uint64_t t[2 * N + 1];
            mulWide(t, a, b);
            reduceWide(r, t);
            return;
        }
        uint64_t t[N + 2];
        ORVANE_EC_UNROLL
        for (int i = 0; i < N + 2; ++i)
            t[i] = 0;
        ORVANE_EC_UNROLL
        for (int i = 0; i < N; ++i) {
            uint64_t carry = 0;
            const uint64_t bi = b.v[i];
            ORVANE_EC_UNROLL
            for (int j = 0; j < N; ++j) {
                const u128 x = (u128)a.v[j] * bi + t[j] + carry;
                t[j] = (uint64_t)x;
                carry = (uint64_t)(x >> 64);
            }
            u128 x = (u128)t[N] + carry;
            t[N] = (uint64_t)x;
            t[N + 1] = (uint64_t)(x >> 64);
            const uint64_t u = t[0] * inv;
            x = (u128)u * m.v[0] + t[0];
            carry = (uint64_t)(x >> 64);
            ORVANE_EC_UNROLL
            for (int j = 1; j < N; ++j) {
                x = (u128)u * m.v[j] + t[j] + carry;
                t[j - 1] = (uint64_t)x;
                carry = (uint64_t)(x >> 64);
            }
            x = (u128)t[N] + carry;
            t[N - 1] = (uint64_t)x;
            t[N] = t[N + 1] + (uint64_t)(x >> 64);
        }
        finalSub(r, t, t[N]);
    }

    ORVANE_EC_INLINE void sqr(Fe<N> &r, const Fe<N> &a) const
    {
        if constexpr (kKind == FieldKind::Mulx) {
            mul(r, a, a);
            return;
        }
        uint64_t t[2 * N + 1];
        sqrWide(t, a);
        reduceWide(r, t);
    }

    ORVANE_EC_INLINE void add(Fe<N> &r, const Fe<N> &a, const Fe<N> &b) const
    {
        uint64_t t[N];
        uint64_t carry = 0;
        ORVANE_EC_UNROLL
        for (int i = 0; i < N; ++i) {
            const u128 x = (u128)a.v[i] + b.v[i] + carry;
            t[i] = (uint64_t)x;
            carry = (uint64_t)(x >> 64);
        }
        finalSub(r, t, carry);
    }

    ORVANE_EC_INLINE void sub(Fe<N> &r, const Fe<N> &a, const Fe<N> &b) const
    {
        uint64_t borrow = 0;
        Fe<N> t;
        ORVANE_EC_UNROLL
        for (int i = 0; i < N; ++i) {
            const u128 x = (u128)a.v[i] - b.v[i] - borrow;
            t.v[i] = (uint64_t)x;
            borrow = (uint64_t)(x >> 64) & 1;
        }
        const uint64_t mask = 0 - borrow;
        uint64_t carry = 0;
        ORVANE_EC_UNROLL
        for (int i = 0; i < N; ++i) {
            const u128 x = (u128)t.v[i] + (m.v[i] & mask) + carry;
            r.v[i] = (uint64_t)x;
            carry = (uint64_t)(x >> 64);
        }
    }

    void toMont(Fe<N> &r, const Fe<N> &a) const { mul(r, a, rr); }
    void fromMont(Fe<N> &r, const Fe<N> &a) const
    {
        Fe<N> unit{};
        unit.v[0] = 1;
        mul(r, a, unit);
    }

    // r = a^(m-2) = a^-1 for prime m (0 stays 0), by a sliding window over the exponent: odd
    // powers up to a^(2^kInvWindow - 1), then one product per window. The exponent is public:
    // the sequence of products depends on m only.
    void invert(Fe<N> &r, const Fe<N> &a) const
    {
        constexpr int kInvWindow = 5;
        Fe<N> odd[1 << (kInvWindow - 1)], a2;
        odd[0] = a;
        sqr(a2, a);
        for (int i = 1; i < (1 << (kInvWindow - 1)); ++i)
            mul(odd[i], odd[i - 1], a2);
        auto bit = [this](int i) { return (int)(mMinus2.v[i / 64] >> (i % 64)) & 1; };
        int top = 64 * N - 1;
        while (top > 0 && !bit(top))
            --top;
        Fe<N> acc = one;
        bool started = false;
        for (int i = top; i >= 0;) {
            if (!bit(i)) {
                if (started)
                    sqr(acc, acc);
                --i;
                continue;
            }
            // The longest window [lo, i] of at most kInvWindow bits that ends in a 1.
            int lo = i - kInvWindow + 1 < 0 ? 0 : i - kInvWindow + 1;
            while (!bit(lo))
                ++lo;
            int w = 0;
            for (int j = i; j >= lo; --j)
                w = (w << 1) | bit(j);
            if (started) {
                for (int j = i; j >= lo; --j)
                    sqr(acc, acc);
                mul(acc, acc, odd[w >> 1]);
            } else {
                acc = odd[w >> 1];
                started = true;
            }
            i = lo - 1;
        }
        r = acc;
        secureWipe(odd, sizeof odd);
        secureWipe(&a2, sizeof a2);
        secureWipe(&acc, sizeof acc);
    }
};

// ECDSA's s = (e + r·d)·k^-1 mod n from big-endian scalars of `bytes` bytes, in the Montgomery
// scalar field fn. invertK(kinv, kf) leaves the Montgomery form of k^-1 in kinv (it may change
// kf). False when an input is not below n or s is 0; every secret intermediate is wiped.
template <int N, class F, class InvertK>
bool ecdsaSignScalar(const F &fn, size_t bytes, const unsigned char *k, const unsigned char *e,
                     const unsigned char *r, const unsigned char *d, unsigned char *s, InvertK invertK)
{
    Fe<N> kf, ef, rf, df;
    fromBytes(kf, k, bytes);
    fromBytes(ef, e, bytes);
    fromBytes(rf, r, bytes);
    fromBytes(df, d, bytes);
    const uint64_t inRange = lessThan(kf, fn.m) & lessThan(ef, fn.m) & lessThan(rf, fn.m) & lessThan(df, fn.m);
    if (!inRange) {  // a property of the caller's input sizes, not a secret
        secureWipe(&kf, sizeof kf);
        secureWipe(&df, sizeof df);
        return false;
    }
    Fe<N> kinv, t, u;
    invertK(kinv, kf);
    fn.toMont(df, df);
    fn.mul(t, rf, df);   // r·d (plain: one Montgomery factor cancels)
    fn.add(t, t, ef);    // e + r·d
    fn.mul(u, t, kinv);  // (e + r·d)·k^-1
    toBytes(u, s, bytes);
    const bool ok = !isZero(u);
    secureWipe(&kf, sizeof kf);
    secureWipe(&df, sizeof df);
    secureWipe(&kinv, sizeof kinv);
    secureWipe(&t, sizeof t);
    secureWipe(&u, sizeof u);
    return ok;
}

}  // namespace
}  // namespace ecfast
