// The document-service login against a scripted python3 sign-in peer (SharePointPeer.py): the
// four exchanges, the envelope as the token service parses it, the cookies a later request
// sends, each failing step with its message, and no password or token in any log line.
#include <gtest/gtest.h>

#include <string>

#include "HttpConnectionRcPeers.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "foundation/_ovLogger.h"
#include "http/client/ClsHttp.h"
#include "http/client/SharePointAuth.h"
#include "services/ClsSecureString.h"
#include "services/ClsTask.h"
#include "support/TestSupport.h"

namespace {

// What the peer accepts and hands out (SharePointPeer.py).
const char *const kPassword = "p&ss<w>rd \"x\"";
const char *const kToken = "t=EwBgAk6hBwAUsecretTOKENvalue+/=&p=";
const char *const kCookie = "SPOIDCRL=77u_cookie-value_42";

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

template <class T>
struct Held {
    explicit Held(T *p) : ptr(p) {}
    ~Held()
    {
        if (ptr)
            ptr->decRefCount();
    }
    T *operator->() const { return ptr; }
    T *ptr;
};

class SharePointPeerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_peer = new httpwire::ChildPeer();
        if (!s_peer->startPython(std::string(ORVANE_SOURCE_DIR) + "/tests/http/client/SharePointPeer.py")) {
            delete s_peer;
            s_peer = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete s_peer;
        s_peer = nullptr;
    }
    void SetUp() override
    {
        if (!s_peer)
            GTEST_SKIP() << "python3 sign-in peer did not start";
    }

    static std::string base() { return "http://127.0.0.1:" + std::to_string(s_peer->port()); }
    static std::string site(const std::string &name) { return base() + "/sites/" + name + "/"; }

    // Every request line the peer has noted so far.
    static std::string journal()
    {
        Held<ClsHttp> h(ClsHttp::createNew());
        XString url((base() + "/journal").c_str()), out;
        EXPECT_TRUE(h->QuickGetStr(url, out, nullptr));
        return out.getUtf8();
    }

    // The public login on a fresh HTTP object pointed at the peer's sign-in service.
    struct Login {
        Held<ClsHttp> http{ClsHttp::createNew()};
        bool ok = false;
        std::string log;
    };
    static void login(Login &l, const std::string &siteUrl, const std::string &user, const char *password = kPassword)
    {
        l.http->setVerboseLogging(true);  // the fullest log must still hold no secret
        ASSERT_TRUE(l.http->setSignInBaseUrl(base().c_str()));
        Held<ClsSecureString> pw(ClsSecureString::create());
        _ovLogger scratch;
        ASSERT_TRUE(pw->setText(password, scratch));
        XString s(siteUrl.c_str()), u(user.c_str());
        l.ok = l.http->SharePointOnlineAuth(s, u, pw.ptr, nullptr, nullptr);
        l.log = testsupport::logText(l.http->m_log);
    }

    static void expectNoSecretInLog(const std::string &log)
    {
        EXPECT_FALSE(has(log, "p&ss")) << log;  // the password as given
        EXPECT_FALSE(has(log, "p&amp;ss")) << log;  // the password as the envelope escapes it
        EXPECT_FALSE(has(log, "EwBgAk6hBw")) << log;  // any part of the token
    }

    static void expectNoLoginHeadersLeft(ClsHttp &http)
    {
        EXPECT_FALSE(http.m_options.m_requestHeader.hasField("Authorization"));
        EXPECT_FALSE(http.m_options.m_requestHeader.hasField("X-IDCRL_ACCEPTED"));
    }

    static httpwire::ChildPeer *s_peer;
};
httpwire::ChildPeer *SharePointPeerTest::s_peer = nullptr;

TEST_F(SharePointPeerTest, LoginSetsCookiesForLaterRequestsAndLogsNoSecret)
{
    Login l;
    login(l, site("ok"), "alice@example.test");
    ASSERT_TRUE(l.ok) << l.log;

    const std::string j = journal();
    // The probe carries the IDCRL header and nothing else of the login.
    EXPECT_TRUE(has(j, "site GET /sites/ok/ auth=- idcrl=t cookie=-")) << j;
    EXPECT_TRUE(has(j, "realm type=application/x-www-form-urlencoded login=alice@example.test handler=1")) << j;
    // The token service parsed the envelope and found every element in place.
    EXPECT_TRUE(has(j, "sts ok type=application/xml user=alice@example.test site=" + site("ok"))) << j;
    // One '/' between the site and the endpoint; the decoded token after the scheme word.
    EXPECT_TRUE(has(j, std::string("site GET /sites/ok/_vti_bin/idcrl.svc/ auth=BPOSIDCRL ") + kToken + " idcrl=t"))
        << j;

    EXPECT_TRUE(has(l.log, "Received the expected 401 response.  This is good so far...")) << l.log;
    EXPECT_TRUE(has(l.log, "wwwAuthEndpoint: /_vti_bin/idcrl.svc/")) << l.log;
    EXPECT_TRUE(has(l.log, "Successfully retrieved the user realm.")) << l.log;
    EXPECT_TRUE(has(l.log, "stsXml")) << l.log;
    EXPECT_TRUE(has(l.log, "<o:Password>****</o:Password>")) << l.log;
    EXPECT_TRUE(has(l.log, "SoapXmlBinarySecToken")) << l.log;
    EXPECT_TRUE(has(l.log, ">****</wsse:BinarySecurityToken>")) << l.log;
    expectNoSecretInLog(l.log);

    expectNoLoginHeadersLeft(*l.http.ptr);
    EXPECT_TRUE(l.http->m_options.m_cookieDir.equals("memory"));
    EXPECT_TRUE(l.http->m_options.m_sendCookies && l.http->m_options.m_saveCookies);

    // A later request of the same object sends the site's cookies and no login header.
    XString url((site("ok") + "_api/web").c_str()), body;
    ASSERT_TRUE(l.http->QuickGetStr(url, body, nullptr)) << testsupport::logText(l.http->m_log);
    EXPECT_EQ(std::string(body.getUtf8()), "web data");
    const std::string after = journal();
    const size_t at = after.find("site GET /sites/ok/_api/web ");
    ASSERT_NE(at, std::string::npos) << after;
    const std::string line = after.substr(at, after.find('\n', at) - at);
    EXPECT_TRUE(has(line, "auth=- idcrl=- ")) << line;
    EXPECT_TRUE(has(line, kCookie)) << line;
    EXPECT_TRUE(has(line, "rtFa=second-cookie")) << line;
}

TEST_F(SharePointPeerTest, KeepsACookieDirectoryTheCallerSet)
{
    testsupport::TempDir dir;
    Login l;
    l.http->m_options.m_cookieDir.setString(dir.path().string().c_str());
    login(l, site("okdir"), "carol@example.test");
    ASSERT_TRUE(l.ok) << l.log;
    EXPECT_TRUE(l.http->m_options.m_cookieDir.equals(dir.path().string().c_str()));
    XString url((site("okdir") + "_api/web").c_str()), body;
    EXPECT_TRUE(l.http->QuickGetStr(url, body, nullptr)) << testsupport::logText(l.http->m_log);
}

TEST_F(SharePointPeerTest, AllFourExchangesLandInTheCallersSessionLog)
{
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "session.log").string();
    Login l;
    XString name(path.c_str());
    l.http->setSessionLogFilename(name);
    login(l, site("slog"), "frank@example.test");
    ASSERT_TRUE(l.ok) << l.log;
    const auto bytes = testsupport::readFileBytes(path);
    const std::string text(bytes.begin(), bytes.end());
    for (const char *request : {"GET /sites/slog/ HTTP/1.1", "POST /GetUserRealm.srf HTTP/1.1",
                                "POST /extSTS.srf HTTP/1.1", "GET /sites/slog/_vti_bin/idcrl.svc/ HTTP/1.1"}) {
        SCOPED_TRACE(request);
        EXPECT_TRUE(has(text, request)) << text;
    }
    EXPECT_FALSE(has(text, std::string("BPOSIDCRL ") + kToken)) << text;  // the Authorization line is masked
}

TEST_F(SharePointPeerTest, EachFailingStepStopsTheLoginWithItsMessage)
{
    const struct {
        const char *site;
        const char *user;
        const char *password;
        const char *error;
        const char *context;  // the step that failed
        bool tokenRequested;  // the token service saw this user
    } cases[] = {
        {"anon", "u1@example.test", kPassword, "Expected 401 response status code.", "getWwwAuthenticateEndpoint",
         false},
        {"nowww", "u2@example.test", kPassword, "Expected a WWW-Authenticate header.", "getWwwAuthenticateEndpoint",
         false},
        {"noendpoint", "u3@example.test", kPassword, "Expected an EndPoint in the WWW-Authenticate header.",
         "getWwwAuthenticateEndpoint", false},
        {"c-realm", "norealm@example.test", kPassword, "Expected 200 response status code.", "getUserRealm", false},
        {"c-pw", "u4@example.test", "wrong", "Expected 200 response status code.", "getBinarySecurityToken", false},
        {"c-notoken", "notoken@example.test", kPassword, "Could not find wsse:BinarySecurityToken in SOAP XML.",
         "extractBinarySecurityToken", true},
        {"c-empty", "emptytoken@example.test", kPassword, "Token is empty.", "extractBinarySecurityToken", true},
        {"reject", "u5@example.test", kPassword, "Expected 200 response status code.", "getSpOidCrlCookie", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.site);
        Login l;
        login(l, site(c.site), c.user, c.password);
        EXPECT_FALSE(l.ok);
        const size_t ctx = l.log.find(c.context);
        ASSERT_NE(ctx, std::string::npos) << l.log;
        EXPECT_NE(l.log.find(c.error, ctx), std::string::npos) << l.log;
        EXPECT_TRUE(has(l.log, "Failed.")) << l.log;
        expectNoSecretInLog(l.log);
        expectNoLoginHeadersLeft(*l.http.ptr);
        const std::string j = journal();
        EXPECT_EQ(has(j, std::string("sts ok type=application/xml user=") + c.user), c.tokenRequested) << j;
        // Without a token nothing goes to the authentication endpoint.
        const bool cookieStep = has(j, std::string("/sites/") + c.site + "/_vti_bin/");
        EXPECT_EQ(cookieStep, std::string(c.site) == "reject") << j;
    }
}

TEST_F(SharePointPeerTest, FederatedRealmPostsToTheRealmHostOverHttpsOnly)
{
    Login l;
    login(l, site("fed"), "fed@example.test");
    EXPECT_FALSE(l.ok);  // TLS is not there yet, and nothing else may carry the password
    EXPECT_TRUE(has(l.log, "Using Federated AuthURL...")) << l.log;
    EXPECT_TRUE(has(l.log, "Unfortunately, Orvane does not support Federated SharePoint...")) << l.log;
    EXPECT_TRUE(has(l.log, "AuthURL: https://127.0.0.1/adfs/services/trust/13/usernamemixed")) << l.log;
    const std::string j = journal();
    EXPECT_TRUE(has(j, "realm type=application/x-www-form-urlencoded login=fed@example.test")) << j;
    EXPECT_FALSE(has(j, "user=fed@example.test")) << j;  // the managed token service saw nothing
    expectNoSecretInLog(l.log);
}

TEST_F(SharePointPeerTest, EndpointThatLeadsToAnotherHostGetsNoToken)
{
    Login l;
    // The root site answers EndPoint="@127.0.0.2:<port>/..."; joined to "http://127.0.0.1:<port>"
    // that would read as user info before another host.
    login(l, base() + "/", "dave@example.test");
    EXPECT_FALSE(l.ok);
    EXPECT_TRUE(has(l.log, "The authentication endpoint leads away from the site.")) << l.log;
    const std::string j = journal();
    EXPECT_TRUE(has(j, "sts ok type=application/xml user=dave@example.test")) << j;
    EXPECT_FALSE(has(j, "elsewhere")) << j;
    expectNoLoginHeadersLeft(*l.http.ptr);
}

TEST_F(SharePointPeerTest, TaskFunctionRunsTheLoginAndNeedsItsObjects)
{
    Held<ClsHttp> http(ClsHttp::createNew());
    ASSERT_TRUE(http->setSignInBaseUrl(base().c_str()));
    Held<ClsSecureString> pw(ClsSecureString::create());
    _ovLogger scratch;
    ASSERT_TRUE(pw->setText(kPassword, scratch));
    Held<ClsSecureString> extra(ClsSecureString::create());
    const std::string siteText = site("task");
    const std::u16string siteUrl(siteText.begin(), siteText.end());

    Held<ClsTask> full(ClsTask::createNewTask());
    full->pushStringArg(siteUrl.c_str());
    full->pushStringArg(u"erin@example.test");
    full->pushObjectArg(pw.ptr);
    full->pushObjectArg(extra.ptr);
    ASSERT_TRUE(ClsHttp::sharePointOnlineAuthTask(http.ptr, full.ptr));
    EXPECT_TRUE(full->GetResultBool()) << testsupport::logText(http->m_log);

    Held<ClsTask> missing(ClsTask::createNewTask());
    missing->pushStringArg(siteUrl.c_str());
    missing->pushStringArg(u"erin@example.test");
    missing->pushObjectArg(pw.ptr);
    EXPECT_FALSE(ClsHttp::sharePointOnlineAuthTask(http.ptr, missing.ptr));

    // An object of another class where the password belongs is no password.
    Held<ClsTask> wrong(ClsTask::createNewTask());
    wrong->pushStringArg(siteUrl.c_str());
    wrong->pushStringArg(u"erin@example.test");
    wrong->pushObjectArg(http.ptr);
    wrong->pushObjectArg(extra.ptr);
    EXPECT_FALSE(ClsHttp::sharePointOnlineAuthTask(http.ptr, wrong.ptr));
}

TEST(SharePointAuth, EndpointIsTheQuotedTextAfterEndPoint)
{
    const struct {
        const char *value;
        bool found;
        const char *endpoint;
    } cases[] = {
        {"IDCRL Type=\"BPOSIDCRL\", EndPoint=\"/_vti_bin/idcrl.svc/\", RootDomain=\"x\"", true, "/_vti_bin/idcrl.svc/"},
        {"IDCRL Type=\"BPOSIDCRL\", EndPoint=\"/a b,c\"", true, "/a b,c"},
        {"IDCRL EndPoint=\"\"", true, ""},
        {"IDCRL Type=\"BPOSIDCRL\", RootDomain=\"x\"", false, ""},
        {"IDCRL EndPoint=/_vti_bin/idcrl.svc/", false, ""},
        {"IDCRL EndPoint=\"/_vti_bin/idcrl.svc/", false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        orvane::StringBuffer value, out;
        value.setString(c.value);
        EXPECT_EQ(SharePointAuth::endpointFromWwwAuthenticate(value, out), c.found);
        EXPECT_STREQ(out.getString(), c.endpoint);
    }
}

TEST(SharePointAuth, SignInBaseUrlIsSchemeAndHostOnly)
{
    const struct {
        const char *url;
        bool ok;
        const char *stored;
    } cases[] = {
        {"https://signin.example.test/", true, "https://signin.example.test"},
        {" http://127.0.0.1:8080 ", true, "http://127.0.0.1:8080"},
        {"http://127.0.0.1:8080 / ", true, "http://127.0.0.1:8080"},
        {"ftp://signin.example.test", false, ""},
        {"signin.example.test", false, ""},
        {"https://signin.example.test/path", false, ""},
        {"https://user:pw@signin.example.test", false, ""},
        {"https://signin.example.test?x=1", false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        Held<ClsHttp> http(ClsHttp::createNew());
        orvane::StringBuffer got;
        http->getSignInBaseUrl(got);
        EXPECT_STREQ(got.getString(), kDefaultSignInBaseUrl);
        EXPECT_EQ(http->setSignInBaseUrl(c.url), c.ok);
        http->getSignInBaseUrl(got);
        EXPECT_STREQ(got.getString(), c.ok ? c.stored : kDefaultSignInBaseUrl);
    }
}

TEST(SharePointAuth, TokenIsTheFirstBinarySecurityTokenAndIsMaskedForTheLog)
{
    XString reply("<S:Envelope xmlns:S=\"urn:s\" xmlns:wsse=\"urn:w\"><S:Body><a><wsse:BinarySecurityToken>deep"
                  "</wsse:BinarySecurityToken></a><wsse:BinarySecurityToken>t=1&amp;p=</wsse:BinarySecurityToken>"
                  "</S:Body></S:Envelope>");
    _ovLogger log;
    orvane::StringBuffer token, masked;
    ASSERT_TRUE(SharePointAuth::extractBinarySecurityToken(reply, token, log));
    EXPECT_STREQ(token.getString(), "t=1&p=");  // breadth-first: the shallower one, decoded
    ASSERT_TRUE(SharePointAuth::maskedTokenReply(reply, masked));
    const std::string m = masked.getString();
    EXPECT_FALSE(has(m, "deep") || has(m, "t=1")) << m;
    EXPECT_TRUE(has(m, "<S:Body>")) << m;

    // A reply that is no markup is never taken for a file name.
    XString name("token.xml");
    EXPECT_FALSE(SharePointAuth::extractBinarySecurityToken(name, token, log));
    EXPECT_TRUE(has(testsupport::logText(log), "Could not find wsse:BinarySecurityToken in SOAP XML."));
}

}  // namespace
