// The key schedule of SSL 3.0 and TLS 1.0 to 1.2: the PRFs, the master secret (also the
// extended form over the session hash), the key block and how it fills the two pending sets,
// the Finished verify data and the digest a ServerKeyExchange signature covers. Functions of
// their inputs only; the engine's methods call them with its state.
#pragma once
#include <cstdint>

#include "tls/TlsCipherSuite.h"

class DataBuffer;
class LogBase;
class TlsSecurityParams;

enum : uint32_t {
    kTlsRandomLength = 32,
    kTlsMasterSecretLength = 48,
    kTlsKeyBlockLength = 256,  // always produced; the longest rows use 192
    kTls10FinishedLength = 12,
    kSsl3FinishedLength = 36,
    kTlsPrfWorkLimit = 128,  // label + seed (+ one digest) must fit the PRF's work area
};

// TLS 1.0/1.1: P_MD5(first half, label + seed) XOR P_SHA1(second half, label + seed); the
// halves share the middle byte of an odd-length secret. False (nothing written) when
// label + seed + 20 exceeds 128 bytes.
bool tls10Prf(const unsigned char *secret, uint32_t secretLen, const char *label, const unsigned char *seed,
              uint32_t seedLen, unsigned char *out, uint32_t outLen);
// TLS 1.2: P_SHA384 for the PRF column 2, P_SHA256 for any other. False (nothing written)
// when the digest length + label + seed exceeds 128 bytes.
bool tls12Prf(uint32_t prfColumn, const unsigned char *secret, uint32_t secretLen, const char *label,
              const unsigned char *seed, uint32_t seedLen, unsigned char *out, uint32_t outLen);
// By the negotiated minor version: 3 the TLS 1.2 PRF, else the TLS 1.0 one.
bool tlsPrf(uint32_t minor, uint32_t prfColumn, const unsigned char *secret, uint32_t secretLen, const char *label,
            const unsigned char *seed, uint32_t seedLen, unsigned char *out, uint32_t outLen);

// SSL 3.0: 48 bytes of MD5(pre-master + SHA-1("A" + pre-master + client + server random)) ...
void ssl3MasterSecret(const unsigned char *preMaster, uint32_t preMasterLen, const unsigned char *clientRandom,
                      const unsigned char *serverRandom, unsigned char out[kTlsMasterSecretLength]);
// SSL 3.0 key block: MD5(master + SHA-1("A".. + master + server random + client random)) per
// 16 bytes; outLen at most 256.
void ssl3KeyBlock(const unsigned char master[kTlsMasterSecretLength], const unsigned char *serverRandom,
                  const unsigned char *clientRandom, unsigned char *out, uint32_t outLen);

// The extended master secret's session hash of the whole transcript: TLS 1.2 the PRF hash
// (SHA-384 for column 2, else SHA-256), older versions MD5 followed by SHA-1. Appended to out.
bool tlsSessionHash(uint32_t minor, uint32_t prfColumn, const unsigned char *transcript, uint32_t n, DataBuffer &out);

// The master secret of TLS 1.0-1.2: PRF(pre-master, "extended master secret", session hash)
// when ems, else PRF(pre-master, "master secret", client random + server random); SSL 3.0
// its own construction.
bool tlsMasterSecret(uint32_t minor, uint32_t prfColumn, const unsigned char *preMaster, uint32_t preMasterLen,
                     const unsigned char *clientRandom, const unsigned char *serverRandom, bool ems,
                     const unsigned char *sessionHash, uint32_t sessionHashLen,
                     unsigned char out[kTlsMasterSecretLength]);
// 256 bytes: PRF(master, "key expansion", server random + client random), or the SSL 3.0 form.
bool tlsKeyBlock(uint32_t minor, uint32_t prfColumn, const unsigned char master[kTlsMasterSecretLength],
                 const unsigned char *serverRandom, const unsigned char *clientRandom,
                 unsigned char out[kTlsKeyBlockLength]);
// Cuts the key block (client MAC key, server MAC key, client key, server key, client IV,
// server IV) into the two pending sets: the client's write values protect what the client
// sends. False when a set cannot be keyed.
bool installKeyBlock(const TlsCipherSuite &suite, const unsigned char keyBlock[kTlsKeyBlockLength], bool clientSide,
                     TlsSecurityParams &pendingIn, TlsSecurityParams &pendingOut, LogBase &log);

// The verify data of a Finished message over the hashed transcript t[0..n): TLS 1.0/1.1
// PRF(master, label, MD5(t) + SHA-1(t), 12), TLS 1.2 PRF(master, label, Hash(t),
// verifyLen), SSL 3.0 the 36-byte MD5/SHA-1 construction with "CLNT"/"SRVR". clientLabel picks
// "client finished" / "CLNT". outLen receives the length.
bool tlsFinishedVerifyData(uint32_t minor, uint32_t prfColumn, uint32_t verifyLen,
                           const unsigned char master[kTlsMasterSecretLength], bool clientLabel,
                           const unsigned char *transcript, uint32_t n, unsigned char *out, uint32_t &outLen);

// The digest a ServerKeyExchange signature covers: over client random, server random and the
// signed parameters. TLS 1.2 by hash id (1, 2, 3, 5, 7; 0 gives an empty output; any other
// fails), older versions MD5 followed by SHA-1 whatever the id. Appended to out.
bool tlsServerKeyExchangeDigest(uint32_t minor, int hashId, const unsigned char *clientRandom,
                                const unsigned char *serverRandom, const unsigned char *params, uint32_t paramsLen,
                                DataBuffer &out);

// The digest a CertificateVerify signs over the transcript t[0..n): TLS 1.2 by hash id (1, 2,
// 3, 5, 7; any other fails), TLS 1.0/1.1 MD5 followed by SHA-1, SSL 3.0 the 36-byte
// construction keyed with the master secret (which must then be given). The older versions set
// hashId to 16. out holds at least 64 bytes; outLen receives the length.
bool tlsCertVerifyDigest(uint32_t minor, int &hashId, const unsigned char master[kTlsMasterSecretLength],
                         const unsigned char *transcript, uint32_t n, unsigned char *out, uint32_t &outLen);
