// Compression functions of SHA-1, SHA-256 and SHA-512 over whole 64- or 128-byte blocks,
// portable and CPU-specific, and the dispatch between them. Internal to the digests.
#pragma once
#include <cstddef>
#include <cstdint>

#include "crypto/hash/DigestCommon.h"

void sha1BlocksPortable(uint32_t h[5], const unsigned char *p, size_t nblocks);
void sha256BlocksPortable(uint32_t h[8], const unsigned char *p, size_t nblocks);
void sha512BlocksPortable(uint64_t h[8], const unsigned char *p, size_t nblocks);

// Use only when cpuHasShaExtensions() is true.
void sha1BlocksShaExt(uint32_t h[5], const unsigned char *p, size_t nblocks);
void sha256BlocksShaExt(uint32_t h[8], const unsigned char *p, size_t nblocks);
// Use only when cpuHasAvx2Bmi2() is true.
void sha512BlocksAvx2(uint64_t h[8], const unsigned char *p, size_t nblocks);
// Use only when cpuHasAvx512Vl() is true as well.
void sha512BlocksAvx512(uint64_t h[8], const unsigned char *p, size_t nblocks);

inline void sha1Blocks(uint32_t h[5], const unsigned char *p, size_t nblocks)
{
    if (cpuHasShaExtensions() && !digestPortableForced())
        sha1BlocksShaExt(h, p, nblocks);
    else
        sha1BlocksPortable(h, p, nblocks);
}

inline void sha256Blocks(uint32_t h[8], const unsigned char *p, size_t nblocks)
{
    if (cpuHasShaExtensions() && !digestPortableForced())
        sha256BlocksShaExt(h, p, nblocks);
    else
        sha256BlocksPortable(h, p, nblocks);
}

inline void sha512Blocks(uint64_t h[8], const unsigned char *p, size_t nblocks)
{
    if (cpuHasAvx2Bmi2() && !digestPortableForced()) {
        if (cpuHasAvx512Vl())
            sha512BlocksAvx512(h, p, nblocks);
        else
            sha512BlocksAvx2(h, p, nblocks);
    }
    else
        sha512BlocksPortable(h, p, nblocks);
}
