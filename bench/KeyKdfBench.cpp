// The key-file work factors: Argon2id (64 MiB, 3 passes, 1 lane) against libargon2, PBKDF2-
// HMAC-SHA256 with 100,000 iterations against OpenSSL, and bcrypt_pbkdf (16 rounds) against
// python3-bcrypt's kdf, timed by python itself over the same number of calls.
#include <argon2.h>
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "BenchPair.h"
#include "crypto/cipher/Bcrypt.h"
#include "crypto/cipher/Pbkdf.h"
#include "crypto/hash/Argon2.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

namespace {

const char kPass[] = "correct horse battery staple";
const unsigned char kSalt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

void BM_Argon2id64MiB(benchmark::State &state)
{
    constexpr uint32_t kMemoryKiB = 64 * 1024, kPasses = 3, kLanes = 1, kTag = 32;
    DataBuffer out;
    LogNull log;
    unsigned char peer[kTag];
    runPair<PairClock::ThreadCpu>(
        state, double(kMemoryKiB) * 1024, "libargon2",
        [&] {
            return argon2(Argon2Type::Id, kMemoryKiB, kPasses, kLanes, kTag, (const unsigned char *)kPass,
                          std::strlen(kPass), kSalt, sizeof kSalt, out, log);
        },
        [&] {
            return argon2id_hash_raw(kPasses, kMemoryKiB, kLanes, kPass, std::strlen(kPass), kSalt, sizeof kSalt, peer,
                                     kTag) == ARGON2_OK &&
                   std::memcmp(peer, out.getData(), kTag) == 0;
        });
}
BENCHMARK(BM_Argon2id64MiB)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Pbkdf2Sha256x100k(benchmark::State &state)
{
    constexpr uint32_t kIterations = 100000;
    DataBuffer password, salt, out;
    password.appendStr(kPass);
    salt.append(kSalt, sizeof kSalt);
    LogNull log;
    unsigned char peer[32];
    runPair(
        state, 32.0, "openssl",
        [&] { return Pbkdf2_bin(password, "sha256", salt, kIterations, 32, out, log) && out.getSize() == 32; },
        [&] {
            return PKCS5_PBKDF2_HMAC(kPass, (int)std::strlen(kPass), kSalt, sizeof kSalt, kIterations, EVP_sha256(),
                                     32, peer) == 1 &&
                   std::memcmp(peer, out.getData(), 32) == 0;
        });
}
BENCHMARK(BM_Pbkdf2Sha256x100k)->Unit(benchmark::kMillisecond);

void BM_BcryptPbkdf16Rounds(benchmark::State &state)
{
    constexpr uint32_t kRounds = 16, kKeyLen = 48, kCalls = 10;
    LogNull log;
    DataBuffer out;
    _ovBcrypt bc;
    double oursSec = 0;
    int64_t calls = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (uint32_t i = 0; i < kCalls; i++)
            bcryptPbkdf(bc, (const unsigned char *)kPass, std::strlen(kPass), kSalt, sizeof kSalt, kRounds, kKeyLen,
                        out, log);
        oursSec += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        calls += kCalls;
    }
    // The peer times its own calls, so the interpreter's start-up is not counted.
    const std::string cmd = "/usr/bin/python3 -c \"import bcrypt, time, sys\n"
                            "t = time.perf_counter()\n"
                            "for _ in range(" + std::to_string(calls) + "):\n"
                            "    k = bcrypt.kdf(b'" + kPass + "', bytes(range(1, 17)), " + std::to_string(kKeyLen) +
                            ", " + std::to_string(kRounds) + ", True)\n"
                            "print(time.perf_counter() - t, k.hex())\" 2>/dev/null";
    FILE *p = popen(cmd.c_str(), "r");
    char line[512] = {};
    const bool got = p && std::fgets(line, sizeof line, p);
    if (p)
        pclose(p);
    double peerSec = 0;
    char hex[200] = {};
    if (!got || std::sscanf(line, "%lf %199s", &peerSec, hex) != 2 || peerSec <= 0) {
        state.SkipWithError("python3-bcrypt is not available");
        return;
    }
    std::string ours;
    for (uint32_t i = 0; i < out.getSize(); i++) {
        char b[3];
        std::snprintf(b, sizeof b, "%02x", out.getData()[i]);
        ours += b;
    }
    if (ours != hex)
        state.SkipWithError("results differ");
    state.counters["time_ratio"] = oursSec / peerSec;
}
BENCHMARK(BM_BcryptPbkdf16Rounds)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
