// Address splitting, loading, relative references and base domains, compared with python3's
// urllib.parse (urlsplit, urljoin). Where our rules differ on purpose the row names the rule,
// and the test checks both our result and that python really answers otherwise.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/LogBase.h"
#include "http/message/UrlObject.h"
#include "support/PythonPeer.h"

using orvane::StringBuffer;

namespace {

std::string str(const StringBuffer &sb) { return std::string(sb.getString(), sb.length()); }

constexpr const char *kRefused = "refused";

// host|port|login|password|path|query|fragment|ipv6, or kRefused
std::string crack(const std::string &url)
{
    StringBuffer host, login, password, path, query, fragment;
    int port = -1;
    bool ipv6 = true;
    if (!OrvaneUrl::crackUrl(url.c_str(), host, port, login, password, path, query, fragment, ipv6, nullptr))
        return kRefused;
    return str(host) + "|" + std::to_string(port) + "|" + str(login) + "|" + str(password) + "|" + str(path) + "|" +
           str(query) + "|" + str(fragment) + "|" + (ipv6 ? "1" : "0");
}

// Our own rules where urllib.parse answers otherwise.
constexpr const char *kRootPath = "empty path reads as '/'";
constexpr const char *kUserWithoutColon = "user info without ':' sets no login";
constexpr const char *kLastHash = "the last '#' starts the fragment";
constexpr const char *kHashBeforeAmpersand = "a '#' followed by '&' stays in the query";
constexpr const char *kPortZero = "port 0 names no server: refused";
constexpr const char *kNoScheme = "text without a scheme is host and path";
constexpr const char *kDropsBaseQuery = "the base query never survives";
constexpr const char *kDotSegmentsMidPathOnly = "only '/./' and '/../' with a '/' after them are removed";

struct CrackCase {
    const char *url;
    const char *ours;
    const char *rule;  // null: python3 urlsplit agrees
};

const CrackCase kCrackCases[] = {
    {"http://example.com/a/b?x=1&y=2#top", "example.com|80|||/a/b|x=1&y=2|top|0", nullptr},
    {"HTTPS://User:Secret@WWW.Example.COM:8443/p;q?z#f", "www.example.com|8443|User|Secret|/p;q|z|f|0", nullptr},
    {"https://host.example/", "host.example|443|||/|||0", nullptr},
    {"http://[2001:db8::1]:8080/x", "2001:db8::1|8080|||/x|||1", nullptr},
    {"https://[::1]/", "::1|443|||/|||1", nullptr},
    {"http://h:65535/", "h|65535|||/|||0", nullptr},
    {"http://h:81/a/../b/./c", "h|81|||/a/../b/./c|||0", nullptr},
    {"http://u:p@h/x@y", "h|80|u|p|/x@y|||0", nullptr},
    {"http://u:p@h:99", "h|99|u|p|/|||0", kRootPath},
    {"http://host?q=1", "host|80|||/|q=1||0", kRootPath},
    {"http://host?q=/a/b", "host|80|||/|q=/a/b||0", kRootPath},
    {"http://host:8080", "host|8080|||/|||0", kRootPath},
    {"http://host", "host|80|||/|||0", kRootPath},
    {"http://user@h/x", "h|80|||/x|||0", kUserWithoutColon},
    {"http://h/p#a#b", "h|80|||/p#a||b|0", kLastHash},
    {"http://h/p?q#a#b", "h|80|||/p|q#a|b|0", kLastHash},
    {"http://h/p?a#b&c", "h|80|||/p|a#b&c||0", kHashBeforeAmpersand},
    // A port is 1 to 65535 in digits alone; python refuses the others too (its port is "ERR").
    {"http://h:0/", kRefused, kPortZero},
    {"http://h:abc/", kRefused, nullptr},
    {"http://h:8080x/", kRefused, nullptr},
    {"https://h:99999/", kRefused, nullptr},
    {"http://h:65616/", kRefused, nullptr},
    {"http://h:+80/", kRefused, nullptr},
    {"http://h:80 /", kRefused, nullptr},
    {"http://h:/p", "h|80|||/p|||0", nullptr},
    {"ws://h/s", "h|80|||/s|||0", nullptr},
    {"wss://h/s", "h|443|||/s|||0", nullptr},
    {"example.com/dir/file.txt", "example.com|80|||/dir/file.txt|||0", kNoScheme},
};

}  // namespace

TEST(CrackUrl, TableAgainstPythonUrlsplit)
{
    std::string table;
    for (const CrackCase &c : kCrackCases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(crack(c.url), c.ours);
        table += std::string(c.url) + "\n";
    }
    if (!pypeer::available())
        GTEST_SKIP() << "python3 not found";
    const std::string script = R"(
import sys
from urllib.parse import urlsplit
for line in sys.stdin:
    u = line.rstrip('\n')
    s = urlsplit(u)
    try:
        port = s.port
    except ValueError:
        port = 'ERR'
    default = 443 if s.scheme in ('https', 'wss') else 80
    if port is None:
        port = default
    print('|'.join([s.hostname or '', str(port), s.username or '', s.password or '',
                    s.path or '/', s.query, s.fragment, '1' if '[' in s.netloc else '0']))
)";
    bool ok = false;
    const auto lines = pypeer::runLines(script, table, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), std::size(kCrackCases));
    for (size_t i = 0; i < lines.size(); ++i) {
        const CrackCase &c = kCrackCases[i];
        SCOPED_TRACE(c.url);
        if (c.rule == nullptr && std::string(c.ours) == kRefused)
            EXPECT_NE(lines[i].find("|ERR|"), std::string::npos) << lines[i];
        else if (c.rule == nullptr || c.rule == kRootPath)
            EXPECT_EQ(lines[i], c.ours);  // python's empty path is compared as "/"
        else
            EXPECT_NE(lines[i], c.ours) << "python now agrees; drop the rule: " << c.rule;
    }
}

TEST(CrackUrl, OddInputsNeverFail)
{
    EXPECT_EQ(crack(""), "|80|||/|||0");
    EXPECT_EQ(crack("file:///C:/dir/f.txt"), "|80|||/dir/f.txt|||0");
    EXPECT_EQ(crack("http://a b.com/x"), "a|80|||/x|||0");
    EXPECT_EQ(crack("http://[::1"), kRefused);  // unclosed literal: its colons read as a bad port
    EXPECT_EQ(crack("http://h#frag"), "h|80|||/||frag|0");
    StringBuffer h, l, p, pa, q, f;
    int port;
    bool v6;
    EXPECT_FALSE(OrvaneUrl::crackUrl(nullptr, h, port, l, p, pa, q, f, v6, nullptr));
}

TEST(UrlObject, LoadKeepsNoCredentialsAndChecksTheHost)
{
    LogNull log;
    UrlObject u;
    ASSERT_TRUE(urlObject_loadUrl(u, "  https://bob:pa55@Example.com/a b?x=1#f  ", log));
    EXPECT_EQ(str(u.getAddress()), "https://Example.com/a%20b?x=1#f");
    EXPECT_EQ(str(u.getHost()), "example.com");
    EXPECT_EQ(u.getPort(), 443);
    EXPECT_TRUE(u.isTls());
    EXPECT_EQ(str(u.getLogin()), "bob");
    EXPECT_EQ(str(u.getPassword()), "pa55");
    StringBuffer pq;
    u.getPathWithQuery(pq);
    EXPECT_EQ(str(pq), "/a%20b?x=1");

    ASSERT_TRUE(urlObject_loadUrl(u, "wss://h", log));
    EXPECT_EQ(u.getPort(), 443);
    EXPECT_FALSE(u.isTls());
    EXPECT_EQ(str(u.getPath()), "/");
    EXPECT_EQ(u.getPassword().length(), 0u);

    for (const char *bad : {"http:///path", "", "http://:80/"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(urlObject_loadUrl(u, bad, log));
    }
    EXPECT_FALSE(urlObject_loadUrl(u, nullptr, log));
}

// Caller text with line breaks never yields a host, path or query that would add a line to a
// request: tabs and line breaks are dropped on load, and a host stops at a control byte.
TEST(UrlObject, LineBreaksNeverReachTheParts)
{
    LogNull log;
    UrlObject u;
    ASSERT_TRUE(urlObject_loadUrl(u, "http://evil.example\r\nInjected/a\r\nX: 2?q=\n1", log));
    EXPECT_EQ(str(u.getHost()), "evil.exampleinjected");
    StringBuffer pq;
    u.getPathWithQuery(pq);
    EXPECT_EQ(str(pq), "/aX:%202?q=1");
    // A field's colon after the host reads as a port that is no number: refused.
    EXPECT_FALSE(urlObject_loadUrl(u, "http://evil.example\r\nInjected: 1/a", log));
    EXPECT_EQ(crack("http://evil.example\r\nX-Injected/p"), "evil.example|80|||/p|||0");
}

TEST(ResolveRelativeUrl, TableAgainstPythonUrljoin)
{
    struct Case {
        const char *base, *ref, *ours, *rule;
    } cases[] = {
        {"http://a/b/c/d;p?q", "g", "http://a/b/c/g", nullptr},
        {"http://a/b/c/d;p?q", "./g", "http://a/b/c/g", nullptr},
        {"http://a/b/c/d;p?q", "g/", "http://a/b/c/g/", nullptr},
        {"http://a/b/c/d;p?q", "/g", "http://a/g", nullptr},
        {"http://a/b/c/d;p?q", "g?y", "http://a/b/c/g?y", nullptr},
        {"http://a/b/c/d;p?q", "../g", "http://a/b/g", nullptr},
        {"http://a/b/c/d;p?q", "../../g", "http://a/g", nullptr},
        {"http://a/b/c/d;p?q", "../../../g", "http://a/g", nullptr},
        {"https://a:8443/b/c", "d", "https://a:8443/b/d", nullptr},
        {"https://a:443/b/c", "d", "https://a/b/d", "a default port is not written"},
        {"http://u:p@a:81/b/c?q#f", "d", "http://a:81/b/d", "user info is dropped"},
        {"http://[::1]:8080/x/y", "z", "http://[::1]:8080/x/z", nullptr},
        {"http://a/b/c/d;p?q", "HTTPS://other/x", "HTTPS://other/x", nullptr},
        {"http://a/b/c/d;p?q", "?y", "http://a/b/c/?y", kDropsBaseQuery},
        {"http://a/b/c/d;p?q", "..", "http://a/b/c/..", kDotSegmentsMidPathOnly},
        {"http://a/b/c/d;p?q", "", "http://a/b/c/d;p?q", nullptr},
        {"", "x/y", "x/y", nullptr},
    };
    std::string table;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.ref);
        LogNull log;
        StringBuffer out("stale");
        EXPECT_TRUE(resolveRelativeUrl(c.base, c.ref, out, log));
        EXPECT_EQ(str(out), c.ours);
        table += std::string(c.base) + "\t" + c.ref + "\n";
    }
    if (!pypeer::available())
        GTEST_SKIP() << "python3 not found";
    bool ok = false;
    const auto lines = pypeer::runLines(R"(
import sys
from urllib.parse import urljoin
for line in sys.stdin:
    base, ref = line.rstrip('\n').split('\t')
    print(urljoin(base, ref))
)",
                                        table, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(std::string(cases[i].base) + " + " + cases[i].ref);
        if (cases[i].rule)
            EXPECT_NE(lines[i], cases[i].ours) << "python now agrees; drop the rule: " << cases[i].rule;
        else
            EXPECT_EQ(lines[i], cases[i].ours);
    }
}

TEST(RemoveDotSegments, StopsAtTheSchemeSlashes)
{
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"http://a/b/./c/./d", "http://a/b/c/d"},
        {"http://a/b/././c", "http://a/b/c"},
        {"http://a/b/c/../d", "http://a/b/d"},
        {"http://a/b/c/../../../../d", "http://a/d"},
        {"/../x", "/x"},
        {"http://a/b/..", "http://a/b/.."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        StringBuffer sb(c.in);
        removeDotSegments(sb);
        EXPECT_EQ(str(sb), c.out);
    }
}

TEST(GetBaseDomain, Rules)
{
    struct Case {
        const char *host, *base;
    } cases[] = {
        {"localhost", "localhost"},
        {"example.com", "example.com"},
        {"www.example.com", "example.com"},
        {"a.b.www.example.com", "example.com"},
        {" www.example.com:443 ", "example.com:443"},
        {"www.example.com?x", "example.com"},
        {"www.example.co.uk", "example.co.uk"},
        {"shop.example.com.au", "example.com.au"},
        {"x.agency.gov.uk", "agency.gov.uk"},
        {"x.agency.gov", "agency.gov"},
        {"myblog.blogspot.com", "myblog.blogspot.com"},
        {"a.myblog.blogspot.com", "blogspot.com"},
        {"www.example.bj.cn", "example.bj.cn"},
        {"www.example.com.cn", "example.com.cn"},
        {"www.city.ca.us", "city.ca.us"},
        {"city.ca.us", "city.ca.us"},
        {"www.example.co.us", "example.co.us"},
        {"www.agency.fed.us", "agency.fed.us"},
        {"192.168.1.20", "1.20"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.host);
        StringBuffer out("stale");
        getBaseDomain(c.host, out);
        EXPECT_EQ(str(out), c.base);
    }
}
