// Fixed-limb curve arithmetic: Montgomery fields over p and n per curve (CIOS products with
// 128-bit accumulators, masked final subtractions) and the complete addition and doubling
// formulas of Renes, Costello and Batina for short Weierstrass curves of odd order, used for
// every secret scalar but those times an arbitrary point on a = -3 curves, which take a
// constant-time window on Jacobian coordinates (cheaper doublings). Verification, whose scalars
// and points are public, runs an interleaved wNAF on Jacobian coordinates, which branches on
// its inputs. Each curve's constants and base-point tables are built once, on first use.
//
// Included only by the source files of the curve factories (EcFastCurve.h), one instantiation
// each. Everything here has internal linkage: each of those files has its own copy, so the
// compiler inlines and specialises as freely as within one file.
#pragma once
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "foundation/SecureWipe.h"
#include "pk/EcFastCurve.h"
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


constexpr int kWindowBits = 4;
// wNAF widths of verification: the generator's odd multiples are built once, Q's per call.
constexpr int kGWindow = 7;
constexpr int kQWindow = 5;
constexpr int kWindowSize = 1 << kWindowBits;
// The base point's table: signed digits of kCombBits bits, so each row holds 1..kCombRow
// multiples and one mixed addition per digit builds k·G.
constexpr int kCombBits = 6;
constexpr int kCombRow = 1 << (kCombBits - 1);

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
    for (size_t i = 0; i < n; ++i) {
        const size_t bit = (n - 1 - i) * 8;
        r.v[bit / 64] |= (uint64_t)b[i] << (bit % 64);
    }
}

template <int N>
void toBytes(const Fe<N> &a, unsigned char *b, size_t n)
{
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

// How a field reduces its double-width products. Generic and P256 keep elements in Montgomery
// form (R = 2^(64N)); P521 (2^521 - 1) and K256 (2^256 - 2^32 - 977) keep them plain, folding
// the high half onto the low one, so their "Montgomery form" is the value itself (one = R = 1).
// P256Mulx is P256 with its products on MULX and ADX: the same values.
enum class FieldKind { Generic, P256, P256Mulx, P521, K256 };

// Arithmetic modulo an odd m below 2^(64N). Every result is fully reduced (below m), so
// comparisons and byte output need no further step.
template <int N, FieldKind kKind = FieldKind::Generic>
struct Mont {
    static constexpr bool kPlain = kKind == FieldKind::P521 || kKind == FieldKind::K256;
    static_assert(kKind == FieldKind::Generic || (kKind == FieldKind::P521 ? N == 9 : N == 4),
                  "a special field needs its own limb count");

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

    // The P-256 prime 2^256 - 2^224 + 2^192 + 2^96 - 1 has -1/p mod 2^64 = 1, so each
    // reduction round adds u·p for u = the low limb, and u·p's limbs are shifts of u (p's limbs
    // are 2^64 - 1, 2^32 - 1, 0 and 2^64 - 2^32 + 1): Montgomery reduction without
    // multiplications. t holds 9 limbs, the product in the low 8.
    ORVANE_EC_INLINE void reduceP256(Fe<N> &r, uint64_t *t) const
    {
        t[8] = 0;
        ORVANE_EC_UNROLL
        for (int i = 0; i < 4; ++i) {
            const uint64_t u = t[i];
            // t[i] + u·(2^64 - 1) = u·2^64: the limb clears and u carries, which with
            // u·(2^32 - 1) at the next limb makes u·2^32 there.
            u128 x = (u128)t[i + 1] + ((u128)u << 32);
            t[i + 1] = (uint64_t)x;
            x = (u128)t[i + 2] + (uint64_t)(x >> 64);
            t[i + 2] = (uint64_t)x;
            // u·(2^64 - 2^32 + 1) plus what came in stays below 2^128.
            x = (u128)t[i + 3] + ((u128)u << 64) - ((u128)u << 32) + u + (uint64_t)(x >> 64);
            t[i + 3] = (uint64_t)x;
            uint64_t c = (uint64_t)(x >> 64);
            ORVANE_EC_UNROLL
            for (int j = i + 4; j < 9; ++j) {
                x = (u128)t[j] + c;
                t[j] = (uint64_t)x;
                c = (uint64_t)(x >> 64);
            }
        }
        finalSub(r, t + 4, t[8]);
    }

    // 2^521 ≡ 1: the bits from 521 up are added to the low 521, twice (the first sum may reach
    // bit 521), which leaves a value of at most p + 1.
    ORVANE_EC_INLINE void reduceP521(Fe<N> &r, const uint64_t *t) const
    {
        uint64_t s[N];
        uint64_t carry = 0;
        ORVANE_EC_UNROLL
        for (int i = 0; i < N; ++i) {
            const uint64_t lo = i == N - 1 ? t[i] & 0x1FF : t[i];
            const uint64_t hi = (t[N - 1 + i] >> 9) | (t[N + i] << 55);
            const u128 x = (u128)lo + hi + carry;
            s[i] = (uint64_t)x;
            carry = (uint64_t)(x >> 64);
        }
        carry = s[N - 1] >> 9;
        s[N - 1] &= 0x1FF;
        ORVANE_EC_UNROLL
        for (int i = 0; i < N; ++i) {
            const u128 x = (u128)s[i] + carry;
            s[i] = (uint64_t)x;
            carry = (uint64_t)(x >> 64);
        }
        finalSub(r, s, 0);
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
        if constexpr (kKind == FieldKind::P256 || kKind == FieldKind::P256Mulx) {
            reduceP256(r, t);
        } else if constexpr (kKind == FieldKind::P521) {
            reduceP521(r, t);
        } else if constexpr (kKind == FieldKind::K256) {
            reduceK256(r, t);
        } else {
            reduceMont(r, t);
        }
    }

    ORVANE_EC_INLINE void mul(Fe<N> &r, const Fe<N> &a, const Fe<N> &b) const
    {
#ifdef ORVANE_EC_P256_MULX
        if constexpr (kKind == FieldKind::P256Mulx) {
            ecp256mulx::montMul(r.v, a.v, b.v);
            return;
        }
#endif
        if constexpr (kKind != FieldKind::Generic) {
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
#ifdef ORVANE_EC_P256_MULX
        if constexpr (kKind == FieldKind::P256Mulx) {
            ecp256mulx::montSqr(r.v, a.v);
            return;
        }
#endif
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

    // r = a^(m-2) = a^-1 for prime m (0 stays 0). The exponent is public: the sequence of
    // products depends on m only.
    void invert(Fe<N> &r, const Fe<N> &a) const
    {
        Fe<N> table[kWindowSize];
        table[0] = one;
        for (int i = 1; i < kWindowSize; ++i)
            mul(table[i], table[i - 1], a);
        Fe<N> acc = one;
        bool started = false;
        for (int w = (64 * N) / kWindowBits - 1; w >= 0; --w) {
            const unsigned nib = (unsigned)(mMinus2.v[(w * kWindowBits) / 64] >> ((w * kWindowBits) % 64)) & 0xF;
            if (started)
                for (int s = 0; s < kWindowBits; ++s)
                    sqr(acc, acc);
            if (nib) {
                mul(acc, acc, table[nib]);
                started = true;
            }
        }
        r = acc;
        secureWipe(table, sizeof table);
    }
};

enum class AKind { MinusThree, Zero, General };

template <int N>
struct Point {
    Fe<N> X, Y, Z;
};

template <int N>
struct Affine {
    Fe<N> x, y;
};

// Jacobian coordinates of the variable-time verification arithmetic: x = X/Z^2, y = Y/Z^3.
template <int N>
struct Jac {
    Fe<N> X, Y, Z;
};

// Projective (Point) and Jacobian (Jac) points alike: r = a where mask is all ones.
template <class P>
void cmovPoint(P &r, const P &a, uint64_t mask)
{
    cmov(r.X, a.X, mask);
    cmov(r.Y, a.Y, mask);
    cmov(r.Z, a.Z, mask);
}


template <int N, FieldKind kField = FieldKind::Generic>
class FastCurveN final : public FastCurve {
public:
    bool init(const EccCurveParams &c)
    {
        bytes = c.byteSize;
        nibbles = 2 * (int)bytes;
        if (!fp.init(c.primeHex) || !fn.init(c.orderHex))
            return false;
        if (c.explicitA) {
            aKind = AKind::General;
            if (!feFromHex(aM, c.aHex))
                return false;
        } else {
            aKind = std::strcmp(c.name, "secp256k1") == 0 ? AKind::Zero : AKind::MinusThree;
        }
        Fe<N> b;
        if (!feFromHex(b, c.bHex))
            return false;
        fp.add(b3M, b, b);
        fp.add(b3M, b3M, b);
        bM = b;
        if (!feFromHex(G.X, c.gxHex) || !feFromHex(G.Y, c.gyHex))
            return false;
        G.Z = fp.one;
        return buildBaseTable();
    }

    bool baseMult(const unsigned char *k, unsigned char *x, unsigned char *y) override
    {
        Point<N> R;
        baseMultPoint(R, k);
        const bool ok = toAffineBytes(R, x, y);
        secureWipe(&R, sizeof R);
        return ok;
    }

    bool signR(const unsigned char *k, unsigned char *r) override
    {
        Point<N> R;
        baseMultPoint(R, k);
        const bool ok = !isZero(R.Z);
        Fe<N> zi, x, d;
        fp.invert(zi, R.Z);
        fp.mul(x, R.X, zi);
        fp.fromMont(x, x);
        // x < p < 2n (every curve here has cofactor 1): one masked subtraction reduces it.
        uint64_t borrow = 0;
        for (int i = 0; i < N; ++i) {
            const u128 t = (u128)x.v[i] - fn.m.v[i] - borrow;
            d.v[i] = (uint64_t)t;
            borrow = (uint64_t)(t >> 64) & 1;
        }
        cmov(x, d, 0 - (borrow ^ 1));
        toBytes(x, r, bytes);
        secureWipe(&R, sizeof R);
        secureWipe(&zi, sizeof zi);
        secureWipe(&x, sizeof x);
        secureWipe(&d, sizeof d);
        return ok;
    }

    bool pointMult(const unsigned char *k, const unsigned char *px, const unsigned char *py, unsigned char *x,
                   unsigned char *y) override
    {
        Point<N> P;
        if (!loadPoint(P, px, py))
            return false;
        if (aKind == AKind::MinusThree) {
            Jac<N> J;
            mulPointJac(J, Affine<N>{P.X, P.Y}, k);
            const bool ok = jacToAffineBytes(J, x, y);
            secureWipe(&J, sizeof J);
            return ok;
        }
        Point<N> R;
        mulPoint(R, P, k);
        const bool ok = toAffineBytes(R, x, y);
        secureWipe(&R, sizeof R);
        return ok;
    }

    bool mulAdd(const unsigned char *u1, const unsigned char *u2, const unsigned char *qx, const unsigned char *qy,
                unsigned char *x, unsigned char *y) override
    {
        Point<N> Q;
        if (!loadPoint(Q, qx, qy))
            return false;
        Jac<N> R;
        mulAddVar(R, u1, u2, Affine<N>{Q.X, Q.Y});
        return jacToAffineBytes(R, x, y);
    }

    EcVerdict verify(const unsigned char *e, const unsigned char *r, const unsigned char *s, const unsigned char *qx,
                     const unsigned char *qy) override
    {
        Point<N> Q;
        if (!loadPoint(Q, qx, qy))
            return EcVerdict::OffCurve;
        Fe<N> ef, rf, sf, w, u1, u2;
        fromBytes(ef, e, bytes);
        fromBytes(rf, r, bytes);
        fromBytes(sf, s, bytes);
        if (!lessThan(ef, fn.m) || !lessThan(rf, fn.m) || !lessThan(sf, fn.m) || isZero(rf) || isZero(sf))
            return EcVerdict::Invalid;
        fn.toMont(sf, sf);
        fn.invert(w, sf);    // s^-1 in Montgomery form
        fn.mul(u1, ef, w);   // e·s^-1, plain: one Montgomery factor cancels
        fn.mul(u2, rf, w);   // r·s^-1
        unsigned char b1[8 * N], b2[8 * N];
        toBytes(u1, b1, bytes);
        toBytes(u2, b2, bytes);
        Jac<N> R;
        mulAddVar(R, b1, b2, Affine<N>{Q.X, Q.Y});
        if (isZero(R.Z))
            return EcVerdict::Infinity;
        // x mod n = r means x = r or x = r + n (x < p < 2n): compare X with candidate·Z^2,
        // which needs no inversion.
        Fe<N> zz, cand, t;
        fp.sqr(zz, R.Z);
        for (int round = 0; round < 2; ++round) {
            if (round == 1) {
                uint64_t carry = 0;
                for (int i = 0; i < N; ++i) {
                    const u128 x = (u128)rf.v[i] + fn.m.v[i] + carry;
                    rf.v[i] = (uint64_t)x;
                    carry = (uint64_t)(x >> 64);
                }
                if (carry)
                    break;
            }
            if (!lessThan(rf, fp.m))
                break;
            fp.toMont(cand, rf);
            fp.mul(t, cand, zz);
            if (equalMask(t, R.X))
                return EcVerdict::Valid;
        }
        return EcVerdict::Invalid;
    }

    bool onCurve(const unsigned char *x, const unsigned char *y) override
    {
        Point<N> P;
        return loadPoint(P, x, y);
    }

    bool signScalar(const unsigned char *k, const unsigned char *e, const unsigned char *r, const unsigned char *d,
                    unsigned char *s) override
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
        fn.toMont(kf, kf);
        fn.invert(kinv, kf);  // Montgomery form of k^-1
        fn.toMont(df, df);
        fn.mul(t, rf, df);  // r·d (plain: one Montgomery factor cancels)
        fn.add(t, t, ef);   // e + r·d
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

    bool invModN(const unsigned char *a, unsigned char *w) override
    {
        Fe<N> af, r;
        fromBytes(af, a, bytes);
        if (!lessThan(af, fn.m) || isZero(af))
            return false;
        fn.toMont(af, af);
        fn.invert(r, af);
        fn.fromMont(r, r);
        toBytes(r, w, bytes);
        return true;
    }

private:
    bool feFromHex(Fe<N> &out, const char *hex)
    {
        mp_int v;
        if (!v.loadRadixString(hex, 16))
            return false;
        Fe<N> plain;
        if (!Mont<N>::loadMp(plain, v) || !lessThan(plain, fp.m))
            return false;
        fp.toMont(out, plain);
        return true;
    }

    ORVANE_EC_INLINE void mulA(Fe<N> &r, const Fe<N> &t) const
    {
        // Every path writes r (a switch over the kinds leaves the compiler unsure of that).
        if (aKind == AKind::MinusThree) {
            Fe<N> t3, zero{};
            fp.add(t3, t, t);
            fp.add(t3, t3, t);
            fp.sub(r, zero, t3);
        } else if (aKind == AKind::Zero) {
            std::memset(r.v, 0, sizeof r.v);
        } else {
            fp.mul(r, t, aM);
        }
    }

    // The common end of both additions, from t0 = X1·X2, t1 = Y1·Y2, t2 = Z1·Z2,
    // t3 = X1·Y2 + X2·Y1, t4 = X1·Z2 + X2·Z1, t5 = Y1·Z2 + Y2·Z1 (all of them consumed).
    ORVANE_EC_INLINE void addFinish(Point<N> &r, Fe<N> &t0, Fe<N> &t1, Fe<N> &t2, Fe<N> &t3, Fe<N> &t4,
                                    Fe<N> &t5) const
    {
        Fe<N> X3, Y3, Z3;
        mulA(Z3, t4);
        fp.mul(X3, b3M, t2);
        fp.add(Z3, X3, Z3);
        fp.sub(X3, t1, Z3);
        fp.add(Z3, t1, Z3);
        fp.mul(Y3, X3, Z3);
        fp.add(t1, t0, t0);
        fp.add(t1, t1, t0);
        mulA(t2, t2);
        fp.mul(t4, b3M, t4);
        fp.add(t1, t1, t2);
        fp.sub(t2, t0, t2);
        mulA(t2, t2);
        fp.add(t4, t4, t2);
        fp.mul(t0, t1, t4);
        fp.add(Y3, Y3, t0);
        fp.mul(t0, t5, t4);
        fp.mul(X3, t3, X3);
        fp.sub(X3, X3, t0);
        fp.mul(t0, t3, t1);
        fp.mul(Z3, t5, Z3);
        fp.add(Z3, Z3, t0);
        r.X = X3;
        r.Y = Y3;
        r.Z = Z3;
    }

    // Complete addition (any inputs, also equal points and infinity); r may alias p or q.
    void add(Point<N> &r, const Point<N> &p, const Point<N> &q) const
    {
        Fe<N> t0, t1, t2, t3, t4, t5, X3;
        fp.mul(t0, p.X, q.X);
        fp.mul(t1, p.Y, q.Y);
        fp.mul(t2, p.Z, q.Z);
        fp.add(t3, p.X, p.Y);
        fp.add(t4, q.X, q.Y);
        fp.mul(t3, t3, t4);
        fp.add(t4, t0, t1);
        fp.sub(t3, t3, t4);
        fp.add(t4, p.X, p.Z);
        fp.add(t5, q.X, q.Z);
        fp.mul(t4, t4, t5);
        fp.add(t5, t0, t2);
        fp.sub(t4, t4, t5);
        fp.add(t5, p.Y, p.Z);
        fp.add(X3, q.Y, q.Z);
        fp.mul(t5, t5, X3);
        fp.add(X3, t1, t2);
        fp.sub(t5, t5, X3);
        addFinish(r, t0, t1, t2, t3, t4, t5);
    }

    // p + (q.x, q.y, 1): the complete addition with Z2 = 1, one product fewer. Complete for any
    // p; q is a point of the curve (never infinity). r may alias p.
    void addMixed(Point<N> &r, const Point<N> &p, const Affine<N> &q) const
    {
        Fe<N> t0, t1, t2, t3, t4, t5;
        fp.mul(t0, p.X, q.x);
        fp.mul(t1, p.Y, q.y);
        t2 = p.Z;
        fp.add(t3, p.X, p.Y);
        fp.add(t4, q.x, q.y);
        fp.mul(t3, t3, t4);
        fp.add(t4, t0, t1);
        fp.sub(t3, t3, t4);
        fp.mul(t4, q.x, p.Z);
        fp.add(t4, t4, p.X);
        fp.mul(t5, q.y, p.Z);
        fp.add(t5, t5, p.Y);
        addFinish(r, t0, t1, t2, t3, t4, t5);
    }

    // Complete doubling; r may alias p.
    void dbl(Point<N> &r, const Point<N> &p) const
    {
        Fe<N> t0, t1, t2, t3, X3, Y3, Z3;
        fp.sqr(t0, p.X);
        fp.sqr(t1, p.Y);
        fp.sqr(t2, p.Z);
        fp.mul(t3, p.X, p.Y);
        fp.add(t3, t3, t3);
        fp.mul(Z3, p.X, p.Z);
        fp.add(Z3, Z3, Z3);
        mulA(X3, Z3);
        fp.mul(Y3, b3M, t2);
        fp.add(Y3, X3, Y3);
        fp.sub(X3, t1, Y3);
        fp.add(Y3, t1, Y3);
        fp.mul(Y3, X3, Y3);
        fp.mul(X3, t3, X3);
        fp.mul(Z3, b3M, Z3);
        mulA(t2, t2);
        fp.sub(t3, t0, t2);
        mulA(t3, t3);
        fp.add(t3, t3, Z3);
        fp.add(Z3, t0, t0);
        fp.add(t0, Z3, t0);
        fp.add(t0, t0, t2);
        fp.mul(t0, t0, t3);
        fp.add(Y3, Y3, t0);
        fp.mul(t2, p.Y, p.Z);
        fp.add(t2, t2, t2);
        fp.mul(t0, t2, t3);
        fp.sub(X3, X3, t0);
        fp.mul(Z3, t2, t1);
        fp.add(Z3, Z3, Z3);
        fp.add(Z3, Z3, Z3);
        r.X = X3;
        r.Y = Y3;
        r.Z = Z3;
    }

    void setInfinity(Point<N> &p) const
    {
        std::memset(&p.X, 0, sizeof p.X);
        p.Y = fp.one;
        std::memset(&p.Z, 0, sizeof p.Z);
    }

    unsigned nibble(const unsigned char *k, int i) const  // i = 0 is the least significant
    {
        const unsigned char byte = k[bytes - 1 - (size_t)(i / 2)];
        return (i & 1) ? byte >> 4 : byte & 0xF;
    }

    // p + q on Jacobian coordinates in constant time: either input may be infinity (chosen by
    // masks); p = ±q otherwise is not handled, which mulPointJac rules out. r may alias p or q.
    void jAddCt(Jac<N> &r, const Jac<N> &p, const Jac<N> &q) const
    {
        JacSum t;
        Jac<N> out;
        jAddBegin(t, p, q);
        jAddEnd(out, t, p, q);
        const uint64_t pInf = 0 - isZero(p.Z), qInf = 0 - isZero(q.Z);
        cmovPoint(out, q, pInf);
        cmovPoint(out, p, qInf);
        r = out;
        secureWipe(&out, sizeof out);
    }

    // The terms both Jacobian additions (add-2007-bl) share: U1 = X1·Z2^2, S1 = Y1·Z2^3,
    // H = U2 - U1 and R = S2 - S1.
    struct JacSum {
        Fe<N> Z1Z1, Z2Z2, U1, S1, H, R;
    };

    ORVANE_EC_INLINE void jAddBegin(JacSum &t, const Jac<N> &p, const Jac<N> &q) const
    {
        Fe<N> U2, S2;
        fp.sqr(t.Z1Z1, p.Z);
        fp.sqr(t.Z2Z2, q.Z);
        fp.mul(t.U1, p.X, t.Z2Z2);
        fp.mul(U2, q.X, t.Z1Z1);
        fp.mul(t.S1, p.Y, q.Z);
        fp.mul(t.S1, t.S1, t.Z2Z2);
        fp.mul(S2, q.Y, p.Z);
        fp.mul(S2, S2, t.Z1Z1);
        fp.sub(t.H, U2, t.U1);
        fp.sub(t.R, S2, t.S1);
    }

    // p + q from the shared terms when H != 0 (or, in jAddCt, when either is infinity, fixed up
    // after). out must not alias p or q.
    ORVANE_EC_INLINE void jAddEnd(Jac<N> &out, JacSum &t, const Jac<N> &p, const Jac<N> &q) const
    {
        Fe<N> I, J, V, u;
        fp.add(t.R, t.R, t.R);
        fp.add(I, t.H, t.H);
        fp.sqr(I, I);
        fp.mul(J, t.H, I);
        fp.mul(V, t.U1, I);
        fp.sqr(out.X, t.R);
        fp.sub(out.X, out.X, J);
        fp.sub(out.X, out.X, V);
        fp.sub(out.X, out.X, V);
        fp.sub(u, V, out.X);
        fp.mul(out.Y, t.R, u);
        fp.mul(u, t.S1, J);
        fp.add(u, u, u);
        fp.sub(out.Y, out.Y, u);
        fp.add(out.Z, p.Z, q.Z);
        fp.sqr(out.Z, out.Z);
        fp.sub(out.Z, out.Z, t.Z1Z1);
        fp.sub(out.Z, out.Z, t.Z2Z2);
        fp.mul(out.Z, out.Z, t.H);
    }

    // k·P for a = -3 on Jacobian coordinates with a fixed 4-bit window, every table entry read
    // for every nibble. k is first reduced mod n (k·P = (k mod n)·P, P being of order n): then
    // each partial sum m·P before an addition of j·P (1 <= j <= 15) has 16 <= m < n - j, so the
    // addition never meets equal or opposite points, and infinity is taken care of by masks.
    void mulPointJac(Jac<N> &R, const Affine<N> &P, const unsigned char *k) const
    {
        Fe<N> kf;
        fromBytes(kf, k, bytes);
        fn.toMont(kf, kf);  // below 2n before its final subtraction for any k < 2^(64N)
        fn.fromMont(kf, kf);
        unsigned char kr[8 * N];
        toBytes(kf, kr, bytes);
        Jac<N> P1;
        P1.X = P.x;
        P1.Y = P.y;
        P1.Z = fp.one;
        windowMul(
            R, P1, kr, [this](Jac<N> &r, const Jac<N> &p) { jDbl(r, p); },
            [this](Jac<N> &r, const Jac<N> &p, const Jac<N> &q) { jAddCt(r, p, q); });
        secureWipe(&kf, sizeof kf);
        secureWipe(kr, sizeof kr);
    }

    bool jacToAffineBytes(const Jac<N> &P, unsigned char *x, unsigned char *y) const
    {
        if (isZero(P.Z))
            return false;
        Fe<N> zi, zi2, ax, ay;
        fp.invert(zi, P.Z);
        fp.sqr(zi2, zi);
        fp.mul(ax, P.X, zi2);
        fp.mul(zi2, zi2, zi);
        fp.mul(ay, P.Y, zi2);
        storeAffine(ax, ay, x, y);
        secureWipe(&zi, sizeof zi);
        secureWipe(&zi2, sizeof zi2);
        return true;
    }

    // k·P with the complete projective formulas.
    void mulPoint(Point<N> &R, const Point<N> &P, const unsigned char *k) const
    {
        windowMul(
            R, P, k, [this](Point<N> &r, const Point<N> &p) { dbl(r, p); },
            [this](Point<N> &r, const Point<N> &p, const Point<N> &q) { add(r, p, q); });
    }

    // R = k·P with a fixed 4-bit window, every table entry read for every nibble; the same for
    // both point forms, given their doubling and addition (which must take infinity, and the
    // table's own sums, as the caller guarantees).
    template <class Pt, class Dbl, class Add>
    ORVANE_EC_INLINE void windowMul(Pt &R, const Pt &P, const unsigned char *k, Dbl dblFn, Add addFn) const
    {
        Pt table[kWindowSize];
        setInfinity(table[0]);
        table[1] = P;
        for (int i = 2; i < kWindowSize; ++i) {
            if (i % 2 == 0)
                dblFn(table[i], table[i / 2]);
            else
                addFn(table[i], table[i - 1], table[1]);
        }
        setInfinity(R);
        Pt E;
        for (int w = nibbles - 1; w >= 0; --w) {
            if (w != nibbles - 1)
                for (int s = 0; s < kWindowBits; ++s)
                    dblFn(R, R);
            const uint64_t nib = nibble(k, w);
            E = table[0];
            for (int i = 1; i < kWindowSize; ++i)
                cmovPoint(E, table[i], maskIfZero(nib ^ (uint64_t)i));
            addFn(R, R, E);
        }
        secureWipe(table, sizeof table);
        secureWipe(&E, sizeof E);
    }

    // Bit i of the scalar (i = 0 the least significant); 0 beyond its bytes.
    unsigned scalarBit(const unsigned char *k, int i) const
    {
        if (i < 0 || i >= 8 * (int)bytes)
            return 0;
        return (k[bytes - 1 - (size_t)(i / 8)] >> (i % 8)) & 1;
    }

    // Digit w of the signed recoding k = Σ d_w·2^(kCombBits·w), |d_w| ≤ kCombRow, from bits
    // kCombBits·w - 1 .. kCombBits·w + kCombBits - 1: the magnitude and an all-ones mask when
    // negative. Bit positions are public; the values are combined with masks only.
    void combDigit(const unsigned char *k, int w, uint64_t &mag, uint64_t &negMask) const
    {
        uint64_t v = 0;
        for (int b = 0; b <= kCombBits; ++b)
            v |= (uint64_t)scalarBit(k, kCombBits * w - 1 + b) << b;
        const uint64_t neg = v >> kCombBits;
        negMask = 0 - neg;
        const uint64_t flipped = ((uint64_t)(2 << kCombBits) - 1 - v) & negMask;
        v = flipped | (v & ~negMask);
        mag = (v >> 1) + (v & 1);
    }

    // Enough digits that the last one's top bit lies above the scalar (so it is 0).
    int combDigits() const { return 8 * (int)bytes / kCombBits + 1; }

    // k·G from the table: one mixed addition per signed digit, no doubling. A zero digit adds an
    // arbitrary row entry whose sum is then discarded by a mask.
    void baseMultPoint(Point<N> &R, const unsigned char *k) const
    {
        setInfinity(R);
        Point<N> S;
        Affine<N> E;
        Fe<N> negY;
        const Fe<N> zero{};
        const int digits = combDigits();
        for (int w = 0; w < digits; ++w) {
            uint64_t mag, negMask;
            combDigit(k, w, mag, negMask);
            const Affine<N> *row = &baseTable[(size_t)w * kCombRow];
            E = row[0];
            for (int i = 2; i <= kCombRow; ++i) {
                const uint64_t mask = maskIfZero(mag ^ (uint64_t)i);
                cmov(E.x, row[i - 1].x, mask);
                cmov(E.y, row[i - 1].y, mask);
            }
            fp.sub(negY, zero, E.y);
            cmov(E.y, negY, negMask);
            addMixed(S, R, E);
            cmovPoint(R, S, ~maskIfZero(mag));
        }
        secureWipe(&S, sizeof S);
        secureWipe(&E, sizeof E);
        secureWipe(&negY, sizeof negY);
    }

    // ---- variable time, for verification: public scalars and points only (except jDbl) ----

    // Jacobian doubling (x = X/Z^2, y = Y/Z^3); infinity (Z = 0) stays infinity, and no point of
    // an odd-order curve has y = 0, so there is no other special case. Branch-free: mulPointJac
    // uses it on secrets.
    void jDbl(Jac<N> &r, const Jac<N> &p) const
    {
        Fe<N> XX, YY, YYYY, ZZ, S, M, t, X3, Y3, Z3;
        fp.sqr(XX, p.X);
        fp.sqr(YY, p.Y);
        fp.sqr(YYYY, YY);
        fp.sqr(ZZ, p.Z);
        fp.add(t, p.X, YY);
        fp.sqr(t, t);
        fp.sub(t, t, XX);
        fp.sub(t, t, YYYY);
        fp.add(S, t, t);  // 4·X·Y^2
        if (aKind == AKind::MinusThree) {  // 3·(X - Z^2)·(X + Z^2) = 3·X^2 - 3·Z^4
            fp.sub(t, p.X, ZZ);
            fp.add(M, p.X, ZZ);
            fp.mul(M, M, t);
            fp.add(t, M, M);
            fp.add(M, t, M);
        } else {
            fp.add(M, XX, XX);
            fp.add(M, M, XX);
            if (aKind == AKind::General) {
                fp.sqr(t, ZZ);
                fp.mul(t, t, aM);
                fp.add(M, M, t);
            }
        }
        fp.sqr(X3, M);
        fp.sub(X3, X3, S);
        fp.sub(X3, X3, S);
        fp.add(t, p.Y, p.Z);
        fp.sqr(t, t);
        fp.sub(t, t, YY);
        fp.sub(Z3, t, ZZ);
        fp.sub(t, S, X3);
        fp.mul(Y3, M, t);
        fp.add(YYYY, YYYY, YYYY);
        fp.add(YYYY, YYYY, YYYY);
        fp.add(YYYY, YYYY, YYYY);
        fp.sub(Y3, Y3, YYYY);
        r.X = X3;
        r.Y = Y3;
        r.Z = Z3;
    }

    // p + q with q affine (never infinity).
    void jAddAffine(Jac<N> &r, const Jac<N> &p, const Affine<N> &q) const
    {
        if (isZero(p.Z)) {
            r.X = q.x;
            r.Y = q.y;
            r.Z = fp.one;
            return;
        }
        Fe<N> Z1Z1, U2, S2, H, R, HH, I, J, V, t, X3, Y3, Z3;
        fp.sqr(Z1Z1, p.Z);
        fp.mul(U2, q.x, Z1Z1);
        fp.mul(S2, q.y, p.Z);
        fp.mul(S2, S2, Z1Z1);
        fp.sub(H, U2, p.X);
        fp.sub(R, S2, p.Y);
        if (isZero(H)) {
            if (isZero(R))
                jDbl(r, p);
            else
                setInfinity(r);
            return;
        }
        fp.add(R, R, R);
        fp.sqr(HH, H);
        fp.add(I, HH, HH);
        fp.add(I, I, I);
        fp.mul(J, H, I);
        fp.mul(V, p.X, I);
        fp.sqr(X3, R);
        fp.sub(X3, X3, J);
        fp.sub(X3, X3, V);
        fp.sub(X3, X3, V);
        fp.sub(t, V, X3);
        fp.mul(Y3, R, t);
        fp.mul(t, p.Y, J);
        fp.add(t, t, t);
        fp.sub(Y3, Y3, t);
        fp.add(Z3, p.Z, H);
        fp.sqr(Z3, Z3);
        fp.sub(Z3, Z3, Z1Z1);
        fp.sub(Z3, Z3, HH);
        r.X = X3;
        r.Y = Y3;
        r.Z = Z3;
    }

    void jAdd(Jac<N> &r, const Jac<N> &p, const Jac<N> &q) const
    {
        if (isZero(p.Z)) {
            r = q;
            return;
        }
        if (isZero(q.Z)) {
            r = p;
            return;
        }
        JacSum t;
        jAddBegin(t, p, q);
        if (isZero(t.H)) {
            if (isZero(t.R))
                jDbl(r, p);
            else
                setInfinity(r);
            return;
        }
        Jac<N> out;
        jAddEnd(out, t, p, q);
        r = out;
    }

    void setInfinity(Jac<N> &p) const
    {
        p.X = fp.one;
        p.Y = fp.one;
        std::memset(&p.Z, 0, sizeof p.Z);
    }

    // Width-w non-adjacent form of a public scalar of `bytes` bytes, least significant digit
    // first: every non-zero digit is odd and below 2^(w-1) in magnitude. Returns the length.
    int wnaf(int8_t *digits, const unsigned char *k, int w) const
    {
        uint64_t v[N + 1];
        Fe<N> kf;
        fromBytes(kf, k, bytes);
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

    // u1·G + u2·Q by interleaved wNAF: the odd multiples of G come from a table built once, those
    // of Q per call. Variable time: for the public scalars of a verification only.
    void mulAddVar(Jac<N> &R, const unsigned char *u1, const unsigned char *u2, const Affine<N> &Q) const
    {
        int8_t d1[64 * N + 2], d2[64 * N + 2];
        const int l1 = wnaf(d1, u1, kGWindow), l2 = wnaf(d2, u2, kQWindow);
        Jac<N> qTab[1 << (kQWindow - 2)];  // Q, 3Q, 5Q ...
        qTab[0].X = Q.x;
        qTab[0].Y = Q.y;
        qTab[0].Z = fp.one;
        Jac<N> q2;
        jDbl(q2, qTab[0]);
        for (int i = 1; i < (1 << (kQWindow - 2)); ++i)
            jAdd(qTab[i], qTab[i - 1], q2);
        setInfinity(R);
        const Fe<N> zero{};
        for (int i = (l1 > l2 ? l1 : l2) - 1; i >= 0; --i) {
            jDbl(R, R);
            if (i < l1 && d1[i]) {
                Affine<N> g = gOdd[(d1[i] < 0 ? -d1[i] : d1[i]) / 2];
                if (d1[i] < 0)
                    fp.sub(g.y, zero, g.y);
                jAddAffine(R, R, g);
            }
            if (i < l2 && d2[i]) {
                Jac<N> q = qTab[(d2[i] < 0 ? -d2[i] : d2[i]) / 2];
                if (d2[i] < 0)
                    fp.sub(q.Y, zero, q.Y);
                jAdd(R, R, q);
            }
        }
    }

    // Row w holds j·2^(kCombBits·w)·G for j = 1..kCombRow, affine in Montgomery form; none is
    // infinity since n is a prime above kCombRow.
    bool buildBaseTable()
    {
        const size_t count = (size_t)combDigits() * kCombRow;
        std::vector<Point<N>> proj(count);
        Point<N> base = G;
        for (int w = 0; w < combDigits(); ++w) {
            Point<N> *row = &proj[(size_t)w * kCombRow];
            row[0] = base;
            for (int j = 1; j < kCombRow; ++j)
                add(row[j], row[j - 1], base);
            // 2^kCombBits·base = 2·(kCombRow·base)
            dbl(base, row[kCombRow - 1]);
        }
        baseTable.resize(count);
        if (!toAffineBatch(proj.data(), baseTable.data(), count))
            return false;
        // G, 3G, 5G ... for the verification's wNAF.
        Point<N> odd[1 << (kGWindow - 2)], g2;
        odd[0] = G;
        dbl(g2, G);
        for (int i = 1; i < (1 << (kGWindow - 2)); ++i)
            add(odd[i], odd[i - 1], g2);
        return toAffineBatch(odd, gOdd, 1 << (kGWindow - 2));
    }

    // Affine forms of count projective points, none of them infinity: one field inversion in
    // all (the products of the Z coordinates, inverted once and unwound).
    bool toAffineBatch(const Point<N> *proj, Affine<N> *out, size_t count) const
    {
        std::vector<Fe<N>> prefix(count);
        Fe<N> acc = fp.one;
        for (size_t i = 0; i < count; ++i) {
            if (isZero(proj[i].Z))
                return false;
            fp.mul(acc, acc, proj[i].Z);
            prefix[i] = acc;
        }
        Fe<N> inv;
        fp.invert(inv, acc);
        for (size_t i = count; i-- > 0;) {
            Fe<N> zi;
            if (i > 0) {
                fp.mul(zi, inv, prefix[i - 1]);
                fp.mul(inv, inv, proj[i].Z);
            } else {
                zi = inv;
            }
            fp.mul(out[i].x, proj[i].X, zi);
            fp.mul(out[i].y, proj[i].Y, zi);
        }
        return true;
    }

    // Reads and checks an affine point: coordinates below p and on the curve.
    bool loadPoint(Point<N> &P, const unsigned char *x, const unsigned char *y) const
    {
        Fe<N> xp, yp;
        fromBytes(xp, x, bytes);
        fromBytes(yp, y, bytes);
        if (!lessThan(xp, fp.m) || !lessThan(yp, fp.m))
            return false;
        fp.toMont(P.X, xp);
        fp.toMont(P.Y, yp);
        P.Z = fp.one;
        Fe<N> lhs, rhs, ax;
        fp.sqr(lhs, P.Y);
        fp.sqr(rhs, P.X);
        fp.mul(rhs, rhs, P.X);
        mulA(ax, P.X);
        fp.add(rhs, rhs, ax);
        fp.add(rhs, rhs, bM);
        return equalMask(lhs, rhs) != 0;
    }

    bool toAffineBytes(const Point<N> &P, unsigned char *x, unsigned char *y) const
    {
        if (isZero(P.Z))
            return false;
        Fe<N> zi, ax, ay;
        fp.invert(zi, P.Z);
        fp.mul(ax, P.X, zi);
        fp.mul(ay, P.Y, zi);
        storeAffine(ax, ay, x, y);
        secureWipe(&zi, sizeof zi);
        return true;
    }

    // Montgomery-form affine coordinates out as big-endian bytes; ax and ay are wiped.
    void storeAffine(Fe<N> &ax, Fe<N> &ay, unsigned char *x, unsigned char *y) const
    {
        fp.fromMont(ax, ax);
        fp.fromMont(ay, ay);
        toBytes(ax, x, bytes);
        toBytes(ay, y, bytes);
        secureWipe(&ax, sizeof ax);
        secureWipe(&ay, sizeof ay);
    }

    Mont<N, kField> fp;
    Mont<N> fn;
    size_t bytes = 0;
    int nibbles = 0;
    AKind aKind = AKind::MinusThree;
    Fe<N> aM{}, bM{}, b3M{};
    Point<N> G{};
    std::vector<Affine<N>> baseTable;
    Affine<N> gOdd[1 << (kGWindow - 2)]{};
};

// A curve object on the given arithmetic, its constants and tables built; null when they do not
// load or memory runs out.
template <class Curve>
std::unique_ptr<FastCurve> buildCurve(const EccCurveParams &c)
{
    auto curve = std::unique_ptr<Curve>(new (std::nothrow) Curve());
    if (!curve || !curve->init(c))
        return nullptr;
    return curve;
}

}  // namespace
}  // namespace ecfast
