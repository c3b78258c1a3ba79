// libFuzzer target for the deflate stream: any input at the level its first byte picks, fed
// in pieces and drained through small output windows (both sized by the second byte), must
// inflate back to itself with zlib and with our inflate (fed in pieces too), and its Adler-32
// must match zlib's.
// Built by the ORVANE_FUZZ option as fuzz_Deflate; run with -max_len=300000.
#include "FuzzCheck.h"
#include "text/ZeeStream.h"

#include "foundation/LogBase.h"
#include "services/Output.h"
#include "text/Inflate.h"

#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

class StringSink : public _ovOutput {
public:
    bool outputBytes(const unsigned char *p, uint32_t n, _ovIoParams &, LogBase &) override
    {
        data.append(reinterpret_cast<const char *>(p), n);
        return true;
    }
    std::string data;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const int level = data[0] % 12 - 1;  // -1 and 10 stand for 6
    const uint32_t piece = 1 + data[1] * 97u;
    const uint32_t room = 1 + data[1] * 13u;
    data += 2;
    size -= 2;

    ZeeStream zs;
    if (!zs.init(level, true))
        fuzzFail("no memory for the stream");
    std::string packed;
    std::vector<unsigned char> out(room);
    bool finished = false;
    auto drain = [&](bool finish) {
        zs.m_nextOut = out.data();
        zs.m_availOut = room;
        if (!zs.deflate(finish, finished))
            fuzzFail("deflate refused a call");
        packed.append(reinterpret_cast<const char *>(out.data()), room - zs.m_availOut);
    };
    for (size_t pos = 0; pos < size; pos += piece) {
        zs.m_nextIn = data + pos;
        zs.m_availIn = uint32_t(std::min<size_t>(piece, size - pos));
        while (zs.m_availIn > 0)
            drain(false);
    }
    while (!finished)
        drain(true);
    if (zs.m_adler != adler32(1, data, uInt(size)))
        fuzzFail("Adler-32 differs from zlib");

    std::string back(size + 1, '\0');
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = reinterpret_cast<Bytef *>(packed.data());
    z.avail_in = uInt(packed.size());
    z.next_out = reinterpret_cast<Bytef *>(back.data());
    z.avail_out = uInt(back.size());
    const int rc = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    if (rc != Z_STREAM_END || z.total_out != size || back.compare(0, size, reinterpret_cast<const char *>(data), size))
        fuzzFail("zlib does not inflate the stream back");

    InflateState st;
    st.setState(InflateStep::BlockHeader);
    StringSink sink;
    LogNull log;
    for (size_t pos = 0; pos < packed.size(); pos += piece) {
        uint32_t unused = 0;
        const uint32_t k = uint32_t(std::min<size_t>(piece, packed.size() - pos));
        if (!st.inflateBlock(reinterpret_cast<const unsigned char *>(packed.data()) + pos, k, unused, sink, nullptr,
                             log))
            fuzzFail("our inflate failed on our stream");
    }
    if (!st.done() || sink.data.size() != size ||
        sink.data.compare(0, size, reinterpret_cast<const char *>(data), size))
        fuzzFail("our inflate gave other bytes");
    return 0;
}
