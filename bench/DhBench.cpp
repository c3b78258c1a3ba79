// Diffie-Hellman shared secret on the 2048-bit MODP group (group 14): ours (K = F^x mod p, the
// constant-time exponentiation) against libcrypto's derive with a private exponent of the same
// length, in the same iteration; both must reach the same secret. time_ratio = ours / peer.
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <vector>

#include "BenchPair.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "pk/OrvaneDh.h"

namespace {

constexpr const char *kGroup = "modp_2048";

// A libcrypto key on the group with a private exponent of privBits bits.
EVP_PKEY *peerKey(int privBits)
{
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr);
    EVP_PKEY *key = nullptr;
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, (char *)kGroup, 0),
                           OSSL_PARAM_construct_int(OSSL_PKEY_PARAM_DH_PRIV_LEN, &privBits), OSSL_PARAM_construct_end()};
    if (ctx && EVP_PKEY_keygen_init(ctx) == 1 && EVP_PKEY_CTX_set_params(ctx, params) == 1)
        EVP_PKEY_keygen(ctx, &key);
    EVP_PKEY_CTX_free(ctx);
    return key;
}

// A libcrypto public key on the group from our E.
EVP_PKEY *publicFrom(const DataBuffer &e)
{
    BIGNUM *pub = BN_bin2bn(e.getData(), (int)e.getSize(), nullptr);
    OSSL_PARAM_BLD *bld = OSSL_PARAM_BLD_new();
    EVP_PKEY *key = nullptr;
    if (pub && bld && OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, kGroup, 0) == 1 &&
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PUB_KEY, pub) == 1) {
        OSSL_PARAM *params = OSSL_PARAM_BLD_to_param(bld);
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr);
        if (params && ctx && EVP_PKEY_fromdata_init(ctx) == 1)
            EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params);
        EVP_PKEY_CTX_free(ctx);
        OSSL_PARAM_free(params);
    }
    OSSL_PARAM_BLD_free(bld);
    BN_free(pub);
    return key;
}

void BM_DhSharedSecret(benchmark::State &state)
{
    const int bits = (int)state.range(0);
    EVP_PKEY *peer = peerKey(bits);
    OrvaneDh ours;
    LogNull log;
    BIGNUM *peerPub = nullptr;
    // A request of 2048 bits draws below 2^2047; a short request of b bits gives b + 1 bits.
    const uint32_t request = bits >= 2047 ? 2048u : (uint32_t)bits - 1;
    if (!peer || !ours.useOakleyGroup(14) || !ours.create_E(request, log) ||
        EVP_PKEY_get_bn_param(peer, OSSL_PKEY_PARAM_PUB_KEY, &peerPub) != 1) {
        state.SkipWithError("key set-up failed");
        EVP_PKEY_free(peer);
        return;
    }
    std::vector<unsigned char> f((size_t)BN_num_bytes(peerPub));
    BN_bn2bin(peerPub, f.data());
    BN_free(peerPub);
    OrvaneBignum F;
    F.loadBytes(f.data(), (uint32_t)f.size());
    DataBuffer e;
    ours.publicValue().toBytes(e);
    EVP_PKEY *oursAsPeer = publicFrom(e);
    EVP_PKEY_CTX *derive = EVP_PKEY_CTX_new(peer, nullptr);
    if (!oursAsPeer || !derive || EVP_PKEY_derive_init(derive) != 1 || EVP_PKEY_derive_set_peer(derive, oursAsPeer) != 1) {
        state.SkipWithError("peer set-up failed");
    } else {
        std::vector<unsigned char> peerSecret(256);
        DataBuffer secret;
        runPair<PairClock::ThreadCpu>(
            state, 256.0, "openssl",
            [&] {
                secret.clear();
                return ours.computeK(F) && ours.sharedSecret().toBytes(secret);
            },
            [&] {
                size_t len = peerSecret.size();
                // The peer pads its secret to the length of p; ours is minimal.
                return EVP_PKEY_derive(derive, peerSecret.data(), &len) == 1 && len >= secret.getSize() &&
                       secret.equalsBytes(peerSecret.data() + (len - secret.getSize()), secret.getSize());
            });
    }
    EVP_PKEY_CTX_free(derive);
    EVP_PKEY_free(oursAsPeer);
    EVP_PKEY_free(peer);
}
// Exponents of 2047 bits (a full-length request, as the TLS server makes) and of 256 bits.
BENCHMARK(BM_DhSharedSecret)->Arg(2047)->Arg(256)->Unit(benchmark::kMicrosecond);

}  // namespace
