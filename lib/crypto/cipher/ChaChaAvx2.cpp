// ChaCha20 eight blocks at a time with AVX2; byte shuffles rotate by 16 and 8, shifts by 12
// and 7. Chosen at run time by chachaXorBlocks(); gives exactly the portable results.
#include "crypto/cipher/ChaChaCore.h"

#if defined(__x86_64__)
#include <immintrin.h>

#define CHACHA_VEC_TARGET __attribute__((target("avx2")))
#define CHACHA_VEC_ROTL(v, n, shuf)                                                                                    \
    ((n) == 16 || (n) == 8 ? _mm256_shuffle_epi8(v, shuf)                                                              \
                           : _mm256_or_si256(_mm256_slli_epi32(v, n), _mm256_srli_epi32(v, 32 - (n))))
#define CHACHA_VEC_FUNCTION chachaXorBlocksAvx2
#include "crypto/cipher/ChaChaVecBody.inc"
#else
void chachaXorBlocksAvx2(uint32_t state[16], const unsigned char *in, unsigned char *out, size_t nblocks)
{
    chachaXorBlocksPortable(state, in, out, nblocks);
}
#endif
