// libFuzzer target for the bzip2 stream decoder, checked against libbz2: whatever the input,
// no crash, the same verdict as libbz2, and on success the same bytes.
// Built by the ORVANE_FUZZ option as fuzz_Bzip2; run with -max_len=20000 and a folder of small .bz2 files.
#include "text/OrvaneBzip2Decoder.h"

#include <bzlib.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Room for 4 MiB of output keeps every run short; both decoders get the same limit.
constexpr size_t kRoom = 4u << 20;

// Output of one decoder; sized once, reused by every run.
std::vector<unsigned char> &outBuffer(int which)
{
    static std::vector<unsigned char> bufs[2] = {std::vector<unsigned char>(kRoom), std::vector<unsigned char>(kRoom)};
    return bufs[which];
}

bool libbz2Decode(const uint8_t *data, size_t size, std::vector<unsigned char> &out, size_t &produced)
{
    bz_stream s{};
    if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK)
        return false;
    s.next_in = reinterpret_cast<char *>(const_cast<uint8_t *>(data));
    s.avail_in = unsigned(size);
    s.next_out = reinterpret_cast<char *>(out.data());
    s.avail_out = unsigned(out.size());
    int rc = BZ_OK;
    while (rc == BZ_OK && s.avail_out > 0) {
        unsigned before = s.avail_in, roomBefore = s.avail_out;
        rc = BZ2_bzDecompress(&s);
        if (rc == BZ_OK && s.avail_in == before && s.avail_out == roomBefore)
            break;  // no progress: wants more input
    }
    produced = out.size() - s.avail_out;
    BZ2_bzDecompressEnd(&s);
    return rc == BZ_STREAM_END;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    auto &ours = outBuffer(0);
    Bzip2MemorySink sink(ours.data(), ours.size());
    Bzip2Status st = bzip2DecodeStream(data, size, sink);
    auto &theirs = outBuffer(1);
    size_t theirLen = 0;
    bool theirOk = libbz2Decode(data, size, theirs, theirLen);
    // Both must accept the same streams, with the same bytes.
    if ((st == Bzip2Status::Ok) != theirOk)
        std::abort();
    if (theirOk && (theirLen != sink.produced() || std::memcmp(ours.data(), theirs.data(), theirLen) != 0))
        std::abort();
    return 0;
}
