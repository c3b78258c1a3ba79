// ECDSA signing and verification on _ovEccKey, the two signature encodings (raw r||s and the
// DER ECDSA-Sig-Value) and the ECDH shared secret. secp256k1 keys take the fixed-size path of
// Secp256k1.h; every other curve the fixed-limb arithmetic (or, when tests force it, the mp_int
// reference). Peer points are checked against the curve before any use.
#pragma once
#include <cstdint>

#include "pk/SignatureKeys.h"

class DataBuffer;
class LogBase;
class mp_int;
class _ovEccKey;
class _ovPrng;

// Nonce draws before signing gives up; a draw is refused with probability about 3/4 at most.
constexpr int kEcdsaMaxNonceRounds = 256;
// The secp256k1 core refuses a nonce only for values at or above n or a zero r or s.
constexpr int kSecp256k1MaxNonceRounds = 100;

bool eccSignHash(const _ovEccKey &key, const unsigned char *hash, uint32_t hashLen, _ovPrng &rng, bool asn,
                 DataBuffer &out, LogBase &log);
// split and rLen pass on to unpackDsaSig. Invalid for a wrong, malformed or out-of-range
// signature; Error when the check cannot run (a key off its curve, an unusable curve or hash).
VerifyResult eccVerifyHash(const _ovEccKey &key, const unsigned char *sig, uint32_t sigLen, bool split,
                                     const unsigned char *hash, uint32_t hashLen, LogBase &log, uint32_t rLen);
bool eccSignHashK(const _ovEccKey &key, const unsigned char *hash, uint32_t hashLen, _ovPrng &rng, bool asn,
                  DataBuffer &out, LogBase &log);
VerifyResult eccVerifyHashK(const _ovEccKey &key, const unsigned char *sig, uint32_t sigLen, bool split,
                            const unsigned char *hash, uint32_t hashLen, LogBase &log, uint32_t rLen);
// The same check on an already decoded (r, s), for callers that read the signature themselves.
VerifyResult eccVerifyRS(const _ovEccKey &key, const mp_int &r, const mp_int &s, const unsigned char *hash,
                         uint32_t hashLen, LogBase &log);
// True when the key's public point has coordinates below p and lies on its curve.
bool eccPublicPointOnCurve(const _ovEccKey &key, LogBase &log);

// Splits a DER or raw signature. DER is taken only as strict DER (minimal lengths, long form
// included, non-negative minimal INTEGERs, nothing after the SEQUENCE).
bool unpackDsaSig(const unsigned char *sig, uint32_t n, bool split, mp_int &r, mp_int &s, LogBase &log,
                  uint32_t rLen);
bool eccWrapSigAsn_forTls(const DataBuffer &raw, DataBuffer &out, LogBase &log);

bool sharedSecret(const _ovEccKey &own, const _ovEccKey &peer, DataBuffer &out, LogBase &log);
