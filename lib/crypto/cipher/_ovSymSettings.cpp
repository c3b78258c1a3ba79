// Settings and context of the cipher framework: key-length normalisation, IV storage,
// password keys and the context's IV loading.
#include "crypto/cipher/_ovSymSettings.h"

#include <cstring>
#include <new>

#include "foundation/ByteOrder.h"
#include "foundation/SecureWipe.h"
#include "crypto/hash/Md5.h"
#include "foundation/StringBuffer.h"
#include "text/ContentCoding.h"

using namespace cipher;

_ovSymSettings::_ovSymSettings()
{
    m_secretKey.m_secure = 1;
    m_iv.m_secure = 1;
    m_longIv.m_secure = 1;
    m_authTag.m_secure = 1;
}

_ovSymSettings::~_ovSymSettings() { secureWipe(m_xtsTweakKey, sizeof m_xtsTweakKey); }

int32_t _ovSymSettings::setKeyLength(int32_t bits, int32_t algId)
{
    switch (algId) {
    case kAlgAes:
    case kAlgTwofish: bits = bits > 192 ? 256 : bits < 129 ? 128 : 192; break;
    case kAlgOldBlowfish:
    case kAlgBlowfish:
        bits = bits > 448 ? 448 : bits;
        bits -= bits % 8;
        bits = bits < 32 ? 32 : bits;
        break;
    case kAlgDes:
    case kAlgTripleDes: bits = bits < 112 ? 56 : bits < 168 ? 112 : 168; break;
    default: break;
    }
    m_keyLength = bits;
    return bits;
}

void _ovSymSettings::setIv(const unsigned char *p, uint32_t n)
{
    m_iv.secureClear();
    m_longIv.secureClear();
    if (!p)
        return;
    m_ivLength = n;
    // Exact blocks: a first append would otherwise take the growth step of a large buffer,
    // which a secure buffer then wipes whole on every release.
    m_iv.ensureBuffer(16);
    m_iv.append(p, n < 16 ? n : 16);
    if (n < 16)
        m_iv.appendByteN(0, 16 - n);
    if (n > 16 && m_longIv.ensureBuffer(n))
        m_longIv.append(p, n);
}

void _ovSymSettings::setIvFromDataBuffer(const DataBuffer &iv)
{
    static const unsigned char kZeros[16] = {};
    const uint32_t n = iv.getSize();
    setIv(n ? iv.getData() : kZeros, n);
}

unsigned char *_ovSymSettings::getIvBytes(uint32_t n)
{
    if (n < 2)
        return nullptr;
    if (m_iv.getSize() < n && !m_iv.appendByteN(0, n - m_iv.getSize()))
        return nullptr;
    return m_iv.getData();
}

const unsigned char *_ovSymSettings::fullIvBytes() const
{
    if (m_ivLength > 16 && m_longIv.getSize() == m_ivLength)
        return m_longIv.getData();
    return m_iv.getData();
}

void _ovSymSettings::setKeyFromPassword(const char *password) { passwordStringToKey256(password, m_secretKey); }

bool _ovSymSettings::setSecretKey(const void *p, uint32_t n)
{
    m_secretKey.secureClear();
    if (!p || n == 0)
        return true;
    if (m_secretKey.ensureBuffer(n) && m_secretKey.append(p, n))
        return true;
    m_secretKey.secureClear();
    return false;
}

bool _ovSymSettings::setAuthTag(const void *p, uint32_t n)
{
    m_authTag.secureClear();
    if (!p || n == 0)
        return true;
    if (m_authTag.ensureBuffer(n) && m_authTag.append(p, n))
        return true;
    m_authTag.secureClear();
    return false;
}

void passwordToKey256(const unsigned char *password, uint32_t n, DataBuffer &key)
{
    key.secureClear();
    unsigned char digest[16];
    _ovMd5 md5;
    md5.digestBytes(password, n, digest);
    key.append(digest, 16);
    orvane::StringBuffer b64;
    ContentCoding::encodeBase64(password, n, b64);
    md5.digestBytes(reinterpret_cast<const unsigned char *>(b64.getString()), b64.length(), digest);
    key.append(digest, 16);
    secureWipe(digest, sizeof digest);
    b64.secureClear();
}

void passwordStringToKey256(const char *password, DataBuffer &key)
{
    const char *p = password ? password : "";
    passwordToKey256(reinterpret_cast<const unsigned char *>(p), (uint32_t)std::strlen(p), key);
}

void CtrModeContext::loadCounter(const unsigned char *iv, uint32_t n)
{
    if (iv && n)
        std::memcpy(counter, iv, n < 32 ? n : 32);
    secureWipe(keystream, sizeof keystream);
    position = 0;
}

// The 64 KiB GHASH tables come with the first portable GCM set-up (gcmPrepareH): a context
// on the carry-less multiply path, or one that never runs GCM, does without them.
_ovCryptContext::_ovCryptContext() = default;

_ovCryptContext::~_ovCryptContext()
{
    if (m_gcm.tables) {
        if (m_gcm.tablesBuilt)
            secureWipe(m_gcm.tables, sizeof *m_gcm.tables);
        delete m_gcm.tables;
    }
    secureWipe(&m_gcm, sizeof m_gcm);
    secureWipe(m_chain, sizeof m_chain);
    secureWipe(&m_ctr, sizeof m_ctr);
    secureWipe(&m_stream, sizeof m_stream);
    secureWipe(m_xtsTweak, sizeof m_xtsTweak);
}

void _ovCryptContext::loadIvFromSettings(uint32_t blockSize, _ovSymSettings &settings)
{
    if (blockSize == 16) {
        if (const unsigned char *iv = settings.getIvBytes(16))
            std::memcpy(m_chain, iv, 16);
    } else if (blockSize == 8) {
        if (const unsigned char *iv = settings.getIvBytes(8))
            std::memcpy(m_chain, iv, 8);
    }
}
