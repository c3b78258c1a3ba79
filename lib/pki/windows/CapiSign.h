// Signing a ready hash with a certificate's key through the legacy key API: a hash object of the
// right algorithm is given the digest as its value and signed. The API returns signatures least
// significant byte first; every signer here reverses them, so callers get big-endian bytes.
#pragma once
#include <cstdint>

class Certificate;
class DataBuffer;
class LogBase;

// The legacy algorithm id of a hash id (SHA-1 for ids it does not know, 0 for 0).
uint32_t capiHashAlgId(int hashId);

// TLS 1.0/1.1 CertificateVerify: a 36-byte input is the MD5 and SHA-1 pair whatever the id.
bool msCalcSslCertVerify(Certificate &cert, const unsigned char *hash, uint32_t len, int hashId, DataBuffer &sig,
                         LogBase &log);
// Opens the key's provider by name and tries both key specs (the preferred one first).
bool msPadAndSignHash(Certificate &cert, int hashId, const unsigned char *hash, uint32_t len, bool preferSignatureKey,
                      DataBuffer &sig, LogBase &log);
// Signs with the acquired key, falling back to msPadAndSignHash.
bool msPadAndSignHashV2(Certificate &cert, int hashId, const unsigned char *hash, uint32_t len, DataBuffer &sig,
                        LogBase &log);
