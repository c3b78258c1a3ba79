// Blowfish key set-up from the settings (key length in bits, key bytes cut or zero-extended
// to it) and the one-block operations in either byte order.
#include "crypto/cipher/_ovCryptBlowfish.h"

#include <cstring>

#include "foundation/ByteOrder.h"
#include "foundation/LogBase.h"
#include "foundation/SecureWipe.h"

using namespace cipher;

namespace {
enum : uint32_t { kMinKeyBytes = 4, kMaxKeyBytes = 56, kKeyBuffer = 64 };
}

_ovCryptBlowfish::_ovCryptBlowfish(int32_t algId, const char *name, bool littleEndian)
    : _ovCrypt(algId, name, 8), m_littleEndian(littleEndian)
{
    m_state.loadInitial();
}

_ovCryptBlowfish::~_ovCryptBlowfish() { m_state.wipe(); }

bool _ovCryptBlowfish::initCrypt(bool, _ovSymSettings &settings, _ovCryptContext *ctx, LogBase &log)
{
    LogContextExitor logCtx(log, "initCrypt_blowfish");
    int32_t bytes = settings.m_keyLength / 8;
    if (bytes < (int32_t)kMinKeyBytes)
        bytes = kMinKeyBytes;
    if (bytes > (int32_t)kMaxKeyBytes)
        bytes = kMaxKeyBytes;
    // A shorter key counts as zero-extended, a longer one is cut.
    unsigned char key[kKeyBuffer] = {};
    const uint32_t have = settings.secretKeySize();
    std::memcpy(key, settings.secretKeyBytes() ? settings.secretKeyBytes() : key,
                have < kKeyBuffer ? have : kKeyBuffer);
    m_state.setKey(key, (size_t)bytes);
    secureWipe(key, sizeof key);
    if (!m_littleEndian && ctx && (settings.m_cipherMode == kModeCtr || settings.m_cipherMode == kModeNone))
        ctx->m_ctr.loadCounter(settings.getIvBytes(8), 8);
    return true;
}

void _ovCryptBlowfish::encryptOneBlock(const unsigned char *in, unsigned char *out)
{
    uint32_t l = m_littleEndian ? load32le(in) : load32be(in);
    uint32_t r = m_littleEndian ? load32le(in + 4) : load32be(in + 4);
    m_state.encrypt(l, r);
    if (m_littleEndian) {
        store32le(out, l);
        store32le(out + 4, r);
    } else {
        store32be(out, l);
        store32be(out + 4, r);
    }
}

void _ovCryptBlowfish::decryptOneBlock(const unsigned char *in, unsigned char *out)
{
    uint32_t l = m_littleEndian ? load32le(in) : load32be(in);
    uint32_t r = m_littleEndian ? load32le(in + 4) : load32be(in + 4);
    m_state.decrypt(l, r);
    if (m_littleEndian) {
        store32le(out, l);
        store32le(out + 4, r);
    } else {
        store32be(out, l);
        store32be(out + 4, r);
    }
}
