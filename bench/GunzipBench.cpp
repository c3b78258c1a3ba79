// Gunzip of a 32 MiB response body (generated log-like text, gzip level 6 by zlib): ours
// (header, inflate, CRC-32 and length check into a DataBuffer) against zlib's inflate in gzip
// mode in the same run; time_ratio = ours / zlib.
#include "http/message/HttpGzip.h"

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

#include "BenchPair.h"
#include "BenchText.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace {

struct GzCorpus {
    std::string plain;
    DataBuffer packed;
};

const GzCorpus &gzCorpus()
{
    static GzCorpus *c = [] {
        auto *k = new GzCorpus;
        k->plain = realisticLogText(32u << 20);
        std::vector<unsigned char> out(compressBound(uLong(k->plain.size())) + 64);
        z_stream z{};
        deflateInit2(&z, 6, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY);
        z.next_in = reinterpret_cast<Bytef *>(k->plain.data());
        z.avail_in = uInt(k->plain.size());
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        deflate(&z, Z_FINISH);
        k->packed.append(out.data(), uint32_t(z.total_out));
        deflateEnd(&z);
        return k;
    }();
    return *c;
}

void BM_Gunzip_Pair(benchmark::State &state)
{
    const auto &c = gzCorpus();
    DataBuffer ours;
    std::vector<unsigned char> theirs(c.plain.size());
    runPair<PairClock::ThreadCpu>(
        state, double(c.plain.size()), "zlib",
        [&] {
            LogNull log;
            return unGzipBuffer(c.packed, ours, log, nullptr) && ours.getSize() == c.plain.size();
        },
        [&] {
            z_stream z{};
            inflateInit2(&z, 16 + 15);
            z.next_in = const_cast<Bytef *>(c.packed.getData());
            z.avail_in = uInt(c.packed.getSize());
            z.next_out = theirs.data();
            z.avail_out = uInt(theirs.size());
            const int rc = inflate(&z, Z_FINISH);
            const bool ok = rc == Z_STREAM_END && z.total_out == c.plain.size();
            inflateEnd(&z);
            return ok;
        });
}
BENCHMARK(BM_Gunzip_Pair)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
