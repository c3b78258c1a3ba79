// Montgomery multiplication in radix 2^52 with the AVX-512 IFMA instructions, for the 64-bit
// exponentiation's larger moduli. Internal to lib/pk; call only when mpIfmaSupported().
#pragma once
#include <cstdint>

bool mpIfmaSupported();

// Largest element size handled, in 8-limb vectors (10 vectors = 80 limbs = 4160 bits).
constexpr int kIfmaMaxVectors = 10;

// r = a·b·2^(-52k) mod m, "almost" reduced: for a, b < 2m and 4m < 2^(52k) the result is below
// 2m. k = 8·vectors limbs of 52 bits each (every limb below 2^52, also in r); k0 = -m^-1 mod
// 2^52. Branch-free; r may be a or b.
void mpIfmaAmm(uint64_t *r, const uint64_t *a, const uint64_t *b, const uint64_t *m, uint64_t k0, int vectors);

// Two independent products of the same size in one interleaved loop (the two halves of an RSA
// private operation).
void mpIfmaAmmPair(uint64_t *r1, const uint64_t *a1, const uint64_t *b1, const uint64_t *m1, uint64_t k01, uint64_t *r2,
                   const uint64_t *a2, const uint64_t *b2, const uint64_t *m2, uint64_t k02, int vectors);
