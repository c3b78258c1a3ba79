// The one almost-Montgomery multiplication on AVX-512 IFMA, radix 2^52, shared by the RSA engine
// and the big-integer exponentiation. Included only by files compiled for that unit's callers;
// every function carries its own target attribute, so callers check the CPU first.
//
// Per limb b[i]: add the low halves of a·b[i] and m·y (y makes limb 0 vanish), drop limb 0
// with its carry, add the high halves. Limb 0 lives in a scalar register, not in lane 0: y and
// the next limb 0 come from scalar products (all 104 bits of a[0]·b[i] and m[0]·y, the low
// halves of a[1]·b[i] and m[1]·y) and lane 1 read a step ahead, so the serial chain is a few
// scalar multiplies and never waits on the vector unit. Lanes stay below 2^64 for up to 80
// limbs; carries settle once at the end. The result is below 2m when a and b are (R > 4m).
#pragma once
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ORVANE_IFMA_AMM 1
// GCC's AVX-512 headers pass an undefined vector as the unused merge source of some intrinsics,
// which -Wuninitialized reports at every use.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define ORVANE_IFMA_FN __attribute__((target("avx512f,avx512ifma"), always_inline)) inline

namespace ifma {

constexpr uint64_t kMask52 = (1ULL << 52) - 1;
using u128 = unsigned __int128;

// One product's state through the rounds.
template <size_t NV>
struct Amm {
    __m512i A[NV], M[NV], acc[NV];
    uint64_t a0, a1, m0, m1, k0, c0;

    ORVANE_IFMA_FN void start(const uint64_t *a, const uint64_t *m, uint64_t k)
    {
#pragma GCC unroll 16
        for (size_t v = 0; v < NV; v++) {
            A[v] = _mm512_loadu_si512((const void *)(a + 8 * v));
            M[v] = _mm512_loadu_si512((const void *)(m + 8 * v));
            acc[v] = _mm512_setzero_si512();
        }
        a0 = a[0];
        a1 = a[1];
        m0 = m[0];
        m1 = m[1];
        k0 = k;
        c0 = 0;
    }

    ORVANE_IFMA_FN void round(uint64_t bi)
    {
        const uint64_t lane1 = (uint64_t)_mm_extract_epi64(_mm512_castsi512_si128(acc[0]), 1);
        const u128 p0 = (u128)a0 * bi;
        const uint64_t t = c0 + ((uint64_t)p0 & kMask52);
        const uint64_t y = (t * k0) & kMask52;
        const u128 q0 = (u128)m0 * y;
        const uint64_t carry = (t + ((uint64_t)q0 & kMask52)) >> 52;
        c0 = lane1 + ((a1 * bi) & kMask52) + ((m1 * y) & kMask52) + (uint64_t)(p0 >> 52) + (uint64_t)(q0 >> 52) + carry;
        const __m512i bv = _mm512_set1_epi64((long long)bi);
        const __m512i yv = _mm512_set1_epi64((long long)y);
#pragma GCC unroll 16
        for (size_t v = 0; v < NV; v++) {
            acc[v] = _mm512_madd52lo_epu64(acc[v], A[v], bv);
            acc[v] = _mm512_madd52lo_epu64(acc[v], M[v], yv);
        }
        const __m512i zero = _mm512_setzero_si512();
#pragma GCC unroll 16
        for (size_t v = 0; v + 1 < NV; v++)
            acc[v] = _mm512_alignr_epi64(acc[v + 1], acc[v], 1);
        acc[NV - 1] = _mm512_alignr_epi64(zero, acc[NV - 1], 1);
#pragma GCC unroll 16
        for (size_t v = 0; v < NV; v++) {
            acc[v] = _mm512_madd52hi_epu64(acc[v], A[v], bv);
            acc[v] = _mm512_madd52hi_epu64(acc[v], M[v], yv);
        }
    }

    // The 8·NV limbs, normalised to 52 bits, without a serial pass over the limbs: each lane's
    // carry moves one lane up, which leaves every lane below 2^53; then a lane above 2^52 - 1
    // sends one carry and a lane equal to it passes one on, so the lanes that take one follow
    // from one addition of the two lane masks (8·NV <= 128 lanes). No branch on the values.
    ORVANE_IFMA_FN void finish(uint64_t *out)
    {
        acc[0] = _mm512_mask_set1_epi64(acc[0], 1, (long long)c0);
        const __m512i mask = _mm512_set1_epi64((long long)kMask52);
        __m512i carry[NV];
#pragma GCC unroll 16
        for (size_t v = 0; v < NV; v++) {
            carry[v] = _mm512_srli_epi64(acc[v], 52);
            acc[v] = _mm512_and_si512(acc[v], mask);
        }
        acc[0] = _mm512_add_epi64(acc[0], _mm512_alignr_epi64(carry[0], _mm512_setzero_si512(), 7));
#pragma GCC unroll 16
        for (size_t v = 1; v < NV; v++)
            acc[v] = _mm512_add_epi64(acc[v], _mm512_alignr_epi64(carry[v], carry[v - 1], 7));
        u128 over = 0, full = 0;
#pragma GCC unroll 16
        for (size_t v = 0; v < NV; v++) {
            over |= (u128)_mm512_cmpgt_epu64_mask(acc[v], mask) << (8 * v);
            full |= (u128)_mm512_cmpeq_epu64_mask(acc[v], mask) << (8 * v);
        }
        const u128 take = ((over << 1) + full) ^ full;
        const __m512i one = _mm512_set1_epi64(1);
#pragma GCC unroll 16
        for (size_t v = 0; v < NV; v++) {
            const __m512i sum = _mm512_mask_add_epi64(acc[v], (__mmask8)(take >> (8 * v)), acc[v], one);
            _mm512_storeu_si512((void *)(out + 8 * v), _mm512_and_si512(sum, mask));
            acc[v] = _mm512_setzero_si512();
            carry[v] = _mm512_setzero_si512();
        }
        c0 = 0;
    }
};

// out = a·b / 2^(52·rounds) mod m (almost: below 2m), rounds <= 8·NV limbs of b.
template <size_t NV>
ORVANE_IFMA_FN void amm(const uint64_t *a, const uint64_t *b, const uint64_t *m, uint64_t k0, size_t rounds,
                        uint64_t *out)
{
    Amm<NV> s;
    s.start(a, m, k0);
    for (size_t i = 0; i < rounds; i++)
        s.round(b[i]);
    s.finish(out);
}

// Two independent products in one loop: each one's scalar step hides behind the other's work.
template <size_t NV>
ORVANE_IFMA_FN void amm2(const uint64_t *a1, const uint64_t *b1, const uint64_t *m1, uint64_t k01, uint64_t *out1,
                         const uint64_t *a2, const uint64_t *b2, const uint64_t *m2, uint64_t k02, uint64_t *out2,
                         size_t rounds)
{
    Amm<NV> s1, s2;
    s1.start(a1, m1, k01);
    s2.start(a2, m2, k02);
    for (size_t i = 0; i < rounds; i++) {
        s1.round(b1[i]);
        s2.round(b2[i]);
    }
    s1.finish(out1);
    s2.finish(out2);
}

}  // namespace ifma

#endif
