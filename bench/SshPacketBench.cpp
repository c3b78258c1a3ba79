// SSH packet sealing of 8 MiB in 32 KiB payloads: our packet codec (aes128-ctr with
// hmac-sha2-256-etm, aes256-ctr with hmac-sha2-256, chacha20-poly1305) against the same
// construction from OpenSSL's EVP ciphers and MACs in the same iteration. Before timing, the peer
// opens our packets and must find the payloads; time_ratio = ours / peer.
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstring>
#include <random>
#include <vector>

#include "BenchPair.h"
#include "foundation/ByteOrder.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "net/ssh/SshPacketCodec.h"

namespace {

constexpr size_t kPayload = 32768;
constexpr size_t kPackets = 256;

struct Peer {
    SshCipherCode cipher;
    SshMacCode mac;
    std::vector<unsigned char> key, iv, macKey;
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    EVP_MAC *hmacAlg = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC *polyAlg = EVP_MAC_fetch(nullptr, "POLY1305", nullptr);
    ~Peer()
    {
        EVP_CIPHER_CTX_free(ctx);
        EVP_MAC_free(hmacAlg);
        EVP_MAC_free(polyAlg);
    }

    bool hmac(const unsigned char *a, size_t na, const unsigned char *b, size_t nb, unsigned char *out)
    {
        EVP_MAC_CTX *m = EVP_MAC_CTX_new(hmacAlg);
        char digest[] = "SHA256";
        OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_END};
        size_t len = 0;
        const bool ok = EVP_MAC_init(m, macKey.data(), macKey.size(), params) == 1 && EVP_MAC_update(m, a, na) == 1 &&
                        EVP_MAC_update(m, b, nb) == 1 && EVP_MAC_final(m, out, &len, 32) == 1;
        EVP_MAC_CTX_free(m);
        return ok;
    }
    bool chacha(const unsigned char *k, uint64_t counter, uint32_t seq, unsigned char *p, size_t n)
    {
        unsigned char nonce[16] = {};
        store64le(nonce, counter);
        store32be(nonce + 12, seq);
        int len = 0;
        return EVP_EncryptInit_ex(ctx, EVP_chacha20(), nullptr, k, nonce) == 1 &&
               EVP_EncryptUpdate(ctx, p, &len, p, (int)n) == 1;
    }
    bool poly(uint32_t seq, const unsigned char *p, size_t n, unsigned char *tag)
    {
        unsigned char otk[32] = {};
        if (!chacha(key.data(), 0, seq, otk, 32))
            return false;
        EVP_MAC_CTX *m = EVP_MAC_CTX_new(polyAlg);
        size_t len = 0;
        const bool ok = EVP_MAC_init(m, otk, 32, nullptr) == 1 && EVP_MAC_update(m, p, n) == 1 &&
                        EVP_MAC_final(m, tag, &len, 16) == 1;
        EVP_MAC_CTX_free(m);
        return ok;
    }
    // Seals the payloads into out, one stream; fixed padding (its bytes do not change the cost).
    bool seal(const std::vector<unsigned char> &payload, std::vector<unsigned char> &out)
    {
        const bool aead = cipher == kSshCipherChaChaPoly, etm = mac == kSshMacSha256Etm;
        const size_t c = (aead || etm) ? 4 : 0, B = aead ? 8 : 16;
        const size_t pad = 4 + ((B - ((kPayload + 9 - c) % B)) % B);
        const size_t plen = 1 + kPayload + pad, each = 4 + plen + (aead ? 16 : 32);
        out.resize(each * kPackets);
        if (!aead && EVP_EncryptInit_ex(ctx, key.size() == 16 ? EVP_aes_128_ctr() : EVP_aes_256_ctr(), nullptr,
                                        key.data(), iv.data()) != 1)
            return false;
        unsigned char *p = out.data();
        for (uint32_t seq = 0; seq < kPackets; seq++, p += each) {
            store32be(p, (uint32_t)plen);
            p[4] = (unsigned char)pad;
            std::memcpy(p + 5, payload.data(), kPayload);
            std::memset(p + 5 + kPayload, 0, pad);
            int len = 0;
            if (aead) {
                if (!chacha(key.data() + 32, 0, seq, p, 4) || !chacha(key.data(), 1, seq, p + 4, plen) ||
                    !poly(seq, p, 4 + plen, p + 4 + plen))
                    return false;
            } else if (etm) {
                unsigned char s[4];
                store32be(s, seq);
                std::vector<unsigned char> head(s, s + 4);
                if (EVP_EncryptUpdate(ctx, p + 4, &len, p + 4, (int)plen) != 1)
                    return false;
                head.insert(head.end(), p, p + 4 + plen);
                if (!hmac(head.data(), head.size(), nullptr, 0, p + 4 + plen))
                    return false;
            } else {
                unsigned char s[4];
                store32be(s, seq);
                if (!hmac(s, 4, p, 4 + plen, p + 4 + plen) || EVP_EncryptUpdate(ctx, p, &len, p, (int)(4 + plen)) != 1)
                    return false;
            }
        }
        return true;
    }
    // Opens a stream of our packets and compares every payload (setup check, not timed).
    bool openAndCheck(const unsigned char *p, size_t n, const std::vector<unsigned char> &payload)
    {
        const bool aead = cipher == kSshCipherChaChaPoly, etm = mac == kSshMacSha256Etm;
        if (!aead && EVP_DecryptInit_ex(ctx, key.size() == 16 ? EVP_aes_128_ctr() : EVP_aes_256_ctr(), nullptr,
                                        key.data(), iv.data()) != 1)
            return false;
        const unsigned char *end = p + n;
        for (uint32_t seq = 0; p < end; seq++) {
            std::vector<unsigned char> head(p, p + 4);
            int len = 0;
            uint32_t plen;
            if (aead) {
                if (!chacha(key.data() + 32, 0, seq, head.data(), 4))
                    return false;
                plen = load32be(head.data());
                unsigned char tag[16];
                if (!poly(seq, p, 4 + plen, tag) || std::memcmp(tag, p + 4 + plen, 16) != 0)
                    return false;
                std::vector<unsigned char> body(p + 4, p + 4 + plen);
                if (!chacha(key.data(), 1, seq, body.data(), plen))
                    return false;
                if (std::memcmp(body.data() + 1, payload.data(), kPayload) != 0)
                    return false;
                p += 4 + plen + 16;
                continue;
            }
            if (!etm && EVP_DecryptUpdate(ctx, head.data(), &len, p, 4) != 1)
                return false;
            plen = load32be(head.data());
            std::vector<unsigned char> body(p + 4, p + 4 + plen);
            if (EVP_DecryptUpdate(ctx, body.data(), &len, body.data(), (int)plen) != 1)
                return false;
            if (std::memcmp(body.data() + 1, payload.data(), kPayload) != 0)
                return false;
            p += 4 + plen + 32;
        }
        return p == end;
    }
};

void sealBench(benchmark::State &state, SshCipherCode cipher, SshMacCode mac)
{
    std::mt19937 rng(11);
    std::vector<unsigned char> payload(kPayload);
    for (auto &b : payload)
        b = (unsigned char)rng();
    Peer peer;
    peer.cipher = cipher;
    peer.mac = mac;
    const SshCipherInfo *ci = sshCipherByCode(cipher);
    for (auto *v : {&peer.key, &peer.iv, &peer.macKey}) {
        v->resize(v == &peer.key ? ci->keyBytes : 32);
        for (auto &b : *v)
            b = (unsigned char)rng();
    }
    DataBuffer key, iv, macKey, in;
    key.append(peer.key.data(), (uint32_t)peer.key.size());
    iv.append(peer.iv.data(), (uint32_t)peer.iv.size());
    macKey.append(peer.macKey.data(), (uint32_t)peer.macKey.size());
    in.append(payload.data(), kPayload);
    LogNull log;
    SshPacketSealer sealer;
    if (!sealer.install(true, cipher, mac, {&key, &iv, &macKey}, false, log)) {
        state.SkipWithError("install failed");
        return;
    }
    DataBuffer wire, stream;
    auto ours = [&] {
        stream.clear();
        for (uint32_t seq = 0; seq < kPackets; seq++) {
            uint32_t clear = 0;
            if (sealer.seal(in, seq, wire, clear, log) != SshPacketStatus::Ok)
                return false;
            stream.appendBuffer(wire);
        }
        return true;
    };
    std::vector<unsigned char> peerOut;
    auto theirs = [&] { return peer.seal(payload, peerOut); };
    // The check runs on a fresh sealer so the timed one starts its CTR stream like the peer's.
    {
        SshPacketSealer check;
        check.install(true, cipher, mac, {&key, &iv, &macKey}, false, log);
        DataBuffer all;
        for (uint32_t seq = 0; seq < kPackets; seq++) {
            uint32_t clear = 0;
            check.seal(in, seq, wire, clear, log);
            all.appendBuffer(wire);
        }
        if (!peer.openAndCheck(all.getData(), all.getSize(), payload) || !theirs()) {
            state.SkipWithError("the peer could not open our packets");
            return;
        }
    }
    runPair(state, (double)(kPayload * kPackets), "openssl", ours, theirs);
}

void BM_SshSealAes128CtrEtm(benchmark::State &s) { sealBench(s, kSshCipherAes128Ctr, kSshMacSha256Etm); }
void BM_SshSealAes256CtrHmac(benchmark::State &s) { sealBench(s, kSshCipherAes256Ctr, kSshMacSha256); }
void BM_SshSealChaChaPoly(benchmark::State &s) { sealBench(s, kSshCipherChaChaPoly, kSshMacNone); }
BENCHMARK(BM_SshSealAes128CtrEtm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SshSealAes256CtrHmac)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SshSealChaChaPoly)->Unit(benchmark::kMillisecond);

}  // namespace
