// The public methods of the HTTP object against the python3 echo peer: the byte container and
// text builder methods, resume into memory, the string requests, the request-header setter, the
// Login domain hint, the parameter URL of QuickRequestParams and the TLS-dependent methods.
#include <gtest/gtest.h>

#include <string>

#include "HttpEchoPeer.h"
#include "doc/json/ClsJsonObject.h"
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

TEST(ClsHttpMethodsOffline, TlsDependentMethodsFailPlainly)
{
    Http o;
    EXPECT_EQ(o->GetServerSslCert(X("example.com"), 443, nullptr), nullptr);
    EXPECT_TRUE(has(o.log(), "TLS is not built yet.")) << o.log();
    EXPECT_TRUE(has(o.log(), "GetServerSslCert"));
    EXPECT_EQ(o->OcspCheck(X("example.com"), 443, nullptr), -1);
    EXPECT_TRUE(has(o.log(), "TLS is not built yet.")) << o.log();
    EXPECT_TRUE(has(o.log(), "OcspCheck"));
}

TEST(ClsHttpMethodsOffline, CloseAllConnectionsOnANewObjectWritesNoSuccessLine)
{
    Http o;
    EXPECT_TRUE(o->CloseAllConnections(nullptr));
    EXPECT_TRUE(has(o.log(), "CloseAllConnections")) << o.log();
    EXPECT_FALSE(has(o.log(), "Success.")) << o.log();
}

}  // namespace
