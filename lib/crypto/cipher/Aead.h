// One-shot authenticated encryption for protocols: AES-GCM (16-, 24- or 32-byte key) and
// ChaCha20-Poly1305 (32-byte key), 12-byte nonce, 16-byte tag, additional data. Keyed once,
// then one call per message. A thin layer over the framework's GCM and ChaCha20-Poly1305
// cores; it adds no cipher of its own.
#pragma once
#include <cstddef>
#include <cstdint>

#include "crypto/cipher/_ovSymSettings.h"

class _ovCrypt;

enum class AeadAlg : uint8_t { AesGcm, ChaCha20Poly1305 };

enum class AeadStatus : uint8_t {
    Ok,
    NoKey,  // setKey was not called or failed
    BadKeyLength,
    ShortInput,  // an opened message shorter than its tag
    TooLong,  // longer than the cores take in one call
    AuthFailed,  // the tag does not match: nothing is released
    CipherFailed,  // the core refused the key or the data (memory)
    SetupFailed,  // nonce and additional data not taken
    FinalizeFailed,  // sealing: no tag computed
    TagLength,  // sealing: the tag computed is not 16 bytes
};

class Aead {
public:
    enum : size_t { kNonceLength = 12, kTagLength = 16 };

    Aead();
    ~Aead();
    Aead(const Aead &) = delete;
    Aead &operator=(const Aead &) = delete;

    AeadStatus setKey(AeadAlg alg, const unsigned char *key, size_t keyLen);
    bool hasKey() const { return m_cipher != nullptr; }

    // In place: data[0..n) becomes the cipher text, the tag goes to tag.
    AeadStatus seal(const unsigned char nonce[kNonceLength], const void *aad, size_t aadLen, unsigned char *data,
                    size_t n, unsigned char tag[kTagLength]);
    // In place: data[0..n) becomes the plain text when the tag matches; otherwise it is
    // zeroed (no unauthenticated byte is left for the caller).
    AeadStatus open(const unsigned char nonce[kNonceLength], const void *aad, size_t aadLen, unsigned char *data,
                    size_t n, const unsigned char tag[kTagLength]);

    // Appending forms for record builders: out += cipher text || tag, and out += plain text
    // of in (cipher text followed by its tag). On failure out is as it was.
    AeadStatus sealAppend(const unsigned char nonce[kNonceLength], const void *aad, size_t aadLen,
                          const unsigned char *in, size_t n, DataBuffer &out);
    AeadStatus openAppend(const unsigned char nonce[kNonceLength], const void *aad, size_t aadLen,
                          const unsigned char *in, size_t n, DataBuffer &out);

private:
    void dropKey();
    bool begin(bool encrypt, const unsigned char *nonce, const void *aad, size_t aadLen);
    AeadStatus crypt(bool encrypt, const unsigned char *nonce, const void *aad, size_t aadLen,
                     const unsigned char *in, size_t n, const unsigned char *expectedTag, DataBuffer &out);

    AeadAlg m_alg = AeadAlg::AesGcm;
    _ovCrypt *m_cipher = nullptr;
    _ovSymSettings m_settings;
    _ovCryptContext *m_ctx = nullptr;
    DataBuffer m_scratch;  // in-place work; secure, it holds plain text
};

// Text for a status, for logs.
const char *aeadStatusText(AeadStatus s);
