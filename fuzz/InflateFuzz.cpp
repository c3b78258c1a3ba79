// libFuzzer target for inflate, checked against zlib. The first byte chooses raw deflate or the
// zlib wrapper; the rest is the stream. Where zlib finishes, we finish with the same bytes; where
// zlib finds the data bad, we fail too, except for the literal/length symbols 286 and 287,
// which our decoder ignores by design. Streams zlib finds short are not compared.
#include "FuzzCheck.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "net/_ovIoParams.h"
#include "services/DataSource.h"
#include "services/Output.h"
#include "text/Inflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// Both sides stop at 1 MiB of output, which keeps every run short.
constexpr size_t kRoom = 1u << 20;

// Writes up to kRoom bytes, then refuses.
class CappedSink : public _ovOutput {
public:
    bool outputBytes(const unsigned char *data, uint32_t n, _ovIoParams &, LogBase &) override {
        if (out.size() + n > kRoom)
            return false;
        out.insert(out.end(), data, data + n);
        return true;
    }
    std::vector<unsigned char> out;
};

enum class ZlibVerdict { Finished, Bad, Short, NoRoom };

ZlibVerdict zlibInflate(const uint8_t *data, size_t size, bool wrapped, std::vector<unsigned char> &out,
                        std::string_view &message) {
    static std::vector<unsigned char> room(kRoom);
    z_stream z{};
    if (inflateInit2(&z, wrapped ? 15 : -15) != Z_OK)
        std::abort();
    z.next_in = const_cast<Bytef *>(data);
    z.avail_in = uInt(size);
    z.next_out = room.data();
    z.avail_out = uInt(room.size());
    const int rc = inflate(&z, Z_FINISH);
    message = z.msg ? z.msg : "";
    out.assign(room.data(), room.data() + (room.size() - z.avail_out));
    const bool full = z.avail_out == 0;
    inflateEnd(&z);
    if (rc == Z_STREAM_END)
        return ZlibVerdict::Finished;
    if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT)
        return ZlibVerdict::Bad;
    return full ? ZlibVerdict::NoRoom : ZlibVerdict::Short;
}

// zlib's words for the symbols 286 and 287 (a fixed-code literal, or a dynamic header that
// declares them).
bool isAboutSymbols286And287(std::string_view message) {
    return message == "invalid literal/length code" || message == "too many length or distance symbols";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    const bool wrapped = data[0] & 1;
    ++data;
    --size;

    _ovMemoryDataSource src;
    src.initializeMemSource(data, uint32_t(size));
    CappedSink ours;
    _ovIoParams params(nullptr);
    LogNull log;
    const bool ok = inflateFromSource(wrapped, src, ours, params, 0, log);

    std::vector<unsigned char> theirs;
    std::string_view message;
    switch (zlibInflate(data, size, wrapped, theirs, message)) {
    case ZlibVerdict::Finished:
        if (!ok || ours.out != theirs)
            fuzzFail("zlib finished but we did not, or wrote other bytes");
        break;
    case ZlibVerdict::Bad:
        if (ok && !isAboutSymbols286And287(message))
            fuzzFail("zlib rejects but we accept");
        break;
    case ZlibVerdict::Short:
    case ZlibVerdict::NoRoom:
        // What both wrote must agree.
        if (!std::equal(ours.out.begin(), ours.out.begin() + std::min(ours.out.size(), theirs.size()), theirs.begin()))
            fuzzFail("we and zlib wrote different bytes");
        break;
    }
    return 0;
}
