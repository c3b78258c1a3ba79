// libFuzzer target for the inflate state machine on arbitrary bytes as raw deflate data, fed
// in pieces sized by the first byte, whose low bit also makes the sink lend its memory (pieces
// of 16 KB and more are then decoded in place): no crash or out-of-bounds access; whenever zlib decodes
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
#include <memory>
#include <string>

namespace {

constexpr size_t kRoom = 1u << 20;

class StringSink : public _ovOutput {
public:
    explicit StringSink(bool lend) : lend(lend) {}
    bool outputBytes(const unsigned char *p, uint32_t n, _ovIoParams &, LogBase &) override
    {
        if (data.size() + n > kRoom)
            return false;
        data.append(reinterpret_cast<const char *>(p), n);
        return true;
    }
    std::string data;

protected:
    // The rest of a block of kRoom bytes, exactly as large, so ASan sees a write past it.
    unsigned char *lendableSpace(uint32_t, uint32_t &room, LogBase &) override
    {
        room = 0;
        if (!lend)
            return nullptr;
        space.reset(new unsigned char[kRoom - data.size()]);
        room = uint32_t(kRoom - data.size());
        lentUsed = 0;
        return space.get();
    }
    bool acceptLent(uint32_t n, LogBase &) override
    {
        if (data.size() + n > kRoom)
            return false;
        data.append(reinterpret_cast<const char *>(space.get() + lentUsed), n);
        lentUsed += n;
        return true;
    }

private:
    bool lend;
    std::unique_ptr<unsigned char[]> space;
    size_t lentUsed = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint32_t piece = 1 + (data[0] >> 1) * 263u;
    const bool lend = data[0] & 1;
    ++data;
    --size;

    InflateState st;
    st.setState(InflateStep::BlockHeader);
    StringSink sink(lend);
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
