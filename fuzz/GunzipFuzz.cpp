// libFuzzer target for gzip decoding of a response body: no crash or out-of-bounds access on
// any bytes, and whenever zlib decodes the input as one whole member with its trailer checked,
// ours must succeed with the same bytes; with bytes after the member, ours reads them as further
// members or refuses them, and a success starts with zlib's bytes. (Ours skips the optional header CRC that zlib checks, and the inflater
// accepts a few streams zlib refuses, so the other direction is not asserted.)
// Built by the ORVANE_FUZZ option as fuzz_Gunzip; run with -max_len=20000.
#include "FuzzCheck.h"
#include "http/message/HttpGzip.h"

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

#include <zlib.h>

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    DataBuffer in, out;
    in.append(data, uint32_t(size));
    LogNull log;
    const bool ok = unGzipBuffer(in, out, log, nullptr);

    // Room for the largest expansion of -max_len=20000 input (1032:1), allocated once.
    static std::vector<unsigned char> theirs(size_t(24) << 20);
    z_stream z{};
    inflateInit2(&z, 16 + 15);
    z.next_in = const_cast<Bytef *>(data);
    z.avail_in = uInt(size);
    z.next_out = theirs.data();
    z.avail_out = uInt(theirs.size());
    const int rc = inflate(&z, Z_FINISH);
    const size_t produced = z.total_out;
    const bool trailing = z.avail_in != 0;
    inflateEnd(&z);
    if (rc == Z_STREAM_END && !trailing) {
        if (!ok)
            fuzzFail("zlib decoded the gzip member but ours refused it");
        if (out.getSize() != produced || (produced && std::memcmp(out.getData(), theirs.data(), produced) != 0))
            fuzzFail("zlib and ours decoded different bytes");
    } else if (rc == Z_STREAM_END && ok) {
        if (out.getSize() < produced || (produced && std::memcmp(out.getData(), theirs.data(), produced) != 0))
            fuzzFail("the first member decoded differently from zlib");
    }
    return 0;
}
