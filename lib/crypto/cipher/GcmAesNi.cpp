// GCM text with AES-NI and carry-less multiply interleaved: while eight counter blocks go
// through the AES rounds, eight ciphertext blocks (the current input when decrypting, the
// previous group's output when encrypting) are multiplied by H^8..H^1 (Karatsuba, three
// products each) in the same loop body, and the sum is reduced once per group.
#include "crypto/cipher/AesNi.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#define GCM_TARGET __attribute__((target("aes,pclmul,sse4.1,ssse3")))

namespace {

GCM_TARGET inline __m128i load(const unsigned char *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
GCM_TARGET inline void store(unsigned char *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }

GCM_TARGET inline __m128i byteReverse(__m128i v)
{
    return _mm_shuffle_epi8(v, _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}

// Shift the 256-bit product left by one (GCM's reflected bit order) and reduce it modulo
// x^128 + x^7 + x^2 + x + 1; mid is the Karatsuba middle term before its correction.
GCM_TARGET inline __m128i reduceKaratsuba(__m128i lo, __m128i mid, __m128i hi)
{
    mid = _mm_xor_si128(mid, _mm_xor_si128(lo, hi));
    lo = _mm_xor_si128(lo, _mm_slli_si128(mid, 8));
    hi = _mm_xor_si128(hi, _mm_srli_si128(mid, 8));
    __m128i carryLo = _mm_srli_epi32(lo, 31);
    __m128i carryHi = _mm_srli_epi32(hi, 31);
    lo = _mm_slli_epi32(lo, 1);
    hi = _mm_slli_epi32(hi, 1);
    const __m128i top = _mm_srli_si128(carryLo, 12);
    carryHi = _mm_slli_si128(carryHi, 4);
    carryLo = _mm_slli_si128(carryLo, 4);
    lo = _mm_or_si128(lo, carryLo);
    hi = _mm_or_si128(_mm_or_si128(hi, carryHi), top);
    __m128i a = _mm_xor_si128(_mm_xor_si128(_mm_slli_epi32(lo, 31), _mm_slli_epi32(lo, 30)), _mm_slli_epi32(lo, 25));
    const __m128i spill = _mm_srli_si128(a, 4);
    lo = _mm_xor_si128(lo, _mm_slli_si128(a, 12));
    __m128i d = _mm_xor_si128(_mm_xor_si128(_mm_srli_epi32(lo, 1), _mm_srli_epi32(lo, 2)), _mm_srli_epi32(lo, 7));
    lo = _mm_xor_si128(lo, _mm_xor_si128(d, spill));
    return _mm_xor_si128(hi, lo);
}

struct GcmState {
    __m128i k[15];
    __m128i hp[8], hk[8];  // H^1..H^8 and their halves XORed (Karatsuba)
    __m128i y;
    __m128i counterBase;  // the counter block with its last word left to insert
    uint32_t counter;  // the last word as a number
    int rounds;
};

GCM_TARGET inline __m128i counterBlock(GcmState &s)
{
    return _mm_insert_epi32(s.counterBase, (int)__builtin_bswap32(s.counter++), 3);
}

// One block's product with H^(8 - j), accumulated.
GCM_TARGET inline void hashStep(const GcmState &s, const unsigned char *block, int j, __m128i extra, __m128i &lo,
                                __m128i &mid, __m128i &hi)
{
    const __m128i a = _mm_xor_si128(byteReverse(load(block)), extra);
    const __m128i h = s.hp[7 - j];
    lo = _mm_xor_si128(lo, _mm_clmulepi64_si128(a, h, 0x00));
    hi = _mm_xor_si128(hi, _mm_clmulepi64_si128(a, h, 0x11));
    mid = _mm_xor_si128(mid, _mm_clmulepi64_si128(_mm_xor_si128(a, _mm_shuffle_epi32(a, 0x4E)), s.hk[7 - j], 0x00));
}

// Eight counter blocks through AES, XORed into in; with `hash` set, the eight blocks at
// hashSrc are folded into y on the way.
GCM_TARGET inline void group(GcmState &s, const unsigned char *in, unsigned char *out, const unsigned char *hashSrc)
{
    __m128i b0 = counterBlock(s), b1 = counterBlock(s), b2 = counterBlock(s), b3 = counterBlock(s);
    __m128i b4 = counterBlock(s), b5 = counterBlock(s), b6 = counterBlock(s), b7 = counterBlock(s);
    const __m128i k0 = s.k[0];
    b0 = _mm_xor_si128(b0, k0), b1 = _mm_xor_si128(b1, k0), b2 = _mm_xor_si128(b2, k0), b3 = _mm_xor_si128(b3, k0);
    b4 = _mm_xor_si128(b4, k0), b5 = _mm_xor_si128(b5, k0), b6 = _mm_xor_si128(b6, k0), b7 = _mm_xor_si128(b7, k0);
    __m128i lo = _mm_setzero_si128(), mid = lo, hi = lo;
#define GCM_ROUND(r)                                                                                                   \
    do {                                                                                                               \
        const __m128i k = s.k[r];                                                                                      \
        b0 = _mm_aesenc_si128(b0, k), b1 = _mm_aesenc_si128(b1, k), b2 = _mm_aesenc_si128(b2, k);                      \
        b3 = _mm_aesenc_si128(b3, k), b4 = _mm_aesenc_si128(b4, k), b5 = _mm_aesenc_si128(b5, k);                      \
        b6 = _mm_aesenc_si128(b6, k), b7 = _mm_aesenc_si128(b7, k);                                                    \
    } while (0)
    if (hashSrc) {
        const __m128i zero = _mm_setzero_si128();
        for (int r = 1; r <= 8; r++) {
            GCM_ROUND(r);
            hashStep(s, hashSrc + 16 * (r - 1), r - 1, r == 1 ? s.y : zero, lo, mid, hi);
        }
    } else {
        for (int r = 1; r <= 8; r++)
            GCM_ROUND(r);
    }
    for (int r = 9; r < s.rounds; r++)
        GCM_ROUND(r);
#undef GCM_ROUND
    const __m128i kl = s.k[s.rounds];
    b0 = _mm_aesenclast_si128(b0, kl), b1 = _mm_aesenclast_si128(b1, kl), b2 = _mm_aesenclast_si128(b2, kl);
    b3 = _mm_aesenclast_si128(b3, kl), b4 = _mm_aesenclast_si128(b4, kl), b5 = _mm_aesenclast_si128(b5, kl);
    b6 = _mm_aesenclast_si128(b6, kl), b7 = _mm_aesenclast_si128(b7, kl);
    if (hashSrc)
        s.y = reduceKaratsuba(lo, mid, hi);
    store(out, _mm_xor_si128(b0, load(in))), store(out + 16, _mm_xor_si128(b1, load(in + 16)));
    store(out + 32, _mm_xor_si128(b2, load(in + 32))), store(out + 48, _mm_xor_si128(b3, load(in + 48)));
    store(out + 64, _mm_xor_si128(b4, load(in + 64))), store(out + 80, _mm_xor_si128(b5, load(in + 80)));
    store(out + 96, _mm_xor_si128(b6, load(in + 96))), store(out + 112, _mm_xor_si128(b7, load(in + 112)));
}

GCM_TARGET inline void hashOne(GcmState &s, const unsigned char *block)
{
    __m128i lo = _mm_setzero_si128(), mid = lo, hi = lo;
    const __m128i a = _mm_xor_si128(byteReverse(load(block)), s.y);
    const __m128i h = s.hp[0];
    lo = _mm_clmulepi64_si128(a, h, 0x00);
    hi = _mm_clmulepi64_si128(a, h, 0x11);
    mid = _mm_clmulepi64_si128(_mm_xor_si128(a, _mm_shuffle_epi32(a, 0x4E)), s.hk[0], 0x00);
    s.y = reduceKaratsuba(lo, mid, hi);
}

GCM_TARGET inline void hashGroup(GcmState &s, const unsigned char *blocks)
{
    __m128i lo = _mm_setzero_si128(), mid = lo, hi = lo;
    for (int j = 0; j < 8; j++)
        hashStep(s, blocks + 16 * j, j, j == 0 ? s.y : _mm_setzero_si128(), lo, mid, hi);
    s.y = reduceKaratsuba(lo, mid, hi);
}

}  // namespace

GCM_TARGET void aesNiGcmBlocks(const unsigned char *rk, int rounds, unsigned char counter[16], unsigned char x[16],
                               const unsigned char hPow[8][16], const unsigned char *in, unsigned char *out,
                               size_t nblocks, bool encrypt)
{
    GcmState s;
    s.rounds = rounds;
    for (int i = 0; i <= rounds; i++)
        s.k[i] = load(rk + 16 * i);
    for (int i = 0; i < 8; i++) {
        s.hp[i] = load(hPow[i]);
        s.hk[i] = _mm_xor_si128(s.hp[i], _mm_shuffle_epi32(s.hp[i], 0x4E));
    }
    s.y = byteReverse(load(x));
    s.counterBase = load(counter);
    s.counter = (uint32_t)counter[12] << 24 | (uint32_t)counter[13] << 16 | (uint32_t)counter[14] << 8 | counter[15];

    size_t groups = nblocks / 8;
    if (encrypt && groups) {
        // Each group hashes the ciphertext the previous one wrote.
        group(s, in, out, nullptr);
        for (size_t g = 1; g < groups; g++)
            group(s, in + 128 * g, out + 128 * g, out + 128 * (g - 1));
        hashGroup(s, out + 128 * (groups - 1));
    } else {
        for (size_t g = 0; g < groups; g++)
            group(s, in + 128 * g, out + 128 * g, in + 128 * g);
    }
    for (size_t i = groups * 8; i < nblocks; i++) {
        if (!encrypt)
            hashOne(s, in + 16 * i);
        __m128i b = _mm_xor_si128(counterBlock(s), s.k[0]);
        for (int r = 1; r < rounds; r++)
            b = _mm_aesenc_si128(b, s.k[r]);
        b = _mm_aesenclast_si128(b, s.k[rounds]);
        store(out + 16 * i, _mm_xor_si128(b, load(in + 16 * i)));
        if (encrypt)
            hashOne(s, out + 16 * i);
    }
    store(x, byteReverse(s.y));
    counter[12] = (unsigned char)(s.counter >> 24);
    counter[13] = (unsigned char)(s.counter >> 16);
    counter[14] = (unsigned char)(s.counter >> 8);
    counter[15] = (unsigned char)s.counter;
}

#else
void aesNiGcmBlocks(const unsigned char *, int, unsigned char *, unsigned char *, const unsigned char (*)[16],
                    const unsigned char *, unsigned char *, size_t, bool)
{
}
#endif
