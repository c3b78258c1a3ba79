// RC2 key set-up: T = key bits / 8 bytes (1 to 128), effective bits 1 to 1024 (0 and larger
// values mean 1024).
#include "crypto/cipher/_ovCryptRc2.h"

#include <cstring>

#include "foundation/LogBase.h"
#include "foundation/SecureWipe.h"

using namespace cipher;

namespace {
enum : int32_t { kMaxKeyBytes = 128, kMaxEffectiveBits = 1024 };
}

_ovCryptRc2::_ovCryptRc2() : _ovCrypt(kAlgRc2, "rc2", 8) { std::memset(&m_schedule, 0, sizeof m_schedule); }

_ovCryptRc2::~_ovCryptRc2() { secureWipe(&m_schedule, sizeof m_schedule); }

bool _ovCryptRc2::initCrypt(bool, _ovSymSettings &settings, _ovCryptContext *ctx, LogBase &log)
{
    LogContextExitor logCtx(log, "initCrypt_rc2");
    int32_t t = settings.m_keyLength / 8;
    if (t < 1)
        t = 1;
    if (t > kMaxKeyBytes)
        t = kMaxKeyBytes;
    unsigned char key[kMaxKeyBytes] = {};
    const uint32_t have = settings.secretKeySize();
    if (have)
        std::memcpy(key, settings.secretKeyBytes(), have < (uint32_t)t ? have : (uint32_t)t);
    int32_t effective = settings.m_rc2EffectiveBits;
    if (effective <= 0 || effective > kMaxEffectiveBits)
        effective = kMaxEffectiveBits;
    m_schedule.set(key, (size_t)t, (uint32_t)effective);
    secureWipe(key, sizeof key);
    if (ctx && (settings.m_cipherMode == kModeCtr || settings.m_cipherMode == kModeNone))
        ctx->m_ctr.loadCounter(settings.getIvBytes(8), 8);
    return true;
}

void _ovCryptRc2::encryptOneBlock(const unsigned char *in, unsigned char *out) { m_schedule.encrypt(in, out); }

void _ovCryptRc2::decryptOneBlock(const unsigned char *in, unsigned char *out) { m_schedule.decrypt(in, out); }
