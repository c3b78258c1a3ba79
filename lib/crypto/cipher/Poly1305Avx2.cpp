// Poly1305 four blocks at a time with AVX2: lane i of each 256-bit register holds a limb of
// the accumulator for every fourth block. Chosen at run time by _ovPoly1305::update.
#include "crypto/cipher/Poly1305Vec.h"

#if defined(__x86_64__)
#define POLY_VEC __m256i
#define POLY_LANES 4
#define POLY_TARGET __attribute__((target("avx2")))
#define POLY_FUNCTION poly1305BlocksAvx2
#define POLY_ADD _mm256_add_epi64
#define POLY_MUL _mm256_mul_epu32
#define POLY_AND _mm256_and_si256
#define POLY_OR _mm256_or_si256
#define POLY_SRLI _mm256_srli_epi64
#define POLY_SLLI _mm256_slli_epi64
#define POLY_SET1(x) _mm256_set1_epi64x((long long)(x))
#define POLY_LOADU(p) _mm256_loadu_si256((const __m256i *)(p))
#define POLY_STOREU(p, v) _mm256_storeu_si256((__m256i *)(p), v)
#define POLY_UNPACKLO _mm256_unpacklo_epi64
#define POLY_UNPACKHI _mm256_unpackhi_epi64
// The 64-bit unpack works within 128-bit halves: lanes hold blocks 0, 2, 1, 3.
#define POLY_LANE_BLOCK {0, 2, 1, 3}
#include "crypto/cipher/Poly1305VecBody.inc"
#else
void poly1305BlocksAvx2(uint64_t *, const Poly1305Powers &, const unsigned char *, size_t) {}
#endif
