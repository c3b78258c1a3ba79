// ovSecureData and ovSecureString over aesEncryptData / aesDecryptData with a 256-bit key;
// the plain text is never logged and every buffer that holds it or the key is marked secure.
#include "foundation/ovSecureData.h"

#include <cstring>

#include "crypto/cipher/Pbe.h"
#include "crypto/random/RandomSource.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"

namespace {
enum : uint32_t { kKeyBytes = 32, kKeyBits = 256 };
}

ovSecureData::~ovSecureData() { m_encrypted.secureClear(); }

void ovSecureData::secureClear() { m_encrypted.secureClear(); }

bool ovSecureData::setSecBytes(DataBuffer &key, const unsigned char *bytes, uint32_t n, LogBase &log)
{
    key.m_secure = 1;
    if (key.getSize() == 0 && !appendRandomBytes(kKeyBytes, key)) {
        log.logError("Failed to generate 32 random bytes.");
        return false;
    }
    m_encrypted.secureClear();
    if (n == 0 || !bytes)
        return true;
    return aesEncryptData(kKeyBits, nullptr, key, bytes, n, m_encrypted, log);
}

bool ovSecureData::setSecData(DataBuffer &key, DataBuffer &plain)
{
    plain.m_secure = 1;
    key.m_secure = 1;
    LogNull quiet;
    return setSecBytes(key, plain.getData(), plain.getSize(), quiet);
}

bool ovSecureData::getSecData(DataBuffer &key, DataBuffer &out, LogBase &log)
{
    key.m_secure = 1;
    out.m_secure = 1;
    out.clear();
    if (m_encrypted.getSize() == 0)
        return true;
    if (key.getSize() == 0)
        return false;
    return aesDecryptData(kKeyBits, nullptr, key, m_encrypted.getData(), m_encrypted.getSize(), out, log);
}

bool ovSecureString::setSecString(DataBuffer &key, const char *utf8, LogBase &log)
{
    key.m_secure = 1;
    return m_data.setSecBytes(key, (const unsigned char *)utf8, utf8 ? (uint32_t)std::strlen(utf8) : 0, log);
}

bool ovSecureString::getSecString(DataBuffer &key, XString &out, LogBase &log)
{
    out.setSecureX(true);
    key.m_secure = 1;
    out.secureClear();
    if (m_data.isEmpty())
        return true;
    if (key.getSize() == 0)
        return false;
    DataBuffer plain;
    plain.m_secure = 1;
    const bool ok = m_data.getSecData(key, plain, log);
    if (ok && plain.getSize())
        out.getUtf8SbRw().appendDb(plain);
    return ok;
}
