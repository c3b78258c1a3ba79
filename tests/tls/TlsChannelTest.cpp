// The TLS endpoint and channel over real loopback connections: exact reads through a tunnel
// connection with the surplus kept, no-wait reads, the use count that holds a teardown back,
// and the channel's establishing calls up to where the handshake would start.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "net/TlsEndpoint.h"
#include "net/_clsTcp.h"
#include "net/OrvaneSocket.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "net/TcpListener.h"
#include "services/ProgressEvent.h"
#include "services/ProgressMonitor.h"
#include "support/ScriptServer.h"
#include "tls/SChannelOrvane.h"
#include "tls/TlsTestUtil.h"

using namespace tlstest;
using Clock = std::chrono::steady_clock;

namespace {

// Listeners: "burst" sends 25 bytes in one write then holds; "hold" accepts and reads until the
// peer closes. Their ports are printed on one line.
const char *kPeerScript = R"PY(
import socket, sys, threading
def serve(conn, mode):
    try:
        if mode == 'burst':
            conn.sendall(bytes(range(25)))
        while conn.recv(65536):
            pass
    except OSError:
        pass
    finally:
        conn.close()
def listen(mode):
    s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(('127.0.0.1', 0)); s.listen(16)
    def loop():
        while True:
            c, _ = s.accept()
            threading.Thread(target=serve, args=(c, mode), daemon=True).start()
    threading.Thread(target=loop, daemon=True).start()
    return s.getsockname()[1]
ports = [listen(m) for m in sys.argv[1:]]
print(' '.join(str(p) for p in ports), flush=True)
threading.Event().wait()
)PY";

class Peers {
public:
    Peers() { m_ok = m_server.start(kPeerScript, {"burst", "hold"}); }
    bool ok() const { return m_ok; }
    uint32_t burst() const { return static_cast<uint32_t>(m_server.ports()[0]); }
    uint32_t hold() const { return static_cast<uint32_t>(m_server.ports()[1]); }

private:
    testsupport::ScriptServer m_server{testsupport::ScriptServer::PortReport::OutputLine};
    bool m_ok = false;
};

Peers *g_peers = nullptr;

class TlsChannel_ : public testing::Test {
protected:
    static void SetUpTestSuite() { g_peers = new Peers(); }
    static void TearDownTestSuite()
    {
        delete g_peers;
        g_peers = nullptr;
    }
    void SetUp() override
    {
        if (!g_peers->ok())
            GTEST_SKIP() << "python3 peers could not be started";
    }
};

// A connection to a peer port that an endpoint can take as its tunnel.
Socket2 *connectCarrier(uint32_t port, LogBase &log)
{
    Socket2 *s = Socket2::createNewSocket2();
    s->incRefCount();
    _clsTls settings;
    SocketParams params(nullptr);
    if (!s->socket2Connect(orvane::StringBuffer("127.0.0.1"), port, false, settings, 5000, params, log)) {
        s->decRefCount();
        return nullptr;
    }
    return s;
}

class CountProgress : public ProgressEvent {};

}  // namespace

TEST_F(TlsChannel_, TunnelReadsKeepTheSurplus)
{
    _ovLogger log;
    Socket2 *carrier = connectCarrier(g_peers->burst(), log);
    ASSERT_NE(carrier, nullptr) << testsupport::logText(log);
    TlsEndpoint ep;
    ep.setSshTunnel(carrier);
    EXPECT_EQ(carrier->getRefCount(), 2);
    // Setting the same tunnel again keeps one reference, not two.
    ep.setSshTunnel(carrier);
    EXPECT_EQ(carrier->getRefCount(), 2);
    EXPECT_TRUE(ep.isSshTunnel());

    CountProgress sink;
    ProgressMonitor pm(&sink, 0, 100, 1000);
    SocketParams params(&pm);
    DataBuffer out;
    uint32_t got = 0;
    ASSERT_TRUE(ep.receiveN(10, out, 5000, params, log, got)) << testsupport::logText(log);
    EXPECT_EQ(got, 10u);
    EXPECT_EQ(bytesOf(out), Bytes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(ep.pendingBytes(), 15u);
    // The pending bytes answer a wait at once and serve the next read without the tunnel.
    EXPECT_TRUE(ep.waitForData(params, log));
    const int64_t before = pm.m_consumed;
    DataBuffer rest;
    ASSERT_TRUE(ep.receiveN(15, rest, 5000, params, log, got));
    EXPECT_EQ(got, 15u);
    EXPECT_EQ(rest.getData()[0], 10);
    EXPECT_EQ(rest.getData()[14], 24);
    EXPECT_EQ(pm.m_consumed - before, 15);
    EXPECT_EQ(ep.pendingBytes(), 0u);

    // Nothing more comes: a no-wait read returns at once.
    const auto t0 = Clock::now();
    DataBuffer none;
    EXPECT_FALSE(ep.receiveN(4, none, kNoWaitTimeoutMs, params, log, got));
    EXPECT_EQ(got, 0u);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count(), 1000);

    ep.releaseTransports();
    EXPECT_FALSE(ep.isSshTunnel());
    EXPECT_EQ(carrier->getRefCount(), 1);
    carrier->decRefCount();

    _ovLogger none2;
    EXPECT_TRUE(ep.sshTlsEndpointCloseTunnel(params, none2));
    EXPECT_TRUE(has(none2, "No SSH tunnel connection exists."));
    EXPECT_EQ(ep.sshTlsEndpointCloseChannel(params, none2), nullptr);
}

TEST_F(TlsChannel_, TeardownWaitsForACallInside)
{
    TlsEndpoint ep;
    _clsTls settings;
    SocketParams params(nullptr);
    _ovLogger log;
    OrvaneSocket *sock = ep.acquireSocket();
    ASSERT_TRUE(sock->connectSocket(orvane::StringBuffer("127.0.0.1"), g_peers->hold(), settings, params, log));
    ep.releaseSocket();

    std::atomic<bool> returned{false};
    std::thread reader([&] {
        SocketParams p(nullptr);
        LogNull quiet;
        DataBuffer out;
        uint32_t got = 0;
        ep.receiveN(1, out, 400, p, quiet, got);  // the silent peer lets it time out
        returned = true;
    });
    while (ep.getUseCount() == 0)
        std::this_thread::yield();
    ep.releaseTransports();
    // The raw socket was not freed under the running read.
    EXPECT_TRUE(returned);
    reader.join();
    EXPECT_EQ(ep.getUnderlyingSocket()->isInvalidSocket(), true);
}

TEST_F(TlsChannel_, ChannelEstablishingCalls)
{
    SChannelOrvane ch;
    _clsTls settings;
    SocketParams params(nullptr);

    // Nothing sent, the engine untouched.
    uint32_t sent = 99;
    _ovLogger log;
    EXPECT_TRUE(ch.scSendBytes(reinterpret_cast<const unsigned char *>("x"), 0, 100, sent, log, params));
    EXPECT_EQ(sent, 0u);
    EXPECT_EQ(testsupport::logText(log).find("not built"), std::string::npos);

    // A refused TCP connect stops before any handshake.
    _ovLogger refused;
    refused.m_verbose = true;
    TcpListener closed;
    ASSERT_TRUE(closed.bindAndListen("127.0.0.1", 0, 1, refused));
    const uint32_t deadPort = closed.port();
    closed.close();
    EXPECT_FALSE(ch.connectImplicitSsl(orvane::StringBuffer("127.0.0.1"), deadPort, settings, 2000, params, refused));
    EXPECT_TRUE(has(refused, "pmConnect failed."));
    EXPECT_FALSE(has(refused, "Client handshake failed."));

    // A connected socket reaches the handshake; a peer that never answers is no server.
    _ovLogger up;
    EXPECT_FALSE(ch.connectImplicitSsl(orvane::StringBuffer("127.0.0.1"), g_peers->hold(), settings, 300, params, up));
    EXPECT_EQ(params.m_connectFailReason, uint32_t(tls::kFailNoServerHello));
    EXPECT_TRUE(has(up, "Client handshake failed. (3)"));
    EXPECT_TRUE(ch.isConnected(true, up));
    ch.forceClose(up, true);
    EXPECT_FALSE(ch.isConnected(true, up));
    // The socket is invalid now: shutting down sends nothing and succeeds.
    _ovLogger down;
    down.m_verbose = true;
    EXPECT_TRUE(ch.shutdownChannel(false, true, 100, down, nullptr));
    EXPECT_FALSE(has(down, "sending close notify"));

    // The TLS 1.3 switch moves both engine flags.
    ch.setTls13Enabled(false);
    EXPECT_FALSE(ch.isTls13Enabled());
    EXPECT_TRUE(ch.engine().isTls13Disabled());
    ch.setTls13Enabled(true);
    EXPECT_FALSE(ch.engine().isTls13Disabled());
}

TEST(TlsChannel, AcceptedSocketWithoutServerChainIsRefusedUntouched)
{
    TcpListener listener;
    _ovLogger log;
    ASSERT_TRUE(listener.bindAndListen("127.0.0.1", 0, 4, log));
    OrvaneSocket client;
    _clsTls settings;
    SocketParams params(nullptr);
    ASSERT_TRUE(client.connectSocket(orvane::StringBuffer("127.0.0.1"), listener.port(), settings, params, log));
    OrvaneSocket accepted;
    ASSERT_TRUE(listener.accept(accepted, 5000, params, log));
    ASSERT_TRUE(accepted.isAccepted());

    SChannelOrvane ch;
    _ovLogger conv;
    EXPECT_FALSE(ch.convertToTls(orvane::StringBuffer(""), settings, accepted, 1000, params, conv));
    EXPECT_EQ(params.m_connectFailReason, 104u);
    EXPECT_TRUE(has(conv, "No server certificate has been specified."));
    EXPECT_FALSE(accepted.isInvalidSocket());
    EXPECT_TRUE(ch.isInvalidSocket() || ch.underlyingSocket()->isInvalidSocket());

    // A client-side socket is taken over; the handshake then fails plainly.
    _ovLogger client2;
    EXPECT_FALSE(ch.convertToTls(orvane::StringBuffer("localhost"), settings, client, 1000, params, client2));
    EXPECT_TRUE(has(client2, "Client handshake failed. (1)"));
    EXPECT_TRUE(client.isInvalidSocket());
    EXPECT_FALSE(ch.underlyingSocket()->isInvalidSocket());
}
