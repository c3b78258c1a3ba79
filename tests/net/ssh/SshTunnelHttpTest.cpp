// The HTTP client through a real tunnel: the HTTP object is given a transport logged in to sshd,
// and its requests to nginx on loopback run as direct-tcpip channels (sshd's log names each
// one), over plain HTTP and with TLS inside the channel; a pooled connection is reused only on
// the path the object names now.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SshdServer.h"
#include "foundation/DataBuffer.h"
#include "foundation/XString.h"
#include "foundation/_ovLogger.h"
#include "http/client/ClsHttp.h"
#include "net/SocketParams.h"
#include "net/ssh/SshChannel.h"
#include "net/ssh/SshTransport.h"
#include "support/NginxServer.h"
#include "support/TestPki.h"
#include "support/TestSupport.h"

namespace {

using testsupport::TestPki;

size_t countOf(const std::string &text, const std::string &part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

std::vector<std::string> linesOf(const std::string &text)
{
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
        out.push_back(text.substr(from, end - from));
    return out;
}

class SshTunnelHttp : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string why = sshpeer::SshdServer::unavailable();
        if (!why.empty())
            GTEST_SKIP() << why;
        if (testsupport::nginxProgram().empty())
            GTEST_SKIP() << "nginx missing";
        const auto bytes = testsupport::randomBytes(300000, 35);
        m_page.assign(bytes.begin(), bytes.end());
        testsupport::writeFileBytes(m_root.path() / "page.bin", m_page.data(), m_page.size());
        ASSERT_TRUE(m_sshd.start());
        m_tunnel = new SshTransport();
        m_tunnel->incRefCount();
        SshKexPrefs prefs;
        m_driver = sshpeer::sshdLogin(m_sshd, *m_tunnel, prefs, m_params, m_log);
        ASSERT_TRUE(m_driver) << testsupport::logText(m_log) << m_sshd.log();
    }
    void TearDown() override
    {
        if (m_http)
            m_http->decRefCount();
        // The HTTP object gave its reference back above; this one is the last.
        if (m_tunnel)
            m_tunnel->decRefCount();
    }

    std::unique_ptr<testsupport::NginxServer> startNginx(bool tls)
    {
        testsupport::NginxConfig c;
        c.root = m_root.path();
        c.logFormat = "$scheme|$request|$connection|$ssl_protocol|$status";
        if (tls) {
            const auto dir = TestPki::sharedSet("ssh-tunnel-tls", [](TestPki &p) {
                return p.selfSigned("server", {"/CN=127.0.0.1", TestPki::serverExt("IP:127.0.0.1")});
            });
            if (dir.empty())
                return nullptr;
            c.tlsCert = dir / "server.pem";
            c.tlsKey = dir / "server.key";
            c.serverLines = "    ssl_protocols TLSv1.2 TLSv1.3;\n";
        }
        return std::make_unique<testsupport::NginxServer>(c);
    }

    bool get(const std::string &url, std::string &body)
    {
        XString u;
        u.setFromUtf8(url.c_str());
        DataBuffer b;
        const bool ok = m_http->QuickGet(u, b, nullptr);
        body.assign(reinterpret_cast<const char *>(b.getData()), b.getSize());
        return ok;
    }
    std::string httpLog() { return testsupport::logText(m_http->m_log); }

    testsupport::TempDir m_root;
    std::string m_page;
    sshpeer::SshdServer m_sshd;
    SshTransport *m_tunnel = nullptr;
    std::unique_ptr<SshKexDriver> m_driver;
    _ovLogger m_log;
    SocketParams m_params{nullptr};
    ClsHttp *m_http = ClsHttp::createNew();
};

TEST_F(SshTunnelHttp, PlainPagesRunAsChannelsAndThePoolFollowsThePath)
{
    auto nginx = startNginx(false);
    ASSERT_TRUE(nginx && nginx->up()) << (nginx ? nginx->failure() : "");
    const std::string target = "port " + std::to_string(nginx->port());
    m_http->UseSshTunnel(m_tunnel);
    std::string body;
    ASSERT_TRUE(get(nginx->url("/page.bin"), body)) << httpLog() << m_sshd.log();
    EXPECT_TRUE(body == m_page) << "body of " << body.size() << " bytes differs";
    EXPECT_NE(httpLog().find("Opening connection through the SSH tunnel."), std::string::npos);
    // The second request reuses the pooled connection: one channel for both.
    ASSERT_TRUE(get(nginx->url("/page.bin"), body)) << httpLog();
    EXPECT_TRUE(body == m_page);
    ASSERT_TRUE(nginx->waitForLog("GET /page.bin"));
    ASSERT_TRUE(nginx->waitForLog("GET /page.bin", nginx->accessLog().find("GET /page.bin") + 1));
    const std::string access = nginx->accessLog();
    const auto lines = linesOf(access);
    ASSERT_EQ(lines.size(), 2u) << access;
    EXPECT_EQ(lines[0], lines[1]) << "two nginx connections: " << access;
    EXPECT_EQ(lines[0].rfind("http|GET /page.bin HTTP/1.1|", 0), 0u) << access;
    EXPECT_EQ(countOf(m_sshd.log(), "target 127.0.0.1 " + target), 1u) << m_sshd.log();
    EXPECT_EQ(m_tunnel->channelPool().openCount(), 1u);

    // Back to direct connections, with the pool left as it is: the tunnel's pooled connection
    // is not reused, its channel is closed, and the tunnel is the test's alone again.
    m_http->setSshTunnel(nullptr);
    ASSERT_TRUE(get(nginx->url("/page.bin"), body)) << httpLog();
    EXPECT_TRUE(body == m_page);
    EXPECT_NE(httpLog().find("Opening connection directly to HTTP server."), std::string::npos);
    EXPECT_EQ(countOf(m_sshd.log(), "target 127.0.0.1 " + target), 1u);
    EXPECT_EQ(m_tunnel->channelPool().openCount(), 0u);
    EXPECT_EQ(m_tunnel->getRefCount(), 1);
    EXPECT_TRUE(m_tunnel->isConnected(m_log));
}

TEST_F(SshTunnelHttp, HttpsPageWithTlsInsideTheChannel)
{
    auto nginx = startNginx(true);
    ASSERT_TRUE(nginx && nginx->up()) << (nginx ? nginx->failure() : "no certificate");
    m_http->UseSshTunnel(m_tunnel);
    std::string body;
    const std::string url = "https://127.0.0.1:" + std::to_string(nginx->port()) + "/page.bin";
    ASSERT_TRUE(get(url, body)) << httpLog() << m_sshd.log();
    EXPECT_TRUE(body == m_page) << "body of " << body.size() << " bytes differs";
    EXPECT_NE(httpLog().find("HTTPS secure channel established."), std::string::npos);
    ASSERT_TRUE(nginx->waitForLog("GET /page.bin"));
    EXPECT_NE(nginx->accessLog().find("|TLSv1.3|200"), std::string::npos) << nginx->accessLog();
    EXPECT_EQ(countOf(m_sshd.log(), "target 127.0.0.1 port " + std::to_string(nginx->port())), 1u) << m_sshd.log();
    // Closing the HTTP object's connections closes the channel under TLS and keeps the tunnel.
    EXPECT_TRUE(m_http->CloseAllConnections(nullptr));
    EXPECT_EQ(m_tunnel->channelPool().openCount(), 0u);
    EXPECT_TRUE(m_tunnel->isConnected(m_log));
}

}  // namespace
