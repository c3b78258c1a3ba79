// libFuzzer target for the chunked decoder: any bytes decode or fail without a crash, never
// write more than the input holds, honour the size limit, and stop within the input.
// Built by the ORVANE_FUZZ option as fuzz_HttpChunked; run with -max_len=8192.
#include <cstdint>

#include "FuzzCheck.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "http/client/HttpChunked.h"
#include "net/SocketParams.h"
#include "services/Output.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 1u << 20)
        return 0;
    // The first byte picks the size limit (0: none) and whether bytes are discarded.
    const uint64_t maxSize = data[0] & 0x7f;
    const bool discard = (data[0] & 0x80) != 0;
    LogNull log;
    SocketParams params(nullptr);
    HttpMemorySource src(data + 1, static_cast<uint32_t>(size - 1), params, log);
    DataBuffer body;
    OutputDataBuffer out(&body);
    uint64_t written = 0;
    const ChunkedStatus st = decodeChunkedBody(src, maxSize, out, discard, written, nullptr);
    if (written > size)
        fuzzFail("wrote more than the input");
    if (!discard && body.getSize() != written)
        fuzzFail("written count differs from the output");
    if (discard && body.getSize() != 0)
        fuzzFail("discarding wrote bytes");
    if (st == ChunkedStatus::Ok && !discard && maxSize != 0 && written > maxSize)
        fuzzFail("size limit passed");
    if (src.remaining() > size - 1)
        fuzzFail("source past its end");
    chunkedStatusText(st);
    return 0;
}
