// SHA-256 compression on the x86 SHA extensions (sha256rnds2, sha256msg1/2). Chosen at run
// time by sha256Blocks(); gives exactly the results of the portable function.
#include "crypto/hash/ShaBlocks.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

__attribute__((target("sha,sse4.1,ssse3"))) void sha256BlocksShaExt(uint32_t h[8], const unsigned char *p,
                                                                    size_t nblocks)
{
    const __m128i mask = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    __m128i tmp = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h));
    __m128i st1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + 4));
    tmp = _mm_shuffle_epi32(tmp, 0xB1);  // CDAB
    st1 = _mm_shuffle_epi32(st1, 0x1B);  // EFGH
    __m128i st0 = _mm_alignr_epi8(tmp, st1, 8);  // ABEF
    st1 = _mm_blend_epi16(st1, tmp, 0xF0);  // CDGH

    while (nblocks--) {
        const __m128i save0 = st0, save1 = st1;
        __m128i m[4], msg;
        for (int i = 0; i < 4; i++)
            m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i)), mask);

            // Group g runs rounds 4g..4g+3 with schedule words m[g & 3]; words for later groups
            // are extended in place four at a time.
#define SHA256_GROUP(g)                                                                                                \
    do {                                                                                                               \
        msg = _mm_add_epi32(m[(g)&3], _mm_load_si128(reinterpret_cast<const __m128i *>(kSha256Round + 4 * (g))));      \
        st1 = _mm_sha256rnds2_epu32(st1, st0, msg);                                                                    \
        if ((g) >= 3 && (g) <= 14) {                                                                                   \
            tmp = _mm_alignr_epi8(m[(g)&3], m[((g) + 3) & 3], 4);                                                      \
            m[((g) + 1) & 3] = _mm_add_epi32(m[((g) + 1) & 3], tmp);                                                   \
            m[((g) + 1) & 3] = _mm_sha256msg2_epu32(m[((g) + 1) & 3], m[(g)&3]);                                       \
        }                                                                                                              \
        msg = _mm_shuffle_epi32(msg, 0x0E);                                                                            \
        st0 = _mm_sha256rnds2_epu32(st0, st1, msg);                                                                    \
        if ((g) >= 1 && (g) <= 12)                                                                                     \
            m[((g) + 3) & 3] = _mm_sha256msg1_epu32(m[((g) + 3) & 3], m[(g)&3]);                                       \
    } while (0)
        SHA256_GROUP(0);
        SHA256_GROUP(1);
        SHA256_GROUP(2);
        SHA256_GROUP(3);
        SHA256_GROUP(4);
        SHA256_GROUP(5);
        SHA256_GROUP(6);
        SHA256_GROUP(7);
        SHA256_GROUP(8);
        SHA256_GROUP(9);
        SHA256_GROUP(10);
        SHA256_GROUP(11);
        SHA256_GROUP(12);
        SHA256_GROUP(13);
        SHA256_GROUP(14);
        SHA256_GROUP(15);
#undef SHA256_GROUP
        st0 = _mm_add_epi32(st0, save0);
        st1 = _mm_add_epi32(st1, save1);
        p += 64;
    }

    tmp = _mm_shuffle_epi32(st0, 0x1B);  // FEBA
    st1 = _mm_shuffle_epi32(st1, 0xB1);  // DCHG
    st0 = _mm_blend_epi16(tmp, st1, 0xF0);  // DCBA
    st1 = _mm_alignr_epi8(st1, tmp, 8);  // HGFE
    _mm_storeu_si128(reinterpret_cast<__m128i *>(h), st0);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(h + 4), st1);
}

#else
void sha256BlocksShaExt(uint32_t h[8], const unsigned char *p, size_t nblocks) { sha256BlocksPortable(h, p, nblocks); }
#endif
