// Key generation, ECDSA sign and verify and ECDH on P-256, P-384 and P-521 against libcrypto, and secp256k1
// sign and verify against libsecp256k1, on the same keys and hashes in the same iteration;
// time_ratio = ours / peer.
#include <benchmark/benchmark.h>

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/obj_mac.h>

#include <cstring>
#include <vector>

#include "BenchPair.h"
#include "crypto/random/RandomSource.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "pk/EccKey.h"
#include "pk/Ecdsa.h"

#ifdef ORVANE_BENCH_SECP256K1
#include <secp256k1.h>
#endif

namespace {

struct Pair {
    _ovEccKey ours, oursPeer;  // a private key and a second one for key agreement
    EC_KEY *ossl = nullptr, *osslPeer = nullptr;
    unsigned char hash[32];
    bool ok = false;
    Pair(const char *name, int nid)
    {
        LogNull log;
        _ovPrngR250 rng;
        for (int i = 0; i < 32; ++i)
            hash[i] = (unsigned char)(i * 7 + 1);
        ok = generateNewKey_ecc(ours, name, rng, log) && generateNewKey_ecc(oursPeer, name, rng, log);
        ossl = toOssl(ours, nid);
        osslPeer = toOssl(oursPeer, nid);
        ok = ok && ossl && osslPeer;
    }
    ~Pair()
    {
        EC_KEY_free(ossl);
        EC_KEY_free(osslPeer);
    }
    static EC_KEY *toOssl(const _ovEccKey &k, int nid)
    {
        EC_KEY *key = EC_KEY_new_by_curve_name(nid);
        DataBuffer d;
        k.scalar().toUnsignedBytes(d);
        BIGNUM *bd = BN_bin2bn(d.getData(), (int)d.getSize(), nullptr);
        const EC_GROUP *g = EC_KEY_get0_group(key);
        EC_POINT *pub = EC_POINT_new(g);
        const bool ok = EC_KEY_set_private_key(key, bd) == 1 && EC_POINT_mul(g, pub, bd, nullptr, nullptr, nullptr) == 1 &&
                        EC_KEY_set_public_key(key, pub) == 1;
        EC_POINT_free(pub);
        BN_free(bd);
        if (!ok) {
            EC_KEY_free(key);
            return nullptr;
        }
        return key;
    }
};

Pair &pairOf(int nid)
{
    static Pair p256("secp256r1", NID_X9_62_prime256v1);
    static Pair p384("secp384r1", NID_secp384r1);
    static Pair p521("secp521r1", NID_secp521r1);
    return nid == NID_X9_62_prime256v1 ? p256 : nid == NID_secp384r1 ? p384 : p521;
}

void BM_EcdsaSign(benchmark::State &state)
{
    Pair &p = pairOf((int)state.range(0));
    if (!p.ok) {
        state.SkipWithError("key set-up failed");
        return;
    }
    LogNull log;
    _ovPrngR250 rng;
    runPair<PairClock::ThreadCpu>(state, 32, "libcrypto",
            [&] {
                DataBuffer sig;
                return eccSignHash(p.ours, p.hash, 32, rng, true, sig, log);
            },
            [&] {
                ECDSA_SIG *s = ECDSA_do_sign(p.hash, 32, p.ossl);
                ECDSA_SIG_free(s);
                return s != nullptr;
            });
}

void BM_EcdsaVerify(benchmark::State &state)
{
    Pair &p = pairOf((int)state.range(0));
    LogNull log;
    _ovPrngR250 rng;
    DataBuffer sig;
    if (!p.ok || !eccSignHash(p.ours, p.hash, 32, rng, true, sig, log)) {
        state.SkipWithError("key set-up failed");
        return;
    }
    runPair<PairClock::ThreadCpu>(state, 32, "libcrypto",
            [&] {
                return eccVerifyHash(p.ours, sig.getData(), sig.getSize(), false, p.hash, 32, log, 0) == VerifyResult::Valid;
            },
            [&] { return ECDSA_verify(0, p.hash, 32, sig.getData(), (int)sig.getSize(), p.ossl) == 1; });
}

void BM_Ecdh(benchmark::State &state)
{
    Pair &p = pairOf((int)state.range(0));
    if (!p.ok) {
        state.SkipWithError("key set-up failed");
        return;
    }
    LogNull log;
    std::vector<unsigned char> peerOut(66);
    runPair<PairClock::ThreadCpu>(state, 32, "libcrypto",
            [&] {
                DataBuffer secret;
                return sharedSecret(p.ours, p.oursPeer, secret, log);
            },
            [&] {
                return ECDH_compute_key(peerOut.data(), peerOut.size(), EC_KEY_get0_public_key(p.osslPeer), p.ossl,
                                        nullptr) > 0;
            });
}

// A fresh key pair: the random scalar and its public point k·G (the ephemeral key of ECDHE).
void BM_EcKeyGen(benchmark::State &state)
{
    const int nid = (int)state.range(0);
    const char *name = nid == NID_X9_62_prime256v1 ? "secp256r1" : nid == NID_secp384r1 ? "secp384r1" : "secp521r1";
    LogNull log;
    _ovPrngR250 rng;
    EC_KEY *ossl = EC_KEY_new_by_curve_name(nid);  // the group set up once, as our curve tables are
    runPair<PairClock::ThreadCpu>(state, 32, "libcrypto",
            [&] {
                _ovEccKey key;
                return generateNewKey_ecc(key, name, rng, log);
            },
            [&] { return ossl && EC_KEY_generate_key(ossl) == 1; });
    EC_KEY_free(ossl);
}

BENCHMARK(BM_EcKeyGen)->Arg(NID_X9_62_prime256v1)->Arg(NID_secp384r1)->Arg(NID_secp521r1);
BENCHMARK(BM_EcdsaSign)->Arg(NID_X9_62_prime256v1)->Arg(NID_secp384r1)->Arg(NID_secp521r1);
BENCHMARK(BM_EcdsaVerify)->Arg(NID_X9_62_prime256v1)->Arg(NID_secp384r1)->Arg(NID_secp521r1);
BENCHMARK(BM_Ecdh)->Arg(NID_X9_62_prime256v1)->Arg(NID_secp384r1)->Arg(NID_secp521r1);

#ifdef ORVANE_BENCH_SECP256K1
struct K1 {
    _ovEccKey ours;
    secp256k1_context *ctx = nullptr;
    unsigned char seckey[32];
    secp256k1_pubkey pub;
    unsigned char hash[32];
    bool ok = false;
    K1()
    {
        LogNull log;
        _ovPrngR250 rng;
        for (int i = 0; i < 32; ++i)
            hash[i] = (unsigned char)(i * 5 + 3);
        ctx = secp256k1_context_create(SECP256K1_CONTEXT_SIGN | SECP256K1_CONTEXT_VERIFY);
        ok = generateNewKey_ecc(ours, "secp256k1", rng, log);
        DataBuffer d;
        ours.scalar().toUnsignedBytes(d);
        std::memset(seckey, 0, 32);
        std::memcpy(seckey + 32 - d.getSize(), d.getData(), d.getSize());
        ok = ok && secp256k1_ec_pubkey_create(ctx, &pub, seckey) == 1;
    }
    ~K1() { secp256k1_context_destroy(ctx); }
};

K1 &k1()
{
    static K1 k;
    return k;
}

void BM_Secp256k1Sign(benchmark::State &state)
{
    K1 &k = k1();
    LogNull log;
    _ovPrngR250 rng;
    runPair<PairClock::ThreadCpu>(state, 32, "libsecp256k1",
            [&] {
                DataBuffer sig;
                return eccSignHash(k.ours, k.hash, 32, rng, false, sig, log);
            },
            [&] {
                secp256k1_ecdsa_signature sig;
                return secp256k1_ecdsa_sign(k.ctx, &sig, k.hash, k.seckey, nullptr, nullptr) == 1;
            });
}

void BM_Secp256k1Verify(benchmark::State &state)
{
    K1 &k = k1();
    LogNull log;
    _ovPrngR250 rng;
    DataBuffer raw;
    secp256k1_ecdsa_signature sig;
    if (!k.ok || !eccSignHash(k.ours, k.hash, 32, rng, false, raw, log) ||
        secp256k1_ecdsa_signature_parse_compact(k.ctx, &sig, raw.getData()) != 1) {
        state.SkipWithError("key set-up failed");
        return;
    }
    runPair<PairClock::ThreadCpu>(state, 32, "libsecp256k1",
            [&] { return eccVerifyHash(k.ours, raw.getData(), 64, false, k.hash, 32, log, 0) == VerifyResult::Valid; },
            [&] { return secp256k1_ecdsa_verify(k.ctx, &sig, k.hash, &k.pub) == 1; });
}

BENCHMARK(BM_Secp256k1Sign);
BENCHMARK(BM_Secp256k1Verify);
#endif

}  // namespace
