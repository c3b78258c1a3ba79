// X25519 shared secret and Ed25519 sign and verify: ours against OpenSSL's libcrypto (EVP, with
// keys and contexts made once outside the loop) on the same keys in the same iteration, each
// result checked against the other's; time_ratio = ours / peer. "MiBps" counts operations
// here: one operation is one byte.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstring>
#include <random>
#include <vector>

#include "BenchPair.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "pk/Ed25519.h"
#include "pk/X25519.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes randomBytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto &c : b)
        c = (unsigned char)rng();
    return b;
}

void BM_X25519SharedSecret(benchmark::State &state)
{
    const Bytes priv = randomBytes(32, 1), peerPriv = randomBytes(32, 2);
    Bytes peerPub(32), copy(32), ours(32), theirs(32);
    x25519GenPublicKey(peerPriv.data(), peerPub.data(), copy.data());
    EVP_PKEY *a = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, priv.data(), 32);
    EVP_PKEY *b = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peerPub.data(), 32);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(a, nullptr);
    EVP_PKEY_derive_init(ctx);
    EVP_PKEY_derive_set_peer(ctx, b);
    auto oursFn = [&] { return x25519SharedSecret(priv.data(), peerPub.data(), ours.data()); };
    auto peerFn = [&] {
        size_t n = 32;
        return EVP_PKEY_derive(ctx, theirs.data(), &n) == 1 && ours == theirs;
    };
    runPair<PairClock::ThreadCpu>(state, 1, "openssl", oursFn, peerFn);
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(a);
    EVP_PKEY_free(b);
}
BENCHMARK(BM_X25519SharedSecret)->Unit(benchmark::kMicrosecond);

struct EdFixture {
    Bytes seed = randomBytes(32, 3), pub = Bytes(32), msg = randomBytes(64, 4), sig = Bytes(64), peerSig = Bytes(64);
    EVP_PKEY *key = nullptr;
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    EdFixture()
    {
        Bytes copy(32);
        LogNull log;
        ed25519PublicFromSeed(seed.data(), pub.data(), copy.data(), log);
        key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), 32);
    }
    ~EdFixture()
    {
        EVP_MD_CTX_free(md);
        EVP_PKEY_free(key);
    }
};

void BM_Ed25519Sign(benchmark::State &state)
{
    EdFixture f;
    const DataBuffer noPrefix;
    auto ours = [&] {
        return ed25519Sign(f.seed.data(), f.pub.data(), f.msg.data(), f.msg.size(), noPrefix, false, f.sig.data());
    };
    auto peer = [&] {
        size_t n = 64;
        return EVP_DigestSignInit(f.md, nullptr, nullptr, nullptr, f.key) == 1 &&
               EVP_DigestSign(f.md, f.peerSig.data(), &n, f.msg.data(), f.msg.size()) == 1 && f.sig == f.peerSig;
    };
    runPair<PairClock::ThreadCpu>(state, 1, "openssl", ours, peer);
}
BENCHMARK(BM_Ed25519Sign)->Unit(benchmark::kMicrosecond);

void BM_Ed25519Verify(benchmark::State &state)
{
    EdFixture f;
    const DataBuffer noPrefix;
    ed25519Sign(f.seed.data(), f.pub.data(), f.msg.data(), f.msg.size(), noPrefix, false, f.sig.data());
    EVP_PKEY *pubKey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, f.pub.data(), 32);
    LogNull log;
    auto ours = [&] { return ed25519Verify(f.sig.data(), f.msg.data(), f.msg.size(), f.pub.data(), noPrefix, false, log); };
    auto peer = [&] {
        return EVP_DigestVerifyInit(f.md, nullptr, nullptr, nullptr, pubKey) == 1 &&
               EVP_DigestVerify(f.md, f.sig.data(), 64, f.msg.data(), f.msg.size()) == 1;
    };
    runPair<PairClock::ThreadCpu>(state, 1, "openssl", ours, peer);
    EVP_PKEY_free(pubKey);
}
BENCHMARK(BM_Ed25519Verify)->Unit(benchmark::kMicrosecond);

}  // namespace
