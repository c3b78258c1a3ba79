// The HTTP object: defaults of a new object, its settings accessors and the URL scheme
// normalisation of the download road.
#include "http/client/ClsHttp.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/_ovLogger.h"
#include "http/client/HttpConnectionRc.h"
#include "http/message/UrlObject.h"
#include "pki/CertChain.h"
#include "support/TestSupport.h"

namespace {

struct HttpHolder {
    ClsHttp *h = ClsHttp::createNew();
    ~HttpHolder() { h->decRefCount(); }
};

TEST(ClsHttpObject, NewObjectDefaults)
{
    HttpHolder o;
    ASSERT_NE(o.h, nullptr);
    ClsHttp &h = *o.h;
    EXPECT_EQ(h.m_classId, 46u);
    EXPECT_FALSE(h.isHttpProxySet());
    EXPECT_EQ(h.getSocksVersion(), 0u);
    EXPECT_EQ(h.getSocksPort(), 1080u);
    EXPECT_EQ(h.getProxyPort(), 80u);
    EXPECT_EQ(h.m_connectTimeoutMs, 30000u);
    EXPECT_EQ(h.getConnectTimeoutSeconds(), 30u);
    EXPECT_EQ(h.m_sendBufSize, 262144u);
    EXPECT_EQ(h.m_recvBufSize, 4194304u);
    EXPECT_FALSE(h.m_sndBufSystemDefault);
    EXPECT_EQ(h.m_minAcceptableRsaSize, 1024u);
    EXPECT_EQ(h.m_allowNoConnect, 1);
    EXPECT_EQ(h.m_useSystemProxy, 0);
    EXPECT_EQ(h.m_options.m_cacheControl.m_fetchFromCache, 0);
    EXPECT_EQ(h.m_options.m_cacheControl.m_updateCache, 0);
    EXPECT_EQ(h.getReadTimeoutSeconds(), 60u);
    h.SetServeFromCache(true);
    h.SetUpdateCache(true);
    EXPECT_EQ(h.m_options.m_cacheControl.m_fetchFromCache, 1);
    EXPECT_EQ(h.m_options.m_cacheControl.m_updateCache, 1);
    EXPECT_TRUE(static_cast<ClsBase &>(h).checkObjectValidity());
}

TEST(ClsHttpObject, BufferSizeZeroMeansTheSystemsAndRsaFloorIsLogged)
{
    HttpHolder o;
    ClsHttp &h = *o.h;
    h.setSendBufSize(0);
    EXPECT_TRUE(h.m_sndBufSystemDefault);
    h.setSendBufSize(65536);
    EXPECT_FALSE(h.m_sndBufSystemDefault);
    EXPECT_EQ(h.m_sendBufSize, 65536u);
    h.setRecvBufSize(0);
    EXPECT_TRUE(h.m_rcvBufSystemDefault);

    _ovLogger log;
    EXPECT_TRUE(h.checkRsaKeySize(1024, log));
    EXPECT_FALSE(h.checkRsaKeySize(1023, log));
    const std::string text = testsupport::logText(log);
    EXPECT_NE(text.find("RSA key size is too small."), std::string::npos);
    EXPECT_NE(text.find("tooSmallKeySize"), std::string::npos);
}

TEST(ClsHttpObject, ProxySettingsCopyLeavesThePlainThroughProxyFlag)
{
    HttpHolder a, b;
    a.h->m_httpProxyHost.setString("proxy");
    a.h->m_httpProxyPort = 3128;
    a.h->m_httpProxyLogin.setString("user");
    a.h->m_httpProxyPassword.setString("pw");
    a.h->m_httpProxyAuthMethod.setString("Basic");
    a.h->m_useSystemProxy = 1;
    a.h->m_httpProxyTls = 1;
    a.h->m_allowNoConnect = 0;
    b.h->copyProxySettings(*a.h);
    EXPECT_STREQ(b.h->m_httpProxyHost.getString(), "proxy");
    EXPECT_EQ(b.h->getProxyPort(), 3128u);
    XString login, pw, method;
    b.h->getProxyLogin(login);
    b.h->getProxyPassword(pw);
    b.h->getProxyAuthMethod(method);
    EXPECT_STREQ(login.getUtf8(), "user");
    EXPECT_STREQ(pw.getUtf8(), "pw");
    EXPECT_STREQ(method.getUtf8(), "Basic");
    EXPECT_EQ(b.h->m_useSystemProxy, 1);
    EXPECT_EQ(b.h->m_httpProxyTls, 1);
    EXPECT_EQ(b.h->m_allowNoConnect, 1);

    a.h->m_minAcceptableRsaSize = 2048;
    a.h->m_requireSslCertVerify = 1;
    a.h->m_tlsPinSet.setFromUtf8("pins");
    b.h->copyTlsSettings(*a.h);
    EXPECT_EQ(b.h->m_minAcceptableRsaSize, 2048u);
    EXPECT_EQ(b.h->m_requireSslCertVerify, 1);
    EXPECT_STREQ(b.h->m_tlsPinSet.getUtf8(), "pins");
}

// The client chain travels with the TLS settings by reference, and a connection pooled under
// one chain is not reused for a request made with another (or none).
TEST(ClsHttpObject, TlsCopySharesTheClientChain)
{
    HttpHolder a, b;
    EXPECT_EQ(a.h->getClientCertChain(), nullptr);
    orvane::StringBuffer keyWithout;
    a.h->tlsSettingsKey(keyWithout);

    CertChain *chain = CertChain::createNew();
    CertChainHolder *holder = CertChainHolder::createNew(chain);
    chain->decRefCount();
    a.h->setClientCertChain(holder);
    b.h->copyTlsSettings(*a.h);
    EXPECT_EQ(b.h->getClientCertChain(), holder);
    EXPECT_EQ(holder->getRefCount(), 3);  // ours and one per settings object

    orvane::StringBuffer keyA, keyB;
    a.h->tlsSettingsKey(keyA);
    b.h->tlsSettingsKey(keyB);
    EXPECT_STREQ(keyA.getString(), keyB.getString());
    EXPECT_STRNE(keyA.getString(), keyWithout.getString());

    a.h->setClientCertChain(nullptr);
    EXPECT_EQ(holder->getRefCount(), 2);
    b.h->copyTlsSettings(*a.h);  // a copy without a chain drops b's
    EXPECT_EQ(b.h->getClientCertChain(), nullptr);
    EXPECT_EQ(holder->getRefCount(), 1);
    holder->decRefCount();
}

std::string headerValue(ClsHttp &h, const char *name)
{
    orvane::StringBuffer v;
    if (!h.m_options.m_requestHeader.getFieldValue(name, v))
        return "<none>";
    return v.getString();
}

TEST(ClsHttpObject, DefaultHeadersAndBrowserMode)
{
    HttpHolder o;
    ClsHttp &h = *o.h;
    h.m_options.m_requestHeader.addField("X-Two", "a");
    h.m_options.m_requestHeader.addField("X-Two", "b");
    h.setDefaultHeader("X-Two", "c");
    EXPECT_EQ(headerValue(h, "X-Two"), "c");
    h.m_options.m_requestHeader.removeField("X-Two", false);
    EXPECT_EQ(headerValue(h, "X-Two"), "<none>");  // only one field was left
    h.setDefaultHeader("X-Two", "d");
    h.setDefaultHeader("X-Two", "");
    EXPECT_EQ(headerValue(h, "X-Two"), "<none>");

    h.setDefaultHeader("Accept-Language", "de");
    h.setUserAgent("mine");
    h.setBrowserHeaders(true);
    EXPECT_EQ(h.m_browserHeaderMode, 1);
    EXPECT_EQ(headerValue(h, "Accept-Language"), "de");
    EXPECT_EQ(headerValue(h, "User-Agent").rfind("Mozilla/5.0 (Windows NT 10.0;", 0), 0u);
    EXPECT_EQ(headerValue(h, "Accept"), "text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,*/*;q=0.8");
    EXPECT_EQ(headerValue(h, "Connection"), "keep-alive");
    EXPECT_EQ(headerValue(h, "Upgrade-Insecure-Requests"), "1");
    h.setBrowserHeaders(false);
    EXPECT_EQ(headerValue(h, "User-Agent"), "<none>");
    EXPECT_EQ(headerValue(h, "Connection"), "keep-alive");
}

TEST(ClsHttpObject, UrlCredentialsBecomeLoginAndPassword)
{
    HttpHolder o;
    ClsHttp &h = *o.h;
    UrlObject url;
    _ovLogger log;
    HttpConnectionRc *conn = h.getHttpConnectionByUrl("http://joe:s3cret@127.0.0.1:9/x", url, log);
    ASSERT_NE(conn, nullptr);
    EXPECT_TRUE(conn->isValidConnection());
    conn->decRefCount();
    EXPECT_STREQ(h.m_options.m_login.getUtf8(), "joe");
    orvane::StringBuffer pw;
    ASSERT_TRUE(h.m_options.getPassword(pw, log));
    EXPECT_STREQ(pw.getString(), "s3cret");
    EXPECT_EQ(h.m_pool.getNumConnections(), 1);
}

TEST(ClsHttpObject, UrlSchemeNormalisation)
{
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"https:\\\\host/a", "https://host/a"},       {"http:\\\\host/a", "http://host/a"},
        {"HTTP:\\\\host/a", "HTTP:\\\\host/a"},  // the scheme is matched as written
        {"https:\\host/a", "https:\\host/a"},  // one backslash: unchanged
        {"http://host/a\\\\b", "http://host/a\\\\b"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        XString url;
        url.setFromUtf8(c.in);
        ClsHttp::normalizeUrlScheme(url);
        EXPECT_STREQ(url.getUtf8(), c.out);
    }
}

}  // namespace
