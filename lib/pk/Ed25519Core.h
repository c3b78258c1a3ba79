// The two arithmetic cores behind Ed25519.cpp: ed25519_51 on the 51-bit field with 64-bit
// scalar limbs and precomputed base tables, and ed25519_8, the 8-bit-limb reference that
// follows the original layout (radix-8 base table, interleaved 2-bit double multiplication).
// Both answer the same for every input. Scalars are 32 little-endian bytes. Internal to lib/pk.
//
// In each: scalarReduce gives a 64-byte number mod L; scalarMulAdd gives (a * b + c) mod L;
// scalarMultBase encodes [s]B for s < L; all three run in constant time. verifyPoint encodes
// [s]B - [h]A, and is false when A (with y below p) is no curve point or is the "negative
// zero" encoding; it runs in variable time, as every input is public.
#pragma once

// The group order L = 2^252 + 27742317777372353535851937790883648493, little-endian.
extern const unsigned char kEd25519Order[32];

namespace ed25519_51 {
void scalarReduce(unsigned char out[32], const unsigned char in[64]);
void scalarMulAdd(unsigned char out[32], const unsigned char a[32], const unsigned char b[32],
                  const unsigned char c[32]);
void scalarMultBase(unsigned char out[32], const unsigned char s[32]);
bool verifyPoint(unsigned char out[32], const unsigned char a[32], const unsigned char h[32], const unsigned char s[32]);
}  // namespace ed25519_51

namespace ed25519_8 {
void scalarReduce(unsigned char out[32], const unsigned char in[64]);
void scalarMulAdd(unsigned char out[32], const unsigned char a[32], const unsigned char b[32],
                  const unsigned char c[32]);
void scalarMultBase(unsigned char out[32], const unsigned char s[32]);
bool verifyPoint(unsigned char out[32], const unsigned char a[32], const unsigned char h[32], const unsigned char s[32]);
}  // namespace ed25519_8
