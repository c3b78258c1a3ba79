// The connection object over loopback python3 peers: sends and receives, the pushback view
// against the read-ahead buffer, the data-source and until-match reads, the output write, the
// parameter check, closing limits, and the TLS and SSH variants failing plainly.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/_ovLogger.h"
#include "net/PeerServer.h"
#include "net/Socket2.h"
#include "net/_clsTcp.h"
#include "net/ssh/SshReadParams.h"

using nettest::Clock;
using nettest::contains;
using nettest::logText;
using nettest::msSince;
using nettest::PeerServer;

namespace {

// One reference held for the test's lifetime.
class Held {
public:
    Held() : m_s(Socket2::createNewSocket2()) { m_s->incRefCount(); }
    ~Held() { m_s->decRefCount(); }
    Socket2 *operator->() { return m_s; }
    Socket2 &operator*() { return *m_s; }

private:
    Socket2 *m_s;
};

// One python3 process for the whole suite (a start costs a second or more); each listener
// serves any number of connections.
enum Listener { kEcho, kHead, kDigits, kLetters, kHold, kXyz, kStall, kFirst, kSecond };
const PeerServer &peers()
{
    static PeerServer server("127.0.0.1",
                             {"echo", "parts hold 0 " + nettest::hex("HEAD\r\n\r\nbody0123456789"),
                              "parts hold 0 " + nettest::hex("0123456789"),
                              "parts close 0 " + nettest::hex("abcdefghij"), "hold",
                              "parts hold 0 " + nettest::hex("xyz"), "stall", "parts hold 0 " + nettest::hex("first-"),
                              "parts hold 0 " + nettest::hex("second")},
                             0);
    return server;
}

bool connectTo(Socket2 &s, Listener which, LogBase &log, bool tls = false)
{
    _clsTls settings;
    SocketParams params(nullptr);
    return peers().ok() &&
           s.socket2Connect(orvane::StringBuffer("127.0.0.1"), peers().port(which), tls, settings, 5000, params, log);
}

std::string str(const DataBuffer &db)
{
    return std::string(reinterpret_cast<const char *>(db.getData()), db.getSize());
}

}  // namespace

TEST(Socket2, EchoRoundTripAndTransportKind)
{
    Held s;
    _ovLogger log;
    ASSERT_TRUE(connectTo(*s, kEcho, log)) << logText(log);
    EXPECT_EQ(s->transportKind(), 1);
    EXPECT_TRUE(s->isSock2Connected(true, log));

    std::string msg(100000, '\0');
    for (size_t i = 0; i < msg.size(); ++i)
        msg[i] = static_cast<char>(i * 7);
    SocketParams p(nullptr);
    uint32_t sent = 0;
    ASSERT_TRUE(
        s->sendBytes2(reinterpret_cast<const unsigned char *>(msg.data()), msg.size(), 0, false, 5000, sent, log, p));
    EXPECT_EQ(sent, msg.size());
    EXPECT_EQ(p.m_transportKind, 1u);
    DataBuffer got;
    ASSERT_TRUE(s->receiveAtLeastNBytes(got, msg.size(), 4096, 5000, p, log)) << logText(log);
    EXPECT_EQ(str(got), msg);

    // The output interface sends too.
    ASSERT_TRUE(s->writeBytes("output", 6, p, log));
    got.clear();
    ASSERT_TRUE(s->receiveAtLeastNBytes(got, 6, 4096, 5000, p, log));
    EXPECT_EQ(str(got), "output");

    // So does the DataBuffer form; an empty buffer is refused with nothing sent.
    DataBuffer db;
    db.append(reinterpret_cast<const unsigned char *>("buffer"), 6);
    ASSERT_TRUE(s->sendBytes(db, 0, false, 5000, sent, log, p));
    EXPECT_EQ(sent, 6u);
    got.clear();
    ASSERT_TRUE(s->receiveAtLeastNBytes(got, 6, 4096, 5000, p, log));
    EXPECT_EQ(str(got), "buffer");
    DataBuffer empty;
    sent = 99;
    EXPECT_FALSE(s->sendBytes(empty, 0, false, 5000, sent, log, p));
    EXPECT_EQ(sent, 0u);
}

TEST(Socket2, PushbackAndReadAheadStayApart)
{
    Held s;
    _ovLogger log;
    ASSERT_TRUE(connectTo(*s, kHead, log));
    SocketParams p(nullptr);

    // Bytes pushed back are seen by until-match reads only, before anything received.
    const char *pushed = "early\r\n";
    ASSERT_TRUE(s->pushBackBytes(reinterpret_cast<const unsigned char *>(pushed), 7));
    DataBuffer line;
    bool eof = false;
    const auto *crlf = reinterpret_cast<const unsigned char *>("\r\n");
    ASSERT_TRUE(s->rumReceiveUntilMatchDb(crlf, 2, nullptr, 0, line, 4096, 5000, 2, eof, p, log));
    EXPECT_EQ(str(line), "early\r\n");

    // The next until-match read receives; its surplus lands in the pushback view.
    const auto *blank = reinterpret_cast<const unsigned char *>("\r\n\r\n");
    ASSERT_TRUE(s->rumReceiveUntilMatchDb(blank, 4, nullptr, 0, line, 4096, 5000, 2, eof, p, log)) << logText(log);
    EXPECT_EQ(str(line), "HEAD\r\n\r\n");
    ASSERT_EQ(s->rumGetBuffer()->getViewSize(), 14u);

    // A data-source read does not see the pushback view: nothing more arrives, so it times out.
    unsigned char buf[64];
    uint32_t n = 99;
    EXPECT_FALSE(s->readSourceChunk(buf, sizeof buf, n, eof, p, kNoWaitTimeoutMs, log));
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(eof);
    EXPECT_TRUE(contains(logText(log), "receiveBytesFailure"));
    EXPECT_EQ(s->rumGetBuffer()->getViewSize(), 14u);
}

TEST(Socket2, ReadSourceChunkKeepsTheSurplus)
{
    Held s;
    _ovLogger log;
    ASSERT_TRUE(connectTo(*s, kDigits, log));
    SocketParams p(nullptr);
    unsigned char buf[16];
    uint32_t n = 7;
    bool eof = true;
    EXPECT_FALSE(s->readSourceChunk(nullptr, 4, n, eof, p, 2000, log));
    EXPECT_FALSE(s->readSourceChunk(buf, 0, n, eof, p, 2000, log));
    EXPECT_EQ(n, 0u);

    std::string all;
    while (all.size() < 10) {
        ASSERT_TRUE(s->readSourceChunk(buf, 4, n, eof, p, 2000, log)) << logText(log);
        EXPECT_FALSE(eof);
        EXPECT_LE(n, 4u);
        all.append(reinterpret_cast<char *>(buf), n);
    }
    EXPECT_EQ(all, "0123456789");
    // Everything was handed out: the next read must receive, and the peer is silent.
    EXPECT_FALSE(s->readSourceChunk(buf, 4, n, eof, p, kNoWaitTimeoutMs, log));
    EXPECT_TRUE(p.m_timedOut);
}

TEST(Socket2, ReadSourceDbTakesTheWholeReadAhead)
{
    Held s;
    _ovLogger log;
    ASSERT_TRUE(connectTo(*s, kLetters, log));
    SocketParams p(nullptr);
    unsigned char one[1];
    uint32_t n = 0;
    bool eof = false;
    ASSERT_TRUE(s->readSourceChunk(one, 1, n, eof, p, 2000, log));
    ASSERT_EQ(n, 1u);
    DataBuffer rest;
    ASSERT_TRUE(s->readSourceDb(rest, eof, p, 1, 2000, log));
    // The peer may have split its bytes: gather what the first receive did not bring.
    while (rest.getSize() < 9 && s->readSourceDb(rest, eof, p, 1, 2000, log)) {
    }
    EXPECT_EQ(str(rest), "bcdefghij");
    // The peer closed: a further read fails with the end of the stream.
    EXPECT_FALSE(s->readSourceDb(rest, eof, p, 1, 2000, log));
    EXPECT_TRUE(eof);
    EXPECT_TRUE(p.m_connectionClosed);
    EXPECT_TRUE(s->endOfStream());
}

TEST(Socket2, UntilMatchStepWithoutWait)
{
    Held s;
    _ovLogger log;
    ASSERT_TRUE(connectTo(*s, kHold, log));
    SocketParams p(nullptr);
    DataBuffer buf;
    bool eof = true;
    const auto t0 = Clock::now();
    EXPECT_FALSE(s->rumReceiveBytes(buf, 100, 0, eof, p, log));  // nothing readable: at once
    EXPECT_LT(msSince(t0), 1000);
    EXPECT_FALSE(eof);
    EXPECT_EQ(buf.getSize(), 0u);

    Held t;
    ASSERT_TRUE(connectTo(*t, kXyz, log));
    bool ready = false;
    for (int i = 0; i < 200 && !ready; ++i) {
        ready = t->waitForData(p, log);
        if (!ready)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(ready);
    ASSERT_TRUE(t->rumReceiveBytes(buf, 100, 0, eof, p, log));
    EXPECT_EQ(str(buf), "xyz");
}

TEST(Socket2, PlainIoParamsAreRefused)
{
    Held s;
    _ovLogger log;
    ASSERT_TRUE(connectTo(*s, kEcho, log));
    _ovIoParams plain(nullptr);
    unsigned char buf[8];
    uint32_t n = 0;
    bool eof = false;
    DataBuffer db;
    const char *msg = "Internal error: Socket/IO params not valid.";
    struct Case {
        const char *name;
        bool result;
    } cases[] = {
        {"readSourceChunk", s->readSourceChunk(buf, 8, n, eof, plain, 100, log)},
        {"readSourceDb", s->readSourceDb(db, eof, plain, 8, 100, log)},
        {"rumReceiveBytes", s->rumReceiveBytes(db, 8, 100, eof, plain, log)},
        {"outputBytes", s->outputBytes(buf, 8, plain, log)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.result);
    }
    const std::string text = logText(log);
    size_t hits = 0;
    for (size_t at = text.find(msg); at != std::string::npos; at = text.find(msg, at + 1))
        ++hits;
    EXPECT_EQ(hits, 4u);
}

TEST(Socket2, QuietCloseWaitsAtMost100Ms)
{
    // The staller never reads nor closes, so a close drains until its limit.
    Held s;
    _ovLogger log;
    ASSERT_TRUE(connectTo(*s, kStall, log));
    const auto t0 = Clock::now();
    s->sockCloseQuiet(false, false, 5000, nullptr);
    EXPECT_LT(msSince(t0), 1000);
    EXPECT_FALSE(s->isSock2Connected(true, log));
}

TEST(Socket2, TlsAndSshVariantsFailPlainly)
{
    Held s;
    _ovLogger log;
    EXPECT_FALSE(connectTo(*s, kEcho, log, true));
    // The echo peer sends our own ClientHello back, which is no ServerHello.
    EXPECT_TRUE(contains(logText(log), "Did not receive the ServerHello."));
    EXPECT_EQ(s->transportKind(), 1);
    EXPECT_FALSE(s->isSock2Connected(true, log));
    ExtPtrArray certs;
    _ovLogger verbose;
    verbose.m_verbose = true;
    EXPECT_FALSE(s->getRemoteServerCerts(certs, &verbose));
    EXPECT_TRUE(contains(logText(verbose), "Connection is not SSL/TLS."));

    // Without a tunnel the SSH operations fail plainly.
    _ovLogger sshLog;
    EXPECT_EQ(s->getSshTransport(), nullptr);
    EXPECT_EQ(s->getSshChannelNum(), 0);
    SocketParams p(nullptr);
    EXPECT_FALSE(s->sshCloseChannel(p, sshLog));
    EXPECT_TRUE(contains(logText(sshLog), "No SSH connection exists."));
    SshReadParams rp;
    EXPECT_FALSE(s->sshOpenChannel(orvane::StringBuffer("h"), 22, 32768, rp, p, sshLog));
    EXPECT_TRUE(contains(logText(sshLog), "No SSH connection established!"));
}

TEST(Socket2, ConnectClearsPushbackButNotReadAhead)
{
    ASSERT_TRUE(peers().ok());
    Held s;
    _ovLogger log;
    _clsTls settings;
    SocketParams p(nullptr);
    ASSERT_TRUE(
        s->socket2Connect(orvane::StringBuffer("127.0.0.1"), peers().port(kFirst), false, settings, 5000, p, log));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // all six bytes arrive for one receive
    unsigned char buf[16];
    uint32_t n = 0;
    bool eof = false;
    ASSERT_TRUE(s->readSourceChunk(buf, 3, n, eof, p, 2000, log));
    ASSERT_EQ(std::string(reinterpret_cast<char *>(buf), n), "fir");
    ASSERT_TRUE(s->pushBackBytes(reinterpret_cast<const unsigned char *>("zz"), 2));
    s->sockClose(false, false, 50, log, nullptr, false);

    ASSERT_TRUE(
        s->socket2Connect(orvane::StringBuffer("127.0.0.1"), peers().port(kSecond), false, settings, 5000, p, log));
    EXPECT_EQ(s->rumGetBuffer()->getViewSize(), 0u);
    ASSERT_TRUE(s->readSourceChunk(buf, 16, n, eof, p, 2000, log));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), n), "st-");
}

TEST(Socket2, OneThreadSendsWhileAnotherReceives)
{
    Held s;
    _ovLogger log;
    ASSERT_TRUE(connectTo(*s, kEcho, log));
    const size_t total = 4 << 20;
    std::string sentBytes(total, '\0');
    for (size_t i = 0; i < total; ++i)
        sentBytes[i] = static_cast<char>((i * 31) >> 3);
    bool sendOk = false;
    std::thread sender([&] {
        LogNull sendLog;
        SocketParams p(nullptr);
        uint32_t sent = 0;
        sendOk = s->sendBytes2(reinterpret_cast<const unsigned char *>(sentBytes.data()), total, 0, false, 10000, sent,
                               sendLog, p);
    });
    // Receives through the data-source interface while the send runs.
    std::string got;
    SocketParams p(nullptr);
    unsigned char buf[8192];
    bool ok = true;
    while (ok && got.size() < total) {
        uint32_t n = 0;
        bool eof = false;
        ok = s->readSourceChunk(buf, sizeof buf, n, eof, p, 10000, log);
        got.append(reinterpret_cast<char *>(buf), n);
    }
    sender.join();
    EXPECT_TRUE(sendOk);
    ASSERT_TRUE(ok) << logText(log);
    EXPECT_TRUE(got == sentBytes);
}
