// The ChaCha20 block function (RFC 8439) over a 16-word state, portable and with AVX2 and
// AVX-512 lanes, and the run-time choice between them. Counter: words 12 and 13 as one
// 64-bit number, advanced by one per 64-byte block.
#pragma once
#include <cstddef>
#include <cstdint>

// out = in XOR keystream over nblocks whole blocks; the state's counter moves on by nblocks.
void chachaXorBlocksPortable(uint32_t state[16], const unsigned char *in, unsigned char *out, size_t nblocks);
// Use only when cpuHasAvx2Bmi2() is true; 8 blocks per step, the rest portable.
void chachaXorBlocksAvx2(uint32_t state[16], const unsigned char *in, unsigned char *out, size_t nblocks);
// Use only when cpuHasAvx512Vl() is true as well.
void chachaXorBlocksAvx512(uint32_t state[16], const unsigned char *in, unsigned char *out, size_t nblocks);

// The keystream block of the state (20 rounds plus the input words), counter unchanged.
void chachaBlock(const uint32_t state[16], unsigned char out[64]);

// Tests force the portable path; every path gives the same bytes.
void chachaForcePortable(bool on);
bool chachaPortableForced();

void chachaXorBlocks(uint32_t state[16], const unsigned char *in, unsigned char *out, size_t nblocks);

inline void chachaAdvanceCounter(uint32_t state[16], uint64_t blocks)
{
    uint64_t c = ((uint64_t)state[13] << 32 | state[12]) + blocks;
    state[12] = (uint32_t)c;
    state[13] = (uint32_t)(c >> 32);
}
