// Deflate streams checked by inflating them with zlib, python3's zlib and our own inflate:
// every level, generated and real inputs, fed whole and in random pieces into random output
// windows; output size against zlib's; the stream's refusals.
#include "text/ZeeStream.h"

#include <gtest/gtest.h>

#include "DeflateTestSupport.h"
#include "foundation/_ovLogger.h"
#include "support/PythonPeer.h"
#include "support/TestSupport.h"

using namespace deflatetest;

namespace {

struct Deflated {
    bool ok = false;
    Bytes raw;  // the deflate data
    uint32_t adler = 0;
    Bytes zlib() const
    {
        Bytes z("\x78\x9c", 2);
        z += raw;
        for (int s = 24; s >= 0; s -= 8)
            z += static_cast<char>(adler >> s);
        return z;
    }
};

// Whole input and one large output window, or (rng) input pieces of 1..9000 bytes each
// drained through output windows of 1..3000 bytes.
Deflated deflateOurs(const Bytes &in, int level, std::mt19937 *rng = nullptr)
{
    Deflated d;
    ZeeStream zs;
    if (!zs.init(level, true))
        return d;
    std::vector<unsigned char> out(rng ? 3000 : in.size() + in.size() / 8 + 1024);
    auto room = [&]() -> uint32_t {
        return rng ? std::uniform_int_distribution<uint32_t>(1, 3000)(*rng) : uint32_t(out.size());
    };
    auto drain = [&](bool finish, bool &finished) {
        zs.m_nextOut = out.data();
        zs.m_availOut = room();
        const uint32_t before = zs.m_availOut;
        const bool ok = zs.deflate(finish, finished);
        d.raw.append(reinterpret_cast<const char *>(out.data()), before - zs.m_availOut);
        return ok;
    };
    bool finished = false;
    for (size_t pos = 0; pos < in.size();) {
        uint32_t k = uint32_t(in.size() - pos);
        if (rng)
            k = std::min(k, std::uniform_int_distribution<uint32_t>(1, 9000)(*rng));
        zs.m_nextIn = reinterpret_cast<const unsigned char *>(in.data()) + pos;
        zs.m_availIn = k;
        while (zs.m_availIn > 0)
            if (!drain(false, finished))
                return d;
        pos += k;
    }
    for (int guard = 0; !finished && guard < 100000; ++guard)
        if (!drain(true, finished))
            return d;
    d.ok = finished && zs.m_status == static_cast<int>(ZeeStatus::Finished) && zs.m_totalIn == in.size() &&
           zs.m_totalOut == d.raw.size();
    d.adler = zs.m_adler;
    return d;
}

uint32_t zlibAdler(const Bytes &b)
{
    return uint32_t(adler32(1, reinterpret_cast<const Bytef *>(b.data()), uInt(b.size())));
}

Bytes zlibDeflate(const Bytes &in, int level)
{
    uLongf n = compressBound(uLong(in.size()));
    Bytes out(n, '\0');
    compress2(reinterpret_cast<Bytef *>(out.data()), &n, reinterpret_cast<const Bytef *>(in.data()), uLong(in.size()),
              level);
    out.resize(n);
    return out;
}

}  // namespace

TEST(ZeeStream, EveryLevelInflatesBackWithZlibAndOurInflate)
{
    const uint32_t seed = 1212;
    std::mt19937 rng(seed);
    for (const Corpus &c : corpora()) {
        for (int level = 0; level <= 9; ++level) {
            for (bool pieces : {false, true}) {
                SCOPED_TRACE(c.name + " level " + std::to_string(level) + (pieces ? " in pieces" : " whole") +
                             " seed " + std::to_string(seed));
                const Deflated d = deflateOurs(c.data, level, pieces ? &rng : nullptr);
                ASSERT_TRUE(d.ok);
                EXPECT_EQ(d.adler, zlibAdler(c.data));
                Bytes back;
                ASSERT_TRUE(zlibInflate(d.zlib(), true, back));
                ASSERT_EQ(back, c.data);
                ASSERT_TRUE(oursInflate(d.raw, false, back));
                ASSERT_EQ(back, c.data);
            }
        }
    }
}

TEST(ZeeStream, LevelsOutsideTheTableActAsSix)
{
    const Bytes text = makeText(90000, 9);
    const Bytes six = deflateOurs(text, 6).raw;
    EXPECT_EQ(deflateOurs(text, -1).raw, six);
    EXPECT_EQ(deflateOurs(text, 10).raw, six);
    EXPECT_NE(deflateOurs(text, 1).raw, six);
}

TEST(ZeeStream, OutputSizeStaysCloseToZlibs)
{
    for (const Corpus &c : corpora()) {
        if (c.data.size() < 50000)
            continue;
        for (int level : {1, 6, 9}) {
            SCOPED_TRACE(c.name + " level " + std::to_string(level));
            const size_t ours = deflateOurs(c.data, level).zlib().size();
            const size_t theirs = zlibDeflate(c.data, level).size();
            EXPECT_LE(double(ours), double(theirs) * 1.02 + 16) << ours << " vs " << theirs;
        }
    }
}

// Long runs without matches are passed over faster; what follows them must still find its
// matches, also against the bytes passed over, and every stream must stay decodable.
TEST(ZeeStream, DataAfterIncompressibleRunsStillCompresses)
{
    const Bytes noise = makeRandom(120000, 7);
    const Bytes text = makeText(60000, 8);
    const Corpus cases[] = {
        {"noise then text", noise + text},
        {"noise repeated", noise.substr(0, 20000) + noise.substr(0, 20000)},
        {"noise, text, noise, text", noise.substr(0, 50000) + text.substr(0, 20000) + noise.substr(50000) + text},
    };
    for (const Corpus &c : cases) {
        for (int level : {1, 6, 9}) {
            SCOPED_TRACE(c.name + " level " + std::to_string(level));
            const Deflated d = deflateOurs(c.data, level);
            ASSERT_TRUE(d.ok);
            Bytes back;
            ASSERT_TRUE(zlibInflate(d.zlib(), true, back));
            ASSERT_EQ(back, c.data);
            const size_t theirs = zlibDeflate(c.data, level).size();
            EXPECT_LE(double(d.zlib().size()), double(theirs) * 1.002 + 32) << d.zlib().size() << " vs " << theirs;
        }
    }
}

TEST(ZeeStream, PythonZlibInflatesOurStreams)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 not available";
    const std::string script = R"(
import sys, zlib
for line in sys.stdin:
    wbits, hx = line.split()
    print(zlib.decompress(bytes.fromhex(hx), int(wbits)).hex() or '-')
)";
    std::vector<Bytes> inputs;
    std::string table;
    std::mt19937 rng(31);
    int n = 0;
    for (const Corpus &c : corpora()) {
        if (c.data.size() > 100000)
            continue;
        const int level = (n++ * 4) % 10;
        const Deflated d = deflateOurs(c.data, level, n % 2 ? &rng : nullptr);
        ASSERT_TRUE(d.ok);
        inputs.push_back(c.data);
        table += "15 " + pypeer::toHex(d.zlib()) + "\n";
        inputs.push_back(c.data);
        table += "-15 " + pypeer::toHex(d.raw) + "\n";
    }
    bool ok = false;
    const auto lines = pypeer::runLines(script, table, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), inputs.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        EXPECT_EQ(lines[i] == "-" ? Bytes() : pypeer::fromHex(lines[i]), inputs[i]);
    }
}

TEST(ZeeStream, RefusesMisuse)
{
    unsigned char out[64];
    const unsigned char in[4] = {1, 2, 3, 4};
    struct Case {
        const char *name;
        bool outPtr;
        uint32_t room;
        bool inPtr;
        uint32_t avail;
        bool finish;
    };
    const Case cases[] = {
        {"no output pointer", false, 64, true, 4, false},
        {"no output room", true, 0, true, 4, false},
        {"input announced without pointer", true, 64, false, 4, false},
        {"nothing to do and no finish", true, 64, true, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZeeStream zs;
        ASSERT_TRUE(zs.init(6, false));
        zs.m_nextOut = c.outPtr ? out : nullptr;
        zs.m_availOut = c.room;
        zs.m_nextIn = c.inPtr ? in : nullptr;
        zs.m_availIn = c.avail;
        bool finished = true;
        EXPECT_FALSE(zs.deflate(c.finish, finished));
        EXPECT_FALSE(finished);
    }
    ZeeStream none;
    bool finished = false;
    none.m_nextOut = out;
    none.m_availOut = 64;
    EXPECT_FALSE(none.deflate(true, finished)) << "no state before init";

    // After the end: a call without finish fails, a full flush logs its error.
    ZeeStream zs;
    ASSERT_TRUE(zs.init(6, false));
    zs.m_nextIn = in;
    zs.m_availIn = 4;
    zs.m_nextOut = out;
    zs.m_availOut = 64;
    ASSERT_TRUE(zs.deflate(true, finished));
    ASSERT_TRUE(finished);
    EXPECT_EQ(zs.m_status, 666);
    zs.m_availOut = 64;
    EXPECT_FALSE(zs.deflate(false, finished));
    EXPECT_TRUE(zs.deflate(true, finished));
    EXPECT_TRUE(finished);
    _ovLogger log;
    EXPECT_FALSE(zs.deflateFullFlush(false, log));
    EXPECT_NE(testsupport::logText(log).find("Zlib compression stream error (2)."), std::string::npos);
}
