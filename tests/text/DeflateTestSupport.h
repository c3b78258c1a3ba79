// Shared by the deflate tests: zlib (linked as the oracle) inflating our streams, our own
// inflate, and a corpus of generated and real inputs (text, binaries, compressed data).
#pragma once
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "foundation/LogBase.h"
#include "services/Output.h"
#include "text/Inflate.h"

namespace deflatetest {

using Bytes = std::string;

// zlib's verdict on a whole stream: true when it decodes to its end.
inline bool zlibInflate(const Bytes &in, bool wrap, Bytes &out)
{
    z_stream z{};
    inflateInit2(&z, wrap ? 15 : -15);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    out.clear();
    char buf[16384];
    int rc;
    do {
        z.next_out = reinterpret_cast<Bytef *>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(buf, sizeof buf - z.avail_out);
    } while (rc == Z_OK);
    inflateEnd(&z);
    return rc == Z_STREAM_END;
}

class StringSink : public _ovOutput {
public:
    bool outputBytes(const unsigned char *data, uint32_t n, _ovIoParams &, LogBase &) override
    {
        data_.append(reinterpret_cast<const char *>(data), n);
        return true;
    }
    Bytes data_;
};

// Our inflate over the whole stream; true when it ended cleanly with nothing after it.
inline bool oursInflate(const Bytes &in, bool wrap, Bytes &out)
{
    InflateState st;
    st.setState(wrap ? InflateStep::ZlibHeader : InflateStep::BlockHeader);
    StringSink sink;
    LogNull log;
    uint32_t unused = 0;
    const bool ok = st.inflateBlock(reinterpret_cast<const unsigned char *>(in.data()), uint32_t(in.size()), unused,
                                    sink, nullptr, log);
    out = sink.data_;
    return ok && st.done() && unused == 0;
}

inline Bytes makeText(size_t n, uint32_t seed)
{
    static const char *words[] = {"the ",      "download ", "of ", "release ",  "file ",       "checksum ", "and ",
                                  "progress ", "window ",   "a ",  "library\n", "connection ", "x",         "7, "};
    std::mt19937 rng(seed);
    Bytes s;
    while (s.size() < n)
        s += words[rng() % 14];
    s.resize(n);
    return s;
}

inline Bytes makeRandom(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes s(n, '\0');
    for (auto &c : s)
        c = static_cast<char>(rng());
    return s;
}

// Up to max bytes of a file of the machine, from offset; empty when it cannot be read.
inline Bytes fileBytes(const char *path, size_t max, size_t offset = 0)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return Bytes();
    Bytes s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (offset >= s.size())
        return Bytes();
    return s.substr(offset, max);
}

struct Corpus {
    std::string name;
    Bytes data;
};

// Generated edge inputs plus real ones; real files missing on a machine are left out.
inline std::vector<Corpus> corpora()
{
    std::vector<Corpus> c = {
        {"empty", ""},
        {"one byte", "x"},
        {"258 equal bytes", Bytes(258, 'a')},
        {"long run", Bytes(200000, '\0')},
        {"text", makeText(150000, 1)},
        {"random", makeRandom(70000, 2)},
        {"mixed", makeText(40000, 3) + makeRandom(3000, 4) + Bytes(5000, 'z') + makeText(9000, 5)}};
    const std::pair<const char *, const char *> real[] = {
        {"licence text", "/usr/share/common-licenses/GPL-3"},
        {"binary", "/usr/bin/cmake"},
        {"compressed", "/usr/share/doc/adwaita-icon-theme/changelog.Debian.gz"},
    };
    for (const auto &r : real) {
        Bytes b = fileBytes(r.second, 160000, r.first[0] == 'b' ? 400000 : 0);
        if (!b.empty())
            c.push_back({r.first, b});
    }
    return c;
}

}  // namespace deflatetest
