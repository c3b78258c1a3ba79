// Record protection of one direction: sealing fragments (MAC-then-encrypt with a block or
// stream cipher, AES-GCM, ChaCha20-Poly1305, the TLS 1.3 inner plain text) and opening
// records. A CBC record's padding and MAC are checked without a branch or a table index on
// their bytes, and both failures give the one status BadRecordMac, so a peer learns nothing
// from which check failed nor from how long the check took.
#include "tls/TlsSecurityParams.h"

#include <cstring>
#include <new>

#include "crypto/cipher/_ovCrypt.h"
#include "crypto/hash/Digest.h"
#include "crypto/hash/HashRegistry.h"
#include "crypto/random/RandomSource.h"
#include "foundation/ByteOrder.h"
#include "foundation/ConstantTime.h"
#include "foundation/LogBase.h"
#include "foundation/SecureWipe.h"
#include "tls/TlsConstants.h"
#include "tls/TlsSuiteTable.h"

using namespace tls;

namespace {

constexpr uint32_t kHeaderReserve = 64;
constexpr uint32_t kExactRecordLimit = 4096;  // records up to this size get an exact block
constexpr uint32_t kMaxPadding = 256;  // the pad length byte and up to 255 pad bytes
// SSL 3.0 MAC pads: 0x36 / 0x5c, 48 bytes for MD5, 40 for SHA-1.
constexpr unsigned char kSsl3Pad1 = 0x36, kSsl3Pad2 = 0x5c;
constexpr uint32_t kSsl3PadMd5 = 48, kSsl3PadSha1 = 40;

inline uint32_t ctMaskNonZero(uint32_t x) { return ~ctMaskZero(x); }

// The mac bytes that start at a secret offset pos of p[0..n), pos in [lo, n - macLen]: every
// byte from lo on is read, the MAC gathered rotated, then rotated back with masks.
void extractMacConstantTime(const unsigned char *p, uint32_t n, uint32_t lo, uint32_t pos, uint32_t macLen,
                            unsigned char *out)
{
    unsigned char rotated[TlsSecurityParams::kMaxMacLength] = {};
    uint32_t rotateBy = 0;
    uint32_t j = 0;  // (i - lo) mod macLen, kept by counting: no division on the secret
    for (uint32_t i = lo; i < n; i++) {
        const uint32_t inMac = ~ctMaskLess(i, pos) & ctMaskLess(i, pos + macLen);
        rotateBy |= ctMaskEqual(i, pos) & j;
        rotated[j] |= (unsigned char)(p[i] & inMac);
        if (++j == macLen)
            j = 0;
    }
    for (uint32_t i = 0; i < macLen; i++) {
        uint32_t want = i + rotateBy;  // < 2 macLen
        want -= macLen & ~ctMaskLess(want, macLen);
        unsigned char b = 0;
        for (uint32_t k = 0; k < macLen; k++)
            b |= (unsigned char)(rotated[k] & ctMaskEqual(k, want));
        out[i] = b;
    }
    secureWipe(rotated, sizeof rotated);
}

// The record status of a failed AEAD seal, by the step that failed.
TlsRecordStatus sealStatus(AeadStatus as, bool gcm)
{
    using S = TlsRecordStatus;
    switch (as) {
    case AeadStatus::SetupFailed: return gcm ? S::GcmEncryptSetupFailed : S::AeadEncryptSetupFailed;
    case AeadStatus::FinalizeFailed: return gcm ? S::GcmEncryptFinalizeFailed : S::AeadEncryptFinalizeFailed;
    case AeadStatus::TagLength: return gcm ? S::GcmTagLength : S::AeadTagLength;
    default: return gcm ? S::GcmEncryptFailed : S::AeadEncryptFailed;
    }
}

// Sequence number, type, version, length: the prefix of the TLS MAC and of the AEAD additional
// data of TLS 1.2.
void recordPrefix(const unsigned char seq[8], uint8_t type, uint32_t major, uint32_t minor, uint32_t n,
                  unsigned char out[13])
{
    std::memcpy(out, seq, 8);
    out[8] = type;
    out[9] = (unsigned char)major;
    out[10] = (unsigned char)minor;
    store16be(out + 11, (uint16_t)n);
}

}  // namespace

TlsSecurityParams *TlsSecurityParams::createNew() { return new (std::nothrow) TlsSecurityParams(); }

TlsSecurityParams::TlsSecurityParams()
{
    m_header.ensureBuffer(kHeaderReserve);
    m_suite.cipher = kCipherPassThrough;
    m_macKey.m_secure = 1;
    m_fixedIv.m_secure = 1;
    m_work.m_secure = 1;
}

TlsSecurityParams::~TlsSecurityParams()
{
    delete m_cipher;
    m_macKey.secureClear();
    m_fixedIv.secureClear();
    m_work.secureClearAndFree();
    m_cipherSettings.setSecretKey(nullptr, 0);
    secureWipe(m_sequence, sizeof m_sequence);
    clearTag(m_checkValue);
}

void TlsSecurityParams::resetSequence() { secureWipe(m_sequence, sizeof m_sequence); }

void TlsSecurityParams::incrementSequence()
{
    for (int i = 7; i >= 0; --i)
        if (++m_sequence[i] != 0)
            break;
}

bool TlsSecurityParams::macSuite() const { return m_suite.macHash != 0 && !isAeadSuite(m_suite); }

uint32_t TlsSecurityParams::macLength() const
{
    if (!macSuite())
        return 0;
    switch (m_suite.macHash) {
    case kHashSha1: return 20;
    case kHashSha256: return 32;
    case kHashSha384: return 48;
    default: return 16;
    }
}

uint32_t TlsSecurityParams::explicitIvLength(uint32_t minor) const
{
    return minor >= kMinorTls11 && minor <= kMinorTls12 && isCbcSuite(m_suite) ? m_suite.recordIvLen : 0;
}

uint32_t TlsSecurityParams::maxRecordBody(uint32_t negotiatedMinor) const
{
    if (!m_cipherActive)
        return kMaxPlainRecord;
    return negotiatedMinor == kMinorTls13 ? (uint32_t)kMaxProtectedRecord13 : (uint32_t)kMaxProtectedRecord;
}

bool TlsSecurityParams::setKeys(const TlsCipherSuite &suite, bool incoming, const unsigned char *key, uint32_t keyLen,
                                const unsigned char *macKey, uint32_t macLen, const unsigned char *iv, uint32_t ivLen,
                                LogBase &log)
{
    m_suite = suite;
    m_cipherActive = false;
    delete m_cipher;
    m_cipher = nullptr;
    m_macKey.secureClear();
    m_fixedIv.secureClear();
    m_cipherSettings.setSecretKey(nullptr, 0);
    m_hmac = HmacContext();
    if (macLen) {
        m_macKey.append(macKey, macLen);
        // SSL 3.0 uses the raw key; the keyed HMAC state serves TLS.
        m_hmac.init((int)suite.macHash, macKey, macLen);
    }
    if (isAeadSuite(suite)) {
        const AeadAlg alg = suite.mode == kModeGcm ? AeadAlg::AesGcm : AeadAlg::ChaCha20Poly1305;
        if (m_aead.setKey(alg, key, keyLen) != AeadStatus::Ok) {
            log.logError("Failed to set the AEAD key.");
            log.logDataUint32("keyLen", keyLen);
            return false;
        }
        if (ivLen && !m_fixedIv.append(iv, ivLen))
            return false;
    } else if (suite.cipher != kCipherNone && suite.cipher != kCipherPassThrough) {
        m_cipher = _ovCrypt::createCipher((int32_t)suite.cipher, &log);
        if (!m_cipher) {
            log.logError("Unsupported TLS cipher.");
            log.logDataUint32("cipher", suite.cipher);
            return false;
        }
        _ovSymSettings &s = m_cipherSettings;
        s.m_cipherMode = cipher::kModeCbc;  // block size 1 (RC4) takes the stream path
        s.m_paddingScheme = incoming ? cipher::kPadPkcs7 : cipher::kPadZeros;
        s.setKeyLength((int32_t)(keyLen * 8), (int32_t)suite.cipher);
        if (!s.setSecretKey(key, keyLen))
            return false;
        if (ivLen)
            s.setIv(iv, ivLen);
        if (!m_cipher->initCrypt(!incoming, s, &m_cipherContext, log))
            return false;
        if (m_cipher->blockSize() > 1)
            m_cipherContext.loadIvFromSettings(m_cipher->blockSize(), s);
    }
    m_notStreamCipher = suite.mode != kModeStream;
    m_cipherActive = true;
    return true;
}

uint32_t TlsSecurityParams::computeRecordMac(uint8_t type, uint32_t major, uint32_t minor, const unsigned char *data,
                                             uint32_t n, unsigned char *out)
{
    const int hash = (int)m_suite.macHash;
    if (!macSuite() || !out)
        return 0;
    if (isSsl3(major, minor)) {
        if (hash != kHashSha1 && hash != kHashMd5)
            return 0;
        const uint32_t padLen = hash == kHashMd5 ? kSsl3PadMd5 : kSsl3PadSha1;
        unsigned char pad[kSsl3PadMd5], prefix[11], inner[Digest::kMaxLength];
        std::memcpy(prefix, m_sequence, 8);
        prefix[8] = type;
        store16be(prefix + 9, (uint16_t)n);
        Digest d(hash);
        std::memset(pad, kSsl3Pad1, padLen);
        d.update(m_macKey.getData(), m_macKey.getSize());
        d.update(pad, padLen);
        d.update(prefix, sizeof prefix);
        d.update(data, n);
        d.finish(inner);
        std::memset(pad, kSsl3Pad2, padLen);
        d.update(m_macKey.getData(), m_macKey.getSize());
        d.update(pad, padLen);
        d.update(inner, d.length());
        d.finish(out);
        secureWipe(inner, sizeof inner);
        return d.length();
    }
    if (!m_hmac.valid())
        return 0;
    unsigned char prefix[13];
    recordPrefix(m_sequence, type, major, minor, n, prefix);
    m_hmac.restart();
    m_hmac.update(prefix, sizeof prefix);
    m_hmac.update(data, n);
    m_hmac.finish(out);
    return m_hmac.length();
}

TlsRecordStatus TlsSecurityParams::aeadNonce(bool tls13, bool writing, unsigned char nonce[kAeadNonceLength]) const
{
    const uint32_t have = m_fixedIv.getSize();
    if (m_suite.mode == kModeGcm && !tls13) {
        if (have != kGcmFixedIvLength)
            return writing ? TlsRecordStatus::GcmWriteIv : TlsRecordStatus::GcmFixedIv;
        std::memcpy(nonce, m_fixedIv.getData(), kGcmFixedIvLength);
        std::memcpy(nonce + kGcmFixedIvLength, m_sequence, 8);
        return TlsRecordStatus::Ok;
    }
    if (have != kAeadNonceLength) {
        if (m_suite.mode == kModeGcm)
            return writing ? TlsRecordStatus::Tls13GcmWriteIv : TlsRecordStatus::Tls13GcmReadIv;
        return writing ? TlsRecordStatus::ChaChaWriteIv : TlsRecordStatus::ChaChaReadIv;
    }
    // (4 zero bytes, sequence number) XOR the 12-byte IV.
    std::memcpy(nonce, m_fixedIv.getData(), kAeadNonceLength);
    for (int i = 0; i < 8; i++)
        nonce[4 + i] ^= m_sequence[i];
    return TlsRecordStatus::Ok;
}

TlsRecordStatus TlsSecurityParams::encryptAead(uint8_t type, uint32_t major, uint32_t minor, const unsigned char *data,
                                               uint32_t n, DataBuffer &out)
{
    const bool tls13 = major == kMajorVersion && minor == kMinorTls13;
    const bool gcm = m_suite.mode == kModeGcm;
    if (gcm && m_suite.fixedIvLen + m_suite.recordIvLen != kAeadNonceLength)
        return TlsRecordStatus::GcmNonceLength;
    unsigned char nonce[kAeadNonceLength];
    const TlsRecordStatus st = aeadNonce(tls13, true, nonce);
    if (st != TlsRecordStatus::Ok)
        return st;
    const unsigned char *plain = data;
    uint32_t plainLen = n;
    if (tls13) {
        // The inner plain text: the content, then the real type.
        m_work.clear();
        if (!m_work.ensureBuffer(n + 1) || !m_work.append(data, n) || !m_work.appendByte(type))
            return TlsRecordStatus::OutOfMemory;
        plain = m_work.getData();
        plainLen = n + 1;
    }
    unsigned char aad[13];
    uint32_t aadLen = sizeof aad;
    if (tls13) {
        aad[0] = kContentApplicationData;
        aad[1] = kMajorVersion;
        aad[2] = kMinorTls12;
        store16be(aad + 3, (uint16_t)(plainLen + kAeadTagLength));
        aadLen = kHeaderLength;
    } else {
        recordPrefix(m_sequence, type, major, minor, n, aad);
    }
    const uint32_t start = out.getSize();
    if (gcm && !tls13 && !out.append(m_sequence, kGcmExplicitNonceLength))
        return TlsRecordStatus::OutOfMemory;
    const AeadStatus as = m_aead.sealAppend(nonce, aad, aadLen, plain, plainLen, out);
    if (tls13)
        m_work.secureClear();
    if (as != AeadStatus::Ok) {
        out.shorten(out.getSize() - start);
        return sealStatus(as, gcm);
    }
    return TlsRecordStatus::Ok;
}

TlsRecordStatus TlsSecurityParams::encryptMacThenCipher(uint8_t type, uint32_t major, uint32_t minor,
                                                        const unsigned char *data, uint32_t n, DataBuffer &out)
{
    const bool tls13 = major == kMajorVersion && minor == kMinorTls13;
    const bool cbc = m_cipherActive && isCbcSuite(m_suite) && m_cipher && m_cipher->blockSize() > 1;
    m_work.clear();
    const uint32_t ivLen = cbc && major == kMajorVersion ? explicitIvLength(minor) : 0;
    if (!m_work.ensureBuffer(ivLen + n + 1 + kMaxMacLength + kMaxPadding))
        return TlsRecordStatus::OutOfMemory;
    if (ivLen) {
        unsigned char *iv = m_work.getAppendPtr(ivLen);
        if (!iv)
            return TlsRecordStatus::OutOfMemory;
        if (!fillRandomBytes(ivLen, iv))
            return TlsRecordStatus::RandomFailed;
        m_work.addToSize(ivLen);
    }
    if (!m_work.append(data, n) || (tls13 && !m_work.appendByte(type)))
        return TlsRecordStatus::OutOfMemory;
    unsigned char mac[kMaxMacLength];
    const uint32_t macLen = computeRecordMac(type, major, minor, data, n, mac);
    if (!m_work.append(mac, macLen))
        return TlsRecordStatus::OutOfMemory;
    if (!m_cipherActive || !m_cipher) {
        const bool ok = out.appendBuffer(m_work);
        m_work.secureClear();
        return ok ? TlsRecordStatus::Ok : TlsRecordStatus::OutOfMemory;
    }
    if (cbc) {
        // n pad bytes of value n and the byte n: the smallest padding to a whole block.
        const uint32_t block = m_suite.recordIvLen ? m_suite.recordIvLen : m_cipher->blockSize();
        const uint32_t l = n + macLen;
        uint32_t pad = block - (l + 1) % block;
        if (pad == block)
            pad = 0;
        if (!m_work.appendByteN((unsigned char)pad, pad + 1))
            return TlsRecordStatus::OutOfMemory;
    }
    LogNull quiet;
    const bool ok = m_cipher->encryptSegment(&m_cipherContext, m_cipherSettings, m_work.getData(), m_work.getSize(),
                                             out, quiet);
    m_work.secureClear();
    return ok ? TlsRecordStatus::Ok : TlsRecordStatus::CbcEncryptFailed;
}

TlsRecordStatus TlsSecurityParams::encryptFragment(uint8_t type, uint32_t major, uint32_t minor,
                                                   const unsigned char *data, uint32_t n, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "encryptFragment", log.m_verbose);
    TlsRecordStatus st;
    if (!data)
        st = TlsRecordStatus::NothingToEncrypt;
    else if (n > kMaxFragment)
        st = TlsRecordStatus::FragmentTooLong;
    else if (!m_cipherActive && !macSuite())
        st = out.append(data, n) ? TlsRecordStatus::Ok : TlsRecordStatus::OutOfMemory;
    else if (m_cipherActive && isAeadSuite(m_suite))
        st = encryptAead(type, major, minor, data, n, out);
    else
        st = encryptMacThenCipher(type, major, minor, data, n, out);
    if (st != TlsRecordStatus::Ok) {
        logTlsRecordStatus(st, log);
        if (st == TlsRecordStatus::GcmWriteIv || st == TlsRecordStatus::Tls13GcmWriteIv)
            log.logDataUint32("fixedIV_len", m_fixedIv.getSize());
    }
    return st;
}

TlsRecordStatus TlsSecurityParams::sealRecord(uint8_t type, uint32_t major, uint32_t minor, const unsigned char *data,
                                              uint32_t n, LogBase &log)
{
    m_outputRecord.clear();
    // One exact block for header, fragment and expansion (explicit IV, MAC or tag, padding,
    // inner type): appends into an empty buffer would take a 20,000-byte growth step. Large
    // fragments take the whole-record reserve at once, so bulk data does not regrow it.
    const uint32_t expansion = kOutputRecordReserve - kMaxFragment;
    const uint32_t reserve = n <= kExactRecordLimit ? n + expansion : kOutputRecordReserve;
    if (!m_outputRecord.ensureBuffer(reserve))
        return TlsRecordStatus::OutOfMemory;
    // A TLS 1.3 record never names 3.4 outside (RFC 8446 5.1: 3.3), protected or not; a
    // protected one hides its type as well.
    uint8_t outerType = type;
    uint32_t outerMinor = minor;
    if (major == kMajorVersion && minor == kMinorTls13) {
        outerMinor = kMinorTls12;
        if (m_cipherActive)
            outerType = kContentApplicationData;
    }
    const unsigned char header[kHeaderLength] = {outerType, (unsigned char)major, (unsigned char)outerMinor, 0, 0};
    if (!m_outputRecord.append(header, kHeaderLength))
        return TlsRecordStatus::OutOfMemory;
    const TlsRecordStatus st = encryptFragment(type, major, minor, data, n, m_outputRecord, log);
    if (st != TlsRecordStatus::Ok) {
        m_outputRecord.clear();
        return st;
    }
    store16be(m_outputRecord.getData() + 3, (uint16_t)(m_outputRecord.getSize() - kHeaderLength));
    incrementSequence();
    return TlsRecordStatus::Ok;
}

TlsRecordStatus TlsSecurityParams::innerContentType(TlsRawRecord &rec, bool gcm)
{
    uint32_t n = rec.body.getSize();
    const unsigned char *p = rec.body.getData();
    while (n && p[n - 1] == 0)
        n--;
    const uint32_t type = n ? p[n - 1] : 0;
    if (type < kContentChangeCipherSpec || type > kContentApplicationData) {
        rec.contentType = type;
        return gcm ? TlsRecordStatus::Tls13ContentTypeGcm : TlsRecordStatus::Tls13ContentType;
    }
    rec.body.shorten(rec.body.getSize() - (n - 1));
    rec.contentType = type;
    rec.major = kMajorVersion;
    rec.minor = kMinorTls13;
    return TlsRecordStatus::Ok;
}

TlsRecordStatus TlsSecurityParams::openAead(TlsRawRecord &rec, bool tls13)
{
    const bool gcm = m_suite.mode == kModeGcm;
    const uint32_t len = rec.body.getSize();
    const uint32_t explicitNonce = gcm && !tls13 ? (uint32_t)kGcmExplicitNonceLength : 0u;
    if (len < kAeadTagLength + explicitNonce)
        return gcm ? TlsRecordStatus::GcmTooShort : TlsRecordStatus::AeadTooShort;
    unsigned char nonce[kAeadNonceLength];
    TlsRecordStatus st = aeadNonce(tls13, false, nonce);
    if (st != TlsRecordStatus::Ok)
        return st;
    if (explicitNonce)
        std::memcpy(nonce + kGcmFixedIvLength, rec.body.getData(), kGcmExplicitNonceLength);
    unsigned char aad[13];
    uint32_t aadLen = sizeof aad;
    if (tls13) {
        std::memcpy(aad, rec.header, kHeaderLength);
        aadLen = kHeaderLength;
    } else {
        recordPrefix(m_sequence, (uint8_t)rec.contentType, rec.major, rec.minor,
                     len - explicitNonce - kAeadTagLength, aad);
    }
    m_work.clear();
    const AeadStatus as = m_aead.openAppend(nonce, aad, aadLen, rec.body.getData() + explicitNonce,
                                            len - explicitNonce, m_work);
    if (as == AeadStatus::SetupFailed)
        return gcm ? TlsRecordStatus::GcmDecryptSetupFailed : TlsRecordStatus::AeadDecryptSetupFailed;
    if (as != AeadStatus::Ok)
        return gcm ? TlsRecordStatus::GcmAuthFailed : TlsRecordStatus::AeadAuthFailed;
    rec.body.clear();
    rec.body.swapData(m_work);
    rec.decrypted = true;
    return tls13 ? innerContentType(rec, gcm) : TlsRecordStatus::Ok;
}

TlsRecordStatus TlsSecurityParams::openCbc(TlsRawRecord &rec)
{
    const uint32_t n = rec.body.getSize();
    const uint32_t block = m_cipher->blockSize();
    LogNull quiet;
    m_work.clear();
    if (n == 0 || n % block != 0 ||
        !m_cipher->decryptSegment(&m_cipherContext, m_cipherSettings, rec.body.getData(), n, m_work, quiet) ||
        m_work.getSize() != n)
        return TlsRecordStatus::DecryptFailed;
    const uint32_t macLen = macLength();
    const uint32_t ivSkip = explicitIvLength(rec.minor);
    // Public length checks: the record's length is on the wire.
    if (n < macLen + 1)
        return TlsRecordStatus::ShortForMac;
    if (n < ivSkip + macLen + 1)
        return TlsRecordStatus::ShortForExplicitIv;
    const unsigned char *p = m_work.getData();

    // Padding: the last byte k, then k bytes of value k before it, all inside the record.
    // A bad padding is taken as none (the length byte alone) and the MAC is still computed,
    // over the same data a good padding of 0 would leave.
    uint32_t padLen = p[n - 1];
    uint32_t good = ctMaskLess(padLen + macLen + ivSkip, n);
    const uint32_t scan = n - 1 < kMaxPadding - 1 ? n - 1 : kMaxPadding - 1;
    for (uint32_t k = 1; k <= scan; k++) {
        const uint32_t inPad = ~ctMaskLess(padLen, k);
        good &= ~(inPad & ctMaskNonZero(p[n - 1 - k] ^ padLen));
    }
    padLen = ctSelect(good, padLen, 0);
    const uint32_t maxData = n - ivSkip - macLen - 1;
    const uint32_t dataLen = maxData - padLen;

    unsigned char computed[kMaxMacLength], received[kMaxMacLength];
    computeRecordMac((uint8_t)rec.contentType, rec.major, rec.minor, p + ivSkip, dataLen, computed);
    // The digest work of the longest possible data, whatever the padding was.
    Digest dummy((int)m_suite.macHash);
    dummy.update(p, padLen);
    // The MAC starts at most 256 bytes before its latest place; only that stretch is scanned.
    const uint32_t lo =
        n > macLen + kMaxPadding && n - macLen - kMaxPadding > ivSkip ? n - macLen - kMaxPadding : ivSkip;
    extractMacConstantTime(p, n, lo, ivSkip + dataLen, macLen, received);
    const bool macOk = constantTimeEqual(computed, received, macLen);
    secureWipe(computed, sizeof computed);
    secureWipe(received, sizeof received);
    if (!(macOk & (good != 0)))
        return TlsRecordStatus::BadRecordMac;
    m_work.shorten(n - (ivSkip + dataLen));
    rec.body.clear();
    rec.body.swapData(m_work);
    rec.decrypted = true;
    return TlsRecordStatus::Ok;
}

TlsRecordStatus TlsSecurityParams::openStream(TlsRawRecord &rec)
{
    if (m_cipherActive && m_cipher) {
        LogNull quiet;
        m_work.clear();
        const uint32_t n = rec.body.getSize();
        if (n && (!m_cipher->decryptSegment(&m_cipherContext, m_cipherSettings, rec.body.getData(), n, m_work,
                                            quiet) ||
                  m_work.getSize() != n))
            return TlsRecordStatus::DecryptFailed;
        rec.body.clear();
        rec.body.swapData(m_work);
        rec.decrypted = true;
    }
    const uint32_t macLen = macLength();
    if (!macLen)
        return TlsRecordStatus::Ok;
    const uint32_t n = rec.body.getSize();
    if (n < macLen)
        return TlsRecordStatus::ShortForMac;
    unsigned char computed[kMaxMacLength];
    computeRecordMac((uint8_t)rec.contentType, rec.major, rec.minor, rec.body.getData(), n - macLen, computed);
    const bool ok = constantTimeEqual(computed, rec.body.getData() + n - macLen, macLen);
    secureWipe(computed, sizeof computed);
    if (!ok)
        return TlsRecordStatus::BadRecordMac;
    rec.body.shorten(macLen);
    return TlsRecordStatus::Ok;
}

TlsRecordStatus TlsSecurityParams::openRecord(TlsRawRecord &rec, uint32_t negotiatedMinor, LogBase &log)
{
    const bool tls13 = negotiatedMinor == kMinorTls13;
    // A TLS 1.3 ChangeCipherSpec passes as it is, outside the protection and the count.
    if (tls13 && rec.contentType == kContentChangeCipherSpec)
        return TlsRecordStatus::Ok;
    TlsRecordStatus st;
    if (m_cipherActive && isAeadSuite(m_suite))
        st = openAead(rec, tls13);
    else if (m_cipherActive && m_cipher && m_cipher->blockSize() > 1)
        st = openCbc(rec);
    else
        st = openStream(rec);
    // The protected form may be within its limit and still hide more plain text than a
    // record may carry.
    if (st == TlsRecordStatus::Ok && rec.body.getSize() > kMaxPlainRecord + explicitIvLength(negotiatedMinor))
        st = TlsRecordStatus::RecordOverflow;
    if (st == TlsRecordStatus::Ok) {
        incrementSequence();
        return st;
    }
    logTlsRecordStatus(st, log);
    switch (st) {
    case TlsRecordStatus::GcmTooShort: log.logDataUint32("tlsMsgLen", rec.body.getSize()); break;
    case TlsRecordStatus::RecordOverflow: log.logDataUint32("plainTextLen", rec.body.getSize()); break;
    case TlsRecordStatus::Tls13ContentType:
    case TlsRecordStatus::Tls13ContentTypeGcm: log.logDataUint32("actualContentType", rec.contentType); break;
    case TlsRecordStatus::ShortForExplicitIv:
        log.logDataUint32("tlsMsgSize", rec.body.getSize());
        log.logDataUint32("cipherSuiteRecordIvLen", m_suite.recordIvLen);
        break;
    case TlsRecordStatus::BadRecordMac:
        // The computed and the received MAC are both macLength() bytes: the record's length
        // was checked against it before either was taken.
        log.logDataUint32("macLen", macLength());
        log.logDataUint32("macLen2", macLength());
        log.logDataUint32("dbMacSize", macLength());
        break;
    case TlsRecordStatus::GcmAuthFailed:
    case TlsRecordStatus::AeadAuthFailed: log.logError("Failed to decrypt SSL/TLS record."); break;
    default: break;
    }
    return st;
}
