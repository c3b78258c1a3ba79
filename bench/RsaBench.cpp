// RSA-2048, -3072 and -4096: PKCS#1 v1.5 SHA-256 signing (CRT) and verification, ours against
// libcrypto on the same key and hash in the same iteration; time_ratio = ours / peer.
// The columns and mulx rows keep ours off the IFMA unit; to hold libcrypto to the same CPU
// features run them with OPENSSL_ia32cap=":~0x200000" (IFMA masked): without it they are labelled.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "BenchPair.h"
#include "crypto/hash/HashRegistry.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "pk/RsaKey.h"
#include "pk/RsaMontIfma.h"
#include "pk/RsaMontMulx.h"
#include "pk/RsaOps.h"
#include "pk/RsaVerify.h"

namespace {

struct BenchKey {
    EVP_PKEY *pkey = nullptr;
    rsa_key ours;
    bool ok = false;
    explicit BenchKey(int bits)
    {
        pkey = EVP_RSA_gen((unsigned)bits);
        if (!pkey)
            return;
        unsigned char *der = nullptr;
        const int len = i2d_PrivateKey(pkey, &der);
        if (len <= 0)
            return;
        DataBuffer db;
        db.append(der, (uint32_t)len);
        OPENSSL_free(der);
        LogNull log;
        ok = ours.loadRsaDer(db, log);
    }
    ~BenchKey() { EVP_PKEY_free(pkey); }
};

BenchKey &keyOf(int bits)
{
    if (bits == 2048) {
        static BenchKey k2048(2048);
        return k2048;
    }
    if (bits == 3072) {
        static BenchKey k3072(3072);
        return k3072;
    }
    static BenchKey k4096(4096);
    return k4096;
}

bool peerSign(EVP_PKEY *pkey, const unsigned char *hash, std::vector<unsigned char> &sig)
{
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(pkey, nullptr);
    size_t len = sig.size();
    const bool ok = ctx && EVP_PKEY_sign_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
                    EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256()) == 1 &&
                    EVP_PKEY_sign(ctx, sig.data(), &len, hash, 32) == 1;
    EVP_PKEY_CTX_free(ctx);
    return ok && len == sig.size();
}

bool peerVerify(EVP_PKEY *pkey, const unsigned char *hash, const std::vector<unsigned char> &sig)
{
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(pkey, nullptr);
    const bool ok = ctx && EVP_PKEY_verify_init(ctx) == 1 &&
                    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
                    EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256()) == 1 &&
                    EVP_PKEY_verify(ctx, sig.data(), sig.size(), hash, 32) == 1;
    EVP_PKEY_CTX_free(ctx);
    return ok;
}

// Which of our kernels run: the 64-bit engine on its portable columns or on MULX/ADX, or the best
// the CPU has (IFMA where present).
enum class Kernels { Columns, Mulx, Best };

void selectKernels(Kernels k)
{
    rsaSetIfmaForTests(k == Kernels::Best);
    montSetMulxForTests(k != Kernels::Columns);
}

// True when OPENSSL_ia32cap clears the IFMA bit (leaf 7 EBX bit 21) of libcrypto's second word.
bool peerIfmaMasked()
{
    const char *cap = std::getenv("OPENSSL_ia32cap");
    const char *second = cap ? std::strchr(cap, ':') : nullptr;
    if (!second || second[1] != '~')
        return false;
    return (std::strtoull(second + 2, nullptr, 0) & 0x200000) != 0;
}

// Rows that keep ours off IFMA: they must run the kernel they name, and the peer must be off IFMA
// too, else the row compares unlike paths and says so.
bool checkRow(benchmark::State &state, Kernels k, size_t limbs)
{
    rsaSetIfmaForTests(true);
    const bool cpuIfma = rsaIfmaUsable(16);
    selectKernels(k);
    if (k == Kernels::Mulx && !montMulxUsable(limbs)) {
        state.SkipWithError("no MULX/ADX kernel for this size on this CPU");
        return false;
    }
    if (k != Kernels::Best && cpuIfma && !peerIfmaMasked())
        state.SetLabel("peer on IFMA: run with OPENSSL_ia32cap=:~0x200000");
    if (k == Kernels::Best && cpuIfma && peerIfmaMasked())
        state.SetLabel("peer off IFMA: run without OPENSSL_ia32cap");
    return true;
}

void BM_RsaSign(benchmark::State &state, Kernels kernels)
{
    const int bits = (int)state.range(0);
    BenchKey &k = keyOf(bits);
    if (!k.ok) {
        state.SkipWithError("key generation failed");
        return;
    }
    unsigned char hash[32];
    const char *msg = "benchmark message";
    hashBytes((const unsigned char *)msg, (uint32_t)std::strlen(msg), kHashSha256, hash);
    std::vector<unsigned char> peer((size_t)bits / 8);
    DataBuffer sig;
    LogNull log;
    if (!checkRow(state, kernels, (size_t)bits / 128))  // the CRT halves
        return;
    runPair<PairClock::ThreadCpu>(
        state, 32.0, "openssl",
        [&] { return padAndSignHash(hash, 32, kRsaPadPkcs15, kHashSha256, -1, k.ours, kRsaPrivate, true, sig, log); },
        [&] { return peerSign(k.pkey, hash, peer) && sig.equalsBytes(peer.data(), (uint32_t)peer.size()); });
    selectKernels(Kernels::Best);
}
BENCHMARK_CAPTURE(BM_RsaSign, columns, Kernels::Columns)->Arg(2048)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RsaSign, mulx, Kernels::Mulx)->Arg(2048)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RsaSign, best, Kernels::Best)->Arg(2048)->Arg(4096)->Unit(benchmark::kMicrosecond);

void BM_RsaVerify(benchmark::State &state, Kernels kernels)
{
    const int bits = (int)state.range(0);
    BenchKey &k = keyOf(bits);
    if (!k.ok) {
        state.SkipWithError("key generation failed");
        return;
    }
    unsigned char hash[32];
    const char *msg = "benchmark message";
    hashBytes((const unsigned char *)msg, (uint32_t)std::strlen(msg), kHashSha256, hash);
    std::vector<unsigned char> sig((size_t)bits / 8);
    if (!peerSign(k.pkey, hash, sig)) {
        state.SkipWithError("signing failed");
        return;
    }
    LogNull log;
    if (!checkRow(state, kernels, (size_t)bits / 64))
        return;
    runPair(
        state, 32.0, "openssl",
        [&] {
            return verifyHashDefaults(sig.data(), (uint32_t)sig.size(), hash, 32, kHashSha256, kRsaPadPkcs15,
                                      kHashSha256, k.ours, kRsaPublic, log) == VerifyResult::Valid;
        },
        [&] { return peerVerify(k.pkey, hash, sig); });
    selectKernels(Kernels::Best);
}
BENCHMARK_CAPTURE(BM_RsaVerify, columns, Kernels::Columns)
    ->Arg(2048)
    ->Arg(3072)
    ->Arg(4096)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RsaVerify, mulx, Kernels::Mulx)->Arg(2048)->Arg(3072)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RsaVerify, best, Kernels::Best)->Arg(2048)->Arg(4096)->Unit(benchmark::kMicrosecond);

}  // namespace
