// secp256k1 on eight 32-bit limbs: field and scalar arithmetic, homogeneous projective points,
// a fixed 4-bit window scalar multiplication and the ECDSA cores with low-s signing. Every
// selection is made with masks and the operation sequence of a scalar multiplication or an
// inversion does not depend on the scalar. Stack only; safe from any number of threads.
#pragma once
#include <cstdint>

#include "pk/Secp256k1Constants.h"

class mp_int;

using Word256 = Secp256k1Uint;

bool bytesToWord256(const unsigned char *be32, Word256 &out);
// Fails for a value of more than 32 bytes.
bool mpIntToWord256(const mp_int &v, Word256 &out);
void word256ToBytes(const Word256 &v, unsigned char *be32);
// Exactly 64 hex digits (either case).
bool hexToWord256(const char *hex, Word256 &out);

namespace word256 {
bool lessThan(const Word256 &a, const Word256 &b);
uint32_t cmovSub(Word256 &x, const Word256 &modulus, uint32_t flag);
void cswap(Word256 &a, Word256 &b, uint32_t flag);
void cmovShiftRight(Word256 &x, uint32_t flag);
void mulModN(Word256 &x, const Word256 &y);
// x = x^-1 mod m (odd m) in 512 fixed rounds; 0 stays 0.
void invMod(Word256 &x, const Word256 &m);
}  // namespace word256

void secp256k1FieldMul(Word256 &x, const Word256 &y);
void secp256k1FieldDouble(Word256 &x);

void secp256k1PointDouble(Secp256k1Point &p);
void secp256k1PointAdd(Secp256k1Point &p, const Secp256k1Point &q);
void secp256k1PointCmov(Secp256k1Point &p, const Secp256k1Point &q, uint32_t flag);
bool secp256k1IsInfinity(const Secp256k1Point &p);
bool secp256k1IsOnCurve(const Secp256k1Point &p);
void secp256k1ScalarMult(Secp256k1Point &p, const Word256 &k);
void secp256k1ToAffine(Secp256k1Point &p);

// False when the nonce is refused (0, not below n, r = 0 or s = 0). s is always low.
bool secp256k1SignCore(const Word256 &d, const unsigned char *hash32, const Word256 &k, Word256 &r, Word256 &s);
// P must have Z = one; no low-s rule.
bool secp256k1VerifyCore(const Secp256k1Point &p, const unsigned char *hash32, const Word256 &r, const Word256 &s);
