// Inflate of 32 MiB of generated log- and markup-like text compressed by zlib at level 6:
// ours (whole input in one call, output through a sink) against zlib's inflate in the same
// run. The Pair benchmark times both alternately and reports time_ratio = ours / zlib.
#include "text/Inflate.h"

#include "foundation/LogBase.h"
#include "net/_ovIoParams.h"
#include "services/Output.h"

#include "BenchText.h"

#include "BenchDecode.h"
#include "BlockSink.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

const PackedCorpus &corpus()
{
    static const PackedCorpus c = [] {
        PackedCorpus k;
        std::string t = realisticLogText(32u << 20);
        k.plain.assign(t.begin(), t.end());
        uLongf cap = compressBound(uLong(k.plain.size()));
        k.packed.resize(cap);
        compress2(k.packed.data(), &cap, k.plain.data(), uLong(k.plain.size()), 6);
        k.packed.resize(cap);
        return k;
    }();
    return c;
}

bool runOurs(std::vector<unsigned char> &out)
{
    const auto &c = corpus();
    InflateState st;
    BlockSink sink(out);
    LogNull log;
    uint32_t unused = 0;
    return st.inflateBlock(c.packed.data(), uint32_t(c.packed.size()), unused, sink, nullptr, log) && st.done() &&
           sink.m_used == c.plain.size();
}

bool runZlib(std::vector<unsigned char> &out)
{
    const auto &c = corpus();
    uLongf len = uLongf(out.size());
    return uncompress(out.data(), &len, c.packed.data(), uLong(c.packed.size())) == Z_OK && len == c.plain.size();
}

void BM_Inflate_Ours(benchmark::State &state) { runDecodeAlone(state, corpus(), runOurs); }

void BM_Inflate_Zlib(benchmark::State &state) { runDecodeAlone(state, corpus(), runZlib); }

void BM_Inflate_Pair(benchmark::State &state) { runDecodePair(state, corpus(), "zlib", runOurs, runZlib); }

}  // namespace

BENCHMARK(BM_Inflate_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Inflate_Zlib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Inflate_Pair)->Unit(benchmark::kMillisecond);
