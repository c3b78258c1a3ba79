// ChaCha20 with AVX-512: sixteen blocks at a time in 512-bit registers (one register per state
// word, lane j holding block j), then eight at a time on 256-bit registers with the AVX-512VL
// lane rotate, the rest portable. Chosen at run time by chachaXorBlocks().
#include "crypto/cipher/ChaChaCore.h"

#if defined(__x86_64__)
#include <immintrin.h>

// GCC's AVX-512 headers pass an undefined vector as the unused merge source of some
// intrinsics, which -Wuninitialized reports at every use.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace chacha_vl8 {
#define CHACHA_VEC_TARGET __attribute__((target("avx2,avx512f,avx512vl")))
#define CHACHA_VEC_ROTL(v, n, shuf) _mm256_rol_epi32(v, n)
#define CHACHA_VEC_FUNCTION xorBlocks
#include "crypto/cipher/ChaChaVecBody.inc"
}  // namespace chacha_vl8

namespace {
#include "crypto/cipher/ChaCha16Avx512.inc"
}  // namespace

CHACHA16_TARGET void chachaXorBlocksAvx512(uint32_t state[16], const unsigned char *in, unsigned char *out,
                                           size_t nblocks)
{
    for (; nblocks >= 16; nblocks -= 16, in += 1024, out += 1024)
        chacha16Blocks(state, in, out);
    chacha_vl8::xorBlocks(state, in, out, nblocks);
}
#else
void chachaXorBlocksAvx512(uint32_t state[16], const unsigned char *in, unsigned char *out, size_t nblocks)
{
    chachaXorBlocksPortable(state, in, out, nblocks);
}
#endif
