// Closing against python3 peers (draining termination, quick and abortive close, half-close,
// passive close, hand-over), the small queries, and the error and reason texts.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "net/OrvaneSocket.h"
#include "net/PeerServer.h"
#include "net/_clsTcp.h"

using nettest::Clock;
using nettest::connectTo;
using nettest::contains;
using nettest::msSince;
using nettest::PeerServer;

namespace {

class LingerRecorder : public nettest::ScopedSocketApi {
public:
    bool setLinger(PlatformSocket s, bool on, uint16_t seconds) override
    {
        ++calls;
        EXPECT_TRUE(on);
        EXPECT_EQ(seconds, 0);
        return SocketApi::setLinger(s, on, seconds);
    }
    int calls = 0;
};

}  // namespace

TEST(SocketClose, TerminateDrainsUntilThePeerCloses)
{
    PeerServer peers("::1", {"echo", "stall"}, 0);
    OrvaneSocket sock;
    ASSERT_TRUE(connectTo(sock, peers, 0));
    _ovLogger log;
    log.m_verbose = true;
    EXPECT_TRUE(sock.terminateConnection(false, 5000, nullptr, log));
    EXPECT_TRUE(sock.isInvalidSocket());
    EXPECT_FALSE(sock.isConnected());
    EXPECT_TRUE(sock.finSent());  // kept until the next connect
    const std::string text = nettest::logText(log);
    EXPECT_TRUE(contains(text, "TCP connection cleanly closed by peer.")) << text;
    EXPECT_TRUE(contains(text, "Cleanly terminated TCP connection.")) << text;
    EXPECT_TRUE(sock.terminateConnection(false, 10, nullptr, log));  // nothing left: true

    // A peer that never closes: the drain ends at the limit and the close is not clean.
    struct Case {
        uint32_t limit;
        long atLeast, below;
    } cases[] = {{10, 9, 2000}, {300, 290, 3000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.limit);
        OrvaneSocket s;
        ASSERT_TRUE(connectTo(s, peers, 1));
        _ovLogger l;
        l.m_verbose = true;
        auto t0 = Clock::now();
        EXPECT_FALSE(s.terminateConnection(false, c.limit, nullptr, l));
        EXPECT_GE(msSince(t0), c.atLeast);
        EXPECT_LT(msSince(t0), c.below);
        EXPECT_TRUE(s.isInvalidSocket());
        EXPECT_TRUE(contains(nettest::logText(l), "Terminated TCP connection."));
    }
}

TEST(SocketClose, QuickAbortiveAndHalfClose)
{
    PeerServer stall("stall", "127.0.0.1");
    {
        OrvaneSocket sock;
        ASSERT_TRUE(connectTo(sock, stall));
        LingerRecorder linger;
        _ovLogger log;
        log.m_options.setString("Foo,abortiveclose");
        auto t0 = Clock::now();
        EXPECT_TRUE(sock.terminateConnection(true, 0, nullptr, log));  // no FIN, no drain
        EXPECT_LT(msSince(t0), 500);
        EXPECT_FALSE(sock.finSent());
        EXPECT_EQ(linger.calls, 1);
    }
    PeerServer echo("echo", "::1");
    OrvaneSocket sock;
    ASSERT_TRUE(connectTo(sock, echo));
    _ovLogger log;
    EXPECT_TRUE(sock.sendFinOnly(log));
    EXPECT_TRUE(sock.finSent());
    EXPECT_TRUE(sock.sendFinOnly(log));
    EXPECT_TRUE(contains(nettest::logText(log), "Already sent FIN."));
    // The echo peer closes on our FIN: the next receive sees it and closes passively.
    unsigned char b[4];
    uint32_t n = sizeof b;
    SocketParams p(nullptr);
    EXPECT_FALSE(sock.receiveSome(b, n, false, 20000, p, log));
    EXPECT_TRUE(p.m_connectionClosed);
    EXPECT_TRUE(sock.isInvalidSocket());
    EXPECT_TRUE(sock.finSent());
    // A new connect clears FIN sent; a plain close too.
    ASSERT_TRUE(connectTo(sock, echo));
    EXPECT_FALSE(sock.finSent());
    sock.sendFinOnly(log);
    sock.closeSocket();
    EXPECT_FALSE(sock.finSent());
    EXPECT_TRUE(sock.isInvalidSocket());
}

TEST(SocketClose, QueriesAndHandOver)
{
    PeerServer echo("echo", "127.0.0.1");
    OrvaneSocket a;
    ASSERT_TRUE(connectTo(a, echo));
    _ovLogger log;
    EXPECT_TRUE(a.isConnected_recv_peek(log));

    LogNull quiet;
    a.setSoRcvBuf(65536, quiet);
    OrvaneSocket b;
    EXPECT_TRUE(b.takeSocket(a));
    EXPECT_TRUE(a.isInvalidSocket());
    EXPECT_FALSE(a.isConnected());
    EXPECT_TRUE(b.isConnected());
    EXPECT_EQ(b.recvBufSize(), 65536u);
    EXPECT_STREQ(b.connectedIp().getString(), "127.0.0.1");
    uint32_t sent = 0;
    SocketParams p(nullptr);
    ASSERT_TRUE(b.sendData(reinterpret_cast<const unsigned char *>("xy"), 2, 0, false, false, 5000, sent, log, p));
    unsigned char back[2];
    uint32_t got = 0;
    ASSERT_TRUE(b.receiveN(back, 2, 20000, p, log, got));
    EXPECT_TRUE(b.isConnected_recv_peek(log));

    orvane::StringBuffer ip;
    uint32_t port = 7;
    EXPECT_FALSE(a.getSockName(ip, port, log));
    EXPECT_EQ(port, 0u);
    EXPECT_TRUE(contains(nettest::logText(log), "Cannot get socket name: INVALID_SOCKET."));
    EXPECT_FALSE(a.isConnected_recv_peek(log));

    // After the peer closed, the peek runs the passive close.
    PeerServer closer("parts", "127.0.0.1", {"close", "0"});
    OrvaneSocket c;
    ASSERT_TRUE(connectTo(c, closer));
    bool peerGone = false;
    for (int i = 0; i < 200 && !peerGone; ++i) {
        peerGone = !c.isConnected_recv_peek(log);
        if (!peerGone)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(peerGone);
    EXPECT_TRUE(c.isInvalidSocket());
}

TEST(SocketClose, ErrorAndReasonTexts)
{
    struct Case {
        uint32_t code;
        const char *text;
        SocketErrorClass cls;
        const char *extra;
    } cases[] = {
        {10035, "WSAEWOULDBLOCK The socket would block.", SocketErrorClass::WouldBlock, nullptr},
        {10053, "WSAECONNABORTED An established connection was aborted by the software in your host machine.",
         SocketErrorClass::ConnAborted, nullptr},
        {10054, "WSAECONNRESET An existing connection was forcibly closed by the remote host.",
         SocketErrorClass::ConnReset, nullptr},
        {10060, "WSAETIMEDOUT A connection attempt failed because the connected party did not properly respond",
         SocketErrorClass::Other, nullptr},
        {10061, "WSAECONNREFUSED No connection could be made because the target machine actively refused it.",
         SocketErrorClass::Other, nullptr},
        {11001, "WSAHOST_NOT_FOUND No such host is known.", SocketErrorClass::Other, nullptr},
        {11004, "WSANO_DATA The requested name is valid, but no data of the requested type was found.",
         SocketErrorClass::Other,
         "WSANO_DATA typically indicates a problem with DNS -- possibly a missing CNAME record"},
        {12345, "SocketError: Error 0x3039", SocketErrorClass::Other,
         "Check to make sure the connection is not blocked by a firewall or anti-virus port filtering."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        SocketParams p(nullptr);
        _ovLogger log;
        logSocketError(c.code, &p, log);
        const std::string text = nettest::logText(log);
        EXPECT_TRUE(contains(text, c.text)) << text;
        if (c.extra) {
            EXPECT_TRUE(contains(text, c.extra)) << text;
        }
        EXPECT_EQ(p.m_socketErrorClass, static_cast<uint32_t>(c.cls));
    }
    _ovLogger zero;
    zero.m_verbose = true;
    logSocketError(0, nullptr, zero);
    EXPECT_TRUE(contains(nettest::logText(zero), "No socket error. (errno=0)"));

    struct Reason {
        uint32_t code;
        const char *text;
        const char *hint;
    } reasons[] = {
        {0, "ConnectFailReason: 0", nullptr},
        {1, "ConnectFailReason: Empty hostname", nullptr},
        {2, "ConnectFailReason: DNS lookup failed", nullptr},
        {3, "ConnectFailReason: DNS timeout", nullptr},
        {4, "ConnectFailReason: App aborted in event callback", nullptr},
        {5, "ConnectFailReason: Internal error", nullptr},
        {6, "ConnectFailReason: Timeout", "- If your timeout is too short, then maybe the server is just too slow"},
        {7, "ConnectFailReason: Connection rejected", "- Nothing is listening at the remote host:port"},
        {50, "ConnectFailReason: 50", nullptr},
        {104, "ConnectFailReason: No server certificate", nullptr},
        {106, "ConnectFailReason: Server certificate validation failed", nullptr},
        {108, "ConnectFailReason: App-defined server certificate requirements failure", nullptr},
        {115, "ConnectFailReason: 115", nullptr},
    };
    for (const Reason &r : reasons) {
        _ovLogger log;
        logConnectFailReason(r.code, log);
        const std::string text = nettest::logText(log);
        EXPECT_TRUE(contains(text, r.text)) << text;
        if (r.hint) {
            EXPECT_TRUE(contains(text, r.hint)) << text;
        }
    }
}
