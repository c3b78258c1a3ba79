// SHA-512 compression as in Sha512Avx2.cpp, with the AVX-512VL lane rotate in the message
// schedule (one instruction where AVX2 needs three). Chosen at run time by sha512Blocks().
#include "crypto/hash/ShaBlocks.h"

#if defined(__x86_64__)
#define SHA512_VEC_TARGET __attribute__((target("avx2,bmi,bmi2,avx512f,avx512vl")))
#define SHA512_VEC_ROR(x, n) _mm_ror_epi64(x, n)
#define SHA512_VEC_NAME(x) x##Avx512
#define SHA512_VEC_FUNCTION sha512BlocksAvx512
#include "crypto/hash/Sha512VecBody.inc"
#else
void sha512BlocksAvx512(uint64_t h[8], const unsigned char *p, size_t nblocks) { sha512BlocksPortable(h, p, nblocks); }
#endif
