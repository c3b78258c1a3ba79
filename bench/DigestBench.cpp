// Digest throughput: our SHA-1, SHA-256, SHA-512, MD5, SHA3-256 and BLAKE2b-512 against
// OpenSSL's libcrypto on the same buffer in the same iteration; time_ratio = ours / peer (below
// 1 means we are faster), and every pass checks that both digests agree.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "BenchPair.h"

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
    unsigned char oursOut[64], peerOut[64];
    runPair(
        state, (double)n, "openssl",
        [&] {
            ours(alg, p, n, oursOut);
            benchmark::DoNotOptimize(oursOut);
            return true;
        },
        [&] {
            unsigned int len = 0;
            return EVP_Digest(p, n, peerOut, &len, md, nullptr) == 1 && std::memcmp(oursOut, peerOut, len) == 0;
        });
}

}  // namespace

BENCHMARK_CAPTURE(BM_Digest, sha1, Alg::Sha1)->Arg(16 << 10)->Arg(64 << 20);
BENCHMARK_CAPTURE(BM_Digest, sha256, Alg::Sha256)->Arg(16 << 10)->Arg(64 << 20);
BENCHMARK_CAPTURE(BM_Digest, sha512, Alg::Sha512)->Arg(16 << 10)->Arg(64 << 20);
BENCHMARK_CAPTURE(BM_Digest, md5, Alg::Md5)->Arg(16 << 10)->Arg(64 << 20);
BENCHMARK_CAPTURE(BM_Digest, sha3_256, Alg::Sha3_256)->Arg(16 << 10)->Arg(64 << 20);
BENCHMARK_CAPTURE(BM_Digest, blake2b512, Alg::Blake2b512)->Arg(16 << 10)->Arg(64 << 20);
