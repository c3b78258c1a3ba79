// SHA-512 compression with the message schedule on 128-bit vectors (two words per step,
// interleaved with the scalar rounds) and BMI2 rotates. Chosen at run time by
// sha512Blocks(); gives exactly the results of the portable function.
#include "crypto/hash/ShaBlocks.h"

#if defined(__x86_64__)
#define SHA512_VEC_TARGET __attribute__((target("avx2,bmi,bmi2")))
#define SHA512_VEC_ROR(x, n) _mm_or_si128(_mm_srli_epi64(x, n), _mm_slli_epi64(x, 64 - (n)))
#define SHA512_VEC_NAME(x) x##Avx2
#define SHA512_VEC_FUNCTION sha512BlocksAvx2
#include "crypto/hash/Sha512VecBody.inc"
#else
void sha512BlocksAvx2(uint64_t h[8], const unsigned char *p, size_t nblocks) { sha512BlocksPortable(h, p, nblocks); }
#endif
