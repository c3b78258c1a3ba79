// Deflate at levels 1, 6 and 9 and inflate, on the real-file corpus, against zlib and
// libdeflate in the same run: time_ratio = ours / peer, size_ratio = our output / the peer's.
#include "text/Inflate.h"
#include "text/ZeeStream.h"

#include "foundation/LogBase.h"
#include "net/_ovIoParams.h"
#include "services/Output.h"

#include "BenchPair.h"
#include "BlockSink.h"
#include "RealCorpus.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

const unsigned char *corpusData() { return reinterpret_cast<const unsigned char *>(realCorpus().data()); }
size_t corpusSize() { return realCorpus().size(); }

// zlib format: header, deflate data, Adler-32, as the peers write it.
size_t oursDeflate(int level, Bytes &out)
{
    ZeeStream zs;
    if (!zs.init(level, true))
        return 0;
    out[0] = 0x78;
    out[1] = 0x9C;
    zs.m_nextIn = corpusData();
    zs.m_availIn = uint32_t(corpusSize());
    zs.m_nextOut = out.data() + 2;
    zs.m_availOut = uint32_t(out.size() - 6);
    bool finished = false;
    if (!zs.deflate(true, finished) || !finished)
        return 0;
    size_t n = 2 + zs.m_totalOut;
    for (int s = 24; s >= 0; s -= 8)
        out[n++] = static_cast<unsigned char>(zs.m_adler >> s);
    return n;
}

size_t zlibDeflate(int level, Bytes &out)
{
    uLongf n = uLongf(out.size());
    return compress2(out.data(), &n, corpusData(), uLong(corpusSize()), level) == Z_OK ? n : 0;
}

size_t libdeflateDeflate(int level, Bytes &out)
{
    libdeflate_compressor *c = libdeflate_alloc_compressor(level);
    const size_t n = libdeflate_zlib_compress(c, corpusData(), corpusSize(), out.data(), out.size());
    libdeflate_free_compressor(c);
    return n;
}

template <class Peer>
void deflatePair(benchmark::State &state, const char *peerName, Peer peer)
{
    if (corpusSize() == 0) {
        state.SkipWithError("no corpus files");
        return;
    }
    const int level = int(state.range(0));
    Bytes a(compressBound(uLong(corpusSize())) + 64), b(a.size());
    size_t na = 0, nb = 0;
    runPair<PairClock::ThreadCpu>(
        state, double(corpusSize()), peerName, [&] { return (na = oursDeflate(level, a)) != 0; },
        [&] { return (nb = peer(level, b)) != 0; });
    Bytes back(corpusSize());
    uLongf n = uLongf(back.size());
    if (uncompress(back.data(), &n, a.data(), uLong(na)) != Z_OK || n != corpusSize() ||
        std::memcmp(back.data(), corpusData(), n) != 0)
        state.SkipWithError("our stream does not inflate back");
    state.counters["size_ratio"] = double(na) / double(nb);
    state.counters["ours_bytes"] = double(na);
    state.counters[std::string(peerName) + "_bytes"] = double(nb);
    // The goal is zlib's size or smaller at the same level, whichever peer is timed.
    Bytes z(a.size());
    const size_t nz = zlibDeflate(level, z);
    state.counters["zlib_size_ratio"] = double(na) / double(nz);
    state.counters["corpus_MiB"] = double(corpusSize()) / (1 << 20);
}

void BM_DeflateReal_Zlib(benchmark::State &state) { deflatePair(state, "zlib", zlibDeflate); }
void BM_DeflateReal_Libdeflate(benchmark::State &state) { deflatePair(state, "libdeflate", libdeflateDeflate); }

// ---- inflate of the corpus compressed by zlib at level 6 ----

const Bytes &packedCorpus()
{
    static const Bytes p = [] {
        Bytes b(compressBound(uLong(corpusSize())));
        uLongf n = uLongf(b.size());
        compress2(b.data(), &n, corpusData(), uLong(corpusSize()), 6);
        b.resize(n);
        return b;
    }();
    return p;
}

bool oursInflate(Bytes &out)
{
    InflateState st;
    BlockSink sink(out);
    LogNull log;
    uint32_t unused = 0;
    const Bytes &p = packedCorpus();
    return st.inflateBlock(p.data(), uint32_t(p.size()), unused, sink, nullptr, log) && st.done() &&
           sink.m_used == corpusSize();
}

bool zlibInflate(Bytes &out)
{
    uLongf n = uLongf(out.size());
    return uncompress(out.data(), &n, packedCorpus().data(), uLong(packedCorpus().size())) == Z_OK && n == corpusSize();
}

bool libdeflateInflate(Bytes &out)
{
    static libdeflate_decompressor *d = libdeflate_alloc_decompressor();
    size_t n = 0;
    return libdeflate_zlib_decompress(d, packedCorpus().data(), packedCorpus().size(), out.data(), out.size(), &n) ==
               LIBDEFLATE_SUCCESS &&
           n == corpusSize();
}

template <class Peer>
void inflatePair(benchmark::State &state, const char *peerName, Peer peer)
{
    if (corpusSize() == 0) {
        state.SkipWithError("no corpus files");
        return;
    }
    packedCorpus();  // compressed once, outside the timed runs
    Bytes a(corpusSize()), b(corpusSize());
    runPair<PairClock::ThreadCpu>(
        state, double(corpusSize()), peerName, [&] { return oursInflate(a); }, [&] { return peer(b); });
    if (a != b || std::memcmp(a.data(), corpusData(), a.size()) != 0)
        state.SkipWithError("outputs differ");
}

void BM_InflateReal_Zlib(benchmark::State &state) { inflatePair(state, "zlib", zlibInflate); }
void BM_InflateReal_Libdeflate(benchmark::State &state) { inflatePair(state, "libdeflate", libdeflateInflate); }

}  // namespace

BENCHMARK(BM_DeflateReal_Zlib)->Arg(1)->Arg(6)->Arg(9)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeflateReal_Libdeflate)->Arg(1)->Arg(6)->Arg(9)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateReal_Zlib)->Iterations(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateReal_Libdeflate)->Iterations(8)->Unit(benchmark::kMillisecond);
