// The TLS 1.3 schedule over HKDF; every label gets the prefix "tls13 ".
#include "tls/TlsKeySchedule13.h"

#include <cstring>

#include "crypto/hash/Digest.h"
#include "crypto/hash/Hkdf.h"
#include "crypto/hash/HmacContext.h"
#include "foundation/ByteBuilder.h"
#include "foundation/DataBuffer.h"
#include "foundation/SecureWipe.h"
#include "tls/TlsConstants.h"

namespace {

const char kLabelPrefix[] = "tls13 ";
constexpr uint32_t kPrefixLength = sizeof kLabelPrefix - 1;
// L (2) + label length (1) + label + context length (1) + context.
constexpr uint32_t kHkdfLabelRoom = 2 + 1 + 255 + 1 + 255;

uint32_t hashLength(int hashId) { return Digest(hashId).length(); }

}  // namespace

bool tls13HkdfExtract(int hashId, const unsigned char *salt, uint32_t saltLen, const unsigned char *ikm,
                      uint32_t ikmLen, unsigned char *out)
{
    const unsigned char zeros[kTls13MaxHashLength] = {};
    const uint32_t n = hashLength(hashId);
    if (n == 0 || n > kTls13MaxHashLength)
        return false;
    if (!ikm || ikmLen == 0) {
        ikm = zeros;
        ikmLen = n;
    }
    return hkdfExtract(hashId, salt, salt ? saltLen : 0, ikm, ikmLen, out);
}

bool tls13ExpandLabel(int hashId, const unsigned char *secret, uint32_t secretLen, const char *label,
                      const unsigned char *context, uint32_t contextLen, unsigned char *out, uint32_t outLen)
{
    const size_t labelLen = label ? std::strlen(label) : 0;
    if (!out || outLen == 0 || outLen > 0xffff || labelLen > kTls13MaxLabelLength ||
        contextLen > kTls13MaxContextLength)
        return false;
    unsigned char info[kHkdfLabelRoom];
    ByteBuilder b(info, sizeof info);
    b.u16be((uint16_t)outLen);
    auto l = b.open(LengthPrefix::U8);
    b.bytes(kLabelPrefix, kPrefixLength);
    b.bytes(label, labelLen);
    b.close(l);
    auto c = b.open(LengthPrefix::U8);
    b.bytes(context, contextLen);
    b.close(c);
    const bool ok = b.ok() && hkdfExpand(hashId, secret, secretLen, info, b.size(), out, outLen);
    secureWipe(info, sizeof info);
    return ok;
}

bool tls13TranscriptHash(int hashId, const unsigned char *messages, uint32_t n, unsigned char *out)
{
    Digest d;
    if (!out || !d.init(hashId))
        return false;
    d.update(messages, n);
    d.finish(out);
    return true;
}

bool tls13DeriveSecret(int hashId, const unsigned char *secret, uint32_t secretLen, const char *label,
                       const unsigned char *messages, uint32_t messagesLen, unsigned char *out)
{
    unsigned char hash[kTls13MaxHashLength];
    const uint32_t n = hashLength(hashId);
    return tls13TranscriptHash(hashId, messages, messagesLen, hash) &&
           tls13ExpandLabel(hashId, secret, secretLen, label, hash, n, out, n);
}

Tls13Secrets::~Tls13Secrets()
{
    secureWipe(early, sizeof early);
    secureWipe(handshake, sizeof handshake);
    secureWipe(clientHandshakeTraffic, sizeof clientHandshakeTraffic);
    secureWipe(serverHandshakeTraffic, sizeof serverHandshakeTraffic);
    secureWipe(master, sizeof master);
    secureWipe(clientApplicationTraffic, sizeof clientApplicationTraffic);
    secureWipe(serverApplicationTraffic, sizeof serverApplicationTraffic);
}

bool Tls13Secrets::deriveEarly(int id)
{
    hashId = id;
    hashLen = hashLength(id);
    return hashLen && tls13HkdfExtract(id, nullptr, 0, nullptr, 0, early);
}

bool Tls13Secrets::deriveHandshakeSecret(const unsigned char *derived, const unsigned char *shared, uint32_t sharedLen)
{
    return hashLen && tls13HkdfExtract(hashId, derived, hashLen, shared, sharedLen, handshake);
}

bool Tls13Secrets::deriveHandshakeTraffic(bool client, const unsigned char *transcript, uint32_t transcriptLen)
{
    return hashLen && tls13DeriveSecret(hashId, handshake, hashLen, client ? "c hs traffic" : "s hs traffic",
                                        transcript, transcriptLen,
                                        client ? clientHandshakeTraffic : serverHandshakeTraffic);
}

bool Tls13Secrets::deriveHandshake(int id, const unsigned char *shared, uint32_t sharedLen,
                                   const unsigned char *transcript, uint32_t transcriptLen)
{
    unsigned char derived[kTls13MaxHashLength];
    const bool ok = deriveEarly(id) && tls13DeriveSecret(id, early, hashLen, "derived", nullptr, 0, derived) &&
                    deriveHandshakeSecret(derived, shared, sharedLen) &&
                    deriveHandshakeTraffic(true, transcript, transcriptLen) &&
                    deriveHandshakeTraffic(false, transcript, transcriptLen);
    secureWipe(derived, sizeof derived);
    return ok;
}

bool Tls13Secrets::deriveApplication(const unsigned char *transcript, uint32_t transcriptLen)
{
    unsigned char derived[kTls13MaxHashLength];
    const bool ok = hashLen && tls13DeriveSecret(hashId, handshake, hashLen, "derived", nullptr, 0, derived) &&
                    tls13HkdfExtract(hashId, derived, hashLen, nullptr, 0, master) &&
                    tls13DeriveSecret(hashId, master, hashLen, "c ap traffic", transcript, transcriptLen,
                                      clientApplicationTraffic) &&
                    tls13DeriveSecret(hashId, master, hashLen, "s ap traffic", transcript, transcriptLen,
                                      serverApplicationTraffic);
    secureWipe(derived, sizeof derived);
    return ok;
}

bool tls13TrafficKeys(int hashId, const unsigned char *secret, uint32_t secretLen, uint32_t keyLen, unsigned char *key,
                      unsigned char iv[kTls13IvLength])
{
    return tls13ExpandLabel(hashId, secret, secretLen, "key", nullptr, 0, key, keyLen) &&
           tls13ExpandLabel(hashId, secret, secretLen, "iv", nullptr, 0, iv, kTls13IvLength);
}

bool tls13FinishedKey(int hashId, const unsigned char *trafficSecret, uint32_t secretLen, unsigned char *out)
{
    const uint32_t n = hashLength(hashId);
    return n && tls13ExpandLabel(hashId, trafficSecret, secretLen, "finished", nullptr, 0, out, n);
}

bool tls13FinishedVerifyData(int hashId, const unsigned char *finishedKey, const unsigned char *transcript,
                             uint32_t n, unsigned char *out)
{
    unsigned char hash[kTls13MaxHashLength];
    const uint32_t len = hashLength(hashId);
    return tls13TranscriptHash(hashId, transcript, n, hash) && hmacOneShot(hashId, finishedKey, len, hash, len, out);
}

bool tls13HrrTranscript(int hashId, DataBuffer &transcript, uint32_t clientHelloLen)
{
    const uint32_t n = hashLength(hashId);
    if (!n || clientHelloLen > transcript.getSize())
        return false;
    unsigned char synthetic[4 + kTls13MaxHashLength] = {tls::kHsMessageHash, 0, 0, (unsigned char)n};
    if (!tls13TranscriptHash(hashId, transcript.getData(), clientHelloLen, synthetic + 4))
        return false;
    DataBuffer rest;
    if (!rest.append(synthetic, 4 + n) ||
        !rest.appendBufferRange(transcript, clientHelloLen, transcript.getSize() - clientHelloLen))
        return false;
    transcript.clear();
    return transcript.appendBuffer(rest);
}
