// Digest throughput: our SHA-1, SHA-256, SHA-512, MD5, SHA3-256 and BLAKE2b-512 against
// OpenSSL's libcrypto on the same buffer in the same iteration; the ratio ours/peer is
// reported as a counter (above 1 means we are faster).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "crypto/hash/Blake2b.h"
#include "crypto/hash/Md5.h"
#include "crypto/hash/Sha2.h"
#include "crypto/hash/Sha3.h"

namespace {

const std::vector<unsigned char> &input(size_t n)
{
    static std::vector<unsigned char> buf;
    if (buf.size() < n) {
        std::mt19937_64 rng(42);
        buf.resize(n);
        for (auto &b : buf)
            b = (unsigned char)rng();
    }
    return buf;
}

enum class Alg { Sha1, Sha256, Sha512, Md5, Sha3_256, Blake2b512 };

void ours(Alg alg, const unsigned char *p, size_t n, unsigned char *out)
{
    switch (alg) {
    case Alg::Sha1: sha1OfBytes(p, n, out); break;
    case Alg::Sha256: sha256OfBytes(p, n, out); break;
    case Alg::Sha512: sha512OfBytes(p, n, out); break;
    case Alg::Md5: {
        _ovMd5 md5;
        md5.digestBytes(p, n, out);
        break;
    }
    case Alg::Sha3_256: sha3_256OfBytes(p, n, out); break;
    case Alg::Blake2b512: {
        _ovBlake2b b;
        b.initialize(64, nullptr, 0);
        b.update(p, n);
        b.final(out);
        break;
    }
    }
}

const EVP_MD *peerMd(Alg alg)
{
    switch (alg) {
    case Alg::Sha1: return EVP_sha1();
    case Alg::Sha256: return EVP_sha256();
    case Alg::Sha512: return EVP_sha512();
    case Alg::Md5: return EVP_md5();
    case Alg::Sha3_256: return EVP_sha3_256();
    case Alg::Blake2b512: return EVP_blake2b512();
    }
    return nullptr;
}

void BM_Digest(benchmark::State &state, Alg alg)
{
    const size_t n = (size_t)state.range(0);
    const unsigned char *p = input(n).data();
    const EVP_MD *md = peerMd(alg);
    unsigned char out[64];
    unsigned int outLen = 0;
    double oursSec = 0, peerSec = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        ours(alg, p, n, out);
        benchmark::DoNotOptimize(out);
        auto t1 = std::chrono::steady_clock::now();
        EVP_Digest(p, n, out, &outLen, md, nullptr);
        benchmark::DoNotOptimize(out);
        auto t2 = std::chrono::steady_clock::now();
        oursSec += std::chrono::duration<double>(t1 - t0).count();
        peerSec += std::chrono::duration<double>(t2 - t1).count();
    }
    const double bytes = (double)n * (double)state.iterations();
    state.counters["ours_MBps"] = bytes / oursSec / 1e6;
    state.counters["peer_MBps"] = bytes / peerSec / 1e6;
    state.counters["ratio"] = peerSec / oursSec;
}

}  // namespace

BENCHMARK_CAPTURE(BM_Digest, sha1, Alg::Sha1)->Arg(16 << 10)->Arg(64 << 20);
BENCHMARK_CAPTURE(BM_Digest, sha256, Alg::Sha256)->Arg(16 << 10)->Arg(64 << 20);
BENCHMARK_CAPTURE(BM_Digest, sha512, Alg::Sha512)->Arg(16 << 10)->Arg(64 << 20);
BENCHMARK_CAPTURE(BM_Digest, md5, Alg::Md5)->Arg(16 << 10)->Arg(64 << 20);
BENCHMARK_CAPTURE(BM_Digest, sha3_256, Alg::Sha3_256)->Arg(16 << 10)->Arg(64 << 20);
BENCHMARK_CAPTURE(BM_Digest, blake2b512, Alg::Blake2b512)->Arg(16 << 10)->Arg(64 << 20);
