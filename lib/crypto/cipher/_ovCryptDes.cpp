// DES key set-up: up to three 8-byte keys from a zero-extended copy of the settings' key;
// parity bits are dropped by the key permutation.
#include "crypto/cipher/_ovCryptDes.h"

#include <cstring>

#include "foundation/LogBase.h"
#include "foundation/SecureWipe.h"

using namespace cipher;

namespace {
enum : int32_t { kTwoKeyBits = 112, kThreeKeyBits = 168 };
}

_ovCryptDes::_ovCryptDes(int32_t algId) : _ovCrypt(algId, "des", 8)
{
    std::memset(m_enc, 0, sizeof m_enc);
    std::memset(m_dec, 0, sizeof m_dec);
}

_ovCryptDes::~_ovCryptDes()
{
    secureWipe(m_enc, sizeof m_enc);
    secureWipe(m_dec, sizeof m_dec);
}

bool _ovCryptDes::initCrypt(bool, _ovSymSettings &settings, _ovCryptContext *ctx, LogBase &log)
{
    LogContextExitor logCtx(log, "initCrypt_des");
    const int32_t bits = settings.m_keyLength;
    const uint32_t keys = bits >= kThreeKeyBits ? 3 : bits >= kTwoKeyBits ? 2 : 1;
    unsigned char key[24] = {};
    const uint32_t have = settings.secretKeySize();
    if (have)
        std::memcpy(key, settings.secretKeyBytes(), have < 8 * keys ? have : 8 * keys);
    for (uint32_t i = 0; i < 3; i++) {
        // Two-key triple DES takes the first key again as its third.
        const unsigned char *k = key + 8 * (keys == 2 && i == 2 ? 0 : i);
        m_enc[i].set(k);
        m_dec[i].setReversed(m_enc[i]);
    }
    m_triple = keys > 1;
    secureWipe(key, sizeof key);
    if (ctx && (settings.m_cipherMode == kModeCtr || settings.m_cipherMode == kModeNone))
        ctx->m_ctr.loadCounter(settings.getIvBytes(8), 8);
    return true;
}

void _ovCryptDes::encryptOneBlock(const unsigned char *in, unsigned char *out)
{
    if (m_triple)
        des3CryptBlock(m_enc[0], m_dec[1], m_enc[2], in, out);
    else
        desCryptBlock(m_enc[0], in, out);
}

void _ovCryptDes::decryptOneBlock(const unsigned char *in, unsigned char *out)
{
    if (m_triple)
        des3CryptBlock(m_dec[2], m_enc[1], m_dec[0], in, out);
    else
        desCryptBlock(m_dec[0], in, out);
}
