// The chunked decoder on exact bytes (extensions, trailers, every error), fed whole and
// through a source that hands out one byte at a time; the header-end finder; the coding check.
#include <gtest/gtest.h>

#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/_ovLogger.h"
#include "http/client/HttpChunked.h"
#include "net/SocketParams.h"
#include "services/Output.h"

namespace {

// Hands out at most one byte per step, as a slow network would.
class TrickleSource : public HttpByteSource {
public:
    explicit TrickleSource(const std::string &s) : m_s(s) {}
    bool readLine(DataBuffer &line, uint32_t maxLen, bool &tooLong) override
    {
        tooLong = false;
        uint32_t n = 0;
        while (m_pos < m_s.size()) {
            if (n >= maxLen) {
                tooLong = true;
                return false;
            }
            const char c = m_s[m_pos++];
            line.appendByte(static_cast<unsigned char>(c));
            ++n;
            if (c == '\n')
                return true;
        }
        return false;
    }
    bool readExact(uint64_t n, _ovOutput *out, bool discard, uint64_t &got) override
    {
        got = 0;
        while (got < n && m_pos < m_s.size()) {
            if (!discard && out && !out->writeBytes(&m_s[m_pos], 1, m_params, m_log))
                return false;
            ++m_pos;
            ++got;
        }
        return got == n;
    }
    size_t pos() const { return m_pos; }

private:
    std::string m_s;
    size_t m_pos = 0;
    SocketParams m_params{nullptr};
    _ovLogger m_log;
};

struct Case {
    const char *name;
    std::string wire;
    ChunkedStatus status;
    std::string body;
    uint64_t maxSize = 0;
};

TEST(HttpChunkedTest, DecoderTable)
{
    const std::string a26(26, 'a');
    const Case cases[] = {
        {"plain", "5\r\nhello\r\n0\r\n\r\n", ChunkedStatus::Ok, "hello"},
        {"extension", "1a;name=val\r\n" + a26 + "\r\n0\r\n\r\n", ChunkedStatus::Ok, a26},
        {"upper hex", "A\r\n0123456789\r\n0\r\n\r\n", ChunkedStatus::Ok, "0123456789"},
        {"trailers skipped", "3\r\nabc\r\n0\r\nX-T: 1\r\nX-U: 2\r\n\r\n", ChunkedStatus::Ok, "abc"},
        {"LF size lines", "3\nabc\r\n0\n\n", ChunkedStatus::Ok, "abc"},
        {"empty body", "0\r\n\r\n", ChunkedStatus::Ok, ""},
        // A size line must begin with a hex digit; what follows the digits is ignored.
        {"no digits", "zz\r\n\r\n", ChunkedStatus::BadSizeLine, ""},
        {"negative size", "-5\r\nhello\r\n0\r\n\r\n", ChunkedStatus::BadSizeLine, ""},
        {"blank before digits", " 5\r\nhello\r\n0\r\n\r\n", ChunkedStatus::BadSizeLine, ""},
        {"empty size line", "\r\n", ChunkedStatus::BadSizeLine, ""},
        {"junk after digits", "5zz\r\nhello\r\n0\r\n\r\n", ChunkedStatus::Ok, "hello"},
        {"bad CRLF after data", "3\r\nabcXY0\r\n\r\n", ChunkedStatus::ChunkError2, "abc"},
        {"short CRLF after data", "3\r\nabc\r", ChunkedStatus::ChunkError1, "abc"},
        {"cut in data", "10\r\nshort", ChunkedStatus::DataFailed, "short"},
        {"no size line", "", ChunkedStatus::SizeLineFailed, ""},
        {"cut size line", "1", ChunkedStatus::SizeLineFailed, ""},
        {"cut after last chunk", "0\r\n", ChunkedStatus::ChunkError3, ""},
        {"cut trailer", "0\r\nX-T: 1\r\n", ChunkedStatus::ChunkError3, ""},
        {"size beyond 32 bits", "100000000\r\n", ChunkedStatus::BadSize, ""},
        {"too large", "3\r\nabc\r\n3\r\ndef\r\n0\r\n\r\n", ChunkedStatus::TooLarge, "abcdef", 5},
        {"exactly max", "3\r\nabc\r\n3\r\ndef\r\n0\r\n\r\n", ChunkedStatus::Ok, "abcdef", 6},
        {"huge trailer", "0\r\n" + std::string(kMaxChunkTrailer + 10, 'x'), ChunkedStatus::ChunkError4, ""},
        {"long size line", std::string(kMaxChunkSizeLine + 10, '0'), ChunkedStatus::SizeLineFailed, ""},
    };
    for (const Case &k : cases) {
        for (int trickle = 0; trickle < 2; ++trickle) {
            SCOPED_TRACE(std::string(k.name) + (trickle ? " (one byte at a time)" : ""));
            SocketParams params(nullptr);
            _ovLogger log;
            DataBuffer body;
            OutputDataBuffer out(&body);
            uint64_t written = 0;
            ChunkedStatus st;
            if (trickle) {
                TrickleSource src(k.wire);
                st = decodeChunkedBody(src, k.maxSize, out, false, written, nullptr);
            } else {
                HttpMemorySource src(reinterpret_cast<const unsigned char *>(k.wire.data()),
                                     static_cast<uint32_t>(k.wire.size()), params, log);
                st = decodeChunkedBody(src, k.maxSize, out, false, written, nullptr);
            }
            EXPECT_EQ(k.status, st) << chunkedStatusText(st);
            EXPECT_EQ(k.body, std::string(reinterpret_cast<const char *>(body.getData()), body.getSize()));
            EXPECT_EQ(k.body.size(), written);
        }
    }
}

TEST(HttpChunkedTest, StopsRightAfterTheBodySoTheNextResponseIsIntact)
{
    const std::string wire = "3\r\nabc\r\n0\r\nX-T: 1\r\n\r\nHTTP/1.1 200 OK\r\n";
    SocketParams params(nullptr);
    _ovLogger log;
    HttpMemorySource src(reinterpret_cast<const unsigned char *>(wire.data()), static_cast<uint32_t>(wire.size()),
                         params, log);
    DataBuffer body;
    OutputDataBuffer out(&body);
    uint64_t written = 0;
    ASSERT_EQ(ChunkedStatus::Ok, decodeChunkedBody(src, 0, out, false, written, nullptr));
    EXPECT_EQ(std::string("HTTP/1.1 200 OK\r\n").size(), src.remaining());
}

TEST(HttpChunkedTest, DiscardReadsButWritesNothing)
{
    const std::string wire = "3\r\nabc\r\n0\r\n\r\n";
    SocketParams params(nullptr);
    _ovLogger log;
    HttpMemorySource src(reinterpret_cast<const unsigned char *>(wire.data()), static_cast<uint32_t>(wire.size()),
                         params, log);
    DataBuffer body;
    OutputDataBuffer out(&body);
    uint64_t written = 0;
    // The size limit does not apply while discarding.
    ASSERT_EQ(ChunkedStatus::Ok, decodeChunkedBody(src, 1, out, true, written, nullptr));
    EXPECT_EQ(0u, body.getSize());
    EXPECT_EQ(0u, src.remaining());
}

TEST(HttpChunkedTest, HeaderEndAndTransferCoding)
{
    struct End {
        std::string bytes;
        uint32_t end;
    };
    const End ends[] = {
        {"HTTP/1.1 200 OK\r\nA: b\r\n\r\nbody", 25},
        {"HTTP/1.1 200 OK\nA: b\n\nbody\r\n\r\n", 22},
        {"HTTP/1.1 200 OK\r\nA: b\r\n", 0},
        {"HTTP/1.1 200 OK\r\nA: b\r\n\n", 24},
        {"", 0},
    };
    for (const End &e : ends) {
        SCOPED_TRACE(e.bytes);
        EXPECT_EQ(e.end, findHeaderEnd(reinterpret_cast<const unsigned char *>(e.bytes.data()),
                                       static_cast<uint32_t>(e.bytes.size())));
    }
    struct Coding {
        const char *value;
        bool chunked;
    };
    const Coding codings[] = {{"chunked", true},
                              {"Chunked", true},
                              {"gzip, chunked", true},
                              {"gzip,chunked ", true},
                              {"chunked, gzip", false},
                              {"gzip", false},
                              {"", false},
                              {nullptr, false},
                              {"xchunked", false}};
    for (const Coding &c : codings) {
        SCOPED_TRACE(c.value ? c.value : "(null)");
        EXPECT_EQ(c.chunked, isChunkedTransferEncoding(c.value));
    }
}

}  // namespace
