// Twofish key set-up from the settings; 128, 192 and 256-bit keys, any other length as 256.
#include "crypto/cipher/_ovCryptTwofish.h"

#include "foundation/LogBase.h"

using namespace cipher;

_ovCryptTwofish::_ovCryptTwofish() : _ovCrypt(kAlgTwofish, "twofish", 16) { m_schedule.wipe(); }

_ovCryptTwofish::~_ovCryptTwofish() { m_schedule.wipe(); }

bool _ovCryptTwofish::initCrypt(bool, _ovSymSettings &settings, _ovCryptContext *ctx, LogBase &log)
{
    LogContextExitor logCtx(log, "initCrypt_twofish");
    const int32_t bits = settings.m_keyLength;
    const uint32_t bytes = (bits == 128 || bits == 192) ? (uint32_t)bits / 8 : 32;
    if (settings.secretKeySize() < bytes) {
        log.logError("Not enough key material for twofish.");
        return false;
    }
    m_schedule.set(settings.secretKeyBytes(), bytes);
    if (ctx && (settings.m_cipherMode == kModeCtr || settings.m_cipherMode == kModeNone))
        ctx->m_ctr.loadCounter(settings.getIvBytes(16), 16);
    return true;
}

void _ovCryptTwofish::encryptOneBlock(const unsigned char *in, unsigned char *out) { m_schedule.encrypt(in, out); }

void _ovCryptTwofish::decryptOneBlock(const unsigned char *in, unsigned char *out) { m_schedule.decrypt(in, out); }
