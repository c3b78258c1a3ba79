// bzip2 decompression against streams made by the bzip2 command, python3's bz2 and libbz2
// (linked as the oracle): every block size, run-length edges, randomised blocks, the shared
// samples, the headed-block container, and damaged or truncated copies.
#include "text/OrvaneBzip2.h"
#include "text/OrvaneBzip2Decoder.h"

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "support/TestSupport.h"

#include <bzlib.h>
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

using testsupport::randomBytes;

namespace {

using Bytes = std::vector<unsigned char>;

class VectorSink : public Bzip2Sink {
public:
    unsigned char *room(size_t &avail) override
    {
        if (out.size() - used < 4096)
            out.resize(out.size() * 2 + 65536);
        avail = out.size() - used;
        return out.data() + used;
    }
    void commit(size_t n) override { used += n; }
    Bytes take()
    {
        out.resize(used);
        return std::move(out);
    }
    Bytes out;
    size_t used = 0;
};

struct Decoded {
    Bzip2Status status;
    Bytes data;
};

Decoded decode(const Bytes &in)
{
    VectorSink sink;
    Bzip2Status s = bzip2DecodeStream(in.data(), in.size(), sink);
    return {s, sink.take()};
}

Bytes libCompress(const Bytes &in, int level)
{
    unsigned int cap = unsigned(in.size() + in.size() / 100 + 600);
    Bytes out(cap);
    char none = 0;  // libbz2 refuses a null source even for 0 bytes
    char *src = in.empty() ? &none : reinterpret_cast<char *>(const_cast<unsigned char *>(in.data()));
    int rc =
        BZ2_bzBuffToBuffCompress(reinterpret_cast<char *>(out.data()), &cap, src, unsigned(in.size()), level, 0, 0);
    EXPECT_EQ(rc, BZ_OK);
    out.resize(cap);
    return out;
}

// The oracle's reading of one stream: nullopt when it reports an error or wants more input.
std::optional<Bytes> libDecompress(const Bytes &in)
{
    bz_stream s{};
    if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK)
        return std::nullopt;
    Bytes out;
    std::vector<char> chunk(1 << 16);
    s.next_in = reinterpret_cast<char *>(const_cast<unsigned char *>(in.data()));
    s.avail_in = unsigned(in.size());
    int rc = BZ_OK;
    while (rc == BZ_OK) {
        s.next_out = chunk.data();
        s.avail_out = unsigned(chunk.size());
        rc = BZ2_bzDecompress(&s);
        out.insert(out.end(), chunk.data(), s.next_out);
        if (rc == BZ_OK && s.avail_in == 0 && s.avail_out != 0)
            break;  // wants input that is not there
    }
    BZ2_bzDecompressEnd(&s);
    if (rc != BZ_STREAM_END)
        return std::nullopt;
    return out;
}

// Log-like text with numbers, repeated words and runs, from a fixed seed.
Bytes realisticText(size_t n, uint32_t seed)
{
    static const char *words[] = {"GET",     "POST", "/index.html", "status",  "200", "404",   "<item>",
                                  "</item>", "user", "session",     "timeout", "ok",  "error", "value"};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) {
        s += "2026-12-12T13:";
        s += std::to_string(rng() % 60);
        s += " ";
        for (int w = int(rng() % 8); w >= 0; --w) {
            s += words[rng() % (sizeof(words) / sizeof(words[0]))];
            s += (rng() % 5 == 0) ? std::string(rng() % 12, ' ') : " ";
        }
        s += std::to_string(rng());
        s += "\n";
    }
    s.resize(n);
    return Bytes(s.begin(), s.end());
}

Bytes headed(const Bytes &stream, uint32_t size)
{
    const unsigned char head[8] = {
        0xE1, 0xA7, 0x94, 0xB3, uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24)};
    Bytes b(stream.size() + 8);
    std::copy(head, head + 8, b.begin());
    std::copy(stream.begin(), stream.end(), b.begin() + 8);
    return b;
}

// Sets the block CRC (bytes 10..13) and the stream CRC (the 32 bits after the end marker,
// before at most 7 padding bits) of a one-block stream to crc.
bool patchSingleBlockCrcs(Bytes &s, uint32_t crc)
{
    s[10] = uint8_t(crc >> 24);
    s[11] = uint8_t(crc >> 16);
    s[12] = uint8_t(crc >> 8);
    s[13] = uint8_t(crc);
    const size_t totalBits = s.size() * 8;
    for (size_t pad = 0; pad < 8; ++pad) {
        size_t crcStart = totalBits - pad - 32, markStart = crcStart - 48;
        uint64_t m = 0;
        for (size_t b = 0; b < 48; ++b)
            m = (m << 1) | ((s[(markStart + b) / 8] >> (7 - (markStart + b) % 8)) & 1);
        if (m != 0x177245385090ull)
            continue;
        for (size_t b = 0; b < 32; ++b) {
            size_t bit = crcStart + b;
            uint8_t mask = uint8_t(0x80 >> (bit % 8));
            if ((crc >> (31 - b)) & 1)
                s[bit / 8] |= mask;
            else
                s[bit / 8] &= uint8_t(~mask);
        }
        return true;
    }
    return false;
}

class CaptureLog : public LogBase {
public:
    bool logError(const char *text) override
    {
        errors.push_back(text);
        return true;
    }
    std::vector<std::string> errors;
};

// ---- Peer-made streams at every block size ----

TEST(OrvaneBzip2, StreamsFromBzip2CommandAndPythonAtEveryBlockSize)
{
    const bool haveCmd = testsupport::haveProgram("bzip2");
    const bool havePy = testsupport::haveProgram("python3");
    if (!haveCmd && !havePy)
        GTEST_SKIP() << "neither bzip2 nor python3 on PATH";
    // Over 100,000 bytes so that small block sizes give several blocks.
    Bytes plain = realisticText(180000, 7);
    Bytes bin = randomBytes(60000, 8);
    plain.insert(plain.end(), bin.begin(), bin.end());
    plain.insert(plain.end(), 5000, 'z');
    const std::string plainStr(plain.begin(), plain.end());

    for (int level = 1; level <= 9; ++level) {
        std::vector<std::pair<std::string, std::string>> makers;
        if (haveCmd)
            makers.push_back({"bzip2", "bzip2 -c -" + std::to_string(level)});
        if (havePy)
            makers.push_back({"python3", "python3 -c \"import sys,bz2; sys.stdout.buffer.write("
                                         "bz2.compress(sys.stdin.buffer.read()," +
                                             std::to_string(level) + "))\""});
        for (const auto &[name, cmd] : makers) {
            SCOPED_TRACE(name + " level " + std::to_string(level));
            auto r = testsupport::runCommand(cmd, plainStr);
            ASSERT_EQ(r.exitCode, 0);
            Bytes z(r.out.begin(), r.out.end());
            ASSERT_EQ(z[3], '0' + level);

            Decoded d = decode(z);
            ASSERT_EQ(d.status, Bzip2Status::Ok) << bzip2StatusText(d.status);
            EXPECT_TRUE(d.data == plain);

            Bytes dest(plain.size());
            uint32_t destLen = uint32_t(dest.size());
            ASSERT_TRUE(bzipDecompressBuffer(dest.data(), &destLen, z.data(), uint32_t(z.size())));
            EXPECT_EQ(destLen, plain.size());
            EXPECT_TRUE(dest == plain);
        }
    }
}

// ---- Shapes of input that stress the run coding and the symbol map ----

TEST(OrvaneBzip2, EdgeInputsAgainstLibbz2)
{
    struct Case {
        std::string name;
        Bytes data;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"one byte", {'x'}});
    cases.push_back({"one zero byte", {0}});
    for (size_t n : {2, 3, 4, 5, 6, 7, 8, 9, 254, 255, 256, 258, 259, 260, 261, 263, 264, 1000, 100000})
        cases.push_back({"run of " + std::to_string(n), Bytes(n, 'a')});
    cases.push_back({"long run 2 MB", Bytes(2u << 20, 0xFF)});
    {
        Bytes b;  // runs of every length 1..300 of alternating bytes
        for (int n = 1; n <= 300; ++n)
            b.insert(b.end(), size_t(n), uint8_t(n & 1 ? 'q' : 'r'));
        cases.push_back({"run ladder", b});
    }
    {
        Bytes b;
        for (int r = 0; r < 4; ++r)
            for (int v = 0; v < 256; ++v)
                b.push_back(uint8_t(v));
        cases.push_back({"all byte values", b});
    }
    cases.push_back({"random binary", randomBytes(300000, 11)});
    cases.push_back({"text", realisticText(250000, 12)});

    for (const auto &tc : cases) {
        for (int level : {1, 9}) {
            SCOPED_TRACE(tc.name + " level " + std::to_string(level));
            Bytes z = libCompress(tc.data, level);
            Decoded d = decode(z);
            ASSERT_EQ(d.status, Bzip2Status::Ok) << bzip2StatusText(d.status);
            ASSERT_TRUE(d.data == tc.data) << "sizes " << d.data.size() << " vs " << tc.data.size();
        }
    }
}

// ---- Randomised blocks: made from a real stream by setting the block's flag ----

TEST(OrvaneBzip2, RandomisedBlockMatchesLibbz2)
{
    // Random bytes without runs of four are stored as they are; with the block's flag set, a
    // decoder flips low bits at the positions the format's table gives. The CRCs are patched
    // to our reading, so libbz2 accepts the stream only if it flips exactly the same bits.
    // 600,000 bytes run through the 512-entry table more than twice.
    const uint32_t seed = 99;
    SCOPED_TRACE("seed " + std::to_string(seed));
    Bytes plain = randomBytes(600000, seed);
    for (size_t i = 3; i < plain.size(); ++i)  // break any run of four
        if (plain[i] == plain[i - 1] && plain[i] == plain[i - 2] && plain[i] == plain[i - 3])
            plain[i] ^= 0x55;
    Bytes z = libCompress(plain, 9);
    ASSERT_EQ(std::string(z.begin(), z.begin() + 10), std::string("BZh91AY&SY"));
    z[14] |= 0x80;  // first bit after the stored block CRC

    // Our reading fails only on the block CRC and shows which bits our table flips.
    Decoded ours = decode(z);
    ASSERT_EQ(ours.status, Bzip2Status::BlockCrcMismatch);
    ASSERT_EQ(ours.data.size(), plain.size());
    size_t flips = 0;
    for (size_t i = 0; i < plain.size(); ++i) {
        ASSERT_EQ(ours.data[i] ^ plain[i], ours.data[i] == plain[i] ? 0 : 1) << "at " << i;
        flips += ours.data[i] != plain[i];
    }
    EXPECT_GT(flips, 1000u);
    uint32_t crc = ~bzip2detail::crcUpdate(0xFFFFFFFFu, ours.data.data(), ours.data.size());
    ASSERT_TRUE(patchSingleBlockCrcs(z, crc));
    auto lib = libDecompress(z);
    ASSERT_TRUE(lib.has_value()) << "libbz2 rejects the flips our table made";
    EXPECT_TRUE(*lib == ours.data);
    Decoded again = decode(z);
    ASSERT_EQ(again.status, Bzip2Status::Ok) << bzip2StatusText(again.status);
    EXPECT_TRUE(again.data == ours.data);
}

// ---- The shared sample streams ----

TEST(OrvaneBzip2, SharedSamples)
{
    const auto dir = testsupport::testdataDir() / "bzip2";
    if (!std::filesystem::is_directory(dir))
        GTEST_SKIP() << "samples not found at ../shared/testdata/bzip2 (public data, not part of the repository)";
    int seen = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".bz2")
            continue;
        auto ref = entry.path();
        ref.replace_extension(".ref");
        if (!std::filesystem::exists(ref))
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        Decoded d = decode(testsupport::readFileBytes(entry.path()));
        ASSERT_EQ(d.status, Bzip2Status::Ok) << bzip2StatusText(d.status);
        EXPECT_TRUE(d.data == testsupport::readFileBytes(ref));
        ++seen;
    }
    EXPECT_GT(seen, 0);
}

// ---- The headed-block container ----

TEST(OrvaneBzip2, HeadedBlock)
{
    const Bytes plain = realisticText(40000, 21);
    const Bytes z = libCompress(plain, 9);
    const uint32_t size = uint32_t(plain.size());
    auto bytesOf = [](const DataBuffer &b) { return Bytes(b.getData(), b.getData() + b.getSize()); };

    struct Case {
        const char *name;
        Bytes block;
        bool ok;
        bool outputUntouched;  // a failure that must leave the old content
        size_t wantSize;
    };
    Bytes wrongTag = headed(z, size);
    wrongTag[0] ^= 1;
    Bytes noEnd = headed(Bytes(z.begin(), z.end() - 10), size);  // all bytes, no end marker
    Bytes flipped = headed(z, size);
    flipped[8 + z.size() / 2] ^= 0x10;
    const Case cases[] = {
        {"exact size", headed(z, size), true, false, plain.size()},
        {"size 0 ignores the rest", headed(Bytes{1, 2, 3}, 0), true, false, 0},
        {"7 bytes", Bytes(7, 0xE1), true, false, 0},
        {"header only", headed({}, size), false, false, 0},
        {"wrong tag", wrongTag, false, true, 0},
        {"output fills size + 20", headed(z, size - 20), true, false, plain.size()},
        {"output one past size + 20", headed(z, size - 21), false, false, 0},
        {"stops before the end marker", noEnd, false, false, 0},
        {"bit flipped in block data", flipped, false, false, 0},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.name);
        DataBuffer in, out;
        in.append(tc.block.data(), uint32_t(tc.block.size()));
        out.append("previous", 8);
        CaptureLog log;
        OrvaneBzip2 bz;
        bool ok = bz.unpackHeadedBlock(in, out, &log);
        EXPECT_EQ(ok, tc.ok);
        if (tc.ok) {
            EXPECT_EQ(out.getSize(), tc.wantSize);
            if (tc.wantSize) {
                EXPECT_TRUE(bytesOf(out) == plain);
            }
            EXPECT_TRUE(log.errors.empty());
        } else {
            EXPECT_EQ(log.errors.size(), 1u);
            if (tc.outputUntouched) {
                EXPECT_EQ(std::string(out.getData(), out.getData() + out.getSize()), "previous");
            }
        }
    }

    // Input and output may be the same buffer.
    DataBuffer both;
    Bytes block = headed(z, size);
    both.append(block.data(), uint32_t(block.size()));
    OrvaneBzip2 bz;
    ASSERT_TRUE(bz.unpackHeadedBlock(both, both));
    EXPECT_TRUE(bytesOf(both) == plain);
}

// ---- Malformed streams fail with the cause ----

TEST(OrvaneBzip2, MalformedStreamsReportTheCause)
{
    const Bytes plain = realisticText(5000, 31);
    const Bytes z = libCompress(plain, 9);
    auto with = [&](size_t at, uint8_t xorMask) {
        Bytes b = z;
        b[at] ^= xorMask;
        return b;
    };
    Bytes trailing = z;
    trailing.insert(trailing.end(), {'j', 'u', 'n', 'k'});
    struct Case {
        const char *name;
        Bytes data;
        Bzip2Status want;
    };
    const Case cases[] = {
        {"trailing bytes ignored", trailing, Bzip2Status::Ok},
        {"not BZh", with(0, 0x20), Bzip2Status::BadSignature},
        {"block size 0", Bytes{'B', 'Z', 'h', '0', 0x17, 0x72, 0x45, 0x38, 0x50, 0x90, 0, 0, 0, 0},
         Bzip2Status::BadSignature},
        {"block size digit past 9", with(3, 0x03), Bzip2Status::BadSignature},
        {"bad block marker", with(5, 0x01), Bzip2Status::BadBlockMarker},
        {"stored block CRC wrong", with(12, 0x01), Bzip2Status::BlockCrcMismatch},
        {"stored stream CRC wrong", with(z.size() - 2, 0x01), Bzip2Status::StreamCrcMismatch},
        {"empty stream", Bytes{'B', 'Z', 'h', '9', 0x17, 0x72, 0x45, 0x38, 0x50, 0x90, 0, 0, 0, 0}, Bzip2Status::Ok},
        {"no input", Bytes{}, Bzip2Status::Truncated},
        {"header only", Bytes{'B', 'Z', 'h', '9'}, Bzip2Status::Truncated},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.name);
        Decoded d = decode(tc.data);
        EXPECT_EQ(d.status, tc.want) << bzip2StatusText(d.status);
        if (tc.want == Bzip2Status::Ok) {
            EXPECT_TRUE(tc.data.size() < 20 ? d.data.empty() : d.data == plain);
        }
    }

    // A destination with too little room.
    Bytes dest(plain.size() - 1);
    uint32_t destLen = uint32_t(dest.size());
    CaptureLog log;
    EXPECT_FALSE(bzipDecompressBuffer(dest.data(), &destLen, z.data(), uint32_t(z.size()), &log));
    EXPECT_EQ(destLen, dest.size());
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0], bzip2StatusText(Bzip2Status::OutputFull));
    // Source length 0 succeeds with nothing produced.
    destLen = 10;
    EXPECT_TRUE(bzipDecompressBuffer(dest.data(), &destLen, z.data(), 0));
    EXPECT_EQ(destLen, 0u);
}

// ---- Damaged copies: fail cleanly, or (CRC still matching) agree with libbz2 ----

TEST(OrvaneBzip2, TruncatedCopiesFail)
{
    for (size_t n : {1000, 300000}) {
        const Bytes plain = realisticText(n, uint32_t(n));
        const Bytes z = libCompress(plain, n > 100000 ? 1 : 9);
        const size_t step = z.size() > 4000 ? 97 : 1;
        for (size_t len = 0; len < z.size(); len += step) {
            SCOPED_TRACE("input " + std::to_string(n) + " cut at " + std::to_string(len));
            Decoded d = decode(Bytes(z.begin(), z.begin() + std::ptrdiff_t(len)));
            ASSERT_EQ(d.status, Bzip2Status::Truncated) << bzip2StatusText(d.status);
        }
    }
}

TEST(OrvaneBzip2, BitFlippedCopiesFailOrAgreeWithLibbz2)
{
    const uint32_t seed = 0xB21F;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    Bytes plain = realisticText(120000, 41);
    Bytes bin = randomBytes(20000, 42);
    plain.insert(plain.end(), bin.begin(), bin.end());
    plain.insert(plain.end(), 3000, 'a');
    for (int level : {1, 9}) {
        const Bytes z = libCompress(plain, level);
        int failed = 0;
        for (int round = 0; round < 1500; ++round) {
            Bytes bad = z;
            int flips = 1 + int(rng() % 3);
            for (int f = 0; f < flips; ++f) {
                // Half of the flips land in the first 200 bytes (block header and tables).
                size_t at = (rng() % 2) ? rng() % std::min<size_t>(200, bad.size()) : rng() % bad.size();
                bad[at] ^= uint8_t(1u << (rng() % 8));
            }
            SCOPED_TRACE("level " + std::to_string(level) + " round " + std::to_string(round));
            Decoded d = decode(bad);
            if (d.status != Bzip2Status::Ok) {
                ++failed;
                continue;
            }
            auto lib = libDecompress(bad);
            ASSERT_TRUE(d.data == plain || (lib && *lib == d.data));
        }
        EXPECT_GT(failed, 0);
    }
}

// Damaged symbol data whose only fault is the CRC: with the CRCs patched to our reading,
// libbz2 must read exactly the same bytes. Such damage mostly breaks the transform's single
// cycle, so this pins down what the text is when the cycle is short.
TEST(OrvaneBzip2, DamagedDataWithPatchedCrcsAgreesWithLibbz2)
{
    const uint32_t seed = 0xC7C1E;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const Bytes plain = realisticText(30000, 51);
    const Bytes z = libCompress(plain, 9);
    int compared = 0;
    for (int round = 0; round < 400 && compared < 60; ++round) {
        Bytes bad = z;
        // Past the header and tables, before the end marker.
        size_t at = z.size() / 4 + rng() % (z.size() / 2);
        bad[at] ^= uint8_t(1u << (rng() % 8));
        Decoded d = decode(bad);
        if (d.status != Bzip2Status::BlockCrcMismatch)
            continue;
        SCOPED_TRACE("round " + std::to_string(round) + " byte " + std::to_string(at));
        ASSERT_TRUE(patchSingleBlockCrcs(bad, ~bzip2detail::crcUpdate(0xFFFFFFFFu, d.data.data(), d.data.size())));
        Decoded again = decode(bad);
        auto lib = libDecompress(bad);
        if (again.status != Bzip2Status::Ok) {
            // The flip also moved where the block ends: nothing valid follows.
            ASSERT_EQ(again.status, Bzip2Status::BadBlockMarker) << bzip2StatusText(again.status);
            ASSERT_FALSE(lib.has_value());
            continue;
        }
        ASSERT_TRUE(lib.has_value());
        ASSERT_TRUE(*lib == again.data);
        ++compared;
    }
    EXPECT_GE(compared, 20);
}

}  // namespace
