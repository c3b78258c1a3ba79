// SHA-1 compression on the x86 SHA extensions (sha1rnds4, sha1nexte, sha1msg1/2). Chosen at
// run time by sha1Blocks(); gives exactly the results of the portable function.
#include "crypto/hash/ShaBlocks.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

__attribute__((target("sha,sse4.1,ssse3"))) void sha1BlocksShaExt(uint32_t h[5], const unsigned char *p, size_t nblocks)
{
    const __m128i mask = _mm_set_epi64x(0x0001020304050607ULL, 0x08090a0b0c0d0e0fULL);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(h)), 0x1B);
    __m128i e0 = _mm_set_epi32((int)h[4], 0, 0, 0);
    __m128i e1;

    while (nblocks--) {
        const __m128i abcdSave = abcd, e0Save = e0;
        __m128i m[4];
        for (int i = 0; i < 4; i++)
            m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i)), mask);

        // Group g runs rounds 4g..4g+3 on m[g & 3]; e0 and e1 alternate as the E carrier.
        e0 = _mm_add_epi32(e0, m[0]);
        e1 = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);
#define SHA1_GROUP(g, ecur, eoth, f)                                                                                   \
    do {                                                                                                               \
        ecur = _mm_sha1nexte_epu32(ecur, m[(g)&3]);                                                                    \
        eoth = abcd;                                                                                                   \
        if ((g) >= 3 && (g) <= 18)                                                                                     \
            m[((g) + 1) & 3] = _mm_sha1msg2_epu32(m[((g) + 1) & 3], m[(g)&3]);                                         \
        abcd = _mm_sha1rnds4_epu32(abcd, ecur, f);                                                                     \
        if ((g) <= 16)                                                                                                 \
            m[((g) + 3) & 3] = _mm_sha1msg1_epu32(m[((g) + 3) & 3], m[(g)&3]);                                         \
        if ((g) >= 2 && (g) <= 17)                                                                                     \
            m[((g) + 2) & 3] = _mm_xor_si128(m[((g) + 2) & 3], m[(g)&3]);                                              \
    } while (0)
        SHA1_GROUP(1, e1, e0, 0);
        SHA1_GROUP(2, e0, e1, 0);
        SHA1_GROUP(3, e1, e0, 0);
        SHA1_GROUP(4, e0, e1, 0);
        SHA1_GROUP(5, e1, e0, 1);
        SHA1_GROUP(6, e0, e1, 1);
        SHA1_GROUP(7, e1, e0, 1);
        SHA1_GROUP(8, e0, e1, 1);
        SHA1_GROUP(9, e1, e0, 1);
        SHA1_GROUP(10, e0, e1, 2);
        SHA1_GROUP(11, e1, e0, 2);
        SHA1_GROUP(12, e0, e1, 2);
        SHA1_GROUP(13, e1, e0, 2);
        SHA1_GROUP(14, e0, e1, 2);
        SHA1_GROUP(15, e1, e0, 3);
        SHA1_GROUP(16, e0, e1, 3);
        SHA1_GROUP(17, e1, e0, 3);
        SHA1_GROUP(18, e0, e1, 3);
        SHA1_GROUP(19, e1, e0, 3);
#undef SHA1_GROUP
        e0 = _mm_sha1nexte_epu32(e0, e0Save);
        abcd = _mm_add_epi32(abcd, abcdSave);
        p += 64;
    }

    abcd = _mm_shuffle_epi32(abcd, 0x1B);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(h), abcd);
    h[4] = (uint32_t)_mm_extract_epi32(e0, 3);
}

#else
void sha1BlocksShaExt(uint32_t h[5], const unsigned char *p, size_t nblocks) { sha1BlocksPortable(h, p, nblocks); }
#endif
