// GHASH with the carry-less multiply instruction. Blocks are byte-reversed so GCM's
// reflected field elements become plain 128-bit polynomials; a product is shifted left by
// one bit and reduced modulo x^128 + x^7 + x^2 + x + 1. Eight blocks are multiplied by
// H^8..H^1, summed unreduced, and reduced once.
#include "crypto/cipher/Ghash.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#define CLMUL_TARGET __attribute__((target("pclmul,sse4.1,ssse3")))

namespace {

CLMUL_TARGET inline __m128i byteReverse(__m128i v)
{
    return _mm_shuffle_epi8(v, _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}

CLMUL_TARGET inline __m128i load(const unsigned char *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}
CLMUL_TARGET inline void store(unsigned char *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }

// The 256-bit product a * b, accumulated into lo and hi.
CLMUL_TARGET inline void mulAcc(__m128i a, __m128i b, __m128i &lo, __m128i &mid, __m128i &hi)
{
    lo = _mm_xor_si128(lo, _mm_clmulepi64_si128(a, b, 0x00));
    hi = _mm_xor_si128(hi, _mm_clmulepi64_si128(a, b, 0x11));
    mid = _mm_xor_si128(mid, _mm_clmulepi64_si128(a, b, 0x10));
    mid = _mm_xor_si128(mid, _mm_clmulepi64_si128(a, b, 0x01));
}

// Shift the 256-bit value (hi:lo, after folding mid) left by one and reduce it.
CLMUL_TARGET inline __m128i reduce(__m128i lo, __m128i mid, __m128i hi)
{
    lo = _mm_xor_si128(lo, _mm_slli_si128(mid, 8));
    hi = _mm_xor_si128(hi, _mm_srli_si128(mid, 8));
    // One-bit left shift across the 256 bits (the reflection of GCM's bit order).
    __m128i carryLo = _mm_srli_epi32(lo, 31);
    __m128i carryHi = _mm_srli_epi32(hi, 31);
    lo = _mm_slli_epi32(lo, 1);
    hi = _mm_slli_epi32(hi, 1);
    const __m128i top = _mm_srli_si128(carryLo, 12);
    carryHi = _mm_slli_si128(carryHi, 4);
    carryLo = _mm_slli_si128(carryLo, 4);
    lo = _mm_or_si128(lo, carryLo);
    hi = _mm_or_si128(hi, carryHi);
    hi = _mm_or_si128(hi, top);
    // Reduction: first phase.
    __m128i a = _mm_slli_epi32(lo, 31);
    __m128i b = _mm_slli_epi32(lo, 30);
    __m128i c = _mm_slli_epi32(lo, 25);
    a = _mm_xor_si128(a, b);
    a = _mm_xor_si128(a, c);
    const __m128i spill = _mm_srli_si128(a, 4);
    a = _mm_slli_si128(a, 12);
    lo = _mm_xor_si128(lo, a);
    // Second phase.
    __m128i d = _mm_srli_epi32(lo, 1);
    __m128i e = _mm_srli_epi32(lo, 2);
    __m128i f = _mm_srli_epi32(lo, 7);
    d = _mm_xor_si128(d, e);
    d = _mm_xor_si128(d, f);
    d = _mm_xor_si128(d, spill);
    lo = _mm_xor_si128(lo, d);
    return _mm_xor_si128(hi, lo);
}

CLMUL_TARGET inline __m128i gfmul(__m128i a, __m128i b)
{
    __m128i lo = _mm_setzero_si128(), mid = lo, hi = lo;
    mulAcc(a, b, lo, mid, hi);
    return reduce(lo, mid, hi);
}

}  // namespace

CLMUL_TARGET void ghashClmulPowers(const unsigned char h[16], unsigned char powers[8][16])
{
    const __m128i h1 = byteReverse(load(h));
    __m128i p = h1;
    store(powers[0], p);
    for (int i = 1; i < 8; i++) {
        p = gfmul(p, h1);
        store(powers[i], p);
    }
}

CLMUL_TARGET void ghashClmulMultiplyH(unsigned char x[16], const unsigned char powers[8][16])
{
    store(x, byteReverse(gfmul(byteReverse(load(x)), load(powers[0]))));
}

CLMUL_TARGET void ghashClmulBlocks(unsigned char x[16], const unsigned char powers[8][16], const unsigned char *blocks,
                                   size_t nblocks)
{
    __m128i y = byteReverse(load(x));
    if (nblocks >= 8) {
        __m128i hp[8];
        for (int i = 0; i < 8; i++)
            hp[i] = load(powers[i]);
        while (nblocks >= 8) {
            __m128i lo = _mm_setzero_si128(), mid = lo, hi = lo;
            mulAcc(_mm_xor_si128(y, byteReverse(load(blocks))), hp[7], lo, mid, hi);
            for (int i = 1; i < 8; i++)
                mulAcc(byteReverse(load(blocks + 16 * i)), hp[7 - i], lo, mid, hi);
            y = reduce(lo, mid, hi);
            blocks += 128;
            nblocks -= 8;
        }
    }
    const __m128i h = load(powers[0]);
    for (; nblocks; nblocks--, blocks += 16)
        y = gfmul(_mm_xor_si128(y, byteReverse(load(blocks))), h);
    store(x, byteReverse(y));
}

#else
void ghashClmulPowers(const unsigned char *, unsigned char (*)[16]) {}
void ghashClmulMultiplyH(unsigned char *, const unsigned char (*)[16]) {}
void ghashClmulBlocks(unsigned char *, const unsigned char (*)[16], const unsigned char *, size_t) {}
#endif
