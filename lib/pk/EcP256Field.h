// The P-256 field, p = 2^256 - 2^224 + 2^192 + 2^96 - 1: four 64-bit limbs in Montgomery form
// (R = 2^256), every value fully reduced. Its products, sums and differences come from a
// policy: the portable one below, or MULX and ADX (EcP256Mulx.h), which give the same values;
// the rest (inversion, byte forms) is shared. No branch and no memory index depends on a value. Internal to lib/pk.
#pragma once
#include <cstdint>
#include <cstring>

#include "foundation/SecureWipe.h"
#include "pk/EcDivstep.h"
#include "pk/EcFastField.h"

namespace ecfast {
namespace {

struct P256Fe {
    uint64_t v[4];
};

enum : uint64_t {
    kP256P0 = 0xFFFFFFFFFFFFFFFFull,
    kP256P1 = 0x00000000FFFFFFFFull,
    kP256P2 = 0,
    kP256P3 = 0xFFFFFFFF00000001ull,
};

// t (with its carry word hi) minus p when t is not below p; t below 2p.
ORVANE_EC_INLINE void p256FinalSub(P256Fe &r, uint64_t t0, uint64_t t1, uint64_t t2, uint64_t t3, uint64_t hi)
{
    u128 x = (u128)t0 - kP256P0;
    const uint64_t d0 = (uint64_t)x;
    x = (u128)t1 - kP256P1 - ((uint64_t)(x >> 64) & 1);
    const uint64_t d1 = (uint64_t)x;
    x = (u128)t2 - ((uint64_t)(x >> 64) & 1);
    const uint64_t d2 = (uint64_t)x;
    x = (u128)t3 - kP256P3 - ((uint64_t)(x >> 64) & 1);
    const uint64_t d3 = (uint64_t)x;
    const uint64_t borrow = (uint64_t)(x >> 64) & 1;
    // Keep t when the subtraction borrowed past the carry word.
    const uint64_t keep = 0 - (borrow & (hi ^ 1));
    r.v[0] = (t0 & keep) | (d0 & ~keep);
    r.v[1] = (t1 & keep) | (d1 & ~keep);
    r.v[2] = (t2 & keep) | (d2 & ~keep);
    r.v[3] = (t3 & keep) | (d3 & ~keep);
}

// The portable steps. Products: the full 512-bit product, then Montgomery reduction; -1/p mod
// 2^64 is 1, so each round adds u·p for u = the low limb, and u·p's limbs are shifts of u: no
// further multiplication.
struct P256OpsPortable {
    // t holds the product in its 8 limbs; the result is t·2^-256 mod p.
    static ORVANE_EC_INLINE void reduce(P256Fe &r, uint64_t *t)
    {
        uint64_t top = 0;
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
            for (int j = i + 4; j < 8; ++j) {
                x = (u128)t[j] + c;
                t[j] = (uint64_t)x;
                c = (uint64_t)(x >> 64);
            }
            top += c;
        }
        p256FinalSub(r, t[4], t[5], t[6], t[7], top);
    }

    static ORVANE_EC_INLINE void mul(P256Fe &r, const P256Fe &a, const P256Fe &b)
    {
        uint64_t t[8];
        mulWide<4>(t, Fe<4>{{a.v[0], a.v[1], a.v[2], a.v[3]}}, Fe<4>{{b.v[0], b.v[1], b.v[2], b.v[3]}});
        reduce(r, t);
    }

    static ORVANE_EC_INLINE void sqr(P256Fe &r, const P256Fe &a)
    {
        uint64_t t[8];
        sqrWide<4>(t, Fe<4>{{a.v[0], a.v[1], a.v[2], a.v[3]}});
        reduce(r, t);
    }

    static ORVANE_EC_INLINE void add(P256Fe &r, const P256Fe &a, const P256Fe &b)
    {
        u128 x = (u128)a.v[0] + b.v[0];
        const uint64_t t0 = (uint64_t)x;
        x = (u128)a.v[1] + b.v[1] + (uint64_t)(x >> 64);
        const uint64_t t1 = (uint64_t)x;
        x = (u128)a.v[2] + b.v[2] + (uint64_t)(x >> 64);
        const uint64_t t2 = (uint64_t)x;
        x = (u128)a.v[3] + b.v[3] + (uint64_t)(x >> 64);
        p256FinalSub(r, t0, t1, (uint64_t)t2, (uint64_t)x, (uint64_t)(x >> 64));
    }

    static ORVANE_EC_INLINE void sub(P256Fe &r, const P256Fe &a, const P256Fe &b)
    {
        u128 x = (u128)a.v[0] - b.v[0];
        const uint64_t t0 = (uint64_t)x;
        x = (u128)a.v[1] - b.v[1] - ((uint64_t)(x >> 64) & 1);
        const uint64_t t1 = (uint64_t)x;
        x = (u128)a.v[2] - b.v[2] - ((uint64_t)(x >> 64) & 1);
        const uint64_t t2 = (uint64_t)x;
        x = (u128)a.v[3] - b.v[3] - ((uint64_t)(x >> 64) & 1);
        const uint64_t t3 = (uint64_t)x;
        // A borrow means a - b + 2^256: adding p wraps it back to a - b + p.
        const uint64_t mask = 0 - ((uint64_t)(x >> 64) & 1);
        x = (u128)t0 + (kP256P0 & mask);
        r.v[0] = (uint64_t)x;
        x = (u128)t1 + (kP256P1 & mask) + (uint64_t)(x >> 64);
        r.v[1] = (uint64_t)x;
        x = (u128)t2 + (uint64_t)(x >> 64);
        r.v[2] = (uint64_t)x;
        r.v[3] = t3 + (kP256P3 & mask) + (uint64_t)(x >> 64);
    }

    // a/2: a + p when a is odd, then one shift right through the carry.
    static ORVANE_EC_INLINE void half(P256Fe &r, const P256Fe &a)
    {
        const uint64_t m = 0 - (a.v[0] & 1);
        u128 x = (u128)a.v[0] + (kP256P0 & m);
        const uint64_t t0 = (uint64_t)x;
        x = (u128)a.v[1] + (kP256P1 & m) + (uint64_t)(x >> 64);
        const uint64_t t1 = (uint64_t)x;
        x = (u128)a.v[2] + (uint64_t)(x >> 64);
        const uint64_t t2 = (uint64_t)x;
        x = (u128)a.v[3] + (kP256P3 & m) + (uint64_t)(x >> 64);
        const uint64_t t3 = (uint64_t)x, c = (uint64_t)(x >> 64);
        r.v[0] = (t0 >> 1) | (t1 << 63);
        r.v[1] = (t1 >> 1) | (t2 << 63);
        r.v[2] = (t2 >> 1) | (t3 << 63);
        r.v[3] = (t3 >> 1) | (c << 63);
    }
};

// The field on a policy Ops of five steps (mul, sqr, add, sub, half), each taking and giving
// fully reduced Montgomery values.
template <class Ops>
struct P256Field {
    using Fe = P256Fe;
    static constexpr size_t kBytes = 32;
    // Base-point table: 37 rows of 64 points (152 KiB).
    static constexpr int kCombBits = 7;

    static ORVANE_EC_INLINE void mul(Fe &r, const Fe &a, const Fe &b) { Ops::mul(r, a, b); }
    static ORVANE_EC_INLINE void sqr(Fe &r, const Fe &a) { Ops::sqr(r, a); }

    static ORVANE_EC_INLINE void add(Fe &r, const Fe &a, const Fe &b) { Ops::add(r, a, b); }
    static ORVANE_EC_INLINE void sub(Fe &r, const Fe &a, const Fe &b) { Ops::sub(r, a, b); }
    static ORVANE_EC_INLINE void half(Fe &r, const Fe &a) { Ops::half(r, a); }

    // All ones when a is 0.
    static ORVANE_EC_INLINE uint64_t zeroMask(const Fe &a)
    {
        const uint64_t acc = a.v[0] | a.v[1] | a.v[2] | a.v[3];
        return 0 - (((acc | (0 - acc)) >> 63) ^ 1);
    }

    static ORVANE_EC_INLINE uint64_t equalMask(const Fe &a, const Fe &b)
    {
        const uint64_t acc = (a.v[0] ^ b.v[0]) | (a.v[1] ^ b.v[1]) | (a.v[2] ^ b.v[2]) | (a.v[3] ^ b.v[3]);
        return 0 - (((acc | (0 - acc)) >> 63) ^ 1);
    }

    static ORVANE_EC_INLINE void cmov(Fe &r, const Fe &a, uint64_t mask)
    {
        ORVANE_EC_UNROLL
        for (int i = 0; i < 4; ++i)
            r.v[i] ^= mask & (r.v[i] ^ a.v[i]);
    }

    static const Fe &one()
    {
        static constexpr Fe kOne{{1, 0xFFFFFFFF00000000ull, 0xFFFFFFFFFFFFFFFFull, 0x00000000FFFFFFFEull}};  // R mod p
        return kOne;
    }

    // 32 big-endian bytes into Montgomery form; false (r unset) when the value is not below p.
    static bool load(Fe &r, const unsigned char *b)
    {
        Fe4 plain;
        fromBytes(plain, b, kBytes);
        if (!lessThan(plain, Fe4{{kP256P0, kP256P1, kP256P2, kP256P3}}))
            return false;
        static constexpr Fe kR2{{3, 0xFFFFFFFBFFFFFFFFull, 0xFFFFFFFFFFFFFFFEull, 0x00000004FFFFFFFDull}};
        mul(r, Fe{{plain.v[0], plain.v[1], plain.v[2], plain.v[3]}}, kR2);
        return true;
    }

    static void store(unsigned char *b, const Fe &a)
    {
        Fe plain;
        mul(plain, a, Fe{{1, 0, 0, 0}});
        toBytes(Fe4{{plain.v[0], plain.v[1], plain.v[2], plain.v[3]}}, b, kBytes);
        secureWipe(&plain, sizeof plain);
    }

    // r = a^-1 (0 stays 0) by divsteps, in constant time.
    static void invert(Fe &r, const Fe &a) { inverse(r, a, false); }

    // The same in variable time: for public values, or values blinded by a secret uniform
    // factor, whose timing tells nothing of what they hide.
    static void invertVar(Fe &r, const Fe &a) { inverse(r, a, true); }

private:
    using Fe4 = ecfast::Fe<4>;

    static const DivstepInverse<5> &primeInverse()
    {
        static const DivstepInverse<5> inv = [] {
            static constexpr uint64_t kP[4] = {kP256P0, kP256P1, kP256P2, kP256P3};
            DivstepInverse<5> d;
            d.init(kP, 4, 256);
            return d;
        }();
        return inv;
    }

    // a's words are a·R mod p, whose inverse is a^-1·R^-1; the product with R^3 mod p (one
    // factor R^-1) gives a^-1·R, the Montgomery form of a^-1.
    static void inverse(Fe &r, const Fe &a, bool variableTime)
    {
        static constexpr Fe kR3{{0xFFFFFFFD0000000Aull, 0xFFFFFFEDFFFFFFF7ull, 0x00000005FFFFFFFCull, 0x0000001800000001ull}};
        Fe w;
        if (variableTime)
            primeInverse().invertVar(w.v, a.v, 4);
        else
            primeInverse().invert(w.v, a.v, 4);
        mul(r, w, kR3);
        secureWipe(&w, sizeof w);
    }
};

}  // namespace
}  // namespace ecfast
