// Connecting to python3 peers on 127.0.0.1 and ::1: success on both families, refused,
// timed out and aborted connects with their reasons, the SO_ERROR read, the address-family
// choice, host-name normalisation, binding and the socket options.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "foundation/DataBuffer.h"
#include "net/OrvaneSocket.h"
#include "net/PeerServer.h"
#include "net/_clsTcp.h"
#include "services/ProgressEvent.h"
#include "services/ProgressMonitor.h"

using nettest::contains;
using nettest::PeerServer;

namespace {

// Answers stop on the n-th abort question.
class AbortOn : public ProgressEvent {
public:
    explicit AbortOn(int n) : m_n(n) {}
    void AbortCheck(bool *abort) override { *abort = ++m_asked >= m_n; }
    void ProgressInfo(const char *name, const char *value) override
    {
        infos.push_back(std::string(name) + "=" + value);
    }
    int m_n;
    int m_asked = 0;
    std::vector<std::string> infos;
};

bool echoes(OrvaneSocket &sock, const std::string &text)
{
    SocketParams params(nullptr);
    LogNull log;
    uint32_t sent = 0;
    if (!sock.sendData(reinterpret_cast<const unsigned char *>(text.data()), static_cast<uint32_t>(text.size()), 0,
                       false, false, 10000, sent, log, params))
        return false;
    std::string back(text.size(), '\0');
    uint32_t got = 0;
    return sock.receiveN(reinterpret_cast<unsigned char *>(back.data()), static_cast<uint32_t>(back.size()), 20000,
                         params, log, got) &&
           back == text;
}

}  // namespace

TEST(SocketConnect, ConnectsOnBothFamiliesAndMovesBytes)
{
    PeerServer v4("echo", "127.0.0.1"), v6("echo", "::1");
    ASSERT_TRUE(v4.ok() && v6.ok());
    struct Case {
        const char *host;
        uint32_t port;
        const char *ip;
        AddrFamily family;
    } cases[] = {
        {"127.0.0.1", v4.port(), "127.0.0.1", AddrFamily::Inet},
        {"localhost", v4.port(), "127.0.0.1", AddrFamily::Inet},
        {" http://LocalHost/ ", v4.port(), "127.0.0.1", AddrFamily::Inet},
        {"::1", v6.port(), "::1", AddrFamily::Inet6},
        {"[::1]", v6.port(), "::1", AddrFamily::Inet6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.host);
        AbortOn events(1000);
        ProgressMonitor pm(&events, 0, 100, 0);
        OrvaneSocket sock;
        _clsTcp tcp;
        SocketParams params(&pm);
        _ovLogger log;
        orvane::StringBuffer host(c.host);
        ASSERT_TRUE(sock.connectSocket(host, c.port, tcp, params, log)) << nettest::logText(log);
        EXPECT_STREQ(host.getString(), c.host);  // the caller keeps the name it asked for
        EXPECT_TRUE(sock.isConnected());
        EXPECT_EQ(sock.connectedIp().getString(), std::string(c.ip));
        EXPECT_EQ(sock.addressFamily(), static_cast<uint32_t>(c.family));
        EXPECT_EQ(params.m_connectFailReason, 0u);
        EXPECT_TRUE(echoes(sock, "hello over loopback"));
        const std::string hp = std::string(c.host) + ":" + std::to_string(c.port);
        EXPECT_EQ(events.infos.front(), "SocketConnect=" + hp);
        EXPECT_EQ(events.infos.back(), "SocketConnected=" + hp);
        orvane::StringBuffer me;
        uint32_t myPort = 0;
        EXPECT_TRUE(sock.getSockName(me, myPort, log));
        EXPECT_STREQ(me.getString(), c.ip);
        EXPECT_NE(myPort, 0u);
    }
}

TEST(SocketConnect, FailedConnectsCarryTheirReason)
{
    for (const char *host : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(host);
        PeerServer peers(host, {"refuse", "backlog"}, 0);
        ASSERT_TRUE(peers.ok());
        {
            OrvaneSocket sock;
            _clsTcp tcp;
            SocketParams params(nullptr);
            _ovLogger log;
            EXPECT_FALSE(sock.connectSocket(orvane::StringBuffer(host), peers.port(0), tcp, params, log));
            EXPECT_EQ(params.connectFailReason(), ConnectFailReason::Rejected);
            EXPECT_FALSE(params.m_timedOut);
            EXPECT_TRUE(sock.isInvalidSocket());
            const std::string text = nettest::logText(log);
            // Refused at once, or seen in the failed set of the wait.
            EXPECT_TRUE(contains(text, "WSAECONNREFUSED No connection could be made because the target machine "
                                       "actively refused it.") ||
                        contains(text, "Connection attempt failed."))
                << text;
        }
        {
            OrvaneSocket sock;
            _clsTcp tcp;
            tcp.m_connectTimeoutMs = 300;
            SocketParams params(nullptr);
            _ovLogger log;
            EXPECT_FALSE(sock.connectSocket(orvane::StringBuffer(host), peers.port(1), tcp, params, log));
            EXPECT_EQ(params.connectFailReason(), ConnectFailReason::Timeout);
            EXPECT_TRUE(params.m_timedOut);
            const std::string text = nettest::logText(log);
            EXPECT_TRUE(contains(text, "timeout waiting for connect to complete;")) << text;
            EXPECT_TRUE(contains(text, "failedWaitToConnect: Socket operation timeout.")) << text;

            AbortOn events(2);
            ProgressMonitor pm(&events, 10, 100, 0);
            SocketParams aborted(&pm);
            _clsTcp slow;
            slow.m_connectTimeoutMs = 20000;
            EXPECT_FALSE(sock.connectSocket(orvane::StringBuffer(host), peers.port(1), slow, aborted, log));
            EXPECT_EQ(aborted.connectFailReason(), ConnectFailReason::AppAborted);
            EXPECT_TRUE(aborted.m_aborted);
            EXPECT_TRUE(contains(nettest::logText(log), "socket write aborted by application.."));
        }
    }
}

// A connect whose pending error cannot be read has an unknown outcome: it fails.
TEST(SocketConnect, UnreadablePendingErrorFailsTheConnect)
{
    class NoSoError : public nettest::ScopedSocketApi {
    public:
        bool getIntOption(PlatformSocket s, SockOpt opt, int &value) override
        {
            if (opt == SockOpt::Error) {
                setLastError(sockErrNum(SockErr::NoBufs));
                return false;
            }
            return SocketApi::getIntOption(s, opt, value);
        }
    };
    PeerServer echo("echo", "127.0.0.1");
    ASSERT_TRUE(echo.ok());
    NoSoError api;
    OrvaneSocket sock;
    _clsTcp tcp;
    SocketParams params(nullptr);
    _ovLogger log;
    EXPECT_FALSE(sock.connectSocket(orvane::StringBuffer("127.0.0.1"), echo.port(), tcp, params, log));
    EXPECT_EQ(params.connectFailReason(), ConnectFailReason::Rejected);
    EXPECT_FALSE(sock.isConnected());
    EXPECT_TRUE(sock.isInvalidSocket());
    const std::string text = nettest::logText(log);
    EXPECT_TRUE(contains(text, "Failed to get SO_ERROR on socket.")) << text;
    EXPECT_TRUE(contains(text, "WSAENOBUFS")) << text;
}

TEST(SocketConnect, FallbacksAndFamilyChoice)
{
    // Records the family of each connect and refuses it; the look-up answers from a table.
    class Recorder : public nettest::ScopedSocketApi {
    public:
        bool connect(PlatformSocket, const PlatformSockAddr &addr) override
        {
            families.push_back(addr.family);
            setLastError(sockErrNum(SockErr::ConnRefused));
            return false;
        }
        uint32_t getAddrInfo(const char *host, const char *port, const PlatformAddrHints &hints,
                             PlatformAddrInfo **out) override
        {
            ++lookups;
            if (std::strcmp(host, "dual.test") == 0) {
                *out = nullptr;
                for (auto it = answer.rbegin(); it != answer.rend(); ++it)
                    *out = nettest::addrEntry(*it, *out);
                return 0;
            }
            return SocketApi::getAddrInfo(host, port, hints, out);
        }
        std::vector<AddrFamily> families;
        std::vector<const char *> answer;
        int lookups = 0;
    };
    struct Case {
        const char *name;
        const char *host;
        bool preferIpv6;
        std::vector<const char *> answer;
        std::vector<AddrFamily> tried;
    } cases[] = {
        // A literal is tried again without the cache, then (with the preference) without it.
        {"dotted", "127.0.0.2", false, {}, {AddrFamily::Inet, AddrFamily::Inet}},
        {"dotted, prefer v6", "127.0.0.2", true, {}, {AddrFamily::Inet, AddrFamily::Inet, AddrFamily::Inet}},
        {"both, prefer v6", "dual.test", true, {"127.0.0.1", "::1"}, {AddrFamily::Inet6, AddrFamily::Inet}},
        {"both", "dual.test", false, {"::1", "127.0.0.1"}, {AddrFamily::Inet}},
        {"v4 only, prefer v6", "dual.test", true, {"127.0.0.1"}, {AddrFamily::Inet, AddrFamily::Inet}},
        {"v6 only", "dual.test", false, {"::1"}, {AddrFamily::Inet6}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Recorder api;
        api.answer = c.answer;
        OrvaneSocket sock;
        _clsTcp tcp;
        tcp.m_preferIpv6 = c.preferIpv6;
        SocketParams params(nullptr);
        _ovLogger log;
        EXPECT_FALSE(sock.connectSocket(orvane::StringBuffer(c.host), 9, tcp, params, log));
        EXPECT_EQ(api.families, c.tried);
        EXPECT_EQ(params.connectFailReason(), ConnectFailReason::Rejected);
        EXPECT_TRUE(tcp.m_preferIpv6 == c.preferIpv6);  // restored after the fallback
    }
    // "localhost" goes the IPv4 way without any look-up.
    Recorder api;
    OrvaneSocket sock;
    _clsTcp tcp;
    SocketParams params(nullptr);
    _ovLogger log;
    EXPECT_FALSE(sock.connectSocket(orvane::StringBuffer("LOCALHOST"), 9, tcp, params, log));
    EXPECT_EQ(api.lookups, 0);
    EXPECT_EQ(api.families, std::vector<AddrFamily>{AddrFamily::Inet});
}

TEST(SocketConnect, NormalizesHostNames)
{
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"  example.test ", "example.test"},
        {"https://example.test/a/b", "example.testab"},  // the path is glued to the name
        {"ftp://http://x.test", "x.test"},
        {"[::1]", "::1"},
        {"[::ffff:1.2.3.4]", "[::ffff:1.2.3.4]"},  // a dot keeps the brackets
        {"LocalHost", "127.0.0.1"},
    };
    OrvaneSocket sock;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        SocketParams params(nullptr);
        _ovLogger log;
        orvane::StringBuffer host(c.in);
        EXPECT_TRUE(sock.normalizeHostname(host, params, log));
        EXPECT_STREQ(host.getString(), c.out);
    }
    for (const char *empty : {"", "  / ", "http:///"}) {
        SCOPED_TRACE(empty);
        SocketParams params(nullptr);
        _ovLogger log;
        orvane::StringBuffer host(empty);
        EXPECT_FALSE(sock.normalizeHostname(host, params, log));
        EXPECT_EQ(params.connectFailReason(), ConnectFailReason::EmptyHostname);
        EXPECT_TRUE(contains(nettest::logText(log), "Cannot connect, hostname is zero length"));
    }
}

TEST(SocketConnect, BufferSizesKeepAliveAndBinding)
{
    OrvaneSocket sock;
    LogNull quiet;
    EXPECT_EQ(sock.sendBufSize(), 262144u);
    EXPECT_EQ(sock.recvBufSize(), 4194304u);
    struct Case {
        bool send;
        uint32_t size;
        uint32_t stored;
    } cases[] = {{true, 5000, 4096},         {true, 4095, 4096},  {true, 100000, 98304},
                 {false, 10000000, 8388608}, {false, 8192, 8192}, {false, 100, 8192}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        if (c.send) {
            sock.setSoSndBuf(c.size, quiet);
            EXPECT_EQ(sock.sendBufSize(), c.stored);
        } else {
            sock.setSoRcvBuf(c.size, quiet);
            EXPECT_EQ(sock.recvBufSize(), c.stored);
        }
    }

    class KeepAliveRecorder : public nettest::ScopedSocketApi {
    public:
        bool setKeepAliveValues(PlatformSocket s, bool on, uint32_t timeMs, uint32_t intervalMs) override
        {
            values.push_back({timeMs, intervalMs});
            return SocketApi::setKeepAliveValues(s, on, timeMs, intervalMs);
        }
        std::vector<std::pair<uint32_t, uint32_t>> values;
    } api;
    PeerServer echo("echo", "::1");
    ASSERT_TRUE(echo.ok());
    OrvaneSocket v6;
    _clsTcp tcp;
    SocketParams params(nullptr);
    _ovLogger log;
    log.m_verbose = true;
    ASSERT_TRUE(v6.connectSocket(orvane::StringBuffer("::1"), echo.port(), tcp, params, log));
    ASSERT_EQ(api.values.size(), 1u);
    EXPECT_EQ(api.values[0], std::make_pair(119000u, 29000u));
    const int fd = v6.m_socket.load();
    int v = 0;
    socklen_t len = sizeof v;
    ASSERT_EQ(getsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &v, &len), 0);
    EXPECT_EQ(v, 119);
    ASSERT_EQ(getsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &v, &len), 0);
    EXPECT_EQ(v, 29);
    ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &v, &len), 0);
    EXPECT_EQ(v, 1);
    v6.setTcpNoDelay(true, log);
    v6.logSocketOptions(log);
    const std::string text = nettest::logText(log);
    EXPECT_TRUE(contains(text, "TCP_NODELAY: 1")) << text;
    EXPECT_TRUE(contains(text, "SO_KEEPALIVE: 1")) << text;
    EXPECT_TRUE(contains(text, "Turning on TCP_NODELAY.")) << text;

    // Binding to the peer's own port fails with "address in use".
    OrvaneSocket bound;
    _clsTcp busy;
    busy.m_bindIpAddr.setString("::1");
    busy.m_bindPort = echo.port();
    _ovLogger bindLog;
    EXPECT_FALSE(bound.connectSocket(orvane::StringBuffer("::1"), echo.port(), busy, params, bindLog));
    const std::string bindText = nettest::logText(bindLog);
    EXPECT_TRUE(contains(bindText, "WSAEADDRINUSE Only one usage of each socket address")) << bindText;
    EXPECT_TRUE(contains(bindText, "Socket bind failed.")) << bindText;
    EXPECT_TRUE(contains(bindText, "Failed to bind to local IP address")) << bindText;
    EXPECT_EQ(params.connectFailReason(), ConnectFailReason::InternalError);

    bool inUse = true;
    ASSERT_TRUE(bound.createSocket_ipv4(busy, bindLog, false));
    EXPECT_FALSE(bound.bindIpv6(0, "1::2::3", inUse, bindLog));
    EXPECT_FALSE(inUse);
    EXPECT_TRUE(contains(nettest::logText(bindLog), "Invalid IPv6 address"));
    // A free local port works and is the one the connect leaves from.
    OrvaneSocket local;
    _clsTcp any;
    any.m_bindIpAddr.setString("127.0.0.1");
    PeerServer echo4("echo", "127.0.0.1");
    ASSERT_TRUE(echo4.ok());
    ASSERT_TRUE(local.connectSocket(orvane::StringBuffer("127.0.0.1"), echo4.port(), any, params, bindLog));
    EXPECT_TRUE(echoes(local, "bound"));
}
