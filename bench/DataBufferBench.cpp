// DataBuffer against std::vector<unsigned char> doing the same work in the same run: small
// and large appends, byte appends, and searching a needle in a large buffer. The pair
// benchmarks report time_ratio = ours / vector (below 1 means DataBuffer is faster).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "BenchHeap.h"
#include "foundation/DataBuffer.h"

namespace {

constexpr size_t kTotal = 4 * 1024 * 1024;

std::vector<unsigned char> randomBytes(size_t n, unsigned seed, int alphabet)
{
    std::mt19937 rng(seed);
    std::vector<unsigned char> v(n);
    for (auto &c : v)
        c = (unsigned char)('a' + rng() % alphabet);
    return v;
}

// Appends kTotal bytes in pieces of `chunk` bytes.
void appendOurs(benchmark::State &state)
{
    const size_t chunk = (size_t)state.range(0);
    std::vector<unsigned char> piece = randomBytes(chunk, 1, 26);
    for (auto _ : state) {
        DataBuffer db;
        for (size_t done = 0; done < kTotal; done += chunk)
            db.append(piece.data(), (uint32_t)chunk);
        benchmark::DoNotOptimize(db.getData());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kTotal);
}

void appendVector(benchmark::State &state)
{
    const size_t chunk = (size_t)state.range(0);
    std::vector<unsigned char> piece = randomBytes(chunk, 1, 26);
    for (auto _ : state) {
        std::vector<unsigned char> v;
        for (size_t done = 0; done < kTotal; done += chunk)
            v.insert(v.end(), piece.begin(), piece.end());
        benchmark::DoNotOptimize(v.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kTotal);
}

void appendByteOurs(benchmark::State &state)
{
    for (auto _ : state) {
        DataBuffer db;
        for (size_t i = 0; i < kTotal / 4; ++i)
            db.appendByte((unsigned char)i);
        benchmark::DoNotOptimize(db.getData());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)(kTotal / 4));
}

void appendByteVector(benchmark::State &state)
{
    for (auto _ : state) {
        std::vector<unsigned char> v;
        for (size_t i = 0; i < kTotal / 4; ++i)
            v.push_back((unsigned char)i);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)(kTotal / 4));
}

// A needle placed at the very end of a haystack: the whole buffer is scanned.
// Arg 26: random text (rare first-byte hits); arg 2: two-letter text (constant partial matches).
struct SearchInput {
    std::vector<unsigned char> hay, needle;
    explicit SearchInput(int alphabet)
    {
        hay = randomBytes(kTotal, 7, alphabet);
        needle = std::vector<unsigned char>(12, 'a');
        needle.back() = 'z';  // 'z' never occurs in the haystack before the end
        std::copy(needle.begin(), needle.end(), hay.end() - (long)needle.size());
    }
};

void searchOurs(benchmark::State &state)
{
    SearchInput in((int)state.range(0));
    DataBuffer db;
    db.append(in.hay.data(), (uint32_t)in.hay.size());
    for (auto _ : state) {
        const unsigned char *p = db.findBytes(in.needle.data(), (uint32_t)in.needle.size());
        benchmark::DoNotOptimize(p);
        if (p != db.getData() + kTotal - in.needle.size())
            state.SkipWithError("wrong match");
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kTotal);
}

void searchVector(benchmark::State &state)
{
    SearchInput in((int)state.range(0));
    for (auto _ : state) {
        auto it = std::search(in.hay.begin(), in.hay.end(), in.needle.begin(), in.needle.end());
        benchmark::DoNotOptimize(it);
        if (it != in.hay.end() - (long)in.needle.size())
            state.SkipWithError("wrong match");
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kTotal);
}

// Pairs: ours and the peer timed inside one loop on the same input; time_ratio = ours / vector
// (below 1 means DataBuffer is faster). Each round builds fresh buffers. The result must not
// depend on what ran before, so: the allocator is pinned (glibc otherwise moves its mmap
// threshold as large blocks are freed, and then one side pays page faults the other does not),
// both sides warm up first, and the side that goes first alternates.
using Clock = std::chrono::steady_clock;

template <class Ours, class Peer>
void runPair(benchmark::State &state, size_t bytesPerRound, Ours ours, Peer peer)
{
    warmHeap();
    for (int i = 0; i < 3; ++i) {
        ours();
        peer();
    }
    double tOurs = 0, tPeer = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        if (oursFirst) {
            auto t0 = Clock::now();
            ours();
            auto t1 = Clock::now();
            peer();
            auto t2 = Clock::now();
            tOurs += std::chrono::duration<double>(t1 - t0).count();
            tPeer += std::chrono::duration<double>(t2 - t1).count();
        } else {
            auto t0 = Clock::now();
            peer();
            auto t1 = Clock::now();
            ours();
            auto t2 = Clock::now();
            tPeer += std::chrono::duration<double>(t1 - t0).count();
            tOurs += std::chrono::duration<double>(t2 - t1).count();
        }
        oursFirst = !oursFirst;
    }
    const double mib = double(bytesPerRound) * double(state.iterations()) / (1 << 20);
    state.counters["ours_MiBps"] = mib / tOurs;
    state.counters["vector_MiBps"] = mib / tPeer;
    state.counters["time_ratio"] = tOurs / tPeer;
}

void appendPair(benchmark::State &state)
{
    const size_t chunk = (size_t)state.range(0);
    std::vector<unsigned char> piece = randomBytes(chunk, 1, 26);
    runPair(
        state, kTotal,
        [&] {
            DataBuffer db;
            for (size_t done = 0; done < kTotal; done += chunk)
                db.append(piece.data(), (uint32_t)chunk);
            benchmark::DoNotOptimize(db.getData());
        },
        [&] {
            std::vector<unsigned char> v;
            for (size_t done = 0; done < kTotal; done += chunk)
                v.insert(v.end(), piece.begin(), piece.end());
            benchmark::DoNotOptimize(v.data());
        });
}

void appendBytePair(benchmark::State &state)
{
    runPair(
        state, kTotal / 4,
        [&] {
            DataBuffer db;
            for (size_t i = 0; i < kTotal / 4; ++i)
                db.appendByte((unsigned char)i);
            benchmark::DoNotOptimize(db.getData());
        },
        [&] {
            std::vector<unsigned char> v;
            for (size_t i = 0; i < kTotal / 4; ++i)
                v.push_back((unsigned char)i);
            benchmark::DoNotOptimize(v.data());
        });
}

// Steady state: both keep their storage between rounds (clear keeps the block), so only the
// per-append path is measured, without the allocator.
void reusePair(benchmark::State &state)
{
    const size_t chunk = (size_t)state.range(0);
    std::vector<unsigned char> piece = randomBytes(chunk, 3, 26);
    DataBuffer db;
    std::vector<unsigned char> v;
    runPair(
        state, kTotal / 4,
        [&] {
            db.clear();
            if (chunk == 1) {
                for (size_t i = 0; i < kTotal / 4; ++i)
                    db.appendByte((unsigned char)i);
            } else {
                for (size_t done = 0; done < kTotal / 4; done += chunk)
                    db.append(piece.data(), (uint32_t)chunk);
            }
            benchmark::DoNotOptimize(db.getData());
        },
        [&] {
            v.clear();
            if (chunk == 1) {
                for (size_t i = 0; i < kTotal / 4; ++i)
                    v.push_back((unsigned char)i);
            } else {
                for (size_t done = 0; done < kTotal / 4; done += chunk)
                    v.insert(v.end(), piece.begin(), piece.end());
            }
            benchmark::DoNotOptimize(v.data());
        });
}

void searchPair(benchmark::State &state)
{
    SearchInput in((int)state.range(0));
    DataBuffer db;
    db.append(in.hay.data(), (uint32_t)in.hay.size());
    const unsigned char *want = db.getData() + kTotal - in.needle.size();
    runPair(
        state, kTotal,
        [&] {
            const unsigned char *p = db.findBytes(in.needle.data(), (uint32_t)in.needle.size());
            benchmark::DoNotOptimize(p);
            if (p != want)
                state.SkipWithError("wrong match");
        },
        [&] {
            auto it = std::search(in.hay.begin(), in.hay.end(), in.needle.begin(), in.needle.end());
            benchmark::DoNotOptimize(it);
            if (it != in.hay.end() - (long)in.needle.size())
                state.SkipWithError("wrong match");
        });
}

}  // namespace

BENCHMARK(appendOurs)->Name("DataBuffer/append")->Arg(16)->Arg(1024)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(appendVector)->Name("vector/append")->Arg(16)->Arg(1024)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(appendPair)
    ->Name("DataBuffer_vs_vector/append")
    ->Arg(16)
    ->Arg(1024)
    ->Arg(65536)
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(appendByteOurs)->Name("DataBuffer/appendByte")->Unit(benchmark::kMillisecond);
BENCHMARK(appendByteVector)->Name("vector/appendByte")->Unit(benchmark::kMillisecond);
BENCHMARK(appendBytePair)->Name("DataBuffer_vs_vector/appendByte")->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(reusePair)
    ->Name("DataBuffer_vs_vector/appendReused")
    ->Arg(1)
    ->Arg(16)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(searchOurs)->Name("DataBuffer/findBytes")->Arg(26)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(searchVector)->Name("vector/search")->Arg(26)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(searchPair)->Name("DataBuffer_vs_vector/search")->Arg(26)->Arg(2)->Unit(benchmark::kMillisecond);
