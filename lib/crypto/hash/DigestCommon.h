// Buffering shared by the digest cores, and the run-time choice between the
// portable compression functions and the CPU-specific ones.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include "foundation/ByteOrder.h"
#include "foundation/SecureWipe.h"

namespace digestutil {

// The library's byte-order helpers under the names the digest cores use.
using ::load32be;
using ::load32le;
using ::load64be;
using ::load64le;
using ::store32be;
using ::store32le;
using ::store64be;
using ::store64le;

inline uint32_t rotl32(uint32_t x, unsigned n) { return (x << n) | (x >> ((32 - n) & 31)); }
inline uint32_t rotr32(uint32_t x, unsigned n) { return (x >> n) | (x << ((32 - n) & 31)); }
inline uint64_t rotl64(uint64_t x, unsigned n) { return (x << n) | (x >> ((64 - n) & 63)); }
inline uint64_t rotr64(uint64_t x, unsigned n) { return (x >> n) | (x << ((64 - n) & 63)); }

// Compression over whole 64-byte blocks: (chaining state, blocks, number of blocks).
using Blocks64Fn = void (*)(uint32_t *, const unsigned char *, size_t);

// Buffering for the digests with 64-byte blocks and a 64-bit bit count kept as two words,
// low first: completes the waiting block, compresses whole blocks straight from the input
// and keeps the tail in block.
inline void absorb64(uint32_t *state, Blocks64Fn blocks, uint32_t count[2], unsigned char *block,
                     const unsigned char *data, size_t n)
{
    if (!data || !n)
        return;
    size_t waiting = (count[0] >> 3) & 63;
    uint64_t bits = ((uint64_t)count[1] << 32 | count[0]) + ((uint64_t)n << 3);
    count[0] = (uint32_t)bits;
    count[1] = (uint32_t)(bits >> 32);
    if (waiting) {
        size_t take = n < 64 - waiting ? n : 64 - waiting;
        std::memcpy(block + waiting, data, take);
        data += take;
        n -= take;
        if (waiting + take < 64)
            return;
        blocks(state, block, 1);
    }
    if (size_t k = n / 64) {
        blocks(state, data, k);
        data += k * 64;
        n -= k * 64;
    }
    if (n)
        std::memcpy(block, data, n);
}

// Little-endian closing of such a digest: 0x80, zeros up to 56 mod 64, then the bit count
// as it stood before the padding, low word first.
inline void closeLe64(uint32_t *state, Blocks64Fn blocks, uint32_t count[2], unsigned char *block)
{
    static const unsigned char kPad[64] = {0x80};
    unsigned char countBytes[8];
    store32le(countBytes, count[0]);
    store32le(countBytes + 4, count[1]);
    size_t waiting = (count[0] >> 3) & 63;
    absorb64(state, blocks, count, block, kPad, waiting < 56 ? 56 - waiting : 120 - waiting);
    absorb64(state, blocks, count, block, countBytes, 8);
}

}  // namespace digestutil

// When set, every digest uses its portable compression function even where the CPU offers
// a faster one; tests run each vector both ways. Off by default.
void digestForcePortable(bool on);
bool digestPortableForced();

// CPU features probed once; false on hosts without them.
bool cpuHasShaExtensions();
bool cpuHasAvx2Bmi2();
// MULX (BMI2) and ADCX/ADOX (ADX): two independent carry chains for big-number products.
bool cpuHasBmi2Adx();
bool cpuHasAvx512Vl();
// AVX-512 IFMA (52-bit multiply-add) with AVX-512F; follows the same test switch.
bool cpuHasAvx512Ifma();
// Test hook: with false, cpuHasAvx512Vl() answers false so the AVX2 variant runs.
void digestAllowAvx512(bool on);
