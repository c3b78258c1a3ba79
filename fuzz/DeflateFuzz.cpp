// libFuzzer target for the deflate stream: any input at the level its first byte picks, fed
// in pieces and drained through small output windows (both sized by the second byte), must
// inflate back to itself with zlib, and its Adler-32 must match zlib's.
// Built by the ORVANE_FUZZ option as fuzz_Deflate; run with -max_len=300000.
#include "text/ZeeStream.h"

#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const int level = data[0] % 12 - 1;  // -1 and 10 stand for 6
    const uint32_t piece = 1 + data[1] * 97u;
    const uint32_t room = 1 + data[1] * 13u;
    data += 2;
    size -= 2;

    ZeeStream zs;
    if (!zs.init(level, true)) abort();
    std::string packed;
    std::vector<unsigned char> out(room);
    bool finished = false;
    auto drain = [&](bool finish) {
        zs.m_nextOut = out.data();
        zs.m_availOut = room;
        if (!zs.deflate(finish, finished)) abort();
        packed.append(reinterpret_cast<const char *>(out.data()), room - zs.m_availOut);
    };
    for (size_t pos = 0; pos < size; pos += piece) {
        zs.m_nextIn = data + pos;
        zs.m_availIn = uint32_t(std::min<size_t>(piece, size - pos));
        while (zs.m_availIn > 0) drain(false);
    }
    while (!finished) drain(true);
    if (zs.m_adler != adler32(1, data, uInt(size))) abort();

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
        abort();
    return 0;
}
