// SOCKS4 and SOCKS5 clients: exact request bytes and every error reply against a scripted
// peer, and whole tunnels through danted (no login and username/password) to an echo peer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ProxyPeers.h"
#include "ScriptedSocketApi.h"
#include "foundation/ByteCursor.h"
#include "foundation/XString.h"
#include "foundation/_ovLogger.h"
#include "net/OrvaneSocket.h"
#include "net/_clsTcp.h"
#include "net/platform/SocketPlatform.h"
#include "net/proxy/SocksClient.h"

namespace {

using proxytest::hexOf;

constexpr uint32_t kWaitMs = 10000;

struct Client {
    OrvaneSocket sock;
    SocketParams params{nullptr};
    _clsTls settings;
    _ovLogger log;
    orvane::StringBuffer bound;
    int boundPort = -1;

    Client(uint32_t socksPort, const char *user, const char *pass)
    {
        settings.m_socksHostname.setString("127.0.0.1");
        settings.m_socksPort = socksPort;
        settings.m_socksUsername.setString(user);
        settings.m_socksPassword.setString(pass);
    }
    bool connect(int version, const char *host, uint32_t port)
    {
        orvane::StringBuffer target(host);
        if (version == 4)
            return socks4Connect(sock, target, port, kWaitMs, settings, bound, params, log);
        return settings.socks5Connect(sock, target, port, kWaitMs, settings, bound, boundPort, params, log);
    }
    std::string text() { return testsupport::logText(log); }
    // Sends the bytes through the tunnel and reads as many back.
    std::string roundTrip(const std::string &data)
    {
        uint32_t sent = 0;
        if (!sock.sendData(reinterpret_cast<const unsigned char *>(data.data()), static_cast<uint32_t>(data.size()),
                           2048, false, false, kWaitMs, sent, log, params))
            return "<send failed>";
        std::string back(data.size(), '\0');
        uint32_t got = 0;
        if (!sock.receiveN(reinterpret_cast<unsigned char *>(back.data()), static_cast<uint32_t>(back.size()), kWaitMs,
                           params, log, got))
            return "<receive failed>";
        return back;
    }
};

struct Case {
    const char *name;
    int version;
    const char *spec;  // the proxy's side (ScriptPeer.py)
    const char *user, *pass, *host;
    uint32_t port;
    bool ok;
    std::string sentHex;  // what the proxy must have read
    std::vector<const char *> logParts;  // lines the log must carry
    const char *bound;
    int boundPort;
};

const std::string kEx = hexOf("example.test");

TEST(SocksClient, ScriptedProxy)
{
    const std::vector<Case> cases = {
        {"socks4 granted",
         4,
         "r12 s005a000000000000",
         "bob",
         "",
         "10.1.2.3",
         443,
         true,
         "040101bb0a010203626f6200",
         {},
         "10.1.2.3",
         -1},
        {"socks4 denied",
         4,
         "r9 s005b000000000000",
         "",
         "",
         "10.1.2.3",
         80,
         false,
         "040100500a01020300",
         {"SOCKS4 connect request denied.", "resultCode: 91"},
         "10.1.2.3",
         -1},
        {"socks4 reply with version 4",
         4,
         "r9 s045a000000000000",
         "",
         "",
         "10.1.2.3",
         80,
         false,
         "040100500a01020300",
         {"SOCKS4 connect request denied."},
         "10.1.2.3",
         -1},
        {"socks4 short reply",
         4,
         "r9 s005a c",
         "",
         "",
         "10.1.2.3",
         80,
         false,
         "040100500a01020300",
         {"Failed to receive reply to SOCKS4 connect request."},
         "10.1.2.3",
         -1},
        {"socks5 no login, IPv4 form",
         5,
         "r3 s0500 r10 s05000001c0a800011f90",
         "",
         "",
         "10.1.2.3",
         443,
         true,
         "050100"
         "050100010a01020301bb",
         {},
         "192.168.0.1",
         8080},
        {"socks5 user without password asks for no login",
         5,
         "r3 s0500 r10 s05000001c0a800011f90",
         "bob",
         "",
         "10.1.2.3",
         443,
         true,
         "050100"
         "050100010a01020301bb",
         {"No SOCKS5 username and/or password, requesting No-Authentication..."},
         "192.168.0.1",
         8080},
        {"socks5 login, domain form, domain reply",
         5,
         "r4 s0502 r12 s0100 r19 s0500000304686f73740050",
         "bob",
         "secret",
         "example.test",
         443,
         true,
         "05020002"
         "0103626f6206736563726574"
         "050100030c" +
             kEx + "01bb",
         {},
         "host",
         80},
        {"socks5 IPv6 reply leaves the address empty",
         5,
         "r3 s0500 r10 s0500000400000000000000000000000000000001 s0050",
         "",
         "",
         "10.1.2.3",
         80,
         true,
         "050100"
         "050100010a0102030050",
         {},
         "",
         80},
        {"socks5 name without dot resolved locally",
         5,
         "r3 s0500 r10 s05000001000000000000",
         "",
         "",
         "localhost",
         80,
         true,
         "050100"
         "050100017f0000010050",
         {},
         "0.0.0.0",
         0},
        {"socks5 no acceptable method",
         5,
         "r3 s05ff",
         "",
         "",
         "10.1.2.3",
         80,
         false,
         "050100",
         {"No acceptable SOCKS5 methods", "method: 255"},
         "",
         0},
        {"socks5 login rejected",
         5,
         "r4 s0502 r12 s0101",
         "bob",
         "secret",
         "10.1.2.3",
         80,
         false,
         "05020002"
         "0103626f6206736563726574",
         {"SOCKS5 server rejected username/password", "username: bob"},
         "",
         0},
        {"socks5 server picks login without a password",
         5,
         "r3 s0502",
         "bob",
         "",
         "10.1.2.3",
         80,
         false,
         "050100",
         {"SOCKS5 password is empty."},
         "",
         0},
        {"socks5 connection refused",
         5,
         "r3 s0500 r10 s05050001",
         "",
         "",
         "10.1.2.3",
         80,
         false,
         "050100"
         "050100010a0102030050",
         {"SOCKS5 server rejected connection request", "status: 5"},
         "",
         0},
        {"socks5 unknown address type",
         5,
         "r3 s0500 r10 s05000009",
         "",
         "",
         "10.1.2.3",
         80,
         false,
         "050100"
         "050100010a0102030050",
         {"Invalid response from SOCKS5 server"},
         "",
         0},
        {"socks5 reply without port",
         5,
         "r3 s0500 r10 s05000001c0a80001 c",
         "",
         "",
         "10.1.2.3",
         80,
         false,
         "050100"
         "050100010a0102030050",
         {"Failed to receive port reply from SOCKS5 server."},
         "192.168.0.1",
         0},
        {"socks5 greeting answered by close",
         5,
         "r3 c",
         "",
         "",
         "10.1.2.3",
         80,
         false,
         "050100",
         {"Failed to receive method-select reply from SOCKS5 server."},
         "",
         0},
    };
    std::vector<std::string> specs;
    for (const Case &c : cases)
        specs.push_back(c.spec);
    proxytest::ScriptPeer peer(specs);
    ASSERT_TRUE(peer.ok());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        Client cl(peer.port(i), c.user, c.pass);
        EXPECT_EQ(cl.connect(c.version, c.host, c.port), c.ok) << cl.text();
        const std::string text = cl.text();
        for (const char *part : c.logParts)
            EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
        EXPECT_EQ(cl.bound.getString(), std::string(c.bound));
        if (c.version == 5) {
            EXPECT_EQ(cl.boundPort, c.boundPort);
            // Failures from the greeting on end the connection to the proxy.
            if (!c.ok) {
                EXPECT_FALSE(cl.sock.isConnected());
            }
        }
        EXPECT_EQ(text.find("secret"), std::string::npos) << "password in the log";
        cl.sock.closeSocket();
        EXPECT_EQ(hexOf(peer.received(i, 0)), c.sentHex);
    }
}

TEST(SocksClient, RefusedBeforeConnecting)
{
    struct Early {
        const char *name;
        int version;
        const char *socksHost;
        const char *target;
        const char *msg;
    } cases[] = {
        {"socks5 short dotted quad", 5, "127.0.0.1", "10.1.2", "Invalid SOCKS5 destination IP address"},
        {"socks5 quad above 255", 5, "127.0.0.1", "10.1.2.300", "Invalid SOCKS5 destination IP address"},
        {"socks5 no proxy host", 5, "", "10.1.2.3", "No SOCKS5 hostname and/or port"},
        {"socks5 empty target", 5, "127.0.0.1", "  ", "No target hostname for SOCKS5 connection."},
        {"socks4 no proxy host", 4, "", "10.1.2.3", "No SOCKS4 hostname and/or port"},
    };
    proxytest::ScriptPeer peer({"c"});
    ASSERT_TRUE(peer.ok());
    for (const Early &c : cases) {
        SCOPED_TRACE(c.name);
        Client cl(peer.port(0), "", "");
        cl.settings.m_socksHostname.setString(c.socksHost);
        EXPECT_FALSE(cl.connect(c.version, c.target, 80));
        EXPECT_NE(cl.text().find(c.msg), std::string::npos) << cl.text();
        EXPECT_FALSE(cl.sock.isConnected());
    }
    EXPECT_EQ(peer.endedConnections(0), 0u);
}

TEST(SocksClient, NameWithoutDotThatDoesNotResolveGoesAsDomain)
{
    ScriptedSocketApi api(std::string("\x05\x00\x05\x00\x00\x01\x7f\x00\x00\x01\x00\x50", 12));
    Client cl(1080, "", "");
    ASSERT_TRUE(cl.connect(5, "intranethost", 80)) << cl.text();
    EXPECT_EQ(hexOf(api.sent), "050100"
                               "050100030c" +
                                   hexOf("intranethost") + "0050");
    EXPECT_NE(cl.text().find("Dest hostname has no dot chars."), std::string::npos);
    // SOCKS4 always sends an address: a name that does not resolve ends it before connecting.
    Client four(1080, "", "");
    EXPECT_FALSE(four.connect(4, "intranethost", 80));
    EXPECT_NE(four.text().find("DNS lookup of target hostname failed. (for SOCKS4)"), std::string::npos);
    EXPECT_EQ(api.sent.size(), 3u + 19u);  // nothing more was sent
}

TEST(SocksClient, ReplyParsers)
{
    struct Head {
        const char *hex;
        Socks5ReplyStatus want;
    } heads[] = {
        {"05000001", Socks5ReplyStatus::Ok},       {"05000003", Socks5ReplyStatus::Ok},
        {"05000004", Socks5ReplyStatus::Ok},       {"05000002", Socks5ReplyStatus::BadAddressType},
        {"05010001", Socks5ReplyStatus::Rejected}, {"050000", Socks5ReplyStatus::Truncated},
    };
    for (const Head &h : heads) {
        SCOPED_TRACE(h.hex);
        auto bytes = testsupport::fromHex(h.hex);
        ByteCursor c(bytes.data(), bytes.size());
        Socks5ReplyHead out;
        EXPECT_EQ(parseSocks5ReplyHead(c, out), h.want);
    }
    auto r = testsupport::fromHex("005a000000000000");
    ByteCursor c(r.data(), r.size());
    uint8_t code = 0;
    EXPECT_TRUE(parseSocks4Reply(c, code));
    EXPECT_EQ(code, 90);
    ByteCursor shortReply(r.data(), 7);
    EXPECT_FALSE(parseSocks4Reply(shortReply, code));
    // The reply's version byte is 0: a reply starting with 4 (the request's version) is no grant.
    auto echoed = testsupport::fromHex("045a000000000000");
    ByteCursor e(echoed.data(), echoed.size());
    EXPECT_FALSE(parseSocks4Reply(e, code));
}

// danted in front of an echo peer.
class Danted : public proxytest::DaemonPeer {
public:
    explicit Danted(bool login)
    {
        const auto dir = this->dir();
        std::ofstream conf(dir / "danted.conf");
        conf << "logoutput: " << (dir / "danted.log").string() << "\n"
             << "internal: 127.0.0.1 port = " << port() << "\n"
             << "external: 127.0.0.1\n"
             << "clientmethod: none\n"
             << "socksmethod: " << (login ? "username" : "none") << "\n"
             << "user.privileged: root\nuser.unprivileged: nobody\n"
             << "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
             << "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n";
        conf.close();
        std::vector<std::string> env;
        if (login) {
            // The login is checked against a passwd/shadow pair of our own, through nss_wrapper.
            auto hash = testsupport::runCommand("openssl passwd -6 -salt orvanetest 's3cret pass'").out;
            while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r'))
                hash.pop_back();
            std::ofstream(dir / "passwd") << "root:x:0:0:root:/root:/bin/sh\n"
                                          << "nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n"
                                          << "sockuser:x:4242:4242:test:/nonexistent:/usr/sbin/nologin\n";
            std::ofstream(dir / "group") << "root:x:0:\nnogroup:x:65534:\nsockuser:x:4242:\n";
            std::ofstream(dir / "shadow") << "sockuser:" << hash << ":19000:0:99999:7:::\n";
            env = {"LD_PRELOAD=libnss_wrapper.so", "NSS_WRAPPER_PASSWD=" + (dir / "passwd").string(),
                   "NSS_WRAPPER_GROUP=" + (dir / "group").string(), "NSS_WRAPPER_SHADOW=" + (dir / "shadow").string()};
        }
        launch({"danted", "-f", (dir / "danted.conf").string(), "-p", (dir / "danted.pid").string()}, env);
    }
};

bool haveDanted() { return std::filesystem::exists("/usr/sbin/danted") || testsupport::haveProgram("danted"); }

TEST(SocksClient, ThroughDanted)
{
    if (!haveDanted())
        GTEST_SKIP() << "danted (dante-server) is not installed";
    proxytest::ScriptPeer echo({"echo"});
    ASSERT_TRUE(echo.ok());
    Danted open(false);
    ASSERT_TRUE(open.ok());
    for (int version : {4, 5}) {
        SCOPED_TRACE(version);
        Client cl(open.port(), "", "");
        ASSERT_TRUE(cl.connect(version, "127.0.0.1", echo.port(0))) << cl.text();
        EXPECT_EQ(cl.roundTrip("hello through the tunnel"), "hello through the tunnel");
        if (version == 5) {
            EXPECT_GT(cl.boundPort, 0);
        }
        cl.sock.closeSocket();
    }
    // A target nothing listens on: the proxy answers with a refusal.
    Client refused(open.port(), "", "");
    EXPECT_FALSE(refused.connect(5, "127.0.0.1", proxytest::freePort()));
    EXPECT_NE(refused.text().find("SOCKS5 server rejected connection request"), std::string::npos);
}

TEST(SocksClient, ThroughDantedWithLogin)
{
    if (!haveDanted())
        GTEST_SKIP() << "danted (dante-server) is not installed";
    if (!std::filesystem::exists("/usr/lib/x86_64-linux-gnu/libnss_wrapper.so") &&
        testsupport::runCommand("ldconfig -p | grep -q libnss_wrapper").exitCode != 0)
        GTEST_SKIP() << "libnss-wrapper is not installed";
    proxytest::ScriptPeer echo({"echo"});
    ASSERT_TRUE(echo.ok());
    Danted proxy(true);
    ASSERT_TRUE(proxy.ok());
    {
        Client cl(proxy.port(), "sockuser", "s3cret pass");
        ASSERT_TRUE(cl.connect(5, "127.0.0.1", echo.port(0))) << cl.text();
        EXPECT_EQ(cl.roundTrip("logged in"), "logged in");
        EXPECT_EQ(cl.text().find("s3cret"), std::string::npos);
    }
    {
        Client cl(proxy.port(), "sockuser", "wrong");
        EXPECT_FALSE(cl.connect(5, "127.0.0.1", echo.port(0)));
        EXPECT_NE(cl.text().find("SOCKS5 server rejected username/password"), std::string::npos) << cl.text();
    }
    {
        // Without a login the proxy offers no acceptable method.
        Client cl(proxy.port(), "", "");
        EXPECT_FALSE(cl.connect(5, "127.0.0.1", echo.port(0)));
        EXPECT_NE(cl.text().find("No acceptable SOCKS5 methods"), std::string::npos) << cl.text();
    }
}

}  // namespace
