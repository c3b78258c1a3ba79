// The three benchmarks of a decompressor over one packed corpus: ours alone, the peer alone and
// both alternately (runPair), each decoding into a block sized to the plain text.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "BenchPair.h"

struct PackedCorpus {
    std::vector<unsigned char> plain;
    std::vector<unsigned char> packed;
};

// run(out) decodes the corpus into out and returns false when that fails or comes out wrong.
template <class Run>
void runDecodeAlone(benchmark::State &state, const PackedCorpus &corpus, Run run)
{
    std::vector<unsigned char> out(corpus.plain.size());
    for (auto _ : state)
        if (!run(out))
            state.SkipWithError("decode failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}

// Ours against the peer in the same iterations; packed_ratio = plain size / packed size.
template <class Ours, class Peer>
void runDecodePair(benchmark::State &state, const PackedCorpus &corpus, const std::string &peerName, Ours ours,
                   Peer peer)
{
    std::vector<unsigned char> out(corpus.plain.size());
    runPair(
        state, double(out.size()), peerName, [&] { return ours(out); }, [&] { return peer(out); });
    state.counters["packed_ratio"] = double(out.size()) / double(corpus.packed.size());
}
