// GCM (NIST SP 800-38D) over a 16-byte block cipher: set-up (H, IV, AAD), the text of each
// segment and the tag. Whole blocks take a bulk path (the cipher's counter blocks, then
// GHASH over many blocks); the tag is compared in constant time.
#include "crypto/cipher/Ghash.h"

#include <cstring>
#include <new>

#include "crypto/cipher/CipherCpu.h"
#include "crypto/cipher/CipherModes.h"
#include "crypto/cipher/_ovCrypt.h"
#include "foundation/ByteOrder.h"
#include "foundation/ConstantTime.h"
#include "foundation/SecureWipe.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

namespace {

// Entry t: XOR over the bits k set in t of E100 >> (7 - k).
constexpr uint16_t reductionEntry(unsigned t)
{
    uint16_t r = 0;
    for (int k = 0; k < 8; k++)
        if (t & (1u << k))
            r ^= (uint16_t)(0xE100 >> (7 - k));
    return r;
}

struct ReductionTable {
    uint16_t v[256];
};

constexpr ReductionTable makeReduction()
{
    ReductionTable t{};
    for (unsigned i = 0; i < 256; i++)
        t.v[i] = reductionEntry(i);
    return t;
}

constexpr ReductionTable kReduction = makeReduction();

// Full GF(2^128) product in GCM's bit order (bit 0 is the top bit of byte 0).
void gfMultiply(const unsigned char x[16], const unsigned char y[16], unsigned char z[16])
{
    uint64_t zh = 0, zl = 0, vh = load64be(y), vl = load64be(y + 8);
    for (int i = 0; i < 128; i++) {
        const uint64_t bit = 0 - (uint64_t)((x[i / 8] >> (7 - i % 8)) & 1);
        zh ^= vh & bit;
        zl ^= vl & bit;
        const uint64_t lsb = 0 - (vl & 1);
        vl = (vl >> 1) | (vh << 63);
        vh = (vh >> 1) ^ (0xE100000000000000ull & lsb);
    }
    store64be(z, zh);
    store64be(z + 8, zl);
}

void buildTables(_ovGcmContext &g)
{
    _ovGcmContextTables &t = *g.tables;
    // Table 0 from the eight single-bit products (the product is linear in each byte).
    unsigned char basis[8][16];
    for (int k = 0; k < 8; k++) {
        unsigned char e[16] = {};
        e[0] = (unsigned char)(0x80 >> k);
        gfMultiply(e, g.H, basis[k]);
    }
    for (unsigned b = 0; b < 256; b++) {
        uint64_t h = 0, l = 0;
        for (int k = 0; k < 8; k++)
            if (b & (0x80u >> k)) {
                h ^= load64be(basis[k]);
                l ^= load64be(basis[k] + 8);
            }
        unsigned char e[16];
        store64be(e, h);
        store64be(e + 8, l);
        std::memcpy(t.t[0][b], e, 16);
    }
    // Table i: table i-1 times x^8 (one byte towards the end, the dropped byte reduced).
    for (int i = 1; i < 16; i++)
        for (unsigned b = 0; b < 256; b++) {
            const unsigned char *prev = reinterpret_cast<const unsigned char *>(t.t[i - 1][b]);
            const uint64_t h = load64be(prev), l = load64be(prev + 8);
            const unsigned dropped = (unsigned)(l & 0xff);
            unsigned char *e = reinterpret_cast<unsigned char *>(t.t[i][b]);
            store64be(e, (h >> 8) ^ ((uint64_t)kReduction.v[dropped] << 48));
            store64be(e + 8, (l >> 8) | (h << 56));
        }
    g.tablesBuilt = true;
    secureWipe(basis, sizeof basis);
}

void multiplyTables(_ovGcmContext &g)
{
    const _ovGcmContextTables &t = *g.tables;
    uint64_t z0 = 0, z1 = 0;
    for (int i = 0; i < 16; i++) {
        z0 ^= t.t[i][g.X[i]][0];
        z1 ^= t.t[i][g.X[i]][1];
    }
    std::memcpy(g.X, &z0, 8);
    std::memcpy(g.X + 8, &z1, 8);
}

inline void xor16(unsigned char *dst, const unsigned char *src)
{
    uint64_t a, b, c, d;
    std::memcpy(&a, dst, 8);
    std::memcpy(&b, dst + 8, 8);
    std::memcpy(&c, src, 8);
    std::memcpy(&d, src + 8, 8);
    a ^= c, b ^= d;
    std::memcpy(dst, &a, 8);
    std::memcpy(dst + 8, &b, 8);
}

void incrementY(unsigned char y[16]) { store32be(y + 12, load32be(y + 12) + 1); }

bool needGcmCipher(_ovCrypt &c, LogBase &log)
{
    if (c.blockSize() == 16)
        return true;
    log.logError("Incompatible encryption algorithm");
    return false;
}

bool absorbIv(_ovGcmContext &g, _ovSymSettings &s, LogBase &log)
{
    // An empty IV would mean a fixed all-zero nonce for every message under the key: refused,
    // also when the context's IV loading zero-filled the buffer but no length was given.
    if (s.m_iv.getSize() == 0 || s.m_ivLength == 0) {
        log.logError("GCM needs a non-empty IV.");
        return false;
    }
    if (g.state != 0) {
        log.logError("Not in IV mode.");
        return false;
    }
    if (g.bufLen > 15) {
        log.logError("buflen error.");
        return false;
    }
    const unsigned char *iv = s.fullIvBytes();
    uint32_t n = s.m_ivLength;
    // The settings hold at least 16 IV bytes, or all of a longer IV.
    if (n > 16 && iv == s.m_iv.getData())
        n = 16;
    if (g.bufLen + n > 12)
        g.ivMode = 1;
    while (g.bufLen == 0 && n >= 16) {
        xor16(g.X, iv);
        gcmMultiplyH(g);
        g.aadBits += 128;
        iv += 16, n -= 16;
    }
    for (; n; n--) {
        g.buffer[g.bufLen++] = *iv++;
        if (g.bufLen == 16) {
            xor16(g.X, g.buffer);
            gcmMultiplyH(g);
            g.bufLen = 0;
            g.aadBits += 128;
        }
    }
    return true;
}

bool absorbAad(_ovGcmContext &g, _ovSymSettings &s, LogBase &log)
{
    if (g.bufLen > 16) {
        log.logError("Internal error.");
        return false;
    }
    if (g.state == 0) {
        if (g.ivMode || g.bufLen != 12) {
            if (g.bufLen) {
                for (uint32_t i = 0; i < g.bufLen; i++)
                    g.X[i] ^= g.buffer[i];
                g.aadBits += 8ull * g.bufLen;
                gcmMultiplyH(g);
            }
            unsigned char lengths[16] = {};
            store64be(lengths + 8, g.aadBits);
            xor16(g.X, lengths);
            gcmMultiplyH(g);
            std::memcpy(g.Y, g.X, 16);
            std::memset(g.X, 0, 16);
        } else {
            std::memcpy(g.Y, g.buffer, 12);
            store32be(g.Y + 12, 1);
        }
        std::memcpy(g.Y0, g.Y, 16);
        std::memset(g.buffer, 0, 16);
        g.state = 1;
        g.bufLen = 0;
        g.aadBits = 0;
    }
    if (g.state != 1 || g.bufLen > 15) {
        log.logError("Internal error 2");
        return false;
    }
    const unsigned char *a = s.m_aad.getData();
    uint32_t n = s.m_aad.getSize();
    if (g.bufLen == 0 && n >= 16) {
        const uint32_t whole = n / 16;
        gcmHashBlocks(g, a, whole);
        g.aadBits += 128ull * whole;
        a += 16 * whole, n -= 16 * whole;
    }
    for (; n; n--) {
        g.X[g.bufLen++] ^= *a++;
        if (g.bufLen == 16) {
            gcmMultiplyH(g);
            g.aadBits += 128;
            g.bufLen = 0;
        }
    }
    return true;
}

bool gcmSetup(_ovCrypt &c, _ovCryptContext *ctx, _ovSymSettings &s, LogBase &log)
{
    if (!ctx) {
        log.logError("No context for cipher mode");
        return false;
    }
    _ovGcmContext &g = ctx->m_gcm;
    static const unsigned char kZero[16] = {};
    c.encryptOneBlock(kZero, g.H);
    std::memset(g.X, 0, 16);
    std::memset(g.buffer, 0, 16);
    g.ivMode = g.state = g.bufLen = 0;
    g.aadBits = g.textBits = 0;
    if (!gcmPrepareH(g)) {
        log.logError("No GCM tables.");
        return false;
    }
    return absorbIv(g, s, log) && absorbAad(g, s, log);
}

bool gcmFinish(_ovCrypt &c, bool encrypt, _ovCryptContext *ctx, _ovSymSettings &s, LogBase &log)
{
    if (!ctx) {
        log.logError("No context for cipher mode");
        return false;
    }
    _ovGcmContext &g = ctx->m_gcm;
    if (g.bufLen > 16) {
        log.logError("invalid GCM buflen");
        return false;
    }
    if (g.state != 2) {
        log.logError("invalid GCM mode");
        return false;
    }
    if (g.bufLen) {
        g.textBits += 8ull * g.bufLen;
        gcmMultiplyH(g);
    }
    unsigned char lengths[16];
    store64be(lengths, g.aadBits);
    store64be(lengths + 8, g.textBits);
    xor16(g.X, lengths);
    gcmMultiplyH(g);
    unsigned char tag[16];
    c.encryptOneBlock(g.Y0, tag);
    xor16(tag, g.X);

    const uint32_t have = s.authTag().getSize();
    const uint32_t tagLen = (have >= 12 && have <= 16) ? have : (have >= 1 && have <= 11) ? 12 : 16;
    if (encrypt) {
        const bool ok = s.setAuthTag(tag, tagLen);
        secureWipe(tag, sizeof tag);
        return ok;
    }
    // Every byte is compared, whatever the expected tag holds; no value is let through.
    const bool ok = have == tagLen && constantTimeEqual(tag, s.authTag().getData(), tagLen);
    secureWipe(tag, sizeof tag);
    if (!ok) {
        // The computed tag is not logged: it would authenticate this forgery for a log reader.
        log.logError("GCM decrypt authentication tag not equal to the expected value.");
        log.logDataBufferHex("expectedTag", s.authTag());
    }
    return ok;
}

}  // namespace

void gcmMultiplyH(_ovGcmContext &g)
{
    if (g.clmul)
        ghashClmulMultiplyH(g.X, g.hPow);
    else
        multiplyTables(g);
}

void gcmHashBlocks(_ovGcmContext &g, const unsigned char *blocks, size_t nblocks)
{
    if (g.clmul) {
        ghashClmulBlocks(g.X, g.hPow, blocks, nblocks);
        return;
    }
    for (size_t i = 0; i < nblocks; i++) {
        xor16(g.X, blocks + 16 * i);
        multiplyTables(g);
    }
}

bool gcmPrepareH(_ovGcmContext &g)
{
    g.clmul = clmulSelected();
    if (g.clmul) {
        ghashClmulPowers(g.H, g.hPow);
        return true;
    }
    if (!g.tables)
        g.tables = new (std::nothrow) _ovGcmContextTables;
    if (!g.tables)
        return false;
    buildTables(g);
    return true;
}

bool _ovCrypt::gcm_encrypt_setup(_ovCryptContext *ctx, _ovSymSettings &settings, LogBase &log)
{
    if (!needGcmCipher(*this, log))
        return false;
    settings.clearAuthTag();
    return gcmSetup(*this, ctx, settings, log);
}

bool _ovCrypt::gcm_decrypt_setup(_ovCryptContext *ctx, _ovSymSettings &settings, LogBase &log)
{
    if (!needGcmCipher(*this, log))
        return false;
    return gcmSetup(*this, ctx, settings, log);
}

bool _ovCrypt::gcm_encrypt_finalize(_ovCryptContext *ctx, _ovSymSettings &settings, LogBase &log)
{
    LogContextExitor logCtx(log, "gcm_encrypt_finalize", log.m_verbose);
    return needGcmCipher(*this, log) && gcmFinish(*this, true, ctx, settings, log);
}

bool _ovCrypt::gcm_decrypt_finalize(_ovCryptContext *ctx, _ovSymSettings &settings, LogBase &log)
{
    LogContextExitor logCtx(log, "gcm_decrypt_finalize", log.m_verbose);
    return needGcmCipher(*this, log) && gcmFinish(*this, false, ctx, settings, log);
}

bool gcm_process(_ovCrypt &c, bool encrypt, _ovCryptContext *ctx, _ovSymSettings &, const unsigned char *in, uint32_t n,
                 DataBuffer &out, LogBase &log)
{
    LogContextExitor logCtx(log, "gcm_process", log.m_verbose);
    if (n > 0 && !in) {
        log.logError("NULL input.");
        return false;
    }
    if (!ctx) {
        log.logError("No context for cipher mode");
        return false;
    }
    unsigned char *o = modeOutputSpace(out, n);
    if (!o) {
        log.logError("Unable to allocate GCM output buffer.");
        return false;
    }
    _ovGcmContext &g = ctx->m_gcm;
    if (g.bufLen > 16)
        return false;
    if (g.state == 1) {
        if (g.bufLen) {
            g.aadBits += 8ull * g.bufLen;
            gcmMultiplyH(g);
        }
        incrementY(g.Y);
        c.encryptOneBlock(g.Y, g.buffer);
        g.state = 2;
        g.bufLen = 0;
    } else if (g.state != 2) {
        return false;
    }

    uint32_t i = 0;
    auto byteStep = [&](uint32_t k) {
        const unsigned char ct = encrypt ? (unsigned char)(in[k] ^ g.buffer[g.bufLen]) : in[k];
        o[k] = (unsigned char)(in[k] ^ g.buffer[g.bufLen]);
        g.X[g.bufLen++] ^= ct;
    };
    while (i < n && g.bufLen != 0 && g.bufLen < 16)
        byteStep(i++);
    if (i < n && g.bufLen == 16) {
        gcmMultiplyH(g);
        g.textBits += 128;
        incrementY(g.Y);
        c.encryptOneBlock(g.Y, g.buffer);
        g.bufLen = 0;
    }
    // Whole blocks: the first uses the waiting keystream block, the rest counter blocks from
    // Y + 1 (interleaved with GHASH where the cipher offers it); afterwards buffer = E(Y) for
    // the next block.
    constexpr uint32_t kChunk = 1024;
    while (g.bufLen == 0 && n - i >= 16) {
        uint32_t nb = (n - i) / 16;
        nb = nb < kChunk ? nb : kChunk;
        const unsigned char *src = in + i;
        unsigned char *dst = o + i;
        for (int k = 0; k < 16; k++)
            dst[k] = (unsigned char)(src[k] ^ g.buffer[k]);
        gcmHashBlocks(g, encrypt ? dst : src, 1);
        incrementY(g.Y);
        if (nb > 1 && !c.gcmBlocks(g, src + 16, dst + 16, nb - 1, encrypt)) {
            if (!encrypt)
                gcmHashBlocks(g, src + 16, nb - 1);
            c.ctrBlocks(g.Y, src + 16, dst + 16, nb - 1, true);
            if (encrypt)
                gcmHashBlocks(g, dst + 16, nb - 1);
        }
        c.encryptOneBlock(g.Y, g.buffer);
        g.textBits += 128ull * nb;
        i += 16 * nb;
    }
    while (i < n)
        byteStep(i++);
    out.addToSize(n);
    return true;
}
