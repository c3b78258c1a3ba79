// Almost-Montgomery multiplication on eight 52-bit lanes per vector (AVX-512 IFMA). Each step
// adds a·b[i] and y·m (y chosen so the lowest limb becomes zero), moves the accumulator down one
// limb, and adds the high halves of the products; lanes stay below 2^64 for up to 80 limbs, so
// carries are settled once at the end.
#include "pk/MpFastIfma.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

// GCC's AVX-512 headers pass an undefined vector as the unused merge source of some
// intrinsics, which -Wuninitialized reports at every use.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#define ORVANE_IFMA_TARGET __attribute__((target("avx512f,avx512ifma")))

namespace {

constexpr uint64_t kMask52 = (1ULL << 52) - 1;

// Carries of the lanes into 52-bit limbs (the result is below 2^(52·8V)).
template <int V>
ORVANE_IFMA_TARGET void settle(__m512i *acc, uint64_t *r)
{
    alignas(64) uint64_t lanes[8 * V];
    for (int v = 0; v < V; ++v)
        _mm512_store_si512((void *)(lanes + 8 * v), acc[v]);
    uint64_t c = 0;
    for (int j = 0; j < 8 * V; ++j) {
        const uint64_t s = lanes[j] + c;
        r[j] = s & kMask52;
        c = s >> 52;
    }
    for (int v = 0; v < V; ++v)
        acc[v] = _mm512_setzero_si512();
    for (uint64_t &l : lanes)
        l = 0;
}

template <int V>
ORVANE_IFMA_TARGET void amm(uint64_t *r, const uint64_t *a, const uint64_t *b, const uint64_t *m, uint64_t k0)
{
    using u128 = unsigned __int128;
    __m512i A[V], M[V], acc[V];
    for (int v = 0; v < V; ++v) {
        A[v] = _mm512_loadu_si512((const void *)(a + 8 * v));
        M[v] = _mm512_loadu_si512((const void *)(m + 8 * v));
        acc[v] = _mm512_setzero_si512();
    }
    const __m512i zero = _mm512_setzero_si512();
    // Limb 0 of the accumulator lives in c0, not in lane 0: y and the next c0 come from scalar
    // products (the full 104 bits of a[0]·b[i] and m[0]·y, the low halves of a[1]·b[i] and
    // m[1]·y) and lane 1, read a step ahead. The serial chain is then a few scalar multiplies
    // instead of a round trip through the vector unit; the vector's lane 0 is never read.
    const uint64_t a0 = a[0], a1 = a[1], m0 = m[0], m1 = m[1];
    uint64_t c0 = 0;
    for (int i = 0; i < 8 * V; ++i) {
        const uint64_t bi = b[i];
        const uint64_t lane1 = (uint64_t)_mm_extract_epi64(_mm512_castsi512_si128(acc[0]), 1);
        const u128 p0 = (u128)a0 * bi;
        const uint64_t t = c0 + ((uint64_t)p0 & kMask52);
        const uint64_t y = (t * k0) & kMask52;
        const u128 q0 = (u128)m0 * y;
        const uint64_t carry = (t + ((uint64_t)q0 & kMask52)) >> 52;
        c0 = lane1 + ((a1 * bi) & kMask52) + ((m1 * y) & kMask52) + (uint64_t)(p0 >> 52) + (uint64_t)(q0 >> 52) + carry;
        const __m512i bv = _mm512_set1_epi64((long long)bi);
        const __m512i yv = _mm512_set1_epi64((long long)y);
        for (int v = 0; v < V; ++v) {
            acc[v] = _mm512_madd52lo_epu64(acc[v], A[v], bv);
            acc[v] = _mm512_madd52lo_epu64(acc[v], M[v], yv);
        }
        for (int v = 0; v < V - 1; ++v)
            acc[v] = _mm512_alignr_epi64(acc[v + 1], acc[v], 1);
        acc[V - 1] = _mm512_alignr_epi64(zero, acc[V - 1], 1);
        for (int v = 0; v < V; ++v) {
            acc[v] = _mm512_madd52hi_epu64(acc[v], A[v], bv);
            acc[v] = _mm512_madd52hi_epu64(acc[v], M[v], yv);
        }
    }
    acc[0] = _mm512_mask_set1_epi64(acc[0], 1, (long long)c0);
    settle<V>(acc, r);
}

// Two independent products in one loop: the serial step of each (lowest limb -> y -> next
// lowest limb) hides behind the other's vector work.
template <int V>
ORVANE_IFMA_TARGET void amm2(uint64_t *r1, const uint64_t *a1, const uint64_t *b1, const uint64_t *m1, uint64_t k01,
                             uint64_t *r2, const uint64_t *a2, const uint64_t *b2, const uint64_t *m2, uint64_t k02)
{
    __m512i A1[V], M1[V], acc1[V], A2[V], M2[V], acc2[V];
    for (int v = 0; v < V; ++v) {
        A1[v] = _mm512_loadu_si512((const void *)(a1 + 8 * v));
        M1[v] = _mm512_loadu_si512((const void *)(m1 + 8 * v));
        A2[v] = _mm512_loadu_si512((const void *)(a2 + 8 * v));
        M2[v] = _mm512_loadu_si512((const void *)(m2 + 8 * v));
        acc1[v] = _mm512_setzero_si512();
        acc2[v] = _mm512_setzero_si512();
    }
    const __m512i zero = _mm512_setzero_si512();
    for (int i = 0; i < 8 * V; ++i) {
        const __m512i bi1 = _mm512_set1_epi64((long long)b1[i]);
        const __m512i bi2 = _mm512_set1_epi64((long long)b2[i]);
        for (int v = 0; v < V; ++v) {
            acc1[v] = _mm512_madd52lo_epu64(acc1[v], A1[v], bi1);
            acc2[v] = _mm512_madd52lo_epu64(acc2[v], A2[v], bi2);
        }
        const uint64_t low1 = (uint64_t)_mm_cvtsi128_si64(_mm512_castsi512_si128(acc1[0]));
        const uint64_t low2 = (uint64_t)_mm_cvtsi128_si64(_mm512_castsi512_si128(acc2[0]));
        const __m512i yv1 = _mm512_set1_epi64((long long)((low1 * k01) & kMask52));
        const __m512i yv2 = _mm512_set1_epi64((long long)((low2 * k02) & kMask52));
        for (int v = 0; v < V; ++v) {
            acc1[v] = _mm512_madd52lo_epu64(acc1[v], M1[v], yv1);
            acc2[v] = _mm512_madd52lo_epu64(acc2[v], M2[v], yv2);
        }
        const uint64_t carry1 = (uint64_t)_mm_cvtsi128_si64(_mm512_castsi512_si128(acc1[0])) >> 52;
        const uint64_t carry2 = (uint64_t)_mm_cvtsi128_si64(_mm512_castsi512_si128(acc2[0])) >> 52;
        for (int v = 0; v < V - 1; ++v) {
            acc1[v] = _mm512_alignr_epi64(acc1[v + 1], acc1[v], 1);
            acc2[v] = _mm512_alignr_epi64(acc2[v + 1], acc2[v], 1);
        }
        acc1[V - 1] = _mm512_alignr_epi64(zero, acc1[V - 1], 1);
        acc2[V - 1] = _mm512_alignr_epi64(zero, acc2[V - 1], 1);
        acc1[0] = _mm512_add_epi64(acc1[0], _mm512_zextsi128_si512(_mm_cvtsi64_si128((long long)carry1)));
        acc2[0] = _mm512_add_epi64(acc2[0], _mm512_zextsi128_si512(_mm_cvtsi64_si128((long long)carry2)));
        for (int v = 0; v < V; ++v) {
            acc1[v] = _mm512_madd52hi_epu64(acc1[v], A1[v], bi1);
            acc2[v] = _mm512_madd52hi_epu64(acc2[v], A2[v], bi2);
            acc1[v] = _mm512_madd52hi_epu64(acc1[v], M1[v], yv1);
            acc2[v] = _mm512_madd52hi_epu64(acc2[v], M2[v], yv2);
        }
    }
    settle<V>(acc1, r1);
    settle<V>(acc2, r2);
}

}  // namespace

bool mpIfmaSupported()
{
    static const bool ok = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512ifma");
    return ok;
}

void mpIfmaAmm(uint64_t *r, const uint64_t *a, const uint64_t *b, const uint64_t *m, uint64_t k0, int vectors)
{
    switch (vectors) {
    case 1: amm<1>(r, a, b, m, k0); break;
    case 2: amm<2>(r, a, b, m, k0); break;
    case 3: amm<3>(r, a, b, m, k0); break;
    case 4: amm<4>(r, a, b, m, k0); break;
    case 5: amm<5>(r, a, b, m, k0); break;
    case 6: amm<6>(r, a, b, m, k0); break;
    case 7: amm<7>(r, a, b, m, k0); break;
    case 8: amm<8>(r, a, b, m, k0); break;
    case 9: amm<9>(r, a, b, m, k0); break;
    case 10: amm<10>(r, a, b, m, k0); break;
    default: break;
    }
}

void mpIfmaAmmPair(uint64_t *r1, const uint64_t *a1, const uint64_t *b1, const uint64_t *m1, uint64_t k01, uint64_t *r2,
                   const uint64_t *a2, const uint64_t *b2, const uint64_t *m2, uint64_t k02, int vectors)
{
    switch (vectors) {
    case 1: amm2<1>(r1, a1, b1, m1, k01, r2, a2, b2, m2, k02); break;
    case 2: amm2<2>(r1, a1, b1, m1, k01, r2, a2, b2, m2, k02); break;
    case 3: amm2<3>(r1, a1, b1, m1, k01, r2, a2, b2, m2, k02); break;
    case 4: amm2<4>(r1, a1, b1, m1, k01, r2, a2, b2, m2, k02); break;
    case 5: amm2<5>(r1, a1, b1, m1, k01, r2, a2, b2, m2, k02); break;
    default: mpIfmaAmm(r1, a1, b1, m1, k01, vectors); mpIfmaAmm(r2, a2, b2, m2, k02, vectors);
    }
}

#else

// Without the instructions the kernels are never reached: mpIfmaSupported() is false.
bool mpIfmaSupported() { return false; }
void mpIfmaAmm(uint64_t *, const uint64_t *, const uint64_t *, const uint64_t *, uint64_t, int) {}
void mpIfmaAmmPair(uint64_t *, const uint64_t *, const uint64_t *, const uint64_t *, uint64_t, uint64_t *,
                   const uint64_t *, const uint64_t *, const uint64_t *, uint64_t, int)
{
}

#endif
