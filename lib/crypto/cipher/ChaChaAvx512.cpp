// ChaCha20 as in ChaChaAvx2.cpp with the AVX-512VL lane rotate (one instruction for every
// rotation). Chosen at run time by chachaXorBlocks().
#include "crypto/cipher/ChaChaCore.h"

#if defined(__x86_64__)
#define CHACHA_VEC_TARGET __attribute__((target("avx2,avx512f,avx512vl")))
#define CHACHA_VEC_ROTL(v, n, shuf) _mm256_rol_epi32(v, n)
#define CHACHA_VEC_FUNCTION chachaXorBlocksAvx512
#include "crypto/cipher/ChaChaVecBody.inc"
#else
void chachaXorBlocksAvx512(uint32_t state[16], const unsigned char *in, unsigned char *out, size_t nblocks)
{
    chachaXorBlocksPortable(state, in, out, nblocks);
}
#endif
