// Service-account tokens: the RS256 JWT checked by python3's jwt module and by the openssl CLI,
// the claim set's exact text, the reading of token replies, and whole token requests against a
// python3 token endpoint on 127.0.0.1 that verifies every assertion it receives.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "doc/xml/ClsHashtable.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "foundation/_ovLogger.h"
#include "http/auth/AuthClock.h"
#include "http/client/ClsHttp.h"
#include "http/client/OAuth2Jwt.h"
#include "pki/ClsCert.h"
#include "services/ClsTask.h"
#include "support/OpensslRsaKey.h"
#include "support/ScriptServer.h"
#include "support/TestSupport.h"
#include "text/ContentCoding.h"

namespace fs = std::filesystem;

namespace {

// Debian's python3 carries the jwt module; the pyenv shim on PATH may not.
constexpr const char *kSystemPython = "/usr/bin/python3";

bool havePythonJwt()
{
    static const bool ok =
        fs::exists(kSystemPython) &&
        testsupport::runCommand(std::string(kSystemPython) + " -c 'import jwt' 2>/dev/null").exitCode == 0;
    return ok;
}

std::string hexOf(const std::string &s) { return testsupport::toHex(s.data(), s.size()); }

ClsCert *certFromPem(const std::string &pem)
{
    ClsCert *cert = ClsCert::create();
    XString t;
    t.setFromUtf8(pem.c_str());
    EXPECT_TRUE(cert->SetPrivateKeyPem(t)) << testsupport::logText(cert->getLog());
    return cert;
}

std::string signedJwt(ClsCert &cert, const JwtClaims &claims, int64_t iat, int32_t lifetime)
{
    orvane::StringBuffer claimSet, jwt;
    EXPECT_TRUE(buildJwtClaimSet(claims, iat, lifetime, claimSet));
    _ovLogger log;
    _ovPublicKey key;
    EXPECT_TRUE(cert.exportPrivateKey(key, log));
    EXPECT_EQ(signJwtRs256(claimSet, key, jwt, log), OAuth2JwtStatus::Ok) << testsupport::logText(log);
    return jwt.getString();
}

// Prints, per "jwt<TAB>public-key-path" line, the verified header and claims as hex of UTF-8
// (so no escaping stands between the two sides), or INVALID and the reason.
constexpr const char *kVerifier = R"PY(
import sys, jwt
h = lambda s: s.encode('utf-8').hex()
for line in sys.stdin:
    tok, pub = line.rstrip('\n').split('\t')
    try:
        c = jwt.decode(tok, open(pub).read(), algorithms=['RS256'], options={'verify_aud': False})
        hd = jwt.get_unverified_header(tok)
        print(' '.join([h(hd['alg']), h(hd['typ']), h(c['iss']), h(c['scope']), h(c['aud']),
                        h(c['sub']) if 'sub' in c else '-', str(c['exp'] - c['iat']), str(sorted(c))]))
    except Exception as e:
        print('INVALID', type(e).__name__, e)
)PY";

struct ClaimText {
    const char *iss, *scope, *sub, *aud;
};

void fillClaims(const ClaimText &t, JwtClaims &c)
{
    c.iss.setString(t.iss);
    c.scope.setString(t.scope);
    c.sub.setString(t.sub);
    c.aud.setString(t.aud);
}

std::string signedJwt(ClsCert &cert, const ClaimText &t, int64_t iat, int32_t lifetime)
{
    JwtClaims c;
    fillClaims(t, c);
    return signedJwt(cert, c, iat, lifetime);
}

std::string claimSetOf(const ClaimText &t, int64_t iat, int32_t lifetime)
{
    JwtClaims c;
    fillClaims(t, c);
    orvane::StringBuffer out;
    EXPECT_TRUE(buildJwtClaimSet(c, iat, lifetime, out));
    return out.getString();
}

}  // namespace

// python3 jwt verifies our token with the public key and reads back exactly the claims given,
// also when they hold quotes, backslashes, control characters, non-ASCII text or another
// claim's placeholder name; the key may come from a PKCS#8 or a PKCS#1 PEM.
TEST(OAuth2Jwt, PythonJwtVerifiesAndReadsBackEveryClaim)
{
    const opensslkey::RsaKey *k = opensslkey::rsa2048();
    if (!k || !havePythonJwt())
        GTEST_SKIP() << "needs the openssl CLI and /usr/bin/python3 with jwt (python3-jwt)";
    const char *aud = "https://oauth2.example.test/token";
    const struct {
        const char *name;
        ClaimText claims;
    } cases[] = {
        {"plain", {"svc@proj.iam.example", "https://www.example.com/auth/devstorage.read_only", "", aud}},
        {"with subject", {"svc@proj", "a b c", "user@example.com", aud}},
        {"quote and backslash", {"ev\"il\\\",\"admin\":true", "s\"", "u\\", aud}},
        {"control and non-ASCII", {"line1\nline2\ttab\x01", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC", "", aud}},
        {"placeholder names as values", {"SCOPE_VALUE", "AUD_VALUE", "ISS_VALUE", aud}},
    };
    ClsCert *from8 = certFromPem(k->pkcs8Pem);
    ClsCert *from1 = certFromPem(k->pkcs1Pem);
    _clsOwner o8(from8), o1(from1);
    const int64_t iat = authClockNow();
    std::string input;
    for (const auto &c : cases) {
        for (ClsCert *cert : {from8, from1})
            input += signedJwt(*cert, c.claims, iat, 3600) + "\t" + k->publicPemPath.string() + "\n";
    }
    fs::path script = fs::temp_directory_path() / ("orvane_jwt_verify_" + std::to_string(::getpid()) + ".py");
    std::ofstream(script) << kVerifier;
    const testsupport::CommandResult r =
        testsupport::runCommand(std::string(kSystemPython) + " '" + script.string() + "'", input);
    fs::remove(script);
    std::istringstream lines(r.out);
    for (const auto &c : cases) {
        for (const char *source : {"pkcs8", "pkcs1"}) {
            SCOPED_TRACE(std::string(c.name) + " / " + source);
            std::string line;
            ASSERT_TRUE(std::getline(lines, line)) << r.out;
            const bool hasSub = *c.claims.sub != 0;
            const std::string sub = hasSub ? hexOf(c.claims.sub) : "-";
            const std::string members =
                hasSub ? "['aud', 'exp', 'iat', 'iss', 'scope', 'sub']" : "['aud', 'exp', 'iat', 'iss', 'scope']";
            EXPECT_EQ(line, hexOf("RS256") + " " + hexOf("JWT") + " " + hexOf(c.claims.iss) + " " +
                                hexOf(c.claims.scope) + " " + hexOf(c.claims.aud) + " " + sub + " 3600 " + members);
        }
    }
}

// PKCS#1 v1.5 signatures are deterministic: openssl signs the same signing input into the same bytes.
TEST(OAuth2Jwt, SignatureEqualsOpensslDgstSign)
{
    const opensslkey::RsaKey *k = opensslkey::rsa2048();
    if (!k)
        GTEST_SKIP() << "openssl CLI not available";
    ClsCert *cert = certFromPem(k->pkcs8Pem);
    _clsOwner owner(cert);
    const std::string jwt = signedJwt(*cert, ClaimText{"i", "s", "u", "https://a.test/t"}, 1700000000, 60);
    const size_t dot2 = jwt.rfind('.');
    ASSERT_NE(dot2, std::string::npos);
    const std::string signingInput = jwt.substr(0, dot2);
    const testsupport::CommandResult r =
        testsupport::runCommand("openssl dgst -sha256 -binary -sign '" + k->pkcs8PemPath.string() + "'", signingInput);
    ASSERT_EQ(r.exitCode, 0);
    orvane::StringBuffer expected;
    ASSERT_TRUE(appendBase64UrlNoPad(r.out.data(), (uint32_t)r.out.size(), expected));
    EXPECT_EQ(jwt.substr(dot2 + 1), expected.getString());
    // The header part is the fixed header in base64url without padding.
    EXPECT_EQ(jwt.substr(0, jwt.find('.')), "eyJhbGciOiJSUzI1NiIsInR5cCI6IkpXVCJ9");
}

TEST(OAuth2Jwt, ClaimSetTextFollowsTheTemplate)
{
    EXPECT_EQ(
        claimSetOf({"i@x", "s1 s2", "", "https://a.test/t"}, 1700000000, 3600),
        "{\"iss\":\"i@x\",\"scope\":\"s1 s2\",\"aud\":\"https://a.test/t\",\"exp\":1700003600,\"iat\":1700000000}");
    EXPECT_EQ(claimSetOf({"i", "s", "u", "a"}, 10, -20),
              "{\"iss\":\"i\",\"scope\":\"s\",\"aud\":\"a\",\"sub\":\"u\",\"exp\":-10,\"iat\":10}");
    // The escaping keeps a hostile value inside its own string.
    EXPECT_EQ(claimSetOf({"a\",\"sub\":\"root", "s", "", "a"}, 0, 0),
              "{\"iss\":\"a\\\",\\\"sub\\\":\\\"root\",\"scope\":\"s\",\"aud\":\"a\",\"exp\":0,\"iat\":0}");
}

TEST(OAuth2Jwt, AccessTokenIsTheUnescapedStringValue)
{
    const struct {
        const char *body;
        bool found;
        const char *token;
    } cases[] = {
        {"{\"access_token\":\"ya29.abc\",\"expires_in\":3599}", true, "ya29.abc"},
        {"{ \"access_token\" \t:\r\n \"tok\" }", true, "tok"},
        {"{\"access_token\":\"a\\\"b\\/c\\\\d\\u00e9\\n\"}", true, "a\"b/c\\d\xC3\xA9\n"},
        {"{\"access_token\":\"\\ud83d\\ude00\"}", true, "\xF0\x9F\x98\x80"},
        {"{\"access_token\":\"cut at the end", true, "cut at the end"},
        {"{\"access_token\":\"\"}", true, ""},
        {"{\"token_type\":\"Bearer\"}", false, ""},
        {"{\"access_token\":12345}", false, ""},
        {"{\"access_token\"}", false, ""},
        {"{\"access_token\":", false, ""},
        {"{\"error\":\"bad\"}", false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        orvane::StringBuffer tok;
        uint32_t b = 0, e = 0;
        EXPECT_EQ(extractAccessToken(c.body, (uint32_t)strlen(c.body), tok, &b, &e), c.found);
        EXPECT_EQ(std::string(tok.getString(), tok.length()), c.token);
        if (c.found) {
            EXPECT_LE(b, e);
            EXPECT_LE(e, strlen(c.body));
        }
    }
}

namespace {

// The token endpoint: verifies the assertion with the public key and python3's jwt module (the
// audience must be the URL the request was posted to), then answers by the "scope" claim.
constexpr const char *kTokenEndpoint = R"PY(
import sys, json, jwt, urllib.parse
from http.server import ThreadingHTTPServer, BaseHTTPRequestHandler
pub = open(sys.argv[1]).read()
log = open(sys.argv[3], 'a', buffering=1)
class H(BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def log_message(self, *a): pass
    def answer(self, status, body):
        self.send_response(status)
        self.send_header('Content-Type', 'application/json; charset=utf-8')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def do_POST(self):
        raw = self.rfile.read(int(self.headers.get('Content-Length') or 0)).decode()
        form = urllib.parse.parse_qsl(raw, keep_blank_values=True)
        url = 'http://127.0.0.1:%d%s' % (self.server.server_port, self.path)
        try:
            assert [k for k, _ in form] == ['grant_type', 'assertion'], raw
            assert form[0][1] == 'urn:ietf:params:oauth:grant-type:jwt-bearer', raw
            assert self.headers.get('Content-Type') == 'application/x-www-form-urlencoded', self.headers.get('Content-Type')
            c = jwt.decode(form[1][1], pub, algorithms=['RS256'], audience=url)
        except Exception as e:
            log.write('rejected %r\n' % e)
            return self.answer(401, json.dumps({'error': 'invalid_grant', 'error_description': str(e)}).encode())
        log.write('ok scope=%s sub=%s life=%d\n' % (c['scope'], c.get('sub', '-'), c['exp'] - c['iat']))
        s = c['scope']
        if s == 'error-with-token':
            return self.answer(400, b'{"error":"invalid_scope","access_token":"not-a-grant"}')
        if s == 'no-token':
            return self.answer(200, b'{"token_type":"Bearer","expires_in":3599}')
        if s == 'escaped':
            return self.answer(200, b'{"access_token" : "ya29.a\\"b\\/c\\u00e9", "expires_in": 3599}')
        self.answer(200, json.dumps({'access_token': 'ya29.' + c['iss'], 'expires_in': 3599,
                                     'token_type': 'Bearer'}).encode())
srv = ThreadingHTTPServer(('127.0.0.1', 0), H)
open(sys.argv[2], 'w').write(str(srv.server_port))
srv.serve_forever()
)PY";

class TokenEndpoint {
public:
    explicit TokenEndpoint(const fs::path &publicPem)
    {
        if (server.start(kTokenEndpoint, {publicPem.string(), server.portFile().string(), server.logFile().string()},
                         kSystemPython))
            port = server.port();
    }
    std::string log() const { return server.log(); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/oauth2/token"; }

    testsupport::ScriptServer server;
    int port = 0;
};

struct TokenRun {
    bool ok = false;
    std::string token;
    std::string log;
};

TokenRun requestToken(ClsCert *cert, const std::vector<std::pair<const char *, std::string>> &params, int lifetime,
                      bool verbose = false)
{
    TokenRun r;
    ClsHttp *http = ClsHttp::createNew();
    _clsOwner httpOwner(http);
    ClsHashtable *table = ClsHashtable::createNew();
    _clsOwner tableOwner(table);
    for (const auto &p : params)
        table->addStr(p.first, p.second.c_str());
    _ovLogger log;
    log.m_verbose = verbose;
    XString out;
    r.ok = svcOauthAccessToken(*http, *table, lifetime, cert, out, nullptr, log);
    r.token = out.getUtf8();
    r.log = testsupport::logText(log);
    return r;
}

}  // namespace

TEST(OAuth2Jwt, TokenRequestsAgainstAVerifyingEndpoint)
{
    const opensslkey::RsaKey *k = opensslkey::rsa2048();
    if (!k || !havePythonJwt())
        GTEST_SKIP() << "needs the openssl CLI and /usr/bin/python3 with jwt (python3-jwt)";
    TokenEndpoint ep(k->publicPemPath);
    ASSERT_GT(ep.port, 0) << "token endpoint did not start";
    ClsCert *cert = certFromPem(k->pkcs8Pem);
    _clsOwner owner(cert);
    const struct {
        const char *scope;
        const char *sub;
        bool ok;
        const char *token;
        const char *logged;  // a line the operation's log must hold
    } cases[] = {
        {"https://www.example.com/auth/cloud-platform", "", true, "ya29.svc@proj.iam.example", "jwtClaimSet"},
        {"with-sub", "user@example.com", true, "ya29.svc@proj.iam.example", "sub: user@example.com"},
        {"escaped", "", true, "ya29.a\"b/c\xC3\xA9", "jwtHeader64: eyJhbGciOiJSUzI1NiIsInR5cCI6IkpXVCJ9"},
        // An error status fails even when the body carries a token.
        {"error-with-token", "", false, "", "responseStatusCode: 400"},
        {"no-token", "", false, "", "access_token not found."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.scope);
        const TokenRun r = requestToken(
            cert, {{"iss", "svc@proj.iam.example"}, {"scope", c.scope}, {"sub", c.sub}, {"aud", ep.url()}}, 3600);
        EXPECT_EQ(r.ok, c.ok) << r.log;
        EXPECT_EQ(r.token, c.token);
        EXPECT_NE(r.log.find(c.logged), std::string::npos) << r.log;
    }
    const std::string peerLog = ep.log();
    EXPECT_EQ(peerLog.find("rejected"), std::string::npos) << peerLog;
    EXPECT_NE(peerLog.find("ok scope=with-sub sub=user@example.com life=3600"), std::string::npos) << peerLog;
    EXPECT_NE(peerLog.find("ok scope=https://www.example.com/auth/cloud-platform sub=- life=3600"), std::string::npos)
        << peerLog;
}

// The logged reply shows the token's length, never the token.
TEST(OAuth2Jwt, VerboseLogMasksTheToken)
{
    const opensslkey::RsaKey *k = opensslkey::rsa2048();
    if (!k || !havePythonJwt())
        GTEST_SKIP() << "needs the openssl CLI and /usr/bin/python3 with jwt (python3-jwt)";
    TokenEndpoint ep(k->publicPemPath);
    ASSERT_GT(ep.port, 0) << "token endpoint did not start";
    ClsCert *cert = certFromPem(k->pkcs8Pem);
    _clsOwner owner(cert);
    const TokenRun r = requestToken(cert, {{"iss", "secret-bearer"}, {"scope", "s"}, {"aud", ep.url()}}, 60, true);
    ASSERT_TRUE(r.ok) << r.log;
    EXPECT_EQ(r.token, "ya29.secret-bearer");
    EXPECT_NE(r.log.find("responseBody"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("<token of 18 chars>"), std::string::npos) << r.log;
    EXPECT_EQ(r.log.find("ya29.secret-bearer"), std::string::npos) << r.log;
}

// Failures before the request: nothing is sent, and the reasons come in order.
TEST(OAuth2Jwt, MissingClaimsOrKeyStopBeforeSending)
{
    const opensslkey::RsaKey *k = opensslkey::rsa2048();
    if (!k)
        GTEST_SKIP() << "openssl CLI not available";
    ClsCert *keyless = ClsCert::create();
    _clsOwner owner(keyless);

    TokenRun r = requestToken(keyless, {{"sub", "x"}}, 3600);
    EXPECT_FALSE(r.ok);
    const size_t iss = r.log.find("Missing iss param"), scope = r.log.find("Missing scope param"),
                 all = r.log.find("Missing required params");
    ASSERT_NE(all, std::string::npos) << r.log;
    EXPECT_LT(iss, scope);
    EXPECT_LT(scope, all);
    EXPECT_EQ(r.log.find("jwtClaimSet"), std::string::npos);

    // Without "aud" the default token endpoint is both the audience and the target; without a
    // private key nothing is signed or sent.
    r = requestToken(keyless, {{"iss", "i"}, {"scope", "s"}}, 3600);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.log.find(std::string("aud: ") + kOAuth2DefaultTokenUrl), std::string::npos) << r.log;
    EXPECT_NE(r.log.find(std::string("\"aud\":\"") + kOAuth2DefaultTokenUrl + "\""), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("No private key."), std::string::npos) << r.log;
    EXPECT_EQ(r.log.find("jwtHeader64"), std::string::npos) << r.log;

    r = requestToken(nullptr, {{"iss", "i"}, {"scope", "s"}, {"aud", "http://127.0.0.1:1/t"}}, 3600);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.log.find("The certificate has no exportable private key."), std::string::npos) << r.log;
}

namespace {

ClsTask *runOAuthTask(ClsHttp &http, bool (*fn)(ClsBase *, ClsTask *), const std::vector<std::string> &texts,
                      ClsBase *table, int lifetime, ClsBase *cert)
{
    ClsTask *task = ClsTask::createNewTask();
    for (const std::string &t : texts) {
        XString x;
        x.setFromUtf8(t.c_str());
        task->pushStringArg(x.getUtf16());
    }
    if (table)
        task->pushObjectArg(table);
    task->pushIntArg(lifetime);
    task->pushObjectArg(cert);
    task->setTaskFunction(static_cast<ClsBase *>(&http), fn);
    EXPECT_TRUE(task->runTask());
    for (int i = 0; i < 800 && !task->isFinished(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_TRUE(task->isFinished());
    return task;
}

// The text result; a failed task may store none, which reads as empty.
std::string taskText(ClsTask &t)
{
    if (t.m_result.m_kind != _ovTaskArg::kString || !t.m_result.m_ptr)
        return "";
    return static_cast<XString *>(t.m_result.m_ptr)->getUtf8();
}

}  // namespace

// The public methods and their task functions: the out text is cleared first, the method log is
// "G_SvcOauthAccessToken2", and a failure leaves no text.
TEST(OAuth2Jwt, PublicMethodsAndTaskFunctions)
{
    const opensslkey::RsaKey *k = opensslkey::rsa2048();
    if (!k || !havePythonJwt())
        GTEST_SKIP() << "needs the openssl CLI and /usr/bin/python3 with jwt (python3-jwt)";
    TokenEndpoint ep(k->publicPemPath);
    ASSERT_GT(ep.port, 0) << "token endpoint did not start";
    ClsCert *cert = certFromPem(k->pkcs8Pem);
    ClsHttp *http = ClsHttp::createNew();
    ClsHashtable *table = ClsHashtable::createNew();
    _clsOwner o1(cert), o2(http), o3(table);
    table->addStr("iss", "svc@proj");
    table->addStr("scope", "public-method");
    table->addStr("aud", ep.url().c_str());

    XString out;
    out.setFromUtf8("stale");
    ASSERT_TRUE(http->G_SvcOauthAccessToken2(table, 600, cert, out, nullptr)) << testsupport::logText(http->getLog());
    EXPECT_STREQ(out.getUtf8(), "ya29.svc@proj");
    const std::string methodLog = testsupport::logText(http->getLog());
    EXPECT_NE(methodLog.find("G_SvcOauthAccessToken2"), std::string::npos) << methodLog;

    table->addStr("scope", "error-with-token");
    out.setFromUtf8("stale");
    EXPECT_FALSE(http->G_SvcOauthAccessToken2(table, 600, cert, out, nullptr));
    EXPECT_TRUE(out.isEmpty());

    // Task forms, found in the asynchronous table, arguments by position: the table one reaches
    // the endpoint.
    ASSERT_EQ(ClsHttp::findTaskFunction("g_svcoauthaccesstoken2"), &ClsHttp::gSvcOauthAccessToken2Task);
    ASSERT_EQ(ClsHttp::findTaskFunction("G_SvcOauthAccessToken"), &ClsHttp::gSvcOauthAccessTokenTask);
    table->addStr("scope", "task");
    ClsTask *t = runOAuthTask(*http, &ClsHttp::gSvcOauthAccessToken2Task, {}, table, 600, cert);
    EXPECT_TRUE(t->GetResultBool());
    EXPECT_EQ(taskText(*t), "ya29.svc@proj");
    t->decRefCount();
    // A table in the certificate's place is no certificate: the task runs nothing and stores no
    // result, as for any missing object argument.
    t = runOAuthTask(*http, &ClsHttp::gSvcOauthAccessToken2Task, {}, table, 600, table);
    EXPECT_FALSE(t->GetResultBool());
    EXPECT_EQ(t->m_result.m_kind, _ovTaskArg::kNone);
    t->decRefCount();
    EXPECT_NE(ep.log().find("ok scope=task sub=- life=600"), std::string::npos) << ep.log();
    EXPECT_EQ(ep.log().find("rejected"), std::string::npos) << ep.log();

    // The three-text form fills iss, scope and sub; its audience is the default endpoint, so a
    // certificate without a key keeps the request from leaving the machine.
    ClsCert *keyless = ClsCert::create();
    _clsOwner o4(keyless);
    XString iss, scope, sub;
    iss.setFromUtf8("three@proj");
    scope.setFromUtf8("s1 s2");
    sub.setFromUtf8("who@example.com");
    out.setFromUtf8("stale");
    EXPECT_FALSE(http->G_SvcOauthAccessToken(iss, scope, sub, 60, keyless, out, nullptr));
    EXPECT_TRUE(out.isEmpty());
    const std::string threeLog = testsupport::logText(http->getLog());
    EXPECT_NE(threeLog.find("G_SvcOauthAccessToken2"), std::string::npos) << threeLog;
    EXPECT_NE(
        threeLog.find("\"iss\":\"three@proj\",\"scope\":\"s1 s2\",\"aud\":\"https://oauth2.googleapis.com/token\","
                      "\"sub\":\"who@example.com\""),
        std::string::npos)
        << threeLog;
    t = runOAuthTask(*http, &ClsHttp::gSvcOauthAccessTokenTask, {"three@proj", "s", ""}, nullptr, 60, keyless);
    EXPECT_FALSE(t->GetResultBool());
    EXPECT_EQ(taskText(*t), "");
    t->decRefCount();

    // No table at all: the missing-parameter lines, and failure.
    EXPECT_FALSE(http->G_SvcOauthAccessToken2(nullptr, 60, cert, out, nullptr));
    EXPECT_NE(testsupport::logText(http->getLog()).find("Missing required params"), std::string::npos);
}
