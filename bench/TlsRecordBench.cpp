// TLS 1.2 record sealing and opening of 16 KiB fragments (AES-128-GCM, AES-256-GCM,
// ChaCha20-Poly1305) through the record layer (nonce, additional data, header, tag) against
// OpenSSL's EVP AEAD calls on the same buffers in the same iteration; time_ratio = ours / peer.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "BenchPair.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "tls/TlsRecord.h"
#include "tls/TlsSecurityParams.h"
#include "tls/TlsSuiteTable.h"

namespace {

constexpr size_t kFragment = 16384;

struct Setup {
    const TlsCipherSuite *suite;
    const EVP_CIPHER *evp;
    std::vector<unsigned char> key, iv, plain;
    std::unique_ptr<TlsSecurityParams> out{TlsSecurityParams::createNew()}, in{TlsSecurityParams::createNew()};

    explicit Setup(uint32_t id)
        : suite(findTlsSuiteById(id)),
          evp(suite->mode == tls::kModeGcm ? (suite->keyLen == 16 ? EVP_aes_128_gcm() : EVP_aes_256_gcm())
                                           : EVP_chacha20_poly1305()),
          key(suite->keyLen), iv(suite->fixedIvLen), plain(kFragment)
    {
        std::mt19937 rng(id);
        for (auto *v : {&key, &iv, &plain})
            for (auto &b : *v)
                b = (unsigned char)rng();
        LogNull log;
        out->setKeys(*suite, false, key.data(), (uint32_t)key.size(), nullptr, 0, iv.data(), (uint32_t)iv.size(), log);
        in->setKeys(*suite, true, key.data(), (uint32_t)key.size(), nullptr, 0, iv.data(), (uint32_t)iv.size(), log);
    }
    // The record's nonce and additional data as the peer needs them (sequence number seq).
    void peerInputs(uint64_t seq, unsigned char nonce[12], unsigned char aad[13]) const
    {
        unsigned char s[8];
        for (int i = 0; i < 8; i++)
            s[i] = (unsigned char)(seq >> (56 - 8 * i));
        if (suite->mode == tls::kModeGcm) {
            std::memcpy(nonce, iv.data(), 4);
            std::memcpy(nonce + 4, s, 8);
        } else {
            std::memcpy(nonce, iv.data(), 12);
            for (int i = 0; i < 8; i++)
                nonce[4 + i] ^= s[i];
        }
        std::memcpy(aad, s, 8);
        aad[8] = 23, aad[9] = 3, aad[10] = 3, aad[11] = kFragment >> 8, aad[12] = kFragment & 0xff;
    }
};

void BM_TlsRecordSeal(benchmark::State &state)
{
    Setup s((uint32_t)state.range(0));
    state.SetLabel(s.suite->name);
    LogNull log;
    std::vector<unsigned char> peerOut(kFragment + 64);
    EVP_CIPHER_CTX *evp = EVP_CIPHER_CTX_new();
    uint64_t seq = 0;
    const size_t prefix = s.suite->mode == tls::kModeGcm ? 13 : 5;  // header (+ explicit nonce)
    auto ours = [&] { return s.out->sealRecord(23, 3, 3, s.plain.data(), kFragment, log) == TlsRecordStatus::Ok; };
    auto peer = [&] {
        unsigned char nonce[12], aad[13], tag[16];
        s.peerInputs(seq++, nonce, aad);
        int len = 0, fin = 0;
        const bool ok = EVP_EncryptInit_ex(evp, s.evp, nullptr, s.key.data(), nonce) == 1 &&
                        EVP_EncryptUpdate(evp, nullptr, &len, aad, 13) == 1 &&
                        EVP_EncryptUpdate(evp, peerOut.data(), &len, s.plain.data(), (int)kFragment) == 1 &&
                        EVP_EncryptFinal_ex(evp, peerOut.data() + len, &fin) == 1 &&
                        EVP_CIPHER_CTX_ctrl(evp, EVP_CTRL_AEAD_GET_TAG, 16, tag) == 1;
        const unsigned char *rec = s.out->m_outputRecord.getData();
        return ok && std::memcmp(rec + prefix, peerOut.data(), kFragment) == 0 &&
               std::memcmp(rec + prefix + kFragment, tag, 16) == 0;
    };
    runPair(state, (double)kFragment, "openssl", ours, peer);
    EVP_CIPHER_CTX_free(evp);
}

void BM_TlsRecordOpen(benchmark::State &state)
{
    Setup s((uint32_t)state.range(0));
    state.SetLabel(s.suite->name);
    LogNull log;
    // Records sealed ahead of time, one per sequence number, reused round-robin by both sides
    // with a fresh reading set per round.
    constexpr int kRecords = 64;
    std::vector<DataBuffer> wire(kRecords);
    for (int i = 0; i < kRecords; i++) {
        s.out->sealRecord(23, 3, 3, s.plain.data(), kFragment, log);
        wire[i].append(s.out->m_outputRecord.getData(), s.out->m_outputRecord.getSize());
    }
    const size_t prefix = s.suite->mode == tls::kModeGcm ? 13 : 5;
    std::vector<unsigned char> peerOut(kFragment + 64);
    EVP_CIPHER_CTX *evp = EVP_CIPHER_CTX_new();
    TlsRawRecord rec;
    int at = 0;
    uint64_t seq = 0;
    auto ours = [&] {
        if (at == kRecords) {
            s.in.reset(TlsSecurityParams::createNew());
            s.in->setKeys(*s.suite, true, s.key.data(), (uint32_t)s.key.size(), nullptr, 0, s.iv.data(),
                          (uint32_t)s.iv.size(), log);
            at = 0;
        }
        const DataBuffer &w = wire[at++];
        std::memcpy(rec.header, w.getData(), 5);
        rec.contentType = 23, rec.major = 3, rec.minor = 3;
        rec.body.clear();
        rec.body.append(w.getData() + 5, w.getSize() - 5);
        return s.in->openRecord(rec, 3, log) == TlsRecordStatus::Ok && rec.body.getSize() == kFragment;
    };
    auto peer = [&] {
        const DataBuffer &w = wire[seq % kRecords];
        unsigned char nonce[12], aad[13];
        s.peerInputs(seq++ % kRecords, nonce, aad);
        int len = 0, fin = 0;
        const unsigned char *body = w.getData() + prefix;
        return EVP_DecryptInit_ex(evp, s.evp, nullptr, s.key.data(), nonce) == 1 &&
               EVP_DecryptUpdate(evp, nullptr, &len, aad, 13) == 1 &&
               EVP_DecryptUpdate(evp, peerOut.data(), &len, body, (int)kFragment) == 1 &&
               EVP_CIPHER_CTX_ctrl(evp, EVP_CTRL_AEAD_SET_TAG, 16, (void *)(body + kFragment)) == 1 &&
               EVP_DecryptFinal_ex(evp, peerOut.data() + len, &fin) == 1 &&
               std::memcmp(peerOut.data(), s.plain.data(), kFragment) == 0;
    };
    runPair(state, (double)kFragment, "openssl", ours, peer);
    EVP_CIPHER_CTX_free(evp);
}

BENCHMARK(BM_TlsRecordSeal)->Arg(0xc02f)->Arg(0xc030)->Arg(0xcca8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TlsRecordOpen)->Arg(0xc02f)->Arg(0xc030)->Arg(0xcca8)->Unit(benchmark::kMicrosecond);

}  // namespace
