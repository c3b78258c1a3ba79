// Drives the framework's AEAD set-up / segment / finalize calls for one message at a time.
// The in-place forms run through a secure scratch buffer, since the cores append their
// output to a DataBuffer.
#include "crypto/cipher/Aead.h"

#include <cstring>
#include <new>

#include "crypto/cipher/_ovCrypt.h"
#include "foundation/LogBase.h"
#include "foundation/SecureWipe.h"

using namespace cipher;

namespace {

// The cores count lengths in 32 bits; a message and its tag stay below that.
constexpr size_t kMaxMessage = 0xFFFFFF00u;

}  // namespace

Aead::Aead() { m_scratch.m_secure = 1; }

Aead::~Aead()
{
    dropKey();
    m_scratch.secureClearAndFree();
}

void Aead::dropKey()
{
    delete m_cipher;
    m_cipher = nullptr;
    delete m_ctx;
    m_ctx = nullptr;
    m_settings.setSecretKey(nullptr, 0);
    m_settings.clearAuthTag();
}

AeadStatus Aead::setKey(AeadAlg alg, const unsigned char *key, size_t keyLen)
{
    dropKey();
    const bool lengthOk = alg == AeadAlg::AesGcm ? (keyLen == 16 || keyLen == 24 || keyLen == 32) : keyLen == 32;
    if (!key || !lengthOk)
        return AeadStatus::BadKeyLength;
    m_alg = alg;
    m_cipher = _ovCrypt::createCipher(alg == AeadAlg::AesGcm ? kAlgAes : kAlgChaCha20);
    m_ctx = new (std::nothrow) _ovCryptContext;
    if (!m_cipher || !m_ctx) {
        dropKey();
        return AeadStatus::CipherFailed;
    }
    m_settings.m_cipherMode = alg == AeadAlg::AesGcm ? kModeGcm : kModeAead;
    m_settings.m_paddingScheme = kPadPkcs7;
    m_settings.setKeyLength((int32_t)keyLen * 8, m_cipher->algorithmId());
    if (!m_settings.setSecretKey(key, (uint32_t)keyLen)) {
        dropKey();
        return AeadStatus::CipherFailed;
    }
    // AES keys its schedule once here; ChaCha20 loads key and nonce per message in begin().
    LogNull log;
    if (alg == AeadAlg::AesGcm && !m_cipher->initCrypt(true, m_settings, m_ctx, log)) {
        dropKey();
        return AeadStatus::CipherFailed;
    }
    return AeadStatus::Ok;
}

bool Aead::begin(bool encrypt, const unsigned char *nonce, const void *aad, size_t aadLen)
{
    LogNull log;
    m_settings.setIv(nonce, kNonceLength);
    m_settings.m_aad.clear();
    if (aadLen && !(m_settings.m_aad.ensureBuffer((uint32_t)aadLen) && m_settings.m_aad.append(aad, (uint32_t)aadLen)))
        return false;
    if (m_alg == AeadAlg::AesGcm)
        return encrypt ? m_cipher->gcm_encrypt_setup(m_ctx, m_settings, log)
                       : m_cipher->gcm_decrypt_setup(m_ctx, m_settings, log);
    if (!m_cipher->initCrypt(encrypt, m_settings, m_ctx, log))
        return false;
    return encrypt ? m_cipher->aead_encrypt_setup(m_ctx, m_settings, log)
                   : m_cipher->aead_decrypt_setup(m_ctx, m_settings, log);
}

AeadStatus Aead::crypt(bool encrypt, const unsigned char *nonce, const void *aad, size_t aadLen,
                       const unsigned char *in, size_t n, const unsigned char *expectedTag, DataBuffer &out)
{
    if (!m_cipher)
        return AeadStatus::NoKey;
    if (n > kMaxMessage || aadLen > kMaxMessage)
        return AeadStatus::TooLong;
    if (!nonce || (n && !in) || (aadLen && !aad))
        return AeadStatus::CipherFailed;
    const uint32_t start = out.getSize();
    if (!begin(encrypt, nonce, aad, aadLen))
        return AeadStatus::SetupFailed;
    LogNull log;
    if (!encrypt && !m_settings.setAuthTag(expectedTag, kTagLength))
        return AeadStatus::SetupFailed;
    bool ok = encrypt ? m_cipher->encryptSegment(m_ctx, m_settings, in, (uint32_t)n, out, log)
                      : m_cipher->decryptSegment(m_ctx, m_settings, in, (uint32_t)n, out, log);
    bool authOk = true;
    if (ok && m_alg == AeadAlg::AesGcm)
        authOk = encrypt ? m_cipher->gcm_encrypt_finalize(m_ctx, m_settings, log)
                         : m_cipher->gcm_decrypt_finalize(m_ctx, m_settings, log);
    else if (ok)
        authOk = encrypt ? m_cipher->aead_encrypt_finalize(m_ctx, m_settings, log)
                         : m_cipher->aead_decrypt_finalize(m_ctx, m_settings, log);
    AeadStatus st = AeadStatus::Ok;
    if (!ok)
        st = AeadStatus::CipherFailed;
    else if (!authOk)
        st = encrypt ? AeadStatus::FinalizeFailed : AeadStatus::AuthFailed;
    else if (encrypt && m_settings.authTag().getSize() != kTagLength)
        st = AeadStatus::TagLength;
    else if (encrypt && !out.append(m_settings.authTag().getData(), kTagLength))
        st = AeadStatus::CipherFailed;
    if (st != AeadStatus::Ok) {
        // Whatever the core appended is unauthenticated: wipe it before cutting it off.
        if (out.getSize() > start)
            secureWipe(out.getData() + start, out.getSize() - start);
        out.shorten(out.getSize() - start);
        m_settings.clearAuthTag();
        return st;
    }
    m_settings.clearAuthTag();
    return AeadStatus::Ok;
}

AeadStatus Aead::sealAppend(const unsigned char nonce[kNonceLength], const void *aad, size_t aadLen,
                            const unsigned char *in, size_t n, DataBuffer &out)
{
    return crypt(true, nonce, aad, aadLen, in, n, nullptr, out);
}

AeadStatus Aead::openAppend(const unsigned char nonce[kNonceLength], const void *aad, size_t aadLen,
                            const unsigned char *in, size_t n, DataBuffer &out)
{
    if (n < kTagLength)
        return m_cipher ? AeadStatus::ShortInput : AeadStatus::NoKey;
    return crypt(false, nonce, aad, aadLen, in, n - kTagLength, in + n - kTagLength, out);
}

AeadStatus Aead::seal(const unsigned char nonce[kNonceLength], const void *aad, size_t aadLen, unsigned char *data,
                      size_t n, unsigned char tag[kTagLength])
{
    m_scratch.clear();
    const AeadStatus st = crypt(true, nonce, aad, aadLen, data, n, nullptr, m_scratch);
    if (st == AeadStatus::Ok) {
        if (n)
            std::memcpy(data, m_scratch.getData(), n);
        std::memcpy(tag, m_scratch.getData() + n, kTagLength);
    }
    m_scratch.clear();
    return st;
}

AeadStatus Aead::open(const unsigned char nonce[kNonceLength], const void *aad, size_t aadLen, unsigned char *data,
                      size_t n, const unsigned char tag[kTagLength])
{
    m_scratch.clear();
    const AeadStatus st = crypt(false, nonce, aad, aadLen, data, n, tag, m_scratch);
    if (st == AeadStatus::Ok) {
        if (n)
            std::memcpy(data, m_scratch.getData(), n);
    } else if (st == AeadStatus::AuthFailed && n) {
        secureWipe(data, n);
    }
    if (m_scratch.getSize())
        secureWipe(m_scratch.getData(), m_scratch.getSize());
    m_scratch.clear();
    return st;
}

const char *aeadStatusText(AeadStatus s)
{
    switch (s) {
    case AeadStatus::Ok: return "ok";
    case AeadStatus::NoKey: return "no key";
    case AeadStatus::BadKeyLength: return "bad key length";
    case AeadStatus::ShortInput: return "input shorter than the tag";
    case AeadStatus::TooLong: return "input too long";
    case AeadStatus::AuthFailed: return "authentication failed";
    case AeadStatus::CipherFailed: return "cipher failed";
    case AeadStatus::SetupFailed: return "set-up failed";
    case AeadStatus::FinalizeFailed: return "finalize failed";
    case AeadStatus::TagLength: return "tag is not 16 bytes";
    }
    return "unknown";
}
