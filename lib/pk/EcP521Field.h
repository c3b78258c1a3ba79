// The P-521 field, p = 2^521 - 1: nine limbs of 58 bits (the top one 57), so a product's
// columns add up in 128 bits without carries and reduce by shifts and adds (2^521 = 1, so a
// column past the top folds onto the bottom doubled: 2^522 = 2). Values are kept loose: limbs
// 0..7 below 2^58 + 2^12, limb 8 below 2^57 + 2^12, the value itself any residue below 2^522;
// every operation takes and gives that form, and store, zeroMask and equalMask reduce fully.
// No branch and no memory index depends on a value. Internal to lib/pk.
#pragma once
#include <cstdint>
#include <cstring>

#include "foundation/SecureWipe.h"
#include "pk/EcFastField.h"

namespace ecfast {
namespace {

struct P521Fe {
    uint64_t v[9];
};

struct P521Field {
    using Fe = P521Fe;
    static constexpr size_t kBytes = 66;
    // Base-point table: 87 rows of 32 points (392 KiB).
    static constexpr int kCombBits = 6;
    static constexpr int kLimbs = 9;
    static constexpr uint64_t kMask58 = (1ull << 58) - 1;
    static constexpr uint64_t kMask57 = (1ull << 57) - 1;

    // Each limb of t below 2^62: one parallel carry step brings it back to the loose form.
    static ORVANE_EC_INLINE void carryOnce(Fe &r, const uint64_t *t)
    {
        uint64_t c[kLimbs];
        ORVANE_EC_UNROLL
        for (int i = 0; i < 8; ++i)
            c[i] = t[i] >> 58;
        c[8] = t[8] >> 57;
        r.v[0] = (t[0] & kMask58) + c[8];
        ORVANE_EC_UNROLL
        for (int i = 1; i < 8; ++i)
            r.v[i] = (t[i] & kMask58) + c[i - 1];
        r.v[8] = (t[8] & kMask57) + c[7];
    }

    // Columns below 2^125 into the loose form: a carry chain up the limbs, the top's overflow
    // folded onto limb 0 and carried once more into limb 1.
    static ORVANE_EC_INLINE void carryWide(Fe &r, u128 *c)
    {
        ORVANE_EC_UNROLL
        for (int i = 0; i < 8; ++i) {
            c[i + 1] += c[i] >> 58;
            r.v[i] = (uint64_t)c[i] & kMask58;
        }
        const u128 top = c[8] >> 57;
        r.v[8] = (uint64_t)c[8] & kMask57;
        const u128 low = (u128)r.v[0] + top;
        r.v[0] = (uint64_t)low & kMask58;
        r.v[1] += (uint64_t)(low >> 58);
    }

    static ORVANE_EC_INLINE void mul(Fe &r, const Fe &a, const Fe &b)
    {
        uint64_t b2[kLimbs];
        ORVANE_EC_UNROLL
        for (int j = 0; j < kLimbs; ++j)
            b2[j] = b.v[j] << 1;
        u128 c[kLimbs];
        ORVANE_EC_UNROLL
        for (int k = 0; k < kLimbs; ++k) {
            u128 s = 0;
            ORVANE_EC_UNROLL
            for (int i = 0; i <= k; ++i)
                s += (u128)a.v[i] * b.v[k - i];
            ORVANE_EC_UNROLL
            for (int i = k + 1; i < kLimbs; ++i)
                s += (u128)a.v[i] * b2[k + kLimbs - i];
            c[k] = s;
        }
        carryWide(r, c);
    }

    static ORVANE_EC_INLINE void sqr(Fe &r, const Fe &a)
    {
        uint64_t a2[kLimbs], a4[kLimbs];
        ORVANE_EC_UNROLL
        for (int j = 0; j < kLimbs; ++j) {
            a2[j] = a.v[j] << 1;
            a4[j] = a.v[j] << 2;
        }
        u128 c[kLimbs];
        ORVANE_EC_UNROLL
        for (int k = 0; k < kLimbs; ++k) {
            u128 s = 0;
            // Column k: a_i·a_j with i + j = k, each pair once, doubled.
            ORVANE_EC_UNROLL
            for (int i = 0; 2 * i < k; ++i)
                s += (u128)a.v[i] * a2[k - i];
            if (k % 2 == 0)
                s += (u128)a.v[k / 2] * a.v[k / 2];
            // Column k + 9, folded: doubled once more.
            ORVANE_EC_UNROLL
            for (int i = k + 1; 2 * i < k + kLimbs; ++i)
                s += (u128)a.v[i] * a4[k + kLimbs - i];
            if ((k + kLimbs) % 2 == 0)
                s += (u128)a.v[(k + kLimbs) / 2] * a2[(k + kLimbs) / 2];
            c[k] = s;
        }
        carryWide(r, c);
    }

    static ORVANE_EC_INLINE void add(Fe &r, const Fe &a, const Fe &b)
    {
        uint64_t t[kLimbs];
        ORVANE_EC_UNROLL
        for (int i = 0; i < kLimbs; ++i)
            t[i] = a.v[i] + b.v[i];
        carryOnce(r, t);
    }

    // a - b + 2p: 2p's limbs (2^59 - 2, and 2^58 - 2 at the top) exceed any loose limb of b.
    static ORVANE_EC_INLINE void sub(Fe &r, const Fe &a, const Fe &b)
    {
        uint64_t t[kLimbs];
        ORVANE_EC_UNROLL
        for (int i = 0; i < 8; ++i)
            t[i] = a.v[i] + (2 * kMask58) - b.v[i];
        t[8] = a.v[8] + (2 * kMask57) - b.v[8];
        carryOnce(r, t);
    }

    // a/2 = a·2^520 (2^521 = 1): each limb's low bit moves to the top of the limb below, limb
    // 0's to bit 520 (bit 56 of limb 8). Loose limbs stay loose.
    static ORVANE_EC_INLINE void half(Fe &r, const Fe &a)
    {
        const uint64_t low0 = a.v[0] & 1;
        ORVANE_EC_UNROLL
        for (int i = 0; i < 8; ++i)
            r.v[i] = (a.v[i] >> 1) + ((a.v[i + 1] & 1) << 57);
        r.v[8] = (a.v[8] >> 1) + (low0 << 56);
    }

    // The unique value below p: carries run up the limbs twice with the top folded (leaving a
    // value below 2^521), then p itself becomes 0.
    static ORVANE_EC_INLINE void canonical(uint64_t *t, const Fe &a)
    {
        ORVANE_EC_UNROLL
        for (int i = 0; i < kLimbs; ++i)
            t[i] = a.v[i];
        for (int round = 0; round < 2; ++round) {
            ORVANE_EC_UNROLL
            for (int i = 0; i < 8; ++i) {
                t[i + 1] += t[i] >> 58;
                t[i] &= kMask58;
            }
            const uint64_t top = t[8] >> 57;
            t[8] &= kMask57;
            t[0] += top;
        }
        uint64_t isP = 0 - (uint64_t)(t[8] == kMask57);
        ORVANE_EC_UNROLL
        for (int i = 0; i < 8; ++i)
            isP &= 0 - (uint64_t)(t[i] == kMask58);
        ORVANE_EC_UNROLL
        for (int i = 0; i < kLimbs; ++i)
            t[i] &= ~isP;
    }

    static ORVANE_EC_INLINE uint64_t zeroMask(const Fe &a)
    {
        uint64_t t[kLimbs], acc = 0;
        canonical(t, a);
        ORVANE_EC_UNROLL
        for (int i = 0; i < kLimbs; ++i)
            acc |= t[i];
        return 0 - (((acc | (0 - acc)) >> 63) ^ 1);
    }

    static ORVANE_EC_INLINE uint64_t equalMask(const Fe &a, const Fe &b)
    {
        Fe d;
        sub(d, a, b);
        return zeroMask(d);
    }

    static ORVANE_EC_INLINE void cmov(Fe &r, const Fe &a, uint64_t mask)
    {
        ORVANE_EC_UNROLL
        for (int i = 0; i < kLimbs; ++i)
            r.v[i] ^= mask & (r.v[i] ^ a.v[i]);
    }

    static const Fe &one()
    {
        static constexpr Fe kOne{{1, 0, 0, 0, 0, 0, 0, 0, 0}};
        return kOne;
    }

    // 66 big-endian bytes; false (r unset) when the value is not below p.
    static bool load(Fe &r, const unsigned char *b)
    {
        ecfast::Fe<9> w;
        fromBytes(w, b, kBytes);
        ecfast::Fe<9> p;
        for (int i = 0; i < 8; ++i)
            p.v[i] = ~0ull;
        p.v[8] = 0x1FF;
        if (!lessThan(w, p))
            return false;
        for (int i = 0; i < kLimbs; ++i) {
            const int bit = 58 * i;
            uint64_t v = w.v[bit / 64] >> (bit % 64);
            if (bit % 64 > 6 && bit / 64 + 1 < 9)
                v |= w.v[bit / 64 + 1] << (64 - bit % 64);
            r.v[i] = v & (i == 8 ? kMask57 : kMask58);
        }
        return true;
    }

    static void store(unsigned char *b, const Fe &a)
    {
        uint64_t t[kLimbs];
        canonical(t, a);
        ecfast::Fe<9> w{};
        for (int i = 0; i < kLimbs; ++i) {
            const int bit = 58 * i;
            w.v[bit / 64] |= t[i] << (bit % 64);
            if (bit % 64 > 6 && bit / 64 + 1 < 9)
                w.v[bit / 64 + 1] |= t[i] >> (64 - bit % 64);
        }
        toBytes(w, b, kBytes);
        secureWipe(t, sizeof t);
        secureWipe(&w, sizeof w);
    }

    // r = a^(p-2) = a^-1 (0 stays 0); p - 2 is 519 ones, a zero and a one. a^(2^k - 1) for k
    // doubling up to 512, then 519, then the last two bits.
    static void invertVar(Fe &r, const Fe &a) { invert(r, a); }

    static void invert(Fe &r, const Fe &a)
    {
        Fe x2, x3, x4, x7, acc, t;
        sqr(t, a);
        mul(x2, t, a);
        sqr(t, x2);
        mul(x3, t, a);
        sqrTimes<P521Field>(t, x2, 2);
        mul(x4, t, x2);
        sqrTimes<P521Field>(t, x4, 3);
        mul(x7, t, x3);
        sqrTimes<P521Field>(t, x4, 4);
        mul(acc, t, x4);  // a^(2^8 - 1)
        for (int k = 8; k < 512; k *= 2) {
            sqrTimes<P521Field>(t, acc, k);
            mul(acc, t, acc);  // a^(2^(2k) - 1)
        }
        sqrTimes<P521Field>(t, acc, 7);
        mul(acc, t, x7);  // a^(2^519 - 1)
        sqrTimes<P521Field>(t, acc, 2);
        mul(r, t, a);
        secureWipe(&x2, sizeof x2);
        secureWipe(&x3, sizeof x3);
        secureWipe(&x4, sizeof x4);
        secureWipe(&x7, sizeof x7);
        secureWipe(&acc, sizeof acc);
        secureWipe(&t, sizeof t);
    }
};

}  // namespace
}  // namespace ecfast
