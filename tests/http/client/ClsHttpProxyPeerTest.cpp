// Downloads through a real HTTP proxy: tinyproxy started here on 127.0.0.1 with its own
// configuration and a Basic login, in front of an nginx. Absolute-form requests with
// Proxy-Authorization, the 407 answered once, missing or wrong logins failing, and bytes on disk
// equal to the origin's file and to curl's copy through the same proxy.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/XString.h"
#include "foundation/_ovLogger.h"
#include "http/client/ClsHttp.h"
#include "http/message/_ovHttpRequest.h"
#include "http/client/ScriptedPeer.h"
#include "support/ChildProcess.h"
#include "support/NginxServer.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

std::string readText(const fs::path &p)
{
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

constexpr const char *kProxyUser = "puser";
constexpr const char *kProxyPassword = "p4ss-w0rd";

// The origin logs what reached it past the proxy.
class Origin {
public:
    Origin() : nginx(config())
    {
        if (!nginx.up())
            return;
        const auto bytes = testsupport::randomBytes(3 * 1024 * 1024 + 5, 41);
        big.assign(bytes.begin(), bytes.end());
        testsupport::writeFileBytes(nginx.root() / "big.bin", big.data(), big.size());
    }
    static testsupport::NginxConfig config()
    {
        testsupport::NginxConfig c;
        c.logFormat = "$request|$http_proxy_authorization|$http_via|$status";
        return c;
    }
    testsupport::NginxServer nginx;
    std::string big;
};

Origin &origin()
{
    static Origin o;
    return o;
}

// tinyproxy in the foreground wanting kProxyUser's Basic login; it logs each request's line.
class Tinyproxy {
public:
    Tinyproxy()
    {
        if (!testsupport::haveProgram("tinyproxy")) {
            failure = "tinyproxy is not installed (add it to PACKAGES)";
            return;
        }
        for (int attempt = 0; attempt < 5 && port == 0; ++attempt) {
            const uint32_t p = testsupport::freeLoopbackPort();
            const fs::path conf = dir.path() / "tinyproxy.conf";
            std::ofstream(conf) << "User nobody\nGroup nogroup\nPort " << p << "\nListen 127.0.0.1\nTimeout 60\n"
                                << "LogLevel Connect\nMaxClients 20\nAllow 127.0.0.1\n"
                                << "BasicAuth " << kProxyUser << " " << kProxyPassword << "\n";
            if (testsupport::startListening(child, {"tinyproxy", "-d", "-c", conf.string()}, p,
                                            dir.path() / "stderr.log"))
                port = p;
        }
        if (port == 0)
            failure = "tinyproxy did not start: " + readText(dir.path() / "stderr.log");
    }
    testsupport::TempDir dir;
    testsupport::ChildProcess child;
    uint32_t port = 0;
    std::string failure;
    std::string log() const { return readText(dir.path() / "stderr.log"); }
};

Tinyproxy &proxy()
{
    static Tinyproxy p;
    return p;
}

struct HttpHolder {
    ClsHttp *h = ClsHttp::createNew();
    ~HttpHolder() { h->decRefCount(); }
    void viaProxy(const char *login, const char *password, const char *method)
    {
        h->m_httpProxyHost.setString("127.0.0.1");
        h->m_httpProxyPort = proxy().port;
        h->m_httpProxyLogin.setString(login);
        h->m_httpProxyPassword.setString(password);
        h->m_httpProxyAuthMethod.setString(method);
    }
    std::string log() { return testsupport::logText(h->m_log); }
};

bool download(ClsHttp &h, const std::string &url, const fs::path &local)
{
    XString u, p;
    u.setFromUtf8(url.c_str());
    p.setFromUtf8(local.string().c_str());
    return h.Download(u, p, nullptr);
}

class ProxyTinyproxy : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!origin().nginx.up())
            GTEST_SKIP() << origin().nginx.failure();
        if (proxy().port == 0)
            GTEST_SKIP() << proxy().failure;
    }
    testsupport::TempDir out;
};

TEST_F(ProxyTinyproxy, DownloadsWithTheLoginEqualTheFileAndCurlsCopy)
{
    struct Case {
        const char *method;  // "basic": Proxy-Authorization up front; empty: after the proxy's 407
        bool retried;
    };
    for (const Case c : {Case{"basic", false}, Case{"", true}}) {
        SCOPED_TRACE(std::string("method '") + c.method + "'");
        HttpHolder o;
        o.viaProxy(kProxyUser, kProxyPassword, c.method);
        const fs::path local = out.path() / "big.bin";
        const size_t mark = origin().nginx.accessLog().size(), proxyMark = proxy().log().size();
        ASSERT_TRUE(download(*o.h, origin().nginx.url("/big.bin"), local)) << o.log();
        EXPECT_EQ(o.h->m_lastResult.m_header.getStatusCode(), 200);
        EXPECT_TRUE(readText(local) == origin().big);
        const std::string log = o.log();
        EXPECT_EQ(log.find("Retrying the HTTP request with the indicated proxy authentication method.") !=
                      std::string::npos,
                  c.retried)
            << log;
        EXPECT_EQ(log.find(kProxyPassword), std::string::npos) << log;
        // The proxy was asked in absolute form (twice after a 407) and forwarded one request
        // (its Via), keeping its own credentials to itself.
        const std::string asked = proxy().log().substr(proxyMark);
        const std::string line = "GET " + origin().nginx.url("/big.bin") + " HTTP/1.1\n";
        EXPECT_NE(asked.find(line), std::string::npos) << asked;
        EXPECT_EQ(asked.find(line, asked.find(line) + 1) != std::string::npos, c.retried) << asked;
        ASSERT_TRUE(origin().nginx.waitForLog("GET /big.bin HTTP/1.1|-|1.1 ", mark))
            << origin().nginx.accessLog().substr(mark);
        EXPECT_EQ(
            origin().nginx.accessLog().find("GET /big.bin", origin().nginx.accessLog().find("GET /big.bin", mark) + 1),
            std::string::npos);
    }
    // curl through the same proxy gets the same bytes.
    const fs::path theirs = out.path() / "curl.bin";
    ASSERT_EQ(testsupport::runCommand("curl -s -x http://127.0.0.1:" + std::to_string(proxy().port) + " -U " +
                                      kProxyUser + ":" + kProxyPassword + " -o " + theirs.string() + " " +
                                      origin().nginx.url("/big.bin"))
                  .exitCode,
              0);
    EXPECT_TRUE(readText(theirs) == readText(out.path() / "big.bin"));
}

TEST_F(ProxyTinyproxy, MissingOrWrongLoginFailsWithoutAFile)
{
    struct Case {
        const char *login, *password, *method;
        int status;  // tinyproxy: 407 without credentials, 401 for wrong ones
    };
    for (const Case c :
         {Case{"", "", "", 407}, Case{kProxyUser, "wrong", "", 401}, Case{kProxyUser, "wrong", "basic", 401}}) {
        SCOPED_TRACE(std::string(c.login) + "/" + c.password + "/" + c.method);
        HttpHolder o;
        o.viaProxy(c.login, c.password, c.method);
        const fs::path local = out.path() / "denied.bin";
        const size_t mark = origin().nginx.accessLog().size();
        EXPECT_FALSE(download(*o.h, origin().nginx.url("/big.bin"), local)) << o.log();
        EXPECT_EQ(o.h->m_lastResult.m_header.getStatusCode(), c.status);
        EXPECT_FALSE(fs::exists(local));
        EXPECT_EQ(origin().nginx.accessLog().size(), mark);  // nothing got past the proxy
    }
}

TEST_F(ProxyTinyproxy, QuickAndFullRequestsThroughTheProxy)
{
    HttpHolder o;
    o.viaProxy(kProxyUser, kProxyPassword, "basic");
    testsupport::writeFileBytes(origin().nginx.root() / "t.txt", "proxied text", 12);
    XString url, body;
    url.setFromUtf8(origin().nginx.url("/t.txt").c_str());
    ASSERT_TRUE(o.h->QuickGetStr(url, body, nullptr)) << o.log();
    EXPECT_STREQ(body.getUtf8(), "proxied text");
    // An origin's error passes the proxy unchanged.
    url.setFromUtf8(origin().nginx.url("/absent").c_str());
    EXPECT_FALSE(o.h->QuickGetStr(url, body, nullptr));
    EXPECT_EQ(o.h->m_lastResult.m_header.getStatusCode(), 404);

    // A full request with the login but no method: the proxy's 407 is answered once.
    HttpHolder full;
    full.viaProxy(kProxyUser, kProxyPassword, "");
    _ovHttpRequest req;
    req.setRequestVerb("GET");
    req.setPath("/t.txt");
    _ovLogger log;
    const int port = static_cast<int>(origin().nginx.port());
    full.h->finalizeRequestHeader(req, "127.0.0.1", port, log);
    DataBuffer got;
    const size_t proxyMark = proxy().log().size();
    ASSERT_TRUE(full.h->fullRequest("127.0.0.1", port, false, false, req, full.h->m_lastResult, got, nullptr, log))
        << testsupport::logText(log);
    EXPECT_EQ(full.h->m_lastResult.m_header.getStatusCode(), 200);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(got.getData()), got.getSize()), "proxied text");
    const std::string asked = proxy().log().substr(proxyMark);
    const std::string line = "GET " + origin().nginx.url("/t.txt") + " HTTP/1.1\n";
    const size_t first = asked.find(line);
    ASSERT_NE(first, std::string::npos) << asked;
    EXPECT_NE(asked.find(line, first + 1), std::string::npos) << asked;
}

// The exact start line of a full request through a plain proxy: absolute form, also on the
// round that answers the 407 (the scripted proxy wants "pu"/"pp").
TEST(ProxyScripted, FullRequestTargetIsAbsolute)
{
    if (scriptedpeer::peer().port == 0)
        GTEST_SKIP() << "python3 peer did not start";
    const size_t mark = scriptedpeer::peer().log().size();
    HttpHolder o;
    o.h->m_httpProxyHost.setString("127.0.0.1");
    o.h->m_httpProxyPort = static_cast<uint32_t>(scriptedpeer::peer().port);
    o.h->m_httpProxyLogin.setString("pu");
    o.h->m_httpProxyPassword.setString("pp");
    _ovHttpRequest req;
    req.setRequestVerb("POST");
    req.setPath("/form?x=1");
    req.setHeaderField("Content-Type", "text/plain", false);
    req.setBodyFromString("b=2");
    _ovLogger log;
    o.h->finalizeRequestHeader(req, "origin.example", 8080, log);
    DataBuffer body;
    ASSERT_TRUE(o.h->fullRequest("origin.example", 8080, false, false, req, o.h->m_lastResult, body, nullptr, log))
        << testsupport::logText(log);
    EXPECT_EQ(o.h->m_lastResult.m_header.getStatusCode(), 200);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(body.getData()), body.getSize()), "via-proxy");
    const std::string seen = scriptedpeer::peer().log().substr(mark);
    EXPECT_NE(seen.find("proxy POST http://origin.example:8080/form?x=1 proxyauth=-\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("proxy POST http://origin.example:8080/form?x=1 proxyauth=Basic cHU6cHA=\n"), std::string::npos)
        << seen;
}

}  // namespace
