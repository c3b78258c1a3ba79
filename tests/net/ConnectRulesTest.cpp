// Connection set-up rules: the proxy path choice, the TLS retry versions against the caller's
// allowed range, and the retries of a logged connect, observed at the TLS handshake seam.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/_ovLogger.h"
#include "net/ConnectRules.h"
#include "net/LoggedSocket2.h"
#include "net/PeerServer.h"
#include "net/_clsTcp.h"
#include "tls/SChannelOrvane.h"

using nettest::contains;
using nettest::logText;

TEST(ConnectRules, PathChoice)
{
    struct Case {
        const char *name;
        uint32_t socks;
        bool proxy;
        unsigned char proxyTls;
        unsigned char allowNoConnect;
        const char *method;
        const char *options;
        bool tls;
        ConnectPath want;
    } cases[] = {
        {"socks4 wins over a proxy", 4, true, 0, 1, "", "", true, ConnectPath::Socks4},
        {"socks5", 5, false, 0, 1, "", "", false, ConnectPath::Socks5},
        {"other socks version is none", 3, false, 0, 1, "", "", false, ConnectPath::Direct},
        {"no proxy", 0, false, 0, 1, "ntlm", "UseHttpProxyConnect", true, ConnectPath::Direct},
        {"plain basic goes to the proxy", 0, true, 0, 1, "Basic", "", false, ConnectPath::HttpProxyNoTunnel},
        {"tls tunnels", 0, true, 0, 1, "", "", true, ConnectPath::HttpProxyTunnel},
        {"option word any case", 0, true, 0, 1, "Basic", "x,usehttpproxyconnect", false, ConnectPath::HttpProxyTunnel},
        {"ntlm tunnels", 0, true, 0, 1, "NTLM", "", false, ConnectPath::HttpProxyTunnel},
        {"digest tunnels", 0, true, 0, 1, "Digest", "", false, ConnectPath::HttpProxyTunnel},
        {"negotiate tunnels", 0, true, 0, 1, "negotiate", "", false, ConnectPath::HttpProxyTunnel},
        {"no-connect forbidden", 0, true, 0, 0, "", "", false, ConnectPath::HttpProxyTunnel},
        {"proxy tls: no tunnel", 0, true, 1, 1, "", "", true, ConnectPath::HttpProxyNoTunnel},
        {"proxy tls, no-connect forbidden", 0, true, 1, 0, "", "", true, ConnectPath::Direct},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        _clsTls s;
        s.m_socksVersion = c.socks;
        if (c.proxy)
            s.m_httpProxyHost.append("proxy.test");
        s.m_httpProxyTls = c.proxyTls;
        s.m_allowNoConnect = c.allowNoConnect;
        s.m_httpProxyAuthMethod.append(c.method);
        LogNull log;
        log.m_options.append(c.options);
        EXPECT_EQ(chooseConnectPath(s, c.tls, "example.test", log), c.want);
    }
    _clsTls portless;
    portless.m_httpProxyHost.append("proxy.test");
    portless.m_httpProxyPort = 0;
    LogNull log;
    EXPECT_EQ(chooseConnectPath(portless, true, "h", log), ConnectPath::Direct);
}

TEST(ConnectRules, RetryVersionsStayInTheCallersRange)
{
    struct Case {
        uint32_t fail, caller;
        bool retry;
        uint32_t retryProtocol;
        bool withoutTls13;
    } cases[] = {
        {128, 0, true, 32, true},  // default allows everything
        {100, 0, true, 33, true},    {128, 333, false, 333, true},  // TLS 1.2 or higher: no TLS 1.1 retry
        {100, 333, true, 33, true},  {100, 334, false, 334, false},  // TLS 1.3 only: no retry of any kind
        {103, 34, false, 34, false}, {127, 332, false, 332, true},
        {128, 111, true, 32, false}, {100, 111, false, 111, false},  // TLS 1.1 or lower: TLS 1.2 lies above the range
        {100, 33, false, 33, false},  // already TLS 1.2 exact
        {104, 0, false, 0, false},   {103, 112, false, 112, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "fail " << c.fail << " caller " << c.caller);
        uint32_t retry = 12345;
        EXPECT_EQ(chooseTlsRetryProtocol(c.fail, c.caller, retry), c.retry);
        EXPECT_EQ(retry, c.retryProtocol);
        const bool tls13Code = c.fail == 103 || c.fail == 127;
        EXPECT_EQ(mayRetryWithoutTls13(c.fail, c.caller), tls13Code && c.withoutTls13);
    }
}

namespace {

// Answers each handshake attempt with the next scripted fail code and records what it saw.
class ScriptedHandshakes : public TlsHandshakeObserver {
public:
    explicit ScriptedHandshakes(std::vector<uint32_t> codes) : m_codes(std::move(codes))
    {
        m_prev = setTlsHandshakeObserver(this);
    }
    ~ScriptedHandshakes() override { setTlsHandshakeObserver(m_prev); }
    uint32_t onHandshakeAttempt(const _clsTls &settings, bool tls13Enabled) override
    {
        protocols.push_back(settings.m_tlsProtocol);
        tls13.push_back(tls13Enabled);
        const size_t i = protocols.size() - 1;
        return i < m_codes.size() ? m_codes[i] : 0;
    }
    std::vector<uint32_t> protocols;
    std::vector<bool> tls13;

private:
    std::vector<uint32_t> m_codes;
    TlsHandshakeObserver *m_prev;
};

}  // namespace

TEST(ConnectRules, LoggedConnectRetriesChangeOnlyThatConnect)
{
    // The TCP connect is real; the handshake attempt after it is scripted.
    nettest::PeerServer peer("hold", "127.0.0.1");
    ASSERT_TRUE(peer.ok());
    struct Case {
        const char *name;
        uint32_t caller;
        std::vector<uint32_t> codes;
        std::vector<uint32_t> wantProtocols;
        std::vector<bool> wantTls13;
    } cases[] = {
        // The old rule left 32 in the settings for every later connection.
        {"128 retries at TLS 1.1 once", 0, {128, 128}, {0, 32}, {true, true}},
        {"100 retries at TLS 1.2 once", 0, {100, 100}, {0, 33}, {true, true}},
        {"128 with TLS 1.2 or higher: no retry", 333, {128}, {333}, {true}},
        {"103 drops TLS 1.3 for the second try", 0, {103, 103}, {0, 0}, {true, false}},
        {"127 with TLS 1.3 exact: no retry", 34, {127}, {34}, {true}},
        {"104 is not retried", 0, {104}, {0}, {true}},
        // A connect-level retry after a TLS 1.3 retry gets a fresh channel with TLS 1.3 on.
        {"103 then 100", 0, {103, 100, 100}, {0, 0, 33}, {true, false, true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedHandshakes script(c.codes);
        _clsTls settings;
        settings.m_tlsProtocol = c.caller;
        LoggedSocket2 conn;
        SocketParams params(nullptr);
        _ovLogger log;
        EXPECT_FALSE(conn.connect(orvane::StringBuffer("127.0.0.1"), peer.port(), true, settings, 1000, params, log));
        EXPECT_TRUE(contains(logText(log), "The TLS client handshake attempt was scripted."));
        EXPECT_EQ(script.protocols, c.wantProtocols);
        EXPECT_EQ(script.tls13, c.wantTls13);
        EXPECT_EQ(settings.m_tlsProtocol, c.caller);
        EXPECT_FALSE(conn.hasConnection());
    }
}
