// ChaCha20 state set-up, the stream worker (whole blocks through the chosen block path, a
// final partial block through a local copy) and the AEAD set-up and tag.
#include "crypto/cipher/_ovCryptChaCha.h"

#include <cstring>

#include "crypto/cipher/ChaChaCore.h"
#include "foundation/ByteOrder.h"
#include "foundation/ConstantTime.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/SecureWipe.h"

using namespace cipher;

namespace {

enum : uint32_t {
    kBlock = 64,
    kTag = 16,
    kAeadKeyBytes = 32,
    kNonce96Bytes = 12,
    kNonce64Bytes = 8,
    kStitchBlocks = 256,  // 16 KiB pieces: cipher and authenticator meet the same cached bytes
};

// Words 0..11: the constant and the key (a 16-byte key is used twice).
void loadKeyWords(uint32_t st[16], const unsigned char *key, uint32_t keyBytes)
{
    const char *constant = keyBytes == 32 ? "expand 32-byte k" : "expand 16-byte k";
    for (int i = 0; i < 4; i++)
        st[i] = load32le((const unsigned char *)constant + 4 * i);
    for (int i = 0; i < 8; i++)
        st[4 + i] = load32le(key + 4 * (i % (keyBytes / 4)));
}

const unsigned char kZeros[kTag] = {};

// The settings zero-fill every IV to 16 bytes; a shorter nonce than given must not pass as a
// zero-extended one, so the length the caller gave decides.
uint32_t givenIvBytes(const _ovSymSettings &s)
{
    const uint32_t stored = s.m_iv.getSize();
    return s.m_ivLength && s.m_ivLength < stored ? s.m_ivLength : stored;
}

}  // namespace

bool _ovCryptChaCha::initCrypt(bool, _ovSymSettings &settings, _ovCryptContext *ctx, LogBase &log)
{
    if (settings.m_cipherMode == kModeAead)
        settings.m_initialCounter = 1;  // block 0 gives the Poly1305 key
    if (!ctx) {
        log.logError("chacha20 needs context for initialization.");
        return false;
    }
    const uint32_t keyBytes = settings.secretKeySize();
    if (keyBytes != 16 && keyBytes != 32) {
        log.logError("ChaCha20 needs 256-bit or 128-bit secret key.");
        return false;
    }
    uint32_t *st = ctx->m_stream.S;
    loadKeyWords(st, settings.secretKeyBytes(), keyBytes);
    const unsigned char *iv = settings.m_iv.getData();
    const uint32_t ivBytes = givenIvBytes(settings);
    if (m_nonceBits == 96) {
        if (ivBytes < kNonce96Bytes) {
            log.logError("ChaCha20 needs an 12-byte IV.");
            return false;
        }
        st[12] = settings.m_initialCounter;
        for (int i = 0; i < 3; i++)
            st[13 + i] = load32le(iv + 4 * i);
    } else {
        if (ivBytes < kNonce64Bytes) {
            log.logError("ChaCha needs an 8-byte IV.");
            return false;
        }
        const int64_t counter = (int32_t)settings.m_initialCounter;  // sign-extended
        st[12] = (uint32_t)counter;
        st[13] = (uint32_t)((uint64_t)counter >> 32);
        st[14] = load32le(iv);
        st[15] = load32le(iv + 4);
    }
    return true;
}

bool _ovCryptChaCha::crypt(bool encrypt, _ovCryptContext *ctx, const unsigned char *in, uint32_t n, DataBuffer &out)
{
    if (n == 0)
        return true;
    if (!in || !ctx)
        return false;
    unsigned char *dest = out.getAppendPtr(n);
    if (!dest)
        return false;
    uint32_t *st = ctx->m_stream.S;
    const uint32_t whole = n / kBlock;
    if (m_aeadActive) {
        m_aeadCount += n;
        // Stitched: cipher and authenticator in one pass where the IFMA lanes are chosen; else
        // each piece is authenticated (cipher text, before decryption or after encryption)
        // while it is still in the cache.
        uint32_t done = 0;
        const uint32_t fused = whole - whole % 16;
        if (fused && m_poly.chachaStitched(st, in, dest, fused, encrypt))
            done = fused;
        while (done < whole) {
            const uint32_t blocks = whole - done < kStitchBlocks ? whole - done : kStitchBlocks;
            const size_t at = (size_t)done * kBlock, len = (size_t)blocks * kBlock;
            if (!encrypt)
                m_poly.update(in + at, len);
            chachaXorBlocks(st, in + at, dest + at, blocks);
            if (encrypt)
                m_poly.update(dest + at, len);
            done += blocks;
        }
        if (!encrypt)
            m_poly.update(in + (size_t)whole * kBlock, n % kBlock);
    } else {
        chachaXorBlocks(st, in, dest, whole);
    }
    const uint32_t rest = n % kBlock;
    if (rest) {
        // Only the counter survives the call: the unused keystream of this block is dropped.
        unsigned char block[kBlock];
        chachaBlock(st, block);
        const uint32_t at = whole * kBlock;
        for (uint32_t i = 0; i < rest; i++)
            dest[at + i] = in[at + i] ^ block[i];
        chachaAdvanceCounter(st, 1);
        secureWipe(block, sizeof block);
    }
    if (m_aeadActive && encrypt)
        m_poly.update(dest + (size_t)whole * kBlock, rest);
    out.addToSize(n);
    return true;
}

bool _ovCryptChaCha::streamEncrypt(_ovCryptContext *ctx, const unsigned char *in, uint32_t n, DataBuffer &out,
                                   LogBase &)
{
    return crypt(true, ctx, in, n, out);
}

bool _ovCryptChaCha::streamDecrypt(_ovCryptContext *ctx, const unsigned char *in, uint32_t n, DataBuffer &out,
                                   LogBase &)
{
    return crypt(false, ctx, in, n, out);
}

bool _ovCryptChaCha::aead_encrypt_setup(_ovCryptContext *, _ovSymSettings &settings, LogBase &log)
{
    const uint32_t keyBytes = settings.secretKeySize();
    if (settings.m_keyLength != 256 || keyBytes != kAeadKeyBytes) {
        log.logError("chacha20_poly1305_aead key must be 256-bits.");
        return false;
    }
    settings.m_initialCounter = 0;
    // Exactly the 12 bytes given: a longer nonce cut to 12 would let two different nonces give
    // one keystream and one Poly1305 key, and a zero-filled short one a predictable nonce.
    const uint32_t ivBytes = settings.m_ivLength;
    if (ivBytes != kNonce96Bytes || settings.m_iv.getSize() < kNonce96Bytes) {
        log.logError("initAeadState failed.");
        log.logDataInt("secretKeySize", (int32_t)keyBytes);
        log.logDataInt("ivSize", (int32_t)ivBytes);
        return false;
    }
    uint32_t st[16];
    loadKeyWords(st, settings.secretKeyBytes(), kAeadKeyBytes);
    st[12] = 0;
    for (int i = 0; i < 3; i++)
        st[13 + i] = load32le(settings.m_iv.getData() + 4 * i);
    unsigned char block[kBlock];
    chachaBlock(st, block);
    m_poly.init(block);
    secureWipe(st, sizeof st);
    secureWipe(block, sizeof block);
    const uint32_t aad = settings.m_aad.getSize();
    m_poly.update(settings.m_aad.getData(), aad);
    if (aad % kTag)
        m_poly.update(kZeros, kTag - aad % kTag);
    m_aeadActive = true;
    m_aeadCount = 0;
    return true;
}

bool _ovCryptChaCha::aead_decrypt_setup(_ovCryptContext *ctx, _ovSymSettings &settings, LogBase &log)
{
    return aead_encrypt_setup(ctx, settings, log);
}

void _ovCryptChaCha::computeTag(const _ovSymSettings &settings, unsigned char tag[16])
{
    if (m_aeadCount % kTag)
        m_poly.update(kZeros, kTag - m_aeadCount % kTag);
    unsigned char lengths[16];
    store64le(lengths, settings.m_aad.getSize());
    store64le(lengths + 8, m_aeadCount);
    m_poly.update(lengths, sizeof lengths);
    m_poly.final(tag);
}

bool _ovCryptChaCha::aead_encrypt_finalize(_ovCryptContext *, _ovSymSettings &settings, LogBase &)
{
    unsigned char tag[kTag];
    computeTag(settings, tag);
    const bool ok = settings.setAuthTag(tag, kTag);
    secureWipe(tag, sizeof tag);
    return ok;
}

bool _ovCryptChaCha::aead_decrypt_finalize(_ovCryptContext *, _ovSymSettings &settings, LogBase &log)
{
    unsigned char tag[kTag];
    computeTag(settings, tag);
    const DataBuffer &expected = settings.authTag();
    const bool ok = expected.getSize() == kTag && constantTimeEqual(tag, expected.getData(), kTag);
    secureWipe(tag, sizeof tag);
    if (ok)
        return true;
    log.logError("AEAD chacha20_poly1305 decrypt authentication tag not equal to the expected value.");
    // The computed tag is not logged: it would authenticate this cipher text for a log reader.
    log.logDataBufferHex("expectedTag", expected);
    return false;
}
