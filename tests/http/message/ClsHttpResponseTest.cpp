// The response object: header text with CR LF line ends whatever the stored form, first-field
// look-up, the body as UTF-8 by the response's charset (appended, body untouched), and the
// domain taken from a URL only when the URL has a host.
#include <gtest/gtest.h>

#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "http/message/ClsHttpResponse.h"

namespace {

struct ResponseRef {
    ClsHttpResponse *p = ClsHttpResponse::create();
    ~ResponseRef()
    {
        if (p)
            p->decRefCount();
    }
};

void fill(ClsHttpResponse &r, const std::string &header, const std::string &body)
{
    LogNull log;
    ASSERT_TRUE(r.httpResult().m_header.setFromText(header.c_str(), log));
    r.bodyBuffer().append(body.data(), static_cast<uint32_t>(body.size()));
}

}  // namespace

TEST(ClsHttpResponse, FreshObjectIsEmpty)
{
    ResponseRef r;
    ASSERT_NE(r.p, nullptr);
    EXPECT_EQ(r.p->m_classNumber, 10u);
    EXPECT_EQ(r.p->getRefCount(), 1);
    EXPECT_EQ(r.p->statusCode(), 0);
    DataBuffer body;
    body.append("stale", 5);
    r.p->copyBody(body);
    EXPECT_EQ(body.getSize(), 0u);
    orvane::StringBuffer domain;
    r.p->getDomain(domain);
    EXPECT_STREQ(domain.getString(), "");
}

TEST(ClsHttpResponse, HeaderLinesEndInCrLf)
{
    const char *stored[] = {
        "HTTP/1.1 404 Not Found\nContent-Type: text/plain\nX-Two: a\n\n",
        "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nX-Two: a\r\n\r\n",
    };
    for (const char *h : stored) {
        SCOPED_TRACE(h);
        ResponseRef r;
        fill(*r.p, h, "");
        EXPECT_EQ(r.p->statusCode(), 404);
        XString out;
        r.p->Header(out);
        const std::string text = out.getUtf8();
        EXPECT_NE(text.find("Content-Type: text/plain\r\nX-Two: a"), std::string::npos) << text;
        ASSERT_GE(text.size(), 2u);
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n') {
                EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at " << i;
            }
        }
    }
}

TEST(ClsHttpResponse, HeaderFieldLookUp)
{
    ResponseRef r;
    fill(*r.p, "HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nset-cookie: b=2\r\nETag: \"x\"\r\n\r\n", "");
    orvane::StringBuffer v;
    EXPECT_TRUE(r.p->getHeaderField("SET-COOKIE", v));
    EXPECT_STREQ(v.getString(), "a=1");
    v.setString("left over");
    EXPECT_FALSE(r.p->getHeaderField("Location", v));
    EXPECT_STREQ(v.getString(), "");
}

TEST(ClsHttpResponse, BodyAsUtf8)
{
    struct Case {
        const char *contentType;
        std::string body;
        std::string text;
    };
    const Case cases[] = {
        {"text/plain; charset=iso-8859-1", "caf\xe9", "caf\xc3\xa9"},
        {"text/plain; charset=utf-8", "caf\xc3\xa9", "caf\xc3\xa9"},
        {"application/json", "{\"k\":\"\xc3\xa9\"}", "{\"k\":\"\xc3\xa9\"}"},
        {"text/html", "\x80", "\xe2\x82\xac"},  // nothing declared: Windows-1252
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.contentType);
        ResponseRef r;
        fill(*r.p, std::string("HTTP/1.1 200 OK\r\nContent-Type: ") + c.contentType + "\r\n\r\n", c.body);
        XString str("stale");
        r.p->BodyStr(str);
        EXPECT_EQ(std::string(str.getUtf8()), c.text);

        XString appended("pre:");
        LogNull log;
        EXPECT_TRUE(r.p->getBodyUtf8(appended, log));
        EXPECT_EQ(std::string(appended.getUtf8()), "pre:" + c.text);

        // The conversion works on a copy: the bytes stay for a second read.
        DataBuffer raw;
        r.p->copyBody(raw);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(raw.getData()), raw.getSize()), c.body);
    }
}

TEST(ClsHttpResponse, DomainFromUrl)
{
    ResponseRef r;
    LogNull log;
    r.p->setDomainFromUrl("http://WWW.Example.org:8080/a/b?c=d", log);
    orvane::StringBuffer d;
    r.p->getDomain(d);
    EXPECT_STREQ(d.getString(), "www.example.org");

    for (const char *noHost : {"", "http://", "/just/a/path", "http:///x"}) {
        SCOPED_TRACE(noHost);
        r.p->setDomainFromUrl(noHost, log);
        r.p->getDomain(d);
        EXPECT_STREQ(d.getString(), "www.example.org");
    }
    r.p->setDomain("other.test");
    r.p->getDomain(d);
    EXPECT_STREQ(d.getString(), "other.test");
}
