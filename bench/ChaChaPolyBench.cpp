// chacha20-poly1305 sealing and opening of 16 KiB and 64 MiB: our cipher through the segment
// calls a record layer makes on its kept context (key and nonce set-up, AAD, one segment, tag
// written or checked) against OpenSSL's EVP interface on the same input in the same
// iteration; time_ratio = ours / peer.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstring>
#include <random>
#include <vector>

#include "BenchPair.h"
#include "crypto/cipher/_ovCrypt.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

namespace {

void BM_ChaCha20Poly1305Seal(benchmark::State &state)
{
    const size_t n = (size_t)state.range(0);
    std::vector<unsigned char> plain(n), key(32), nonce(12), aad(13);
    std::mt19937 rng(7);
    for (auto *v : {&plain, &key, &nonce, &aad})
        for (auto &b : *v)
            b = (unsigned char)rng();
    _ovCrypt *cipher = _ovCrypt::createCipher(cipher::kAlgChaCha20);
    DataBuffer out;
    // Both outputs are touched before timing, so neither pays first-use page faults.
    std::memset(out.getAppendPtr((uint32_t)n + 64), 0, n + 64);
    LogNull log;
    std::vector<unsigned char> peerOut(n + 16), ourTag(16);
    EVP_CIPHER_CTX *evp = EVP_CIPHER_CTX_new();
    _ovSymSettings s;
    s.m_cipherMode = cipher::kModeAead;
    s.setSecretKey(key.data(), 32);
    s.m_aad.append(aad.data(), (uint32_t)aad.size());
    _ovCryptContext ctx;
    auto ours = [&] {
        s.setIv(nonce.data(), 12);
        out.clear();
        const bool ok = cipher->initCrypt(true, s, &ctx, log) && cipher->aead_encrypt_setup(&ctx, s, log) &&
                        cipher->encryptSegment(&ctx, s, plain.data(), (uint32_t)n, out, log) &&
                        cipher->aead_encrypt_finalize(&ctx, s, log) && s.authTag().getSize() == 16;
        if (ok)
            std::memcpy(ourTag.data(), s.authTag().getData(), 16);
        return ok;
    };
    unsigned char peerTag[16];
    auto peer = [&] {
        int len = 0, fin = 0;
        return EVP_EncryptInit_ex(evp, EVP_chacha20_poly1305(), nullptr, key.data(), nonce.data()) == 1 &&
               EVP_EncryptUpdate(evp, nullptr, &len, aad.data(), (int)aad.size()) == 1 &&
               EVP_EncryptUpdate(evp, peerOut.data(), &len, plain.data(), (int)n) == 1 &&
               EVP_EncryptFinal_ex(evp, peerOut.data() + len, &fin) == 1 &&
               EVP_CIPHER_CTX_ctrl(evp, EVP_CTRL_AEAD_GET_TAG, 16, peerTag) == 1 &&
               std::memcmp(peerTag, ourTag.data(), 16) == 0;
    };
    // The whole outputs are compared once, outside the timing.
    if (!ours() || !peer() || std::memcmp(peerOut.data(), out.getData(), n) != 0) {
        state.SkipWithError("ours and the peer differ");
        EVP_CIPHER_CTX_free(evp);
        OrvaneObject::deleteObject(cipher);
        return;
    }
    runPair(state, (double)n, "openssl", ours, peer);
    EVP_CIPHER_CTX_free(evp);
    OrvaneObject::deleteObject(cipher);
}
BENCHMARK(BM_ChaCha20Poly1305Seal)->Arg(16 << 10)->Arg(64 << 20)->Unit(benchmark::kMicrosecond);

void BM_ChaCha20Poly1305Open(benchmark::State &state)
{
    const size_t n = (size_t)state.range(0);
    std::vector<unsigned char> plain(n), sealed(n), key(32), nonce(12), aad(13), tag(16);
    std::mt19937 rng(8);
    for (auto *v : {&plain, &key, &nonce, &aad})
        for (auto &b : *v)
            b = (unsigned char)rng();
    EVP_CIPHER_CTX *evp = EVP_CIPHER_CTX_new();
    int len = 0, fin = 0;
    EVP_EncryptInit_ex(evp, EVP_chacha20_poly1305(), nullptr, key.data(), nonce.data());
    EVP_EncryptUpdate(evp, nullptr, &len, aad.data(), (int)aad.size());
    EVP_EncryptUpdate(evp, sealed.data(), &len, plain.data(), (int)n);
    EVP_EncryptFinal_ex(evp, sealed.data() + len, &fin);
    EVP_CIPHER_CTX_ctrl(evp, EVP_CTRL_AEAD_GET_TAG, 16, tag.data());
    _ovCrypt *cipher = _ovCrypt::createCipher(cipher::kAlgChaCha20);
    DataBuffer out;
    std::memset(out.getAppendPtr((uint32_t)n + 64), 0, n + 64);
    std::vector<unsigned char> peerOut(n + 16);
    LogNull log;
    _ovSymSettings s;
    s.m_cipherMode = cipher::kModeAead;
    s.setSecretKey(key.data(), 32);
    s.m_aad.append(aad.data(), (uint32_t)aad.size());
    _ovCryptContext ctx;
    auto ours = [&] {
        s.setIv(nonce.data(), 12);
        s.setAuthTag(tag.data(), 16);
        out.clear();
        return cipher->initCrypt(false, s, &ctx, log) && cipher->aead_decrypt_setup(&ctx, s, log) &&
               cipher->decryptSegment(&ctx, s, sealed.data(), (uint32_t)n, out, log) &&
               cipher->aead_decrypt_finalize(&ctx, s, log);
    };
    auto peer = [&] {
        int l = 0, f = 0;
        return EVP_DecryptInit_ex(evp, EVP_chacha20_poly1305(), nullptr, key.data(), nonce.data()) == 1 &&
               EVP_DecryptUpdate(evp, nullptr, &l, aad.data(), (int)aad.size()) == 1 &&
               EVP_DecryptUpdate(evp, peerOut.data(), &l, sealed.data(), (int)n) == 1 &&
               EVP_CIPHER_CTX_ctrl(evp, EVP_CTRL_AEAD_SET_TAG, 16, tag.data()) == 1 &&
               EVP_DecryptFinal_ex(evp, peerOut.data() + l, &f) == 1;
    };
    // Both plain texts are compared once, outside the timing.
    if (!ours() || !peer() || std::memcmp(out.getData(), plain.data(), n) != 0 ||
        std::memcmp(peerOut.data(), plain.data(), n) != 0) {
        state.SkipWithError("ours and the peer differ");
        EVP_CIPHER_CTX_free(evp);
        OrvaneObject::deleteObject(cipher);
        return;
    }
    runPair(state, (double)n, "openssl", ours, peer);
    EVP_CIPHER_CTX_free(evp);
    OrvaneObject::deleteObject(cipher);
}
BENCHMARK(BM_ChaCha20Poly1305Open)->Arg(16 << 10)->Arg(64 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace
