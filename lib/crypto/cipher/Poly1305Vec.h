// The vector Poly1305 block paths (AVX2 four lanes, AVX-512 eight lanes, limbs of 26 bits in
// 64-bit lanes) and the conversions between the scalar radix-2^44 accumulator and 26-bit limbs.
// Each lane runs Horner's rule over every lanes-th block; the last step multiplies lane i by
// the power of r its blocks still owe, and the lanes are summed. Internal to the cipher code.
#pragma once
#include <cstddef>
#include <cstdint>

// r^1 .. r^16, each in five 26-bit limbs (limb i = bits 26i..26i+25) and in three limbs of
// 44, 44 and 42 bits, below 2^130.
struct Poly1305Powers {
    uint64_t r[16][5];
    uint64_t r44[16][3];
};

// h (three radix-2^44 limbs, partly reduced) absorbs nblocks whole blocks, each with 2^128
// added; nblocks is a multiple of twice the lane count (8 and 16). Use only where the CPU has
// the instructions (cpuHasAvx2Bmi2(), and cpuHasAvx512Vl() for the second).
void poly1305BlocksAvx2(uint64_t h[3], const Poly1305Powers &p, const unsigned char *m, size_t nblocks);
void poly1305BlocksAvx512(uint64_t h[3], const Poly1305Powers &p, const unsigned char *m, size_t nblocks);
// The same on the IFMA unit, in radix 2^44 (where cpuHasAvx512Ifma()).
void poly1305BlocksIfma(uint64_t h[3], const Poly1305Powers &p, const unsigned char *m, size_t nblocks);

// ChaCha20 (state as in ChaChaCore.h) over pieces of sixteen blocks (1 KiB each) from in to
// out, while h absorbs the cipher text (the output when encrypting, the input when decrypting)
// through the IFMA lanes; h must hold no partial block. Only where cpuHasAvx512Ifma().
void chachaPoly1305Ifma(uint32_t state[16], uint64_t h[3], const Poly1305Powers &p, const unsigned char *in,
                        unsigned char *out, size_t pieces, bool encrypt);

// Radix-2^44 limbs (possibly above their widths) to five canonical 26-bit limbs of a value
// below 2^130 with the same residue, and back.
void poly1305To26(const uint64_t h44[3], uint64_t out[5]);
void poly1305From26(const uint64_t l[5], uint64_t h44[3]);
// Radix-2^44 limbs (possibly above their widths, below 2^62) carried to 44, 44 and 42 bits.
void poly1305Normalize44(const uint64_t in[3], uint64_t out[3]);
