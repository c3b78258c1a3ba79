// ARC4: the published key scheduling over a key of key-length / 8 bytes (1 to 256), and the
// generator run in place over the bytes appended to the output.
#include "crypto/cipher/_ovCryptArc4.h"

#include <cstring>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/SecureWipe.h"

namespace {

enum : int32_t { kMaxKeyBytes = 256 };

void generate(_ovArc4Context &st, unsigned char *p, size_t n)
{
    uint32_t i = st.x, j = st.y;
    uint32_t *S = st.S;
    for (size_t k = 0; k < n; k++) {
        i = (i + 1) & 0xff;
        j = (j + S[i]) & 0xff;
        const uint32_t t = S[i];
        S[i] = S[j];
        S[j] = t;
        p[k] ^= (unsigned char)S[(S[i] + S[j]) & 0xff];
    }
    st.x = i;
    st.y = j;
}

}  // namespace

bool _ovCryptArc4::initCrypt(bool, _ovSymSettings &settings, _ovCryptContext *ctx, LogBase &log)
{
    LogContextExitor logCtx(log, "initCrypt_arc4");
    if (!ctx) {
        log.logError("ARC4 needs context for initialization.");
        return false;
    }
    int32_t n = settings.m_keyLength / 8;
    if (n < 1)
        n = settings.m_keyLength < 0 ? kMaxKeyBytes : 1;
    if (n > kMaxKeyBytes)
        n = kMaxKeyBytes;
    unsigned char key[kMaxKeyBytes] = {};
    const uint32_t have = settings.secretKeySize();
    if (have)
        std::memcpy(key, settings.secretKeyBytes(), have < (uint32_t)n ? have : (uint32_t)n);
    _ovArc4Context &st = ctx->m_stream;
    for (uint32_t k = 0; k < 256; k++)
        st.S[k] = k;
    uint32_t j = 0;
    for (uint32_t k = 0; k < 256; k++) {
        j = (j + st.S[k] + key[k % (uint32_t)n]) & 0xff;
        const uint32_t t = st.S[k];
        st.S[k] = st.S[j];
        st.S[j] = t;
    }
    st.x = st.y = 0;
    secureWipe(key, sizeof key);
    if (settings.m_arc4Drop) {
        unsigned char scratch[kDropBytes] = {};
        generate(st, scratch, sizeof scratch);
        secureWipe(scratch, sizeof scratch);
    }
    return true;
}

bool _ovCryptArc4::streamEncrypt(_ovCryptContext *ctx, const unsigned char *in, uint32_t n, DataBuffer &out,
                                 LogBase &log)
{
    if (n == 0)
        return true;
    if (!in)
        return false;
    if (!ctx) {
        log.logError("Context missing for stream encryption.");
        return false;
    }
    const uint32_t start = out.getSize();
    if (!out.append(in, n))
        return false;
    generate(ctx->m_stream, out.getData() + start, n);
    return true;
}

bool _ovCryptArc4::streamDecrypt(_ovCryptContext *ctx, const unsigned char *in, uint32_t n, DataBuffer &out,
                                 LogBase &log)
{
    return streamEncrypt(ctx, in, n, out, log);
}
