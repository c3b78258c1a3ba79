// Poly1305 eight blocks at a time with AVX-512: as Poly1305Avx2.cpp on 512-bit registers.
// Chosen at run time by _ovPoly1305::update.
#include "crypto/cipher/Poly1305Vec.h"

#if defined(__x86_64__)
// GCC's AVX-512 headers pass an undefined vector as the unused merge source of some
// intrinsics, which -Wuninitialized reports at every use.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define POLY_VEC __m512i
#define POLY_LANES 8
#define POLY_TARGET __attribute__((target("avx512f")))
#define POLY_FUNCTION poly1305BlocksAvx512
#define POLY_ADD _mm512_add_epi64
#define POLY_MUL _mm512_mul_epu32
#define POLY_AND _mm512_and_si512
#define POLY_OR _mm512_or_si512
#define POLY_SRLI _mm512_srli_epi64
#define POLY_SLLI _mm512_slli_epi64
#define POLY_SET1(x) _mm512_set1_epi64((long long)(x))
#define POLY_LOADU(p) _mm512_loadu_si512((const void *)(p))
#define POLY_STOREU(p, v) _mm512_storeu_si512((void *)(p), v)
#define POLY_UNPACKLO _mm512_unpacklo_epi64
#define POLY_UNPACKHI _mm512_unpackhi_epi64
// The 64-bit unpack works within 128-bit quarters: lanes hold blocks 0, 4, 1, 5, 2, 6, 3, 7.
#define POLY_LANE_BLOCK {0, 4, 1, 5, 2, 6, 3, 7}
#include "crypto/cipher/Poly1305VecBody.inc"
#else
void poly1305BlocksAvx512(uint64_t *, const Poly1305Powers &, const unsigned char *, size_t) {}
#endif
