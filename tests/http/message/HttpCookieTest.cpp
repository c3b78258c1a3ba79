// Set-Cookie parsing, the max-age rule, domain and path matching, and the Cookie header value
// of a jar. The python3 http.cookiejar comparison of whole set-and-send rounds is in
// CookieJarTest.cpp.
#include "http/message/HttpCookie.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/_ovLogger.h"
#include "services/DateParser.h"
#include "services/OrvaneSysTime.h"
#include "support/TestSupport.h"

namespace {

int64_t unixOf(const char *rfc822)
{
    OrvaneSysTime t;
    _ovLogger log;
    EXPECT_TRUE(_ovDateParser::parseRfc822Date(rfc822, t, log)) << rfc822;
    return t.toUnixTime64();
}

int64_t nowUnix()
{
    UnixTimeValue v;
    getCurrentGmtUnixTime(v);
    return v.seconds;
}

}  // namespace

TEST(HttpCookie, AttributesAreParsedAsSetCookieGivesThem)
{
    struct Case {
        const char *value;
        int version;
        const char *name, *val, *domain, *path;
        bool secure, httpOnly;
        int wantVersion;
    };
    const Case cases[] = {
        {"sid=abc; Path=/app; Secure; HttpOnly", 0, "sid", "abc", "", "/app", true, true, 0},
        {"  sid = abc ;path=\"/q\"", 0, "sid", "abc", "", "/q", false, false, 0},
        {"a=1; Domain=.WWW.Example.COM", 0, "a", "1", ".example.com", "", false, false, 0},
        {"a=1; domain=https://Shop.Example.com:8443", 0, "a", "1", "shop.example.com", "", false, false, 0},
        {"a=1; domain=.example.com", 0, "a", "1", ".example.com", "", false, false, 0},
        {"a=\"x;y\"; Path=/", 0, "a", "\"x;y\"", "", "/", false, false, 0},
        {"a=1; flag", 0, "flag", "", "", "", false, false, 0},
        {"a=1; Version=5", 1, "a", "1", "", "", false, false, 1},
        {"a=1; Version=\"1\"", 0, "a", "1", "", "", false, false, 1},
        {"a=1; Version=0", 1, "a", "1", "", "", false, false, 0},
        {"a=b=c; Comment=x; Port=\"80\"", 0, "a", "b=c", "", "", false, false, 0},
        {"a=1;;  ; SECURE", 0, "a", "1", "", "", true, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        _ovCookie k;
        _ovLogger log;
        k.loadFromValue(c.value, c.version, log);
        EXPECT_STREQ(k.m_name.getString(), c.name);
        EXPECT_STREQ(k.m_value.getString(), c.val);
        EXPECT_STREQ(k.m_domain.getString(), c.domain);
        EXPECT_STREQ(k.m_path.getString(), c.path);
        EXPECT_EQ(k.m_secure != 0, c.secure);
        EXPECT_EQ(k.m_httpOnly != 0, c.httpOnly);
        EXPECT_EQ(k.m_version, c.wantVersion);
    }
    // A second parse starts from nothing.
    _ovCookie k;
    _ovLogger log;
    k.loadFromValue("x=1; Secure; Path=/p; Domain=a.com; Expires=Wed, 01 Jan 2098 00:00:00 GMT", 0, log);
    k.loadFromValue("y=2", 0, log);
    EXPECT_STREQ(k.m_name.getString(), "y");
    EXPECT_EQ(k.m_secure, 0);
    EXPECT_EQ(k.m_path.length() + k.m_domain.length() + k.m_expire.length(), 0u);
}

// Regression: max-age used to be stored and ignored, so "Max-Age=0" (delete this cookie) kept
// the cookie alive and sent it again.
TEST(HttpCookie, MaxAgeDecidesExpiryOverExpires)
{
    struct Case {
        const char *value;
        bool expired;
        int64_t secondsLeft;  // checked when > 0
    };
    const Case cases[] = {
        {"a=1; Max-Age=0", true, 0},
        {"a=1; Max-Age=-30", true, 0},
        {"a=1; Expires=Wed, 01 Jan 2098 00:00:00 GMT; Max-Age=0", true, 0},
        {"a=1; Max-Age=0; Expires=Wed, 01 Jan 2098 00:00:00 GMT", true, 0},
        {"a=1; Expires=Thu, 01 Jan 2015 00:00:00 GMT; Max-Age=3600", false, 3600},
        {"a=1; Max-Age=86400; Expires=Thu, 01 Jan 2015 00:00:00 GMT", false, 86400},
        {"a=1; Max-Age=\"120\"", false, 120},
        {"a=1; Max-Age=soon; Expires=Thu, 01 Jan 2015 00:00:00 GMT", true, 0},  // bad max-age ignored
        {"a=1; Max-Age=1x", false, 0},  // ignored: no expiry at all
        {"a=1; Expires=Wed, 01 Jan 2098 00:00:00 GMT", false, 0},
        {"a=1", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        _ovCookie k;
        _ovLogger log;
        k.loadFromValue(c.value, 0, log);
        EXPECT_EQ(k.isExpired(log), c.expired) << k.m_expire.getString();
        if (c.secondsLeft > 0) {
            const int64_t left = unixOf(k.m_expire.getString()) - nowUnix();
            EXPECT_NEAR(double(left), double(c.secondsLeft), 5.0);
        }
    }
}

TEST(HttpCookie, DomainAndPathMatching)
{
    struct Case {
        const char *domain, *path, *reqDomain, *reqPath;
        bool match;
    };
    const Case cases[] = {
        {".example.com", "", "example.com", "/", true},
        {".example.com", "", "a.b.example.com", "/", true},
        {".example.com", "", "Example.COM:8080", "/", true},
        {"example.com", "", "example.com", "/", true},
        {"example.com", "", "www.example.com", "/", true},
        {"example.com", "", "badexample.com", "/", true},  // suffix test without a dot boundary, as designed
        {"example.com", "", "example.org", "/", false},
        {".example.com", "", "xample.com", "/", false},
        {"example.com", "/a", "example.com", "/a", true},
        {"example.com", "/a", "example.com", "/a/b", true},
        {"example.com", "/a", "example.com", "/ab", true},
        {"example.com", "/a", "example.com", "/b", false},
        {"example.com", "/a", "example.com", "/A", false},
        {"example.com", "/", "example.com", "/anything", true},
        {"example.com", "/a", "example.com", nullptr, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.domain) + " " + c.path + " vs " + c.reqDomain + " " +
                     (c.reqPath ? c.reqPath : "null"));
        _ovCookie k;
        k.setDomain(c.domain);
        k.m_path.setString(c.path);
        EXPECT_EQ(k.matches(c.reqDomain, c.reqPath), c.match);
    }
}

TEST(HttpCookie, HeaderValueSendsFirstOfEachNameAndSecureOnlyOverTls)
{
    _ovCookieJar jar;
    const char *rows[][4] = {
        {"example.com", "/", "a", "1"}, {"example.com", "/", "s", "secret"}, {"example.com", "/", "a", "2"},
        {"other.com", "/", "o", "x"},   {"example.com", "/x", "p", "3"},     {"example.com", "/", "A", "4"},
    };
    for (auto &r : rows) {
        _ovCookie *c = _ovCookie::createNew();
        c->setDomain(r[0]);
        c->m_path.setString(r[1]);
        c->setNameValue(r[2], r[3]);
        c->m_secure = std::string(r[2]) == "s";
        jar.addCookie(c);
    }
    _ovLogger log;
    orvane::StringBuffer out;
    jar.getCookieHeaderValue("example.com", false, "/", out, log);
    EXPECT_STREQ(out.getString(), "a=1; A=4");
    jar.getCookieHeaderValue("www.example.com", true, "/x/y", out, log);
    EXPECT_STREQ(out.getString(), "a=1; s=secret; p=3; A=4");
    jar.getCookieHeaderValue("nowhere.net", true, "/", out, log);
    EXPECT_STREQ(out.getString(), "");
}
