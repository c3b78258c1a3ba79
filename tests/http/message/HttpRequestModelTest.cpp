// The request model's editing rules, body kinds, the start line and the request-owned header
// lines (Host, Content-Type, Content-Length), the upload builders, and the request object.
#include "http/message/_ovHttpRequest.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/_ovLogger.h"
#include "http/message/ClsHttpRequest.h"
#include "http/message/HttpGzip.h"
#include "http/message/RequestHeader.h"
#include "http/message/UrlObject.h"
#include "support/TestSupport.h"

namespace {

std::string s(const orvane::StringBuffer &sb) { return sb.getString(); }

std::string fieldValue(_ovHttpRequest &r, const char *name)
{
    orvane::StringBuffer v;
    r.m_header.getFieldValue(name, v);
    return v.getString();
}

struct Generated {
    std::string startLine, target, hostLine, contentType, boundary, contentLength;
    int kind = -1;
};

Generated generate(_ovHttpRequest &r, bool authOnly, const char *options = "")
{
    _ovLogger log;
    log.m_options.setString(options);
    Generated g;
    orvane::StringBuffer start, target, ct, boundary, cl, host, signing;
    const bool hasBody = r.hasMimeBody(log);
    httpRequestGenStartLine(r, authOnly, hasBody, start, target, log);
    genHostLine(r, "Example.COM", 8080, host, signing);
    genContentTypeHdrLine(r, authOnly, ct, boundary, log);
    g.kind = genContentLengthLine(r, authOnly, boundary, cl, nullptr, log);
    g.startLine = s(start);
    g.target = s(target);
    g.hostLine = s(host);
    g.contentType = s(ct);
    g.boundary = s(boundary);
    g.contentLength = s(cl);
    return g;
}

}  // namespace

TEST(HttpRequestModel, VerbPathAndFieldEditing)
{
    _ovHttpRequest r;
    const std::pair<const char *, const char *> paths[] = {
        {"\\dir\\file", "/dir/file"}, {"dir/x", "/dir/x"}, {"  ", "/"}, {" /a?b=1 ", "/a?b=1"}, {"a\\b", "/a\\b"}};
    for (auto &p : paths) {
        r.setPath(p.first);
        EXPECT_EQ(s(r.m_path), p.second) << p.first;
    }
    r.setRequestVerb("  ");
    EXPECT_EQ(s(r.m_verb), "GET");
    r.setRequestVerb(" post ");
    EXPECT_EQ(s(r.m_verb), "post");

    r.setHeaderField("content-type", "text/plain", false);
    EXPECT_EQ(s(r.m_contentType), "text/plain");
    EXPECT_FALSE(r.m_header.hasField("Content-Type"));
    r.setHeaderField("Content-Length", "99", false);
    EXPECT_EQ(r.m_header.getNumFields(), 0);
    r.setHeaderField(" HOST ", "h.example", false);
    EXPECT_EQ(s(r.m_host), "h.example");
    EXPECT_TRUE(r.hasHeaderField("host"));
    r.setHeaderField("X-A", "1", false);
    r.setHeaderField("x-a", "2", false);
    EXPECT_EQ(fieldValue(r, "X-A"), "2");
    EXPECT_EQ(r.m_header.getNumFields(), 1);
    r.setHeaderField("X-A", "", false);
    EXPECT_FALSE(r.hasHeaderField("X-A"));
    r.setHeaderField("X-Empty", "", true);
    EXPECT_TRUE(r.hasHeaderField("x-empty"));
    r.removeHeaderField("X-EMPTY");
    EXPECT_FALSE(r.hasHeaderField("X-Empty"));
    r.removeHeaderField("Host");
    EXPECT_EQ(s(r.m_host), "h.example");
}

// Regression: caller text with CR or LF used to reach the request as extra header lines.
TEST(HttpRequestModel, CallerTextNeverBreaksARequestLine)
{
    _ovHttpRequest r;
    r.setRequestVerb("GET /x HTTP/1.1\r\nX-Evil: 1\r\n\r\nPOST");
    r.setPath("/a\r\nX-Evil: 2");
    r.setHeaderField("Host", "h.example\r\nX-Evil: 3", false);
    r.setHeaderField("Content-Type", "text/plain\r\nX-Evil: 4", false);
    r.setHeaderField("X-Name\r\nX-Evil", "5", false);
    r.setHeaderField("X-Value", "v\r\nX-Evil: 6\n", false);
    r.setBodyFromString("body");
    r.setRequestVerb("POST\r\nX-Evil: 7");
    r.m_sendCharset = true;
    r.m_charset.setString("utf-8\r\nX-Evil: 9");
    r.m_httpVersion.setString("1.1\r\nX-Evil: 10");
    const Generated g = generate(r, false);
    orvane::StringBuffer fields, bearer;
    _ovLogger flog;
    r.m_header.getMimeHeader(fields, nullptr, 65001, false, flog);
    appendBearerAuthorization("tok\r\nX-Evil: 8", bearer);
    const std::string all = g.startLine + g.hostLine + g.contentType + g.contentLength + s(fields) + "\r\n" + s(bearer);
    size_t lines = 0;
    for (size_t pos = 0; pos < all.size();) {
        const size_t end = all.find("\r\n", pos);
        ASSERT_NE(end, std::string::npos) << all;
        const std::string line = all.substr(pos, end - pos);
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
        EXPECT_NE(line.rfind("X-Evil", 0), 0u) << line;
        pos = end + 2;
        ++lines;
    }
    EXPECT_EQ(lines, 7u) << all;  // start, Host, Content-Type, Content-Length, two fields, bearer
}

TEST(HttpRequestModel, SetFromUrlSplitsTheQueryIntoItems)
{
    _ovHttpRequest r;
    r.m_body.addParam("old", "1", true, false);
    _ovLogger log;
    EXPECT_TRUE(r.setFromUrl(" http://h.example/p/x?a=1&b&c=x%20y+z&q=\"1&2\" ", false, true, log));
    EXPECT_EQ(s(r.m_path), "/p/x");
    ASSERT_EQ(r.m_body.getNumParams(), 4);
    orvane::StringBuffer enc;
    r.m_body.genUrlEncoded(enc, "utf-8");
    EXPECT_EQ(s(enc), "a=1&b&c=x%20y%20z&q=%221%262%22");
    EXPECT_TRUE(r.m_body.getParam(1)->m_noEquals);

    EXPECT_TRUE(r.setFromUrl("http://h.example/p/x?a=1#frag", true, false, log));
    EXPECT_EQ(s(r.m_path), "/p/x?a=1");
    EXPECT_EQ(r.m_body.getNumParams(), 4);
}

TEST(HttpRequestModel, BodyPresenceAndKinds)
{
    testsupport::TempDir dir;
    const std::string empty = (dir.path() / "empty").string(), full = (dir.path() / "full").string();
    testsupport::writeFileBytes(empty, "", 0);
    testsupport::writeFileBytes(full, "12345", 5);
    struct Case {
        const char *name, *verb, *contentType, *memory, *file;
        int items;
        bool authOnly, hasBody;
        int kind;
    };
    const Case cases[] = {
        {"get memory", "GET", "", "x", nullptr, 0, false, true, kBodyMemory},
        {"get memory and item", "get", "", "x", nullptr, 1, false, false, kBodyNone},
        {"post items", "POST", "", "", nullptr, 2, false, true, kBodyEncodedItems},
        {"post missing file", "POST", "", "", "missing", 0, false, false, kBodyNone},
        {"post empty file", "POST", "", "", "empty", 0, false, false, kBodyNone},
        {"put file", "PUT", "", "", "full", 0, false, true, kBodyFile},
        {"form-data", "POST", "Multipart/Form-Data", "", nullptr, 1, false, true, kBodyMultipartForm},
        {"related", "POST", "multipart/related", "", nullptr, 0, false, false, kBodyOtherMultipart},
        {"auth only", "POST", "multipart/form-data", "x", nullptr, 0, true, true, kBodyNone},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        _ovHttpRequest r;
        r.setRequestVerb(c.verb);
        r.setHeaderField("Content-Type", c.contentType, false);
        r.setBodyFromString(c.memory);
        if (c.file)
            r.m_body.m_bodyFile.setFromUtf8(std::string(c.file) == "missing" ? (dir.path() / "nope").string().c_str()
                                                                             : (dir.path() / c.file).string().c_str());
        for (int i = 0; i < c.items; ++i)
            r.m_body.addParam(("k" + std::to_string(i)).c_str(), "v", true, false);
        _ovLogger log;
        EXPECT_EQ(r.hasMimeBody(log), c.hasBody);
        EXPECT_EQ(r.getRequestDataType(c.authOnly, log), c.kind);
    }
}

TEST(HttpRequestModel, StartLineAndRequestHeaderLines)
{
    {
        _ovHttpRequest r;  // POST a=1&b=2: the items are the body
        r.setRequestVerb("POST");
        r.m_body.addParam("a", "1", true, false);
        r.m_body.addParam("b", "2", true, false);
        Generated g = generate(r, false);
        EXPECT_EQ(g.startLine, "POST / HTTP/1.1\r\n");
        EXPECT_EQ(g.contentType, "");
        EXPECT_EQ(g.contentLength, "Content-Length: 7\r\n");
        EXPECT_EQ(g.kind, kBodyEncodedItems);
        EXPECT_EQ(g.hostLine, "Host: example.com:8080\r\n");
        g = generate(r, false, "SendQueryParamsInPath");
        EXPECT_EQ(g.startLine, "POST /?a=1&b=2 HTTP/1.1\r\n");
        EXPECT_EQ(g.contentLength, "Content-Length: 0\r\n");
    }
    {
        _ovHttpRequest r;  // GET with items: they travel in the start line, no length
        r.setPath("/search");
        r.m_body.addParam("q", "a b", true, false);
        const Generated g = generate(r, false);
        EXPECT_EQ(g.startLine, "GET /search?q=a%20b HTTP/1.1\r\n");
        EXPECT_EQ(g.contentLength, "");
        EXPECT_EQ(g.kind, kBodyNone);
    }
    for (auto [verb, line] : {std::pair{"DELETE", "Content-Length: 0\r\n"}, std::pair{"HEAD", ""}}) {
        _ovHttpRequest r;
        r.setRequestVerb(verb);
        EXPECT_EQ(generate(r, false).contentLength, line) << verb;
    }
    {
        _ovHttpRequest r;  // auth-only PUT
        r.setRequestVerb("PUT");
        r.setHeaderField("Content-Type", "application/json", false);
        r.setBodyFromString("{}");
        Generated g = generate(r, true);
        EXPECT_EQ(g.contentLength, "Content-Length: 0\r\n");
        EXPECT_EQ(g.contentType, "");
        r.m_alwaysSendContentType = true;
        g = generate(r, true);
        EXPECT_EQ(g.contentType, "Content-Type: application/json\r\n");
    }
    {
        _ovHttpRequest r;
        r.setRequestVerb("POST");
        r.setHeaderField("Content-Type", "multipart/form-data", false);
        r.m_body.addParam("f", "v", true, false);
        Generated g = generate(r, false);
        ASSERT_EQ(g.boundary.size(), 36u);
        EXPECT_EQ(g.contentType, "Content-Type: multipart/form-data; boundary=" + g.boundary + "\r\n");
        EXPECT_EQ(g.contentLength, "Content-Length: " + std::to_string(2 + 36 + 2 + 44 + 1 + 2 + 2 + 36 + 4) + "\r\n");
        EXPECT_EQ(g.kind, kBodyMultipartForm);
        g = generate(r, false, "boundaryquotes");
        EXPECT_EQ(g.contentType, "Content-Type: multipart/form-data; boundary=\"" + g.boundary + "\"\r\n");
        r.m_boundary.setString("fixed");
        EXPECT_EQ(generate(r, false).boundary, "fixed");
    }
    {
        _ovHttpRequest r;
        r.setRequestVerb("POST");
        r.setHeaderField("Content-Type", "text/plain", false);
        r.m_charset.setString("utf-8");
        r.m_sendCharset = true;
        r.setBodyFromString("hi");
        const Generated g = generate(r, false);
        EXPECT_EQ(g.contentType, "Content-Type: text/plain; charset=utf-8\r\n");
        EXPECT_EQ(g.contentLength, "Content-Length: 2\r\n");
        EXPECT_EQ(g.kind, kBodyMemory);
    }
}

TEST(HttpRequestModel, UploadBuildersCompressAndDigest)
{
    UrlObject url;
    _ovLogger log;
    ASSERT_TRUE(urlObject_loadUrl(url, "https://h.example/up/load?x=1", log));
    DataBuffer body;
    body.appendStr("abc");
    _ovHttpRequest r;
    ASSERT_TRUE(buildBinaryRequest(r, "PUT", url, nullptr, body, "application/octet-stream", true, true, log));
    EXPECT_EQ(s(r.m_verb), "PUT");
    EXPECT_EQ(s(r.m_path), "/up/load?x=1");
    EXPECT_TRUE(r.m_alwaysSendContentType);
    EXPECT_EQ(fieldValue(r, "Content-MD5"), "kAFQmDzST7DWlj99KOF/cg==");  // MD5("abc"), of the uncompressed body
    EXPECT_EQ(fieldValue(r, "Content-Encoding"), "gzip");
    DataBuffer back;
    ASSERT_TRUE(unGzipBuffer(r.m_body.m_body, back, log, nullptr));
    EXPECT_EQ(std::string((const char *)back.getData(), back.getSize()), "abc");

    _ovHttpRequest t;
    XString text("caf\xc3\xa9");
    ASSERT_TRUE(buildTextRequest(t, "POST", url, text, "iso-8859-1", "text/plain", true, false, log));
    EXPECT_EQ(std::string((const char *)t.m_body.m_body.getData(), t.m_body.m_body.getSize()), "caf\xe9");
    EXPECT_EQ(s(t.m_charset), "iso-8859-1");
    EXPECT_FALSE(t.m_header.hasField("Content-Encoding"));

    _ovHttpRequest d;
    d.setHeaderField("Authorization", "  digest username=\"u\"", false);
    d.removeDigestAuthorization(log);
    EXPECT_FALSE(d.hasHeaderField("Authorization"));
    d.setHeaderField("Authorization", "Basic dTpw", false);
    d.removeDigestAuthorization(log);
    EXPECT_TRUE(d.hasHeaderField("Authorization"));
}

TEST(ClsHttpRequest, AddParamCleansTheName)
{
    ClsHttpRequest *r = ClsHttpRequest::create();
    ASSERT_NE(r, nullptr);
    r->AddParam(" my\tkey ", " value kept ");
    r->AddParam(nullptr, "x");
    ASSERT_EQ(r->m_request.m_body.getNumParams(), 1);
    HttpRequestItem *it = r->m_request.m_body.getParam(0);
    EXPECT_STREQ(it->m_name.getUtf8(), "mykey");
    EXPECT_EQ(std::string((const char *)it->m_data.getData(), it->m_data.getSize()), " value kept ");
    _ovLogger log;
    EXPECT_TRUE(r->SetFromUrl("http://h/p?z=9", false, false, log));
    EXPECT_EQ(r->m_request.m_body.getNumParams(), 2);
    r->decRefCount();
}

namespace {

// Records what the header writer asks of the HTTP object and answers with fixed lines.
class FakeServices : public RequestHeaderServices {
public:
    std::string method, bearer, sigJson, cookie, oauthUrl, oauthHashHex;
    bool hostSpecific = false, hostSpecificFails = false, wantsBodyHash = false;
    const char *authMethod() override { return method.c_str(); }
    const char *bearerToken() override { return bearer.c_str(); }
    const char *authSignatureJson() override { return sigJson.c_str(); }
    bool oauth1WantsBodyHash() override { return wantsBodyHash; }
    const char *cardNetworkHost() override { return "cards.test"; }
    bool oauth1SignsFormItemsInUrl(const char *) override { return false; }
    void addCookies(const char *, bool, const char *, orvane::StringBuffer &out, LogBase &) override
    {
        if (!cookie.empty())
            out.append(("Cookie: " + cookie).c_str());
    }
    bool addHostSpecificAuth(_ovHttpRequest &, const char *, const char *, orvane::StringBuffer &out, bool &failed,
                             LogBase &) override
    {
        if (!hostSpecific)
            return false;
        failed = hostSpecificFails;
        out.append("X-Service-Signature: s\r\n");
        return true;
    }
    bool addOAuth1Header(const char *url, const DataBuffer &hash, orvane::StringBuffer &out, LogBase &) override
    {
        oauthUrl = url;
        oauthHashHex = testsupport::toHex(hash.getData(), hash.getSize());
        out.append("OAuth oauth_signature=\"x\"");
        return true;
    }
    bool addAuthSignatureHeader(const char *, const char *, int64_t, const char *, const char *, _ovHttpRequest &,
                                orvane::StringBuffer &out, LogBase &) override
    {
        out.append("Signature keyId=\"k\"");
        return true;
    }
    void addBasicAuthHeader(bool, orvane::StringBuffer &out, LogBase &) override
    {
        out.append("Authorization: Basic dTpw\r\n");
    }
    void addBasicProxyAuthHeader(orvane::StringBuffer &out, LogBase &) override
    {
        out.append("Proxy-Authorization: Basic cHg=\r\n");
    }
};

std::string whole(_ovHttpRequest &r, FakeServices &fs, const char *host = "example.com", const char *prepared = nullptr,
                  bool *ok = nullptr, int *kind = nullptr)
{
    orvane::StringBuffer start, target, header;
    int k = -1;
    _ovLogger log;
    const bool res = generateRequestHeader(r, false, host, 443, true, prepared, fs, start, target, header, k, log);
    if (ok)
        *ok = res;
    if (kind)
        *kind = k;
    return std::string(start.getString()) + header.getString();
}

}  // namespace

TEST(RequestHeader, WholeHeaderInItsFixedOrder)
{
    _ovHttpRequest r;
    r.setRequestVerb("POST");
    r.setPath("/form");
    r.setHeaderField("X-Custom", "1", false);
    r.setHeaderField("Connection", "keep-alive", false);
    r.setHeaderField("Accept", "*/*", false);
    r.setHeaderField("User-Agent", "ua", false);
    r.m_body.addParam("a", "1", true, false);
    r.m_body.addParam("b", "2", true, false);
    FakeServices fs;
    fs.cookie = "s=1";
    fs.bearer = "tok\r\nX-Evil: 1";
    int kind = -1;
    EXPECT_EQ(whole(r, fs, "example.com", nullptr, nullptr, &kind),
              "POST /form HTTP/1.1\r\nHost: example.com\r\nUser-Agent: ua\r\nAccept: */*\r\nContent-Length: 7\r\n"
              "Cookie: s=1\r\nConnection: keep-alive\r\nX-Custom: 1\r\nAuthorization: Bearer tokX-Evil: 1\r\n"
              "Proxy-Authorization: Basic cHg=\r\n\r\n");
    EXPECT_EQ(kind, kBodyEncodedItems);

    // A prepared answer of an authentication round wins over the token; without either, Basic.
    const std::string prepared = whole(r, fs, "example.com", "NTLM abc");
    EXPECT_NE(prepared.find("\r\nAuthorization: NTLM abc\r\nProxy-Authorization"), std::string::npos) << prepared;
    fs.bearer.clear();
    EXPECT_NE(whole(r, fs).find("Authorization: Basic dTpw\r\n"), std::string::npos);
    // Service signatures replace every other scheme; their failure fails the header.
    fs.hostSpecific = true;
    const std::string svc = whole(r, fs);
    EXPECT_NE(svc.find("X-Service-Signature: s\r\nProxy"), std::string::npos) << svc;
    EXPECT_EQ(svc.find("Authorization: Basic dTpw"), std::string::npos);
    fs.hostSpecificFails = true;
    bool ok = true;
    whole(r, fs, "example.com", nullptr, &ok);
    EXPECT_FALSE(ok);
}

TEST(RequestHeader, OAuthBodyHashSignatureDateAndServiceFixups)
{
    _ovHttpRequest r;
    r.setRequestVerb("POST");
    r.setBodyFromString("abc");
    FakeServices fs;
    fs.method = "oauth1";
    fs.wantsBodyHash = true;
    const std::string h = whole(r, fs, "api.example.com");
    EXPECT_NE(h.find("Authorization: OAuth oauth_signature=\"x\"\r\n"), std::string::npos) << h;
    EXPECT_EQ(fs.oauthUrl, "https://api.example.com/");
    EXPECT_EQ(fs.oauthHashHex, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");  // SHA-256("abc")
    fs.wantsBodyHash = false;
    whole(r, fs, "api.example.com");
    EXPECT_EQ(fs.oauthHashHex, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    FakeServices sig;
    sig.sigJson = "{\"headers\":[\"date\",\"host\"]}";
    _ovHttpRequest s;
    const std::string sh = whole(s, sig);
    EXPECT_NE(sh.find("\r\nDate: "), std::string::npos) << sh;
    EXPECT_NE(sh.find("Authorization: Signature keyId=\"k\"\r\n"), std::string::npos) << sh;

    // The card-network API gets XML as text/xml.
    _ovHttpRequest x;
    x.setRequestVerb("POST");
    x.setHeaderField("Content-Type", "application/xml", false);
    x.setBodyFromString("<a/>");
    FakeServices plain;
    const std::string xh = whole(x, plain, "API.Cards.Test");
    EXPECT_NE(xh.find("Content-Type: text/xml\r\n"), std::string::npos) << xh;
}
