// RSA signature checks, each answering with one VerifyResult. A signature is a number of exactly
// the modulus length (k bytes): a shorter or longer one is Invalid, so one signature has one
// encoding. PKCS#1 v1.5 signatures are checked by building the expected k-byte block (00 01, at
// least 8 FF bytes, 00, the DigestInfo of the expected hash with its NULL parameter, nothing
// after) and comparing it whole, so no lax parse can be steered into accepting a forgery.
#pragma once
#include <cstdint>

#include "pk/SignatureKeys.h"

class DataBuffer;
class LogBase;
class rsa_key;

// Length of the MD5 and SHA-1 pair that TLS 1.0 and 1.1 sign without a DigestInfo.
enum : uint32_t { kTlsMd5Sha1Length = 36 };

// Which part of a refused PKCS#1 v1.5 block differs from the expected encoding. Read after the
// whole-block comparison has decided, so it only chooses the words of the failure.
enum class RsaSigFault : uint8_t {
    None,
    Exponentiation,  // the signature is not of the modulus length or not below the modulus
    Padding,  // no 00 01 FF..FF 00 frame
    Undecodable,  // the content is no DER
    TrailingData,  // bytes after the DigestInfo
    NoAlgorithm,  // the DigestInfo has no first child
    NoAlgorithmOid,  // its AlgorithmIdentifier has no first child
    NoDigest,  // no second child
    DigestNotOctets,  // the second child is no OCTET STRING
    DigestLength,  // the digest is not as long as the hash
    ContentLength,  // raw content (no DigestInfo) not as long as the data
    HashDiffers,  // everything in place but the hash bytes
    Elsewhere,  // the hash bytes in place, something else differs (algorithm, parameters, frame)
};
// The frame was found but its content is no DigestInfo holding a digest of the hash's length.
inline bool isDigestInfoFault(RsaSigFault f) { return f >= RsaSigFault::Undecodable && f <= RsaSigFault::DigestLength; }

// Padding 1: the content of a PKCS#1 v1.5 signature into out (not compared with anything).
// Any other padding: true only when verifyRsaPss with the MGF hash equal to the hash id is Valid.
bool unsignSslSig(const unsigned char *sig, uint32_t sigLen, const unsigned char *hash, uint32_t hashLen,
                  const rsa_key &key, int padding, int hashId, DataBuffer &out, LogBase &log);

// Padding 1 (PKCS#1 v1.5, hashId names the expected digest) or 3 (PSS). Tolerates signatures
// stored in reversed byte order (CryptoAPI). quiet: a failure that reversing might cure sets
// retryable and answers Invalid without retrying.
VerifyResult verifyHash(const unsigned char *sig, uint32_t sigLen, const unsigned char *hash, uint32_t hashLen,
                        int hashId, int padding, int mgfHashId, const rsa_key &key, int which, bool quiet,
                        bool &retryable, LogBase &log);
VerifyResult verifyHashDefaults(const unsigned char *sig, uint32_t sigLen, const unsigned char *hash, uint32_t hashLen,
                                int hashId, int padding, int mgfHashId, const rsa_key &key, int which, LogBase &log);

// PKCS#1 v1.5 DigestInfo signature, no byte-order retry. hashId 0: the digest is named by the
// hash length (20 SHA-1, 32 SHA-256, 48 SHA-384, 64 SHA-512), as the SSH signature names imply.
VerifyResult verifyHashSsh(const unsigned char *sig, uint32_t sigLen, const unsigned char *hash, uint32_t hashLen,
                           const rsa_key &key, LogBase &log, int hashId = 0);

// PSS with the given MGF hash (and the further MGF hashes pss_verify tries). saltLen >= 0
// requires a salt of exactly that length; -1 takes any.
VerifyResult verifyRsaPss(const unsigned char *sig, uint32_t sigLen, const unsigned char *hash, uint32_t hashLen,
                          int hashId, int mgfHashId, const rsa_key &key, LogBase &log, int saltLen = -1);

// The strict forms behind the signature interface. PKCS#1 v1.5 under the DigestInfo of hashId
// (kHashNone and the TLS MD5+SHA-1 pair: the bytes as given). PSS with exactly the MGF hash given
// (0: hashId), for saltLen >= 0 exactly that salt length, and a salt of at least minSaltLen.
// No byte-order retry.
// fault (optional) says what was wrong when the answer is Invalid.
VerifyResult verifyPkcs1Digest(const unsigned char *sig, uint32_t sigLen, const unsigned char *hash, uint32_t hashLen,
                               int hashId, const rsa_key &key, LogBase &log, RsaSigFault *fault = nullptr);
VerifyResult verifyPssDigest(const unsigned char *sig, uint32_t sigLen, const unsigned char *hash, uint32_t hashLen,
                             int hashId, int mgfHashId, int saltLen, const rsa_key &key, LogBase &log,
                             int minSaltLen = 0);

// PKCS#1 v1.5 block type 1 over raw data (TLS 1.0/1.1: the MD5 and SHA-1 pair), compared whole.
VerifyResult verifySslSig(const unsigned char *sig, uint32_t sigLen, const unsigned char *data, uint32_t dataLen,
                          const rsa_key &key, LogBase &log, RsaSigFault *fault = nullptr);
