// orvane::StringBuffer appends against std::string doing the same work in the same run.
// Each benchmark times both sides batch by batch and reports ours_ns, std_ns and time_ratio
// ours/std (below 1 means StringBuffer is faster).
#include <benchmark/benchmark.h>

#include <charconv>
#include <chrono>
#include <string>

#include "foundation/StringBuffer.h"

using orvane::StringBuffer;

namespace {

using Clock = std::chrono::steady_clock;

template <class Ours, class Peer>
void compare(benchmark::State &state, int batch, Ours ours, Peer peer, size_t bytesPerRep)
{
    double oursNs = 0, peerNs = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int i = 0; i < batch; ++i)
            ours();
        auto t1 = Clock::now();
        for (int i = 0; i < batch; ++i)
            peer();
        auto t2 = Clock::now();
        oursNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        peerNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    double reps = (double)state.iterations() * batch;
    state.counters["ours_ns"] = oursNs / reps;
    state.counters["std_ns"] = peerNs / reps;
    state.counters["time_ratio"] = peerNs > 0 ? oursNs / peerNs : 0;
    state.SetBytesProcessed((int64_t)(reps * (double)bytesPerRep) * 2);
}

const char *const kPieces[] = {"Content-Type", ": ", "application/octet-stream", "\r\n"};

// A short line built in a fresh local and thrown away: the most common use.
void BM_ShortLine(benchmark::State &state)
{
    compare(
        state, 1000,
        [] {
            StringBuffer sb;
            for (const char *p : kPieces)
                sb.append(p);
            benchmark::DoNotOptimize(sb.getString());
        },
        [] {
            std::string s;
            for (const char *p : kPieces)
                s.append(p);
            benchmark::DoNotOptimize(s.data());
        },
        42);
}
BENCHMARK(BM_ShortLine);

// Many small appends into one growing buffer (log text, bodies of headers). 16 KiB keeps
// both sides below the allocator's mapped-block threshold, whose page-mapping cost would
// otherwise swamp the comparison.
void BM_GrowTo16K(benchmark::State &state)
{
    const char *piece = "name=value; more=text ";
    const size_t n = std::char_traits<char>::length(piece);
    const int count = 16384 / (int)n;
    compare(
        state, 20,
        [&] {
            StringBuffer sb;
            for (int i = 0; i < count; ++i)
                sb.append(piece);
            benchmark::DoNotOptimize(sb.getString());
        },
        [&] {
            std::string s;
            for (int i = 0; i < count; ++i)
                s.append(piece);
            benchmark::DoNotOptimize(s.data());
        },
        count * n);
}
BENCHMARK(BM_GrowTo16K);

// Byte-at-a-time appends into a reused buffer.
void BM_AppendChar4K(benchmark::State &state)
{
    StringBuffer sb;
    std::string s;
    compare(
        state, 20,
        [&] {
            sb.clearNoFree();
            for (int i = 0; i < 4096; ++i)
                sb.appendChar((char)('a' + (i & 15)));
            benchmark::DoNotOptimize(sb.getString());
        },
        [&] {
            s.clear();
            for (int i = 0; i < 4096; ++i)
                s.push_back((char)('a' + (i & 15)));
            benchmark::DoNotOptimize(s.data());
        },
        4096);
}
BENCHMARK(BM_AppendChar4K);

// Decimal numbers appended into a reused buffer.
void BM_AppendInt(benchmark::State &state)
{
    StringBuffer sb;
    std::string s;
    compare(
        state, 20,
        [&] {
            sb.clearNoFree();
            for (int i = 0; i < 1000; ++i) {
                sb.appendInt(i * 7919 - 500000);
                sb.appendChar(',');
            }
            benchmark::DoNotOptimize(sb.getString());
        },
        [&] {
            s.clear();
            char tmp[16];
            for (int i = 0; i < 1000; ++i) {
                auto r = std::to_chars(tmp, tmp + sizeof tmp, i * 7919 - 500000);
                s.append(tmp, (size_t)(r.ptr - tmp));
                s.push_back(',');
            }
            benchmark::DoNotOptimize(s.data());
        },
        8000);
}
BENCHMARK(BM_AppendInt);

// Appending one buffer to another (copying text between owners).
void BM_AppendSb(benchmark::State &state)
{
    StringBuffer srcSb("GET /releases/product/2505/file-0001.bin HTTP/1.1\r\nHost: example.invalid\r\n");
    std::string srcStd(srcSb.getString());
    compare(
        state, 200,
        [&] {
            StringBuffer sb;
            for (int i = 0; i < 16; ++i)
                sb.appendSb(srcSb);
            benchmark::DoNotOptimize(sb.getString());
        },
        [&] {
            std::string s;
            for (int i = 0; i < 16; ++i)
                s.append(srcStd);
            benchmark::DoNotOptimize(s.data());
        },
        16 * srcStd.size());
}
BENCHMARK(BM_AppendSb);

// The same appends into a reused buffer: per-append cost without the growth steps.
void BM_AppendSbReused(benchmark::State &state)
{
    StringBuffer srcSb("GET /releases/product/2505/file-0001.bin HTTP/1.1\r\nHost: example.invalid\r\n");
    std::string srcStd(srcSb.getString());
    StringBuffer sb;
    std::string s;
    compare(
        state, 200,
        [&] {
            sb.clearNoFree();
            for (int i = 0; i < 16; ++i)
                sb.appendSb(srcSb);
            benchmark::DoNotOptimize(sb.getString());
        },
        [&] {
            s.clear();
            for (int i = 0; i < 16; ++i)
                s.append(srcStd);
            benchmark::DoNotOptimize(s.data());
        },
        16 * srcStd.size());
}
BENCHMARK(BM_AppendSbReused);

}  // namespace
