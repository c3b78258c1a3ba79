// Arithmetic modulo p = 2^255 - 19 on 32 limbs of 8 bits held in 32-bit words: the portable
// field of X25519 and Ed25519, kept beside the 51-bit one as the reference both are tested
// against. Internal to lib/pk.
//
// Limb i carries bits 8i..8i+7. After carry(), mul and sq, limbs 0..30 lie in 0..255 and limb
// 31 is at most 128. addLazy and subLazy carry limbs 0..30 only (the ladder feeds their sums
// straight into products); add, sub and neg carry fully. Every intermediate fits in 32 bits,
// and nothing branches on or indexes by a value.
#pragma once
#include <cstdint>

namespace c25519 {

struct Fe8 {
    uint32_t v[32];
};

void fe8FromBytes(Fe8 &h, const unsigned char s[32]);  // all 256 bits, one byte per limb
void fe8ToBytes(unsigned char s[32], const Fe8 &f);  // canonical (freeze, then one byte per limb)
void fe8Carry(Fe8 &a);
void fe8AddLazy(Fe8 &out, const Fe8 &a, const Fe8 &b);
void fe8SubLazy(Fe8 &out, const Fe8 &a, const Fe8 &b);
void fe8Add(Fe8 &out, const Fe8 &a, const Fe8 &b);
void fe8Sub(Fe8 &out, const Fe8 &a, const Fe8 &b);
void fe8Neg(Fe8 &out, const Fe8 &a);
void fe8Mul(Fe8 &out, const Fe8 &a, const Fe8 &b);
void fe8Sq(Fe8 &out, const Fe8 &a);
void fe8Mul121665(Fe8 &out, const Fe8 &a);
// Canonical form: below p.
void fe8Freeze(Fe8 &a);
// z^(p-2), 0 for 0; z^((p-5)/8).
void fe8Invert(Fe8 &out, const Fe8 &z);
void fe8Pow2523(Fe8 &out, const Fe8 &z);
// r = x when b is 1, unchanged when b is 0.
void fe8Cmov(Fe8 &r, const Fe8 &x, uint32_t b);
// Bit 0 of the canonical form; equality of canonical forms (not constant time).
int fe8Parity(const Fe8 &a);
bool fe8Equal(const Fe8 &a, const Fe8 &b);

}  // namespace c25519
