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
#include "http/client/_clsTcp.h"
#include "net/SocketParams.h"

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
    struct Case { const char *path; const char *landed; };
    const Case cases[] = {{"/rel", "GET /landing?x=1 "}, {"/dslash", "GET /landing/d "},
                          {"/space", "GET /land%20ing "}};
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
