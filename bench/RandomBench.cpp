// Draws from the process random source against libcrypto's RAND_bytes, 32 bytes at a time (a
// scalar or a key), the size every ECDSA signature and key share asks for; time_ratio =
// ours/peer, ns per draw in ours_ns and peer_ns.
#include <benchmark/benchmark.h>
#include <openssl/rand.h>

#include "BenchPair.h"
#include "crypto/random/RandomSource.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

namespace {

void BM_RandomDraw(benchmark::State &state)
{
    constexpr int kDrawsPerPass = 64;
    const uint32_t n = (uint32_t)state.range(0);
    _ovPrngR250 rng;
    LogNull log;
    DataBuffer out;
    unsigned char peer[64];
    if (n > sizeof peer || !rng.genRandom(n, out, log) || out.getSize() != n) {
        state.SkipWithError("the random source failed");
        return;
    }
    runPair(
        state, kDrawsPerPass, "openssl",
        [&] {
            bool ok = true;
            for (int i = 0; i < kDrawsPerPass; i++) {
                out.clear();
                ok &= rng.genRandom(n, out, log) && out.getSize() == n;
            }
            return ok;
        },
        [&] {
            bool ok = true;
            for (int i = 0; i < kDrawsPerPass; i++)
                ok &= RAND_bytes(peer, (int)n) == 1;
            return ok;
        });
    addNanosecondsPerOp(state, "openssl");
}

}  // namespace

BENCHMARK(BM_RandomDraw)->Arg(32);
