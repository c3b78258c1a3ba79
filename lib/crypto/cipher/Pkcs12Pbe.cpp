// PKCS#12 key derivation, PBE decryption and the JKS key protector. Every buffer that holds
// password bytes, derived bytes or plain key bytes is secure (wiped when released).
#include "crypto/cipher/Pkcs12Pbe.h"

#include <cstring>
#include <memory>
#include <string_view>

#include "crypto/cipher/KdfLimits.h"
#include "crypto/cipher/_ovCrypt.h"
#include "crypto/hash/HashRegistry.h"
#include "crypto/hash/Sha2.h"
#include "foundation/AsciiChar.h"
#include "foundation/ConstantTime.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/SecureWipe.h"
#include "foundation/XString.h"

using namespace cipher;

namespace {

enum : uint32_t { kSha1Bytes = 20, kJksSaltBytes = 20, kJksCheckBytes = 20, kJksMinBytes = 57, kMaxDigest = 64 };

struct CipherDeleter {
    void operator()(_ovCrypt *c) const { OrvaneObject::deleteObject(c); }
};

void utf16BePassword(const char *password, bool withTerminator, DataBuffer &out)
{
    XString x;
    x.setSecureX(true);
    x.setFromUtf8(password ? password : "");
    out.m_secure = 1;
    x.getUtf16Be(withTerminator, out);
    x.secureClear();
}

// The block size v and digest size u by the hash name, tested in this order.
void pfxSizes(const char *name, uint32_t &v, uint32_t &u)
{
    const std::string_view n = name ? name : "";
    auto has = [&](const char *word) { return asciiFindNoCase(n, word) != std::string_view::npos; };
    if (!has("sha"))
        v = 64, u = 16;
    else if (has("sha1"))
        v = 64, u = 20;
    else if (has("sha256"))
        v = 64, u = 32;
    else if (has("sha384"))
        v = 128, u = 48;
    else if (has("sha512"))
        v = 128, u = 64;
    else
        v = 64, u = 20;
}

// src repeated to the next multiple of v bytes (empty stays empty).
void repeatToBlocks(const unsigned char *src, uint32_t n, uint32_t v, DataBuffer &out)
{
    if (n == 0)
        return;
    const uint32_t total = ((n + v - 1) / v) * v;
    for (uint32_t i = 0; i < total; i++)
        out.appendByte(src[i % n]);
}

}  // namespace

bool deriveKey_pfx(const char *password, bool noPassword, const DataBuffer &salt, unsigned char idByte,
                   uint32_t iterations, const char *hashName, uint32_t length, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "deriveKey_pfx");
    out.secureClear();
    out.m_secure = 1;
    if (iterations > kdfLimits().maxIterations || length > kPkcs12MaxDerivedBytes) {
        log.logError("PKCS12 iteration count or key length out of range.");
        log.logDataUint32("iterations", iterations);
        log.logDataUint32("length", length);
        return false;
    }
    const int hashId = hashAlgorithmIdFromName(hashName);
    uint32_t v, u;
    pfxSizes(hashName, v, u);
    // The registry's digest must be as long as the family says, or the blocks below misalign.
    if (hashAlgorithmLength(hashId) != u) {
        log.logError("Unsupported PKCS12 hash.");
        log.logData("hashName", hashName ? hashName : "");
        return false;
    }

    DataBuffer pw;
    if (!noPassword)
        utf16BePassword(password, true, pw);
    DataBuffer I;
    I.m_secure = 1;
    repeatToBlocks(salt.getData(), salt.getSize(), v, I);
    repeatToBlocks(pw.getData(), pw.getSize(), v, I);
    pw.secureClear();

    DataBuffer buf;  // D || I, then A
    buf.m_secure = 1;
    unsigned char A[kMaxDigest], B[128];
    const uint32_t rounds = iterations ? iterations : 1;
    while (out.getSize() < length) {
        buf.clear();
        buf.appendByteN(idByte, v);
        buf.appendBuffer(I);
        hashBytes(buf.getData(), buf.getSize(), hashId, A);
        for (uint32_t r = 1; r < rounds; r++)
            hashBytes(A, u, hashId, A);
        const uint32_t need = length - out.getSize();
        out.append(A, need < u ? need : u);
        if (out.getSize() >= length)
            break;
        for (uint32_t i = 0; i < v; i++)
            B[i] = A[i % u];
        // Each v-byte block of I becomes (Ij + B + 1) mod 2^(8v).
        unsigned char *p = I.getData();
        for (uint32_t off = 0; off < I.getSize(); off += v) {
            uint32_t carry = 1;
            for (uint32_t k = v; k-- > 0;) {
                carry += uint32_t(p[off + k]) + B[k];
                p[off + k] = static_cast<unsigned char>(carry);
                carry >>= 8;
            }
        }
    }
    secureWipe(A, sizeof A);
    secureWipe(B, sizeof B);
    return true;
}

namespace {

// The cipher and its settings (key and IV derived from the password) shared by both directions.
bool pkcs12Cipher(const char *password, const char *hashName, int32_t cipherId, int32_t keyBits,
                  const DataBuffer &salt, uint32_t iterations, std::unique_ptr<_ovCrypt, CipherDeleter> &c,
                  _ovSymSettings &s, LogBase &log)
{
    c.reset(_ovCrypt::createCipher(cipherId));
    if (!c) {
        log.logError("Failed to create encryptor for PKCS12 decryption");
        log.logDataInt("encAlgId", cipherId);
        return false;
    }
    s.m_cipherMode = kModeCbc;
    s.setKeyLength(keyBits, cipherId);
    s.m_rc2EffectiveBits = keyBits;  // the RC2 schemes' effective bits are their key bits
    DataBuffer key, iv;
    if (!deriveKey_pfx(password, password == nullptr, salt, 1, iterations, hashName, uint32_t(keyBits) / 8, key, log)) {
        log.logError("PKCS12 derive key failed.");
        return false;
    }
    const uint32_t ivLen = cipherId == kAlgArc4 ? 1 : 8;
    if (!deriveKey_pfx(password, password == nullptr, salt, 2, iterations, hashName, ivLen, iv, log)) {
        log.logError("PKCS12 derive IV failed.");
        return false;
    }
    s.setSecretKey(key);
    s.setIvFromDataBuffer(iv);
    return true;
}

}  // namespace

bool decryptPkcs12(const char *password, const char *hashName, int32_t cipherId, int32_t keyBits,
                   const DataBuffer &salt, uint32_t iterations, const DataBuffer &encrypted, DataBuffer &out,
                   LogBase &log)
{
    LogContextExitor ctx(log, "decryptPkcs12");
    out.clear();
    std::unique_ptr<_ovCrypt, CipherDeleter> c;
    _ovSymSettings s;
    if (!pkcs12Cipher(password, hashName, cipherId, keyBits, salt, iterations, c, s, log))
        return false;
    DataBuffer in;
    in.m_secure = 1;
    in.appendBuffer(encrypted);
    return c->decryptAll(s, in, out, log);
}

bool encryptPkcs12(const char *password, const char *hashName, int32_t cipherId, int32_t keyBits,
                   const DataBuffer &salt, uint32_t iterations, const DataBuffer &plain, DataBuffer &out,
                   LogBase &log)
{
    LogContextExitor ctx(log, "encryptPkcs12");
    out.clear();
    std::unique_ptr<_ovCrypt, CipherDeleter> c;
    _ovSymSettings s;
    if (!pkcs12Cipher(password, hashName, cipherId, keyBits, salt, iterations, c, s, log))
        return false;
    DataBuffer in;  // padded in place by the cipher: a secure copy of the plain bytes
    in.m_secure = 1;
    in.appendBuffer(plain);
    return c->encryptAll(s, in, out, log);
}

bool jksDecrypt(const char *password, const DataBuffer &protectedKey, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "jksDecrypt");
    out.secureClear();
    out.m_secure = 1;
    const uint32_t n = protectedKey.getSize();
    if (n < kJksMinBytes)
        return false;
    const unsigned char *salt = protectedKey.getData();
    const unsigned char *enc = salt + kJksSaltBytes;
    const uint32_t encLen = n - kJksSaltBytes - kJksCheckBytes;
    const unsigned char *check = enc + encLen;

    DataBuffer pw;
    utf16BePassword(password, false, pw);
    _ovSha1 sha;
    unsigned char block[kSha1Bytes];
    std::memcpy(block, salt, kSha1Bytes);
    unsigned char *plain = out.getAppendPtr(encLen);
    if (!plain) {
        pw.secureClear();
        return false;
    }
    for (uint32_t off = 0; off < encLen; off += kSha1Bytes) {
        sha.initialize();
        sha.update(pw.getData(), pw.getSize());
        sha.update(block, kSha1Bytes);
        sha.final(block);
        const uint32_t take = encLen - off < kSha1Bytes ? encLen - off : kSha1Bytes;
        for (uint32_t i = 0; i < take; i++)
            plain[off + i] = enc[off + i] ^ block[i];
    }
    out.addToSize(encLen);
    sha.initialize();
    sha.update(pw.getData(), pw.getSize());
    sha.update(out.getData(), out.getSize());
    sha.final(block);
    pw.secureClear();
    const bool ok = constantTimeEqual(block, check, kJksCheckBytes);
    secureWipe(block, sizeof block);
    if (!ok) {
        log.logError("Password is incorrect.");
        out.secureClear();
    }
    return ok;
}
