// PBKDF2-HMAC-SHA256 with 10,000 iterations: ours against OpenSSL's PKCS5_PBKDF2_HMAC on the
// same password and salt in the same iteration; time_ratio = ours / peer.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstring>

#include "BenchPair.h"
#include "crypto/cipher/Pbkdf.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

namespace {

void BM_Pbkdf2Sha256(benchmark::State &state)
{
    const char *pass = "correct horse battery staple";
    const unsigned char saltBytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    constexpr uint32_t kIterations = 10000;
    DataBuffer password, salt, out;
    password.appendStr(pass);
    salt.append(saltBytes, sizeof saltBytes);
    LogNull log;
    unsigned char peer[32];
    runPair(
        state, 32.0, "openssl",
        [&] { return Pbkdf2_bin(password, "sha256", salt, kIterations, 32, out, log) && out.getSize() == 32; },
        [&] {
            return PKCS5_PBKDF2_HMAC(pass, (int)std::strlen(pass), saltBytes, sizeof saltBytes, kIterations,
                                     EVP_sha256(), 32, peer) == 1 &&
                   std::memcmp(peer, out.getData(), 32) == 0;
        });
}
BENCHMARK(BM_Pbkdf2Sha256)->Unit(benchmark::kMillisecond);

}  // namespace
