// Channels over a transport against a python server that speaks the connection protocol in
// clear: open and refusal, chunked sends within the server's window, receive-window refills,
// channel requests, extended data, exit status, EOF and CLOSE; and the channel pool's rules.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/_ovLogger.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "net/_clsTcp.h"
#include "net/ssh/SshChannel.h"
#include "net/ssh/SshMsg.h"
#include "net/ssh/SshTransport.h"
#include "services/SystemWrappers.h"
#include "support/ScriptServer.h"
#include "SshPeer.h"
#include "support/TestSupport.h"

namespace {

// One python server for the whole program; each connection has its own log.
testsupport::ScriptServer &channelServer(bool &started)
{
    static testsupport::ScriptServer server;
    static const bool ok = server.startFile(std::string(ORVANE_SOURCE_DIR) + "/tests/net/ssh/SshChannelPeer.py",
                                            {server.portFile().string(), server.logFile().string()});
    started = ok;
    return server;
}

class ChannelPeer {
public:
    ChannelPeer() : server(channelServer(started))
    {
        t = new SshTransport();
        t->incRefCount();
        t->setIdleTimeoutMs(10000);
        t->setSessionLogging(true);
    }
    ~ChannelPeer() { t->decRefCount(); }
    bool connect()
    {
        _clsTcp tcp;
        orvane::StringBuffer host("127.0.0.1");
        if (!t->connect(host, (uint32_t)server.port(), tcp, params, log))
            return false;
        orvane::StringBuffer addr;
        return t->getSockName(addr, localPort, log);
    }
    // Opens a direct-tcpip channel to 127.0.0.1:port; the client channel number or -1.
    int32_t open(uint32_t port, uint32_t &reason) { return sshpeer::openDirectTcpip(*t, port, 10000, reason, params, log); }
    // Reads channel data until `want` bytes arrived or the read stops.
    std::string readData(int32_t num, size_t want, SshReadParams &rp)
    {
        DataBuffer got;
        rp.m_dataPickup = &got;
        rp.m_idleTimeoutMs = 10000;
        while (got.getSize() < want) {
            if (!t->readChannelData(num, false, rp, params, log) || rp.m_closeReceived || rp.m_channelGone)
                break;
        }
        rp.m_dataPickup = nullptr;
        return std::string((const char *)got.getData(), got.getSize());
    }
    // The server's log lines once `line` is among them.
    std::string waitFor(const std::string &line)
    {
        const auto path = server.logFile().string() + "." + std::to_string(localPort);
        std::string text;
        for (int i = 0; i < 1000; i++) {
            std::ifstream f(path);
            std::stringstream ss;
            ss << f.rdbuf();
            text = ss.str();
            if (text.find(line) != std::string::npos)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return text;
    }
    bool send(int32_t num, const std::string &data, uint32_t hint)
    {
        SshReadParams rp;
        return t->channelSendData2(num, (const unsigned char *)data.data(), (uint32_t)data.size(), hint, rp, params,
                                   log);
    }

    bool started = false;
    testsupport::ScriptServer &server;
    uint32_t localPort = 0;
    SshTransport *t;
    _ovLogger log;
    SocketParams params{nullptr};
};

int count(const std::string &text, const std::string &part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(SshChannel, EchoInChunksThenClose)
{
    ChannelPeer p;
    ASSERT_TRUE(p.started);
    ASSERT_TRUE(p.connect()) << testsupport::logText(p.log);
    uint32_t reason = 0;
    const int32_t num = p.open(1, reason);
    ASSERT_GE(num, 100) << testsupport::logText(p.log);
    std::string log = p.waitFor("open direct-tcpip");
    EXPECT_NE(log.find("open direct-tcpip " + std::to_string(num) + " 2097152 32768 127.0.0.1 1"), std::string::npos)
        << log;

    // A chunk hint of 0 gives pieces of 1024 - 64 bytes; 16384 gives 16320.
    const auto bytes = testsupport::randomBytes(3000, 5);
    const std::string data(bytes.begin(), bytes.end());
    ASSERT_TRUE(p.send(num, data, 0)) << testsupport::logText(p.log);
    log = p.waitFor("data " + std::to_string(num) + " 120");
    EXPECT_EQ(count(log, "data " + std::to_string(num) + " 960\n"), 3) << log;
    SshReadParams rp;
    EXPECT_EQ(p.readData(num, data.size(), rp), data);

    const std::string big(40000, 'b');
    ASSERT_TRUE(p.send(num, big, 16384));
    log = p.waitFor("data " + std::to_string(num) + " 7360");
    EXPECT_EQ(count(log, "data " + std::to_string(num) + " 16320\n"), 2) << log;
    EXPECT_EQ(p.readData(num, big.size(), rp), big);

    bool disconnected = false;
    SshReadParams crp;
    crp.m_idleTimeoutMs = 10000;
    EXPECT_TRUE(p.t->closeChannel(num, disconnected, crp, p.params, p.log)) << testsupport::logText(p.log);
    EXPECT_FALSE(disconnected);
    p.waitFor("close " + std::to_string(num));
    // Both CLOSEs done: the channel waits in the closed list until its owner lets go.
    EXPECT_EQ(p.t->channelPool().openCount(), 0u);
    EXPECT_EQ(p.t->channelPool().closedCount(), 1u);
    EXPECT_TRUE(p.t->channelPool().releaseChannel(num));
    EXPECT_EQ(p.t->channelPool().openCount(), 0u);
    EXPECT_EQ(p.t->channelPool().closedCount(), 0u);
}

TEST(SshChannel, RefusedOpenAndEarlyRequest)
{
    ChannelPeer p;
    ASSERT_TRUE(p.started);
    ASSERT_TRUE(p.connect());
    uint32_t reason = 0;
    EXPECT_EQ(p.open(2, reason), -1);
    EXPECT_EQ(reason, 2u);
    EXPECT_NE(testsupport::logText(p.log).find(
                  "Server says the connect failed (no further details provided by the server)."),
              std::string::npos);
    EXPECT_EQ(p.t->channelPool().openCount(), 0u);
    // A CHANNEL_REQUEST before the confirmation is skipped by the open.
    const int32_t num = p.open(4, reason);
    EXPECT_GE(num, 100) << testsupport::logText(p.log);
    EXPECT_EQ(p.t->channelPool().openCount(), 1u);
    // Nothing waiting and an idle limit of 0: the read returns at once with only a timeout.
    SshReadParams rp;
    rp.m_idleTimeoutMs = 0;
    EXPECT_FALSE(p.t->sshReadMessage(rp, p.params, p.log));
    EXPECT_TRUE(p.params.hasOnlyTimeout());
}

TEST(SshChannel, SendWaitsForWindowAdjust)
{
    ChannelPeer p;
    ASSERT_TRUE(p.started);
    ASSERT_TRUE(p.connect());
    uint32_t reason = 0;
    const int32_t num = p.open(3, reason);  // a 5000-byte window, refilled per packet
    ASSERT_GE(num, 100);
    const std::string data(20000, 'w');
    ASSERT_TRUE(p.send(num, data, 16384)) << testsupport::logText(p.log);
    SshReadParams rp;
    EXPECT_EQ(p.readData(num, data.size(), rp), data);
    const std::string log = p.waitFor("data");
    EXPECT_EQ(count(log, "data " + std::to_string(num) + " 5000\n"), 4) << log;
    // No packet exceeded what the window allowed.
    EXPECT_EQ(log.find("data " + std::to_string(num) + " 16320"), std::string::npos) << log;
}

TEST(SshChannel, RequestsExtendedDataExitStatusEofAndClose)
{
    ChannelPeer p;
    ASSERT_TRUE(p.started);
    ASSERT_TRUE(p.connect());
    uint32_t reason = 0;
    const int32_t num = p.open(1, reason);
    ASSERT_GE(num, 100);
    ASSERT_TRUE(p.send(num, "script", 0));
    SshReadParams rp;
    rp.m_idleTimeoutMs = 10000;
    DataBuffer got;
    rp.m_dataPickup = &got;
    bool sawStatus = false, sawEof = false;
    for (int i = 0; i < 20 && !rp.m_closeReceived; i++) {
        ASSERT_TRUE(p.t->readChannelData(num, false, rp, p.params, p.log)) << testsupport::logText(p.log);
        sawStatus = sawStatus || (rp.m_exitStatusReceived && rp.m_exitStatus == 3);
        sawEof = sawEof || rp.m_eofReceived;
    }
    EXPECT_TRUE(rp.m_closeReceived);
    EXPECT_TRUE(sawStatus);
    EXPECT_TRUE(sawEof);
    // Extended data merged into the data by default, in arrival order.
    EXPECT_EQ(std::string((const char *)got.getData(), got.getSize()), "errout");
    // The keepalive got an empty IGNORE and a CHANNEL_FAILURE; the CLOSE an answering CLOSE.
    const std::string log = p.waitFor("close " + std::to_string(num));
    EXPECT_NE(log.find("ignore\nfailure " + std::to_string(num) + "\n"), std::string::npos) << log;
    orvane::StringBuffer session;
    p.t->copySessionLog(session);
    EXPECT_NE(std::string(session.getString()).find("(this is not actually a failure, it is normal)"),
              std::string::npos);
    // A closed channel: the close call succeeds at once without sending again.
    bool disconnected = false;
    EXPECT_TRUE(p.t->closeChannel(num, disconnected, rp, p.params, p.log));
    EXPECT_EQ(count(p.waitFor("close"), "close " + std::to_string(num)), 1);
}

TEST(SshChannel, ReceiveWindowRefill)
{
    // 0x1E0000 bytes leave exactly 0x20000 of the window: refilled by that amount. One byte
    // fewer leaves more than 0x20000: nothing is sent.
    for (uint32_t n : {0x1E0000u, 0x1DFFFFu}) {
        ChannelPeer p;
        ASSERT_TRUE(p.started);
        ASSERT_TRUE(p.connect());
        uint32_t reason = 0;
        const int32_t num = p.open(1, reason);
        ASSERT_GE(num, 100);
        ASSERT_TRUE(p.send(num, "flood " + std::to_string(n), 0));
        SshReadParams rp;
        EXPECT_EQ(p.readData(num, n, rp).size(), n);
        ASSERT_TRUE(p.send(num, "close", 0));
        const std::string log = p.waitFor("data " + std::to_string(num) + " 5\n");
        if (n == 0x1E0000u)
            EXPECT_NE(log.find("adjust " + std::to_string(num) + " 1966080\n"), std::string::npos) << log;
        else
            EXPECT_EQ(log.find("adjust"), std::string::npos) << log;
    }
}

TEST(SshChannel, KeepAliveSendsIgnoreAfterQuietInterval)
{
    ChannelPeer p;
    ASSERT_TRUE(p.started);
    ASSERT_TRUE(p.connect());
    uint32_t reason = 0;
    const int32_t num = p.open(1, reason);
    ASSERT_GE(num, 100);
    // Interval off: a poll sends nothing.
    p.t->pollIncoming(p.params, p.log);
    p.t->setKeepAliveIntervalMs(1);
    const uint32_t sent = p.t->lastSendTick();
    while (getTickCount() - sent < 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    p.t->pollIncoming(p.params, p.log);
    ASSERT_TRUE(p.send(num, "x", 0));
    const std::string log = p.waitFor("data " + std::to_string(num) + " 1\n");
    EXPECT_EQ(count(log, "ignore\n"), 1) << log;
    EXPECT_LT(log.find("ignore\n"), log.find("data " + std::to_string(num) + " 1\n"));
}

// A connection whose stream is a direct-tcpip channel: opened by a connect with the tunnel's
// window and packet size, data both ways through the connection's receive and data-source
// reads, a second connect replacing the channel, and the channel's CLOSE giving up the tunnel.
TEST(SshChannel, ConnectionOverChannel)
{
    ChannelPeer p;
    ASSERT_TRUE(p.started);
    ASSERT_TRUE(p.connect());
    Socket2 *s = Socket2::createNewSocket2();
    ASSERT_NE(s, nullptr);
    s->incRefCount();
    p.t->incRefCount();  // the connection's reference
    s->setSshTunnel(p.t, -1);
    EXPECT_EQ(s->transportKind(), 3);
    EXPECT_EQ(s->getSshChannelNum(), -1);
    _ovLogger log;
    SocketParams params(nullptr);
    DataBuffer got;
    EXPECT_FALSE(s->receiveBytes(got, 4096, 1000, params, log));
    EXPECT_NE(testsupport::logText(log).find("No SSH channel for reading."), std::string::npos);

    _clsTls settings;
    const orvane::StringBuffer host(" 127.0.0.1 ");
    ASSERT_TRUE(s->socket2Connect(host, 1, false, settings, 10000, params, log)) << testsupport::logText(log);
    const int32_t first = s->getSshChannelNum();
    EXPECT_GE(first, 100);
    EXPECT_EQ(s->transportKind(), 3);
    EXPECT_EQ(s->getSshTransport(), p.t);
    std::string peerLog = p.waitFor("open direct-tcpip " + std::to_string(first));
    EXPECT_NE(peerLog.find("open direct-tcpip " + std::to_string(first) + " 2097152 32768 127.0.0.1 1"),
              std::string::npos)
        << peerLog;

    const std::string text = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    uint32_t sent = 0;
    ASSERT_TRUE(s->sendBytes2((const unsigned char *)text.data(), (uint32_t)text.size(), 4096, false, 10000, sent,
                              log, params));
    EXPECT_EQ(sent, text.size());
    // Four bytes out of the data-source read; the rest stays ahead for the next read.
    unsigned char four[4];
    uint32_t n = 0;
    bool eof = true;
    ASSERT_TRUE(s->readSourceChunk(four, 4, n, eof, params, 10000, log)) << testsupport::logText(log);
    EXPECT_EQ(std::string((const char *)four, n), "GET ");
    EXPECT_FALSE(eof);
    DataBuffer rest;
    ASSERT_TRUE(s->readSourceDb(rest, eof, params, 0, 10000, log));
    while (rest.getSize() < text.size() - 4 && s->receiveBytes(rest, 4096, 10000, params, log)) {
    }
    EXPECT_EQ(std::string((const char *)rest.getData(), rest.getSize()), text.substr(4));

    // A second connect closes the first channel and opens another; the tunnel stays.
    ASSERT_TRUE(s->socket2Connect(host, 1, false, settings, 10000, params, log)) << testsupport::logText(log);
    const int32_t second = s->getSshChannelNum();
    EXPECT_NE(second, first);
    peerLog = p.waitFor("open direct-tcpip " + std::to_string(second));
    EXPECT_NE(peerLog.find("close " + std::to_string(first)), std::string::npos) << peerLog;
    EXPECT_EQ(p.t->channelPool().openCount(), 1u);

    // The server's CLOSE ends the read and the connection gives up the tunnel.
    const std::string close = "close";
    ASSERT_TRUE(s->sendBytes2((const unsigned char *)close.data(), (uint32_t)close.size(), 4096, false, 10000, sent,
                              log, params));
    DataBuffer none;
    for (int i = 0; i < 5 && s->getSshTransport() != nullptr; i++)
        s->receiveBytes(none, 4096, 10000, params, log);
    EXPECT_NE(testsupport::logText(log).find("Received Close on SSH channel."), std::string::npos)
        << testsupport::logText(log);
    EXPECT_TRUE(params.m_sshChannelClosed);
    EXPECT_EQ(s->transportKind(), 1);
    EXPECT_EQ(s->getSshTransport(), nullptr);
    EXPECT_EQ(s->getSshChannelNum(), 0);
    EXPECT_EQ(p.t->getRefCount(), 1);  // only the test's reference is left
    s->decRefCount();
}

TEST(SshChannelPool, CheckoutReleaseAndCleaning)
{
    _ovLogger log;
    SshChannelPool pool;
    EXPECT_EQ(pool.chkoutChannel(-1), nullptr);
    SshChannel *a = createSshChannel(), *b = createSshChannel();
    a->m_clientChannel = b->m_clientChannel = 7;
    pool.insertOpenChannel(a);
    pool.insertOpenChannel(b);
    // The later of two channels with one number is found first.
    SshChannel *c = pool.chkoutChannel(7);
    EXPECT_EQ(c, b);
    pool.returnChannel(c);
    pool.returnChannel(c);
    EXPECT_EQ(c->m_checkoutCount, 0u);

    // CLOSE received while held: kept in the closed list until returned and cleaned.
    c = pool.chkoutChannel(7);
    b->m_closeReceived = 1;
    b->m_closeSent = 1;
    pool.checkForClosedChannels(log);
    EXPECT_EQ(pool.openCount(), 1u);
    EXPECT_EQ(pool.closedCount(), 1u);
    EXPECT_EQ(b->m_releasePending, 1u);
    pool.returnChannel(c);
    // Unknown number: false, but free release-pending channels go.
    EXPECT_FALSE(pool.releaseChannel(99));
    EXPECT_EQ(pool.closedCount(), 0u);
    EXPECT_TRUE(pool.releaseChannel(7));
    EXPECT_EQ(a->m_markedForRelease, 1);
    a->m_closeReceived = 1;
    pool.checkForClosedChannels(log);
    EXPECT_EQ(pool.openCount(), 0u);
    EXPECT_EQ(pool.closedCount(), 0u);
}

}  // namespace
