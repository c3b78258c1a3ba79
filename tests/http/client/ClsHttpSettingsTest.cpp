// The HTTP client's settings bases: the HTTP proxy taken from the settings or, with the
// system-proxy switch on, from an injected system source (this host's own source finds none).
#include <gtest/gtest.h>

#include <string>

#include "foundation/StringBuffer.h"
#include "foundation/_ovLogger.h"
#include "net/_clsTcp.h"
#include "net/platform/SystemProxyPlatform.h"
#include "support/TestSupport.h"

namespace {

struct FakeSystemProxy {
    static inline std::string text;
    static inline bool enabled = false;
    static inline bool readable = true;
    static inline int calls = 0;
    static inline std::string lastScheme;
    static bool read(const char *scheme, orvane::StringBuffer &proxy, bool &en, LogBase &)
    {
        ++calls;
        lastScheme = scheme;
        proxy.setString(text.c_str());
        en = enabled;
        return readable;
    }
};

class SystemProxyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeSystemProxy::text.clear();
        FakeSystemProxy::enabled = true;
        FakeSystemProxy::readable = true;
        FakeSystemProxy::calls = 0;
        m_prev = setSystemProxySource(&FakeSystemProxy::read);
    }
    void TearDown() override { setSystemProxySource(m_prev); }
    SystemProxySource m_prev = nullptr;
};

TEST_F(SystemProxyTest, SystemTextBecomesHostAndPortAndIsKept)
{
    struct Case {
        const char *text;
        bool enabled;
        const char *host;
        uint32_t port;
    } cases[] = {
        {"proxy.local:3128", true, "proxy.local", 3128},
        {"proxy.local", true, "proxy.local", 80},  // no port: the whole text is the host
        {"proxy.local:0", true, "proxy.local", 80},  // a port that is not positive means 80
        {"proxy.local:-5", true, "proxy.local", 80},
        {"proxy.local:3128", false, "", 80},  // not enabled: discarded
        {"", true, "", 80},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        FakeSystemProxy::text = c.text;
        FakeSystemProxy::enabled = c.enabled;
        _clsHttpProxyClient proxy;
        proxy.m_useSystemProxy = 1;
        orvane::StringBuffer host;
        uint32_t port = 0;
        _ovLogger log;
        proxy.getHttpProxyHostPort(true, host, port, log);
        EXPECT_STREQ(host.getString(), c.host);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(FakeSystemProxy::lastScheme, "https");
    }
}

TEST_F(SystemProxyTest, ReadOnceThenTakenFromTheSettings)
{
    FakeSystemProxy::text = "sys.proxy:8080";
    _clsHttpProxyClient proxy;
    proxy.m_useSystemProxy = 1;
    orvane::StringBuffer host;
    uint32_t port = 0;
    _ovLogger log;
    log.m_verbose = true;
    proxy.getHttpProxyHostPort(false, host, port, log);
    EXPECT_EQ(FakeSystemProxy::lastScheme, "http");
    proxy.getHttpProxyHostPort(false, host, port, log);
    EXPECT_EQ(FakeSystemProxy::calls, 1);
    EXPECT_STREQ(host.getString(), "sys.proxy");
    EXPECT_EQ(port, 8080u);
    EXPECT_TRUE(proxy.isHttpProxySet());
    const std::string text = testsupport::logText(log);
    EXPECT_NE(text.find("GetIEProxySetting"), std::string::npos);
    EXPECT_NE(text.find("sys.proxy:8080"), std::string::npos);
}

TEST_F(SystemProxyTest, SwitchOffOrExplicitProxyNeverAsksTheSystem)
{
    FakeSystemProxy::text = "sys.proxy:8080";
    _clsHttpProxyClient off;
    orvane::StringBuffer host;
    uint32_t port = 0;
    _ovLogger log;
    off.getHttpProxyHostPort(false, host, port, log);
    EXPECT_EQ(host.length(), 0u);
    EXPECT_FALSE(off.isHttpProxySet());

    _clsHttpProxyClient set;
    set.m_useSystemProxy = 1;
    set.m_httpProxyHost.setString("mine");
    set.m_httpProxyPort = 9000;
    set.getHttpProxyHostPort(false, host, port, log);
    EXPECT_STREQ(host.getString(), "mine");
    EXPECT_EQ(port, 9000u);
    EXPECT_EQ(FakeSystemProxy::calls, 0);
}

TEST(SystemProxyDefault, ThisHostHasNone)
{
    _clsHttpProxyClient proxy;
    proxy.m_useSystemProxy = 1;
    orvane::StringBuffer host;
    uint32_t port = 0;
    _ovLogger log;
    proxy.getHttpProxyHostPort(false, host, port, log);
    EXPECT_EQ(host.length(), 0u);
    EXPECT_FALSE(proxy.isHttpProxySet());
}

}  // namespace
