// The listener and the TCP stream against each other on loopback: accept hands over a
// connected, accepted socket; waits end by timeout or abort with the right flag; bind errors
// are reported; the TCP stream's receive, send and close behave as the connection expects.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "foundation/DataBuffer.h"
#include "foundation/_ovLogger.h"
#include "net/OrvaneSocket.h"
#include "net/PeerServer.h"
#include "net/TcpListener.h"
#include "net/TcpTransport.h"
#include "net/_clsTcp.h"
#include "services/ProgressMonitor.h"

using nettest::Clock;
using nettest::contains;
using nettest::logText;
using nettest::msSince;
using nettest::StopAfter;

namespace {

bool dial(OrvaneSocket &sock, const char *host, uint32_t port)
{
    _clsTcp tcp;
    SocketParams params(nullptr);
    LogNull log;
    return sock.connectSocket(orvane::StringBuffer(host), port, tcp, params, log);
}

std::string str(const DataBuffer &db)
{
    return std::string(reinterpret_cast<const char *>(db.getData()), db.getSize());
}

// A connected pair: client dialled, server accepted.
struct Pair {
    TcpListener listener;
    OrvaneSocket client;
    TcpTransport server;
    bool open(const char *host)
    {
        _ovLogger log;
        SocketParams p(nullptr);
        return listener.bindAndListen(host, 0, 4, log) && dial(client, host, listener.port()) &&
               listener.accept(server.socket(), 5000, p, log);
    }
};

}  // namespace

TEST(TcpListener, AcceptsOnLoopbackBothFamilies)
{
    for (const char *host : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(host);
        Pair pair;
        ASSERT_TRUE(pair.open(host));
        EXPECT_NE(pair.listener.port(), 0u);
        OrvaneSocket &srv = pair.server.socket();
        EXPECT_TRUE(srv.isAccepted());
        EXPECT_FALSE(pair.client.isAccepted());
        EXPECT_TRUE(srv.isConnected());
        EXPECT_STREQ(srv.connectedIp().getString(), host);

        // The accepted side's local port is the listener's, seen through the stream.
        _ovLogger log;
        orvane::StringBuffer addr;
        uint32_t port = 0;
        ASSERT_TRUE(pair.server.getSockName(addr, port, log));
        EXPECT_EQ(port, pair.listener.port());

        // Bytes both ways.
        SocketParams p(nullptr);
        uint32_t sent = 0;
        ASSERT_TRUE(pair.client.sendData(reinterpret_cast<const unsigned char *>("ping"), 4, 1024, true, false, 2000,
                                         sent, log, p));
        DataBuffer got;
        ASSERT_TRUE(pair.server.receive(got, 64, 2000, p, log));
        EXPECT_EQ(str(got), "ping");
        ASSERT_TRUE(
            pair.server.send(reinterpret_cast<const unsigned char *>("pong!"), 5, 1024, false, 2000, sent, p, log));
        EXPECT_EQ(sent, 5u);
        unsigned char buf[5];
        uint32_t n = sizeof buf;
        ASSERT_TRUE(pair.client.recvToBuffer(buf, n, false, 2000, p, log));
        EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), n), "pong!");

        // Taking the socket over keeps it accepted; a fresh connect is not.
        OrvaneSocket taken;
        taken.takeSocket(srv);
        EXPECT_TRUE(taken.isAccepted());
        EXPECT_TRUE(srv.isInvalidSocket());
    }
}

TEST(TcpListener, AcceptWaitEndsByTimeoutAbortOrClose)
{
    TcpListener listener;
    _ovLogger log;
    ASSERT_TRUE(listener.bindAndListen("127.0.0.1", 0, 4, log)) << logText(log);
    OrvaneSocket out;

    SocketParams p(nullptr);
    auto t0 = Clock::now();
    EXPECT_FALSE(listener.accept(out, kNoWaitTimeoutMs, p, log));
    EXPECT_LT(msSince(t0), 200);
    EXPECT_TRUE(p.hasOnlyTimeout());

    t0 = Clock::now();
    EXPECT_FALSE(listener.accept(out, 300, p, log));
    EXPECT_GE(msSince(t0), 280);
    EXPECT_TRUE(p.hasOnlyTimeout());
    EXPECT_TRUE(contains(logText(log), "Timed out waiting for an incoming connection."));

    // The abort check runs between wait slices of an unlimited wait.
    StopAfter stop(2);
    ProgressMonitor pm(&stop, 50, 100, 0);
    SocketParams ap(&pm);
    _ovLogger al;
    EXPECT_FALSE(listener.accept(out, 0, ap, al));
    EXPECT_TRUE(ap.m_aborted);
    EXPECT_FALSE(ap.m_timedOut);
    EXPECT_TRUE(contains(logText(al), "socket operation aborted by application"));
    EXPECT_TRUE(out.isInvalidSocket());

    // A connection that arrived while nobody waited is still there for the next accept.
    OrvaneSocket client;
    ASSERT_TRUE(dial(client, "127.0.0.1", listener.port()));
    EXPECT_TRUE(listener.accept(out, 2000, p, log)) << logText(log);
    EXPECT_TRUE(out.isAccepted());

    listener.close();
    EXPECT_FALSE(listener.isListening());
    EXPECT_EQ(listener.port(), 0u);
    _ovLogger cl;
    EXPECT_FALSE(listener.accept(out, 100, p, cl));
    EXPECT_TRUE(contains(logText(cl), "Not listening."));
    EXPECT_TRUE(p.m_fatalError);
}

TEST(TcpListener, BindFailures)
{
    TcpListener first;
    _ovLogger log;
    ASSERT_TRUE(first.bindAndListen("127.0.0.1", 0, 4, log));

    struct Case {
        const char *address;
        uint32_t port;
        const char *message;
    } cases[] = {
        {"127.0.0.1", first.port(), "Socket bind failed."},
        {"127.0.0.1", 70000, "Invalid port number."},
        {"no-such-address", 0, "Invalid IPv6 address"},
        // Not an address of this machine.
        {"192.0.2.1", 0, "Socket bind failed."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        TcpListener second;
        _ovLogger el;
        EXPECT_FALSE(second.bindAndListen(c.address, c.port, 4, el));
        EXPECT_TRUE(contains(logText(el), c.message)) << logText(el);
        EXPECT_FALSE(second.isListening());
    }
    // The failed binds left the first listener untouched.
    OrvaneSocket client, out;
    SocketParams p(nullptr);
    ASSERT_TRUE(dial(client, "127.0.0.1", first.port()));
    EXPECT_TRUE(first.accept(out, 2000, p, log));
}

TEST(TcpListener, AcceptInOneThreadWhileAnotherDials)
{
    TcpListener listener;
    _ovLogger log;
    ASSERT_TRUE(listener.bindAndListen("127.0.0.1", 0, 8, log));
    constexpr int kClients = 4;
    std::thread dialer([&] {
        for (int i = 0; i < kClients; ++i) {
            OrvaneSocket c;
            if (!dial(c, "127.0.0.1", listener.port()))
                return;
            LogNull quiet;
            SocketParams p(nullptr);
            uint32_t sent = 0;
            const unsigned char byte = static_cast<unsigned char>('a' + i);
            c.sendData(&byte, 1, 16, true, false, 2000, sent, quiet, p);
            c.terminateConnection(false, 500, nullptr, quiet);
        }
    });
    std::string seen;
    for (int i = 0; i < kClients; ++i) {
        TcpTransport t;
        SocketParams p(nullptr);
        if (!listener.accept(t.socket(), 5000, p, log))
            break;
        DataBuffer got;
        if (t.receive(got, 16, 5000, p, log))
            seen += str(got);
    }
    dialer.join();
    EXPECT_EQ(seen, "abcd");
}

TEST(TcpTransport, StreamOperations)
{
    Pair pair;
    ASSERT_TRUE(pair.open("127.0.0.1"));
    TcpTransport &t = pair.server;
    _ovLogger log;
    SocketParams p(nullptr);
    EXPECT_EQ(t.kind(), TransportKind::Tcp);
    EXPECT_EQ(t.underlyingSocket(), &t.socket());
    EXPECT_TRUE(t.isConnected(true, log));

    // A receive appends at most maxBytes and leaves the rest for the next step.
    uint32_t sent = 0;
    ASSERT_TRUE(pair.client.sendData(reinterpret_cast<const unsigned char *>("0123456789"), 10, 1024, true, false, 2000,
                                     sent, log, p));
    DataBuffer got;
    got.append("x", 1);
    ASSERT_TRUE(t.receive(got, 4, 2000, p, log));
    EXPECT_EQ(str(got), "x0123");
    EXPECT_TRUE(t.waitForData(p, log));  // the rest is there at once
    while (got.getSize() < 11 && t.receive(got, 64, 2000, p, log)) {
    }
    EXPECT_EQ(str(got), "x0123456789");

    // Nothing arrives: a timeout alone.
    EXPECT_FALSE(t.receive(got, 64, 100, p, log));
    EXPECT_TRUE(p.hasOnlyTimeout());

    // An empty buffer is refused before the connection is looked at; bytes through the
    // buffer form arrive whole.
    DataBuffer empty;
    EXPECT_FALSE(t.sendBuffer(empty, 1024, false, 2000, sent, p, log));
    DataBuffer db;
    db.append("abc", 3);
    EXPECT_TRUE(t.sendBuffer(db, 1024, false, 2000, sent, p, log));
    EXPECT_EQ(sent, 3u);

    // The peer's close reads as not connected; our close leaves no socket.
    pair.client.terminateConnection(false, 500, nullptr, log);
    EXPECT_FALSE(t.receive(got, 64, 2000, p, log));
    EXPECT_TRUE(p.m_connectionClosed);
    EXPECT_FALSE(t.isConnected(true, log));
    StreamClose how;
    how.maxWaitMs = 200;
    t.close(how, log);
    EXPECT_TRUE(t.isInvalidSocket());
    EXPECT_FALSE(t.getSslSessionInfo(nullptr));
    EXPECT_EQ(t.sshTransport(), nullptr);
    EXPECT_EQ(t.sshChannelNum(), 0);
}
