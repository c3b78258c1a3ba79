// The HTTP object's request operations against a python3 peer that echoes the exact request
// bytes it received: quick and HEAD requests into response objects, byte, text, JSON, XML and
// form bodies (Content-MD5, gzip, charsets), 303 and 307 after a POST, 100-continue, chunked
// answers, cookies set and sent back, requests to a bare domain, and failed exchanges.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "foundation/_ovLogger.h"
#include "http/client/ClsHttp.h"
#include "http/client/HttpConnectionRcPeers.h"
#include "http/message/ClsHttpRequest.h"
#include "http/message/ClsHttpResponse.h"
#include "support/PythonPeer.h"
#include "support/TestSupport.h"

namespace {

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

struct HttpRef {
    ClsHttp *h = ClsHttp::createNew();
    ~HttpRef() { h->decRefCount(); }
    ClsHttp &operator*() { return *h; }
    ClsHttp *operator->() { return h; }
};

// Takes over one reference of a response.
struct Resp {
    explicit Resp(ClsHttpResponse *r) : p(r) {}
    ~Resp()
    {
        if (p)
            p->decRefCount();
    }
    Resp(const Resp &) = delete;
    Resp &operator=(const Resp &) = delete;
    std::string body() const
    {
        DataBuffer b;
        p->copyBody(b);
        return std::string(reinterpret_cast<const char *>(b.getData()), b.getSize());
    }
    std::string field(const char *name) const
    {
        orvane::StringBuffer v;
        p->getHeaderField(name, v);
        return v.getString();
    }
    std::string domain() const
    {
        orvane::StringBuffer d;
        p->getDomain(d);
        return d.getString();
    }
    ClsHttpResponse *p;
};

// Request body bytes, passed where the operations take a DataBuffer.
struct Bytes {
    explicit Bytes(const std::string &s) { b.append(s.data(), static_cast<uint32_t>(s.size())); }
    operator const DataBuffer &() const { return b; }
    DataBuffer b;
};

std::string gunzip(const std::string &packed)
{
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
        return "<inflateInit2 failed>";
    std::string out(1 << 20, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed.data()));
    z.avail_in = static_cast<uInt>(packed.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    inflateEnd(&z);
    return rc == Z_STREAM_END ? out : "<inflate failed>";
}

// The body after the echoed request head.
std::string echoedBody(const std::string &echo)
{
    const size_t at = echo.find("\r\n\r\n");
    return at == std::string::npos ? "<no head>" : echo.substr(at + 4);
}

class RequestOpsPeer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_peer = new httpwire::ChildPeer();
        if (!s_peer->startPython(std::string(ORVANE_SOURCE_DIR) + "/tests/http/client/RequestOpsPeer.py")) {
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
            GTEST_SKIP() << "python3 peer did not start";
    }
    static XString url(const std::string &path)
    {
        return XString(("http://127.0.0.1:" + std::to_string(s_peer->port()) + path).c_str());
    }
    static std::string logOf(ClsHttp &h) { return testsupport::logText(h.m_log); }
    static httpwire::ChildPeer *s_peer;
};
httpwire::ChildPeer *RequestOpsPeer::s_peer = nullptr;

}  // namespace

TEST_F(RequestOpsPeer, QuickRequestsFillResponseAndLastResult)
{
    HttpRef h;
    XString u = url("/echo/q?a=1");
    Resp r(h->quickRequestObj("QuickRequest", "GET", u, nullptr, h->m_log));
    ASSERT_NE(r.p, nullptr) << logOf(*h);
    EXPECT_EQ(r.p->statusCode(), 200);
    EXPECT_EQ(r.body().rfind("GET /echo/q?a=1 HTTP/1.1\r\n", 0), 0u) << r.body();
    EXPECT_EQ(r.domain(), "127.0.0.1");
    EXPECT_EQ(h->m_lastResult.m_header.getStatusCode(), 200);
    EXPECT_TRUE(has(logOf(*h), "Success."));

    // An error status is an answer: the response comes back with it.
    XString missing = url("/status/404");
    Resp notFound(h->quickRequest("GET", missing, nullptr, h->m_log));
    ASSERT_NE(notFound.p, nullptr);
    EXPECT_EQ(notFound.p->statusCode(), 404);
    EXPECT_EQ(notFound.body(), "status 404");

    // No answer at all: null, and the last result holds no status.
    XString dead(("http://127.0.0.1:" + std::to_string(httpwire::freePort()) + "/x").c_str());
    EXPECT_EQ(h->quickRequestObj("QuickRequest", "GET", dead, nullptr, h->m_log), nullptr);
    EXPECT_EQ(h->m_lastResult.m_header.getStatusCode(), 0);
    EXPECT_TRUE(has(logOf(*h), "Failed."));
}

TEST_F(RequestOpsPeer, HeadSendsDefaultsWithoutBodyFields)
{
    HttpRef h;
    h->setUserAgent("agent/1");
    h->setDefaultHeader("X-Custom", "kept");
    h->setDefaultHeader("Accept", "text/plain");
    XString u = url("/echo/head?x=y");
    Resp r(h->getHead(u, nullptr, h->m_log));
    ASSERT_NE(r.p, nullptr) << logOf(*h);
    EXPECT_EQ(r.p->statusCode(), 200);
    EXPECT_EQ(r.body(), "");
    const std::string asked = r.field("X-Request");
    EXPECT_EQ(asked.rfind("HEAD /echo/head?x=y HTTP/1.1 | ", 0), 0u) << asked;
    EXPECT_TRUE(has(asked, "X-Custom: kept")) << asked;
    for (const char *gone : {"User-Agent", "Accept:", "Content-Type", "Content-Length"}) {
        SCOPED_TRACE(gone);
        EXPECT_FALSE(has(asked, gone)) << asked;
    }
    EXPECT_EQ(r.domain(), "127.0.0.1");
}

TEST_F(RequestOpsPeer, ByteBodiesWithMd5AndGzip)
{
    HttpRef h;
    XString u = url("/echo/bin");
    Resp plain(h->binaryBodyRequest("PBinary", "POST", u, Bytes("hello world"), "application/x-test", true, false,
                                    nullptr, h->m_log));
    ASSERT_NE(plain.p, nullptr) << logOf(*h);
    const std::string echo = plain.body();
    EXPECT_EQ(echo.rfind("POST /echo/bin HTTP/1.1\r\n", 0), 0u) << echo;
    EXPECT_TRUE(has(echo, "Content-MD5: XrY7u+Ae7tCTyyK7j1rNww==\r\n")) << echo;
    EXPECT_TRUE(has(echo, "Content-Type: application/x-test\r\n")) << echo;
    EXPECT_TRUE(has(echo, "Content-Length: 11\r\n")) << echo;
    EXPECT_EQ(echoedBody(echo), "hello world");

    // Binary bytes, zeros included, gzipped: the peer's bytes inflate back to the original.
    const auto raw = testsupport::randomBytes(50000, 7);
    std::string original(raw.begin(), raw.end());
    original += std::string(3, '\0');
    XString u2 = url("/echo/gz");
    Resp gz(h->binaryBodyRequest("PBinary", "PUT", u2, Bytes(original), "application/octet-stream", true, true, nullptr,
                                 h->m_log));
    ASSERT_NE(gz.p, nullptr) << logOf(*h);
    EXPECT_TRUE(has(gz.body(), "Content-Encoding: gzip\r\n"));
    EXPECT_EQ(gunzip(echoedBody(gz.body())), original) << "seed 7";
    EXPECT_FALSE(h->m_options.m_progressOnResponse);  // PUT: progress follows the upload
}

TEST_F(RequestOpsPeer, TextBodiesInTheirCharset)
{
    HttpRef h;
    XString u = url("/echo/text");
    XString text("caf\xc3\xa9 \xe2\x82\xac");
    Resp r(h->textBodyRequest("PText", "POST", u, text, "windows-1252", "text/plain", false, false, nullptr, h->m_log));
    ASSERT_NE(r.p, nullptr) << logOf(*h);
    EXPECT_EQ(echoedBody(r.body()), "caf\xe9 \x80");
    EXPECT_TRUE(has(logOf(*h), "bodyLenUtf8"));

    // The answer's own charset decides the response text.
    XString latin = url("/latin1");
    XString out;
    EXPECT_TRUE(h->fullRequestText("POST", latin, text, "utf-8", "text/plain", false, false, out, nullptr, h->m_log));
    EXPECT_STREQ(out.getUtf8(), "caf\xc3\xa9 POST");

    XString out2;
    EXPECT_TRUE(h->binaryRequestX("POST", latin, Bytes("x"), "text/plain", false, false, h->m_lastResult, out2, nullptr,
                                  h->m_log));
    EXPECT_STREQ(out2.getUtf8(), "caf\xc3\xa9 POST");
    EXPECT_STREQ(h->m_lastResponseBody.getUtf8(), "caf\xc3\xa9 POST");
}

TEST_F(RequestOpsPeer, ErrorStatusesAndCutBodies)
{
    HttpRef h;
    // A status of 400 or more fails the body request but still hands back the response.
    XString e500 = url("/status/500");
    Resp r(h->binaryBodyRequest("PBinary", "POST", e500, Bytes("b"), "text/plain", false, false, nullptr, h->m_log));
    ASSERT_NE(r.p, nullptr);
    EXPECT_EQ(r.p->statusCode(), 500);
    std::string log = logOf(*h);
    EXPECT_TRUE(has(log, "responseStatus")) << log;
    EXPECT_TRUE(has(log, "Failed.")) << log;

    XString out;
    XString e503 = url("/status/503");
    XString body("b");
    EXPECT_FALSE(h->fullRequestText("PUT", e503, body, "utf-8", "text/plain", false, false, out, nullptr, h->m_log));
    EXPECT_STREQ(out.getUtf8(), "status 503");  // the text comes back whatever the outcome

    // A body cut short after its status line is no success, whatever the status said.
    XString cut = url("/cut");
    XString json("{}");
    EXPECT_EQ(h->postBody(cut, json, nullptr, h->m_log), nullptr);
    EXPECT_EQ(h->m_lastResult.m_header.getStatusCode(), 200);
    EXPECT_FALSE(h->fullRequestText("POST", cut, json, "utf-8", "text/plain", false, false, out, nullptr, h->m_log));
    Resp partial(
        h->binaryBodyRequest("PBinary", "POST", cut, Bytes("b"), "text/plain", false, false, nullptr, h->m_log));
    ASSERT_NE(partial.p, nullptr);  // a status came, so the response is returned ...
    EXPECT_TRUE(has(logOf(*h), "Failed."));  // ... but the call failed
}

TEST_F(RequestOpsPeer, RedirectsAfterPost)
{
    HttpRef h;
    XString seeOther = url("/see-other");
    XString form("a=1&b=2");
    Resp r(h->postBody(seeOther, form, nullptr, h->m_log));
    ASSERT_NE(r.p, nullptr) << logOf(*h);
    const std::string echo = r.body();
    EXPECT_EQ(echo.rfind("GET /echo/after303 HTTP/1.1\r\n", 0), 0u) << echo;
    EXPECT_FALSE(has(echo, "Content-Length")) << echo;
    EXPECT_EQ(echoedBody(echo), "");

    XString temp = url("/temp");
    XString json("{\"k\":\"v\"}");
    Resp j(h->postJson("PostJson", temp, "application/json", json, nullptr, h->m_log));
    ASSERT_NE(j.p, nullptr) << logOf(*h);
    const std::string echo2 = j.body();
    EXPECT_EQ(echo2.rfind("POST /echo/after307 HTTP/1.1\r\n", 0), 0u) << echo2;
    EXPECT_TRUE(has(echo2, "Content-Type: application/json\r\n")) << echo2;
    EXPECT_EQ(echoedBody(echo2), "{\"k\":\"v\"}");
}

TEST_F(RequestOpsPeer, ContinueAndChunkedAnswers)
{
    HttpRef h;
    ASSERT_TRUE(h->setRequestHeader("Expect", "100-continue", h->m_log));
    const std::string payload(20000, 'p');
    XString cont = url("/continue");
    Resp r(
        h->binaryBodyRequest("PBinary", "POST", cont, Bytes(payload), "text/plain", false, false, nullptr, h->m_log));
    ASSERT_NE(r.p, nullptr) << logOf(*h);
    // The peer saw no body bytes before it sent 100 Continue, then the whole body.
    EXPECT_EQ(r.body().rfind("early=0\r\n", 0), 0u) << r.body().substr(0, 200);
    EXPECT_EQ(echoedBody(r.body()), payload);

    XString refuse = url("/refuse");
    Resp no(
        h->binaryBodyRequest("PBinary", "POST", refuse, Bytes(payload), "text/plain", false, false, nullptr, h->m_log));
    ASSERT_NE(no.p, nullptr);
    EXPECT_EQ(no.p->statusCode(), 417);
    h->removeRequestHeader("Expect");

    // A chunked answer with extensions and a trailer arrives whole.
    XString chunked = url("/chunked");
    XString text("x=1");
    XString out;
    ASSERT_TRUE(h->fullRequestText("POST", chunked, text, "utf-8", "text/plain", false, false, out, nullptr, h->m_log));
    const std::string got = out.getUtf8();
    EXPECT_EQ(got.rfind("POST /chunked HTTP/1.1\r\n", 0), 0u) << got;
    EXPECT_EQ(echoedBody(got), "x=1");
}

TEST_F(RequestOpsPeer, CookiesSetAndSentBack)
{
    HttpRef h;
    XString memory("memory");
    h->setCookieDir(memory);
    XString dir;
    h->getCookieDir(dir);
    EXPECT_STREQ(dir.getUtf8(), "memory");
    h->setSaveCookies(true);
    h->setSendCookies(true);

    XString set = url("/setcookie");
    Resp s(h->quickRequest("GET", set, nullptr, h->m_log));
    ASSERT_NE(s.p, nullptr);
    XString echo = url("/echo/cookie");
    XString body("x");
    Resp sent(h->postBody(echo, body, nullptr, h->m_log));
    ASSERT_NE(sent.p, nullptr);
    EXPECT_TRUE(has(sent.body(), "Cookie: sid=abc123\r\n")) << sent.body();

    h->setSendCookies(false);
    Resp unsent(h->postBody(echo, body, nullptr, h->m_log));
    ASSERT_NE(unsent.p, nullptr);
    EXPECT_FALSE(has(unsent.body(), "Cookie:")) << unsent.body();
}

TEST_F(RequestOpsPeer, UrlEncodedFormFromParamsAndQuery)
{
    HttpRef h;
    ClsHttpRequest *req = ClsHttpRequest::create();
    ASSERT_NE(req, nullptr);
    req->AddParam(" my\tkey ", "x&y z");
    XString u = url("/echo/form?q=%C3%A9");
    Resp r(h->postUrlEncoded(u, *req, nullptr, h->m_log));
    ASSERT_NE(r.p, nullptr) << logOf(*h);
    const std::string echo = r.body();
    EXPECT_EQ(echo.rfind("POST /echo/form HTTP/1.1\r\n", 0), 0u) << echo;
    EXPECT_TRUE(has(echo, "Content-Type: application/x-www-form-urlencoded\r\n")) << echo;

    // python3 reads the form back to the same pairs (values go out in the request's charset,
    // the ANSI code page unless the request names another).
    const char *script =
        "import sys, urllib.parse\n"
        "for k, v in urllib.parse.parse_qsl(sys.stdin.read(), keep_blank_values=True, encoding='cp1252'):\n"
        "    print(k + '=' + v)\n";
    bool ok = false;
    const auto pairs = pypeer::runLines(script, echoedBody(echo), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(pairs, (std::vector<std::string>{"mykey=x&y z", "q=\xc3\xa9"}));
    EXPECT_TRUE(has(logOf(*h), "PostUrlEncoded"));
    req->decRefCount();
}

TEST_F(RequestOpsPeer, XmlBodiesAndTheirType)
{
    HttpRef h;
    XString xml("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xc3\xa9</a>");
    struct Case {
        const char *path;
        const char *type;
    };
    for (const Case &c : {Case{"/echo/plain", "application/xml"}, Case{"/soap/svc", "text/xml"}}) {
        SCOPED_TRACE(c.path);
        XString u = url(c.path);
        Resp r(h->postXml(u, xml, "iso-8859-1", nullptr, h->m_log));
        ASSERT_NE(r.p, nullptr) << logOf(*h);
        EXPECT_TRUE(has(r.body(), std::string("Content-Type: ") + c.type + "\r\n")) << r.body();
        EXPECT_EQ(echoedBody(r.body()), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xe9</a>");
    }

    // XML-RPC takes the charset from the declaration and sends text/xml.
    XString rpc = url("/echo/rpc");
    XString out;
    ASSERT_TRUE(h->xmlRpcRequest("POST", rpc, xml, out, nullptr, h->m_log));
    const std::string echo = out.getUtf8();
    EXPECT_TRUE(has(echo, "Content-Type: text/xml\r\n")) << echo;
    EXPECT_EQ(echo.rfind("POST /echo/rpc HTTP/1.1\r\n", 0), 0u) << echo;
    // The echo is read back as ANSI text (no charset in the answer): e9 stays one character.
    EXPECT_TRUE(has(echo, "<a>\xc3\xa9</a>")) << echo;
}

TEST_F(RequestOpsPeer, SynchronousRequestToBareDomain)
{
    HttpRef h;
    ClsHttpRequest *req = ClsHttpRequest::create();
    ASSERT_NE(req, nullptr);
    req->m_request.setRequestVerb("GET");
    req->m_request.setPath("/echo/sync");
    XString domain("127.0.0.1/");
    Resp r(h->synchronousRequest(domain, static_cast<int>(s_peer->port()), false, *req, nullptr, h->m_log));
    ASSERT_NE(r.p, nullptr) << logOf(*h);
    EXPECT_EQ(r.body().rfind("GET /echo/sync HTTP/1.1\r\n", 0), 0u) << r.body();
    EXPECT_EQ(r.domain(), "127.0.0.1");
    EXPECT_TRUE(has(logOf(*h), "totalTime"));

    XString full(("http://127.0.0.1:" + std::to_string(s_peer->port())).c_str());
    EXPECT_EQ(h->synchronousRequest(full, 80, false, *req, nullptr, h->m_log), nullptr);
    EXPECT_TRUE(has(logOf(*h), "The 1st argument to the SynchronousRequest method should contain just the domain, "
                               "NOT the entire URL."));

    XString v6("::1");
    Resp none(h->synchronousRequest(v6, static_cast<int>(httpwire::freePort()), false, *req, nullptr, h->m_log));
    EXPECT_EQ(none.p, nullptr);
    EXPECT_TRUE(has(logOf(*h), "Assuming an ipv6 address because the domain contains a ':' char."));
    req->decRefCount();
}

TEST(ClsHttpRequestOps, ProgressFollowsRequestForLargeOrPutBodies)
{
    HttpRef h;
    struct Case {
        const char *verb;
        uint64_t size;
        bool onResponse;
    };
    const Case cases[] = {
        {"POST", 8192, true}, {"POST", 8193, false},   {"put", 1, false},         {"PutText", 1, false},
        {"PATCH", 0, true},   {"XmlRpcPut", 0, false}, {"QuickPutStr", 5, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.verb) + " " + std::to_string(c.size));
        h->m_options.m_progressOnResponse = !c.onResponse;
        h->setProgressByBody(c.verb, c.size);
        EXPECT_EQ(h->m_options.m_progressOnResponse, c.onResponse);
    }
}

TEST_F(RequestOpsPeer, SessionLogFileRecordsTheExchange)
{
    HttpRef h;
    testsupport::TempDir dir;
    const std::string file = (dir.path() / "session.log").string();
    XString path(file.c_str());
    h->setSessionLogFilename(path);
    XString u = url("/echo/logged");
    Resp r(h->quickRequest("GET", u, nullptr, h->m_log));
    ASSERT_NE(r.p, nullptr);
    const auto bytes = testsupport::readFileBytes(file);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_TRUE(has(text, "GET /echo/logged HTTP/1.1")) << text;
}
