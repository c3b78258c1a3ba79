// Ed25519 signatures (RFC 8032): verification, signing, the public key of a seed and key
// generation. Signing and the public key use constant-time arithmetic on the secret scalar;
// verification, whose inputs are all public, a faster variable-time double multiplication.
// Verification is strict: S must be below the group order L, and A and R must be canonical
// encodings of curve points (a y of p or more, or "negative zero" x, is refused).
#pragma once
#include <cstddef>

class DataBuffer;
class LogBase;

// True when sig (R || S, 64 bytes) is valid for msg under the 32-byte public key. prefix goes
// in front of the hashed input (the dom2 prefix of Ed25519ph and Ed25519ctx; empty for plain
// Ed25519); with preHash the message is first replaced by its SHA-512. A refused S or R logs
// "Invalid Ed25519 signature", a refused public key "Failed to verify Ed25519 signature (A)";
// a signature that simply does not match logs nothing.
bool ed25519Verify(const unsigned char *sig, const unsigned char *msg, size_t msgLen, const unsigned char *publicKey,
                   const DataBuffer &prefix, bool preHash, LogBase &log);

// Copies the 32-byte seed to seedCopy and writes its public key; false, writing nothing, when a
// pointer is null. The log is not written to.
bool ed25519PublicFromSeed(const unsigned char *seed, unsigned char *publicKey, unsigned char *seedCopy,
                           LogBase &log);

// Writes the 64-byte signature of msg with the key of the 32-byte seed; publicKey is that
// seed's public key, or null to derive it. prefix and preHash as for verification. False for a
// null seed or output.
bool ed25519Sign(const unsigned char *seed, const unsigned char *publicKey, const unsigned char *msg, size_t msgLen,
                 const DataBuffer &prefix, bool preHash, unsigned char *sig);

// A new seed from the secure random source and its public key; false, with both zeroed, when
// the source gives no bytes or a pointer is null.
bool ed25519GenerateKey(unsigned char *seed, unsigned char *publicKey);
