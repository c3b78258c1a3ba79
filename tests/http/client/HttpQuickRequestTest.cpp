// Quick requests against the scripted peer: a Digest round on GET, relative, scheme-relative
// and blank-holding Location forms, cookies saved from one answer and sent with the next, a
// kept-alive connection the server dropped retried once on a new one, and build-only mode.
#include <gtest/gtest.h>

#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "http/client/HttpConnPool.h"
#include "http/client/HttpControl.h"
#include "http/client/HttpEngine.h"
#include "http/client/HttpResult.h"
#include "http/client/ScriptedPeer.h"
#include "net/SocketParams.h"
#include "net/_clsTcp.h"

namespace {

using scriptedpeer::peer;

struct Engine {
    HttpControl opts;
    _clsTls settings;
    HttpConnPool pool;
    HttpResult result;
    DataBuffer body;
    LogNull log;

    bool get(const std::string &path)
    {
        SocketParams sp(nullptr);
        result.clear();
        const std::string url = "http://127.0.0.1:" + std::to_string(peer().port) + path;
        return retryAfterLostConnectionDiscovered3(url.c_str(), pool, "GET", opts, settings, body, result, sp, log);
    }
    std::string text() const { return std::string(reinterpret_cast<const char *>(body.getData()), body.getSize()); }
};

class HttpQuickRequestPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (peer().port == 0)
            GTEST_SKIP() << "python3 peer did not start";
        m_logStart = peer().log().size();
    }
    std::string newLog() const { return peer().log().substr(m_logStart); }
    size_t m_logStart = 0;
};

}  // namespace

TEST_F(HttpQuickRequestPeer, DigestRoundOnGet)
{
    Engine e;
    e.opts.m_login.setFromUtf8("u");
    orvane::StringBuffer pw;
    pw.append("pw");
    e.opts.setPassword(pw, e.log);
    ASSERT_TRUE(e.get("/digest"));
    EXPECT_EQ(e.result.m_header.getStatusCode(), 200);
    EXPECT_EQ(e.text(), "digest-ok");
}

TEST_F(HttpQuickRequestPeer, LocationForms)
{
    struct Case {
        const char *path;
        const char *landed;
    };
    const Case cases[] = {
        {"/rel", "GET /landing?x=1 "}, {"/dslash", "GET /landing/d "}, {"/space", "GET /land%20ing "}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        m_logStart = peer().log().size();
        Engine e;
        ASSERT_TRUE(e.get(c.path));
        EXPECT_EQ(e.result.m_header.getStatusCode(), 200);
        EXPECT_TRUE(e.result.m_redirected);
        EXPECT_NE(newLog().find(c.landed), std::string::npos) << newLog();
    }
}

TEST_F(HttpQuickRequestPeer, CookiesSavedAndSentBack)
{
    Engine e;
    e.opts.m_cookieDir.setString("memory");
    ASSERT_TRUE(e.get("/setcookie"));
    ASSERT_TRUE(e.get("/needcookie"));
    EXPECT_NE(newLog().find("cookie=sid=abc123"), std::string::npos) << newLog();

    Engine off;  // without a cookie directory nothing is kept
    ASSERT_TRUE(off.get("/setcookie"));
    m_logStart = peer().log().size();
    ASSERT_TRUE(off.get("/needcookie"));
    EXPECT_NE(newLog().find("cookie=-"), std::string::npos) << newLog();
}

TEST_F(HttpQuickRequestPeer, DroppedKeepAliveConnectionIsRetriedOnce)
{
    Engine e;
    ASSERT_TRUE(e.get("/once"));
    EXPECT_EQ(e.text(), "one");
    // The peer closed after answering without saying so; the pooled connection is dead.
    ASSERT_TRUE(e.get("/once"));
    EXPECT_EQ(e.text(), "one");
    EXPECT_EQ(e.result.m_header.getStatusCode(), 200);
}

TEST_F(HttpQuickRequestPeer, BuildOnlySendsNothingAndMasksNothingInTheBuiltHeader)
{
    Engine e;
    e.opts.m_buildOnly = true;
    e.opts.m_resumePoint = 5;
    e.opts.m_bearerToken.setFromUtf8("tkn");
    ASSERT_TRUE(e.get("/never"));
    const std::string built = e.opts.m_lastBuiltHeader.getString();
    EXPECT_NE(built.find("GET /never HTTP/1.1\r\n"), std::string::npos) << built;
    EXPECT_NE(built.find("Range: bytes=5-\r\n"), std::string::npos);
    EXPECT_NE(built.find("Authorization: Bearer tkn\r\n"), std::string::npos);
    // The header kept with the result hides the credentials.
    EXPECT_NE(std::string(e.result.m_requestHeader.getString()).find("Authorization: ****"), std::string::npos);
    EXPECT_EQ(newLog().find("/never"), std::string::npos);
}

TEST_F(HttpQuickRequestPeer, ProxyAbsoluteFormAnd407RoundWithBasic)
{
    Engine e;
    e.settings.m_httpProxyHost.setString("127.0.0.1");
    e.settings.m_httpProxyPort = static_cast<uint32_t>(peer().port);
    e.settings.m_httpProxyLogin.setString("pu");
    e.settings.m_httpProxyPassword.setString("pp");
    SocketParams sp(nullptr);
    ASSERT_TRUE(retryAfterLostConnectionDiscovered3("http://origin.example:8080/a b?x=1 2", e.pool, "GET", e.opts,
                                                    e.settings, e.body, e.result, sp, e.log));
    EXPECT_EQ(e.result.m_header.getStatusCode(), 200);
    EXPECT_EQ(e.text(), "via-proxy");
    const std::string log = newLog();
    EXPECT_NE(log.find("proxy GET http://origin.example:8080/a%20b?x=1%202 proxyauth=-"), std::string::npos) << log;
    EXPECT_NE(log.find("proxyauth=Basic cHU6cHA="), std::string::npos) << log;
    EXPECT_STREQ(e.settings.m_httpProxyAuthMethod.getString(), "basic");
}

TEST_F(HttpQuickRequestPeer, OAuth1SignatureCheckedByPeer)
{
    Engine e;
    e.opts.m_authMethod.setString("oauth1");
    e.opts.m_oauth1.m_consumerKey.setString("ck");
    e.opts.m_oauth1.m_consumerSecret.setString("cs");
    e.opts.m_oauth1.m_token.setString("tk");
    e.opts.m_oauth1.m_tokenSecret.setString("ts");
    e.log.m_options.append("INCLUDE_OAUTH_TOKEN");
    ASSERT_TRUE(e.get("/oauth1/x?b=2&a=1"));
    EXPECT_EQ(e.result.m_header.getStatusCode(), 200) << e.text();
    EXPECT_EQ(e.text(), "oauth-ok");
}

TEST_F(HttpQuickRequestPeer, LocationNeverReplacesLoginOrPassword)
{
    Engine e;
    e.opts.m_login.setFromUtf8("mine");
    orvane::StringBuffer pw;
    pw.append("secret");
    e.opts.setPassword(pw, e.log);
    ASSERT_TRUE(e.get("/loginloc"));
    EXPECT_EQ(e.result.m_header.getStatusCode(), 200);
    EXPECT_STREQ(e.opts.m_login.getUtf8(), "mine");
    orvane::StringBuffer now;
    ASSERT_TRUE(e.opts.getPassword(now, e.log));
    EXPECT_STREQ(now.getString(), "secret");
}
