// The public methods of the HTTP object against the python3 echo peer: the byte container and
// text builder methods, resume into memory, the string requests, the request-header setter, the
// Login domain hint, the parameter URL of QuickRequestParams and the TLS-dependent methods.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "HttpEchoPeer.h"
#include "pki/Certificate.h"
#include "pki/ClsCert.h"
#include "support/NginxServer.h"
#include "support/TestPki.h"
#include "support/TestSupport.h"
#include "doc/json/ClsJsonObject.h"
#include "http/message/ClsHttpRequest.h"
#include "http/message/ClsHttpResponse.h"
#include "services/ClsBinData.h"
#include "services/ClsStringBuilder.h"

using echopeer::has;
using echopeer::Http;
using echopeer::url;
using echopeer::X;

namespace {

template <class T>
struct Obj {
    T *p = T::create();
    ~Obj() { p->decRefCount(); }
    T *operator->() { return p; }
};

std::string bytesOf(const DataBuffer &db)
{
    return std::string(reinterpret_cast<const char *>(db.getData()), db.getSize());
}

// Takes over one reference of a response (null allowed).
struct Resp {
    explicit Resp(ClsHttpResponse *r) : p(r) {}
    ~Resp()
    {
        if (p)
            p->decRefCount();
    }
    std::string body() const
    {
        DataBuffer b;
        p->copyBody(b);
        return bytesOf(b);
    }
    std::string domain() const
    {
        orvane::StringBuffer d;
        p->getDomain(d);
        return d.getString();
    }
    ClsHttpResponse *p;
};

class ClsHttpMethods : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (echopeer::port() == 0)
            GTEST_SKIP() << "python3 echo peer did not start";
    }
};

TEST_F(ClsHttpMethods, ByteContainerMethods)
{
    Http o;
    Obj<ClsBinData> bd;
    bd->m_data.appendStr("old content");
    ASSERT_TRUE(o->DownloadBd(X(url("/file")), bd.p, nullptr)) << o.log();
    EXPECT_EQ(bytesOf(bd->m_data), echopeer::fileBytes());

    ASSERT_TRUE(o->QuickGetBd(X(url("/file")), bd.p, nullptr)) << o.log();
    EXPECT_EQ(bytesOf(bd->m_data), echopeer::fileBytes());
    EXPECT_TRUE(has(o.log(), "quickGet")) << o.log();

    // A status of 400 or more fails both, with the status in the log and in the last result.
    EXPECT_FALSE(o->DownloadBd(X(url("/status/404")), bd.p, nullptr));
    EXPECT_TRUE(has(o.log(), "responseStatus: 404")) << o.log();
    EXPECT_TRUE(has(o.log(), "Failed."));
    EXPECT_FALSE(o->QuickGetBd(X(url("/status/500")), bd.p, nullptr));
    EXPECT_TRUE(has(o.log(), "responseStatus: 500")) << o.log();
    EXPECT_EQ(o->m_lastResult.m_header.getStatusCode(), 500);

    EXPECT_FALSE(o->DownloadBd(X(url("/file")), nullptr, nullptr));
}

TEST_F(ClsHttpMethods, DownloadSbAppendsDecodedText)
{
    Http o;
    Obj<ClsStringBuilder> sb;
    sb->m_str.setFromUtf8("head:");
    ASSERT_TRUE(o->DownloadSb(X(url("/latin1")), X("iso-8859-1"), sb.p, nullptr)) << o.log();
    EXPECT_STREQ(sb->m_str.getUtf8(), "head:caf\xC3\xA9 cr\xC3\xA8me");

    // An unknown charset fails after the transfer and leaves the builder as it was.
    EXPECT_FALSE(o->DownloadSb(X(url("/latin1")), X("no-such-charset"), sb.p, nullptr));
    const std::string log = o.log();
    EXPECT_TRUE(has(log, "The file downloaded successfully, but..")) << log;
    EXPECT_TRUE(has(log, "Failed to convert downloaded file from specified charset.")) << log;
    EXPECT_TRUE(has(log, "charset: no-such-charset")) << log;
    EXPECT_STREQ(sb->m_str.getUtf8(), "head:caf\xC3\xA9 cr\xC3\xA8me");

    EXPECT_FALSE(o->DownloadSb(X(url("/status/403")), X("utf-8"), sb.p, nullptr));
    EXPECT_TRUE(has(o.log(), "responseStatus: 403")) << o.log();
}

TEST_F(ClsHttpMethods, StringRequestsCarryTheirVerbs)
{
    Http o;
    Obj<ClsStringBuilder> sb;
    sb->m_str.setFromUtf8("stale");
    ASSERT_TRUE(o->QuickGetSb(X(url("/sb?q=1")), sb.p, nullptr)) << o.log();
    EXPECT_EQ(std::string(sb->m_str.getUtf8()).rfind("GET /sb?q=1 HTTP/1.1", 0), 0u) << sb->m_str.getUtf8();

    XString body;
    // White space around the URL is trimmed before the request.
    ASSERT_TRUE(o->QuickDeleteStr(X("  " + url("/gone") + " \t"), body, nullptr)) << o.log();
    EXPECT_EQ(std::string(body.getUtf8()).rfind("DELETE /gone HTTP/1.1", 0), 0u) << body.getUtf8();
    ASSERT_TRUE(o->QuickPutStr(X(" " + url("/put")), body, nullptr)) << o.log();
    EXPECT_EQ(std::string(body.getUtf8()).rfind("PUT /put HTTP/1.1", 0), 0u) << body.getUtf8();

    // QuickGetStr trims and takes the backslash form of the scheme.
    std::string back = url("/back");
    back.replace(0, 7, "http:\\\\");
    ASSERT_TRUE(o->QuickGetStr(X(" " + back + " "), body, nullptr)) << o.log();
    EXPECT_EQ(std::string(body.getUtf8()).rfind("GET /back HTTP/1.1", 0), 0u) << body.getUtf8();

    EXPECT_FALSE(o->QuickDeleteStr(X(url("/status/404")), body, nullptr));
    EXPECT_TRUE(has(o.log(), "Returning failed status because of HTTP response code.")) << o.log();
}

TEST_F(ClsHttpMethods, ResumeDownloadBdCompletesTheContainer)
{
    const std::string file = echopeer::fileBytes();
    Http o;
    Obj<ClsBinData> bd;
    bd->m_data.append(file.data(), 300);
    ASSERT_TRUE(o->ResumeDownloadBd(X(url("/file")), bd.p, nullptr)) << o.log();
    EXPECT_TRUE(has(o.log(), "resumePoint: 300")) << o.log();
    EXPECT_EQ(o->m_lastResult.m_header.getStatusCode(), 206);
    EXPECT_EQ(bytesOf(bd->m_data), file);

    // The range was this request's only: the next request asks for the whole resource.
    Obj<ClsBinData> whole;
    ASSERT_TRUE(o->QuickGetBd(X(url("/file")), whole.p, nullptr)) << o.log();
    EXPECT_EQ(o->m_lastResult.m_header.getStatusCode(), 200);
    EXPECT_EQ(bytesOf(whole->m_data), file);

    // A server that ignores the range sends everything: the container starts over.
    bd->m_data.clear();
    bd->m_data.append(file.data(), 300);
    ASSERT_TRUE(o->ResumeDownloadBd(X(url("/norange")), bd.p, nullptr)) << o.log();
    EXPECT_EQ(bytesOf(bd->m_data), file);

    // An empty container asks for the whole resource and sets no resume point.
    Obj<ClsBinData> empty;
    ASSERT_TRUE(o->ResumeDownloadBd(X(url("/file")), empty.p, nullptr)) << o.log();
    EXPECT_FALSE(has(o.log(), "resumePoint")) << o.log();
    EXPECT_EQ(bytesOf(empty->m_data), file);

    // Any status outside 200-299 fails and leaves the container untouched.
    EXPECT_FALSE(o->ResumeDownloadBd(X(url("/status/416")), empty.p, nullptr));
    EXPECT_TRUE(has(o.log(), "responseStatus: 416")) << o.log();
    EXPECT_EQ(bytesOf(empty->m_data), file);
}

TEST_F(ClsHttpMethods, SetRequestHeaderReachesTheWire)
{
    Http o;
    o->SetRequestHeader(X("X-Custom"), X("value one"));
    XString body;
    ASSERT_TRUE(o->QuickGetStr(X(url("/h1")), body, nullptr)) << o.log();
    EXPECT_TRUE(has(body.getUtf8(), "\r\nX-Custom: value one\r\n")) << body.getUtf8();

    o->SetRequestHeader(X("X-Custom"), X(""));
    ASSERT_TRUE(o->QuickGetStr(X(url("/h2")), body, nullptr)) << o.log();
    EXPECT_FALSE(has(body.getUtf8(), "X-Custom")) << body.getUtf8();
}

TEST_F(ClsHttpMethods, LoginWithDomainPartLogsTheSuggestion)
{
    struct Case {
        const char *login;
        bool hint;
    } cases[] = {{"CORP\\alice", true}, {"alice", false}, {"", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.login);
        Http o;
        o->m_options.m_login.setFromUtf8(c.login);
        XString body;
        ASSERT_TRUE(o->QuickGetStr(X(url("/who")), body, nullptr)) << o.log();
        const std::string log = o.log();
        EXPECT_EQ(has(log, "PossibleLoginDomainError"), c.hint) << log;
        if (c.hint) {
            EXPECT_TRUE(has(log, "Warning: Your Login seems to contain a domain part.")) << log;
            EXPECT_TRUE(has(log, "loginValue: CORP\\alice")) << log;
            EXPECT_TRUE(has(log, "Set http.LoginDomain = \"CORP\"")) << log;
            EXPECT_TRUE(has(log, "Set http.Login = \"alice\"")) << log;
            // The Login itself stays as it was.
            EXPECT_STREQ(o->m_options.m_login.getUtf8(), "CORP\\alice");
        }
    }
}

TEST_F(ClsHttpMethods, ResponseMethodsReturnTheAnswer)
{
    Http o;
    // Trimmed URL; the response knows the host it came from.
    Resp obj(o->QuickGetObj(X("  " + url("/obj") + " "), nullptr));
    ASSERT_NE(obj.p, nullptr) << o.log();
    EXPECT_EQ(obj.body().rfind("GET /obj HTTP/1.1", 0), 0u) << obj.body();
    EXPECT_EQ(obj.domain(), "127.0.0.1");
    EXPECT_TRUE(has(o.log(), "QuickGetObj")) << o.log();

    Resp req(o->QuickRequest(X("DELETE"), X(url("/thing")), nullptr));
    ASSERT_NE(req.p, nullptr) << o.log();
    EXPECT_EQ(req.body().rfind("DELETE /thing HTTP/1.1", 0), 0u) << req.body();

    // An error status is an answer: the response comes back holding it.
    Resp missing(o->QuickRequest(X("GET"), X(url("/status/404")), nullptr));
    ASSERT_NE(missing.p, nullptr) << o.log();
    EXPECT_EQ(missing.p->statusCode(), 404);

    Resp head(o->GetHead(X(" " + url("/file")), nullptr));
    ASSERT_NE(head.p, nullptr) << o.log();
    EXPECT_EQ(head.p->statusCode(), 200);
    EXPECT_EQ(head.body(), "");

    // Nothing listens here: no response at all.
    EXPECT_EQ(o->QuickGetObj(X("http://127.0.0.1:1/none"), nullptr), nullptr);
    EXPECT_TRUE(has(o.log(), "Failed.")) << o.log();
}

TEST_F(ClsHttpMethods, QuickRequestParamsSendsTheMembers)
{
    Http o;
    ClsJsonObject *json = ClsJsonObject::createNew();
    ASSERT_TRUE(json->Load(X(R"({"first name":"a b","empty":"","skip":{"x":1}})")));
    Resp r(o->QuickRequestParams(X("GET"), X(url("/q?")), json, nullptr));
    ASSERT_NE(r.p, nullptr) << o.log();
    EXPECT_TRUE(has(o.log(), "urlWithEncodedParams: " + url("/q?first+name=a%20b&empty"))) << o.log();
    // The start line escapes the '+' of the query again; the parameters all arrive.
    EXPECT_EQ(r.body().rfind("GET /q?first", 0), 0u) << r.body();
    EXPECT_TRUE(has(r.body(), "name=a%20b&empty HTTP/1.1")) << r.body();
    EXPECT_EQ(r.domain(), "127.0.0.1");
    json->decRefCount();

    EXPECT_EQ(o->QuickRequestParams(X("GET"), X(url("/q")), nullptr, nullptr), nullptr);
    EXPECT_TRUE(has(o.log(), "Missing object argument.")) << o.log();
}

TEST_F(ClsHttpMethods, BodiesFromEachSource)
{
    Http o;
    Obj<ClsBinData> bd;
    bd->m_data.append("\x01\x02bin", 5);
    Resp fromBd(o->PBinaryBd(X("POST"), X(url("/bd")), bd.p, X("application/octet-stream"), false, false, nullptr));
    ASSERT_NE(fromBd.p, nullptr) << o.log();
    EXPECT_TRUE(has(fromBd.body(), "\r\n\r\n\x01\x02bin")) << fromBd.body();

    Obj<ClsStringBuilder> sb;
    sb->m_str.setFromUtf8("caf\xC3\xA9");
    Resp fromSb(o->PTextSb(X("PUT"), X(url("/sb")), sb.p, X("iso-8859-1"), X("text/plain"), false, false, nullptr));
    ASSERT_NE(fromSb.p, nullptr) << o.log();
    EXPECT_EQ(fromSb.body().rfind("PUT /sb HTTP/1.1", 0), 0u) << fromSb.body();
    EXPECT_TRUE(has(fromSb.body(), "\r\n\r\ncaf\xE9")) << fromSb.body();

    ClsJsonObject *json = ClsJsonObject::createNew();
    ASSERT_TRUE(json->Load(X(R"({"a":1})")));
    Resp fromJson(o->PostJson3(X(url("/json")), X("application/vnd.x+json"), json, nullptr));
    ASSERT_NE(fromJson.p, nullptr) << o.log();
    EXPECT_TRUE(has(fromJson.body(), "Content-Type: application/vnd.x+json")) << fromJson.body();
    EXPECT_TRUE(has(fromJson.body(), "\r\n\r\n{\"a\":1}")) << fromJson.body();
    json->decRefCount();

    testsupport::TempDir dir;
    const std::string path = (dir.path() / "up.txt").string();
    testsupport::writeFileBytes(dir.path() / "up.txt", "file body", 9);
    Resp fromFile(o->PFile(X("PUT"), X(url("/file-up")), X(path), X("text/plain"), false, false, nullptr));
    ASSERT_NE(fromFile.p, nullptr) << o.log();
    EXPECT_TRUE(has(fromFile.body(), "\r\n\r\nfile body")) << fromFile.body();

    EXPECT_EQ(o->PFile(X("PUT"), X(url("/file-up")), X(path + ".missing"), X("text/plain"), false, false, nullptr),
              nullptr);
    EXPECT_TRUE(has(o.log(), "Local file does not exist.")) << o.log();
    EXPECT_TRUE(has(o.log(), "PFile"));

    // Missing containers fail before any request.
    EXPECT_EQ(o->PBinaryBd(X("POST"), X(url("/bd")), nullptr, X("a/b"), false, false, nullptr), nullptr);
    EXPECT_EQ(o->PTextSb(X("POST"), X(url("/sb")), nullptr, X("utf-8"), X("a/b"), false, false, nullptr), nullptr);
    EXPECT_EQ(o->PostUrlEncoded(X(url("/form")), nullptr, nullptr), nullptr);
    EXPECT_EQ(o->SynchronousRequest(X("127.0.0.1"), 80, false, nullptr, nullptr), nullptr);
    EXPECT_TRUE(has(o.log(), "Missing object argument.")) << o.log();
}

TEST_F(ClsHttpMethods, TextResultMethodsFailOnErrorStatus)
{
    Http o;
    DataBuffer bytes;
    bytes.append("payload", 7);
    XString out;
    struct Case {
        const char *name;
        std::function<bool(const std::string &)> call;
        const char *verb;
    } cases[] = {
        {"PostBinary",
         [&](const std::string &u) { return o->PostBinary(X(u), bytes, X("a/b"), false, false, out, nullptr); },
         "POST"},
        {"PutBinary",
         [&](const std::string &u) { return o->PutBinary(X(u), bytes, X("a/b"), false, false, out, nullptr); }, "PUT"},
        {"PutText",
         [&](const std::string &u) {
             return o->PutText(X(u), X("payload"), X("utf-8"), X("text/plain"), false, false, out, nullptr);
         },
         "PUT"},
        {"XmlRpcPost",
         [&](const std::string &u) { return o->XmlRpcPost(X(" " + u), X("<a>payload</a>"), out, nullptr); }, "POST"},
        {"XmlRpcPut", [&](const std::string &u) { return o->XmlRpcPut(X(u + " "), X("<a>payload</a>"), out, nullptr); },
         "PUT"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.call(url("/text"))) << o.log();
        EXPECT_EQ(std::string(out.getUtf8()).rfind(std::string(c.verb) + " /text HTTP/1.1", 0), 0u) << out.getUtf8();
        EXPECT_TRUE(has(out.getUtf8(), "payload"));
        EXPECT_TRUE(has(o.log(), c.name)) << o.log();
        EXPECT_FALSE(c.call(url("/status/500")));
        EXPECT_EQ(o->m_lastResult.m_header.getStatusCode(), 500);
        EXPECT_TRUE(has(o.log(), "responseStatus: 500")) << o.log();
    }
}

TEST_F(ClsHttpMethods, SynchronousRequestKeepsTheDomainAsGiven)
{
    Http o;
    ClsHttpRequest *req = ClsHttpRequest::create();
    req->m_request.setPath("/sync");
    req->m_request.setRequestVerb("GET");
    Resp r(o->SynchronousRequest(X("127.0.0.1/"), static_cast<int>(echopeer::port()), false, req, nullptr));
    ASSERT_NE(r.p, nullptr) << o.log();
    EXPECT_TRUE(has(r.body(), "GET /sync")) << r.body();
    EXPECT_EQ(r.domain(), "127.0.0.1/");
    req->decRefCount();
}

TEST(ClsHttpMethodsOffline, QueryParametersFromJsonMembers)
{
    struct Case {
        const char *url;
        const char *json;
        const char *expected;
    } cases[] = {
        {"http://h/p?", R"({"first name":"a b","empty":"","nested":{"x":1}})", "http://h/p?first+name=a%20b&empty"},
        {"http://h/p", R"({"n":5,"b":true,"arr":[1],"z":null,"s":"x&y"})", "http://h/p?n=5&b=true&s=x%26y"},
        {" http://h/p?x=1 ", R"({"k":"v"})", "http://h/p?x=1&k=v"},
        {" http://h/p ", "{}", " http://h/p "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        ClsJsonObject *json = ClsJsonObject::createNew();
        ASSERT_TRUE(json->Load(X(c.json)));
        XString out;
        ClsHttp::buildUrlWithParams(X(c.url), *json, out);
        EXPECT_STREQ(out.getUtf8(), c.expected);
        json->decRefCount();
    }
}

// The server's certificate is fetched even when it would not verify, and the flag keeps its
// value; OcspCheck takes the host out of a URL and needs the certificate's responder address.
TEST(ClsHttpTlsServer, GetServerSslCertAndOcspCheckPreconditions)
{
    if (!testsupport::haveProgram("openssl") || testsupport::nginxProgram().empty())
        GTEST_SKIP() << "openssl or nginx missing";
    const auto dir = testsupport::TestPki::sharedSet("http-tls", [](testsupport::TestPki &p) {
        return p.selfSigned("ca", {"/CN=Untrusted Test CA", testsupport::TestPki::caExt()}) &&
               p.issue("server", "ca", {"/CN=localhost", testsupport::TestPki::serverExt("DNS:localhost")});
    });
    ASSERT_FALSE(dir.empty());
    testsupport::TestPki pki(dir);
    testsupport::TempDir tmp;
    testsupport::NginxConfig config;
    config.root = tmp.path();
    config.tlsCert = pki.pem("server");
    config.tlsKey = pki.key("server");
    testsupport::NginxServer nginx(config);
    ASSERT_TRUE(nginx.up()) << nginx.failure();
    const int port = static_cast<int>(nginx.port());

    Http o;
    o->m_requireSslCertVerify = 1;
    ClsCert *cert = o->GetServerSslCert(X("127.0.0.1"), port, nullptr);
    ASSERT_NE(cert, nullptr) << o.log();
    EXPECT_EQ(o->m_requireSslCertVerify, 1);
    XString cn;
    LogNull quiet;
    ASSERT_NE(cert->getCertificate(), nullptr);
    EXPECT_TRUE(cert->getCertificate()->getSubjectPart("CN", cn, quiet));
    EXPECT_STREQ(cn.getUtf8(), "localhost");
    cert->decRefCount();

    EXPECT_EQ(o->OcspCheck(X("https://127.0.0.1/some/path"), port, nullptr), -1);
    EXPECT_TRUE(has(o.log(), "The 1st arg SHOULD be a domain.  It should NOT be a URL.")) << o.log();
    EXPECT_TRUE(has(o.log(), "extractedDomain")) << o.log();
    // With verification on, the untrusted certificate never gets as far as its OCSP address.
    EXPECT_TRUE(has(o.log(), "No SSL certificate.")) << o.log();
    o->m_requireSslCertVerify = 0;
    EXPECT_EQ(o->OcspCheck(X("127.0.0.1"), port, nullptr), -1);
    EXPECT_TRUE(has(o.log(), "Cert has no OCSP URL.")) << o.log();

    EXPECT_EQ(o->GetServerSslCert(X("127.0.0.1"), static_cast<int>(testsupport::freeLoopbackPort()), nullptr), nullptr);
    EXPECT_TRUE(has(o.log(), "No SSL certificate.")) << o.log();
}

TEST(ClsHttpMethodsOffline, CloseAllConnectionsOnANewObjectWritesNoSuccessLine)
{
    Http o;
    EXPECT_TRUE(o->CloseAllConnections(nullptr));
    EXPECT_TRUE(has(o.log(), "CloseAllConnections")) << o.log();
    EXPECT_FALSE(has(o.log(), "Success.")) << o.log();
}

}  // namespace
