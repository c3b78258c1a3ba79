// SHA-512 compression with the message schedule on 128-bit vectors (two words per step,
// interleaved with the scalar rounds) and BMI2 rotates. Chosen at run time by
// sha512Blocks(); gives exactly the results of the portable function.
#include "crypto/hash/ShaBlocks.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace {
alignas(16) constexpr uint64_t K[80] = {
    0x428a2f98d728ae22ULL, 0x7137449123ef65cdULL, 0xb5c0fbcfec4d3b2fULL, 0xe9b5dba58189dbbcULL,
    0x3956c25bf348b538ULL, 0x59f111f1b605d019ULL, 0x923f82a4af194f9bULL, 0xab1c5ed5da6d8118ULL,
    0xd807aa98a3030242ULL, 0x12835b0145706fbeULL, 0x243185be4ee4b28cULL, 0x550c7dc3d5ffb4e2ULL,
    0x72be5d74f27b896fULL, 0x80deb1fe3b1696b1ULL, 0x9bdc06a725c71235ULL, 0xc19bf174cf692694ULL,
    0xe49b69c19ef14ad2ULL, 0xefbe4786384f25e3ULL, 0x0fc19dc68b8cd5b5ULL, 0x240ca1cc77ac9c65ULL,
    0x2de92c6f592b0275ULL, 0x4a7484aa6ea6e483ULL, 0x5cb0a9dcbd41fbd4ULL, 0x76f988da831153b5ULL,
    0x983e5152ee66dfabULL, 0xa831c66d2db43210ULL, 0xb00327c898fb213fULL, 0xbf597fc7beef0ee4ULL,
    0xc6e00bf33da88fc2ULL, 0xd5a79147930aa725ULL, 0x06ca6351e003826fULL, 0x142929670a0e6e70ULL,
    0x27b70a8546d22ffcULL, 0x2e1b21385c26c926ULL, 0x4d2c6dfc5ac42aedULL, 0x53380d139d95b3dfULL,
    0x650a73548baf63deULL, 0x766a0abb3c77b2a8ULL, 0x81c2c92e47edaee6ULL, 0x92722c851482353bULL,
    0xa2bfe8a14cf10364ULL, 0xa81a664bbc423001ULL, 0xc24b8b70d0f89791ULL, 0xc76c51a30654be30ULL,
    0xd192e819d6ef5218ULL, 0xd69906245565a910ULL, 0xf40e35855771202aULL, 0x106aa07032bbd1b8ULL,
    0x19a4c116b8d2d0c8ULL, 0x1e376c085141ab53ULL, 0x2748774cdf8eeb99ULL, 0x34b0bcb5e19b48a8ULL,
    0x391c0cb3c5c95a63ULL, 0x4ed8aa4ae3418acbULL, 0x5b9cca4f7763e373ULL, 0x682e6ff3d6b2b8a3ULL,
    0x748f82ee5defb2fcULL, 0x78a5636f43172f60ULL, 0x84c87814a1f0ab72ULL, 0x8cc702081a6439ecULL,
    0x90befffa23631e28ULL, 0xa4506cebde82bde9ULL, 0xbef9a3f7b2c67915ULL, 0xc67178f2e372532bULL,
    0xca273eceea26619cULL, 0xd186b8c721c0c207ULL, 0xeada7dd6cde0eb1eULL, 0xf57d4f7fee6ed178ULL,
    0x06f067aa72176fbaULL, 0x0a637dc5a2c898a6ULL, 0x113f9804bef90daeULL, 0x1b710b35131c471bULL,
    0x28db77f523047d84ULL, 0x32caab7b40c72493ULL, 0x3c9ebe0a15c9bebcULL, 0x431d67c49c100d4cULL,
    0x4cc5d4becb3e42b6ULL, 0x597f299cfc657e2aULL, 0x5fcb6fab3ad6faecULL, 0x6c44198c4a475817ULL};

__attribute__((target("avx2,bmi,bmi2"))) inline uint64_t ror(uint64_t x, unsigned n)
{
    return (x >> n) | (x << (64 - n));
}

__attribute__((target("avx2,bmi,bmi2"))) inline __m128i vror(__m128i x, int n)
{
    return _mm_or_si128(_mm_srli_epi64(x, n), _mm_slli_epi64(x, 64 - n));
}
}  // namespace

__attribute__((target("avx2,bmi,bmi2")))
void sha512BlocksAvx2(uint64_t h[8], const unsigned char *p, size_t nblocks)
{
    const __m128i bswap = _mm_set_epi8(8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7);
    alignas(16) uint64_t wk[80];
    while (nblocks--) {
        // w[j] holds message words 2j and 2j+1 of the current 16-word window.
        __m128i w[8];
        for (int j = 0; j < 8; j++) {
            w[j] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * j)), bswap);
            _mm_store_si128(reinterpret_cast<__m128i *>(wk + 2 * j),
                            _mm_add_epi64(w[j], _mm_load_si128(reinterpret_cast<const __m128i *>(K + 2 * j))));
        }
        uint64_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
        uint64_t bc = b ^ c, ab;

        // Words i and i+1 from words i-16, i-15 (sigma0), i-7 and i-2, i-1 (sigma1).
#define SCHED_PAIR(i)                                                                               \
    do {                                                                                            \
        const int j = ((i) / 2) & 7;                                                                \
        __m128i w15 = _mm_alignr_epi8(w[(j + 1) & 7], w[j], 8);                                     \
        __m128i w7 = _mm_alignr_epi8(w[(j + 5) & 7], w[(j + 4) & 7], 8);                            \
        __m128i w2 = w[(j + 7) & 7];                                                                \
        __m128i s0 = _mm_xor_si128(_mm_xor_si128(vror(w15, 1), vror(w15, 8)), _mm_srli_epi64(w15, 7)); \
        __m128i s1 = _mm_xor_si128(_mm_xor_si128(vror(w2, 19), vror(w2, 61)), _mm_srli_epi64(w2, 6));  \
        w[j] = _mm_add_epi64(_mm_add_epi64(w[j], s0), _mm_add_epi64(w7, s1));                       \
        _mm_store_si128(reinterpret_cast<__m128i *>(wk + (i)),                                      \
                        _mm_add_epi64(w[j], _mm_load_si128(reinterpret_cast<const __m128i *>(K + (i))))); \
    } while (0)
#define ROUND(a, b, c, d, e, f, g, h, i)                                                     \
    do {                                                                                     \
        h += wk[i] + ((e & f) + (~e & g)) + (ror(e, 14) ^ ror(e, 18) ^ ror(e, 41));          \
        d += h;                                                                              \
        ab = a ^ b;                                                                          \
        h += (ror(a, 28) ^ ror(a, 34) ^ ror(a, 39)) + (b ^ (ab & bc));                       \
        bc = ab;                                                                             \
    } while (0)
#define EIGHT(i)                                                                             \
    do {                                                                                     \
        if ((i) + 16 < 80) {                                                                 \
            SCHED_PAIR((i) + 16);                                                            \
            SCHED_PAIR((i) + 18);                                                            \
        }                                                                                    \
        ROUND(a, b, c, d, e, f, g, hh, (i) + 0);                                             \
        ROUND(hh, a, b, c, d, e, f, g, (i) + 1);                                             \
        ROUND(g, hh, a, b, c, d, e, f, (i) + 2);                                             \
        ROUND(f, g, hh, a, b, c, d, e, (i) + 3);                                             \
        if ((i) + 16 < 80) {                                                                 \
            SCHED_PAIR((i) + 20);                                                            \
            SCHED_PAIR((i) + 22);                                                            \
        }                                                                                    \
        ROUND(e, f, g, hh, a, b, c, d, (i) + 4);                                             \
        ROUND(d, e, f, g, hh, a, b, c, (i) + 5);                                             \
        ROUND(c, d, e, f, g, hh, a, b, (i) + 6);                                             \
        ROUND(b, c, d, e, f, g, hh, a, (i) + 7);                                             \
    } while (0)
        EIGHT(0);
        EIGHT(8);
        EIGHT(16);
        EIGHT(24);
        EIGHT(32);
        EIGHT(40);
        EIGHT(48);
        EIGHT(56);
        EIGHT(64);
        EIGHT(72);
#undef EIGHT
#undef ROUND
#undef SCHED_PAIR
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
        h[5] += f;
        h[6] += g;
        h[7] += hh;
        p += 128;
    }
}

#else
void sha512BlocksAvx2(uint64_t h[8], const unsigned char *p, size_t nblocks)
{
    sha512BlocksPortable(h, p, nblocks);
}
#endif
