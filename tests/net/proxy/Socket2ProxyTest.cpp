// Connection set-up through scripted proxies that turn into an echo once the handshake is done:
// SOCKS4, SOCKS5 with a login, a CONNECT tunnel after a 407, a plain request to the proxy
// without a tunnel; the bytes each proxy read, the proxied fields, the session log without
// any credential, and TLS after a proxy failing plainly.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ProxyPeers.h"
#include "foundation/DataBuffer.h"
#include "foundation/_ovLogger.h"
#include "net/LoggedSocket2.h"
#include "net/Socket2.h"
#include "net/_clsTcp.h"

namespace {

using proxytest::hexOf;

constexpr uint32_t kWaitMs = 10000;

std::string str(const DataBuffer &db)
{
    return std::string(reinterpret_cast<const char *>(db.getData()), db.getSize());
}

struct Session {
    LoggedSocket2 conn;
    _clsTls settings;
    SocketParams params{nullptr};
    _ovLogger log;

    Session() { conn.setMemorySessionLog(true); }
    bool connect(const char *host, uint32_t port, bool tls = false)
    {
        return conn.connect(orvane::StringBuffer(host), port, tls, settings, kWaitMs, params, log);
    }
    // Sends through the logged connection and reads the echo back.
    std::string roundTrip(const std::string &data)
    {
        if (!conn.sendBytes(reinterpret_cast<const unsigned char *>(data.data()), data.size(), 0, kWaitMs, settings,
                            log, params))
            return "<send failed>";
        DataBuffer back;
        SocketParams p(nullptr);
        if (!conn.readNBytes(data.size(), back, kWaitMs, p, log))
            return "<receive failed>";
        return str(back);
    }
    std::string text() { return testsupport::logText(log); }
};

// tinyproxy in the foreground on a free port, open or with a Basic login, allowing CONNECT to
// any port.
class Tinyproxy : public proxytest::DaemonPeer {
public:
    explicit Tinyproxy(const char *basicAuth = nullptr)
    {
        std::ofstream conf(dir() / "tinyproxy.conf");
        conf << "Port " << port() << "\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\nMaxClients 8\n"
             << "LogFile \"" << (dir() / "tinyproxy.log").string() << "\"\nLogLevel Info\n";
        if (basicAuth)
            conf << "BasicAuth " << basicAuth << "\n";
        conf.close();
        launch({"tinyproxy", "-d", "-c", (dir() / "tinyproxy.conf").string()});
    }
};

bool haveTinyproxy() { return testsupport::haveProgram("tinyproxy"); }

const std::string kRequest = "GET / HTTP/1.1\r\nAuthorization: Basic dXNlcjpwYXNz\r\nHost: example.test\r\n\r\n";
const std::string kRequestLogged = "GET / HTTP/1.1\r\nAuthorization: ****\r\nHost: example.test\r\n\r\n";

}  // namespace

TEST(Socket2Proxy, Socks5WithLoginThenEcho)
{
    const std::string greeting = hexOf(std::string("\x05\x02\x00\x02", 4));
    const std::string login = hexOf(std::string("\x01\x01u\x09pw-secret", 13));
    const std::string request =
        hexOf(std::string("\x05\x01\x00\x03\x0c", 5) + "example.test" + std::string("\x00\x50", 2));
    proxytest::ScriptPeer proxy({"r4 s0502 r13 s0100 r19 s05000001c0000201"
                                 "0050 echo"});
    ASSERT_TRUE(proxy.ok());
    Session s;
    s.settings.m_socksVersion = 5;
    s.settings.m_socksHostname.setString("127.0.0.1");
    s.settings.m_socksPort = proxy.port(0);
    s.settings.m_socksUsername.setString("u");
    s.settings.m_socksPassword.setString("pw-secret");
    ASSERT_TRUE(s.connect("example.test", 80)) << s.text();
    EXPECT_EQ(s.params.m_proxied, 1);
    EXPECT_STREQ(s.params.m_proxiedTargetHost.getString(), "example.test");
    EXPECT_EQ(s.params.m_proxiedTargetPort, 80u);
    EXPECT_EQ(s.roundTrip(kRequest), kRequest);
    s.conn.closeSocket(false, false, 100, s.log, nullptr, false);

    // The script records what its handshake steps read; the echo's bytes came back above.
    EXPECT_EQ(hexOf(proxy.received(0, 0)), greeting + login + request);
    const std::string sessionLog = str(s.conn.memorySessionLog());
    EXPECT_EQ(sessionLog, "\r\n---- Sending ----\r\n" + kRequestLogged + "\r\n---- Received ----\r\n" + kRequest);
    EXPECT_EQ(sessionLog.find("pw-secret"), std::string::npos);
    EXPECT_EQ(s.text().find("pw-secret"), std::string::npos);
}

TEST(Socket2Proxy, Socks4ThenEcho)
{
    // 4, CONNECT, port 80, 127.0.0.1, empty user name, NUL.
    proxytest::ScriptPeer proxy({"r9 s005a000000000000 echo"});
    ASSERT_TRUE(proxy.ok());
    Session s;
    s.settings.m_socksVersion = 4;
    s.settings.m_socksHostname.setString("127.0.0.1");
    s.settings.m_socksPort = proxy.port(0);
    ASSERT_TRUE(s.connect("127.0.0.1", 80)) << s.text();
    EXPECT_EQ(s.params.m_proxied, 1);
    EXPECT_EQ(s.roundTrip("ping"), "ping");
    s.conn.closeSocket(false, false, 100, s.log, nullptr, false);
    EXPECT_EQ(hexOf(proxy.received(0, 0)), hexOf(std::string("\x04\x01\x00\x50\x7f\x00\x00\x01\x00", 9)));
}

TEST(Socket2Proxy, ConnectTunnelAfterA407)
{
    const std::string denied = hexOf("HTTP/1.1 407 Proxy Authentication Required\r\n"
                                     "Proxy-Authenticate: Basic realm=\"p\"\r\nContent-Length: 0\r\n\r\n");
    const std::string opened = hexOf("HTTP/1.0 200 Connection established\r\n\r\n");
    proxytest::ScriptPeer proxy({"h s" + denied + " c;h s" + opened + " echo"});
    ASSERT_TRUE(proxy.ok());
    Session s;
    s.settings.m_httpProxyHost.setString("127.0.0.1");
    s.settings.m_httpProxyPort = proxy.port(0);
    s.settings.m_httpProxyAuthMethod.setString("Basic");
    s.settings.m_httpProxyLogin.setString("user");
    s.settings.m_httpProxyPassword.setString("pass");
    s.log.m_options.append("UseHttpProxyConnect");
    ASSERT_TRUE(s.connect("example.test", 443)) << s.text();
    EXPECT_EQ(s.params.m_proxied, 1);
    EXPECT_EQ(s.params.m_proxiedTargetPort, 443u);
    EXPECT_EQ(s.roundTrip("GET / HTTP/1.1\r\n\r\n"), "GET / HTTP/1.1\r\n\r\n");
    s.conn.closeSocket(false, false, 100, s.log, nullptr, false);
    EXPECT_NE(proxy.received(0, 1).find("Proxy-Authorization: Basic dXNlcjpwYXNz\r\n"), std::string::npos);
    EXPECT_EQ(str(s.conn.memorySessionLog()).find("dXNlcjpwYXNz"), std::string::npos);
    EXPECT_EQ(s.text().find("dXNlcjpwYXNz"), std::string::npos);
}

TEST(Socket2Proxy, PlainRequestGoesToTheProxyWithoutTunnel)
{
    proxytest::ScriptPeer proxy({"echo"});
    ASSERT_TRUE(proxy.ok());
    Session s;
    s.settings.m_httpProxyHost.setString("127.0.0.1");
    s.settings.m_httpProxyPort = proxy.port(0);
    s.settings.m_httpProxyAuthMethod.setString("Basic");
    ASSERT_TRUE(s.connect("example.test", 80)) << s.text();
    EXPECT_EQ(s.params.m_proxied, 0);
    // The proxy reads the request itself: no CONNECT went first.
    EXPECT_EQ(s.roundTrip(kRequest), kRequest);
}

TEST(Socket2Proxy, TlsAfterAProxyFailsPlainly)
{
    proxytest::ScriptPeer proxy(
        {"r3 s0500 r10 s050000017f0000010050 echo", "h s" + hexOf("HTTP/1.1 200 OK\r\n\r\n") + " echo"});
    ASSERT_TRUE(proxy.ok());
    struct Case {
        const char *name;
        bool socks;
        const char *message;
    } cases[] = {
        {"socks5", true, "Failed to establish SSL/TLS channel after SOCKS5 connection."},
        {"connect", false, "Failed to establish SSL/TLS channel after HTTP proxy connection."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        if (c.socks) {
            s.settings.m_socksVersion = 5;
            s.settings.m_socksHostname.setString("127.0.0.1");
            s.settings.m_socksPort = proxy.port(0);
        } else {
            s.settings.m_httpProxyHost.setString("127.0.0.1");
            s.settings.m_httpProxyPort = proxy.port(1);
        }
        EXPECT_FALSE(s.connect("127.0.0.1", 80, true));
        const std::string text = s.text();
        // The echoing peer answers our ClientHello with itself: the handshake ran through the tunnel.
        EXPECT_NE(text.find("Did not receive the ServerHello."), std::string::npos) << text;
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        EXPECT_FALSE(s.conn.hasConnection());
    }
}

TEST(Socket2Proxy, ThroughTinyproxy)
{
    if (!haveTinyproxy())
        GTEST_SKIP() << "tinyproxy is not installed";
    // The target answers one plain request (the proxy forwards it) and echoes in the tunnel.
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
    proxytest::ScriptPeer target({"echo", "h s" + hexOf(reply) + " c"});
    ASSERT_TRUE(target.ok());
    Tinyproxy open;
    ASSERT_TRUE(open.ok());
    Tinyproxy login("user pass");
    ASSERT_TRUE(login.ok());

    struct Case {
        const char *name;
        uint32_t proxyPort;
        const char *method;
        bool tunnel;
        bool retried;  // a 407 came first
    } cases[] = {
        {"open proxy, tunnel", open.port(), "", true, false},
        {"login: a 407, then Basic on a new connection", login.port(), "", true, true},
        {"login: Basic at once", login.port(), "Basic", true, false},
        {"open proxy, plain request without tunnel", open.port(), "", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        s.settings.m_httpProxyHost.setString("127.0.0.1");
        s.settings.m_httpProxyPort = c.proxyPort;
        s.settings.m_httpProxyAuthMethod.setString(c.method);
        s.settings.m_httpProxyLogin.setString("user");
        s.settings.m_httpProxyPassword.setString("pass");
        if (c.tunnel) {
            s.log.m_options.append("UseHttpProxyConnect");
            ASSERT_TRUE(s.connect("127.0.0.1", target.port(0))) << s.text();
            EXPECT_EQ(s.params.m_proxied, 1);
            EXPECT_EQ(s.roundTrip("through the tunnel"), "through the tunnel");
        } else {
            ASSERT_TRUE(s.connect("127.0.0.1", target.port(1))) << s.text();
            EXPECT_EQ(s.params.m_proxied, 0);
            const std::string get = "GET http://127.0.0.1:" + std::to_string(target.port(1)) +
                                    "/ HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
            ASSERT_TRUE(s.conn.sendBytes(reinterpret_cast<const unsigned char *>(get.data()), get.size(), 0, kWaitMs,
                                         s.settings, s.log, s.params));
            DataBuffer header, body;
            SocketParams p(nullptr);
            ASSERT_TRUE(s.conn.readUntilMatch("\r\n\r\n", nullptr, header, kWaitMs, p, s.log)) << s.text();
            EXPECT_EQ(str(header).substr(0, 15), "HTTP/1.1 200 OK");
            ASSERT_TRUE(s.conn.readNBytes(2, body, kWaitMs, p, s.log));
            EXPECT_EQ(str(body), "ok");
            // The proxy rewrote the request line for the target: it was forwarded, not tunnelled.
            EXPECT_EQ(target.received(1, 0).substr(0, 6), "GET / ");
        }
        EXPECT_EQ(s.text().find("Re-sending with Basic Authorization header...") != std::string::npos, c.retried);
        EXPECT_EQ(s.text().find("dXNlcjpwYXNz"), std::string::npos);  // the Basic credential never logged
        s.conn.closeSocket(false, false, 100, s.log, nullptr, false);
    }
}
