// Arithmetic modulo p = 2^255 - 19 on five 51-bit limbs with 128-bit products: the fast field
// of X25519 and Ed25519. Internal to lib/pk.
//
// Bounds: every operation here leaves its limbs below 2^52 ("reduced") and takes reduced
// inputs; sums and differences are carried once, so any result may feed any other operation
// (the lazy forms excepted, see there). Nothing branches on or indexes by a value; only
// toBytes gives the canonical form.
#pragma once
#include <cstdint>

#include "foundation/ByteOrder.h"

namespace c25519 {

using u128 = unsigned __int128;

struct Fe51 {
    uint64_t v[5];
};

constexpr uint64_t kMask51 = (1ULL << 51) - 1;

inline void feCopy(Fe51 &h, const Fe51 &f) { h = f; }
inline void feZero(Fe51 &h) { h = Fe51{{0, 0, 0, 0, 0}}; }
inline void feOne(Fe51 &h) { h = Fe51{{1, 0, 0, 0, 0}}; }

// One carry pass: limbs back below 2^51 (limb 0 below 2^51 + 19 * 2^13 for inputs below 2^64).
inline void feCarry(Fe51 &h)
{
    uint64_t c;
    c = h.v[0] >> 51, h.v[0] &= kMask51, h.v[1] += c;
    c = h.v[1] >> 51, h.v[1] &= kMask51, h.v[2] += c;
    c = h.v[2] >> 51, h.v[2] &= kMask51, h.v[3] += c;
    c = h.v[3] >> 51, h.v[3] &= kMask51, h.v[4] += c;
    c = h.v[4] >> 51, h.v[4] &= kMask51, h.v[0] += 19 * c;
}

inline void feAdd(Fe51 &h, const Fe51 &f, const Fe51 &g)
{
    for (int i = 0; i < 5; i++)
        h.v[i] = f.v[i] + g.v[i];
    feCarry(h);
}

// Uncarried sum and difference (limbs below 2^54 for reduced inputs): only for a result that
// goes straight into feMul, feSq or feMulSmall, whose 128-bit columns have room for it.
inline void feAddLazy(Fe51 &h, const Fe51 &f, const Fe51 &g)
{
    for (int i = 0; i < 5; i++)
        h.v[i] = f.v[i] + g.v[i];
}

inline void feSubLazy(Fe51 &h, const Fe51 &f, const Fe51 &g)
{
    constexpr uint64_t k4p0 = 0x1FFFFFFFFFFFB4ULL, k4p = 0x1FFFFFFFFFFFFCULL;
    h.v[0] = f.v[0] + k4p0 - g.v[0];
    for (int i = 1; i < 5; i++)
        h.v[i] = f.v[i] + k4p - g.v[i];
}

// f - g + 4p: no limb underflows for reduced g.
inline void feSub(Fe51 &h, const Fe51 &f, const Fe51 &g)
{
    constexpr uint64_t k4p0 = 0x1FFFFFFFFFFFB4ULL, k4p = 0x1FFFFFFFFFFFFCULL;
    h.v[0] = f.v[0] + k4p0 - g.v[0];
    for (int i = 1; i < 5; i++)
        h.v[i] = f.v[i] + k4p - g.v[i];
    feCarry(h);
}

inline void feNeg(Fe51 &h, const Fe51 &f)
{
    const Fe51 zero{{0, 0, 0, 0, 0}};
    feSub(h, zero, f);
}

// The 128-bit column sums of a product carried back to reduced limbs.
inline void feReduceWide(Fe51 &h, u128 r0, u128 r1, u128 r2, u128 r3, u128 r4)
{
    uint64_t c;
    r1 += (uint64_t)(r0 >> 51);
    r2 += (uint64_t)(r1 >> 51);
    r3 += (uint64_t)(r2 >> 51);
    r4 += (uint64_t)(r3 >> 51);
    c = (uint64_t)(r4 >> 51);
    uint64_t h0 = ((uint64_t)r0 & kMask51) + 19 * c;
    uint64_t h1 = (uint64_t)r1 & kMask51;
    h1 += h0 >> 51;
    h0 &= kMask51;
    h.v[0] = h0;
    h.v[1] = h1;
    h.v[2] = (uint64_t)r2 & kMask51;
    h.v[3] = (uint64_t)r3 & kMask51;
    h.v[4] = (uint64_t)r4 & kMask51;
}

inline void feMul(Fe51 &h, const Fe51 &f, const Fe51 &g)
{
    const uint64_t f0 = f.v[0], f1 = f.v[1], f2 = f.v[2], f3 = f.v[3], f4 = f.v[4];
    const uint64_t g0 = g.v[0], g1 = g.v[1], g2 = g.v[2], g3 = g.v[3], g4 = g.v[4];
    const uint64_t g1_19 = 19 * g1, g2_19 = 19 * g2, g3_19 = 19 * g3, g4_19 = 19 * g4;
    const u128 r0 = (u128)f0 * g0 + (u128)f1 * g4_19 + (u128)f2 * g3_19 + (u128)f3 * g2_19 + (u128)f4 * g1_19;
    const u128 r1 = (u128)f0 * g1 + (u128)f1 * g0 + (u128)f2 * g4_19 + (u128)f3 * g3_19 + (u128)f4 * g2_19;
    const u128 r2 = (u128)f0 * g2 + (u128)f1 * g1 + (u128)f2 * g0 + (u128)f3 * g4_19 + (u128)f4 * g3_19;
    const u128 r3 = (u128)f0 * g3 + (u128)f1 * g2 + (u128)f2 * g1 + (u128)f3 * g0 + (u128)f4 * g4_19;
    const u128 r4 = (u128)f0 * g4 + (u128)f1 * g3 + (u128)f2 * g2 + (u128)f3 * g1 + (u128)f4 * g0;
    feReduceWide(h, r0, r1, r2, r3, r4);
}

inline void feSq(Fe51 &h, const Fe51 &f)
{
    const uint64_t f0 = f.v[0], f1 = f.v[1], f2 = f.v[2], f3 = f.v[3], f4 = f.v[4];
    const uint64_t f0_2 = 2 * f0, f1_2 = 2 * f1;
    const uint64_t f1_38 = 38 * f1, f2_38 = 38 * f2, f3_38 = 38 * f3, f3_19 = 19 * f3, f4_19 = 19 * f4;
    const u128 r0 = (u128)f0 * f0 + (u128)f1_38 * f4 + (u128)f2_38 * f3;
    const u128 r1 = (u128)f0_2 * f1 + (u128)f2_38 * f4 + (u128)f3_19 * f3;
    const u128 r2 = (u128)f0_2 * f2 + (u128)f1 * f1 + (u128)f3_38 * f4;
    const u128 r3 = (u128)f0_2 * f3 + (u128)f1_2 * f2 + (u128)f4_19 * f4;
    const u128 r4 = (u128)f0_2 * f4 + (u128)f1_2 * f3 + (u128)f2 * f2;
    feReduceWide(h, r0, r1, r2, r3, r4);
}

// h = f^(2^n).
inline void feSqN(Fe51 &h, const Fe51 &f, int n)
{
    feSq(h, f);
    for (int i = 1; i < n; i++)
        feSq(h, h);
}

inline void feMulSmall(Fe51 &h, const Fe51 &f, uint32_t k)
{
    feReduceWide(h, (u128)f.v[0] * k, (u128)f.v[1] * k, (u128)f.v[2] * k, (u128)f.v[3] * k, (u128)f.v[4] * k);
}

// Bit 255 is ignored: the value is that of the low 255 bits (not yet reduced below p).
inline void feFromBytes(Fe51 &h, const unsigned char s[32])
{
    h.v[0] = load64le(s) & kMask51;
    h.v[1] = (load64le(s + 6) >> 3) & kMask51;
    h.v[2] = (load64le(s + 12) >> 6) & kMask51;
    h.v[3] = (load64le(s + 19) >> 1) & kMask51;
    h.v[4] = (load64le(s + 24) >> 12) & kMask51;
}

// The canonical 32 bytes (value below p, bit 255 clear).
inline void feToBytes(unsigned char s[32], const Fe51 &f)
{
    Fe51 h = f;
    feCarry(h);
    feCarry(h);
    // q = 1 exactly when h >= p: h + 19 carries out of bit 255.
    uint64_t q = (h.v[0] + 19) >> 51;
    q = (h.v[1] + q) >> 51;
    q = (h.v[2] + q) >> 51;
    q = (h.v[3] + q) >> 51;
    q = (h.v[4] + q) >> 51;
    h.v[0] += 19 * q;
    uint64_t c;
    c = h.v[0] >> 51, h.v[0] &= kMask51, h.v[1] += c;
    c = h.v[1] >> 51, h.v[1] &= kMask51, h.v[2] += c;
    c = h.v[2] >> 51, h.v[2] &= kMask51, h.v[3] += c;
    c = h.v[3] >> 51, h.v[3] &= kMask51, h.v[4] += c;
    h.v[4] &= kMask51;
    store64le(s, h.v[0] | h.v[1] << 51);
    store64le(s + 8, h.v[1] >> 13 | h.v[2] << 38);
    store64le(s + 16, h.v[2] >> 26 | h.v[3] << 25);
    store64le(s + 24, h.v[3] >> 39 | h.v[4] << 12);
}

// f^(2^255 - 21) = f^-1 (0 for 0), and f^(2^252 - 3), by the usual fixed chains.
inline void feInvertAndPow(Fe51 *inv, Fe51 *pow22523, const Fe51 &z)
{
    Fe51 z2, z9, z11, z5_0, z10_0, z20_0, z50_0, z100_0, t;
    feSq(z2, z);
    feSqN(t, z2, 2);
    feMul(z9, t, z);
    feMul(z11, z9, z2);
    feSq(t, z11);
    feMul(z5_0, t, z9);
    feSqN(t, z5_0, 5);
    feMul(z10_0, t, z5_0);
    feSqN(t, z10_0, 10);
    feMul(z20_0, t, z10_0);
    feSqN(t, z20_0, 20);
    feMul(t, t, z20_0);
    feSqN(t, t, 10);
    feMul(z50_0, t, z10_0);
    feSqN(t, z50_0, 50);
    feMul(z100_0, t, z50_0);
    feSqN(t, z100_0, 100);
    feMul(t, t, z100_0);
    feSqN(t, t, 50);
    feMul(t, t, z50_0);  // z^(2^250 - 1)
    if (inv) {
        Fe51 u;
        feSqN(u, t, 5);
        feMul(*inv, u, z11);
    }
    if (pow22523) {
        Fe51 u;
        feSqN(u, t, 2);
        feMul(*pow22523, u, z);
    }
}

inline void feInvert(Fe51 &h, const Fe51 &z) { feInvertAndPow(&h, nullptr, z); }

// h = f when b is 1, unchanged when b is 0; b is a secret 0 or 1.
inline void feCmov(Fe51 &h, const Fe51 &f, uint64_t b)
{
    const uint64_t mask = 0 - b;
    for (int i = 0; i < 5; i++)
        h.v[i] ^= mask & (h.v[i] ^ f.v[i]);
}

inline void feCswap(Fe51 &f, Fe51 &g, uint64_t b)
{
    const uint64_t mask = 0 - b;
    for (int i = 0; i < 5; i++) {
        const uint64_t t = mask & (f.v[i] ^ g.v[i]);
        f.v[i] ^= t;
        g.v[i] ^= t;
    }
}

// Bit 0 of the canonical form.
inline int feIsNegative(const Fe51 &f)
{
    unsigned char s[32];
    feToBytes(s, f);
    return s[0] & 1;
}

inline bool feIsZero(const Fe51 &f)
{
    unsigned char s[32];
    feToBytes(s, f);
    unsigned acc = 0;
    for (unsigned char b : s)
        acc |= b;
    return acc == 0;
}

}  // namespace c25519
