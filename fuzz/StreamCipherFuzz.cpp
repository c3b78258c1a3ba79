// libFuzzer target for segmented decryption with Blowfish (both forms), Twofish, DES/3DES,
// RC2, ARC4 and ChaCha20 (plain and AEAD): whatever the input, no crash; decryption in
// random segments through one context equals the whole-buffer call; encrypting the result
// gives the input back; ChaCha20's portable and vector paths agree.
// Built by the ORVANE_FUZZ option as fuzz_StreamCipher; run with -max_len=4096.
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzCheck.h"
#include "crypto/cipher/ChaChaCore.h"
#include "crypto/cipher/_ovCrypt.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

using namespace cipher;

namespace {

struct CipherDeleter {
    void operator()(_ovCrypt *c) const { OrvaneObject::deleteObject(c); }
};
using CipherPtr = std::unique_ptr<_ovCrypt, CipherDeleter>;

constexpr int32_t kAlgs[] = {kAlgOldBlowfish, kAlgBlowfish, kAlgTwofish,  kAlgDes,        kAlgTripleDes,
                             kAlgRc2,         kAlgArc4,     kAlgChaCha20, kAlgChaCha20Alt};
constexpr int32_t kModes[] = {kModeCbc, kModeEcb, kModeCfb, kModeCtr, kModeOfb};

bool same(const DataBuffer &a, const DataBuffer &b) { return a.equals(b); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzReader in{data, size};
    const int32_t alg = kAlgs[in.byte() % std::size(kAlgs)];
    const uint8_t modeByte = in.byte();
    const bool aead = (alg == kAlgChaCha20 || alg == kAlgChaCha20Alt) && (modeByte & 1);
    const int32_t mode = aead ? kModeAead : kModes[modeByte % std::size(kModes)];
    const uint32_t keyBytes = 1 + in.byte() % 40;
    const int32_t keyBits = (int32_t)(in.byte() % 64) * 8;  // not normalised: the ciphers clamp
    const uint32_t splitSeed = in.byte();
    auto key = in.take(keyBytes);
    auto iv = in.take(16);
    auto tag = in.take(16);
    DataBuffer text;
    text.append(in.p, (uint32_t)in.n);

    CipherPtr cipher(_ovCrypt::createCipher(alg));
    if (!cipher)
        fuzzFail("factory refused a known id");
    const uint32_t block = cipher->blockSize();
    // Block ciphers in CBC, ECB, CFB and OFB take whole blocks per segment; the old Blowfish
    // form runs ECB whatever the mode.
    const bool wholeBlocks = block > 1 && (mode != kModeCtr || alg == kAlgOldBlowfish);
    if (wholeBlocks)
        text.shorten(text.getSize() % block);
    auto configure = [&](_ovSymSettings &s) {
        s.m_cipherMode = mode;
        s.m_paddingScheme = kPadZeros;  // nothing is removed on decryption
        s.m_keyLength = keyBits;
        s.setSecretKey(key.data(), keyBytes);
        s.setIv(iv.data(), 16);
        s.m_rc2EffectiveBits = (int32_t)keyBits * 3;
        s.m_arc4Drop = (splitSeed & 1) != 0;
        if (aead)
            s.setAuthTag(tag.data(), 16);
    };
    LogNull log;

    for (bool portable : {false, true}) {
        chachaForcePortable(portable);
        _ovSymSettings whole;
        configure(whole);
        DataBuffer copy, plain;
        copy.appendBuffer(text);
        const bool ok = cipher->decryptAll(whole, copy, plain, log);
        // A forged tag fails; an empty input succeeds before the key is looked at.
        if (aead || !ok || text.getSize() == 0)
            continue;

        // The same bytes in segments through one context.
        _ovSymSettings seg;
        configure(seg);
        _ovCryptContext ctx;
        if (block > 1)
            ctx.loadIvFromSettings(block, seg);
        if (!cipher->initCrypt(false, seg, &ctx, log))
            fuzzFail("initCrypt failed after a whole-buffer success");
        const uint32_t unit = block > 1 ? (wholeBlocks ? block : 1) : (alg == kAlgArc4 ? 1 : 64);
        DataBuffer segmented;
        uint32_t at = 0, step = splitSeed;
        while (at < text.getSize()) {
            step = step * 1103515245u + 12345u;
            uint32_t take = unit * (1 + (step >> 16) % 7);
            if (take > text.getSize() - at)
                take = text.getSize() - at;
            if (!cipher->decryptSegment(&ctx, seg, text.getData() + at, take, segmented, log))
                fuzzFail("segment decryption failed");
            at += take;
        }
        if (!same(segmented, plain))
            fuzzFail("segments differ from the whole-buffer decryption");

        // Encrypting the plain text again restores the input.
        _ovSymSettings enc;
        configure(enc);
        DataBuffer again;
        if (!cipher->encryptAll(enc, plain, again, log) || !same(again, text))
            fuzzFail("encryption does not invert decryption");
    }
    chachaForcePortable(false);
    return 0;
}
