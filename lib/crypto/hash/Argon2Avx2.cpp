// G of Argon2 on 256-bit vectors: a row or column of 16 words is four vectors of four words,
// so each half of P runs four GB at once and the diagonal half is a lane rotation of three of
// them. The block does not fit in 16 registers: rows go from the inputs to work, columns from
// work to next. Chosen at run time by argon2BlockFunction(); same results as the portable G.
#include "crypto/hash/Argon2Blocks.h"

#if defined(__x86_64__)
#include <immintrin.h>

#define ARGON2_AVX2 __attribute__((target("avx2"), always_inline)) inline

namespace {

ARGON2_AVX2 __m256i blaMka(__m256i x, __m256i y)
{
    const __m256i m = _mm256_mul_epu32(x, y);
    return _mm256_add_epi64(_mm256_add_epi64(x, y), _mm256_add_epi64(m, m));
}

ARGON2_AVX2 __m256i rotr32(__m256i x) { return _mm256_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1)); }

ARGON2_AVX2 __m256i rotr24(__m256i x)
{
    const __m256i k = _mm256_setr_epi8(3, 4, 5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10, 3, 4, 5, 6, 7, 0, 1, 2,
                                       11, 12, 13, 14, 15, 8, 9, 10);
    return _mm256_shuffle_epi8(x, k);
}

ARGON2_AVX2 __m256i rotr16(__m256i x)
{
    const __m256i k = _mm256_setr_epi8(2, 3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9, 2, 3, 4, 5, 6, 7, 0, 1,
                                       10, 11, 12, 13, 14, 15, 8, 9);
    return _mm256_shuffle_epi8(x, k);
}

ARGON2_AVX2 __m256i rotr63(__m256i x) { return _mm256_xor_si256(_mm256_srli_epi64(x, 63), _mm256_add_epi64(x, x)); }

ARGON2_AVX2 void gb(__m256i &a, __m256i &b, __m256i &c, __m256i &d)
{
    a = blaMka(a, b);
    d = rotr32(_mm256_xor_si256(d, a));
    c = blaMka(c, d);
    b = rotr24(_mm256_xor_si256(b, c));
    a = blaMka(a, b);
    d = rotr16(_mm256_xor_si256(d, a));
    c = blaMka(c, d);
    b = rotr63(_mm256_xor_si256(b, c));
}

// P on the words a0..a3 b0..b3 c0..c3 d0..d3: the column half lane by lane, then the diagonal
// half with b, c and d turned left by one, two and three lanes, and back.
ARGON2_AVX2 void permute(__m256i &a, __m256i &b, __m256i &c, __m256i &d)
{
    gb(a, b, c, d);
    b = _mm256_permute4x64_epi64(b, _MM_SHUFFLE(0, 3, 2, 1));
    c = _mm256_permute4x64_epi64(c, _MM_SHUFFLE(1, 0, 3, 2));
    d = _mm256_permute4x64_epi64(d, _MM_SHUFFLE(2, 1, 0, 3));
    gb(a, b, c, d);
    b = _mm256_permute4x64_epi64(b, _MM_SHUFFLE(2, 1, 0, 3));
    c = _mm256_permute4x64_epi64(c, _MM_SHUFFLE(1, 0, 3, 2));
    d = _mm256_permute4x64_epi64(d, _MM_SHUFFLE(0, 3, 2, 1));
}

ARGON2_AVX2 __m256i load(const uint64_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
ARGON2_AVX2 void store(uint64_t *p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v); }

// Words p[0], p[1], p[16], p[17]: four of a column's sixteen.
ARGON2_AVX2 __m256i loadPairs(const uint64_t *p)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16)), 1);
}

ARGON2_AVX2 void storePairs(uint64_t *p, __m256i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), _mm256_castsi256_si128(v));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 16), _mm256_extracti128_si256(v, 1));
}

}  // namespace

__attribute__((target("avx2"))) void argon2BlockAvx2(const uint64_t *prev, const uint64_t *ref, uint64_t *next,
                                                      bool xorInto, uint64_t *work)
{
    // Rows: R = prev ^ ref goes to next (with next's old content when xorInto), P(R) to work.
    for (unsigned r = 0; r < 8; r++) {
        __m256i v[4];
        for (unsigned k = 0; k < 4; k++) {
            const unsigned at = 16 * r + 4 * k;
            v[k] = _mm256_xor_si256(load(prev + at), load(ref + at));
            store(next + at, xorInto ? _mm256_xor_si256(v[k], load(next + at)) : v[k]);
        }
        permute(v[0], v[1], v[2], v[3]);
        for (unsigned k = 0; k < 4; k++)
            store(work + 16 * r + 4 * k, v[k]);
    }
    // Columns: column i is the word pairs at 2i + 16j; the result is XORed into next.
    for (unsigned i = 0; i < 8; i++) {
        __m256i v[4];
        for (unsigned k = 0; k < 4; k++)
            v[k] = loadPairs(work + 2 * i + 32 * k);
        permute(v[0], v[1], v[2], v[3]);
        for (unsigned k = 0; k < 4; k++) {
            uint64_t *at = next + 2 * i + 32 * k;
            storePairs(at, _mm256_xor_si256(v[k], loadPairs(at)));
        }
    }
}

#else
void argon2BlockAvx2(const uint64_t *prev, const uint64_t *ref, uint64_t *next, bool xorInto, uint64_t *work)
{
    argon2BlockPortable(prev, ref, next, xorInto, work);
}
#endif
