// bzip2 decompression of 32 MiB of generated log- and XML-like text (fixed seed, level 9):
// ours against libbz2 in the same run. The Pair benchmark times both alternately and
// reports time_ratio = ours / libbz2 (below 1 means faster).
#include "text/OrvaneBzip2.h"

#include "BenchText.h"

#include "BenchDecode.h"

#include <benchmark/benchmark.h>
#include <bzlib.h>

#include <chrono>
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
        unsigned int cap = unsigned(k.plain.size() + k.plain.size() / 100 + 600);
        k.packed.resize(cap);
        BZ2_bzBuffToBuffCompress(reinterpret_cast<char *>(k.packed.data()), &cap,
                                 reinterpret_cast<char *>(k.plain.data()), unsigned(k.plain.size()), 9, 0, 0);
        k.packed.resize(cap);
        return k;
    }();
    return c;
}

bool runOurs(std::vector<unsigned char> &out)
{
    const auto &c = corpus();
    uint32_t len = uint32_t(out.size());
    return bzipDecompressBuffer(out.data(), &len, c.packed.data(), uint32_t(c.packed.size())) && len == c.plain.size();
}

bool runLib(std::vector<unsigned char> &out)
{
    const auto &c = corpus();
    unsigned int len = unsigned(out.size());
    return BZ2_bzBuffToBuffDecompress(reinterpret_cast<char *>(out.data()), &len,
                                      reinterpret_cast<char *>(const_cast<unsigned char *>(c.packed.data())),
                                      unsigned(c.packed.size()), 0, 0) == BZ_OK &&
           len == c.plain.size();
}

void BM_Bzip2Decompress_Ours(benchmark::State &state) { runDecodeAlone(state, corpus(), runOurs); }

void BM_Bzip2Decompress_Libbz2(benchmark::State &state) { runDecodeAlone(state, corpus(), runLib); }

void BM_Bzip2Decompress_Pair(benchmark::State &state) { runDecodePair(state, corpus(), "libbz2", runOurs, runLib); }

}  // namespace

BENCHMARK(BM_Bzip2Decompress_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bzip2Decompress_Libbz2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bzip2Decompress_Pair)->Unit(benchmark::kMillisecond);
