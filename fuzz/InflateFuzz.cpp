// libFuzzer target for the inflate state machine on arbitrary bytes as raw deflate data, fed
// in pieces sized by the first byte: no crash or out-of-bounds access; whenever zlib decodes
// the stream to its end, ours must too, with the same bytes, and whenever zlib rejects it as
// damaged, ours must fail too. The one listed tolerance: ours ignores the fixed code's
// literal/length symbols 286 and 287, which zlib calls an invalid code.
// Built by the ORVANE_FUZZ option as fuzz_Inflate; run with -max_len=100000.
#include "FuzzCheck.h"
#include "text/Inflate.h"

#include "foundation/LogBase.h"
#include "services/Output.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr size_t kRoom = 1u << 20;

class StringSink : public _ovOutput {
public:
    bool outputBytes(const unsigned char *p, uint32_t n, _ovIoParams &, LogBase &) override
    {
        if (data.size() + n > kRoom)
            return false;
        data.append(reinterpret_cast<const char *>(p), n);
        return true;
    }
    std::string data;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint32_t piece = 1 + data[0] * 61u;
    ++data;
    --size;

    InflateState st;
    st.setState(InflateStep::BlockHeader);
    StringSink sink;
    LogNull log;
    bool ok = true;
    size_t used = 0;
    for (size_t pos = 0; ok && !st.done() && pos < size; pos += piece) {
        uint32_t unused = 0;
        const uint32_t k = uint32_t(std::min<size_t>(piece, size - pos));
        ok = st.inflateBlock(data + pos, k, unused, sink, nullptr, log);
        used = pos + k - unused;
    }

    static std::string theirs;
    theirs.assign(kRoom, '\0');
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = const_cast<Bytef *>(data);
    z.avail_in = uInt(size);
    z.next_out = reinterpret_cast<Bytef *>(theirs.data());
    z.avail_out = uInt(theirs.size());
    const int rc = inflate(&z, Z_FINISH);
    theirs.resize(z.total_out);
    const size_t zlibUsed = z.total_in;
    const bool ignoredSymbols = z.msg && std::strcmp(z.msg, "invalid literal/length code") == 0;
    inflateEnd(&z);
    if (rc == Z_STREAM_END) {
        if (!ok || !st.done() || sink.data != theirs || used != zlibUsed)
            fuzzFail("zlib decoded the stream but ours disagrees");
    }
    if (rc == Z_DATA_ERROR && ok && !ignoredSymbols)
        fuzzFail("zlib rejected the stream but ours took it");
    return 0;
}
