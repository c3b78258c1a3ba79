// RSA-sized modular exponentiation: our private (CRT, constant-time) and public operations and
// the raw exponentiation on each path, against OpenSSL's libcrypto on the same key and input
// in the same run.
#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <map>
#include <memory>
#include <random>
#include <vector>

#include "BenchPair.h"
#include "pk/MpFast.h"
#include "pk/mp_int.h"

namespace {

struct Key {
    EVP_PKEY *pkey = nullptr;
    mp_int n, e, d, p, q, dP, dQ, qInv;
    std::vector<unsigned char> input;  // below n
};

void toMp(const EVP_PKEY *pkey, const char *name, mp_int &out)
{
    BIGNUM *bn = nullptr;
    EVP_PKEY_get_bn_param(pkey, name, &bn);
    std::vector<unsigned char> bytes((size_t)BN_num_bytes(bn));
    BN_bn2bin(bn, bytes.data());
    out.loadUnsignedBytes(bytes.data(), (uint32_t)bytes.size());
    BN_clear_free(bn);
}

Key &keyOf(int bits)
{
    static std::map<int, std::unique_ptr<Key>> keys;
    auto &slot = keys[bits];
    if (!slot) {
        slot = std::make_unique<Key>();
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
        EVP_PKEY_keygen_init(ctx);
        EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, bits);
        EVP_PKEY_keygen(ctx, &slot->pkey);
        EVP_PKEY_CTX_free(ctx);
        toMp(slot->pkey, OSSL_PKEY_PARAM_RSA_N, slot->n);
        toMp(slot->pkey, OSSL_PKEY_PARAM_RSA_E, slot->e);
        toMp(slot->pkey, OSSL_PKEY_PARAM_RSA_D, slot->d);
        toMp(slot->pkey, OSSL_PKEY_PARAM_RSA_FACTOR1, slot->p);
        toMp(slot->pkey, OSSL_PKEY_PARAM_RSA_FACTOR2, slot->q);
        toMp(slot->pkey, OSSL_PKEY_PARAM_RSA_EXPONENT1, slot->dP);
        toMp(slot->pkey, OSSL_PKEY_PARAM_RSA_EXPONENT2, slot->dQ);
        toMp(slot->pkey, OSSL_PKEY_PARAM_RSA_COEFFICIENT1, slot->qInv);
        std::mt19937 rng(7);
        slot->input.resize((size_t)bits / 8);
        for (auto &b : slot->input)
            b = (unsigned char)rng();
        slot->input[0] &= 0x3F;
    }
    return *slot;
}

// m = c^d mod n by the Chinese remainder theorem with the constant-time paired power.
bool oursPrivate(const Key &k, const mp_int &c, mp_int &m)
{
    mp_int m1, m2, h;
    if (c.expModConstTimePair(k.dP, k.p, m1, k.dQ, k.q, m2) != mpOk)
        return false;
    if (m1.sub(m2, h) != mpOk || h.mulMod(k.qInv, k.p, h) != mpOk)
        return false;
    if (h.mul(k.q, h) != mpOk)
        return false;
    return m2.add(h, m) == mpOk;
}

std::vector<unsigned char> bytesOf(const mp_int &v, size_t len)
{
    std::vector<unsigned char> out(len, 0);
    const uint32_t n = v.unsignedByteCount();
    v.toUnsignedByteArray(out.data() + (len - n));
    return out;
}

// path: 0 the 28-bit code (public only), 1 the scalar 64-bit kernels, 2 the best the CPU has.
void selectPath(int path)
{
    mpForcePortable(path == 0);
    mpForceScalar64(path == 1);
}

void BM_RsaPrivate(benchmark::State &state, int path)
{
    Key &k = keyOf((int)state.range(0));
    selectPath(path);
    const size_t len = k.input.size();
    mp_int c;
    c.loadUnsignedBytes(k.input.data(), (uint32_t)len);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(k.pkey, nullptr);
    EVP_PKEY_sign_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING);
    std::vector<unsigned char> peerOut(len), oursOut;
    runPair<PairClock::ThreadCpu>(
        state, (double)len, "openssl",
        [&] {
            mp_int m;
            if (!oursPrivate(k, c, m))
                return false;
            oursOut = bytesOf(m, len);
            return true;
        },
        [&] {
            size_t outLen = len;
            return EVP_PKEY_sign(ctx, peerOut.data(), &outLen, k.input.data(), len) == 1 && oursOut == peerOut;
        });
    EVP_PKEY_CTX_free(ctx);
    selectPath(2);
}

void BM_RsaPublic(benchmark::State &state, int path)
{
    Key &k = keyOf((int)state.range(0));
    selectPath(path);
    const size_t len = k.input.size();
    mp_int c;
    c.loadUnsignedBytes(k.input.data(), (uint32_t)len);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(k.pkey, nullptr);
    EVP_PKEY_encrypt_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING);
    std::vector<unsigned char> peerOut(len), oursOut;
    runPair(
        state, (double)len, "openssl",
        [&] {
            mp_int m;
            if (c.expMod(k.e, k.n, m) != mpOk)
                return false;
            oursOut = bytesOf(m, len);
            return true;
        },
        [&] {
            size_t outLen = len;
            return EVP_PKEY_encrypt(ctx, peerOut.data(), &outLen, k.input.data(), len) == 1 && oursOut == peerOut;
        });
    EVP_PKEY_CTX_free(ctx);
    selectPath(2);
}

// The raw power with a full-size private exponent: the given 28-bit sliding window, the 64-bit
// path and the constant-time entry, each against BN_mod_exp (which picks its constant-time
// code for a private exponent flagged as such).
void BM_ExpModPrivateExponent(benchmark::State &state, int path)
{
    Key &k = keyOf((int)state.range(0));
    selectPath(path == 0 ? 0 : 2);
    const size_t len = k.input.size();
    mp_int c;
    c.loadUnsignedBytes(k.input.data(), (uint32_t)len);
    BIGNUM *bc = BN_bin2bn(k.input.data(), (int)len, nullptr), *bd = nullptr, *bn = nullptr, *br = BN_new();
    EVP_PKEY_get_bn_param(k.pkey, OSSL_PKEY_PARAM_RSA_D, &bd);
    EVP_PKEY_get_bn_param(k.pkey, OSSL_PKEY_PARAM_RSA_N, &bn);
    BN_set_flags(bd, BN_FLG_CONSTTIME);
    BN_CTX *bctx = BN_CTX_new();
    std::vector<unsigned char> oursOut;
    runPair<PairClock::ThreadCpu>(
        state, (double)len, "openssl",
        [&] {
            mp_int m;
            const int rc = path == 2 ? c.expModConstTime(k.d, k.n, m) : c.expMod(k.d, k.n, m);
            if (rc != mpOk)
                return false;
            oursOut = bytesOf(m, len);
            return true;
        },
        [&] {
            if (!BN_mod_exp(br, bc, bd, bn, bctx))
                return false;
            std::vector<unsigned char> peerOut(len);
            BN_bn2binpad(br, peerOut.data(), (int)len);
            return peerOut == oursOut;
        });
    BN_CTX_free(bctx);
    BN_free(bc);
    BN_clear_free(bd);
    BN_free(bn);
    BN_free(br);
    selectPath(2);
}

}  // namespace

BENCHMARK_CAPTURE(BM_RsaPrivate, scalar64, 1)->Arg(2048)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RsaPrivate, best, 2)->Arg(2048)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RsaPublic, portable, 0)->Arg(2048)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RsaPublic, scalar64, 1)->Arg(2048)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RsaPublic, best, 2)->Arg(2048)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ExpModPrivateExponent, portable, 0)->Arg(2048)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ExpModPrivateExponent, fast, 1)->Arg(2048)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ExpModPrivateExponent, consttime, 2)->Arg(2048)->Unit(benchmark::kMicrosecond);
