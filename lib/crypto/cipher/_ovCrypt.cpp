// The cipher base: factory, the whole-buffer calls with their padding, and the segment
// dispatch to the modes. PKCS#7 padding is checked in constant time on decryption, and a
// bad pad fails the call (a wrong key or corrupt data must not pass as success).
#include "crypto/cipher/_ovCrypt.h"

#include <new>

#include "crypto/cipher/CipherModes.h"
#include "crypto/cipher/CipherPadding.h"
#include "crypto/cipher/_ovCryptAes2.h"
#include "crypto/cipher/_ovCryptArc4.h"
#include "crypto/cipher/_ovCryptBlowfish.h"
#include "crypto/cipher/_ovCryptChaCha.h"
#include "crypto/cipher/_ovCryptDes.h"
#include "crypto/cipher/_ovCryptRc2.h"
#include "crypto/cipher/_ovCryptTwofish.h"
#include "foundation/ByteOrder.h"
#include "foundation/SecureWipe.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

using namespace cipher;

_ovCrypt::_ovCrypt(int32_t algId, const char *name, uint32_t blockSize)
    : m_algId(algId), m_name(name), m_blockSize(blockSize)
{
}

_ovCrypt::~_ovCrypt() = default;

_ovCrypt *_ovCrypt::createCipher(int32_t algId, LogBase *)
{
    switch (algId) {
    case kAlgAes: return new (std::nothrow) _ovCryptAes2();
    case kAlgNone: return new (std::nothrow) _ovCryptNone();
    case kAlgOldBlowfish: return new (std::nothrow) _ovCryptOldBlowfish();
    case kAlgBlowfish: return new (std::nothrow) _ovCryptBlowfish();
    case kAlgTwofish: return new (std::nothrow) _ovCryptTwofish();
    case kAlgDes:
    case kAlgTripleDes: return new (std::nothrow) _ovCryptDes(algId);
    case kAlgRc2: return new (std::nothrow) _ovCryptRc2();
    case kAlgArc4: return new (std::nothrow) _ovCryptArc4();
    case kAlgChaCha20:
    case kAlgChaCha20Alt: return new (std::nothrow) _ovCryptChaCha(algId);
    default: return nullptr;
    }
}

// ---- Defaults of the virtual operations ----

bool _ovCrypt::encryptCbc(_ovCryptContext *ctx, const unsigned char *in, uint32_t n, DataBuffer &out, LogBase &log)
{
    return encryptCbcGeneric(*this, ctx, in, n, out, log, "CBC input not a multiple of the cipher block size.");
}

bool _ovCrypt::initCrypt(bool, _ovSymSettings &, _ovCryptContext *, LogBase &) { return true; }
void _ovCrypt::encryptOneBlock(const unsigned char *, unsigned char *) {}
void _ovCrypt::decryptOneBlock(const unsigned char *, unsigned char *) {}

bool _ovCrypt::streamEncrypt(_ovCryptContext *, const unsigned char *, uint32_t, DataBuffer &, LogBase &)
{
    return false;
}

bool _ovCrypt::streamDecrypt(_ovCryptContext *, const unsigned char *, uint32_t, DataBuffer &, LogBase &)
{
    return false;
}

bool _ovCrypt::aead_encrypt_setup(_ovCryptContext *, _ovSymSettings &, LogBase &) { return false; }
bool _ovCrypt::aead_encrypt_finalize(_ovCryptContext *, _ovSymSettings &, LogBase &) { return false; }
bool _ovCrypt::aead_decrypt_setup(_ovCryptContext *, _ovSymSettings &, LogBase &) { return false; }
bool _ovCrypt::aead_decrypt_finalize(_ovCryptContext *, _ovSymSettings &, LogBase &) { return false; }

bool _ovCrypt::needsPadding(const _ovSymSettings &settings) const
{
    if (m_blockSize <= 1)
        return false;
    if (m_algId == kAlgNone || m_algId == kAlgArc4 || m_algId == kAlgChaCha20 || m_algId == kAlgChaCha20Alt)
        return false;
    const int32_t m = settings.m_cipherMode;
    return m != kModeCfb && m != kModeCtr && m != kModeNone && m != kModeOfb;
}

namespace {

// The padding block: algorithm 3 pads schemes 0 and 1 to 16 bytes when the length is a
// multiple of 8.
uint32_t paddingBlock(int32_t algId, uint32_t blockSize, int32_t scheme, uint32_t length)
{
    if (algId == kAlgOldBlowfish && (scheme == kPadPkcs7 || scheme == kPadRandomWithCount) && length % 8 == 0)
        return 16;
    return blockSize;
}

bool isFeedbackMode(int32_t mode) { return mode == kModeCfb || mode == kModeOfb; }

// Schemes whose pad decryption removes (and so can check); the others stay in the plaintext.
bool removesPadding(const _ovSymSettings &s)
{
    return s.m_paddingScheme == kPadPkcs7 || s.m_paddingScheme == kPadRandomWithCount;
}

// Cuts a buffer back to a length when it goes out of scope (the caller's input after padding).
struct LengthRestorer {
    DataBuffer &buf;
    uint32_t length;
    ~LengthRestorer()
    {
        if (buf.getSize() > length)
            buf.shorten(buf.getSize() - length);
    }
};

// Wipes and removes what a failed call appended after start: unauthenticated or wrongly
// padded plaintext never reaches the caller.
void dropOutput(DataBuffer &out, uint32_t start)
{
    if (out.getSize() > start) {
        secureWipe(out.getData() + start, out.getSize() - start);
        out.shorten(out.getSize() - start);
    }
}

// A whole buffer through a stream cipher, with the AEAD set-up and finish around it when the
// mode asks for them.
bool cryptStreamAll(_ovCrypt &c, bool encrypt, _ovSymSettings &settings, DataBuffer &in, DataBuffer &out, LogBase &log)
{
    _ovCryptContext ctx;
    if (!c.initCrypt(encrypt, settings, &ctx, log))
        return false;
    const bool aead = settings.m_cipherMode == kModeAead;
    if (aead && !(encrypt ? c.aead_encrypt_setup(&ctx, settings, log) : c.aead_decrypt_setup(&ctx, settings, log))) {
        log.logError(encrypt ? "stream aead_encrypt_setup failed." : "stream aead_decrypt_setup failed.");
        return false;
    }
    const uint32_t outStart = out.getSize();
    if (!(encrypt ? c.streamEncrypt(&ctx, in.getData(), in.getSize(), out, log)
                  : c.streamDecrypt(&ctx, in.getData(), in.getSize(), out, log))) {
        dropOutput(out, outStart);
        return false;
    }
    if (aead &&
        !(encrypt ? c.aead_encrypt_finalize(&ctx, settings, log) : c.aead_decrypt_finalize(&ctx, settings, log))) {
        log.logError(encrypt ? "stream aead_encrypt_finalize failed." : "stream aead_decrypt_finalize failed.");
        dropOutput(out, outStart);
        return false;
    }
    return true;
}

}  // namespace

bool _ovCrypt::encryptAll(_ovSymSettings &settings, DataBuffer &in, DataBuffer &out, LogBase &log)
{
    if (m_algId == kAlgNone)
        return out.appendBuffer(in);
    const int32_t mode = settings.m_cipherMode;
    if (m_blockSize <= 1)
        return cryptStreamAll(*this, true, settings, in, out, log);
    _ovCryptContext ctx;

    const uint32_t inputLength = in.getSize();
    LengthRestorer restore{in, inputLength};
    uint32_t added = 0;
    if (isFeedbackMode(mode)) {
        added = (m_blockSize - inputLength % m_blockSize) % m_blockSize;
        if (added && !in.appendByteN(0, added)) {
            log.logError("Unable to pad the input.");
            return false;
        }
    } else if (mode != kModeGcm && mode != kModeAead && mode != kModeXts && needsPadding(settings)) {
        const int32_t scheme = settings.m_paddingScheme;
        const uint32_t count = in.padForEncryption(scheme, paddingBlock(m_algId, m_blockSize, scheme, inputLength));
        if (in.getSize() != inputLength + count) {
            log.logError("Unable to pad the input.");
            log.logDataInt("paddingScheme", scheme);
            return false;
        }
    }

    ctx.loadIvFromSettings(m_blockSize, settings);
    if (!initCrypt(true, settings, &ctx, log))
        return false;
    if (mode == kModeGcm && !gcm_encrypt_setup(&ctx, settings, log)) {
        log.logError("gcm_encrypt_setup failed.");
        return false;
    }
    if (mode == kModeAead && !aead_encrypt_setup(&ctx, settings, log)) {
        log.logError("aead_encrypt_setup failed.");
        return false;
    }
    const uint32_t outStart = out.getSize();
    if (in.getSize() != 0 || mode == kModeGcm || mode == kModeAead) {
        if (!encryptSegment(&ctx, settings, in.getData(), in.getSize(), out, log)) {
            log.logError("encrypt segment failed.");
            return false;
        }
    }
    if (mode == kModeGcm && !gcm_encrypt_finalize(&ctx, settings, log)) {
        log.logError("gcm_encrypt_finalize failed.");
        return false;
    }
    if (isFeedbackMode(mode) && out.getSize() - outStart >= added)
        out.shorten(added);
    return true;
}

bool _ovCrypt::decryptAll(_ovSymSettings &settings, DataBuffer &in, DataBuffer &out, LogBase &log)
{
    const int32_t mode = settings.m_cipherMode;
    if (in.getSize() == 0 && mode != kModeGcm && mode != kModeAead) {
        // A scheme that always pads never yields an empty cipher text.
        if (m_algId != kAlgNone && mode != kModeXts && needsPadding(settings) && removesPadding(settings)) {
            log.logError("Invalid padding: the cipher text is empty.");
            return false;
        }
        return true;
    }
    if (m_algId == kAlgNone)
        return out.appendBuffer(in);
    if (m_blockSize <= 1)
        return cryptStreamAll(*this, false, settings, in, out, log);
    _ovCryptContext ctx;

    ctx.loadIvFromSettings(m_blockSize, settings);
    if (!initCrypt(false, settings, &ctx, log)) {
        log.logError("initCrypt failed.");
        return false;
    }
    const uint32_t inputLength = in.getSize();
    LengthRestorer restore{in, inputLength};
    uint32_t added = 0;
    if (isFeedbackMode(mode)) {
        added = (m_blockSize - inputLength % m_blockSize) % m_blockSize;
        if (added && !in.appendByteN(0, added)) {
            log.logError("Unable to pad the input.");
            return false;
        }
    }
    if (mode == kModeGcm && !gcm_decrypt_setup(&ctx, settings, log))
        return false;

    bool ok = true;
    const uint32_t outStart = out.getSize();
    if (in.getSize() != 0 || mode == kModeGcm || mode == kModeAead) {
        if (!decryptSegment(&ctx, settings, in.getData(), in.getSize(), out, log)) {
            log.logError("decryptSegment failed.");
            ok = false;
        }
    }
    if (mode == kModeGcm && ok && !gcm_decrypt_finalize(&ctx, settings, log))
        ok = false;

    const uint32_t produced = out.getSize() - outStart;
    if (mode != kModeGcm && mode != kModeXts && ok) {
        if (isFeedbackMode(mode)) {
            if (produced >= added)
                out.shorten(added);
        } else if (needsPadding(settings)) {
            const int32_t scheme = settings.m_paddingScheme;
            const uint32_t block = paddingBlock(m_algId, m_blockSize, scheme, inputLength);
            if (scheme == kPadPkcs7 || scheme == kPadRandomWithCount) {
                const unsigned char *p = out.getData() + outStart;
                const uint32_t pad = scheme == kPadPkcs7 ? pkcs7PadLength(p, produced, block)
                                                         : countPadLength(p, produced, block);
                if (pad == 0) {
                    log.logError(scheme == kPadPkcs7 ? "Invalid PKCS#7 padding: wrong key or corrupt data."
                                                     : "Invalid padding count: wrong key or corrupt data.");
                    ok = false;
                } else {
                    out.shorten(pad);
                }
            }
        }
    }
    if (!ok)
        dropOutput(out, outStart);
    return ok;
}

bool _ovCrypt::encryptSegment(_ovCryptContext *ctx, _ovSymSettings &settings, const unsigned char *in, uint32_t n,
                              DataBuffer &out, LogBase &log)
{
    return segment(true, ctx, settings, in, n, out, log);
}

bool _ovCrypt::decryptSegment(_ovCryptContext *ctx, _ovSymSettings &settings, const unsigned char *in, uint32_t n,
                              DataBuffer &out, LogBase &log)
{
    return segment(false, ctx, settings, in, n, out, log);
}

bool _ovCrypt::segment(bool encrypt, _ovCryptContext *ctx, _ovSymSettings &settings, const unsigned char *in,
                       uint32_t n, DataBuffer &out, LogBase &log)
{
    const int32_t mode = settings.m_cipherMode;
    if ((!in || n == 0) && mode != kModeGcm && mode != kModeAead)
        return true;
    if (m_algId == kAlgNone)
        return out.append(in, n);
    if (m_blockSize > 1) {
        if (mode == kModeEcb || m_algId == kAlgOldBlowfish)
            return encrypt ? encryptEcb(*this, in, n, out, log) : decryptEcb(*this, in, n, out, log);
        if (!ctx) {
            log.logError("No context for cipher mode");
            return false;
        }
        switch (mode) {
        case kModeCbc: return encrypt ? encryptCbc(ctx, in, n, out, log) : decryptCbc(*this, ctx, in, n, out, log);
        case kModeCfb:
            return encrypt ? encryptCfb(*this, ctx, in, n, out, log) : decryptCfb(*this, ctx, in, n, out, log);
        case kModeCtr: return cryptCtr(*this, ctx, in, n, out, log);
        case kModeOfb:
            return encrypt ? encryptOfb(*this, ctx, in, n, out, log) : decryptOfb(*this, ctx, in, n, out, log);
        case kModeGcm: return gcm_process(*this, encrypt, ctx, settings, in, n, out, log);
        case kModeXts:
            return encrypt ? encryptXts(*this, ctx, in, n, out, log) : decryptXts(*this, ctx, in, n, out, log);
        default:
            log.logError(encrypt ? "No valid cipher mode found for encryption."
                                 : "No valid cipher mode found for decryption.");
            return false;
        }
    }
    if (!ctx) {
        log.logError(encrypt ? "Context missing for stream encryption." : "Context missing for stream decryption.");
        return false;
    }
    return encrypt ? streamEncrypt(ctx, in, n, out, log) : streamDecrypt(ctx, in, n, out, log);
}
