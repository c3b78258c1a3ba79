// RSA signature checks. The result says that the check reached a conclusion; `verified` says
// that the signature matches. PKCS#1 v1.5 hash signatures are checked by building the expected
// block (DigestInfo with the expected algorithm and its NULL parameter) and comparing it whole.
#pragma once
#include <cstdint>

class DataBuffer;
class LogBase;
class rsa_key;

// Padding 1: the content of a PKCS#1 v1.5 signature into out (not compared with anything).
// Any other padding: the outcome of verifyRsaPss with the MGF hash equal to the hash id.
bool unsignSslSig(const unsigned char *sig, uint32_t sigLen, const unsigned char *hash, uint32_t hashLen, rsa_key &key,
                  int padding, int hashId, DataBuffer &out, LogBase &log);

// Padding 1 (PKCS#1 v1.5, hashId names the expected digest) or 3 (PSS). Tolerates signatures
// stored in reversed byte order. quiet: a failure that reversing might cure sets retryable and
// returns false without retrying.
bool verifyHash(const unsigned char *sig, uint32_t sigLen, const unsigned char *hash, uint32_t hashLen, int hashId,
                int padding, int mgfHashId, bool &verified, rsa_key &key, int which, bool quiet, bool &retryable,
                LogBase &log);
bool verifyHashDefaults(const unsigned char *sig, uint32_t sigLen, const unsigned char *hash, uint32_t hashLen,
                        int hashId, int padding, int mgfHashId, bool &verified, rsa_key &key, int which, LogBase &log);

// PKCS#1 v1.5 DigestInfo signature, no byte-order retry. hashId 0: the digest is named by the
// hash length (20 SHA-1, 32 SHA-256, 48 SHA-384, 64 SHA-512), as the SSH signature names imply.
bool verifyHashSsh(const unsigned char *sig, uint32_t sigLen, const unsigned char *hash, uint32_t hashLen,
                   bool &verified, rsa_key &key, LogBase &log, int hashId = 0);

// True only when the PSS signature matches.
bool verifyRsaPss(const unsigned char *sig, uint32_t sigLen, const unsigned char *hash, uint32_t hashLen, int hashId,
                  int mgfHashId, rsa_key &key, LogBase &log);

// PKCS#1 v1.5 block type 1 over raw data (TLS).
bool verifySslSig(const unsigned char *sig, uint32_t sigLen, const unsigned char *data, uint32_t dataLen,
                  bool &verified, rsa_key &key, LogBase &log);
