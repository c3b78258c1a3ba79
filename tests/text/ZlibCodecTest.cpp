// The connection codec: every chunk ends with a full flush that zlib reads mid-stream and that
// a fresh raw inflater can start from; our inflate side decodes the same packets; and the
// data-source compressor with its zlib framing and failures.
#include "text/ZlibCodec.h"

#include <gtest/gtest.h>

#include "DeflateTestSupport.h"
#include "foundation/DataBuffer.h"
#include "foundation/_ovLogger.h"
#include "net/_ovIoParams.h"
#include "services/DataSource.h"
#include "support/TestSupport.h"

using namespace deflatetest;

namespace {

Bytes str(const DataBuffer &db, uint32_t from = 0)
{
    return Bytes(reinterpret_cast<const char *>(db.getData()) + from, db.getSize() - from);
}

DataBuffer *dbOf(const Bytes &b, DataBuffer &db)
{
    db.clear();
    db.append(b.data(), uint32_t(b.size()));
    return &db;
}

// zlib's inflate kept open across packets, as the peer of a connection would.
struct ZlibReader {
    z_stream z{};
    ZlibReader() { inflateInit2(&z, 15); }
    ~ZlibReader() { inflateEnd(&z); }
    bool feed(const Bytes &in, Bytes &out)
    {
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
        z.avail_in = uInt(in.size());
        out.clear();
        char buf[8192];
        do {
            z.next_out = reinterpret_cast<Bytef *>(buf);
            z.avail_out = sizeof buf;
            const int rc = inflate(&z, Z_SYNC_FLUSH);
            if (rc != Z_OK && rc != Z_BUF_ERROR)
                return false;
            out.append(buf, sizeof buf - z.avail_out);
        } while (z.avail_in > 0 || z.avail_out == 0);
        return true;
    }
};

class FailingSink : public _ovOutput {
public:
    explicit FailingSink(size_t limit) : m_limit(limit) {}
    bool outputBytes(const unsigned char *, uint32_t n, _ovIoParams &, LogBase &) override
    {
        if (m_written + n > m_limit)
            return false;
        m_written += n;
        return true;
    }
    size_t m_limit, m_written = 0;
};

}  // namespace

TEST(ZlibCodec, EveryChunkIsReadableMidStreamAndOnItsOwn)
{
    const uint32_t seed = 4242;
    std::mt19937 rng(seed);
    std::vector<Bytes> packets = {"",
                                  "a",
                                  Bytes(63, 'q'),
                                  makeText(64, 1),
                                  makeRandom(5000, 2),
                                  makeText(100000, 3),
                                  Bytes(300000, '\0'),
                                  makeRandom(70000, 4),
                                  "tail"};
    for (const Corpus &c : corpora())
        packets.push_back(c.data);
    for (int level : {1, 6, 9}) {
        SCOPED_TRACE("level " + std::to_string(level) + " seed " + std::to_string(seed));
        ZlibCodec tx(level), rx;
        _ovLogger log;
        DataBuffer wire, in, plain;
        ASSERT_TRUE(tx.beginDeflate(wire, log));
        EXPECT_EQ(str(wire), Bytes("\x78\x9c", 2));
        ZlibReader peer;
        Bytes got;
        ASSERT_TRUE(peer.feed(str(wire), got));
        ASSERT_TRUE(rx.inflateDb(true, wire, plain, log, nullptr));
        for (size_t i = 0; i < packets.size(); ++i) {
            SCOPED_TRACE("packet " + std::to_string(i));
            const bool storedOnly = rng() % 4 == 0;
            const uint32_t start = wire.getSize();
            ASSERT_TRUE(tx.deflateChunk(*dbOf(packets[i], in), storedOnly, wire, log, nullptr));
            const Bytes chunk = str(wire, start);
            if (packets[i].empty()) {
                EXPECT_TRUE(chunk.empty());
                continue;
            }
            ASSERT_GE(chunk.size(), 4u);
            EXPECT_EQ(chunk.substr(chunk.size() - 4), Bytes("\x00\x00\xff\xff", 4));
            ASSERT_TRUE(peer.feed(chunk, got));
            ASSERT_EQ(got, packets[i]);
            // Nothing before the flush point is referenced: a fresh raw inflater decodes it.
            z_stream z{};
            inflateInit2(&z, -15);
            Bytes alone(packets[i].size() + 16, '\0');
            z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(chunk.data()));
            z.avail_in = uInt(chunk.size());
            z.next_out = reinterpret_cast<Bytef *>(alone.data());
            z.avail_out = uInt(alone.size());
            EXPECT_EQ(inflate(&z, Z_SYNC_FLUSH), Z_OK);
            alone.resize(z.total_out);
            inflateEnd(&z);
            ASSERT_EQ(alone, packets[i]);
            plain.clear();
            ASSERT_TRUE(rx.inflateChunk(*dbOf(chunk, in), plain, log, nullptr));
            ASSERT_EQ(str(plain), packets[i]);
        }
    }
}

TEST(ZlibCodec, ShortChunkGoesOutStored)
{
    ZlibCodec tx;
    _ovLogger log;
    DataBuffer wire, in;
    ASSERT_TRUE(tx.beginDeflate(wire, log));
    const Bytes p = makeText(63, 8);
    ASSERT_TRUE(tx.deflateChunk(*dbOf(p, in), false, wire, log, nullptr));
    EXPECT_EQ(str(wire), Bytes("\x78\x9c\x00\x3f\x00\xc0\xff", 7) + p + Bytes("\x00\x00\x00\xff\xff", 5));
}

TEST(ZlibCodec, UninitialisedSidesFailWithTheirMessage)
{
    ZlibCodec c;
    _ovLogger log;
    DataBuffer in, out;
    in.append("abc", 3);
    EXPECT_FALSE(c.deflateChunk(in, false, out, log, nullptr));
    EXPECT_FALSE(c.inflateChunk(in, out, log, nullptr));
    const std::string text = testsupport::logText(log);
    EXPECT_NE(text.find("Deflate not initialized."), std::string::npos);
    EXPECT_NE(text.find("Inflator not initialized."), std::string::npos);
    DataBuffer empty;
    ASSERT_TRUE(c.inflateDb(false, empty, out, log, nullptr));
    EXPECT_TRUE(c.inflateChunk(empty, out, log, nullptr));
    DataBuffer badStored;
    badStored.append("\x01\x05\x00\x00\x00", 5);  // NLEN is not the complement of LEN
    EXPECT_FALSE(c.inflateChunk(badStored, out, log, nullptr));
}

TEST(DeflateFromSource, ZlibAndRawStreamsOfASource)
{
    struct Case {
        const char *name;
        Bytes data;
        bool zlib;
        int level;
    };
    const Case cases[] = {{"empty zlib", "", true, 6},
                          {"text zlib", makeText(200000, 5), true, 6},
                          {"text raw level 1", makeText(100000, 6), false, 1},
                          {"random raw stored", makeRandom(80000, 7), false, 0},
                          {"real file level 9", fileBytes("/usr/share/common-licenses/GPL-3", 100000), true, 9}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        _ovMemoryDataSource src;
        src.initializeMemSource(reinterpret_cast<const unsigned char *>(c.data.data()), uint32_t(c.data.size()));
        StringSink sink;
        _ovIoParams params(nullptr);
        _ovLogger log;
        ASSERT_TRUE(deflateFromSource(c.zlib, src, sink, c.level, params, log)) << testsupport::logText(log);
        if (c.data.empty()) {
            EXPECT_EQ(sink.data_, Bytes("\x78\x9c\x03\x00\x00\x00\x00\x01", 8));
        }
        Bytes back;
        ASSERT_TRUE(zlibInflate(sink.data_, c.zlib, back));
        EXPECT_EQ(back, c.data);
    }
}

TEST(DeflateFromSource, RefusedWritesFailWithTheirMessage)
{
    const Bytes data = makeRandom(100000, 9);
    auto run = [&](_ovOutput &sink, _ovLogger &log) {
        _ovMemoryDataSource src;
        src.initializeMemSource(reinterpret_cast<const unsigned char *>(data.data()), uint32_t(data.size()));
        _ovIoParams params(nullptr);
        return deflateFromSource(true, src, sink, 0, params, log);
    };
    StringSink whole;
    _ovLogger okLog;
    ASSERT_TRUE(run(whole, okLog));
    const size_t total = whole.data_.size();
    // Stored level 0: the final piece (several KB plus the trailer) is written in one go.
    const std::pair<size_t, const char *> cases[] = {
        {0, "Failed to write compressed data to output file."},
        {40000, "Failed to write compressed data to output file."},
        {total - 5, "Failed to write compressed data to output. (2)"},
        {total - 1, "Failed to write adler checksum."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.second);
        FailingSink sink(c.first);
        _ovLogger log;
        EXPECT_FALSE(run(sink, log));
        EXPECT_NE(testsupport::logText(log).find(c.second), std::string::npos) << testsupport::logText(log);
    }
}
