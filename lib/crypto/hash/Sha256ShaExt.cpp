// SHA-256 compression on the x86 SHA extensions (sha256rnds2, sha256msg1/2). Chosen at run
// time by sha256Blocks(); gives exactly the results of the portable function.
#include "crypto/hash/ShaBlocks.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace {
alignas(16) constexpr uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
}  // namespace

__attribute__((target("sha,sse4.1,ssse3")))
void sha256BlocksShaExt(uint32_t h[8], const unsigned char *p, size_t nblocks)
{
    const __m128i mask = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    __m128i tmp = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h));
    __m128i st1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + 4));
    tmp = _mm_shuffle_epi32(tmp, 0xB1);           // CDAB
    st1 = _mm_shuffle_epi32(st1, 0x1B);           // EFGH
    __m128i st0 = _mm_alignr_epi8(tmp, st1, 8);   // ABEF
    st1 = _mm_blend_epi16(st1, tmp, 0xF0);        // CDGH

    while (nblocks--) {
        const __m128i save0 = st0, save1 = st1;
        __m128i m[4], msg;
        for (int i = 0; i < 4; i++)
            m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i)), mask);

        // Group g runs rounds 4g..4g+3 with schedule words m[g & 3]; words for later groups
        // are extended in place four at a time.
#define SHA256_GROUP(g)                                                                       \
    do {                                                                                      \
        msg = _mm_add_epi32(m[(g) & 3], _mm_load_si128(reinterpret_cast<const __m128i *>(K + 4 * (g)))); \
        st1 = _mm_sha256rnds2_epu32(st1, st0, msg);                                           \
        if ((g) >= 3 && (g) <= 14) {                                                          \
            tmp = _mm_alignr_epi8(m[(g) & 3], m[((g) + 3) & 3], 4);                           \
            m[((g) + 1) & 3] = _mm_add_epi32(m[((g) + 1) & 3], tmp);                          \
            m[((g) + 1) & 3] = _mm_sha256msg2_epu32(m[((g) + 1) & 3], m[(g) & 3]);            \
        }                                                                                     \
        msg = _mm_shuffle_epi32(msg, 0x0E);                                                   \
        st0 = _mm_sha256rnds2_epu32(st0, st1, msg);                                           \
        if ((g) >= 1 && (g) <= 12)                                                            \
            m[((g) + 3) & 3] = _mm_sha256msg1_epu32(m[((g) + 3) & 3], m[(g) & 3]);            \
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

    tmp = _mm_shuffle_epi32(st0, 0x1B);           // FEBA
    st1 = _mm_shuffle_epi32(st1, 0xB1);           // DCHG
    st0 = _mm_blend_epi16(tmp, st1, 0xF0);        // DCBA
    st1 = _mm_alignr_epi8(st1, tmp, 8);           // HGFE
    _mm_storeu_si128(reinterpret_cast<__m128i *>(h), st0);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(h + 4), st1);
}

#else
void sha256BlocksShaExt(uint32_t h[8], const unsigned char *p, size_t nblocks)
{
    sha256BlocksPortable(h, p, nblocks);
}
#endif
