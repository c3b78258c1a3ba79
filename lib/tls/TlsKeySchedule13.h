// The TLS 1.3 key schedule (HKDF with the "tls13 " labels) as functions of their inputs: the
// extract and expand-label steps, the secrets of each phase, the traffic keys and IVs, the
// Finished values and the HelloRetryRequest rewrite of the transcript. The engine's methods
// call them with its state; tests replay the published example handshakes through them.
#pragma once
#include <cstdint>

class DataBuffer;

enum : uint32_t {
    kTls13MaxHashLength = 48,
    kTls13IvLength = 12,
    kTls13MaxLabelLength = 249,  // 255 - "tls13 "
    kTls13MaxContextLength = 255,
};

// HMAC-Hash(salt, ikm); a null or empty salt, and a null or empty ikm, stand for Hash.length
// zero bytes. Writes Hash.length bytes; false for an id without HMAC.
bool tls13HkdfExtract(int hashId, const unsigned char *salt, uint32_t saltLen, const unsigned char *ikm,
                      uint32_t ikmLen, unsigned char *out);
// HKDF-Expand(secret, HkdfLabel(L, "tls13 " + label, context), L). False for L = 0, L above
// 65,535 or 255 digest lengths, a label or context too long for its length byte.
bool tls13ExpandLabel(int hashId, const unsigned char *secret, uint32_t secretLen, const char *label,
                      const unsigned char *context, uint32_t contextLen, unsigned char *out, uint32_t outLen);
// Derive-Secret: expand-label with the hash of the messages as context, Hash.length bytes.
bool tls13DeriveSecret(int hashId, const unsigned char *secret, uint32_t secretLen, const char *label,
                       const unsigned char *messages, uint32_t messagesLen, unsigned char *out);
// Hash of a transcript into out (Hash.length bytes).
bool tls13TranscriptHash(int hashId, const unsigned char *messages, uint32_t n, unsigned char *out);

// The secrets of a full handshake without a pre-shared key.
struct Tls13Secrets {
    int hashId = 0;
    uint32_t hashLen = 0;
    unsigned char early[kTls13MaxHashLength] = {};
    unsigned char handshake[kTls13MaxHashLength] = {};
    unsigned char clientHandshakeTraffic[kTls13MaxHashLength] = {};
    unsigned char serverHandshakeTraffic[kTls13MaxHashLength] = {};
    unsigned char master[kTls13MaxHashLength] = {};
    unsigned char clientApplicationTraffic[kTls13MaxHashLength] = {};
    unsigned char serverApplicationTraffic[kTls13MaxHashLength] = {};

    ~Tls13Secrets();
    // Early secret (no PSK), handshake secret from the (EC)DHE shared secret, and both
    // handshake traffic secrets over the transcript ClientHello..ServerHello.
    bool deriveHandshake(int hashId, const unsigned char *shared, uint32_t sharedLen, const unsigned char *transcript,
                         uint32_t transcriptLen);
    // The steps of deriveHandshake, for a caller that reports each on its own: the early
    // secret; the handshake secret from Derive-Secret(early, "derived", "") and the shared
    // secret; one handshake traffic secret.
    bool deriveEarly(int hashId);
    bool deriveHandshakeSecret(const unsigned char *derived, const unsigned char *shared, uint32_t sharedLen);
    bool deriveHandshakeTraffic(bool client, const unsigned char *transcript, uint32_t transcriptLen);
    // Master secret and both application traffic secrets over the transcript through the
    // server's Finished.
    bool deriveApplication(const unsigned char *transcript, uint32_t transcriptLen);
};

// Write key (keyLen bytes) and IV (12 bytes) of a traffic secret.
bool tls13TrafficKeys(int hashId, const unsigned char *secret, uint32_t secretLen, uint32_t keyLen, unsigned char *key,
                      unsigned char iv[kTls13IvLength]);
// finished_key = expand-label(traffic secret, "finished", "", Hash.length).
bool tls13FinishedKey(int hashId, const unsigned char *trafficSecret, uint32_t secretLen, unsigned char *out);
// verify data = HMAC(finished key, Hash(transcript)), Hash.length bytes.
bool tls13FinishedVerifyData(int hashId, const unsigned char *finishedKey, const unsigned char *transcript,
                             uint32_t n, unsigned char *out);

// After a HelloRetryRequest: the first ClientHello (transcript[0..clientHelloLen)) is
// replaced by the synthetic message_hash message (254, 0, 0, Hash.length, Hash(ClientHello1)).
bool tls13HrrTranscript(int hashId, DataBuffer &transcript, uint32_t clientHelloLen);
