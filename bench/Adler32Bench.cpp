// Adler-32 throughput: ours (best method and the forced portable one) against libdeflate's
// libdeflate_adler32 and zlib's adler32 on the same buffer in the same run; the Pair benchmarks
// report time_ratio = ours / peer (below 1 means faster). 64 KiB stays in cache, 64 MiB does not.
#include "foundation/Adler32.h"
#include "foundation/Adler32Fast.h"

#include "BenchPair.h"

#include <benchmark/benchmark.h>
#include <zlib.h>
#ifdef ORVANE_BENCH_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <random>
#include <vector>

namespace {

const std::vector<unsigned char> &input()
{
    static const std::vector<unsigned char> data = [] {
        std::vector<unsigned char> v(64u << 20);
        std::mt19937 rng(4242);
        for (auto &b : v)
            b = static_cast<unsigned char>(rng());
        return v;
    }();
    return data;
}

void BM_Adler32_OursPortable(benchmark::State &state)
{
    const auto &d = input();
    const size_t n = size_t(state.range(0));
    adler::forceMethod(adler::Method::Portable);
    for (auto _ : state)
        benchmark::DoNotOptimize(adler32Update(1, d.data(), uint32_t(n)));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
    adler::useBestMethod();
}

void BM_Adler32_PairZlib(benchmark::State &state)
{
    const auto &d = input();
    const size_t n = size_t(state.range(0));
    adler::useBestMethod();
    uint32_t a = 0;
    runPair(
        state, double(n), "zlib",
        [&] {
            a = adler32Update(1, d.data(), uint32_t(n));
            return true;
        },
        [&] { return uint32_t(adler32(1, d.data(), uInt(n))) == a; });
}

#ifdef ORVANE_BENCH_LIBDEFLATE
void BM_Adler32_PairLibdeflate(benchmark::State &state)
{
    const auto &d = input();
    const size_t n = size_t(state.range(0));
    adler::useBestMethod();
    uint32_t a = 0;
    runPair(
        state, double(n), "libdeflate",
        [&] {
            a = adler32Update(1, d.data(), uint32_t(n));
            return true;
        },
        [&] { return libdeflate_adler32(1, d.data(), n) == a; });
}
BENCHMARK(BM_Adler32_PairLibdeflate)->Arg(64 << 10)->Arg(64 << 20);
#endif

}  // namespace

BENCHMARK(BM_Adler32_OursPortable)->Arg(64 << 10)->Arg(64 << 20);
BENCHMARK(BM_Adler32_PairZlib)->Arg(64 << 10)->Arg(64 << 20);
