// CRC-32 throughput on 64 MiB: ZipCRC (best method and forced portable methods) against
// libdeflate's libdeflate_crc32 (the strongest peer) and zlib's crc32 in the same run. The Pair
// benchmarks time both alternately and report time_ratio = ours / peer (below 1 means faster).
#include "text/ZipCRC.h"
#include "text/ZipCRCFast.h"

#include "BenchPair.h"

#include <benchmark/benchmark.h>
#include <zlib.h>
#ifdef ORVANE_BENCH_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <chrono>
#include <random>
#include <vector>

namespace {

const std::vector<unsigned char> &input()
{
    static const std::vector<unsigned char> data = [] {
        std::vector<unsigned char> v(64u << 20);
        std::mt19937 rng(12345);
        for (auto &b : v)
            b = static_cast<unsigned char>(rng());
        return v;
    }();
    return data;
}

void runOurs(benchmark::State &state, zipcrc::Method m, bool best)
{
    const auto &d = input();
    if (best)
        zipcrc::useBestMethod();
    else
        zipcrc::forceMethod(m);
    for (auto _ : state)
        benchmark::DoNotOptimize(ZipCRC::crc32Buffer(d.data(), uint32_t(d.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size()));
    zipcrc::useBestMethod();
}

void BM_Crc32_Ours(benchmark::State &state) { runOurs(state, zipcrc::Method::Clmul, true); }
void BM_Crc32_OursSlice8(benchmark::State &state) { runOurs(state, zipcrc::Method::Slice8, false); }
void BM_Crc32_OursTable(benchmark::State &state) { runOurs(state, zipcrc::Method::Table, false); }

void BM_Crc32_Zlib(benchmark::State &state)
{
    const auto &d = input();
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0, d.data(), uInt(d.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size()));
}

void BM_Crc32_Pair(benchmark::State &state)
{
    const auto &d = input();
    zipcrc::useBestMethod();
    uint32_t a = 0;
    runPair(
        state, double(d.size()), "zlib",
        [&] {
            a = ZipCRC::crc32Buffer(d.data(), uint32_t(d.size()));
            return true;
        },
        [&] { return uint32_t(crc32(0, d.data(), uInt(d.size()))) == a; });
}

#ifdef ORVANE_BENCH_LIBDEFLATE
void BM_Crc32_PairLibdeflate(benchmark::State &state)
{
    const auto &d = input();
    zipcrc::useBestMethod();
    uint32_t a = 0;
    runPair(
        state, double(d.size()), "libdeflate",
        [&] {
            a = ZipCRC::crc32Buffer(d.data(), uint32_t(d.size()));
            return true;
        },
        [&] { return libdeflate_crc32(0, d.data(), d.size()) == a; });
}
BENCHMARK(BM_Crc32_PairLibdeflate)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK(BM_Crc32_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32_OursSlice8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32_OursTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32_Zlib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32_Pair)->Unit(benchmark::kMillisecond);
