// X25519 (RFC 7748): the Diffie-Hellman function on Curve25519 for the TLS "x25519" key share
// and SSH's curve25519 key exchange. Private keys, public values and shared secrets are 32
// little-endian bytes. The Montgomery ladder runs in constant time on 64-bit limbs where the CPU
// has MULX and ADX, else on 51-bit limbs, or on the 8-bit-limb reference field when the
// portable path is forced; all give the same bytes.
#pragma once
#include <cstdint>

// Writes the public value of a private key and copies the private key (unclamped) to
// privateCopy; false, writing nothing, when a pointer is null.
bool x25519GenPublicKey(const unsigned char *privateKey, unsigned char *publicKey, unsigned char *privateCopy);

// A fresh key pair: 32 bytes from the secure random source, and their public value. False,
// with both areas zeroed, when the source gives no bytes or a pointer is null.
bool x25519GenerateKeyPair(unsigned char *privateKey, unsigned char *publicKey);

// The shared secret of a private key and a peer's public value. False when the result is all
// zero (a peer value of small order: no secret is agreed, RFC 7748 section 6.1); the output is
// then all zero too. Also false for a null pointer.
bool x25519SharedSecret(const unsigned char *privateKey, const unsigned char *peerPublic, unsigned char *secret);

// out = X25519(scalar, u): the scalar clamped, bit 255 of u ignored. Returns 0.
int x25519ScalarMult(unsigned char out[32], const unsigned char scalar[32], const unsigned char u[32]);

// Tests force the 8-bit-limb reference ladder (and the reference Ed25519 arithmetic).
void curve25519ForcePortable(bool on);
bool curve25519PortableForced();

// The ladders, for a clamped scalar e and a u whose bit 255 is clear: 64-bit limbs on MULX and
// ADX (only where cpuHasBmi2Adx()), 51-bit limbs, and the 8-bit-limb reference.
void x25519Ladder64(unsigned char out[32], const unsigned char e[32], const unsigned char u[32]);
void x25519Ladder51(unsigned char out[32], const unsigned char e[32], const unsigned char u[32]);
void x25519Ladder8(unsigned char out[32], const unsigned char e[32], const unsigned char u[32]);

// Test switch: with false the 51-bit ladder runs even where the CPU offers MULX and ADX.
void x25519AllowMulx(bool on);
