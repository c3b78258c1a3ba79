// CBC, ECB, CFB, OFB and CTR over any block cipher of the framework. Blocks are XORed in
// 64-bit words (byte order plays no part in an XOR) and written straight into the output's
// reserved room; the cipher's bulk functions let a pipelined core take many blocks at once.
#include "crypto/cipher/CipherModes.h"

#include <cstring>

#include "crypto/cipher/_ovCrypt.h"
#include "foundation/ByteOrder.h"
#include "foundation/SecureWipe.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

namespace {

inline void xorBlock(unsigned char *dst, const unsigned char *a, const unsigned char *b, uint32_t bs)
{
    for (uint32_t i = 0; i < bs; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        x ^= y;
        std::memcpy(dst + i, &x, 8);
    }
}

// Checks shared by CBC, CFB, OFB and ECB; 1 = go on, 0 = fail, 2 = done (empty input).
int commonChecks(_ovCrypt &c, const unsigned char *in, uint32_t n, LogBase &log, const char *nullMessage,
                 const char *lengthMessage)
{
    if (n == 0)
        return 2;
    if (!in) {
        log.logError(nullMessage);
        return 0;
    }
    if (c.blockSize() >= 2 && n % c.blockSize()) {
        log.logError(lengthMessage);
        return 0;
    }
    return 1;
}

bool needContext(_ovCryptContext *ctx, LogBase &log)
{
    if (ctx)
        return true;
    log.logError("No context for cipher mode");
    return false;
}

// The log texts of one direction of a chained mode.
struct ModeTexts {
    const char *nullInput;
    const char *notMultiple;
    const char *noOutput;
};

// The opening shared by the chained modes (CBC encryption, CFB, OFB): the input checks, a
// stream cipher handed its own function, the context and the output room. Null when the call is
// already finished, with its result in `result`; else room for n bytes at the end of out.
unsigned char *openChainedMode(_ovCrypt &c, _ovCryptContext *ctx, const unsigned char *in, uint32_t n, DataBuffer &out,
                               LogBase &log, bool encrypt, const ModeTexts &texts, bool &result)
{
    result = false;
    const int r = commonChecks(c, in, n, log, texts.nullInput, texts.notMultiple);
    if (r != 1) {
        result = r == 2;
        return nullptr;
    }
    if (c.blockSize() < 2) {
        result = encrypt ? c.streamEncrypt(ctx, in, n, out, log) : c.streamDecrypt(ctx, in, n, out, log);
        return nullptr;
    }
    if (!needContext(ctx, log))
        return nullptr;
    unsigned char *o = modeOutputSpace(out, n);
    if (!o)
        log.logError(texts.noOutput);
    return o;
}

}  // namespace

unsigned char *modeOutputSpace(DataBuffer &out, uint32_t n)
{
    const uint64_t want = (uint64_t)out.getSize() + n + 32;
    if (want > 0xFFFFFFFFu || !out.ensureBuffer((uint32_t)want))
        return nullptr;
    return out.getData() + out.getSize();
}

bool encryptCbcGeneric(_ovCrypt &c, _ovCryptContext *ctx, const unsigned char *in, uint32_t n, DataBuffer &out,
                       LogBase &log, const char *messageNotMultiple)
{
    bool result;
    unsigned char *o = openChainedMode(
        c, ctx, in, n, out, log, true,
        {"NULL passed to CBC encryptor", messageNotMultiple, "Unable to allocate CBC encrypt output buffer."}, result);
    if (!o)
        return result;
    const uint32_t bs = c.blockSize();
    const unsigned char *chain = ctx->m_chain;
    unsigned char tmp[16];
    for (uint32_t i = 0; i < n; i += bs) {
        xorBlock(tmp, in + i, chain, bs);
        c.encryptOneBlock(tmp, o + i);
        chain = o + i;
    }
    std::memmove(ctx->m_chain, chain, bs);
    secureWipe(tmp, sizeof tmp);
    out.addToSize(n);
    return true;
}

bool decryptCbc(_ovCrypt &c, _ovCryptContext *ctx, const unsigned char *in, uint32_t n, DataBuffer &out, LogBase &log)
{
    if (n == 0)
        return true;
    if (!in) {
        log.logError("NULL passed to CBC decryptor");
        return false;
    }
    if (c.blockSize() < 2)
        return c.streamDecrypt(ctx, in, n, out, log);
    if (n % c.blockSize()) {
        log.logError("CBC decrypt input not a multiple of the cipher block size.");
        log.logDataUint32("inputLen", n);
        log.logDataUint32("cipherBlockSize", c.blockSize());
        return false;
    }
    if (!needContext(ctx, log))
        return false;
    unsigned char *o = modeOutputSpace(out, n);
    if (!o) {
        log.logError("Unable to allocate CBC decrypt output buffer.");
        return false;
    }
    c.cbcDecryptBlocks(ctx->m_chain, in, o, n / c.blockSize());
    out.addToSize(n);
    return true;
}

bool encryptCfb(_ovCrypt &c, _ovCryptContext *ctx, const unsigned char *in, uint32_t n, DataBuffer &out, LogBase &log)
{
    bool result;
    unsigned char *o =
        openChainedMode(c, ctx, in, n, out, log, true,
                        {"NULL passed to CFB encryptor", "CFB input not a multiple of the cipher block size.",
                         "Unable to allocate CFB encrypt output buffer."},
                        result);
    if (!o)
        return result;
    const uint32_t bs = c.blockSize();
    unsigned char ks[16];
    const unsigned char *chain = ctx->m_chain;
    for (uint32_t i = 0; i < n; i += bs) {
        c.encryptOneBlock(chain, ks);
        xorBlock(o + i, in + i, ks, bs);
        chain = o + i;
    }
    std::memmove(ctx->m_chain, chain, bs);
    secureWipe(ks, sizeof ks);
    out.addToSize(n);
    return true;
}

bool decryptCfb(_ovCrypt &c, _ovCryptContext *ctx, const unsigned char *in, uint32_t n, DataBuffer &out, LogBase &log)
{
    bool result;
    unsigned char *o =
        openChainedMode(c, ctx, in, n, out, log, false,
                        {"NULL passed to CFB decryptor", "CFB decrypt input not a multiple of the cipher block size.",
                         "Unable to allocate CFB decrypt output buffer."},
                        result);
    if (!o)
        return result;
    // Every keystream block is E(previous ciphertext), so a batch is encrypted at once.
    const uint32_t bs = c.blockSize();
    constexpr uint32_t kBatch = 32;
    unsigned char ks[kBatch * 16];
    for (uint32_t i = 0; i < n;) {
        uint32_t k = (n - i) / bs < kBatch ? (n - i) / bs : kBatch;
        std::memcpy(ks, ctx->m_chain, bs);
        std::memcpy(ks + bs, in + i, (k - 1) * bs);
        c.encryptBlocks(ks, ks, k);
        for (uint32_t j = 0; j < k; j++)
            xorBlock(o + i + j * bs, in + i + j * bs, ks + j * bs, bs);
        std::memcpy(ctx->m_chain, in + i + (k - 1) * bs, bs);
        i += k * bs;
    }
    secureWipe(ks, sizeof ks);
    out.addToSize(n);
    return true;
}

static bool cryptOfb(_ovCrypt &c, _ovCryptContext *ctx, const unsigned char *in, uint32_t n, DataBuffer &out,
                     LogBase &log, bool encrypt)
{
    static const ModeTexts kEncrypt{"NULL passed to OFB encryptor",
                                    "OFB input not a multiple of the cipher block size.",
                                    "Unable to allocate OFB encrypt output buffer."};
    static const ModeTexts kDecrypt{"NULL passed to OFB decryptor",
                                    "OFB decrypt input not a multiple of the cipher block size.",
                                    "Unable to allocate OFB decrypt output buffer."};
    bool result;
    unsigned char *o = openChainedMode(c, ctx, in, n, out, log, encrypt, encrypt ? kEncrypt : kDecrypt, result);
    if (!o)
        return result;
    const uint32_t bs = c.blockSize();
    for (uint32_t i = 0; i < n; i += bs) {
        c.encryptOneBlock(ctx->m_chain, ctx->m_chain);
        xorBlock(o + i, in + i, ctx->m_chain, bs);
    }
    out.addToSize(n);
    return true;
}

bool encryptOfb(_ovCrypt &c, _ovCryptContext *ctx, const unsigned char *in, uint32_t n, DataBuffer &out, LogBase &log)
{
    return cryptOfb(c, ctx, in, n, out, log, true);
}

bool decryptOfb(_ovCrypt &c, _ovCryptContext *ctx, const unsigned char *in, uint32_t n, DataBuffer &out, LogBase &log)
{
    return cryptOfb(c, ctx, in, n, out, log, false);
}

static bool cryptEcb(_ovCrypt &c, const unsigned char *in, uint32_t n, DataBuffer &out, LogBase &log, bool encrypt)
{
    int r = commonChecks(c, in, n, log, encrypt ? "NULL passed to ECB encryptor" : "NULL passed to ECB decryptor",
                         encrypt ? "ECB input not a multiple of the cipher block size."
                                 : "ECB decrypt input not a multiple of the cipher block size.");
    if (r != 1)
        return r == 2;
    if (c.blockSize() < 2) {
        log.logError("ECB mode needs a block cipher.");
        return false;
    }
    unsigned char *o = modeOutputSpace(out, n);
    if (!o) {
        log.logError(encrypt ? "Unable to allocate ECB encrypt output buffer."
                             : "Unable to allocate ECB decrypt output buffer.");
        return false;
    }
    if (encrypt)
        c.encryptBlocks(in, o, n / c.blockSize());
    else
        c.decryptBlocks(in, o, n / c.blockSize());
    out.addToSize(n);
    return true;
}

bool encryptEcb(_ovCrypt &c, const unsigned char *in, uint32_t n, DataBuffer &out, LogBase &log)
{
    return cryptEcb(c, in, n, out, log, true);
}

bool decryptEcb(_ovCrypt &c, const unsigned char *in, uint32_t n, DataBuffer &out, LogBase &log)
{
    return cryptEcb(c, in, n, out, log, false);
}

static void incrementCounter(unsigned char *counter, uint32_t bs)
{
    for (uint32_t i = bs; i-- > 0;)
        if (++counter[i] != 0)
            break;
}

bool cryptCtr(_ovCrypt &c, _ovCryptContext *ctx, const unsigned char *in, uint32_t n, DataBuffer &out, LogBase &log)
{
    if (!in || n == 0)
        return true;
    if (!needContext(ctx, log))
        return false;
    const uint32_t bs = c.blockSize();
    if (bs < 2) {
        log.logError("CTR mode needs a block cipher.");
        return false;
    }
    unsigned char *o = modeOutputSpace(out, n);
    if (!o) {
        log.logError("Unable to allocate CTR mode output buffer.");
        return false;
    }
    CtrModeContext &k = ctx->m_ctr;
    uint32_t i = 0;
    while (i < n && k.position != 0) {
        o[i] = in[i] ^ k.keystream[k.position];
        k.position = (k.position + 1) % bs;
        i++;
    }
    if (uint32_t nb = (n - i) / bs) {
        c.ctrBlocks(k.counter, in + i, o + i, nb, false);
        i += nb * bs;
    }
    if (i < n) {
        c.encryptOneBlock(k.counter, k.keystream);
        incrementCounter(k.counter, bs);
        while (i < n) {
            o[i] = in[i] ^ k.keystream[k.position];
            k.position++;
            i++;
        }
    }
    out.addToSize(n);
    return true;
}

// ---- Base bulk operations of _ovCrypt ----

void _ovCrypt::encryptBlocks(const unsigned char *in, unsigned char *out, size_t nblocks)
{
    for (size_t i = 0; i < nblocks; i++)
        encryptOneBlock(in + i * m_blockSize, out + i * m_blockSize);
}

void _ovCrypt::decryptBlocks(const unsigned char *in, unsigned char *out, size_t nblocks)
{
    for (size_t i = 0; i < nblocks; i++)
        decryptOneBlock(in + i * m_blockSize, out + i * m_blockSize);
}

void _ovCrypt::ctrBlocks(unsigned char *counter, const unsigned char *in, unsigned char *out, size_t nblocks,
                         bool inc32)
{
    const uint32_t bs = m_blockSize;
    constexpr size_t kBatch = 16;
    unsigned char ks[kBatch * 16];
    while (nblocks) {
        size_t k = nblocks < kBatch ? nblocks : kBatch;
        for (size_t j = 0; j < k; j++) {
            std::memcpy(ks + j * bs, counter, bs);
            if (inc32)
                incrementCounter(counter + 12, 4);
            else
                incrementCounter(counter, bs);
        }
        encryptBlocks(ks, ks, k);
        for (size_t j = 0; j < k; j++)
            xorBlock(out + j * bs, in + j * bs, ks + j * bs, bs);
        in += k * bs;
        out += k * bs;
        nblocks -= k;
    }
    secureWipe(ks, sizeof ks);
}

bool _ovCrypt::gcmBlocks(_ovGcmContext &, const unsigned char *, unsigned char *, size_t, bool) { return false; }

void _ovCrypt::cbcDecryptBlocks(unsigned char *chain, const unsigned char *in, unsigned char *out, size_t nblocks)
{
    const uint32_t bs = m_blockSize;
    unsigned char tmp[16], saved[16];
    for (size_t i = 0; i < nblocks; i++) {
        std::memcpy(saved, in + i * bs, bs);  // in and out may be the same memory
        decryptOneBlock(saved, tmp);
        xorBlock(out + i * bs, tmp, chain, bs);
        std::memcpy(chain, saved, bs);
    }
    secureWipe(tmp, sizeof tmp);
}
