// PBES1 (PBKDF1 key and IV, DES or RC2 in CBC), PBES2 (PBKDF2 key, any framework cipher in
// CBC, or the AES key wrap), the MD5 triple-DES scheme and the in-memory AES calls.
#include "crypto/cipher/Pbe.h"

#include <cstring>
#include <memory>
#include <utility>

#include "crypto/cipher/Pbkdf.h"
#include "crypto/cipher/_ovCrypt.h"
#include "crypto/cipher/_ovCryptAes2.h"
#include "crypto/cipher/_ovCryptDes.h"
#include "crypto/hash/Md5.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/SecureWipe.h"

using namespace cipher;

namespace {

struct CipherDeleter {
    void operator()(_ovCrypt *c) const { OrvaneObject::deleteObject(c); }
};
using CipherPtr = std::unique_ptr<_ovCrypt, CipherDeleter>;

enum : uint32_t { kPbes1DerivedBytes = 16, kMd5Bytes = 16, kSaltBytes = 8 };
enum : int32_t { kPbes1Rc2EffectiveBits = 64, kTripleDesKeyBits = 192 };

// A copy the framework may pad in place without touching the caller's buffer.
struct WorkCopy : DataBuffer {
    explicit WorkCopy(const DataBuffer &src)
    {
        m_secure = 1;
        appendBuffer(src);
    }
};

}  // namespace

bool pbes1Decrypt(const char *password, const char *hashName, int32_t cipherId, int32_t keyBits, const DataBuffer &salt,
                  uint32_t iterations, const DataBuffer &encrypted, DataBuffer &out, LogBase &log)
{
    (void)keyBits;  // PBES1 fixes the key: 8 derived bytes
    out.clear();
    DataBuffer derived;
    derived.m_secure = 1;
    if (!pbkdf1(password, hashName, salt, iterations, kPbes1DerivedBytes, derived) ||
        derived.getSize() != kPbes1DerivedBytes) {
        log.logError("PBKDF1 failed.");
        return false;
    }
    if (cipherId != kAlgDes && cipherId != kAlgRc2) {
        log.logInfo("Using RC2.  Underlying decryption algorithm for PBES1 must be either DES or RC2.");
        cipherId = kAlgRc2;
    }
    CipherPtr c(_ovCrypt::createCipher(cipherId));
    if (!c) {
        log.logError("Encryption algorithm ID is invalid for PBES1 decrypt");
        return false;
    }
    _ovSymSettings s;
    s.m_cipherMode = kModeCbc;
    s.m_paddingScheme = kPadPkcs7;
    s.m_keyLength = cipherId == kAlgDes ? 56 : 64;
    s.m_rc2EffectiveBits = kPbes1Rc2EffectiveBits;
    s.setSecretKey(derived.getData(), 8);
    s.setIv(derived.getData() + 8, 8);
    WorkCopy in(encrypted);
    return c->decryptAll(s, in, out, log);
}

namespace {

bool pbes2(bool encrypt, const char *password, const char *prfHashName, int32_t cipherId, int32_t keyBits,
           int32_t rc2EffectiveBits, const DataBuffer &salt, uint32_t iterations, const DataBuffer &iv,
           const DataBuffer &input, DataBuffer &out, LogBase &log)
{
    out.clear();
    DataBuffer dk;
    dk.m_secure = 1;
    pbkdf2(password, prfHashName, salt, iterations, keyBits > 0 ? (uint32_t)keyBits / 8 : 0, dk, log);
    if (cipherId == kPbes2AesKeyWrap)
        return encrypt ? aesKeyWrap(dk, input, out, log) : aesKeyUnwrap(dk, input, out, log);
    CipherPtr c(_ovCrypt::createCipher(cipherId));
    if (!c) {
        log.logError(encrypt ? "Encryption algorithm ID is invalid for PBES2 encrypt"
                             : "Encryption algorithm ID is invalid for PBES2 decrypt");
        return false;
    }
    _ovSymSettings s;
    s.m_cipherMode = kModeCbc;
    s.m_paddingScheme = kPadPkcs7;
    s.m_keyLength = keyBits;
    s.m_rc2EffectiveBits = rc2EffectiveBits;
    s.setSecretKey(dk);
    s.setIvFromDataBuffer(iv);
    WorkCopy in(input);
    return encrypt ? c->encryptAll(s, in, out, log) : c->decryptAll(s, in, out, log);
}

}  // namespace

bool pbes2Decrypt(const char *password, const char *prfHashName, int32_t cipherId, int32_t keyBits,
                  int32_t rc2EffectiveBits, const DataBuffer &salt, uint32_t iterations, const DataBuffer &iv,
                  const DataBuffer &encrypted, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "pbes2Decrypt");
    return pbes2(false, password, prfHashName, cipherId, keyBits, rc2EffectiveBits, salt, iterations, iv, encrypted,
                 out, log);
}

bool pbes2Encrypt(const char *password, const char *prfHashName, int32_t cipherId, int32_t keyBits,
                  int32_t rc2EffectiveBits, const DataBuffer &salt, uint32_t iterations, const DataBuffer &iv,
                  const DataBuffer &plain, DataBuffer &out, LogBase &log)
{
    return pbes2(true, password, prfHashName, cipherId, keyBits, rc2EffectiveBits, salt, iterations, iv, plain, out,
                 log);
}

bool PBEWithMD5AndTripleDES_decrypt(bool encrypt, const char *password, const DataBuffer &salt, uint32_t iterations,
                                    const DataBuffer &input, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "PBEWithMD5AndTripleDES_decrypt");
    out.clear();
    if (salt.getSize() != kSaltBytes) {
        log.logError("Salt must be 8 bytes.");
        return false;
    }
    unsigned char halves[kSaltBytes];
    std::memcpy(halves, salt.getData(), kSaltBytes);
    // Equal halves would give equal key parts: the first half is reversed first.
    if (std::memcmp(halves, halves + 4, 4) == 0)
        std::swap(halves[0], halves[3]), std::swap(halves[1], halves[2]);
    const uint32_t rounds = iterations ? iterations : 1;
    DataBuffer derived, step;
    derived.m_secure = 1;
    step.m_secure = 1;
    _ovMd5 md5;
    unsigned char d[kMd5Bytes];
    for (int half = 0; half < 2; half++) {
        step.clear();
        step.append(halves + 4 * half, 4);
        for (uint32_t i = 0; i < rounds; i++) {
            if (password)
                step.appendStr(password);
            md5.digestBytes(step.getData(), step.getSize(), d);
            step.clear();
            step.append(d, kMd5Bytes);
        }
        derived.append(d, kMd5Bytes);
    }
    secureWipe(d, sizeof d);
    _ovCryptDes des;
    _ovSymSettings s;
    s.m_cipherMode = kModeCbc;
    s.m_paddingScheme = kPadPkcs7;
    s.setKeyLength(kTripleDesKeyBits, kAlgDes);
    s.m_rc2EffectiveBits = 64;
    s.setSecretKey(derived.getData(), 24);
    s.setIv(derived.getData() + 24, 8);
    WorkCopy in(input);
    return encrypt ? des.encryptAll(s, in, out, log) : des.decryptAll(s, in, out, log);
}

namespace {

bool aesData(bool encrypt, int32_t keyBits, const char *password, const DataBuffer &key, const unsigned char *data,
             uint32_t n, DataBuffer &out, LogBase &log)
{
    out.clear();
    if (n == 0)
        return true;
    if (!data)
        return false;
    _ovCryptAes2 aes;
    _ovSymSettings s;
    s.setKeyLength(keyBits, kAlgAes);
    s.m_cipherMode = kModeCbc;
    s.m_paddingScheme = kPadPkcs7;
    if (password)
        s.setKeyFromPassword(password);
    else
        s.setSecretKey(key);
    DataBuffer in;
    if (encrypt) {
        in.m_secure = 1;
        if (!in.append(data, n))
            return false;
        return aes.encryptAll(s, in, out, log);
    }
    // Decryption reads the caller's bytes in place.
    in.borrowData(data, n);
    return aes.decryptAll(s, in, out, log);
}

}  // namespace

bool aesEncryptData(int32_t keyBits, const char *password, const DataBuffer &key, const unsigned char *data, uint32_t n,
                    DataBuffer &out, LogBase &log)
{
    return aesData(true, keyBits, password, key, data, n, out, log);
}

bool aesDecryptData(int32_t keyBits, const char *password, const DataBuffer &key, const unsigned char *data, uint32_t n,
                    DataBuffer &out, LogBase &log)
{
    return aesData(false, keyBits, password, key, data, n, out, log);
}
