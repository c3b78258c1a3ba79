// Quick-request text pieces: the request line through a proxy and direct, the Host line,
// Basic credentials decoded by python3, the credential origin across redirects, and masking.
#include "http/client/HttpRequestAssembly.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/LogBase.h"
#include "support/PythonPeer.h"

using orvane::StringBuffer;

TEST(HttpRequestAssembly, StartLineTargets)
{
    struct Case {
        const char *host;
        int port;
        bool tls;
        const char *path;
        const char *query;
        const char *proxy;
        bool strict;
        const char *line;
    };
    const Case cases[] = {
        {"h.example", 8080, false, "/a b?x=1 2", nullptr, "proxy", false,
         "GET http://h.example:8080/a%20b?x=1+2 HTTP/1.1\r\n"},
        {"h.example", 80, false, "/p", nullptr, "proxy", false, "GET http://h.example/p HTTP/1.1\r\n"},
        {"h.example", 443, true, "p", nullptr, "proxy", false, "GET https://h.example/p HTTP/1.1\r\n"},
        {"h.example", 8080, false, "/p", nullptr, "", false, "GET /p HTTP/1.1\r\n"},
        {"h.example", 80, false, nullptr, nullptr, "", false, "GET / HTTP/1.1\r\n"},
        {"h.example", 80, false, "/p?a=1", "b=2", "", false, "GET /p?a=1&b=2 HTTP/1.1\r\n"},
        {"h.example", 80, false, "/p", "b=2", "", false, "GET /p?b=2 HTTP/1.1\r\n"},
        {"h.example", 80, false, "/a,b", nullptr, "", false, "GET /a,b HTTP/1.1\r\n"},
        {"h.example", 80, false, "/a,b", nullptr, "", true, "GET /a%2Cb HTTP/1.1\r\n"},
        // IPv6 literals are bracketed in the absolute form, or the last group reads as the port.
        {"::1", 8080, false, "/p", nullptr, "proxy", false, "GET http://[::1]:8080/p HTTP/1.1\r\n"},
        {"fe80::1", 443, true, "/p", nullptr, "proxy", false, "GET https://[fe80::1]/p HTTP/1.1\r\n"},
        {"[::1]", 80, false, "/p", nullptr, "proxy", false, "GET http://[::1]/p HTTP/1.1\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        LogNull log;
        StringBuffer line, target;
        genStartLineText("GET", "1.1", c.host, c.port, c.tls, c.path, c.query, c.proxy, c.strict, line, target, log);
        EXPECT_STREQ(line.getString(), c.line);
    }
}

TEST(HttpRequestAssembly, HostLineAndUrlFromParts)
{
    StringBuffer out, work;
    addHostHeader("WWW.Example.COM", 8080, out, work);
    addHostHeader("h", 443, out, work);
    EXPECT_STREQ(out.getString(), "Host: www.example.com:8080\r\nHost: h\r\n");
    StringBuffer url;
    buildUrlFromParts("h", true, 8443, "x", url);
    EXPECT_STREQ(url.getString(), "https://h:8443/x");
    buildUrlFromParts("h", false, 80, nullptr, url);
    EXPECT_STREQ(url.getString(), "http://h/");
}

TEST(HttpRequestAssembly, BasicCredentialsDecodeToLoginAndPassword)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 missing";
    StringBuffer out;
    appendBasicAuthLine("Authorization", "us\xc3\xa9r", "p:w", false, out);
    ASSERT_TRUE(out.beginsWith("Authorization: Basic "));
    std::string b64(out.getString() + 21);
    b64.resize(b64.size() - 2);
    bool ok = false;
    auto lines = pypeer::runLines("import sys,base64\nfor l in sys.stdin: print(base64.b64decode(l.strip()).hex())\n",
                                  b64 + "\n", &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(pypeer::fromHex(lines[0]), std::string("us\xc3\xa9r:p:w"));
}

TEST(HttpRequestAssembly, CredentialOriginIsSchemeHostAndPort)
{
    CredentialOrigin o;
    EXPECT_TRUE(o.matches("any", 1, false));  // unset: the first request sets it
    o.assign("Host.Example", 8080, false);
    EXPECT_TRUE(o.matches("host.example", 8080, false));
    EXPECT_FALSE(o.matches("host.example", 8081, false));
    EXPECT_FALSE(o.matches("host.example", 8080, true));
    EXPECT_FALSE(o.matches("127.0.0.2", 8080, false));
}

TEST(HttpRequestAssembly, MaskHidesOnlyCredentialValues)
{
    StringBuffer h;
    h.append("GET / HTTP/1.1\r\nauthorization: Basic dTpw\r\nAccept: */*\r\nProxy-Authorization: Basic eDp5\r\n"
             "X-Authorization-Hint: keep\r\n");
    maskAuthorizationLines(h);
    EXPECT_STREQ(h.getString(), "GET / HTTP/1.1\r\nauthorization: ****\r\nAccept: */*\r\nProxy-Authorization: ****\r\n"
                                "X-Authorization-Hint: keep\r\n");
}
