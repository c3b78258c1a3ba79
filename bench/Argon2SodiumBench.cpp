// Argon2id at the key-file work factor (64 MiB, 3 passes, 1 lane) against libsodium's
// crypto_pwhash, which fills its blocks with vector code: the same tag, timed in the same run.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <cstring>

#include "BenchPair.h"
#include "crypto/hash/Argon2.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

namespace {

const char kPass[] = "correct horse battery staple";
const unsigned char kSalt[crypto_pwhash_SALTBYTES] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

void BM_Argon2id64MiB_Sodium(benchmark::State &state)
{
    constexpr uint32_t kMemoryKiB = 64 * 1024, kPasses = 3, kTag = 32;
    if (sodium_init() < 0) {
        state.SkipWithError("libsodium does not start");
        return;
    }
    DataBuffer out;
    LogNull log;
    unsigned char peer[kTag];
    runPair<PairClock::ThreadCpu>(
        state, double(kMemoryKiB) * 1024, "libsodium",
        [&] {
            return argon2(Argon2Type::Id, kMemoryKiB, kPasses, 1, kTag, (const unsigned char *)kPass,
                          std::strlen(kPass), kSalt, sizeof kSalt, out, log);
        },
        [&] {
            return crypto_pwhash(peer, kTag, kPass, std::strlen(kPass), kSalt, kPasses, size_t(kMemoryKiB) * 1024,
                                 crypto_pwhash_ALG_ARGON2ID13) == 0 &&
                   std::memcmp(peer, out.getData(), kTag) == 0;
        });
}
BENCHMARK(BM_Argon2id64MiB_Sodium)->Unit(benchmark::kMillisecond)->Iterations(7);

}  // namespace
