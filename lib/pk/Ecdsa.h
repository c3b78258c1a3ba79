// ECDSA signing and verification on _ovEccKey, the two signature encodings (raw r||s and the
// DER ECDSA-Sig-Value) and the ECDH shared secret. secp256k1 keys take the fixed-size path of
// Secp256k1.h; every other curve the fixed-limb arithmetic (or, when tests force it, the mp_int
// reference). Peer points are checked against the curve before any use.
#pragma once
#include <cstdint>

class DataBuffer;
class LogBase;
class mp_int;
class _ovEccKey;
class _ovPrng;

// The one answer of a signature check.
enum class SigCheck : uint8_t {
    Valid,
    Invalid,  // well-formed inputs, wrong signature (also a malformed or out-of-range r, s)
    Error,  // the check could not run (bad key, unusable curve, allocation)
};

// Nonce draws before signing gives up; a draw is refused with probability about 3/4 at most.
constexpr int kEcdsaMaxNonceRounds = 256;
// The secp256k1 core refuses a nonce only for values at or above n or a zero r or s.
constexpr int kSecp256k1MaxNonceRounds = 100;

bool eccSignHash(const _ovEccKey &key, const unsigned char *hash, uint32_t hashLen, _ovPrng &rng, bool asn,
                 DataBuffer &out, LogBase &log);
// split and rLen pass on to unpackDsaSig.
[[nodiscard]] SigCheck eccVerifyHash(const _ovEccKey &key, const unsigned char *sig, uint32_t sigLen, bool split,
                                     const unsigned char *hash, uint32_t hashLen, LogBase &log, uint32_t rLen);
bool eccSignHashK(const _ovEccKey &key, const unsigned char *hash, uint32_t hashLen, _ovPrng &rng, bool asn,
                  DataBuffer &out, LogBase &log);
[[nodiscard]] SigCheck eccVerifyHashK(const _ovEccKey &key, const unsigned char *sig, uint32_t sigLen, bool split,
                                      const unsigned char *hash, uint32_t hashLen, LogBase &log, uint32_t rLen);

// Splits a DER or raw signature. DER is taken only as strict DER (minimal lengths, long form
// included, non-negative minimal INTEGERs, nothing after the SEQUENCE).
bool unpackDsaSig(const unsigned char *sig, uint32_t n, bool split, mp_int &r, mp_int &s, LogBase &log,
                  uint32_t rLen);
bool eccWrapSigAsn_forTls(const DataBuffer &raw, DataBuffer &out, LogBase &log);
// DER SEQUENCE { INTEGER r, INTEGER s } for non-negative r and s, appended to out.
bool encodeDsaSigDer(const mp_int &r, const mp_int &s, DataBuffer &out);

bool sharedSecret(const _ovEccKey &own, const _ovEccKey &peer, DataBuffer &out, LogBase &log);
