// Inflate against streams from zlib (linked as the oracle) and python3's zlib: every level and
// strategy, raw and zlib-wrapped, fed whole and in random pieces; crafted damaged streams,
// truncated and bit-flipped copies, the source drivers and the shared fixed tables.
#include "text/Inflate.h"
#include "text/InflateFast.h"

#include "foundation/DataBuffer.h"
#include "foundation/_ovLogger.h"
#include "net/_ovIoParams.h"
#include "services/DataSource.h"
#include "services/Output.h"
#include "services/ProgressMonitor.h"
#include "support/PythonPeer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::string;
using testsupport::logText;

// Rounds of the random loops: a tenth under ThreadSanitizer, where these single-threaded loops
// would run for many minutes and find nothing; every other build runs them all.
enum : int { kFlipTrials = 300, kJunkTrials = 3000, kThreadSanitizerShare = 10 };

int rounds(int all)
{
    return testsupport::builtWithSanitizer() == testsupport::Sanitizer::Thread ? all / kThreadSanitizerShare : all;
}

// Collects what the decoder writes and the size of every piece; refuses after `limit` bytes.
class CollectSink : public _ovOutput {
public:
    bool outputBytes(const unsigned char *data, uint32_t n, _ovIoParams &, LogBase &) override
    {
        if (data_.size() + n > limit)
            return false;
        data_.append(reinterpret_cast<const char *>(data), n);
        pieces.push_back(n);
        return true;
    }
    Bytes data_;
    std::vector<uint32_t> pieces;
    size_t limit = SIZE_MAX;
};

// A sink that also lends its free space, up to `capacity` bytes in all: what is wished for
// plus `extra` (so a small extra makes the decoder come back for more), at most `most` at a
// time. A fence after the lent space shows any write past it; lentPieces counts the pieces
// handed over in place.
class LendingSink : public CollectSink {
public:
    LendingSink(size_t capacity, uint32_t extra, size_t most = SIZE_MAX)
        : space(capacity + kFence), extra(extra), most(most)
    {
    }
    bool fenceIntact() const
    {
        for (size_t i = 0; i < kFence && fenced; ++i)
            if (space[fenceAt + i] != kFenceByte)
                return false;
        return true;
    }
    int lentPieces = 0;

protected:
    unsigned char *lendableSpace(uint32_t wish, uint32_t &room, LogBase &) override
    {
        EXPECT_TRUE(fenceIntact());
        room = static_cast<uint32_t>(std::min({space.size() - kFence - used, size_t(wish) + extra, most}));
        std::fill(space.begin() + fenceAt, space.begin() + fenceAt + kFence, 0);
        fenceAt = used + room;
        std::fill(space.begin() + fenceAt, space.begin() + fenceAt + kFence, kFenceByte);
        fenced = true;
        return space.data() + used;
    }
    bool acceptLent(uint32_t n, LogBase &) override
    {
        EXPECT_LE(used + n, fenceAt);
        if (data_.size() + n > limit)
            return false;
        data_.append(reinterpret_cast<const char *>(space.data() + used), n);
        pieces.push_back(n);
        used += n;
        ++lentPieces;
        return true;
    }

private:
    static constexpr size_t kFence = 64;
    static constexpr unsigned char kFenceByte = 0xA5;
    std::vector<unsigned char> space;
    uint32_t extra;
    size_t most;
    size_t used = 0;
    size_t fenceAt = 0;
    bool fenced = false;
};

struct Ours {
    bool ok = true;
    bool done = false;
    uint32_t unused = 0;
    Bytes out;
    std::string log;
};

Ours inflateWith(const Bytes &in, bool zlib, std::mt19937 *rng, uint32_t maxPiece, size_t limit, bool lend);

// Feeds the stream whole (rng null) or in random pieces of 1..maxPiece bytes.
// Pieces under 8 bytes keep the decoder on its step-by-step path; larger ones use the fast loop.
// With `lend` the sink lends its memory, so pieces of 16 KB and more are decoded in place.
// Runs every fast loop this CPU has on the same pieces and expects the same result from each.
Ours inflateOurs(const Bytes &in, bool zlib, std::mt19937 *rng = nullptr, uint32_t maxPiece = 700,
                 size_t limit = SIZE_MAX, bool lend = false)
{
    const std::mt19937 start = rng ? *rng : std::mt19937();
    inflatefast::forceMethod(inflatefast::Method::Portable);
    std::mt19937 portableRng = start;
    const Ours portable = inflateWith(in, zlib, rng ? &portableRng : nullptr, maxPiece, limit, lend);
    inflatefast::useBestMethod();
    Ours best = inflateWith(in, zlib, rng, maxPiece, limit, lend);
    EXPECT_EQ(best.ok, portable.ok);
    EXPECT_EQ(best.done, portable.done);
    EXPECT_EQ(best.unused, portable.unused);
    EXPECT_TRUE(best.out == portable.out) << "outputs of the fast loops differ";
    EXPECT_EQ(best.log, portable.log);
    return best;
}

Ours inflateWith(const Bytes &in, bool zlib, std::mt19937 *rng, uint32_t maxPiece, size_t limit, bool lend)
{
    Ours r;
    InflateState st;
    st.setState(zlib ? InflateStep::ZlibHeader : InflateStep::BlockHeader);
    // The lending sink's megabytes are made only when lent: zeroing them per call would cost the
    // random loops more than their decoding.
    CollectSink plain;
    std::optional<LendingSink> lending;
    if (lend)
        lending.emplace(4u << 20, 1u << 20);
    CollectSink &sink = lend ? *lending : plain;
    sink.limit = limit;
    _ovLogger log;
    size_t pos = 0;
    do {
        uint32_t k = static_cast<uint32_t>(in.size() - pos);
        if (rng)
            k = std::min<uint32_t>(k, std::uniform_int_distribution<uint32_t>(1, maxPiece)(*rng));
        uint32_t unused = 0;
        r.ok = st.inflateBlock(reinterpret_cast<const unsigned char *>(in.data()) + pos, k, unused, sink, nullptr, log);
        pos += k;
        r.unused = unused + static_cast<uint32_t>(in.size() - pos);
    } while (r.ok && !st.done() && pos < in.size());
    r.done = st.done();
    r.out = sink.data_;
    r.log = logText(log);
    return r;
}

Bytes zlibCompress(const Bytes &in, int level, int strategy, bool wrap)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, wrap ? 15 : -15, 8, strategy), Z_OK);
    Bytes out(deflateBound(&z, in.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// zlib's own verdict: whether the stream decodes to its end, and the bytes it gives.
bool zlibInflate(const Bytes &in, bool wrap, Bytes &out)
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

Bytes makeText(size_t n, uint32_t seed)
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

Bytes makeRandom(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes s(n, '\0');
    for (auto &c : s)
        c = static_cast<char>(rng());
    return s;
}

Bytes makeRuns(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes s;
    while (s.size() < n)
        s.append(rng() % 300 + 1, static_cast<char>(rng() % 4));
    s.resize(n);
    return s;
}

// Random bytes, then matches of every distance class (32768 down to 1) and several lengths
// with a few random bytes between them, up to n bytes.
Bytes makeFarAndNearMatches(size_t n)
{
    Bytes data = makeRandom(40000, 81);
    const uint32_t dists[] = {32768, 32767, 31000, 300, 17, 16, 15, 8, 7, 3, 2, 1};
    const uint32_t lens[] = {258, 3, 4, 31, 130, 257};
    for (uint32_t i = 0; data.size() < n; ++i) {
        const uint32_t d = dists[i % std::size(dists)], len = lens[i % std::size(lens)];
        for (uint32_t k = 0; k < len; ++k)
            data += data[data.size() - d];
        data += makeRandom(1 + i % 5, i);
    }
    return data;
}

// Writes bits least significant first, as deflate packs them; Huffman codes go in MSB first.
struct BitWriter {
    Bytes bytes;
    uint32_t acc = 0;
    int n = 0;
    void put(uint32_t v, int bits)
    {
        for (int i = 0; i < bits; ++i)
            bit((v >> i) & 1);
    }
    void code(uint32_t c, int len)
    {
        for (int i = len - 1; i >= 0; --i)
            bit((c >> i) & 1);
    }
    void bit(uint32_t b)
    {
        acc |= b << n;
        if (++n == 8)
            flush();
    }
    void flush()
    {
        if (n)
            bytes += static_cast<char>(acc);
        acc = 0;
        n = 0;
    }
};

struct Corpus {
    const char *name;
    Bytes data;
};

std::vector<Corpus> corpora()
{
    return {{"empty", ""},
            {"short", "hello hello hello"},
            {"text", makeText(100000, 1)},
            {"random", makeRandom(70000, 2)},
            {"runs", makeRuns(90000, 3)},
            {"mixed", makeText(40000, 4) + makeRandom(5000, 5) + makeRuns(40000, 6)}};
}

}  // namespace

TEST(Inflate, ZlibStreamsEveryLevelAndStrategyWholeAndInPieces)
{
    const uint32_t seed = 20261212;
    std::mt19937 rng(seed);
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    for (const Corpus &c : corpora()) {
        for (int level = 0; level <= 9; ++level) {
            for (int strategy : strategies) {
                for (bool wrap : {false, true}) {
                    SCOPED_TRACE(std::string(c.name) + " level " + std::to_string(level) + " strategy " +
                                 std::to_string(strategy) + (wrap ? " zlib" : " raw") + " seed " +
                                 std::to_string(seed));
                    const Bytes z = zlibCompress(c.data, level, strategy, wrap);
                    Ours whole = inflateOurs(z, wrap);
                    ASSERT_TRUE(whole.ok && whole.done) << whole.log;
                    ASSERT_EQ(whole.out, c.data);
                    EXPECT_EQ(whole.unused, 0u);
                    Ours pieces = inflateOurs(z, wrap, &rng);
                    ASSERT_TRUE(pieces.ok && pieces.done) << pieces.log;
                    ASSERT_EQ(pieces.out, c.data);
                    EXPECT_EQ(pieces.unused, 0u);
                    Ours lent = inflateOurs(z, wrap, nullptr, 0, SIZE_MAX, true);
                    ASSERT_TRUE(lent.ok && lent.done) << lent.log;
                    ASSERT_EQ(lent.out, c.data);
                    EXPECT_EQ(lent.unused, 0u);
                }
            }
        }
    }
}

TEST(Inflate, PythonStreamsWithFlushesAndWindowSizes)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 not available";
    // Each line: level wbits memLevel strategy flushEvery hexdata -> hex stream.
    const std::string script = R"(
import sys, zlib
for line in sys.stdin:
    lv, wb, ml, st, fe, hx = line.split()
    data = bytes.fromhex(hx); fe = int(fe)
    c = zlib.compressobj(int(lv), zlib.DEFLATED, int(wb), int(ml), int(st))
    out = b''
    for i in range(0, len(data), fe or max(1, len(data))):
        out += c.compress(data[i:i + (fe or len(data))])
        if fe: out += c.flush(zlib.Z_SYNC_FLUSH if (i // fe) % 2 else zlib.Z_FULL_FLUSH)
    print((out + c.flush()).hex())
)";
    struct Case {
        int level, wbits, memLevel, strategy, flushEvery;
        Bytes data;
    };
    const std::vector<Case> cases = {{6, -15, 8, 0, 0, makeText(60000, 7)},
                                     {9, 15, 9, 0, 1000, makeText(50000, 8)},
                                     {1, -9, 1, 0, 0, makeText(60000, 9)},
                                     {5, 10, 4, 1, 333, makeRuns(40000, 10)},
                                     {0, -15, 8, 0, 7000, makeRandom(30000, 11)},
                                     {9, -15, 8, 4, 0, makeText(20000, 12)},
                                     {3, 15, 8, 2, 0, makeRandom(20000, 13)},
                                     {6, 15, 8, 3, 50, makeRuns(10000, 14)},
                                     {6, 15, 8, 0, 1, "abc"}};
    std::string input;
    for (const Case &c : cases)
        input += std::to_string(c.level) + " " + std::to_string(c.wbits) + " " + std::to_string(c.memLevel) + " " +
                 std::to_string(c.strategy) + " " + std::to_string(c.flushEvery) + " " +
                 (c.data.empty() ? "" : pypeer::toHex(c.data)) + "\n";
    bool ok = false;
    const auto lines = pypeer::runLines(script, input, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), cases.size());
    std::mt19937 rng(77);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        const Bytes z = pypeer::fromHex(lines[i]);
        const bool wrap = cases[i].wbits > 0;
        for (std::mt19937 *r : {static_cast<std::mt19937 *>(nullptr), &rng}) {
            Ours o = inflateOurs(z, wrap, r, 50);
            ASSERT_TRUE(o.ok && o.done) << o.log;
            EXPECT_EQ(o.out, cases[i].data);
        }
    }
}

// A final dynamic block with HLIT 258 and HDIST 1: 'a' (one bit), end of block and length 3
// (two bits each), and a distance code holding only distance 1 (one bit) or nothing. Its data
// is 'a', a match of length 3 at the distance pattern `dist`, end of block: "aaaa" when valid.
BitWriter oneBitCodes(bool withDistance, uint32_t dist)
{
    BitWriter w;
    w.put(1, 1), w.put(2, 2), w.put(1, 5), w.put(0, 5), w.put(14, 4);
    // Code-length code 0 -> '00', 1 -> '01', 2 -> '10', 18 -> '11'.
    for (int l : {0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2})
        w.put(l, 3);
    w.code(3, 2), w.put(97 - 11, 7);  // 97 zeros
    w.code(1, 2);  // 'a': 1
    w.code(3, 2), w.put(127, 7), w.code(3, 2), w.put(20 - 11, 7);  // 158 zeros
    w.code(2, 2), w.code(2, 2);  // 256 and 257: 2
    w.code(withDistance ? 1 : 0, 2);  // distance 1: 1 or unused
    w.code(0, 1), w.code(3, 2), w.code(dist, 1), w.code(2, 2);  // 'a', length 3, distance, end
    for (int i = 0; i < 4; ++i)
        w.put(0, 8);
    w.flush();
    return w;
}

// zlib's verdict on a stream: it rejects it as damaged (not merely cut short).
bool zlibRejects(const Bytes &in, bool wrap)
{
    z_stream z{};
    inflateInit2(&z, wrap ? 15 : -15);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    char buf[4096];
    int rc;
    do {
        z.next_out = reinterpret_cast<Bytef *>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
    } while (rc == Z_OK);
    inflateEnd(&z);
    return rc == Z_DATA_ERROR || rc == Z_NEED_DICT;
}

TEST(Inflate, CraftedStreamsFailWithTheirErrorNumber)
{
    auto fixedHeader = [](BitWriter &w) { w.put(1, 1), w.put(1, 2); };
    BitWriter tooFar;  // 'a' then a match at distance 2 with only one byte written
    fixedHeader(tooFar);
    tooFar.code(0x30 + 'a', 8);
    tooFar.code(1, 7);  // length 3
    tooFar.code(1, 5);  // distance 2
    tooFar.code(0, 7);
    tooFar.flush();
    BitWriter farDistSym;  // fixed distance symbol 30 has no meaning
    fixedHeader(farDistSym);
    farDistSym.code(0x30 + 'a', 8);
    farDistSym.code(1, 7);
    farDistSym.code(30, 5);
    farDistSym.flush();
    auto dynamicCounts = [](int hlit, int hdist) {
        BitWriter w;
        w.put(1, 1), w.put(2, 2), w.put(hlit - 257, 5), w.put(hdist - 1, 5), w.put(0, 4);
        for (int i = 0; i < 4; ++i)
            w.put(2, 3);
        for (int i = 0; i < 40; ++i)
            w.put(0, 8);
        w.flush();
        return w.bytes;
    };
    BitWriter overSub;  // code-length code with five codes of length 1
    overSub.put(1, 1), overSub.put(2, 2), overSub.put(0, 5), overSub.put(0, 5), overSub.put(1, 4);
    for (int i = 0; i < 5; ++i)
        overSub.put(1, 3);
    overSub.flush();

    // A dynamic block header with HLIT 257, HDIST 1 and the given code-length code lengths
    // (in the transmitted order 16, 17, 18, 0, 8, ...); the caller then writes the lengths.
    auto dynamicHeader = [](BitWriter &w, std::initializer_list<int> clLengths) {
        w.put(1, 1), w.put(2, 2), w.put(0, 5), w.put(0, 5), w.put(static_cast<uint32_t>(clLengths.size()) - 4, 4);
        for (int l : clLengths)
            w.put(l, 3);
    };
    BitWriter repeatFirst;  // code 16 (repeat the previous length) before any length: 0 -> '0', 16 -> '1'
    dynamicHeader(repeatFirst, {1, 0, 0, 1});
    repeatFirst.code(1, 1), repeatFirst.put(3, 2);
    for (int i = 0; i < 8; ++i)
        repeatFirst.put(0, 8);
    repeatFirst.flush();
    BitWriter repeatPast;  // 138 + 138 zeros where 258 lengths are due: 0 -> '0', 18 -> '1'
    dynamicHeader(repeatPast, {0, 0, 1, 1});
    repeatPast.code(1, 1), repeatPast.put(127, 7), repeatPast.code(1, 1), repeatPast.put(127, 7);
    repeatPast.flush();
    BitWriter noEndOfBlock;  // literals 0 and 1 and one distance, but no length for 256
    dynamicHeader(noEndOfBlock,
                  {0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});  // 1 -> '0', 0 -> '10', 18 -> '11'
    noEndOfBlock.code(0, 1), noEndOfBlock.code(0, 1);
    noEndOfBlock.code(3, 2), noEndOfBlock.put(127, 7);  // 138 zeros
    noEndOfBlock.code(3, 2), noEndOfBlock.put(106, 7);  // 117 zeros: literal lengths complete
    noEndOfBlock.code(0, 1);  // the distance length
    noEndOfBlock.code(0, 1), noEndOfBlock.code(1, 1);  // two literals that would follow
    noEndOfBlock.flush();
    BitWriter incompleteClCode;  // the code-length code holds one code of length 1
    dynamicHeader(incompleteClCode, {0, 0, 0, 1});
    for (int i = 0; i < 8; ++i)
        incompleteClCode.put(0, 8);
    incompleteClCode.flush();
    // Below, the code-length code is 0 -> '00', 1 -> '01', 2 -> '10', 18 -> '11'.
    const std::initializer_list<int> fourCl = {0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2};
    auto zeros255 = [](BitWriter &w) { w.code(3, 2), w.put(127, 7), w.code(3, 2), w.put(106, 7); };  // 138 + 117
    // Literal 0 of length 2 and end of block of length 1 leave the pattern '11' unused.
    BitWriter incompleteLitCode;
    dynamicHeader(incompleteLitCode, fourCl);
    incompleteLitCode.code(2, 2), zeros255(incompleteLitCode);
    incompleteLitCode.code(1, 2);  // end of block: length 1
    incompleteLitCode.code(1, 2);  // the distance: length 1
    for (int i = 0; i < 4; ++i)
        incompleteLitCode.put(0, 8);
    incompleteLitCode.flush();
    // A complete literal code (0 and end of block, one bit each); the lone distance is 2 bits long.
    BitWriter incompleteDistCode;
    dynamicHeader(incompleteDistCode, fourCl);
    incompleteDistCode.code(1, 2), zeros255(incompleteDistCode);
    incompleteDistCode.code(1, 2);  // end of block: length 1
    incompleteDistCode.code(2, 2);  // the distance: length 2
    incompleteDistCode.code(0, 1), incompleteDistCode.code(1, 1);
    for (int i = 0; i < 4; ++i)
        incompleteDistCode.put(0, 8);
    incompleteDistCode.flush();

    struct Case {
        const char *name;
        Bytes stream;
        bool zlib;
        int err;
        const char *logged;
    };
    const Case cases[] = {
        {"repeat of the previous length first", repeatFirst.bytes, false, 2, nullptr},
        {"repeat past HLIT + HDIST", repeatPast.bytes, false, 2, nullptr},
        {"literal code without end of block", noEndOfBlock.bytes, false, 3, nullptr},
        {"incomplete code-length code", incompleteClCode.bytes, false, 2, nullptr},
        {"incomplete literal/length code", incompleteLitCode.bytes, false, 3, nullptr},
        {"incomplete distance code", incompleteDistCode.bytes, false, 5, nullptr},
        {"match with no distance code", oneBitCodes(false, 0).bytes, false, 5, nullptr},
        {"unused pattern of a one-bit distance code", oneBitCodes(true, 1).bytes, false, 5, nullptr},
        {"header not a multiple of 31", Bytes("\x78\x9d\x03\x00", 4), true, 1, "0x789d"},
        {"method 7", Bytes("\x77\x9c", 2), true, 1, "zlib_header"},
        {"preset dictionary", Bytes("\x78\xbb\x00\x00\x00\x01", 6), true, 1, "0x78bb"},
        {"stored NLEN wrong", Bytes("\x01\x05\x00\x00\x00hello", 10), false, 7, nullptr},
        {"reserved block type", Bytes("\x07\x00", 2), false, 3, nullptr},
        {"distance before the output", tooFar.bytes, false, 5, "distance"},
        {"distance symbol 30", farDistSym.bytes, false, 5, nullptr},
        {"HLIT 288 would overrun the lengths", dynamicCounts(288, 1), false, 2, "hlit"},
        {"HDIST 32 would overrun the lengths", dynamicCounts(286, 32), false, 2, "hdist"},
        {"over-subscribed code-length code", overSub.bytes, false, 2, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(zlibRejects(c.stream, c.zlib));
        // Whole with padding behind (fast loop), then in one-byte pieces (step by step).
        for (uint32_t piece : {0u, 1u}) {
            std::mt19937 rng(1);
            Ours o = inflateOurs(piece ? c.stream : c.stream + Bytes(16, '\0'), c.zlib, piece ? &rng : nullptr, 1);
            EXPECT_FALSE(o.ok);
            EXPECT_NE(o.log.find("decodeErrNum: " + std::to_string(c.err)), std::string::npos) << o.log;
            EXPECT_NE(o.log.find("inflate decode error."), std::string::npos);
            if (c.logged) {
                EXPECT_NE(o.log.find(c.logged), std::string::npos) << o.log;
            }
        }
    }
}

// The incomplete codes zlib takes: a literal/length code of end of block alone (one bit), a
// distance code of one one-bit symbol, and none at all in a block without matches.
TEST(Inflate, IncompleteCodesZlibAcceptsAreDecoded)
{
    BitWriter endOnly;  // literal/length code: end of block, 1 bit; no distance code
    endOnly.put(1, 1), endOnly.put(2, 2), endOnly.put(0, 5), endOnly.put(0, 5), endOnly.put(14, 4);
    for (int l : {0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2})
        endOnly.put(l, 3);
    endOnly.code(3, 2), endOnly.put(127, 7), endOnly.code(3, 2), endOnly.put(107, 7);  // 256 zeros
    endOnly.code(1, 2), endOnly.code(0, 2);  // end of block: 1; the distance: unused
    endOnly.code(0, 1);
    endOnly.flush();
    BitWriter literalsOnly;  // 'a' and end of block, one bit each; no distance code
    literalsOnly.put(1, 1), literalsOnly.put(2, 2), literalsOnly.put(0, 5), literalsOnly.put(0, 5);
    literalsOnly.put(14, 4);
    for (int l : {0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2})
        literalsOnly.put(l, 3);
    literalsOnly.code(3, 2), literalsOnly.put(97 - 11, 7), literalsOnly.code(1, 2);
    literalsOnly.code(3, 2), literalsOnly.put(127, 7), literalsOnly.code(3, 2), literalsOnly.put(20 - 11, 7);
    literalsOnly.code(1, 2), literalsOnly.code(0, 2);  // end of block: 1; the distance: unused
    literalsOnly.code(0, 1), literalsOnly.code(0, 1), literalsOnly.code(1, 1);
    literalsOnly.flush();

    const struct {
        const char *name;
        Bytes stream;
        Bytes out;
    } cases[] = {
        {"end of block alone", endOnly.bytes, ""},
        {"no distance code", literalsOnly.bytes, "aa"},
        {"one distance of one bit", oneBitCodes(true, 0).bytes, "aaaa"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes zout;
        ASSERT_TRUE(zlibInflate(c.stream, false, zout));
        EXPECT_EQ(zout, c.out);
        for (uint32_t piece : {0u, 1u}) {
            std::mt19937 rng(1);
            Ours o = inflateOurs(piece ? c.stream : c.stream + Bytes(16, '\0'), false, piece ? &rng : nullptr, 1);
            EXPECT_TRUE(o.ok && o.done) << o.log;
            EXPECT_EQ(o.out, c.out);
        }
    }
}

TEST(Inflate, EmptyZlibStreamAndStoredEdges)
{
    const Bytes empty("\x78\x9c\x03\x00\x00\x00\x00\x01", 8);
    std::mt19937 rng(3);
    for (std::mt19937 *r : {static_cast<std::mt19937 *>(nullptr), &rng}) {
        Ours o = inflateOurs(empty, true, r, 1);
        EXPECT_TRUE(o.ok && o.done);
        EXPECT_TRUE(o.out.empty());
    }
    // Stored blocks of length 0, then one that straddles the window end, then the final one.
    BitWriter w;
    const Bytes big = makeRandom(40000, 21);
    w.put(0, 1), w.put(0, 2), w.flush();
    w.bytes += Bytes("\x00\x00\xff\xff", 4);
    w.put(0, 1), w.put(0, 2), w.flush();
    w.bytes += Bytes("\x40\x9c\xbf\x63", 4) + big;  // LEN 40000
    w.put(1, 1), w.put(1, 2), w.code(0x30 + 'z', 8), w.code(0, 7), w.flush();
    Bytes zout;
    ASSERT_TRUE(zlibInflate(w.bytes, false, zout));
    ASSERT_EQ(zout, big + "z");
    for (uint32_t piece : {1u, 3u, 5000u}) {
        SCOPED_TRACE(piece);
        std::mt19937 prng(piece);
        Ours o = inflateOurs(w.bytes, false, &prng, piece);
        EXPECT_TRUE(o.ok && o.done) << o.log;
        EXPECT_EQ(o.out, zout);
    }
}

// After the window wrapped, a match lying wholly in the previous round (found by the fuzz
// target: the fast copy then read before the window's start).
TEST(Inflate, MatchesWhollyInThePreviousWindowRound)
{
    Bytes data = makeRandom(33000, 71);
    for (uint32_t len : {8u, 40u, 200u, 3u})
        data += data.substr(data.size() - 32400, len) + makeRandom(50, len);
    for (int level : {1, 9}) {
        SCOPED_TRACE(level);
        const Bytes z = zlibCompress(data, level, Z_DEFAULT_STRATEGY, false);
        Ours o = inflateOurs(z, false);
        ASSERT_TRUE(o.ok && o.done) << o.log;
        EXPECT_EQ(o.out, data);
    }
}

// Far and near matches of every length class, many of them crossing a piece's end and the point
// where the buffer's last piece slides down into the history.
TEST(Inflate, MatchesAcrossPieceEndsAndSlides)
{
    const Bytes data = makeFarAndNearMatches(420000);
    for (int level : {1, 6, 9}) {
        SCOPED_TRACE(level);
        const Bytes z = zlibCompress(data, level, Z_DEFAULT_STRATEGY, false);
        InflateState st;
        st.setState(InflateStep::BlockHeader);
        CollectSink sink;
        _ovLogger log;
        uint32_t unused = 0;
        ASSERT_TRUE(st.inflateBlock(reinterpret_cast<const unsigned char *>(z.data()), uint32_t(z.size()), unused,
                                    sink, nullptr, log));
        ASSERT_TRUE(sink.data_ == data);
        for (size_t i = 0; i + 1 < sink.pieces.size(); ++i)
            ASSERT_EQ(sink.pieces[i], 32768u) << i;
        std::mt19937 rng(level);
        Ours o = inflateOurs(z, false, &rng, 5000);
        ASSERT_TRUE(o.ok && o.done) << o.log;
        EXPECT_TRUE(o.out == data);
    }
}

// Writing straight into a sink's lent space must give the bytes and the pieces the window
// gives: with space for everything, with only what is asked (new space at every piece end),
// and with space running out halfway (the window takes over), fed whole or in pieces that
// switch between lent space and window from one call to the next, so matches reach back
// across every kind of switch.
TEST(Inflate, LentSpaceGivesTheSameBytesAndPiecesAsTheWindow)
{
    const uint32_t seed = 777;
    std::mt19937 rng(seed);
    const Bytes data = makeFarAndNearMatches(300000) + makeText(200000, 82) + makeRuns(100000, 83);
    struct Stream {
        const char *name;
        int level;
        int strategy;
    };
    const Stream streams[] = {{"level 1", 1, Z_DEFAULT_STRATEGY},
                              {"level 9", 9, Z_DEFAULT_STRATEGY},
                              {"stored", 0, Z_DEFAULT_STRATEGY},
                              {"fixed", 6, Z_FIXED},
                              {"huffman only", 6, Z_HUFFMAN_ONLY}};
    struct Space {
        const char *name;
        size_t capacity;
        uint32_t extra;
        size_t most;
    };
    // Three pieces and a little: a match at the third piece's end would run past the space.
    const Space spaces[] = {{"all", data.size() + 100000, 1u << 30, SIZE_MAX},
                            {"as asked", data.size() + 100000, 0, SIZE_MAX},
                            {"three pieces at a time", data.size() + 100000, 1u << 30, 3 * 32768 + 100},
                            {"runs out", data.size() / 2, 1u << 30, SIZE_MAX}};
    for (const Stream &st : streams) {
        const Bytes z = zlibCompress(data, st.level, st.strategy, false);
        for (uint32_t maxPiece : {0u, 40000u}) {
            std::vector<uint32_t> feed;
            for (size_t pos = 0; pos < z.size(); pos += feed.back())
                feed.push_back(static_cast<uint32_t>(std::min<size_t>(
                    z.size() - pos, maxPiece ? std::uniform_int_distribution<uint32_t>(1, maxPiece)(rng) : z.size())));
            auto run = [&](CollectSink &sink) {
                InflateState state;
                state.setState(InflateStep::BlockHeader);
                _ovLogger log;
                size_t pos = 0;
                for (uint32_t k : feed) {
                    uint32_t unused = 0;
                    EXPECT_TRUE(state.inflateBlock(reinterpret_cast<const unsigned char *>(z.data()) + pos, k, unused,
                                                   sink, nullptr, log))
                        << logText(log);
                    pos += k;
                }
                EXPECT_TRUE(state.done());
            };
            CollectSink window;
            run(window);
            ASSERT_TRUE(window.data_ == data);
            for (const Space &sp : spaces) {
                SCOPED_TRACE(std::string(st.name) + (maxPiece ? " in pieces" : " whole") + ", space " + sp.name +
                             ", seed " + std::to_string(seed));
                LendingSink lent(sp.capacity, sp.extra, sp.most);
                run(lent);
                EXPECT_GT(lent.lentPieces, 0);
                EXPECT_TRUE(lent.fenceIntact());
                ASSERT_TRUE(lent.data_ == data);
                EXPECT_EQ(lent.pieces, window.pieces);
            }
        }
    }
}

// The memory sink lends the capacity after what it holds: the output follows the bytes that
// were there, with its Adler-32; with a reroute to a file set it lends nothing.
TEST(Inflate, MemorySinkLendsItsSpareCapacity)
{
    const Bytes data = makeText(300000, 84) + makeRandom(40000, 85);
    const Bytes z = zlibCompress(data, 6, Z_DEFAULT_STRATEGY, true);
    for (bool reroute : {false, true}) {
        SCOPED_TRACE(reroute ? "reroute set" : "plain");
        DataBuffer db;
        db.append("prefix", 6);
        OutputDataBuffer sink(&db);
        if (reroute)
            sink.setReroute(100u << 20, "/nonexistent/never-written");
        uint32_t room = 0;
        _ovLogger log;
        EXPECT_EQ(sink.lendSpace(70000, 70000, room, log) != nullptr, !reroute);
        sink.m_computeAdler = true;
        sink.m_adler = 1;
        InflateState st;
        uint32_t unused = 0;
        ASSERT_TRUE(st.inflateBlock(reinterpret_cast<const unsigned char *>(z.data()), uint32_t(z.size()), unused, sink,
                                    nullptr, log))
            << logText(log);
        ASSERT_TRUE(st.done());
        ASSERT_EQ(db.getSize(), data.size() + 6);
        EXPECT_TRUE(Bytes(reinterpret_cast<const char *>(db.getData()), db.getSize()) == "prefix" + data);
        EXPECT_EQ(sink.m_adler, st.storedAdler());
        EXPECT_EQ(sink.m_bytesWritten, data.size());
    }
}

TEST(Inflate, OutputLeavesInWindowSizedPieces)
{
    const Bytes data = makeText(100000, 30);
    const Bytes z = zlibCompress(data, 6, Z_DEFAULT_STRATEGY, false);
    InflateState st;
    st.setState(InflateStep::BlockHeader);
    CollectSink sink;
    _ovLogger log;
    uint32_t unused = 0;
    ASSERT_TRUE(st.inflateBlock(reinterpret_cast<const unsigned char *>(z.data()), uint32_t(z.size()), unused, sink,
                                nullptr, log));
    ASSERT_EQ(sink.data_, data);
    ASSERT_EQ(sink.pieces.size(), 4u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(sink.pieces[i], 32768u);
    EXPECT_EQ(sink.pieces[3], 100000u - 3 * 32768u);
}

TEST(Inflate, RefusedWritesFailTheCall)
{
    struct Case {
        const char *name;
        Bytes stream;
        size_t limit;
        const char *logged;
    };
    const Bytes text = makeText(50000, 40);
    const Case cases[] = {
        // Everything fits in the window: only the closing flush can fail. With 32,767 bytes
        // allowed, the write refused is always the one of a full window.
        {"closing flush", zlibCompress("small", 6, Z_DEFAULT_STRATEGY, false), 0, "Failed to flush to output."},
        {"literal fills the window", zlibCompress(text, 9, Z_HUFFMAN_ONLY, false), 32767, "decodeErrNum: 4"},
        {"match fills the window", zlibCompress(Bytes(50000, 'q'), 9, Z_DEFAULT_STRATEGY, false), 32767,
         "decodeErrNum: 6"},
        {"stored block fills the window", zlibCompress(text, 0, Z_DEFAULT_STRATEGY, false), 32767, "decodeErrNum: 8"},
    };
    for (const Case &c : cases) {
        for (uint32_t maxPiece : {0u, 7u}) {
            for (bool lend : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + (maxPiece ? " in small pieces" : " whole") +
                             (lend ? " into lent space" : ""));
                std::mt19937 rng(5);
                Ours o = inflateOurs(c.stream, false, maxPiece ? &rng : nullptr, maxPiece, c.limit, lend);
                EXPECT_FALSE(o.ok);
                EXPECT_NE(o.log.find(c.logged), std::string::npos) << o.log;
            }
        }
    }
}

TEST(Inflate, TruncatedAndBitFlippedCopiesFailCleanlyOrAgreeWithZlib)
{
    const uint32_t seed = 4242;
    std::mt19937 rng(seed);
    const Bytes data = makeText(20000, 50) + makeRandom(3000, 51);
    const int flipTrials = rounds(kFlipTrials);
    for (bool wrap : {false, true}) {
        for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY}) {
            const Bytes z = zlibCompress(data, 6, strategy, wrap);
            // Every prefix: no crash, the output is a prefix of the data, and never "done" early.
            for (size_t cut = 0; cut < z.size(); cut += (cut < 64 ? 1 : 97)) {
                SCOPED_TRACE("cut " + std::to_string(cut));
                Ours o = inflateOurs(z.substr(0, cut), wrap);
                EXPECT_FALSE(o.done);
                EXPECT_EQ(o.out, data.substr(0, o.out.size()));
            }
            for (int trial = 0; trial < flipTrials; ++trial) {
                Bytes bad = z;
                const size_t at = rng() % bad.size();
                bad[at] = static_cast<char>(bad[at] ^ (1 << (rng() % 8)));
                SCOPED_TRACE("seed " + std::to_string(seed) + " trial " + std::to_string(trial) + " byte " +
                             std::to_string(at));
                Bytes zout;
                const bool zok = zlibInflate(bad, wrap, zout);
                Ours o = inflateOurs(bad, wrap, &rng);
                if (zok) {
                    ASSERT_TRUE(o.ok && o.done) << o.log;
                    ASSERT_EQ(o.out, zout);
                }
                if (wrap) {
                    // Through the driver the Adler-32 must catch every change that decodes.
                    _ovMemoryDataSource src;
                    src.initializeMemSource(reinterpret_cast<const unsigned char *>(bad.data()), uint32_t(bad.size()));
                    CollectSink sink;
                    _ovIoParams params(nullptr);
                    _ovLogger log;
                    if (inflateFromSource(true, src, sink, params, 0, log)) {
                        EXPECT_EQ(sink.data_, data);
                    }
                }
            }
        }
    }
}

TEST(Inflate, RandomBytesNeverReadOrWriteOutsideBuffers)
{
    // Mostly rejected at once; a dynamic or fixed block header first lets the garbage reach the
    // table builder and the decoding loops. Run under the sanitizers this is the bounds check.
    const uint32_t seed = 99;
    std::mt19937 rng(seed);
    for (int trial = 0; trial < rounds(kJunkTrials); ++trial) {
        Bytes junk = makeRandom(rng() % 400 + 1, rng());
        junk[0] = static_cast<char>((junk[0] & ~6) | ((trial % 3) << 1));  // BTYPE 0, 1 or 2
        SCOPED_TRACE("seed " + std::to_string(seed) + " trial " + std::to_string(trial));
        Bytes zout;
        const bool zok = zlibInflate(junk, false, zout);
        Ours o = inflateOurs(junk, false, trial % 2 ? &rng : nullptr, 9);
        if (zok) {
            ASSERT_TRUE(o.ok && o.done) << o.log;
            ASSERT_EQ(o.out, zout);
        }
    }
}

TEST(Inflate, FromSourceChecksAdlerAndLeavesTrailingBytes)
{
    const Bytes data = makeText(80000, 60);
    const Bytes zw = zlibCompress(data, 6, Z_DEFAULT_STRATEGY, true);
    const Bytes raw = zlibCompress(data, 6, Z_DEFAULT_STRATEGY, false);
    Bytes wrongAdler = zw;
    wrongAdler.back() = static_cast<char>(wrongAdler.back() ^ 1);
    struct Case {
        const char *name;
        Bytes stream;
        bool zlib;
        bool ok;
        int64_t leftInSource;
        const char *logged;
    };
    const Case cases[] = {
        {"zlib", zw, true, true, 0, nullptr},
        {"raw with a gzip trailer after it", raw + "8 bytes!", false, true, 8, nullptr},
        {"raw cut short still succeeds", raw.substr(0, raw.size() / 2), false, true, 0, nullptr},
        {"wrong Adler-32", wrongAdler, true, false, 0, "Computed and received Adler checksums do NOT match."},
        {"zlib cut before the trailer", zw.substr(0, zw.size() - 2), true, false, 0,
         "Computed and received Adler checksums do NOT match."},
        {"bad header", Bytes("\x78\x9d\x00\x00", 4), true, false, 0, "Inflate from source failed."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        _ovMemoryDataSource src;
        src.initializeMemSource(reinterpret_cast<const unsigned char *>(c.stream.data()), uint32_t(c.stream.size()));
        DataBuffer db;
        OutputDataBuffer sink(&db);
        _ovIoParams params(nullptr);
        _ovLogger log;
        EXPECT_EQ(inflateFromSource(c.zlib, src, sink, params, 0, log), c.ok) << logText(log);
        if (c.ok) {
            const Bytes got(reinterpret_cast<const char *>(db.getData()), db.getSize());
            EXPECT_EQ(got, data.substr(0, got.size()));
            EXPECT_EQ(int64_t(c.stream.size()) - src.getPosition(), c.leftInSource);
        }
        if (c.logged) {
            EXPECT_NE(logText(log).find(c.logged), std::string::npos) << logText(log);
        }
    }
    {
        // An abort before the first piece stops the run without failing it and reads nothing.
        _ovMemoryDataSource src;
        src.initializeMemSource(reinterpret_cast<const unsigned char *>(raw.data()), uint32_t(raw.size()));
        CollectSink sink;
        ProgressMonitor pm(nullptr, 0, 100, 0);
        _ovIoParams params(&pm);
        _ovLogger log;
        log.m_abortRequested = true;
        EXPECT_TRUE(inflateFromSource(false, src, sink, params, 0, log)) << logText(log);
        EXPECT_TRUE(sink.data_.empty());
        EXPECT_EQ(src.getPosition(), 0);
    }
    // Chunk sizes below and above the clamp give the same result.
    for (uint32_t chunk : {1u, 256u, 1000000u}) {
        SCOPED_TRACE(chunk);
        _ovMemoryDataSource src;
        src.initializeMemSource(reinterpret_cast<const unsigned char *>(raw.data()), uint32_t(raw.size()));
        CollectSink sink;
        _ovIoParams params(nullptr);
        _ovLogger log;
        InflateState st;
        st.setState(InflateStep::BlockHeader);
        EXPECT_TRUE(inflateSource(st, src, chunk, sink, params, 0, log));
        EXPECT_EQ(sink.data_, data);
    }
}

TEST(Inflate, FixedTablesAreRebuiltAfterBeingFreed)
{
    const Bytes z = zlibCompress(makeText(5000, 70), 6, Z_FIXED, false);
    InflateState::freeTables();
    EXPECT_FALSE(InflateState::fixedTablesBuilt());
    Ours o = inflateOurs(z, false);
    EXPECT_TRUE(InflateState::fixedTablesBuilt());
    EXPECT_TRUE(o.ok && o.done);
    EXPECT_EQ(o.out, makeText(5000, 70));
}
