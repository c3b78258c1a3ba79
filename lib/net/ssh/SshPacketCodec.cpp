// SSH packet framing, encryption, MACs and compression of one direction.
#include "net/ssh/SshPacketCodec.h"

#include <cstring>

#include "crypto/cipher/_ovCrypt.h"
#include "crypto/hash/Hmac.h"
#include "crypto/random/RandomSource.h"
#include "foundation/ByteCursor.h"
#include "foundation/ByteOrder.h"
#include "foundation/ConstantTime.h"
#include "foundation/LogBase.h"
#include "foundation/SecureWipe.h"
#include "net/ssh/SshMsg.h"
#include "text/ZlibCodec.h"

uint32_t sshNextSequence(uint32_t seq, const DataBuffer &payload, bool strictKex)
{
    if (strictKex && payload.getSize() && payload.getData()[0] == kSshMsgNewKeys)
        return 0;
    return seq + 1;  // unsigned: wraps modulo 2^32
}

const char *sshPacketStatusText(SshPacketStatus s)
{
    switch (s) {
    case SshPacketStatus::Ok: return "";
    case SshPacketStatus::InvalidLength: return "Invalid packet length";
    case SshPacketStatus::NotBlockAligned: return "Packet length is not a multiple of the cipher block size.";
    case SshPacketStatus::ChaChaAssertion: return "chacha20 packet assertion failed.";
    case SshPacketStatus::PolyMacInvalid: return "Poly1305 mac is invalid.";
    case SshPacketStatus::TooSmall: return "Encrypted SSH packet too small.";
    case SshPacketStatus::MacInvalid: return "MAC is invalid.";
    case SshPacketStatus::SizeChanged: return "Size of decrypted packet length changed!";
    case SshPacketStatus::NoCipher: return "No output encryptor!";
    case SshPacketStatus::Empty: return "Did not receive SSH packet correctly.";
    case SshPacketStatus::BadPadding: return "Invalid SSH packet padding length.";
    case SshPacketStatus::BeginDecompress: return "Failed to begin zlib decompression.";
    case SshPacketStatus::ContinueDecompress: return "Failed to continue zlib decompression.";
    case SshPacketStatus::InflatedTooLarge: return "Decompressed SSH payload too large.";
    case SshPacketStatus::CompressFailed: return "Failed to compress SSH payload.";
    case SshPacketStatus::NoMemory: return "Out of memory.";
    }
    return "";
}

namespace {

using cipher::kAlgAes;
using cipher::kAlgArc4;
using cipher::kAlgBlowfish;
using cipher::kAlgDes;
using cipher::kAlgTwofish;
using cipher::kModeCbc;
using cipher::kModeCtr;

constexpr SshCipherImpl kCipherImpls[] = {
    {kSshCipherNone, 0, -1, "none"},
    {kSshCipherAes256Cbc, kAlgAes, kModeCbc, "AES 256 CBC"},
    {kSshCipherAes128Cbc, kAlgAes, kModeCbc, "AES 128 CBC"},
    {kSshCipherTwofish256Cbc, kAlgTwofish, kModeCbc, "Twofish 256"},
    {kSshCipherTwofish128Cbc, kAlgTwofish, kModeCbc, "Twofish 128"},
    {kSshCipherBlowfishCbc, kAlgBlowfish, kModeCbc, "Blowfish 128"},
    {kSshCipher3DesCbc, kAlgDes, kModeCbc, "3DES"},
    {kSshCipherArcfour128, kAlgArc4, -1, "arcfour128"},
    {kSshCipherArcfour256, kAlgArc4, -1, "arcfour256"},
    {kSshCipherAes256Ctr, kAlgAes, kModeCtr, "AES 256 CTR"},
    {kSshCipherAes128Ctr, kAlgAes, kModeCtr, "AES 128 CTR"},
    {kSshCipherAes192Ctr, kAlgAes, kModeCtr, "AES 192 CTR"},
    {kSshCipherAes192Cbc, kAlgAes, kModeCbc, "AES 192 CBC"},
    {kSshCipherChaChaPoly, 0, -1, "chacha20-poly1305@openssh.com"},
};

}  // namespace

const SshCipherImpl *sshCipherImpl(SshCipherCode code)
{
    for (const SshCipherImpl &c : kCipherImpls)
        if (c.code == code)
            return &c;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Cipher and MAC state

SshPacketCrypto::SshPacketCrypto() : m_context(std::make_unique<_ovCryptContext>())
{
    m_segment.m_secure = 1;
    m_macKey.m_secure = 1;
    m_macInput.m_secure = 1;
}

SshPacketCrypto::~SshPacketCrypto() { reset(); }

void SshPacketCrypto::reset()
{
    delete m_crypt;
    m_crypt = nullptr;
    m_settings.setSecretKey(nullptr, 0);
    m_settings.setIv(nullptr, 0);
    m_context = std::make_unique<_ovCryptContext>();
    m_chacha.wipe();
    m_hmac = HmacContext();
    m_macKey.secureClear();
    m_macHash = 0;
    m_cipher = kSshCipherNone;
    m_mac = kSshMacNone;
    m_etm = false;
    m_macLength = 0;
}

uint32_t SshPacketCrypto::padBlock() const
{
    const SshCipherInfo *ci = sshCipherByCode(m_cipher);
    return ci ? ci->blockBytes : kSshPlainPadBlock;
}

uint32_t SshPacketCrypto::cipherBlockSize() const { return m_crypt ? m_crypt->blockSize() : 1; }

uint32_t SshPacketCrypto::firstBlockSize() const
{
    if (etm() || m_cipher == kSshCipherChaChaPoly)
        return kSshMinFirstBlock;
    const uint32_t b = cipherBlockSize();
    return b < kSshMinFirstBlock ? kSshMinFirstBlock : b;
}

bool SshPacketCrypto::install(bool encrypt, SshCipherCode cipher, SshMacCode mac, const SshDirectionKeys &keys,
                              bool shortHmacKey, LogBase &log)
{
    reset();
    const SshCipherInfo *ci = sshCipherByCode(cipher);
    const SshCipherImpl *impl = sshCipherImpl(cipher);
    const SshMacInfo *mi = sshMacByCode(mac);
    if (!ci || !impl || !mi) {
        log.logError("No mutually implemented encryption algorithm is available.");
        return false;
    }
    const DataBuffer empty;
    const DataBuffer &key = keys.key ? *keys.key : empty;
    const DataBuffer &iv = keys.iv ? *keys.iv : empty;
    const DataBuffer &macKey = keys.macKey ? *keys.macKey : empty;
    if (cipher == kSshCipherChaChaPoly) {
        if (key.getSize() < kSshChaChaKeyBytes) {
            log.logError(encrypt ? "chacha20 outgoing key size not equal to 64 bytes."
                                 : "chacha20 incoming key size not equal to 64 bytes.");
            log.logDataUint32("keySize", key.getSize());
            return false;
        }
        m_chacha.setKey(key.getData());
        m_cipher = cipher;
        m_macLength = kSshPolyTagBytes;
        m_mac = mac;
        return true;
    }
    if (cipher != kSshCipherNone) {
        if (key.getSize() < ci->keyBytes || iv.getSize() < ci->ivBytes) {
            log.logError("SSH key material is shorter than the cipher needs.");
            log.logDataUint32("keySize", key.getSize());
            return false;
        }
        m_crypt = _ovCrypt::createCipher(impl->framework, &log);
        if (!m_crypt) {
            log.logError("No mutually implemented encryption algorithm is available.");
            return false;
        }
        m_settings.m_cipherMode = impl->mode < 0 ? cipher::kModeCbc : impl->mode;
        m_settings.m_paddingScheme = cipher::kPadZeros;
        m_settings.setKeyLength((int32_t)(ci->keyBytes * 8), impl->framework);
        m_settings.m_arc4Drop = impl->framework == cipher::kAlgArc4;
        if (!m_settings.setSecretKey(key.getData(), ci->keyBytes))
            return false;
        if (ci->ivBytes)
            m_settings.setIv(iv.getData(), ci->ivBytes);
        if (!m_crypt->initCrypt(encrypt, m_settings, m_context.get(), log)) {
            reset();
            return false;
        }
        if (m_crypt->blockSize() > 1)
            m_context->loadIvFromSettings(m_crypt->blockSize(), m_settings);
    }
    m_cipher = cipher;
    m_mac = mac;
    if (mac != kSshMacNone) {
        uint32_t klen = mi->keyBytes;
        if (macKey.getSize() < klen) {
            log.logError("SSH MAC key is shorter than the MAC needs.");
            log.logDataUint32("macKeySize", macKey.getSize());
            reset();
            return false;
        }
        if (mac == kSshMacSha1 && shortHmacKey) {
            klen -= 4;
            log.logInfo("Shortened HMAC key by 4 bytes for buggy server.");
            log.logDataUint32("HMAC_keylen", klen);
        }
        m_macHash = mi->hashId;
        if (!m_macKey.append(macKey.getData(), klen)) {
            reset();
            return false;
        }
        // Digests without an incremental HMAC here go through the one-call form.
        if (HmacContext::supports(mi->hashId) && !m_hmac.init(mi->hashId, macKey.getData(), klen)) {
            reset();
            return false;
        }
        m_macLength = mi->macBytes;
        m_etm = mi->encryptThenMac;
    }
    return true;
}

bool SshPacketCrypto::hmac(uint32_t seq, const unsigned char *a, uint32_t na, const unsigned char *b, uint32_t nb,
                           unsigned char *out)
{
    // The digest is computed whole and cut to the MAC length (hmac-sha1-96 keeps 12 bytes).
    unsigned char full[kSshMaxMacBytes] = {};
    const bool ok = fullHmac(seq, a, na, b, nb, full);
    std::memcpy(out, full, m_macLength);
    secureWipe(full, sizeof full);
    return ok;
}

bool SshPacketCrypto::fullHmac(uint32_t seq, const unsigned char *a, uint32_t na, const unsigned char *b, uint32_t nb,
                               unsigned char *out)
{
    unsigned char s[4];
    store32be(s, seq);
    if (!m_hmac.valid()) {
        m_macInput.clear();
        if (!m_macInput.append(s, 4) || !m_macInput.append(a, na) || (nb && !m_macInput.append(b, nb)))
            return false;
        LogNull log;
        const bool ok = hmacBytes(m_macInput.getData(), m_macInput.getSize(), m_macKey.getData(),
                                  (int32_t)m_macKey.getSize(), m_macHash, out, log);
        m_macInput.secureClear();
        return ok;
    }
    m_hmac.restart();
    m_hmac.update(s, 4);
    m_hmac.update(a, na);
    if (nb)
        m_hmac.update(b, nb);
    m_hmac.finish(out);
    return true;
}

SshPacketStatus SshPacketCrypto::crypt(bool encrypt, unsigned char *p, uint32_t n, LogBase &log)
{
    if (n == 0 || m_cipher == kSshCipherNone)
        return SshPacketStatus::Ok;
    if (!m_crypt)
        return SshPacketStatus::NoCipher;
    m_segment.clear();
    const bool ok = encrypt ? m_crypt->encryptSegment(m_context.get(), m_settings, p, n, m_segment, log)
                            : m_crypt->decryptSegment(m_context.get(), m_settings, p, n, m_segment, log);
    if (!ok || m_segment.getSize() != n)
        return SshPacketStatus::SizeChanged;
    std::memcpy(p, m_segment.getData(), n);
    m_segment.secureClear();
    return SshPacketStatus::Ok;
}

// ---------------------------------------------------------------------------------------------
// Outgoing

SshPacketSealer::SshPacketSealer() = default;
SshPacketSealer::~SshPacketSealer() = default;

void SshPacketSealer::setCompression(bool active)
{
    m_compress = active;
    m_startPending = active;
    if (active && !m_zlib)
        m_zlib = std::make_unique<ZlibCodec>(kCompressLevel);
}

SshPacketStatus SshPacketSealer::compress(const DataBuffer &payload, LogBase &log)
{
    m_compressed.clear();
    if (m_startPending) {
        // A fresh stream for the new keys; the old codec's history must not leak into it.
        m_zlib = std::make_unique<ZlibCodec>(kCompressLevel);
        if (!m_zlib->beginDeflate(m_compressed, log))
            return SshPacketStatus::CompressFailed;
        m_startPending = false;
    }
    const uint32_t header = m_compressed.getSize();
    bool store = false;
    if (m_storeCountdown > 0) {
        --m_storeCountdown;
        store = true;
    }
    const uint32_t n = payload.getSize();
    m_input.clear();
    if (!m_input.appendBuffer(payload))
        return SshPacketStatus::NoMemory;
    if (!m_zlib->deflateChunk(m_input, store || n < kStoreBelow, m_compressed, log, nullptr))
        return SshPacketStatus::CompressFailed;
    // Data that does not shrink is sent stored for a while rather than spending effort on it.
    const uint32_t produced = m_compressed.getSize() - header;
    if (!store && n > kStoreBelow && produced + n / 8 > n)
        m_storeCountdown = kStoreRun;
    return SshPacketStatus::Ok;
}

SshPacketStatus SshPacketSealer::seal(const DataBuffer &payloadIn, uint32_t seq, DataBuffer &wire,
                                      uint32_t &clearSize, LogBase &log)
{
    wire.clear();
    clearSize = 0;
    const DataBuffer *payload = &payloadIn;
    if (m_compress) {
        const SshPacketStatus st = compress(payloadIn, log);
        if (st != SshPacketStatus::Ok)
            return st;
        payload = &m_compressed;
    }
    const uint32_t n = payload->getSize();
    if (n > kSshMaxPacketLength * 8)
        return SshPacketStatus::InvalidLength;
    const uint32_t B = padBlock();
    const uint32_t c = (etm() || m_cipher == kSshCipherChaChaPoly) ? 4 : 0;
    const uint32_t padLen = kSshMinPadding + ((B - ((n + 9 - c) % B)) % B);
    const uint32_t packetLength = 1 + n + padLen;
    clearSize = packetLength + 4;

    const uint32_t total = clearSize + m_macLength;
    unsigned char *p = wire.getAppendPtr(total);
    if (!p)
        return SshPacketStatus::NoMemory;
    store32be(p, packetLength);
    p[4] = (unsigned char)padLen;
    if (n)
        std::memcpy(p + 5, payload->getData(), n);
    if (!fillRandomBytes(padLen, p + 5 + n))
        return SshPacketStatus::NoMemory;

    if (m_cipher == kSshCipherChaChaPoly) {
        m_chacha.startPacket(p, 4, seq);
        m_chacha.xorBody(p + 4, packetLength);
        m_chacha.seal(p, clearSize, seq);
    } else if (etm()) {
        SshPacketStatus st = crypt(true, p + 4, packetLength, log);
        if (st != SshPacketStatus::Ok)
            return st;
        if (!hmac(seq, p, clearSize, nullptr, 0, p + clearSize))
            return SshPacketStatus::NoMemory;
    } else {
        // MAC of the clear packet
        if (m_mac != kSshMacNone && !hmac(seq, p, clearSize, nullptr, 0, p + clearSize))
            return SshPacketStatus::NoMemory;
        if (m_cipher != kSshCipherNone) {
            SshPacketStatus st = crypt(true, p, clearSize, log);
            if (st != SshPacketStatus::Ok)
                return st;
        }
    }
    wire.addToSize(total);
    return SshPacketStatus::Ok;
}

// ---------------------------------------------------------------------------------------------
// Incoming

SshPacketOpener::SshPacketOpener() { m_clear.m_secure = 1; }
SshPacketOpener::~SshPacketOpener() = default;

void SshPacketOpener::setCompression(bool active)
{
    m_compress = active;
    m_startPending = active;
}

SshPacketStatus SshPacketOpener::openFirst(const unsigned char *block, uint32_t seq, uint32_t &remaining,
                                           LogBase &log)
{
    remaining = 0;
    m_clear.clear();
    m_firstSize = firstBlockSize();
    unsigned char *p = m_clear.getAppendPtr(m_firstSize);
    if (!p)
        return SshPacketStatus::NoMemory;
    std::memcpy(p, block, m_firstSize);
    m_clear.addToSize(m_firstSize);
    if (m_cipher == kSshCipherChaChaPoly) {
        std::memcpy(m_encLength, p, 4);
        m_chacha.startPacket(p, 4, seq);
    } else if (!etm() && m_cipher != kSshCipherNone) {
        const SshPacketStatus st = crypt(false, p, m_firstSize, log);
        if (st != SshPacketStatus::Ok)
            return st;
    }
    m_packetLength = load32be(p);
    if (m_packetLength > kSshMaxPacketLength || m_packetLength < kSshMinPacketLength)
        return SshPacketStatus::InvalidLength;
    // Every packet is a whole number of blocks of the larger of 8 and the cipher block, stream
    // ciphers and no cipher included (RFC 4253 section 6); the length field is left out where
    // it travels apart from the rest (encrypt-then-MAC, chacha20-poly1305).
    const bool lengthApart = etm() || m_cipher == kSshCipherChaChaPoly;
    if ((m_packetLength + (lengthApart ? 0 : 4)) % padBlock() != 0)
        return SshPacketStatus::NotBlockAligned;
    const int64_t rest = (int64_t)m_packetLength + m_macLength + 4 - m_firstSize;
    remaining = rest > 0 ? (uint32_t)rest : 0;
    return SshPacketStatus::Ok;
}

SshPacketStatus SshPacketOpener::openRest(const unsigned char *rest, uint32_t n, uint32_t seq, DataBuffer &payload,
                                          LogBase &log)
{
    payload.clear();
    const uint32_t packetEnd = m_packetLength + 4;  // clear packet size with the length field
    if (m_cipher == kSshCipherChaChaPoly) {
        if (n < kSshPolyTagBytes || n + m_firstSize != packetEnd + kSshPolyTagBytes)
            return SshPacketStatus::ChaChaAssertion;
        const uint32_t body = n - kSshPolyTagBytes;
        if (!m_chacha.verify(m_encLength, rest, body, seq))
            return SshPacketStatus::PolyMacInvalid;
        unsigned char *p = m_clear.getAppendPtr(body);
        if (!p)
            return SshPacketStatus::NoMemory;
        std::memcpy(p, rest, body);
        m_chacha.xorBody(p, body);
        m_clear.addToSize(body);
        return finish(payload, log);
    }
    if (n + m_firstSize != packetEnd + m_macLength || n < m_macLength)
        return SshPacketStatus::TooSmall;
    const uint32_t body = n - m_macLength;
    const unsigned char *mac = rest + body;
    if (etm()) {
        // The MAC covers the clear length and the ciphertext; check it before decrypting.
        if (m_macLength) {
            unsigned char expect[kSshMaxMacBytes] = {};
            bool ok = hmac(seq, m_clear.getData(), 4, rest, body, expect);
            ok = constantTimeEqual(expect, mac, m_macLength) && ok;
            secureWipe(expect, sizeof expect);
            if (!ok)
                return SshPacketStatus::MacInvalid;
        }
        unsigned char *p = m_clear.getAppendPtr(body);
        if (!p)
            return SshPacketStatus::NoMemory;
        std::memcpy(p, rest, body);
        const SshPacketStatus st = crypt(false, p, body, log);
        if (st != SshPacketStatus::Ok)
            return st;
        m_clear.addToSize(body);
        return finish(payload, log);
    }
    unsigned char *p = m_clear.getAppendPtr(body);
    if (!p)
        return SshPacketStatus::NoMemory;
    if (body)
        std::memcpy(p, rest, body);
    if (m_cipher != kSshCipherNone) {
        const SshPacketStatus st = crypt(false, p, body, log);
        if (st != SshPacketStatus::Ok)
            return st;
    }
    m_clear.addToSize(body);
    if (m_macLength) {
        unsigned char expect[kSshMaxMacBytes] = {};
        bool ok = hmac(seq, m_clear.getData(), m_clear.getSize(), nullptr, 0, expect);
        ok = constantTimeEqual(expect, mac, m_macLength) && ok;
        secureWipe(expect, sizeof expect);
        if (!ok)
            return SshPacketStatus::MacInvalid;
    }
    return finish(payload, log);
}

SshPacketStatus SshPacketOpener::finish(DataBuffer &payload, LogBase &log)
{
    // m_clear: the 4 length bytes, then padding_length, payload and padding.
    ByteCursor c(m_clear.getData(), m_clear.getSize());
    uint8_t pad = 0;
    if (!c.skip(4) || !c.u8(pad))
        return SshPacketStatus::Empty;
    // At least 4 bytes of padding, and room left for a payload (a message number at least).
    if (pad < kSshMinPadding || c.remaining() <= pad)
        return SshPacketStatus::BadPadding;
    std::span<const unsigned char> body;
    if (!c.bytes(c.remaining() - pad, body))
        return SshPacketStatus::BadPadding;
    if (m_compress)
        return decompress(body.data(), (uint32_t)body.size(), payload, log);
    if (!payload.append(body.data(), (uint32_t)body.size()))
        return SshPacketStatus::NoMemory;
    return SshPacketStatus::Ok;
}

SshPacketStatus SshPacketOpener::decompress(const unsigned char *p, uint32_t n, DataBuffer &out, LogBase &log)
{
    m_compressedIn.clear();
    if (!m_compressedIn.append(p, n))
        return SshPacketStatus::NoMemory;
    if (m_startPending) {
        m_zlib = std::make_unique<ZlibCodec>();
        if (!m_zlib->inflateDb(true, m_compressedIn, out, log, nullptr))
            return SshPacketStatus::BeginDecompress;
        m_startPending = false;
    } else {
        if (!m_zlib || !m_zlib->inflateChunk(m_compressedIn, out, log, nullptr))
            return SshPacketStatus::ContinueDecompress;
    }
    if (out.getSize() > kMaxInflatedPayload) {
        out.clear();
        return SshPacketStatus::InflatedTooLarge;
    }
    return SshPacketStatus::Ok;
}

// ---------------------------------------------------------------------------------------------
// Push framer

SshPacketReader::Result SshPacketReader::feed(const unsigned char *data, uint32_t n, uint32_t &consumed,
                                              DataBuffer &payload, LogBase &log)
{
    consumed = 0;
    for (;;) {
        const uint32_t need = m_inRest ? m_want : m_opener.firstBlockSize();
        const uint32_t have = m_pending.getSize();
        if (have < need) {
            const uint32_t take = need - have < n - consumed ? need - have : n - consumed;
            if (take && !m_pending.append(data + consumed, take)) {
                m_status = SshPacketStatus::NoMemory;
                return Result::Error;
            }
            consumed += take;
            if (m_pending.getSize() < need)
                return Result::NeedMore;
        }
        if (!m_inRest) {
            m_status = m_opener.openFirst(m_pending.getData(), m_seq, m_want, log);
            m_pending.clear();
            if (m_status != SshPacketStatus::Ok)
                return Result::Error;
            m_inRest = true;
            continue;
        }
        m_status = m_opener.openRest(m_pending.getData(), m_pending.getSize(), m_seq, payload, log);
        m_pending.clear();
        m_inRest = false;
        m_want = 0;
        if (m_status != SshPacketStatus::Ok)
            return Result::Error;
        m_seq = sshNextSequence(m_seq, payload, m_strictKex);
        return Result::Packet;
    }
}
