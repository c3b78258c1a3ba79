// Table-driven AES (FIPS-197): key expansion, the equivalent inverse cipher's schedule,
// one-block encryption and decryption, and AES-CBC encryption. The tables are computed at
// compile time from the field arithmetic. With AES-NI chosen at keying, the key is expanded
// by the AES-NI instructions into the byte-form schedules (no key-indexed table lookups) and
// the bulk and block calls go to the AES-NI core.
#include "crypto/cipher/_ovCryptAes2.h"

#include <array>
#include <cstring>

#include "crypto/cipher/AesNi.h"
#include "crypto/cipher/CipherCpu.h"
#include "crypto/cipher/CipherModes.h"
#include "foundation/ByteOrder.h"
#include "foundation/SecureWipe.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

using namespace cipher;

namespace {

constexpr uint8_t xtime(uint8_t x) { return (uint8_t)((x << 1) ^ ((x & 0x80) ? 0x1b : 0)); }

constexpr uint8_t gmul(uint8_t a, uint8_t b)
{
    uint8_t r = 0;
    while (b) {
        if (b & 1)
            r ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return r;
}

constexpr std::array<uint8_t, 256> makeSbox()
{
    // Inverses through powers of the generator 3: inv(3^i) = 3^(255 - i).
    uint8_t exp[256] = {}, log[256] = {};
    uint8_t p = 1;
    for (int i = 0; i < 255; i++) {
        exp[i] = p;
        log[p] = (uint8_t)i;
        p = (uint8_t)(p ^ xtime(p));
    }
    std::array<uint8_t, 256> s{};
    for (int x = 0; x < 256; x++) {
        const uint8_t inv = x ? exp[(255 - log[x]) % 255] : 0;
        uint8_t b = inv, r = inv;
        for (int i = 0; i < 4; i++) {
            b = (uint8_t)((b << 1) | (b >> 7));
            r ^= b;
        }
        s[x] = (uint8_t)(r ^ 0x63);
    }
    return s;
}

constexpr std::array<uint8_t, 256> kSbox = makeSbox();

constexpr std::array<uint8_t, 256> makeInvSbox()
{
    std::array<uint8_t, 256> s{};
    for (int x = 0; x < 256; x++)
        s[kSbox[x]] = (uint8_t)x;
    return s;
}

constexpr std::array<uint8_t, 256> kInvSbox = makeInvSbox();

constexpr uint32_t rotr8(uint32_t w, int n) { return n ? (w >> (8 * n)) | (w << (32 - 8 * n)) : w; }

// Te[i][x]: the MixColumns column of S(x) rotated right by i bytes; Td likewise for the
// inverse. Dk[i][x] = Td[i][S(x)] turns an encryption round key into a decryption one.
struct AesTables {
    uint32_t te[4][256];
    uint32_t td[4][256];
    uint32_t dk[4][256];
};

constexpr AesTables makeTables()
{
    AesTables t{};
    for (int x = 0; x < 256; x++) {
        const uint8_t s = kSbox[x];
        const uint32_t e = (uint32_t)gmul(s, 2) << 24 | (uint32_t)s << 16 | (uint32_t)s << 8 | gmul(s, 3);
        const uint8_t si = kInvSbox[x];
        const uint32_t d =
            (uint32_t)gmul(si, 14) << 24 | (uint32_t)gmul(si, 9) << 16 | (uint32_t)gmul(si, 13) << 8 | gmul(si, 11);
        for (int i = 0; i < 4; i++) {
            t.te[i][x] = rotr8(e, i);
            t.td[i][x] = rotr8(d, i);
        }
    }
    for (int x = 0; x < 256; x++)
        for (int i = 0; i < 4; i++)
            t.dk[i][x] = t.td[i][kSbox[x]];
    return t;
}

constexpr AesTables kT = makeTables();

inline uint32_t subWord(uint32_t w)
{
    return (uint32_t)kSbox[w >> 24] << 24 | (uint32_t)kSbox[(w >> 16) & 0xff] << 16 |
           (uint32_t)kSbox[(w >> 8) & 0xff] << 8 | kSbox[w & 0xff];
}

inline uint32_t invMixColumn(uint32_t w)
{
    return kT.dk[0][w >> 24] ^ kT.dk[1][(w >> 16) & 0xff] ^ kT.dk[2][(w >> 8) & 0xff] ^ kT.dk[3][w & 0xff];
}

void encryptPortable(const uint32_t *rk, int rounds, const unsigned char *in, unsigned char *out)
{
    uint32_t s0 = load32be(in) ^ rk[0], s1 = load32be(in + 4) ^ rk[1];
    uint32_t s2 = load32be(in + 8) ^ rk[2], s3 = load32be(in + 12) ^ rk[3];
    for (int r = 1; r < rounds; r++) {
        rk += 4;
        const uint32_t t0 =
            kT.te[0][s0 >> 24] ^ kT.te[1][(s1 >> 16) & 0xff] ^ kT.te[2][(s2 >> 8) & 0xff] ^ kT.te[3][s3 & 0xff] ^ rk[0];
        const uint32_t t1 =
            kT.te[0][s1 >> 24] ^ kT.te[1][(s2 >> 16) & 0xff] ^ kT.te[2][(s3 >> 8) & 0xff] ^ kT.te[3][s0 & 0xff] ^ rk[1];
        const uint32_t t2 =
            kT.te[0][s2 >> 24] ^ kT.te[1][(s3 >> 16) & 0xff] ^ kT.te[2][(s0 >> 8) & 0xff] ^ kT.te[3][s1 & 0xff] ^ rk[2];
        const uint32_t t3 =
            kT.te[0][s3 >> 24] ^ kT.te[1][(s0 >> 16) & 0xff] ^ kT.te[2][(s1 >> 8) & 0xff] ^ kT.te[3][s2 & 0xff] ^ rk[3];
        s0 = t0, s1 = t1, s2 = t2, s3 = t3;
    }
    rk += 4;
#define AES_LAST(a, b, c, d)                                                                                           \
    ((uint32_t)kSbox[(a) >> 24] << 24 | (uint32_t)kSbox[((b) >> 16) & 0xff] << 16 |                                    \
     (uint32_t)kSbox[((c) >> 8) & 0xff] << 8 | kSbox[(d)&0xff])
    store32be(out, AES_LAST(s0, s1, s2, s3) ^ rk[0]);
    store32be(out + 4, AES_LAST(s1, s2, s3, s0) ^ rk[1]);
    store32be(out + 8, AES_LAST(s2, s3, s0, s1) ^ rk[2]);
    store32be(out + 12, AES_LAST(s3, s0, s1, s2) ^ rk[3]);
#undef AES_LAST
}

void decryptPortable(const uint32_t *rk, int rounds, const unsigned char *in, unsigned char *out)
{
    uint32_t s0 = load32be(in) ^ rk[0], s1 = load32be(in + 4) ^ rk[1];
    uint32_t s2 = load32be(in + 8) ^ rk[2], s3 = load32be(in + 12) ^ rk[3];
    for (int r = 1; r < rounds; r++) {
        rk += 4;
        const uint32_t t0 =
            kT.td[0][s0 >> 24] ^ kT.td[1][(s3 >> 16) & 0xff] ^ kT.td[2][(s2 >> 8) & 0xff] ^ kT.td[3][s1 & 0xff] ^ rk[0];
        const uint32_t t1 =
            kT.td[0][s1 >> 24] ^ kT.td[1][(s0 >> 16) & 0xff] ^ kT.td[2][(s3 >> 8) & 0xff] ^ kT.td[3][s2 & 0xff] ^ rk[1];
        const uint32_t t2 =
            kT.td[0][s2 >> 24] ^ kT.td[1][(s1 >> 16) & 0xff] ^ kT.td[2][(s0 >> 8) & 0xff] ^ kT.td[3][s3 & 0xff] ^ rk[2];
        const uint32_t t3 =
            kT.td[0][s3 >> 24] ^ kT.td[1][(s2 >> 16) & 0xff] ^ kT.td[2][(s1 >> 8) & 0xff] ^ kT.td[3][s0 & 0xff] ^ rk[3];
        s0 = t0, s1 = t1, s2 = t2, s3 = t3;
    }
    rk += 4;
#define AES_INV_LAST(a, b, c, d)                                                                                       \
    ((uint32_t)kInvSbox[(a) >> 24] << 24 | (uint32_t)kInvSbox[((b) >> 16) & 0xff] << 16 |                              \
     (uint32_t)kInvSbox[((c) >> 8) & 0xff] << 8 | kInvSbox[(d)&0xff])
    store32be(out, AES_INV_LAST(s0, s3, s2, s1) ^ rk[0]);
    store32be(out + 4, AES_INV_LAST(s1, s0, s3, s2) ^ rk[1]);
    store32be(out + 8, AES_INV_LAST(s2, s1, s0, s3) ^ rk[2]);
    store32be(out + 12, AES_INV_LAST(s3, s2, s1, s0) ^ rk[3]);
#undef AES_INV_LAST
}

}  // namespace

_ovCryptAes2::_ovCryptAes2() : _ovCrypt(kAlgAes, "aes", 16) {}

_ovCryptAes2::~_ovCryptAes2()
{
    secureWipe(m_ek, sizeof m_ek);
    secureWipe(m_dk, sizeof m_dk);
    secureWipe(m_ekBytes, sizeof m_ekBytes);
    secureWipe(m_dkBytes, sizeof m_dkBytes);
}

void _ovCryptAes2::setKey(const unsigned char *key, uint32_t keyBytes, int32_t keyBits)
{
    keyBits = keyBits < 129 ? 128 : keyBits < 193 ? 192 : 256;
    unsigned char k[32] = {};
    if (key)
        std::memcpy(k, key, keyBytes < 32 ? keyBytes : 32);
    if (aesNiSelected()) {
        // Only the portable block code reads the word schedules: drop one a portable key left.
        if (!m_ni) {
            secureWipe(m_ek, sizeof m_ek);
            secureWipe(m_dk, sizeof m_dk);
        }
        m_rounds = aesNiExpandKey(k, keyBits, m_ekBytes, m_dkBytes);
        m_ni = true;
    } else {
        expandPortable(k, keyBits);
        m_ni = false;
    }
    secureWipe(k, sizeof k);
}

void _ovCryptAes2::expandPortable(const unsigned char *k, int32_t keyBits)
{
    const int nk = keyBits / 32;
    m_rounds = nk + 6;
    const int total = 4 * (m_rounds + 1);
    for (int i = 0; i < nk; i++)
        m_ek[i] = load32be(k + 4 * i);
    uint32_t rcon = 0x01;
    int pos = 0;  // i mod nk
    for (int i = nk; i < total; i++) {
        uint32_t t = m_ek[i - 1];
        if (pos == 0) {
            t = subWord((t << 8) | (t >> 24)) ^ (rcon << 24);
            rcon = xtime((uint8_t)rcon);
        } else if (nk == 8 && pos == 4) {
            t = subWord(t);
        }
        m_ek[i] = m_ek[i - nk] ^ t;
        if (++pos == nk)
            pos = 0;
    }
    // Equivalent inverse cipher: rounds reversed, InvMixColumns on the inner round keys.
    for (int r = 0; r <= m_rounds; r++)
        for (int j = 0; j < 4; j++) {
            const uint32_t w = m_ek[4 * (m_rounds - r) + j];
            m_dk[4 * r + j] = (r == 0 || r == m_rounds) ? w : invMixColumn(w);
        }
    for (int i = 0; i < total; i++) {
        store32be(m_ekBytes + 4 * i, m_ek[i]);
        store32be(m_dkBytes + 4 * i, m_dk[i]);
    }
}

bool _ovCryptAes2::initCrypt(bool, _ovSymSettings &settings, _ovCryptContext *ctx, LogBase &log)
{
    LogContextExitor logCtx(log, "initCrypt_aes2");
    if (settings.m_cipherMode == kModeXts) {
        if (!ctx) {
            log.logError("No context for XTS mode!");
        } else {
            uint32_t tweakBytes = settings.secretKeySize();
            tweakBytes = tweakBytes < 32 ? tweakBytes : 32;
            _ovCryptAes2 tweakCipher;
            tweakCipher.setKey(settings.m_xtsTweakKey, tweakBytes, (int32_t)tweakBytes * 8);
            unsigned char t[16] = {};
            if (settings.m_xtsUseDataUnit)
                store64le(t, settings.m_xtsDataUnit);
            else
                std::memcpy(t, settings.m_xtsTweak, 16);
            tweakCipher.encryptOneBlock(t, ctx->m_xtsTweak);
        }
    }
    const int32_t bits = settings.m_keyLength < 129 ? 128 : settings.m_keyLength < 193 ? 192 : 256;
    settings.m_keyLength = bits;
    setKey(settings.secretKeyBytes(), settings.secretKeySize(), bits);
    if (ctx && (settings.m_cipherMode == kModeCtr || settings.m_cipherMode == kModeNone))
        ctx->m_ctr.loadCounter(settings.m_iv.getData(), settings.m_iv.getSize());
    return true;
}

void _ovCryptAes2::encryptOneBlock(const unsigned char *in, unsigned char *out)
{
    if (m_ni)
        aesNiEncryptBlocks(m_ekBytes, m_rounds, in, out, 1);
    else
        encryptPortable(m_ek, m_rounds, in, out);
}

void _ovCryptAes2::decryptOneBlock(const unsigned char *in, unsigned char *out)
{
    if (m_ni)
        aesNiDecryptBlocks(m_dkBytes, m_rounds, in, out, 1);
    else
        decryptPortable(m_dk, m_rounds, in, out);
}

void _ovCryptAes2::encryptBlocks(const unsigned char *in, unsigned char *out, size_t nblocks)
{
    if (m_ni) {
        aesNiEncryptBlocks(m_ekBytes, m_rounds, in, out, nblocks);
        return;
    }
    for (size_t i = 0; i < nblocks; i++)
        encryptPortable(m_ek, m_rounds, in + 16 * i, out + 16 * i);
}

void _ovCryptAes2::decryptBlocks(const unsigned char *in, unsigned char *out, size_t nblocks)
{
    if (m_ni) {
        aesNiDecryptBlocks(m_dkBytes, m_rounds, in, out, nblocks);
        return;
    }
    for (size_t i = 0; i < nblocks; i++)
        decryptPortable(m_dk, m_rounds, in + 16 * i, out + 16 * i);
}

void _ovCryptAes2::ctrBlocks(unsigned char *counter, const unsigned char *in, unsigned char *out, size_t nblocks,
                             bool inc32)
{
    if (m_ni)
        aesNiCtr(m_ekBytes, m_rounds, counter, in, out, nblocks, inc32);
    else
        _ovCrypt::ctrBlocks(counter, in, out, nblocks, inc32);
}

void _ovCryptAes2::cbcDecryptBlocks(unsigned char *chain, const unsigned char *in, unsigned char *out, size_t nblocks)
{
    if (m_ni)
        aesNiCbcDecrypt(m_dkBytes, m_rounds, chain, in, out, nblocks);
    else
        _ovCrypt::cbcDecryptBlocks(chain, in, out, nblocks);
}

bool _ovCryptAes2::gcmBlocks(_ovGcmContext &g, const unsigned char *in, unsigned char *out, size_t nblocks,
                             bool encrypt)
{
    if (!m_ni || !g.clmul || !cipherStitchedGcmAllowed())
        return false;
    aesNiGcmBlocks(m_ekBytes, m_rounds, g.Y, g.X, g.hPow, in, out, nblocks, encrypt);
    return true;
}

bool _ovCryptAes2::encryptCbc(_ovCryptContext *ctx, const unsigned char *in, uint32_t n, DataBuffer &out, LogBase &log)
{
    if (n == 0)
        return true;
    if (!in) {
        log.logError("NULL passed to CBC encryptor");
        return false;
    }
    if (n % 16) {
        log.logError("AES CBC input not a multiple of the cipher block size.");
        return false;
    }
    if (!ctx) {
        log.logError("No context for cipher mode");
        return false;
    }
    unsigned char *o = modeOutputSpace(out, n);
    if (!o) {
        log.logError("Unable to allocate CBC encrypt output buffer.");
        return false;
    }
    if (m_ni) {
        aesNiCbcEncrypt(m_ekBytes, m_rounds, ctx->m_chain, in, o, n / 16);
    } else {
        uint32_t c0 = load32be(ctx->m_chain), c1 = load32be(ctx->m_chain + 4);
        uint32_t c2 = load32be(ctx->m_chain + 8), c3 = load32be(ctx->m_chain + 12);
        unsigned char blk[16];
        for (uint32_t i = 0; i < n; i += 16) {
            store32be(blk, load32be(in + i) ^ c0);
            store32be(blk + 4, load32be(in + i + 4) ^ c1);
            store32be(blk + 8, load32be(in + i + 8) ^ c2);
            store32be(blk + 12, load32be(in + i + 12) ^ c3);
            encryptPortable(m_ek, m_rounds, blk, o + i);
            c0 = load32be(o + i), c1 = load32be(o + i + 4), c2 = load32be(o + i + 8), c3 = load32be(o + i + 12);
        }
        std::memcpy(ctx->m_chain, o + n - 16, 16);
        secureWipe(blk, sizeof blk);
    }
    out.addToSize(n);
    return true;
}
