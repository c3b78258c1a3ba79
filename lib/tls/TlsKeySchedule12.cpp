// PRFs and the TLS 1.0-1.2 / SSL 3.0 derivations over the incremental digest and HMAC.
// Intermediate values stay on the stack and are wiped.
#include "tls/TlsKeySchedule12.h"

#include <cstring>

#include "crypto/hash/Digest.h"
#include "crypto/hash/HashRegistry.h"
#include "crypto/hash/HmacContext.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/SecureWipe.h"
#include "tls/TlsConstants.h"
#include "tls/TlsSecurityParams.h"
#include "tls/TlsSuiteTable.h"

using namespace tls;

namespace {

constexpr uint32_t kMd5Length = 16, kSha1Length = 20;
constexpr unsigned char kSsl3Pad1 = 0x36, kSsl3Pad2 = 0x5c;
constexpr uint32_t kSsl3PadMd5 = 48, kSsl3PadSha1 = 40;
constexpr uint32_t kSsl3MaxSaltRounds = 16;  // "A" to 16 times "P"

// out ^= P_hash(secret, label + seed) (xorInto) or out = P_hash(...).
void pHash(int hash, const unsigned char *secret, uint32_t secretLen, const char *label, const unsigned char *seed,
           uint32_t seedLen, unsigned char *out, uint32_t outLen, bool xorInto)
{
    HmacContext h;
    h.init(hash, secret, secretLen);
    const uint32_t hashLen = h.length();
    const size_t labelLen = std::strlen(label);
    unsigned char a[Digest::kMaxLength], block[Digest::kMaxLength];
    h.update(label, labelLen);  // A(1) = HMAC(secret, label + seed)
    h.update(seed, seedLen);
    h.finish(a);
    for (uint32_t done = 0; done < outLen;) {
        h.update(a, hashLen);
        h.update(label, labelLen);
        h.update(seed, seedLen);
        h.finish(block);
        const uint32_t take = outLen - done < hashLen ? outLen - done : hashLen;
        for (uint32_t i = 0; i < take; i++)
            out[done + i] = xorInto ? (unsigned char)(out[done + i] ^ block[i]) : block[i];
        done += take;
        h.update(a, hashLen);  // A(i + 1) = HMAC(secret, A(i))
        h.finish(a);
    }
    secureWipe(a, sizeof a);
    secureWipe(block, sizeof block);
}

// Hash of the concatenated parts.
template <size_t N>
void digestOf(int id, const unsigned char *const (&parts)[N], const uint32_t (&lens)[N], unsigned char *out)
{
    Digest d(id);
    for (size_t i = 0; i < N; i++)
        d.update(parts[i], lens[i]);
    d.finish(out);
}

// The SSL 3.0 hash of the handshake messages (Finished with a sender, CertificateVerify with
// none): MD5 then SHA-1 of master + pad2 + inner(transcript + sender + master + pad1); 36 bytes.
void ssl3HandshakeHash(const unsigned char master[kTlsMasterSecretLength], const unsigned char *sender,
                       uint32_t senderLen, const unsigned char *transcript, uint32_t n, unsigned char *out)
{
    unsigned char pad[kSsl3PadMd5], innerMd5[kMd5Length], innerSha[kSha1Length];
    std::memset(pad, kSsl3Pad1, sizeof pad);
    digestOf(kHashMd5, {transcript, sender, master, (const unsigned char *)pad},
             {n, senderLen, (uint32_t)kTlsMasterSecretLength, kSsl3PadMd5}, innerMd5);
    digestOf(kHashSha1, {transcript, sender, master, (const unsigned char *)pad},
             {n, senderLen, (uint32_t)kTlsMasterSecretLength, kSsl3PadSha1}, innerSha);
    std::memset(pad, kSsl3Pad2, sizeof pad);
    digestOf(kHashMd5, {master, (const unsigned char *)pad, (const unsigned char *)innerMd5},
             {(uint32_t)kTlsMasterSecretLength, kSsl3PadMd5, kMd5Length}, out);
    digestOf(kHashSha1, {master, (const unsigned char *)pad, (const unsigned char *)innerSha},
             {(uint32_t)kTlsMasterSecretLength, kSsl3PadSha1, kSha1Length}, out + kMd5Length);
    secureWipe(innerMd5, sizeof innerMd5);
    secureWipe(innerSha, sizeof innerSha);
}

// MD5(secret + SHA-1(salt + secret + r1 + r2)) for salt "A", "BB", ..., one 16-byte block.
void ssl3Block(uint32_t round, const unsigned char *secret, uint32_t secretLen, const unsigned char *r1,
               const unsigned char *r2, unsigned char out[kMd5Length])
{
    unsigned char salt[kSsl3MaxSaltRounds], inner[kSha1Length];
    std::memset(salt, 'A' + (int)round - 1, round);
    digestOf(kHashSha1, {salt, secret, r1, r2}, {round, secretLen, kTlsRandomLength, kTlsRandomLength}, inner);
    digestOf(kHashMd5, {secret, (const unsigned char *)inner}, {secretLen, kSha1Length}, out);
    secureWipe(inner, sizeof inner);
}

}  // namespace

bool tls10Prf(const unsigned char *secret, uint32_t secretLen, const char *label, const unsigned char *seed,
              uint32_t seedLen, unsigned char *out, uint32_t outLen)
{
    if (!out || !label || std::strlen(label) + seedLen + kSha1Length > kTlsPrfWorkLimit)
        return false;
    const uint32_t half = (secretLen + 1) / 2;
    pHash(kHashMd5, secret, half, label, seed, seedLen, out, outLen, false);
    pHash(kHashSha1, secret + (secretLen - half), half, label, seed, seedLen, out, outLen, true);
    return true;
}

bool tls12Prf(uint32_t prfColumn, const unsigned char *secret, uint32_t secretLen, const char *label,
              const unsigned char *seed, uint32_t seedLen, unsigned char *out, uint32_t outLen)
{
    const int hash = prfColumn == (uint32_t)kHashSha384 ? kHashSha384 : kHashSha256;
    if (!out || !label || hashAlgorithmLength(hash) + std::strlen(label) + seedLen > kTlsPrfWorkLimit)
        return false;
    pHash(hash, secret, secretLen, label, seed, seedLen, out, outLen, false);
    return true;
}

bool tlsPrf(uint32_t minor, uint32_t prfColumn, const unsigned char *secret, uint32_t secretLen, const char *label,
            const unsigned char *seed, uint32_t seedLen, unsigned char *out, uint32_t outLen)
{
    if (minor == kMinorTls12)
        return tls12Prf(prfColumn, secret, secretLen, label, seed, seedLen, out, outLen);
    return tls10Prf(secret, secretLen, label, seed, seedLen, out, outLen);
}

void ssl3MasterSecret(const unsigned char *preMaster, uint32_t preMasterLen, const unsigned char *clientRandom,
                      const unsigned char *serverRandom, unsigned char out[kTlsMasterSecretLength])
{
    for (uint32_t i = 1; i <= 3; i++)
        ssl3Block(i, preMaster, preMasterLen, clientRandom, serverRandom, out + (i - 1) * kMd5Length);
}

void ssl3KeyBlock(const unsigned char master[kTlsMasterSecretLength], const unsigned char *serverRandom,
                  const unsigned char *clientRandom, unsigned char *out, uint32_t outLen)
{
    unsigned char block[kMd5Length];
    for (uint32_t i = 1, done = 0; i <= kSsl3MaxSaltRounds && done < outLen; i++) {
        ssl3Block(i, master, kTlsMasterSecretLength, serverRandom, clientRandom, block);
        const uint32_t take = outLen - done < kMd5Length ? outLen - done : kMd5Length;
        std::memcpy(out + done, block, take);
        done += take;
    }
    secureWipe(block, sizeof block);
}

bool tlsSessionHash(uint32_t minor, uint32_t prfColumn, const unsigned char *transcript, uint32_t n, DataBuffer &out)
{
    const int id = minor == kMinorTls12 ? (prfColumn == (uint32_t)kHashSha384 ? kHashSha384 : kHashSha256)
                                        : kHashSslShaMd5;
    Digest d(id);
    d.update(transcript, n);
    unsigned char *p = out.getAppendPtr(d.length());
    if (!p)
        return false;
    d.finish(p);
    out.addToSize(d.length());
    return true;
}

bool tlsMasterSecret(uint32_t minor, uint32_t prfColumn, const unsigned char *preMaster, uint32_t preMasterLen,
                     const unsigned char *clientRandom, const unsigned char *serverRandom, bool ems,
                     const unsigned char *sessionHash, uint32_t sessionHashLen,
                     unsigned char out[kTlsMasterSecretLength])
{
    if (minor == kMinorSsl30) {
        ssl3MasterSecret(preMaster, preMasterLen, clientRandom, serverRandom, out);
        return true;
    }
    if (ems)
        return tlsPrf(minor, prfColumn, preMaster, preMasterLen, "extended master secret", sessionHash,
                      sessionHashLen, out, kTlsMasterSecretLength);
    unsigned char seed[2 * kTlsRandomLength];
    std::memcpy(seed, clientRandom, kTlsRandomLength);
    std::memcpy(seed + kTlsRandomLength, serverRandom, kTlsRandomLength);
    return tlsPrf(minor, prfColumn, preMaster, preMasterLen, "master secret", seed, sizeof seed, out,
                  kTlsMasterSecretLength);
}

bool tlsKeyBlock(uint32_t minor, uint32_t prfColumn, const unsigned char master[kTlsMasterSecretLength],
                 const unsigned char *serverRandom, const unsigned char *clientRandom,
                 unsigned char out[kTlsKeyBlockLength])
{
    if (minor == kMinorSsl30) {
        ssl3KeyBlock(master, serverRandom, clientRandom, out, kTlsKeyBlockLength);
        return true;
    }
    unsigned char seed[2 * kTlsRandomLength];
    std::memcpy(seed, serverRandom, kTlsRandomLength);
    std::memcpy(seed + kTlsRandomLength, clientRandom, kTlsRandomLength);
    return tlsPrf(minor, prfColumn, master, kTlsMasterSecretLength, "key expansion", seed, sizeof seed, out,
                  kTlsKeyBlockLength);
}

bool installKeyBlock(const TlsCipherSuite &suite, const unsigned char keyBlock[kTlsKeyBlockLength], bool clientSide,
                     TlsSecurityParams &pendingIn, TlsSecurityParams &pendingOut, LogBase &log)
{
    const uint32_t mac = suite.macLen, key = suite.keyLen, iv = suite.fixedIvLen;
    if (2 * (mac + key + iv) > kTlsKeyBlockLength)
        return false;
    const unsigned char *clientMac = keyBlock, *serverMac = clientMac + mac;
    const unsigned char *clientKey = serverMac + mac, *serverKey = clientKey + key;
    const unsigned char *clientIv = serverKey + key, *serverIv = clientIv + iv;
    TlsSecurityParams &clientSet = clientSide ? pendingOut : pendingIn;
    TlsSecurityParams &serverSet = clientSide ? pendingIn : pendingOut;
    return clientSet.setKeys(suite, !clientSide, clientKey, key, clientMac, mac, clientIv, iv, log) &&
           serverSet.setKeys(suite, clientSide, serverKey, key, serverMac, mac, serverIv, iv, log);
}

bool tlsFinishedVerifyData(uint32_t minor, uint32_t prfColumn, uint32_t verifyLen,
                           const unsigned char master[kTlsMasterSecretLength], bool clientLabel,
                           const unsigned char *transcript, uint32_t n, unsigned char *out, uint32_t &outLen)
{
    outLen = 0;
    if (!out)
        return false;
    if (minor == kMinorSsl30) {
        ssl3HandshakeHash(master, (const unsigned char *)(clientLabel ? "CLNT" : "SRVR"), 4, transcript, n, out);
        outLen = kSsl3FinishedLength;
        return true;
    }
    const char *label = clientLabel ? "client finished" : "server finished";
    DataBuffer hash;
    if (!tlsSessionHash(minor, prfColumn, transcript, n, hash))
        return false;
    const uint32_t len = minor == kMinorTls12 ? verifyLen : (uint32_t)kTls10FinishedLength;
    if (!tlsPrf(minor, prfColumn, master, kTlsMasterSecretLength, label, hash.getData(), hash.getSize(), out, len))
        return false;
    outLen = len;
    return true;
}

bool tlsServerKeyExchangeDigest(uint32_t minor, int hashId, const unsigned char *clientRandom,
                                const unsigned char *serverRandom, const unsigned char *params, uint32_t paramsLen,
                                DataBuffer &out)
{
    int id = kHashSslShaMd5;
    if (minor == kMinorTls12) {
        if (hashId == kHashNone)
            return true;
        if (hashId != kHashSha1 && hashId != kHashSha384 && hashId != kHashSha512 && hashId != kHashMd5 &&
            hashId != kHashSha256)
            return false;
        id = hashId;
    }
    Digest d(id);
    d.update(clientRandom, kTlsRandomLength);
    d.update(serverRandom, kTlsRandomLength);
    d.update(params, paramsLen);
    unsigned char *p = out.getAppendPtr(d.length());
    if (!p)
        return false;
    d.finish(p);
    out.addToSize(d.length());
    return true;
}

bool tlsCertVerifyDigest(uint32_t minor, int &hashId, const unsigned char master[kTlsMasterSecretLength],
                         const unsigned char *transcript, uint32_t n, unsigned char *out, uint32_t &outLen)
{
    outLen = 0;
    if (!out)
        return false;
    if (minor == kMinorSsl30) {
        if (!master)
            return false;
        ssl3HandshakeHash(master, (const unsigned char *)"", 0, transcript, n, out);
        hashId = kHashSslShaMd5;
        outLen = kSsl3FinishedLength;
        return true;
    }
    int id = kHashSslShaMd5;
    if (minor == kMinorTls12) {
        if (hashId != kHashSha1 && hashId != kHashSha384 && hashId != kHashSha512 && hashId != kHashMd5 &&
            hashId != kHashSha256)
            return false;
        id = hashId;
    }
    Digest d(id);
    d.update(transcript, n);
    d.finish(out);
    outLen = d.length();
    hashId = id;
    return true;
}
