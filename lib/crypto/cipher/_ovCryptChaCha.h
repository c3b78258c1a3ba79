// ChaCha20 (RFC 8439) in the cipher framework: id 12 or 444, "chacha20", block size 1; in
// mode 7 the chacha20-poly1305 AEAD (Poly1305 key from block 0, tag over the padded AAD and
// cipher text and both lengths). The keystream state lives in the context; the AEAD state
// (authenticator, byte count) in the cipher object, one message at a time.
#pragma once
#include <cstdint>

#include "crypto/cipher/Poly1305.h"
#include "crypto/cipher/_ovCrypt.h"

class _ovCryptChaCha : public _ovCrypt {
public:
    explicit _ovCryptChaCha(int32_t algId = cipher::kAlgChaCha20) : _ovCrypt(algId, "chacha20", 1) {}
    ~_ovCryptChaCha() override = default;

    bool initCrypt(bool encrypt, _ovSymSettings &settings, _ovCryptContext *ctx, LogBase &log) override;
    bool streamEncrypt(_ovCryptContext *ctx, const unsigned char *in, uint32_t n, DataBuffer &out,
                       LogBase &log) override;
    bool streamDecrypt(_ovCryptContext *ctx, const unsigned char *in, uint32_t n, DataBuffer &out,
                       LogBase &log) override;
    bool aead_encrypt_setup(_ovCryptContext *ctx, _ovSymSettings &settings, LogBase &log) override;
    bool aead_encrypt_finalize(_ovCryptContext *ctx, _ovSymSettings &settings, LogBase &log) override;
    bool aead_decrypt_setup(_ovCryptContext *ctx, _ovSymSettings &settings, LogBase &log) override;
    // The tag is compared in constant time; exactly 16 equal bytes pass.
    bool aead_decrypt_finalize(_ovCryptContext *ctx, _ovSymSettings &settings, LogBase &log) override;

private:
    bool crypt(bool encrypt, _ovCryptContext *ctx, const unsigned char *in, uint32_t n, DataBuffer &out);
    void computeTag(const _ovSymSettings &settings, unsigned char tag[16]);

    bool m_aeadActive = false;
    uint64_t m_aeadCount = 0;
    _ovPoly1305 m_poly;
    uint32_t m_nonceBits = 96;
};
