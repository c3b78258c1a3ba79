// libFuzzer target for segmented AES decryption in every mode and for the PKCS#7 check:
// whatever the input, no crash; whole-buffer and segment calls, the portable and the
// accelerated paths, and OpenSSL's libcrypto all reach the same verdict and the same bytes.
// Built by the ORVANE_FUZZ option as fuzz_Cipher; run with -max_len=4096.
#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "crypto/cipher/CipherCpu.h"
#include "crypto/cipher/CipherPadding.h"
#include "crypto/cipher/_ovCryptAes2.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

using namespace cipher;
using Bytes = std::vector<unsigned char>;

namespace {

void check(bool cond)
{
    if (!cond)
        std::abort();
}

// The plain, branching PKCS#7 rule the constant-time check must agree with.
uint32_t referencePad(const unsigned char *p, uint32_t n, uint32_t block)
{
    if (n == 0)
        return 0;
    const uint32_t d = p[n - 1];
    if (d == 0 || d > block || d > n)
        return 0;
    for (uint32_t i = 1; i <= d; i++)
        if (p[n - i] != d)
            return 0;
    return d;
}

struct Call {
    int mode;
    Bytes key, tweakKey, iv, tag, data;
    uint32_t seed;
};

void configure(_ovSymSettings &s, const Call &c)
{
    s.m_cipherMode = c.mode;
    s.m_keyLength = (int32_t)c.key.size() * 8;
    s.setSecretKey(c.key.data(), (uint32_t)c.key.size());
    s.setIv(c.iv.data(), (uint32_t)c.iv.size());
    s.setAuthTag(c.tag.data(), (uint32_t)c.tag.size());
    if (c.mode == kModeXts) {
        std::memcpy(s.m_xtsTweakKey, c.tweakKey.data(), c.tweakKey.size());
        s.m_xtsUseDataUnit = false;
        std::memcpy(s.m_xtsTweak, c.iv.data(), 16);
    }
}

bool wholeDecrypt(const Call &c, Bytes &out)
{
    _ovCryptAes2 aes;
    _ovSymSettings s;
    configure(s, c);
    DataBuffer in, o;
    in.append(c.data.data(), (uint32_t)c.data.size());
    LogNull log;
    const bool ok = aes.decryptAll(s, in, o, log);
    check(in.getSize() == c.data.size());
    out.assign(o.getData(), o.getData() + o.getSize());
    return ok;
}

// Segment calls in pieces chosen by the seed (whole blocks where the mode needs them); no
// unpadding. The tag check comes at the end for GCM.
bool segmentDecrypt(const Call &c, Bytes &out)
{
    _ovCryptAes2 aes;
    _ovSymSettings s;
    configure(s, c);
    _ovCryptContext ctx;
    LogNull log;
    ctx.loadIvFromSettings(16, s);
    aes.initCrypt(false, s, &ctx, log);
    bool ok = c.mode != kModeGcm || aes.gcm_decrypt_setup(&ctx, s, log);
    DataBuffer o;
    uint32_t seed = c.seed;
    const bool anyLength = c.mode == kModeCtr || c.mode == kModeGcm;
    for (size_t off = 0; ok && off < c.data.size();) {
        seed = seed * 1103515245u + 12345u;
        size_t k = anyLength ? 1 + (seed >> 16) % 100 : 16 * (1 + (seed >> 16) % 4);
        if (k > c.data.size() - off || (c.mode == kModeXts && c.data.size() - off - k < 16))
            k = c.data.size() - off;
        ok = aes.decryptSegment(&ctx, s, c.data.data() + off, (uint32_t)k, o, log);
        off += k;
    }
    if (ok && c.mode == kModeGcm) {
        if (c.data.empty())
            ok = aes.decryptSegment(&ctx, s, nullptr, 0, o, log);
        ok = ok && aes.gcm_decrypt_finalize(&ctx, s, log);
    }
    out.assign(o.getData(), o.getData() + o.getSize());
    return ok;
}

const EVP_CIPHER *peerCipher(int mode, size_t keyBytes)
{
    const int k = keyBytes == 16 ? 0 : keyBytes == 24 ? 1 : 2;
    switch (mode) {
    case kModeCbc: return (const EVP_CIPHER *[]){EVP_aes_128_cbc(), EVP_aes_192_cbc(), EVP_aes_256_cbc()}[k];
    case kModeEcb: return (const EVP_CIPHER *[]){EVP_aes_128_ecb(), EVP_aes_192_ecb(), EVP_aes_256_ecb()}[k];
    case kModeCfb: return (const EVP_CIPHER *[]){EVP_aes_128_cfb128(), EVP_aes_192_cfb128(), EVP_aes_256_cfb128()}[k];
    case kModeOfb: return (const EVP_CIPHER *[]){EVP_aes_128_ofb(), EVP_aes_192_ofb(), EVP_aes_256_ofb()}[k];
    case kModeCtr: return (const EVP_CIPHER *[]){EVP_aes_128_ctr(), EVP_aes_192_ctr(), EVP_aes_256_ctr()}[k];
    case kModeGcm: return (const EVP_CIPHER *[]){EVP_aes_128_gcm(), EVP_aes_192_gcm(), EVP_aes_256_gcm()}[k];
    case kModeXts: return keyBytes == 16 ? EVP_aes_128_xts() : keyBytes == 32 ? EVP_aes_256_xts() : nullptr;
    }
    return nullptr;
}

// The peer's verdict and bytes for the whole-buffer call; false when it has no opinion.
bool peerDecrypt(const Call &c, bool &ok, Bytes &out)
{
    const EVP_CIPHER *cipher = peerCipher(c.mode, c.key.size());
    if (!cipher || (c.mode == kModeXts && c.key == c.tweakKey))
        return false;
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    Bytes key = c.key;
    if (c.mode == kModeXts)
        key.insert(key.end(), c.tweakKey.begin(), c.tweakKey.end());
    EVP_DecryptInit_ex(ctx, cipher, nullptr, nullptr, nullptr);
    if (c.mode == kModeGcm)
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, (int)c.iv.size(), nullptr);
    EVP_DecryptInit_ex(ctx, nullptr, nullptr, key.data(), c.iv.data());
    out.assign(c.data.size() + 32, 0);
    int len = 0, fin = 0;
    ok = true;
    if (!c.data.empty() || c.mode == kModeGcm)
        ok = EVP_DecryptUpdate(ctx, out.data(), &len, c.data.data(), (int)c.data.size()) == 1;
    if (c.mode == kModeGcm)
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, const_cast<unsigned char *>(c.tag.data()));
    if (ok && (!c.data.empty() || c.mode == kModeGcm))
        ok = EVP_DecryptFinal_ex(ctx, out.data() + len, &fin) == 1;
    out.resize(ok ? (size_t)(len + fin) : 0);
    EVP_CIPHER_CTX_free(ctx);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    const int modes[] = {kModeCbc, kModeEcb, kModeCfb, kModeOfb, kModeCtr, kModeGcm, kModeXts};
    Call c;
    c.mode = modes[data[0] % 7];
    const size_t keyBytes = c.mode == kModeXts ? (data[1] & 1 ? 32 : 16) : 16 + 8 * (data[1] % 3);
    c.seed = data[2];
    const size_t ivBytes = c.mode == kModeGcm ? 1 + data[3] % 40 : 16;
    size_t pos = 4;
    auto take = [&](size_t n) {
        Bytes b(n, 0);
        for (size_t i = 0; i < n && pos < size; i++)
            b[i] = data[pos++];
        return b;
    };
    c.key = take(keyBytes);
    if (c.mode == kModeXts)
        c.tweakKey = take(keyBytes);
    c.iv = take(ivBytes);
    if (c.mode == kModeGcm)
        c.tag = take(16);
    c.data.assign(data + pos, data + size);

    // The padding check on the raw bytes, both block sizes.
    for (uint32_t block : {8u, 16u})
        check(pkcs7PadLength(c.data.data(), (uint32_t)c.data.size(), block) ==
              referencePad(c.data.data(), (uint32_t)c.data.size(), block));

    // Results per path: both paths must agree byte for byte.
    struct Outcome {
        bool wholeOk, segOk;
        Bytes whole, seg;
    };
    std::vector<Outcome> outcomes;
    // Paths: interleaved AES-NI/carry-less GCM, the same in two passes, portable.
    for (int path = 0; path < 3; path++) {
        if (path < 2 && !cpuHasAesNi())
            continue;
        cipherForcePortable(path == 2);
        cipherAllowStitchedGcm(path == 0);
        Bytes whole, seg;
        const bool wholeOk = wholeDecrypt(c, whole);
        const bool segOk = segmentDecrypt(c, seg);
        const bool aligned = c.data.size() % 16 == 0;
        switch (c.mode) {
        case kModeCbc:
        case kModeEcb:
            // Segments never unpad: the whole call is the segment result minus a valid pad.
            check(segOk == aligned);
            if (segOk && !seg.empty()) {
                const uint32_t pad = referencePad(seg.data(), (uint32_t)seg.size(), 16);
                check(wholeOk == (pad != 0));
                if (wholeOk)
                    check(whole == Bytes(seg.begin(), seg.end() - pad));
            }
            if (!wholeOk)
                check(whole.empty());
            break;
        case kModeCfb:
        case kModeOfb:
            check(wholeOk);
            check(segOk == aligned);
            if (segOk)
                check(whole == seg);
            break;
        default:
            check(wholeOk == segOk);
            if (wholeOk)
                check(whole == seg);
            else if (c.mode == kModeGcm)
                check(whole.empty());
        }
        bool peerOk = false;
        Bytes peer;
        if (!c.data.empty() && peerDecrypt(c, peerOk, peer)) {
            check(peerOk == wholeOk);
            if (peerOk)
                check(peer == whole);
        }
        outcomes.push_back({wholeOk, segOk, whole, seg});
    }
    for (const Outcome &o : outcomes)
        check(o.wholeOk == outcomes[0].wholeOk && o.segOk == outcomes[0].segOk && o.whole == outcomes[0].whole &&
              o.seg == outcomes[0].seg);
    cipherForcePortable(false);
    cipherAllowStitchedGcm(true);
    return 0;
}
