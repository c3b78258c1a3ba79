// XTS (IEEE 1619) for AES: whole blocks are whitened with the running tweak and run through
// the cipher in batches; a partial last block is handled by ciphertext stealing and ends
// the data unit.
#include <cstring>

#include "crypto/cipher/CipherModes.h"
#include "crypto/cipher/_ovCrypt.h"
#include "foundation/ByteOrder.h"
#include "foundation/SecureWipe.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

void xtsDoubleTweak(unsigned char tweak[16])
{
    const uint64_t lo = load64le(tweak), hi = load64le(tweak + 8);
    store64le(tweak, (lo << 1) ^ ((hi >> 63) ? 0x87 : 0));
    store64le(tweak + 8, (hi << 1) | (lo >> 63));
}

namespace {

inline void xor16(unsigned char *dst, const unsigned char *a, const unsigned char *b)
{
    for (int i = 0; i < 16; i++)
        dst[i] = (unsigned char)(a[i] ^ b[i]);
}

// The checks, the context and the output room of both directions; nullptr (logged) on failure.
unsigned char *xtsStart(_ovCrypt &c, _ovCryptContext *ctx, const unsigned char *in, uint32_t n, DataBuffer &out,
                        LogBase &log, bool encrypt)
{
    if (!in) {
        log.logError(encrypt ? "NULL passed to XTS encryptor" : "NULL passed to XTC decryptor");
        return nullptr;
    }
    if (c.algorithmId() != cipher::kAlgAes) {
        log.logError("XTS mode is only possible with AES encryption.");
        return nullptr;
    }
    if (n < 16) {
        log.logError("XTS mode requires at least 1 full block (16 bytes or more)");
        return nullptr;
    }
    if (!ctx) {
        log.logError("No context for cipher mode");
        return nullptr;
    }
    unsigned char *o = modeOutputSpace(out, n);
    if (!o)
        log.logError(encrypt ? "Unable to allocate XTC encrypt output buffer."
                             : "Unable to allocate XTC decrypt output buffer.");
    return o;
}

// Whole blocks through the running tweak: out = C(in ^ T) ^ T, T doubled after each block.
void xtsWholeBlocks(_ovCrypt &c, unsigned char tweak[16], const unsigned char *in, unsigned char *out, uint32_t nblocks,
                    bool encrypt)
{
    constexpr uint32_t kBatch = 32;
    unsigned char tweaks[kBatch * 16];
    unsigned char buf[kBatch * 16];
    while (nblocks) {
        const uint32_t k = nblocks < kBatch ? nblocks : kBatch;
        for (uint32_t j = 0; j < k; j++) {
            std::memcpy(tweaks + 16 * j, tweak, 16);
            xor16(buf + 16 * j, in + 16 * j, tweak);
            xtsDoubleTweak(tweak);
        }
        if (encrypt)
            c.encryptBlocks(buf, buf, k);
        else
            c.decryptBlocks(buf, buf, k);
        for (uint32_t j = 0; j < k; j++)
            xor16(out + 16 * j, buf + 16 * j, tweaks + 16 * j);
        in += 16 * k, out += 16 * k, nblocks -= k;
    }
    secureWipe(buf, sizeof buf);
    secureWipe(tweaks, sizeof tweaks);
}

}  // namespace

bool encryptXts(_ovCrypt &c, _ovCryptContext *ctx, const unsigned char *in, uint32_t n, DataBuffer &out, LogBase &log)
{
    if (n == 0)
        return true;
    unsigned char *o = xtsStart(c, ctx, in, n, out, log, true);
    if (!o)
        return false;
    const uint32_t m = n / 16, r = n % 16;
    unsigned char *t = ctx->m_xtsTweak;
    xtsWholeBlocks(c, t, in, o, r ? m - 1 : m, true);
    if (r) {
        const uint32_t last = 16 * (m - 1);
        unsigned char cc[16], pp[16];
        xor16(cc, in + last, t);
        c.encryptOneBlock(cc, cc);
        xor16(cc, cc, t);
        xtsDoubleTweak(t);
        std::memcpy(pp, in + last + 16, r);
        std::memcpy(pp + r, cc + r, 16 - r);
        std::memcpy(o + last + 16, cc, r);
        xor16(pp, pp, t);
        c.encryptOneBlock(pp, pp);
        xor16(o + last, pp, t);
        secureWipe(pp, sizeof pp);
        secureWipe(cc, sizeof cc);
    }
    out.addToSize(n);
    return true;
}

bool decryptXts(_ovCrypt &c, _ovCryptContext *ctx, const unsigned char *in, uint32_t n, DataBuffer &out, LogBase &log)
{
    if (n == 0)
        return true;
    unsigned char *o = xtsStart(c, ctx, in, n, out, log, false);
    if (!o)
        return false;
    const uint32_t m = n / 16, r = n % 16;
    unsigned char *t = ctx->m_xtsTweak;
    xtsWholeBlocks(c, t, in, o, r ? m - 1 : m, false);
    if (r) {
        const uint32_t last = 16 * (m - 1);
        unsigned char t2[16], pp[16], cc[16];
        std::memcpy(t2, t, 16);
        xtsDoubleTweak(t2);
        xor16(pp, in + last, t2);
        c.decryptOneBlock(pp, pp);
        xor16(pp, pp, t2);
        std::memcpy(cc, in + last + 16, r);
        std::memcpy(cc + r, pp + r, 16 - r);
        std::memcpy(o + last + 16, pp, r);
        xor16(cc, cc, t);
        c.decryptOneBlock(cc, cc);
        xor16(o + last, cc, t);
        secureWipe(pp, sizeof pp);
        secureWipe(cc, sizeof cc);
        secureWipe(t2, sizeof t2);
    }
    out.addToSize(n);
    return true;
}
