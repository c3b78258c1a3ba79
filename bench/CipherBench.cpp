// AES throughput against OpenSSL's libcrypto EVP on the same buffer in the same iteration:
// GCM sealing and opening (128- and 256-bit keys), CBC decryption and CTR with 256-bit keys.
// Each pass keys the cipher and runs one message, as a record layer does; time_ratio =
// ours/peer. Key set-up alone (both directions, as ours always makes) is timed apart, on the
// chosen core and forced portable.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstring>
#include <random>
#include <vector>

#include "BenchPair.h"
#include "crypto/cipher/CipherCpu.h"
#include "crypto/cipher/_ovCryptAes2.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

namespace {

const std::vector<unsigned char> &input(size_t n)
{
    static std::vector<unsigned char> buf;
    if (buf.size() < n) {
        std::mt19937_64 rng(7);
        buf.resize(n);
        for (auto &b : buf)
            b = (unsigned char)rng();
    }
    return buf;
}

enum class Kind { Gcm128, Gcm256, Gcm128Open, Gcm256Open, CbcDecrypt256, Ctr256 };

const EVP_CIPHER *peerCipher(Kind k)
{
    switch (k) {
    case Kind::Gcm128:
    case Kind::Gcm128Open: return EVP_aes_128_gcm();
    case Kind::Gcm256:
    case Kind::Gcm256Open: return EVP_aes_256_gcm();
    case Kind::CbcDecrypt256: return EVP_aes_256_cbc();
    case Kind::Ctr256: return EVP_aes_256_ctr();
    }
    return nullptr;
}

void BM_Aes(benchmark::State &state, Kind kind)
{
    const size_t n = (size_t)state.range(0);
    const unsigned char *p = input(n).data();
    const unsigned char key[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
    const unsigned char iv[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2};
    const unsigned char aad[13] = {23, 3, 3};
    const int keyBits = kind == Kind::Gcm128 || kind == Kind::Gcm128Open ? 128 : 256;
    const bool open = kind == Kind::Gcm128Open || kind == Kind::Gcm256Open;
    const bool gcm = open || kind == Kind::Gcm128 || kind == Kind::Gcm256;
    const bool decrypt = kind == Kind::CbcDecrypt256 || open;

    _ovCryptAes2 aes;
    _ovSymSettings s;
    s.m_cipherMode = gcm ? cipher::kModeGcm : decrypt ? cipher::kModeCbc : cipher::kModeCtr;
    s.m_keyLength = keyBits;
    s.setSecretKey(key, (uint32_t)keyBits / 8);
    s.setIv(iv, gcm ? 12 : 16);
    if (gcm)
        s.m_aad.append(aad, sizeof aad);
    _ovCryptContext ctx;
    DataBuffer out;
    LogNull log;
    std::vector<unsigned char> peerOut(n + 32);
    unsigned char tag[16];
    EVP_CIPHER_CTX *evp = EVP_CIPHER_CTX_new();

    // Opening runs on a sealed message and its tag, made here by the peer.
    std::vector<unsigned char> sealed(n + 16);
    unsigned char sealedTag[16] = {};
    if (open) {
        int len = 0, fin = 0;
        EVP_EncryptInit_ex(evp, peerCipher(kind), nullptr, nullptr, nullptr);
        EVP_CIPHER_CTX_ctrl(evp, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr);
        EVP_EncryptInit_ex(evp, nullptr, nullptr, key, iv);
        EVP_EncryptUpdate(evp, nullptr, &len, aad, sizeof aad);
        EVP_EncryptUpdate(evp, sealed.data(), &len, p, (int)n);
        EVP_EncryptFinal_ex(evp, sealed.data() + len, &fin);
        EVP_CIPHER_CTX_ctrl(evp, EVP_CTRL_GCM_GET_TAG, 16, sealedTag);
    }
    const unsigned char *src = open ? sealed.data() : p;
    auto ours = [&] {
        out.clear();
        ctx.loadIvFromSettings(16, s);
        if (!aes.initCrypt(!decrypt, s, &ctx, log))
            return false;
        if (open) {
            s.setAuthTag(sealedTag, 16);
            return aes.gcm_decrypt_setup(&ctx, s, log) && aes.decryptSegment(&ctx, s, src, (uint32_t)n, out, log) &&
                   aes.gcm_decrypt_finalize(&ctx, s, log) && out.getSize() == n;
        }
        if (gcm && !aes.gcm_encrypt_setup(&ctx, s, log))
            return false;
        const bool ok = decrypt ? aes.decryptSegment(&ctx, s, p, (uint32_t)n, out, log)
                                : aes.encryptSegment(&ctx, s, p, (uint32_t)n, out, log);
        if (gcm && !aes.gcm_encrypt_finalize(&ctx, s, log))
            return false;
        return ok && out.getSize() == n;
    };
    auto peer = [&] {
        int len = 0, fin = 0;
        if (open) {
            EVP_DecryptInit_ex(evp, peerCipher(kind), nullptr, nullptr, nullptr);
            EVP_CIPHER_CTX_ctrl(evp, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr);
            EVP_DecryptInit_ex(evp, nullptr, nullptr, key, iv);
            EVP_DecryptUpdate(evp, nullptr, &len, aad, sizeof aad);
            EVP_DecryptUpdate(evp, peerOut.data(), &len, src, (int)n);
            EVP_CIPHER_CTX_ctrl(evp, EVP_CTRL_GCM_SET_TAG, 16, sealedTag);
            return EVP_DecryptFinal_ex(evp, peerOut.data() + len, &fin) == 1 && (size_t)(len + fin) == n;
        }
        if (decrypt) {
            EVP_DecryptInit_ex(evp, peerCipher(kind), nullptr, key, iv);
            EVP_CIPHER_CTX_set_padding(evp, 0);
            EVP_DecryptUpdate(evp, peerOut.data(), &len, p, (int)n);
            EVP_DecryptFinal_ex(evp, peerOut.data() + len, &fin);
        } else {
            EVP_EncryptInit_ex(evp, peerCipher(kind), nullptr, nullptr, nullptr);
            if (gcm)
                EVP_CIPHER_CTX_ctrl(evp, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr);
            EVP_EncryptInit_ex(evp, nullptr, nullptr, key, iv);
            if (gcm)
                EVP_EncryptUpdate(evp, nullptr, &len, aad, sizeof aad);
            EVP_EncryptUpdate(evp, peerOut.data(), &len, p, (int)n);
            EVP_EncryptFinal_ex(evp, peerOut.data() + len, &fin);
            if (gcm)
                EVP_CIPHER_CTX_ctrl(evp, EVP_CTRL_GCM_GET_TAG, 16, tag);
        }
        return (size_t)(len + fin) == n;
    };
    // Both sides must agree before anything is timed.
    if (!ours() || !peer() || std::memcmp(out.getData(), peerOut.data(), n) != 0 ||
        (gcm && !open && std::memcmp(s.authTag().getData(), tag, 16) != 0)) {
        state.SkipWithError("ours and the peer differ");
        EVP_CIPHER_CTX_free(evp);
        return;
    }
    runPair(state, (double)n, "openssl", ours, peer);
    EVP_CIPHER_CTX_free(evp);
}

// 64 keys per pass, each a different key; the peer sets up an encryption and a decryption
// context per key. ns per key in ours_ns and peer_ns.
void BM_AesSetKey(benchmark::State &state, bool portable)
{
    constexpr int kKeysPerPass = 64;
    const int keyBits = (int)state.range(0);
    const EVP_CIPHER *cipher = keyBits == 128 ? EVP_aes_128_ecb() : keyBits == 192 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
    unsigned char key[32] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3, 2, 3, 8, 4, 6, 2, 6, 4, 3, 3, 8, 3, 2, 7, 9, 5};
    cipherForcePortable(portable);
    _ovCryptAes2 aes;
    EVP_CIPHER_CTX *enc = EVP_CIPHER_CTX_new(), *dec = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(enc, cipher, nullptr, nullptr, nullptr);
    EVP_DecryptInit_ex(dec, cipher, nullptr, nullptr, nullptr);
    const unsigned char pt[16] = {1, 2, 3};
    unsigned char ours[16], peer[16];
    int len = 0;
    // Same key, same block: both sides agree before anything is timed.
    aes.setKey(key, (uint32_t)keyBits / 8, keyBits);
    aes.encryptOneBlock(pt, ours);
    EVP_EncryptInit_ex(enc, nullptr, nullptr, key, nullptr);
    EVP_EncryptUpdate(enc, peer, &len, pt, 16);
    if (std::memcmp(ours, peer, 16) != 0) {
        state.SkipWithError("ours and the peer differ");
    } else {
        runPair(
            state, kKeysPerPass, "openssl",
            [&] {
                for (int i = 0; i < kKeysPerPass; i++) {
                    key[0] = (unsigned char)i;
                    aes.setKey(key, (uint32_t)keyBits / 8, keyBits);
                }
                return true;
            },
            [&] {
                bool ok = true;
                for (int i = 0; i < kKeysPerPass; i++) {
                    key[0] = (unsigned char)i;
                    ok &= EVP_EncryptInit_ex(enc, nullptr, nullptr, key, nullptr) == 1;
                    ok &= EVP_DecryptInit_ex(dec, nullptr, nullptr, key, nullptr) == 1;
                }
                return ok;
            });
        addNanosecondsPerOp(state, "openssl");
    }
    cipherForcePortable(false);
    EVP_CIPHER_CTX_free(enc);
    EVP_CIPHER_CTX_free(dec);
}

}  // namespace

BENCHMARK_CAPTURE(BM_AesSetKey, chosen, false)->Arg(128)->Arg(192)->Arg(256);
BENCHMARK_CAPTURE(BM_AesSetKey, portable, true)->Arg(128)->Arg(192)->Arg(256);
BENCHMARK_CAPTURE(BM_Aes, aes128_gcm, Kind::Gcm128)->Arg(16 << 10)->Arg(64 << 20);
BENCHMARK_CAPTURE(BM_Aes, aes256_gcm, Kind::Gcm256)->Arg(16 << 10)->Arg(64 << 20);
BENCHMARK_CAPTURE(BM_Aes, aes128_gcm_open, Kind::Gcm128Open)->Arg(16 << 10)->Arg(64 << 20);
BENCHMARK_CAPTURE(BM_Aes, aes256_gcm_open, Kind::Gcm256Open)->Arg(16 << 10)->Arg(64 << 20);
BENCHMARK_CAPTURE(BM_Aes, aes256_cbc_decrypt, Kind::CbcDecrypt256)->Arg(16 << 10)->Arg(64 << 20);
BENCHMARK_CAPTURE(BM_Aes, aes256_ctr, Kind::Ctr256)->Arg(16 << 10)->Arg(64 << 20);
