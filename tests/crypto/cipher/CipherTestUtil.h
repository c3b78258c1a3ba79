// Helpers shared by the cipher tests: hex, running a block of code on every AES/GHASH path
// (accelerated and forced portable), and driving one cipher call whole or in segments.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/TestSupport.h"

#include "crypto/cipher/CipherCpu.h"
#include "crypto/cipher/_ovCrypt.h"
#include "crypto/cipher/_ovSymSettings.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

namespace ciphertest {

using Bytes = std::vector<unsigned char>;

inline std::string hex(const unsigned char *p, size_t n) { return testsupport::toHex(p, n); }
inline std::string hex(const Bytes &b) { return hex(b.data(), b.size()); }
inline std::string hex(const DataBuffer &b) { return hex(b.getData(), b.getSize()); }

inline Bytes unhex(const std::string &s) { return testsupport::fromHex(s); }

inline Bytes asBytes(const DataBuffer &b) { return Bytes(b.getData(), b.getData() + b.getSize()); }

inline Bytes randomBytes(std::mt19937_64 &rng, size_t n)
{
    Bytes b(n);
    for (auto &c : b)
        c = (unsigned char)rng();
    return b;
}

// Runs fn() on every AES/GHASH path this CPU offers: the interleaved AES-NI/carry-less GCM,
// the same instructions in separate passes, and the portable code.
template <class Fn>
void onEveryPath(Fn fn)
{
    const struct {
        const char *name;
        bool portable, stitched;
    } paths[] = {{"accelerated path", false, true},
                 {"accelerated path, GCM in two passes", false, false},
                 {"portable path", true, true}};
    for (const auto &p : paths) {
        if (!p.portable && !cpuHasAesNi() && !cpuHasClmul())
            continue;
        SCOPED_TRACE(p.name);
        cipherForcePortable(p.portable);
        cipherAllowStitchedGcm(p.stitched);
        fn();
    }
    cipherForcePortable(false);
    cipherAllowStitchedGcm(true);
}

// One AES call's parameters.
struct AesCall {
    int mode = cipher::kModeCbc;
    Bytes key, iv, aad, tag;
    int padding = cipher::kPadPkcs7;
    bool ivGiven = true;
    // XTS: the second key half and either a data-unit number or an explicit tweak.
    Bytes tweakKey, tweak;
};

inline void configure(_ovSymSettings &s, const AesCall &c)
{
    s.m_cipherMode = c.mode;
    s.m_paddingScheme = c.padding;
    s.setKeyLength((int32_t)c.key.size() * 8, cipher::kAlgAes);
    s.setSecretKey(c.key.data(), (uint32_t)c.key.size());
    if (c.ivGiven)
        s.setIv(c.iv.data() ? c.iv.data() : reinterpret_cast<const unsigned char *>(""), (uint32_t)c.iv.size());
    s.m_aad.append(c.aad.data(), (uint32_t)c.aad.size());
    s.setAuthTag(c.tag.data(), (uint32_t)c.tag.size());
    if (c.mode == cipher::kModeXts) {
        std::copy(c.tweakKey.begin(), c.tweakKey.end(), s.m_xtsTweakKey);
        s.m_xtsUseDataUnit = false;
        std::copy(c.tweak.begin(), c.tweak.end(), s.m_xtsTweak);
    }
}

struct Result {
    bool ok = false;
    Bytes data, tag;
};

// Whole-buffer call through the framework.
inline Result aesWhole(bool encrypt, const AesCall &c, const Bytes &input)
{
    _ovCrypt *aes = _ovCrypt::createCipher(cipher::kAlgAes);
    _ovSymSettings s;
    configure(s, c);
    DataBuffer in, out;
    in.append(input.data(), (uint32_t)input.size());
    LogNull log;
    Result r;
    r.ok = encrypt ? aes->encryptAll(s, in, out, log) : aes->decryptAll(s, in, out, log);
    EXPECT_EQ(input.size(), in.getSize()) << "the caller's input keeps its length";
    r.data = asBytes(out);
    r.tag = asBytes(s.authTag());
    OrvaneObject::deleteObject(aes);
    return r;
}

// Segment calls through one kept context, in pieces cut at random points (whole blocks for
// the modes that need them); GCM is set up and finalised around them.
inline Result aesSegments(bool encrypt, const AesCall &c, const Bytes &input, std::mt19937_64 &rng)
{
    _ovCrypt *aes = _ovCrypt::createCipher(cipher::kAlgAes);
    _ovSymSettings s;
    configure(s, c);
    _ovCryptContext ctx;
    LogNull log;
    Result r;
    ctx.loadIvFromSettings(16, s);
    EXPECT_TRUE(aes->initCrypt(encrypt, s, &ctx, log));
    r.ok = true;
    if (c.mode == cipher::kModeGcm)
        r.ok = encrypt ? aes->gcm_encrypt_setup(&ctx, s, log) : aes->gcm_decrypt_setup(&ctx, s, log);
    const bool anyLength = c.mode == cipher::kModeCtr || c.mode == cipher::kModeGcm;
    DataBuffer out;
    size_t off = 0;
    while (r.ok && off < input.size()) {
        size_t k = 1 + rng() % 70;
        if (!anyLength)
            k = 16 * (1 + rng() % 5);
        if (k > input.size() - off || (c.mode == cipher::kModeXts && input.size() - off - k < 16))
            k = input.size() - off;
        r.ok = encrypt ? aes->encryptSegment(&ctx, s, input.data() + off, (uint32_t)k, out, log)
                       : aes->decryptSegment(&ctx, s, input.data() + off, (uint32_t)k, out, log);
        off += k;
    }
    if (r.ok && c.mode == cipher::kModeGcm) {
        if (input.empty())
            r.ok = aes->encryptSegment(&ctx, s, nullptr, 0, out, log);
        r.ok = r.ok && (encrypt ? aes->gcm_encrypt_finalize(&ctx, s, log) : aes->gcm_decrypt_finalize(&ctx, s, log));
    }
    r.data = asBytes(out);
    r.tag = asBytes(s.authTag());
    OrvaneObject::deleteObject(aes);
    return r;
}

}  // namespace ciphertest
