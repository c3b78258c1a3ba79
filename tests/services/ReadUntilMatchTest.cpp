// Reading until a marker over a memory source that hands out scripted pieces: markers already
// in the read-ahead buffer, split across receives, found past the spill size, the second
// marker, end of stream in each mode, failures and where the bytes end up.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/DataBufferView.h"
#include "foundation/_ovLogger.h"
#include "net/SocketParams.h"
#include "services/ReadUntilMatch.h"
#include "support/TestSupport.h"

namespace {

// Hands out one scripted piece per receive (cut to the asked size); then end of stream, or a
// time-out when `failAtEnd` is set.
class MemoryMatchSource : public ReadUntilMatchSrc {
public:
    DataBufferView *getReadAheadBuffer() override { return &readAhead; }
    bool receiveMore(DataBuffer &out, uint32_t maxBytes, uint32_t, bool &endOfStream, SocketParams &params,
                     LogBase &) override
    {
        ++receives;
        asked.push_back(maxBytes);
        endOfStream = false;
        if (pieces.empty()) {
            if (failAtEnd) {
                params.setTimedOut();
                return false;
            }
            endOfStream = true;
            return true;
        }
        std::string &p = pieces.front();
        const size_t n = std::min<size_t>(p.size(), maxBytes ? maxBytes : p.size());
        out.append(p.data(), (uint32_t)n);
        p.erase(0, n);
        if (p.empty())
            pieces.pop_front();
        return true;
    }
    bool isConnected(LogBase &) override { return connected; }

    DataBufferView readAhead;
    std::deque<std::string> pieces;
    std::vector<uint32_t> asked;
    bool connected = true;
    bool failAtEnd = false;
    int receives = 0;
};

std::string str(const DataBuffer &db)
{
    return std::string(reinterpret_cast<const char *>(db.getData()), db.getSize());
}

std::string unread(DataBufferView &v)
{
    DataBuffer db;
    db.appendView(v);
    return str(db);
}

const unsigned char *u(const char *s) { return reinterpret_cast<const unsigned char *>(s); }

struct Case {
    const char *name;
    const char *readAhead;
    std::deque<std::string> pieces;
    bool failAtEnd;
    int mode;
    bool ok, endOfStream;
    const char *out;
    const char *left;  // read-ahead afterwards
    int receives;
};

TEST(ReadUntilMatchTest, Table)
{
    const Case cases[] = {
        {"header already buffered",
         "HTTP/1.1 200\r\nA: b\r\n\r\nbody",
         {},
         false,
         0,
         true,
         false,
         "HTTP/1.1 200\r\nA: b\r\n\r\n",
         "body",
         0},
        {"marker split across receives",
         "",
         {"HTTP/1.1 200\r\n\r", "\nbody"},
         false,
         0,
         true,
         false,
         "HTTP/1.1 200\r\n\r\n",
         "body",
         2},
        {"buffered start, rest received",
         "HTTP/1.1",
         {" 200\r\n", "\r\nmore"},
         false,
         0,
         true,
         false,
         "HTTP/1.1 200\r\n\r\n",
         "more",
         2},
        {"second marker", "", {"a\n\nb"}, false, 0, true, false, "a\n\n", "b", 1},
        {"first marker wins", "", {"x\n\ny\r\n\r\nz"}, false, 0, true, false, "x\n\ny\r\n\r\n", "z", 1},
        {"end of stream, any mode", "", {"partial"}, false, 0, true, true, "partial", "", 2},
        {"end of stream, mode 2", "", {"partial"}, false, 2, false, true, "partial", "", 2},
        {"failure gives bytes back", "pre", {"partial"}, true, 0, false, false, "", "prepartial", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MemoryMatchSource src;
        src.readAhead.append(c.readAhead, (uint32_t)strlen(c.readAhead));
        src.pieces = c.pieces;
        src.failAtEnd = c.failAtEnd;
        SocketParams params(nullptr);
        _ovLogger log;
        DataBuffer out;
        out.append("stale", 5);
        bool eos = !c.endOfStream;
        EXPECT_EQ(src.rumReceiveUntilMatchDb(u("\r\n\r\n"), 4, u("\n\n"), 2, out, 1000, 0, c.mode, eos, params, log),
                  c.ok);
        EXPECT_EQ(eos, c.endOfStream);
        EXPECT_EQ(str(out), c.out);
        EXPECT_EQ(unread(src.readAhead), c.left);
        EXPECT_EQ(src.receives, c.receives);
    }
}

TEST(ReadUntilMatchTest, FailuresAndMessages)
{
    struct Fail {
        const char *name;
        bool connected, channelEof, noBuffer;
        const char *message;
    } fails[] = {
        {"not connected", false, false, false, "No longer connected."},
        {"end of stream seen", true, true, false, "The EOF has been received on this connection."},
        {"no buffer", true, false, true, "No buffer for reading until match."},
    };
    for (const Fail &f : fails) {
        SCOPED_TRACE(f.name);
        class NoBuffer : public MemoryMatchSource {
        public:
            DataBufferView *getReadAheadBuffer() override { return nullptr; }
        };
        NoBuffer bare;
        MemoryMatchSource normal;
        MemoryMatchSource &src = f.noBuffer ? bare : normal;
        src.connected = f.connected;
        src.readAhead.append("kept", 4);
        SocketParams params(nullptr);
        params.m_sshChannelEof = f.channelEof ? 1 : 0;
        _ovLogger log;
        log.m_verbose = true;
        DataBuffer out;
        bool eos = true;
        EXPECT_FALSE(src.rumReceiveUntilMatchDb(u("\r\n\r\n"), 4, nullptr, 0, out, 100, 0, 0, eos, params, log));
        EXPECT_FALSE(eos);
        EXPECT_EQ(out.getSize(), 0u);
        EXPECT_NE(testsupport::logText(log).find(f.message), std::string::npos) << testsupport::logText(log);
        EXPECT_EQ(src.receives, 0);
        EXPECT_EQ(unread(src.readAhead), "kept");
        EXPECT_EQ(params.m_connectionClosed != 0, !f.connected);
    }
    // A failed receive without a flag on the parameters.
    class Refusing : public MemoryMatchSource {
    public:
        bool receiveMore(DataBuffer &, uint32_t, uint32_t, bool &eos, SocketParams &, LogBase &) override
        {
            eos = false;
            return false;
        }
    } refusing;
    refusing.readAhead.append("abc", 3);
    SocketParams params(nullptr);
    _ovLogger log;
    DataBuffer out;
    bool eos = false;
    EXPECT_FALSE(refusing.rumReceiveUntilMatchDb(u("\n"), 1, nullptr, 0, out, 100, 0, 0, eos, params, log));
    EXPECT_NE(testsupport::logText(log).find("Failed to receive more bytes."), std::string::npos);
    EXPECT_EQ(unread(refusing.readAhead), "abc");
}

// A marker that arrives after more than a mebibyte, split across the spill boundary, is found
// and the whole gathering comes back in order; the receive size grows with what was gathered.
TEST(ReadUntilMatchTest, LongGatheringSpillsAndJoins)
{
    MemoryMatchSource src;
    std::string body;
    for (int i = 0; body.size() < 1300000; ++i)
        body += "line " + std::to_string(i) + "\r\n";
    src.pieces.push_back(body + "\r");
    src.pieces.push_back("\ntail");
    SocketParams params(nullptr);
    _ovLogger log;
    DataBuffer out;
    bool eos = false;
    ASSERT_TRUE(src.rumReceiveUntilMatchDb(u("\r\n\r\n"), 4, nullptr, 0, out, 4096, 0, 0, eos, params, log));
    EXPECT_EQ(str(out), body + "\r\n");
    EXPECT_EQ(unread(src.readAhead), "tail");
    ASSERT_GE(src.asked.size(), 3u);
    EXPECT_EQ(src.asked.front(), 4096u);
    EXPECT_EQ(*std::max_element(src.asked.begin(), src.asked.end()), 65536u);
}

}  // namespace
