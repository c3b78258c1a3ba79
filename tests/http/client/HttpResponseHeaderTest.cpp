// Status-line and header parsing, the proxy method choice, the cached form, redirect targets
// and the request header kept with credentials masked.
#include <gtest/gtest.h>

#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/_ovLogger.h"
#include "http/client/HttpResult.h"
#include "support/TestSupport.h"

namespace {

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

TEST(HttpResponseHeaderTest, StatusLineTable)
{
    struct Case {
        const char *text;
        bool ok;
        int status;
        const char *reason;
        const char *error;  // "" when none expected
    };
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\nA: b\r\n\r\n", true, 200, "OK", ""},
        {"HTTP/1.1 200 \r\n\r\n", true, 200, "", ""},
        {"HTTP/1.1 200\r\n\r\n", false, 200, "", "HTTP response header invalid (1)"},
        {"HTTP/1.1 200 OK", false, 200, "", "HTTP response header invalid (2)"},
        // Only HTTP/1.0 and HTTP/1.1 are read; a status is three digits from 100.
        {"HTTPS/1.1 301 Moved Permanently\r\n\r\n", false, 0, "", "Unsupported HTTP version"},
        {"HTTP/1.9 200 OK\r\n\r\n", false, 0, "", "Unsupported HTTP version"},
        {"HTTP/2 200 OK\r\n\r\n", false, 0, "", "Unsupported HTTP version"},
        {"HTTP/1.1 20 OK\r\n\r\n", false, 0, "", "not three digits from 100 to 999"},
        {"HTTP/1.1 099 OK\r\n\r\n", false, 0, "", "not three digits from 100 to 999"},
        {"HTTP/1.1 2000 OK\r\n\r\n", false, 0, "", "not three digits from 100 to 999"},
        {"HTTP/1.1 200x OK\r\n\r\n", false, 0, "", "not three digits from 100 to 999"},
        {"HTTP/1.1 999 Odd\r\n\r\n", true, 999, "Odd", ""},
        {"HTTP/1.0 100 Continue\r\n\r\n", true, 100, "Continue", ""},
        {"http/1.1 200 OK\r\n\r\n", false, 0, "", "Expected HTTP response start line to begin with \"HTTP\""},
        {"HTTP/1.1 abc OK\r\n\r\n", false, 0, "", "No valid integer status code found in HTTP response."},
        {"HTTP/1.1 404  Not Found  \r\n\r\n", true, 404, "Not Found", ""},
        // Only the space after the first one is looked for: a doubled first space keeps the code.
        {"HTTP/1.1  404 Not Found\r\n\r\n", true, 404, "404 Not Found", ""},
        // The second space is searched beyond the status line: the reason comes from a field.
        {"HTTP/1.1 200\r\nX-A: b c\r\n\r\n", true, 200, "b c", ""},
        {"HTTP/1.0 500 Oops\nServer: x\n\n", true, 500, "Oops", ""},
        // The reason ends at its own line end, not at a CR of a later line.
        {"HTTP/1.1 200 OK\nTransfer-Encoding: chunked\r\n\r\n", true, 200, "OK", ""},
        {"HTTP", false, 0, "", ""},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.text);
        HttpResponseHeader h;
        _ovLogger log;
        EXPECT_EQ(k.ok, h.setFromText(k.text, log));
        EXPECT_EQ(k.status, h.getStatusCode());
        if (k.ok) {
            orvane::StringBuffer reason;
            h.getStatusText(reason);
            EXPECT_STREQ(k.reason, reason.getString());
        }
        const std::string text = testsupport::logText(log);
        if (*k.error) {
            EXPECT_TRUE(has(text, k.error)) << text;
        }
    }
}

TEST(HttpResponseHeaderTest, ContentLengthAndFields)
{
    struct Case {
        const char *text;
        bool ok;
        bool has;
        int64_t length;
    };
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 123\r\n\r\n", true, true, 123},
        {"HTTP/1.1 200 OK\r\ncontent-length:   77\r\n\r\n", true, true, 77},
        {"HTTP/1.1 200 OK\nContent-Length: 9\n\n", true, true, 9},
        {"HTTP/1.1 200 OK\r\nContent-Length: 6000000000\r\n\r\n", true, true, 6000000000LL},
        {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n", true, true, INT64_MAX},
        {"HTTP/1.1 200 OK\r\nX-Content-Length: 5\r\n\r\n", true, false, 0},
        // Repeats of one value are one length; anything else is no framing at all.
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\n", true, true, 5},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5, 5\r\n\r\n", true, true, 5},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", false, false, 0},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5, 6\r\n\r\n", false, false, 0},
        {"HTTP/1.1 200 OK\r\nContent-Length: x\r\n\r\n", false, false, 0},
        {"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false, false, 0},
        {"HTTP/1.1 200 OK\r\nContent-Length: +5\r\n\r\n", false, false, 0},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5x\r\n\r\n", false, false, 0},
        {"HTTP/1.1 200 OK\r\nContent-Length:\r\n\r\n", false, false, 0},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5,\r\n\r\n", false, false, 0},
        // The body after the blank line is not the header's: a field-like line there is no field.
        {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nContent-Length: 4\r\n", true, true, 3},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.text);
        HttpResponseHeader h;
        _ovLogger log;
        ASSERT_EQ(k.ok, h.setFromText(k.text, log));
        EXPECT_EQ(k.has, h.hasContentLength());
        EXPECT_EQ(k.length, h.getContentLength());
        if (!k.ok) {
            EXPECT_TRUE(has(testsupport::logText(log), "Invalid Content-Length in the HTTP response header."));
        }
    }

    HttpResponseHeader h;
    _ovLogger log;
    ASSERT_TRUE(h.setFromText("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=ISO-8859-1\r\n"
                              "Set-Cookie: a=1\r\nX-Multi: one\r\nX-Multi: Two\r\n\r\nbody bytes",
                              log));
    orvane::StringBuffer v;
    h.getCharset(v);
    EXPECT_STREQ("ISO-8859-1", v.getString());
    EXPECT_TRUE(h.hasFieldWithValue("x-multi", "two"));
    EXPECT_TRUE(h.fieldValueMatches("CONTENT-TYPE", "text/*"));
    EXPECT_EQ(4, h.getNumFields());
    orvane::StringBuffer line;
    h.getStatusLine(line);
    EXPECT_STREQ("HTTP/1.1 200 OK", line.getString());

    // Mixed line ends: the field after an LF-only status line is a field, not part of the reason.
    HttpResponseHeader mixed;
    ASSERT_TRUE(mixed.setFromText("HTTP/1.1 200 OK\nTransfer-Encoding: chunked\r\n\r\n", log));
    EXPECT_TRUE(mixed.hasFieldWithValue("Transfer-Encoding", "chunked"));

    HttpResponseHeader copy;
    copy.copyFrom(h);
    EXPECT_EQ(200, copy.getStatusCode());
    EXPECT_TRUE(copy.hasField("Set-Cookie"));
}

TEST(HttpResponseHeaderTest, NulByteInTheHeaderBlockIsRefused)
{
    // The length field after the NUL must not vanish: the block is refused whole.
    const std::string withNul("HTTP/1.1 200 OK\r\nX-A: a\0b\r\nContent-Length: 11\r\n\r\nhello world", 60);
    DataBuffer bytes;
    bytes.append(withNul.data(), static_cast<uint32_t>(withNul.size()));
    HttpResponseHeader h;
    _ovLogger log;
    EXPECT_FALSE(h.setFromBytes(bytes, log));
    EXPECT_TRUE(has(testsupport::logText(log), "HTTP response header contains a NUL byte.")) << testsupport::logText(log);

    // A NUL in the body after the blank line is the body's business.
    const std::string bodyNul("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\na\0b", 41);
    DataBuffer ok;
    ok.append(bodyNul.data(), static_cast<uint32_t>(bodyNul.size()));
    _ovLogger log2;
    ASSERT_TRUE(h.setFromBytes(ok, log2)) << testsupport::logText(log2);
    EXPECT_EQ(3, h.getContentLength());
}

// An apostrophe is a token byte: the field stays itself and never frames the body as chunked.
TEST(HttpResponseHeaderTest, ApostropheNameIsNotTransferEncoding)
{
    const std::string text("HTTP/1.1 200 OK\r\nTransfer'Encoding: gzip, chunked\r\n\r\n");
    DataBuffer bytes;
    bytes.append(text.data(), static_cast<uint32_t>(text.size()));
    HttpResponseHeader h;
    LogNull log;
    ASSERT_TRUE(h.setFromBytes(bytes, log));
    orvane::StringBuffer te, own;
    EXPECT_FALSE(h.getHeaderField("Transfer-Encoding", te)) << te.getString();
    ASSERT_TRUE(h.getHeaderField("Transfer'Encoding", own));
    EXPECT_STREQ(own.getString(), "gzip, chunked");
}

TEST(HttpResponseHeaderTest, CachedHeaderIsA200WithoutStatusLine)
{
    HttpResponseHeader h;
    _ovLogger log;
    ASSERT_TRUE(h.setFromCachedHeader("ETag: \"x\"\r\nContent-Length: 12\r\n\r\n", log));
    EXPECT_EQ(200, h.getStatusCode());
    orvane::StringBuffer s;
    h.getStatusText(s);
    EXPECT_STREQ("200 OK", s.getString());
    orvane::StringBuffer line;
    h.getStatusLine(line);
    EXPECT_EQ(0u, line.length());
    EXPECT_EQ(12, h.getContentLength());
    EXPECT_FALSE(h.setFromCachedHeader(nullptr, log));
}

TEST(HttpResponseHeaderTest, ProxyAuthMethodPreference)
{
    struct Case {
        const char *fields;
        bool ok;
        const char *method;
    };
    const Case cases[] = {
        {"Proxy-Authenticate: Negotiate\r\nProxy-Authenticate: NTLM\r\n", true, "NTLM"},
        {"Proxy-Authenticate: Negotiate\r\nProxy-Authenticate: Basic realm=\"x\"\r\n", true, "Negotiate"},
        {"Proxy-Authenticate: kerberos\r\nProxy-Authenticate: basic\r\n", true, "Basic"},
        {"Proxy-Authenticate: Digest realm=\"r\"\r\nProxy-Authenticate: NTLM\r\n", true, "Digest realm=\"r\""},
        {"X: y\r\n", false, ""},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.fields);
        HttpResponseHeader h;
        _ovLogger log;
        ASSERT_TRUE(h.setFromText(("HTTP/1.1 407 Proxy\r\n" + std::string(k.fields) + "\r\n").c_str(), log));
        orvane::StringBuffer m;
        EXPECT_EQ(k.ok, h.getProxyAuthMethod(m));
        EXPECT_STREQ(k.method, m.getString());
    }
}

TEST(HttpResultTest, RedirectTargets)
{
    struct Case {
        const char *current;
        const char *location;
        const char *next;  // "" = failure
        const char *error;
    };
    const Case cases[] = {
        {"HTTPS://a.example/x", "//b.example/p", "https://b.example/p", ""},
        {"http://a.example/x", "//b.example/p", "http://b.example/p", ""},
        {"http://a.example/x/y", "HTTP://c.example/z", "HTTP://c.example/z", ""},
        {"http://a.example:8080/x/y", "/a b", "http://a.example:8080/a%20b", ""},
        {"http://a.example", "/a b", "http://a.example/a%20b", ""},
        {"http://a.example/dir/page", "other", "http://a.example/dir/other", ""},
        {"http://a.example/", "/Errors/PageNotFound.htm", "", "Redirect is a page-not-found error."},
        {"http://a.example/", "   ", "", "Location response header is empty."},
        // Only http and https are followed; other schemes are refused, not read as paths.
        {"http://a.example/", "file:///etc/passwd", "", "Redirect to a scheme other than http or https is refused."},
        {"http://a.example/", "ftp://b.example/f", "", "Redirect to a scheme other than http or https is refused."},
        {"http://a.example/", "Gopher://b.example/", "", "Redirect to a scheme other than http or https is refused."},
        {"https://a.example/", "javascript:alert(1)", "", "Redirect to a scheme other than http or https is refused."},
        {"http://a.example/", "https://b.example/s", "https://b.example/s", ""},
        {"http://a.example/d/", "p:q", "", "Redirect to a scheme other than http or https is refused."},
        {"http://a.example/d/", "./p:q", "http://a.example/d/p:q", ""},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.current) + " + " + k.location);
        HttpResult r;
        _ovLogger log;
        ASSERT_TRUE(r.m_header.setFromText(
            ("HTTP/1.1 302 Found\r\nLocation: " + std::string(k.location) + "\r\n\r\n").c_str(), log));
        orvane::StringBuffer loc, next;
        EXPECT_EQ(*k.next != 0, r.getRedirectUrl(k.current, loc, next, log));
        EXPECT_STREQ(k.next, next.getString());
        if (*k.error) {
            EXPECT_TRUE(has(testsupport::logText(log), k.error));
        }
    }
    HttpResult r;
    _ovLogger log;
    ASSERT_TRUE(r.m_header.setFromText("HTTP/1.1 302 Found\r\n\r\n", log));
    orvane::StringBuffer loc, next;
    EXPECT_FALSE(r.getRedirectUrl("http://a/", loc, next, log));
    EXPECT_TRUE(has(testsupport::logText(log), "No Location response header field for redirect."));
}

TEST(HttpResultTest, ResetKeepsRedirectFactsClearDropsThem)
{
    HttpResult r;
    _ovLogger log;
    r.m_header.setFromText("HTTP/1.1 301 Moved\r\nConnection: Close \r\n\r\n", log);
    EXPECT_TRUE(r.hasConnectionClose());
    r.m_redirected = true;
    r.m_fromCache = true;
    r.m_finalRedirectUrl.setString("http://x/");
    r.reset();
    EXPECT_EQ(0, r.m_header.getStatusCode());
    EXPECT_FALSE(r.m_fromCache);
    EXPECT_TRUE(r.m_redirected);
    EXPECT_STREQ("http://x/", r.m_finalRedirectUrl.getString());
    r.clear();
    EXPECT_FALSE(r.m_redirected);
    EXPECT_EQ(0u, r.m_finalRedirectUrl.length());
}

TEST(HttpResultTest, RequestHeaderKeptWithCredentialsMasked)
{
    HttpResult r;
    r.setRequestHeader("GET / HTTP/1.1\r\nHost: h\r\nAuthorization: Basic dXNlcjpwYXNz\r\n"
                       "proxy-authorization: Bearer secret-token\r\nX-Authorization-Note: visible\r\n\r\n");
    const std::string kept = r.m_requestHeader.getString();
    EXPECT_FALSE(has(kept, "dXNlcjpwYXNz"));
    EXPECT_FALSE(has(kept, "secret-token"));
    EXPECT_TRUE(has(kept, "Authorization: ****"));
    EXPECT_TRUE(has(kept, "X-Authorization-Note: visible"));
    EXPECT_TRUE(has(kept, "Host: h\r\n"));
}

}  // namespace
