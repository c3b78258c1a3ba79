// Sending and receiving against python3 peers: time limits (zero, finite, "do not wait"),
// exact counts, line readers over split packets, resets, busy guards, poll-mode sends,
// read-while-sending, throttled transfers and bulk pacing; the wait slices through the seam.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "foundation/DataBuffer.h"
#include "net/OrvaneSocket.h"
#include "net/PeerServer.h"
#include "net/_clsTcp.h"
#include "services/ProgressEvent.h"
#include "services/ProgressMonitor.h"

using nettest::Clock;
using nettest::connectTo;
using nettest::contains;
using nettest::msSince;
using nettest::PeerServer;
using nettest::StopAfter;

namespace {

std::string pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(i % 251);
    return s;
}

// Forwards to the host but records every wait's time limit.
class PollRecorder : public nettest::ScopedSocketApi {
public:
    int poll(PlatformPollEntry *e, uint32_t n, uint32_t timeoutMs) override
    {
        slices.push_back(timeoutMs);
        return SocketApi::poll(e, n, timeoutMs);
    }
    std::vector<uint32_t> slices;
};

}  // namespace

TEST(SocketIo, ReceiveTimeLimits)
{
    for (const char *host : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(host);
        PeerServer hold("hold", host);
        OrvaneSocket sock;
        ASSERT_TRUE(connectTo(sock, hold));
        unsigned char buf[64];
        _ovLogger log;

        SocketParams p(nullptr);
        uint32_t n = 0;
        EXPECT_TRUE(sock.receiveSome(buf, n, false, 100, p, log));  // nothing asked: at once

        n = sizeof buf;
        auto t0 = Clock::now();
        EXPECT_FALSE(sock.receiveSome(buf, n, false, kNoWaitTimeoutMs, p, log));
        EXPECT_LT(msSince(t0), 100);
        EXPECT_TRUE(p.hasOnlyTimeout());
        EXPECT_EQ(n, 0u);

        n = sizeof buf;
        EXPECT_FALSE(sock.receiveSome(buf, n, true, 5000, p, log));  // the no-wait flag
        EXPECT_TRUE(p.hasOnlyTimeout());

        n = sizeof buf;
        t0 = Clock::now();
        EXPECT_FALSE(sock.receiveSome(buf, n, false, 250, p, log));
        EXPECT_GE(msSince(t0), 240);
        EXPECT_TRUE(p.hasOnlyTimeout());
        EXPECT_FALSE(contains(nettest::logText(log), "Socket recv failed."));
        EXPECT_TRUE(sock.isConnected());  // a timeout leaves the socket usable

        // An abort before the wait stops without a line; one between slices of a wait with no
        // time limit says so.
        for (int askedBeforeStop : {1, 2}) {
            StopAfter stop(askedBeforeStop);
            ProgressMonitor pm(&stop, 60, 100, 0);
            SocketParams ap(&pm);
            _ovLogger al;
            n = sizeof buf;
            EXPECT_FALSE(sock.receiveSome(buf, n, false, 0, ap, al));
            EXPECT_TRUE(ap.m_aborted);
            EXPECT_EQ(contains(nettest::logText(al), "Socket recv aborted by application"), askedBeforeStop == 2);
        }
    }
}

TEST(SocketIo, WaitSlicesFollowTheHeartbeat)
{
    PeerServer hold("hold", "127.0.0.1");
    OrvaneSocket sock;
    ASSERT_TRUE(connectTo(sock, hold));
    struct Case {
        const char *name;
        bool readable;
        uint32_t heartbeat;
        bool monitor;
        uint32_t timeout;
        std::vector<uint32_t> slices;
    } cases[] = {
        {"read, no monitor", true, 0, false, 700, {166, 333, 201}},
        {"read, 10 ms heartbeat", true, 10, true, 200, {25, 50, 50, 50, 25}},
        {"read, do not wait", true, 0, false, kNoWaitTimeoutMs, {1}},
        {"write, poll", false, 0, false, 0, {0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StopAfter never(1 << 30);
        ProgressMonitor pm(&never, c.heartbeat, 100, 0);
        SocketParams p(c.monitor ? &pm : nullptr);
        LogNull log;
        PollRecorder rec;
        const bool ok = c.readable ? waitReadableSocket(sock.m_socket.load(), c.timeout, p, log)
                                   : sock.waitWriteable(c.timeout, true, false, p, log);
        if (c.readable) {
            EXPECT_FALSE(ok);
            EXPECT_TRUE(p.hasOnlyTimeout());
        }
        EXPECT_EQ(rec.slices, c.slices);
    }

    // A readable wait that finds no data on the next recv times out instead of waiting again.
    class Spurious : public PollRecorder {
    public:
        int recv(PlatformSocket, void *, uint32_t, bool) override
        {
            setLastError(sockErrNum(SockErr::WouldBlock));
            return -1;
        }
        int poll(PlatformPollEntry *e, uint32_t n, uint32_t t) override
        {
            slices.push_back(t);
            for (uint32_t i = 0; i < n; ++i)
                e[i].readable = true;
            return 1;
        }
    } spurious;
    unsigned char b[4];
    uint32_t n = sizeof b;
    SocketParams p(nullptr);
    LogNull log;
    EXPECT_FALSE(sock.receiveSome(b, n, false, 5000, p, log));
    EXPECT_TRUE(p.hasOnlyTimeout());
    EXPECT_EQ(spurious.slices.size(), 1u);
}

TEST(SocketIo, ConnectWaitSeesAFailedConnect)
{
    // The host reports a failed connect in the exception set, not as writable.
    class FailedConnect : public nettest::ScopedSocketApi {
    public:
        int poll(PlatformPollEntry *e, uint32_t n, uint32_t) override
        {
            for (uint32_t i = 0; i < n; ++i)
                e[i].excepted = e[i].wantExcept;
            return 1;
        }
    };
    PeerServer hold("hold", "127.0.0.1");
    OrvaneSocket sock;
    ASSERT_TRUE(connectTo(sock, hold));
    FailedConnect api;
    SocketParams p(nullptr);
    _ovLogger log;
    EXPECT_FALSE(sock.waitWriteable(3000, false, true, p, log));
    EXPECT_FALSE(p.hasAnyFailure());
    const std::string text = nettest::logText(log);
    EXPECT_TRUE(contains(text, "Connection attempt failed.")) << text;
    EXPECT_TRUE(contains(text, "totalMsWaitedSoFar")) << text;
}

TEST(SocketIo, ExactCountsAndPeerClose)
{
    PeerServer four("parts", "127.0.0.1", {"close", "0", "61626364"});
    OrvaneSocket sock;
    ASSERT_TRUE(connectTo(sock, four));
    unsigned char buf[10] = {};
    uint32_t n = 10;
    SocketParams p(nullptr);
    _ovLogger log;
    EXPECT_FALSE(sock.recvToBuffer(buf, n, false, 20000, p, log));
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(std::memcmp(buf, "abcd", 4), 0);
    EXPECT_TRUE(p.m_connectionClosed);
    EXPECT_TRUE(sock.isInvalidSocket());  // the passive close ran
    EXPECT_TRUE(contains(nettest::logText(log), "Connection closed by peer."));
    n = 1;
    EXPECT_FALSE(sock.receiveSome(buf, n, false, 100, p, log));
    EXPECT_TRUE(p.m_fatalError);
    EXPECT_TRUE(contains(nettest::logText(log), "This socket is not connected"));

    // A large echo through the 1 MiB receive cap and the 16800-byte send chunks.
    PeerServer echo("echo", "::1");
    OrvaneSocket big;
    ASSERT_TRUE(connectTo(big, echo));
    const std::string data = pattern(3 << 20);
    std::string back(data.size(), '\0');
    std::thread reader([&] {
        SocketParams rp(nullptr);
        LogNull rl;
        uint32_t got = 0;
        EXPECT_TRUE(big.receiveN(reinterpret_cast<unsigned char *>(back.data()), static_cast<uint32_t>(back.size()),
                                 30000, rp, rl, got));
        EXPECT_EQ(got, back.size());
    });
    uint32_t sent = 0;
    SocketParams sp(nullptr);
    LogNull sl;
    EXPECT_TRUE(big.sendData(reinterpret_cast<const unsigned char *>(data.data()), static_cast<uint32_t>(data.size()),
                             100, true, false, 30000, sent, sl, sp));  // chunk 100 -> 1024
    reader.join();
    EXPECT_EQ(sent, data.size());
    EXPECT_TRUE(back == data);
    DataBuffer empty;
    EXPECT_FALSE(big.sendBytes(empty, 0, false, false, 1000, sent, sl, sp));
    EXPECT_TRUE(big.sendData(nullptr, 0, 0, false, false, 1000, sent, sl, sp));
}

TEST(SocketIo, LineReadersAcrossSplitPackets)
{
    struct Case {
        const char *name;
        std::vector<std::string> partsHex;
        bool blankLine;
        std::string expect;
        std::string rest;
    } cases[] = {
        {"header block",
         {"485454502f312e312032", "3030204f4b0d", "0a413a20620d0a0d", "0a424f4459"},
         true,
         "HTTP/1.1 200 OK\r\nA: b\r\n\r\n",
         "BODY"},
        {"first line",
         {"485454502f312e312032", "3030204f4b0d", "0a413a20620d0a0d", "0a424f4459"},
         false,
         "HTTP/1.1 200 OK\r\n",
         "A: b"},
        {"LF LF", {"610a", "620a0a", "7a7a7a7a"}, true, "a\nb\n\n", "zzzz"},
        {"LF CR LF", {"610a0d", "0a7a7a7a7a"}, true, "a\n\r\n", "zzzz"},
        {"LF after LF", {"610a", "0a7a7a7a7a"}, false, "a\n\n", "zzzz"},
        {"trickled", {"61", "62", "0d", "0a", "63", "64", "65", "66"}, false, "ab\r\n", "cdef"},
    };
    std::vector<std::string> specs;
    for (const Case &c : cases) {
        std::string spec = "parts hold 15";
        for (const auto &h : c.partsHex)
            spec += " " + h;
        specs.push_back(spec);
    }
    specs.push_back("parts close 0 6162");
    PeerServer peer("127.0.0.1", specs, 0);
    ASSERT_TRUE(peer.ok());
    size_t listener = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OrvaneSocket sock;
        ASSERT_TRUE(connectTo(sock, peer, listener++));
        DataBuffer out;
        SocketParams p(nullptr);
        _ovLogger log;
        const bool ok =
            c.blankLine ? sock.receiveUntilBlankLine(out, 20000, log, p) : sock.receiveUntilCrlf(out, 20000, log, p);
        ASSERT_TRUE(ok) << nettest::logText(log);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(out.getData()), out.getSize()), c.expect);
        std::string rest(c.rest.size(), '\0');
        uint32_t got = 0;
        EXPECT_TRUE(sock.receiveN(reinterpret_cast<unsigned char *>(rest.data()), static_cast<uint32_t>(rest.size()),
                                  20000, p, log, got));
        EXPECT_EQ(rest, c.rest);
    }
    // A peer that closes mid-line ends the reader with "connection closed".
    OrvaneSocket sock;
    ASSERT_TRUE(connectTo(sock, peer, listener));
    DataBuffer out;
    SocketParams p(nullptr);
    LogNull log;
    EXPECT_FALSE(sock.receiveUntilCrlf(out, 20000, log, p));
    EXPECT_TRUE(p.m_connectionClosed);
    EXPECT_EQ(out.getSize(), 2u);
}

TEST(SocketIo, ResetAndErrorsCloseTheSocket)
{
    PeerServer reset("reset", "127.0.0.1", {"6f6b"});
    OrvaneSocket sock;
    ASSERT_TRUE(connectTo(sock, reset));
    unsigned char buf[16];
    SocketParams p(nullptr);
    _ovLogger log;
    uint32_t sent = 0;
    ASSERT_TRUE(sock.sendData(reinterpret_cast<const unsigned char *>("g"), 1, 0, false, false, 5000, sent, log, p));
    uint32_t n = 2;
    ASSERT_TRUE(sock.recvToBuffer(buf, n, false, 20000, p, log));
    n = sizeof buf;
    EXPECT_FALSE(sock.receiveSome(buf, n, false, 20000, p, log));
    EXPECT_TRUE(p.m_fatalError);
    EXPECT_EQ(p.m_socketErrorClass, static_cast<uint32_t>(SocketErrorClass::ConnReset));
    EXPECT_FALSE(sock.isConnected());
    const std::string text = nettest::logText(log);
    EXPECT_TRUE(contains(text, "WSAECONNRESET An existing connection was forcibly closed by the remote host.")) << text;
    EXPECT_TRUE(contains(text, "Failed to receive data on the TCP socket")) << text;
    // A send on the reset connection fails and closes the socket (no SIGPIPE on the way).
    EXPECT_FALSE(sock.sendData(buf, 4, 0, false, false, 2000, sent, log, p));
    EXPECT_TRUE(sock.isInvalidSocket());
    EXPECT_TRUE(contains(nettest::logText(log), "Error sending on socket (1)"));
}

TEST(SocketIo, BusyGuardsRefuseASecondCaller)
{
    PeerServer hold("hold", "127.0.0.1");
    OrvaneSocket sock;
    ASSERT_TRUE(connectTo(sock, hold));
    std::atomic<bool> started{false};
    std::thread receiver([&] {
        unsigned char b[8];
        uint32_t n = sizeof b;
        SocketParams p(nullptr);
        LogNull log;
        started = true;
        sock.receiveSome(b, n, false, 1500, p, log);
    });
    while (!started)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    unsigned char b[8];
    uint32_t n = sizeof b;
    SocketParams p(nullptr);
    _ovLogger log;
    EXPECT_FALSE(sock.receiveSome(b, n, false, 100, p, log));
    EXPECT_TRUE(contains(nettest::logText(log), "Another thread is already receiving on this socket."));
    EXPECT_FALSE(p.hasAnyFailure());
    DataBuffer line;
    EXPECT_FALSE(sock.receiveUntilCrlf(line, 100, log, p));
    // A send may overlap the receive; the connection looks alive without touching the socket.
    uint32_t sent = 0;
    EXPECT_TRUE(sock.sendData(reinterpret_cast<const unsigned char *>("ping"), 4, 0, false, false, 2000, sent, log, p));
    EXPECT_TRUE(sock.isConnected_recv_peek(log));
    receiver.join();
}

TEST(SocketIo, PollModeAndIdleTimeoutOnAFullPeer)
{
    PeerServer stall("stall", "127.0.0.1");
    OrvaneSocket sock;
    ASSERT_TRUE(connectTo(sock, stall));
    LogNull quiet;
    sock.setSoSndBuf(16384, quiet);
    const std::string block = pattern(1 << 20);
    SocketParams p(nullptr);
    _ovLogger log;
    uint32_t sent = 0, total = 0;
    bool ok = true;
    for (int i = 0; i < 64 && ok; ++i) {
        ok = sock.sendData(reinterpret_cast<const unsigned char *>(block.data()), static_cast<uint32_t>(block.size()),
                           0, false, true, 0, sent, log, p);
        total += sent;
    }
    ASSERT_FALSE(ok);
    EXPECT_TRUE(p.m_wouldBlockOnPoll);
    EXPECT_FALSE(p.hasAnyFailure());
    EXPECT_GT(total, 0u);
    EXPECT_TRUE(sock.isConnected());

    auto t0 = Clock::now();
    EXPECT_FALSE(sock.sendData(reinterpret_cast<const unsigned char *>(block.data()),
                               static_cast<uint32_t>(block.size()), 0, false, false, 300, sent, log, p));
    EXPECT_GE(msSince(t0), 250);
    EXPECT_TRUE(p.m_timedOut);
    const std::string text = nettest::logText(log);
    EXPECT_TRUE(contains(text, "socket is not ready for writing;")) << text;
    EXPECT_TRUE(contains(text, "Socket send idle timeout")) << text;
}

TEST(SocketIo, ReadWhileSendingHandsOverEchoedBytes)
{
    class Collector : public SocketDataReceiver {
    public:
        bool onDataWhileSending(const unsigned char *d, uint32_t n, bool &abort, SocketParams &, LogBase &) override
        {
            bytes.append(reinterpret_cast<const char *>(d), n);
            abort = false;
            return true;
        }
        std::string bytes;
    } collector;
    PeerServer echo("echo", "127.0.0.1");
    OrvaneSocket sock;
    ASSERT_TRUE(connectTo(sock, echo));
    const std::string data = pattern(4 << 20);
    SocketParams p(nullptr);
    p.m_dataReceiver = &collector;
    LogNull log;
    uint32_t sent = 0;
    ASSERT_TRUE(sock.sendData(reinterpret_cast<const unsigned char *>(data.data()), static_cast<uint32_t>(data.size()),
                              0, false, false, 30000, sent, log, p));
    EXPECT_GT(collector.bytes.size(), 0u);  // the echo would stall the send otherwise
    std::string rest(data.size() - collector.bytes.size(), '\0');
    uint32_t got = 0;
    SocketParams rp(nullptr);
    EXPECT_TRUE(sock.receiveN(reinterpret_cast<unsigned char *>(rest.data()), static_cast<uint32_t>(rest.size()), 30000,
                              rp, log, got));
    EXPECT_TRUE(collector.bytes + rest == data);
}

TEST(SocketIo, ThrottledTransfersHoldTheirRate)
{
    // 3 MiB at 2 MiB/s each way: the first charge is free, the rest follows the rate.
    const uint32_t rate = 2 << 20;
    const size_t size = 3 << 20;
    const double minMs = (double(size) - 2 * 16800) * 1000.0 / rate * 0.95;
    {
        PeerServer sink("sink", "127.0.0.1");
        OrvaneSocket sock;
        ASSERT_TRUE(connectTo(sock, sink));
        sock.setMaxSendBandwidth(rate);
        const std::string data = pattern(size);
        SocketParams p(nullptr);
        LogNull log;
        uint32_t sent = 0;
        auto t0 = Clock::now();
        ASSERT_TRUE(sock.sendData(reinterpret_cast<const unsigned char *>(data.data()),
                                  static_cast<uint32_t>(data.size()), 0, false, false, 30000, sent, log, p));
        const long ms = msSince(t0);
        EXPECT_GE(ms, minMs);
        EXPECT_LT(ms, minMs * 4);
        ASSERT_TRUE(sock.sendFinOnly(log));
        char count[32] = {};
        uint32_t n = sizeof count - 1;
        sock.recvToBuffer(reinterpret_cast<unsigned char *>(count), n, false, 20000, p, log);
        EXPECT_EQ(std::string(count), std::to_string(size));
    }
    {
        PeerServer source("source", "::1", {std::to_string(size)});
        OrvaneSocket sock;
        ASSERT_TRUE(connectTo(sock, source));
        sock.setMaxRecvBandwidth(rate);
        std::string back(size, '\0');
        SocketParams p(nullptr);
        LogNull log;
        uint32_t got = 0;
        // A receive is charged 4096 bytes up front and corrected by what came: the rate holds
        // to within one receive, so the reads here take at most 64 KiB each.
        const uint32_t piece = 65536;
        auto t0 = Clock::now();
        for (size_t at = 0; at < size; at += got) {
            got = static_cast<uint32_t>(std::min<size_t>(piece, size - at));
            ASSERT_TRUE(
                sock.receiveSome(reinterpret_cast<unsigned char *>(back.data()) + at, got, false, 30000, p, log));
        }
        const long ms = msSince(t0);
        EXPECT_GE(ms, (double(size) - 2 * piece) * 1000.0 / rate * 0.95);
        EXPECT_LT(ms, minMs * 4);
        EXPECT_TRUE(back == pattern(size));
    }
}

TEST(SocketIo, BulkPacingSlowsTheEarlyBytes)
{
    PeerServer sink("sink", "127.0.0.1");
    OrvaneSocket sock;
    ASSERT_TRUE(connectTo(sock, sink));
    sock.setBulkSendBehavior(true, true);
    EXPECT_TRUE(sock.m_bulk.m_enabled);
    const std::string data = pattern(1 << 20);
    SocketParams p(nullptr);
    LogNull log;
    uint32_t sent = 0;
    auto t0 = Clock::now();
    ASSERT_TRUE(sock.sendData(reinterpret_cast<const unsigned char *>(data.data()), static_cast<uint32_t>(data.size()),
                              0, false, false, 30000, sent, log, p));
    // Bytes 64 KiB to 256 KiB go at no more than 2048 bytes per millisecond.
    EXPECT_GE(msSince(t0), 262144 / 2048 - 10);
    EXPECT_EQ(sock.m_bulk.m_bytesSent, int64_t(1) << 20);
    sock.setBulkSendBehavior(true, false);  // no change while on
    EXPECT_TRUE(sock.m_bulk.m_earlyPacing);
    ASSERT_TRUE(sock.sendFinOnly(log));
    char count[32] = {};
    uint32_t n = sizeof count - 1;
    sock.recvToBuffer(reinterpret_cast<unsigned char *>(count), n, false, 20000, p, log);
    EXPECT_EQ(std::string(count), std::to_string(1 << 20));
}
