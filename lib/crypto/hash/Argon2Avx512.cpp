// G of Argon2 on 512-bit vectors with the whole block in sixteen registers. Two rows (or two
// columns) share each vector of P, one per 256-bit half for rows and interleaved in 128-bit
// pieces for columns; lane shuffles carry the block between the two layouts and do P's
// diagonal turns, and the AVX-512 rotate replaces the shift pairs. Chosen at run time by
// argon2BlockFunction(); same results as the portable G.
#include "crypto/hash/Argon2Blocks.h"

#if defined(__x86_64__)
#include <immintrin.h>

// GCC's AVX-512 headers pass an undefined vector as the unused merge source of some
// intrinsics, which -Wuninitialized reports at every use.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#define ARGON2_AVX512 __attribute__((target("avx512f"), always_inline)) inline

namespace {

// 128-bit lane selectors of _mm512_shuffle_i64x2: the low or high 256 bits of each source.
enum : int { kLowHalves = 0x44, kHighHalves = 0xEE, kSwapHalves = 0x4E };
// Four-lane turns of _mm512_permutex_epi64 within each 256-bit half: left by one, by three.
enum : int { kTurn1 = _MM_SHUFFLE(0, 3, 2, 1), kTurn2 = _MM_SHUFFLE(1, 0, 3, 2), kTurn3 = _MM_SHUFFLE(2, 1, 0, 3) };

ARGON2_AVX512 __m512i blaMka(__m512i x, __m512i y)
{
    const __m512i m = _mm512_mul_epu32(x, y);
    return _mm512_add_epi64(_mm512_add_epi64(x, y), _mm512_add_epi64(m, m));
}

ARGON2_AVX512 void gb(__m512i &a, __m512i &b, __m512i &c, __m512i &d)
{
    a = blaMka(a, b);
    d = _mm512_ror_epi64(_mm512_xor_si512(d, a), 32);
    c = blaMka(c, d);
    b = _mm512_ror_epi64(_mm512_xor_si512(b, c), 24);
    a = blaMka(a, b);
    d = _mm512_ror_epi64(_mm512_xor_si512(d, a), 16);
    c = blaMka(c, d);
    b = _mm512_ror_epi64(_mm512_xor_si512(b, c), 63);
}

// P on two rows at once: each 256-bit half of a, b, c, d holds four words of one row, so the
// diagonal turns stay within the halves.
ARGON2_AVX512 void permuteRows(__m512i &a, __m512i &b, __m512i &c, __m512i &d)
{
    gb(a, b, c, d);
    b = _mm512_permutex_epi64(b, kTurn1);
    c = _mm512_permutex_epi64(c, kTurn2);
    d = _mm512_permutex_epi64(d, kTurn3);
    gb(a, b, c, d);
    b = _mm512_permutex_epi64(b, kTurn3);
    c = _mm512_permutex_epi64(c, kTurn2);
    d = _mm512_permutex_epi64(d, kTurn1);
}

// P on columns i and i + 1 at once, whose four words in a vector sit in the lanes
// (0, 1, 4, 5) and (2, 3, 6, 7): the turns are lane permutations across the halves.
ARGON2_AVX512 void permuteColumns(__m512i &a, __m512i &b, __m512i &c, __m512i &d)
{
    const __m512i left1 = _mm512_setr_epi64(1, 4, 3, 6, 5, 0, 7, 2);
    const __m512i left3 = _mm512_setr_epi64(5, 0, 7, 2, 1, 4, 3, 6);
    gb(a, b, c, d);
    b = _mm512_permutexvar_epi64(left1, b);
    c = _mm512_shuffle_i64x2(c, c, kSwapHalves);
    d = _mm512_permutexvar_epi64(left3, d);
    gb(a, b, c, d);
    b = _mm512_permutexvar_epi64(left3, b);
    c = _mm512_shuffle_i64x2(c, c, kSwapHalves);
    d = _mm512_permutexvar_epi64(left1, d);
}

// x and y hold 256-bit pieces p0 p1 and q0 q1; afterwards x = p0 q0 and y = p1 q1. Applied
// twice it restores them.
ARGON2_AVX512 void exchangeHalves(__m512i &x, __m512i &y)
{
    const __m512i lo = _mm512_shuffle_i64x2(x, y, kLowHalves);
    y = _mm512_shuffle_i64x2(x, y, kHighHalves);
    x = lo;
}

}  // namespace

__attribute__((target("avx512f"))) void argon2BlockAvx512(const uint64_t *prev, const uint64_t *ref, uint64_t *next,
                                                          bool xorInto, uint64_t *)
{
    // z[k] holds words 8k..8k + 7, so row j is z[2j], z[2j + 1].
    __m512i z[16];
    for (unsigned k = 0; k < 16; k++) {
        z[k] = _mm512_xor_si512(_mm512_loadu_si512(prev + 8 * k), _mm512_loadu_si512(ref + 8 * k));
        const __m512i keep = xorInto ? _mm512_xor_si512(z[k], _mm512_loadu_si512(next + 8 * k)) : z[k];
        _mm512_storeu_si512(next + 8 * k, keep);
    }
    // Rows 2p and 2p + 1: z[4p] z[4p + 2] become their a and b, z[4p + 1] z[4p + 3] c and d.
    for (unsigned p = 0; p < 4; p++) {
        __m512i &a = z[4 * p], &b = z[4 * p + 2], &c = z[4 * p + 1], &d = z[4 * p + 3];
        exchangeHalves(a, b);
        exchangeHalves(c, d);
        permuteRows(a, b, c, d);
        exchangeHalves(a, b);
        exchangeHalves(c, d);
    }
    // Columns 4h .. 4h + 3 are words 8h .. 8h + 7 of each row, z[2j + h]: the halves of rows
    // 2m and 2m + 1 exchanged give columns 4h, 4h + 1 in one vector and 4h + 2, 4h + 3 in the
    // other, rows 0-1 forming a, 2-3 b, 4-5 c and 6-7 d.
    for (unsigned h = 0; h < 2; h++) {
        for (unsigned m = 0; m < 4; m++)
            exchangeHalves(z[4 * m + h], z[4 * m + 2 + h]);
        permuteColumns(z[h], z[4 + h], z[8 + h], z[12 + h]);
        permuteColumns(z[2 + h], z[6 + h], z[10 + h], z[14 + h]);
        for (unsigned m = 0; m < 4; m++)
            exchangeHalves(z[4 * m + h], z[4 * m + 2 + h]);
    }
    for (unsigned k = 0; k < 16; k++)
        _mm512_storeu_si512(next + 8 * k, _mm512_xor_si512(z[k], _mm512_loadu_si512(next + 8 * k)));
}

#else
void argon2BlockAvx512(const uint64_t *prev, const uint64_t *ref, uint64_t *next, bool xorInto, uint64_t *work)
{
    argon2BlockPortable(prev, ref, next, xorInto, work);
}
#endif
