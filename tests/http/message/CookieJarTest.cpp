// Cookie jars through files and "memory": the document layout, name escapes, replace and
// delete on save, what loading drops, Set-Cookie collection from a response header, and whole
// set-then-send rounds against python3's http.cookiejar.
#include "http/message/CookieMgr.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "doc/xml/ClsXml.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/_ovHashMap.h"
#include "foundation/_ovLogger.h"
#include "http/message/HttpCookie.h"
#include "http/message/MimeHeader.h"
#include "services/ProgressEvent.h"
#include "services/ProgressMonitor.h"
#include "support/PythonPeer.h"
#include "support/TestSupport.h"

namespace {

struct Store {
    testsupport::TempDir dir;
    _ovHashMap map;
    std::string folder;  // "memory" or the temporary folder
    explicit Store(bool memory) : folder(memory ? "MeMoRy" : dir.path().string()) {}
    const char *cookieDir() const { return folder.c_str(); }
};

bool saveValue(Store &st, const char *setHost, const char *setCookie, _ovLogger &log)
{
    _ovCookie c;
    c.loadFromValue(setCookie, 0, log);
    if (c.m_domain.length() == 0)
        c.setDomain(setHost);
    return saveCookie(st.cookieDir(), &st.map, setHost, c, log, nullptr);
}

std::string send(Store &st, const char *host, bool tls, const char *path)
{
    _ovLogger log;
    _ovCookieJar *jar = loadCookieJar(st.cookieDir(), &st.map, host, path, log);
    if (!jar)
        return "-";
    orvane::StringBuffer out;
    jar->getCookieHeaderValue(host, tls, path, out, log);
    delete jar;
    return out.length() ? out.getString() : "-";
}

}  // namespace

TEST(CookieJar, FileNamesFollowTheBaseDomain)
{
    const std::pair<const char *, const char *> cases[] = {{"www.Example.com:8080", "example_com.xml"},
                                                           {".shop.example.co.uk", "example_co_uk.xml"},
                                                           {"http://a.b.example.org", "example_org.xml"},
                                                           {"localhost", "localhost.xml"}};
    for (auto &c : cases) {
        orvane::StringBuffer name;
        EXPECT_TRUE(CookieMgr::getCookieFilename(c.first, name)) << c.first;
        EXPECT_STREQ(name.getString(), c.second) << c.first;
    }
    orvane::StringBuffer name, path;
    EXPECT_FALSE(CookieMgr::getCookieFilename("  ", name));
    EXPECT_FALSE(CookieMgr::getCookieFilename(".", name));
    EXPECT_TRUE(CookieMgr::getCookieFilePath("/tmp/c\\", "example.com", path));
    EXPECT_STREQ(path.getString(), "/tmp/c\\example_com.xml");
    EXPECT_TRUE(CookieMgr::getCookieFilePath("/tmp/c", "example.com", path));
    EXPECT_STREQ(path.getString(), "/tmp/c/example_com.xml");
    _ovHashMap map;
    EXPECT_TRUE(cookieMemoryMode("memory", &map));
    EXPECT_TRUE(cookieMemoryMode("", &map));
    EXPECT_FALSE(cookieMemoryMode("memory", nullptr));
    EXPECT_FALSE(cookieMemoryMode("/tmp", &map));
}

TEST(CookieJar, RoundTripThroughFileAndMemory)
{
    for (bool memory : {false, true}) {
        SCOPED_TRACE(memory ? "memory" : "file");
        Store st(memory);
        _ovLogger log;
        ASSERT_TRUE(saveValue(st, "www.example.com", "sid=abc; Path=/; Secure; Priority=High", log))
            << testsupport::logText(log);
        ASSERT_TRUE(saveValue(st, "www.example.com", "we*ird|na%me[1]=v; Path=/", log));
        ASSERT_TRUE(saveValue(st, "www.example.com", "sid=new; Path=/; Secure", log));  // replaces in place
        ASSERT_TRUE(saveValue(st, "www.example.com", "t=1; Path=/app; Expires=Wed, 01 Jan 2098 00:00:00 GMT", log));
        EXPECT_EQ(send(st, "www.example.com", true, "/app/x"), "sid=new; we*ird|na%me[1]=v; t=1");
        EXPECT_EQ(send(st, "www.example.com", false, "/"), "we*ird|na%me[1]=v");
        EXPECT_EQ(send(st, "other.example.com", true, "/"), "-");  // host-only cookies of www.example.com
        EXPECT_EQ(send(st, "example.net", true, "/"), "-");

        // The document: one element per key, attributes as saved, the escaped name as child tag.
        ClsXml *doc = ClsXml::createNew();
        ASSERT_TRUE(GetDomainCookiesXml(st.cookieDir(), &st.map, "example.com", *doc, log));
        EXPECT_EQ(doc->numChildren(), 3);
        orvane::StringBuffer xml;
        doc->getXmlSb(true, xml);
        const std::string text = xml.getString();
        EXPECT_NE(text.find("key=\"www.example.com,/,sid\""), std::string::npos) << text;
        EXPECT_NE(text.find("secure=\"yes\""), std::string::npos) << text;
        EXPECT_EQ(text.find("priority"), std::string::npos) << text;  // removed by the replacing save
        EXPECT_NE(text.find("we__ASTERISK__ird__VERTBAR__na__PCT__me__LBRACK__1__RBRACK__"), std::string::npos) << text;
        doc->decRefCount();

        // An expired save removes the element; one for an absent key writes nothing.
        ASSERT_TRUE(saveValue(st, "www.example.com", "sid=x; Path=/; Max-Age=0", log));
        ASSERT_TRUE(saveValue(st, "www.example.com", "never=x; Path=/; Expires=Thu, 01 Jan 2015 00:00:00 GMT", log));
        EXPECT_EQ(send(st, "www.example.com", true, "/app"), "we*ird|na%me[1]=v; t=1");
        EXPECT_NE(testsupport::logText(log).find("Cookie is expired.  Not saving and will delete if already exists."),
                  std::string::npos);
    }
}

// A cookie name is a child tag in the jar; one that begins like a comment or declaration must
// neither vanish nor take the cookies after it along.
TEST(CookieJar, NamesThatLookLikeMarkupSurvive)
{
    for (bool memory : {false, true}) {
        SCOPED_TRACE(memory ? "memory" : "file");
        Store st(memory);
        _ovLogger log;
        ASSERT_TRUE(saveValue(st, "www.example.com", "!--=bang; Path=/", log));
        ASSERT_TRUE(saveValue(st, "www.example.com", "!DOCTYPE=d; Path=/", log));
        ASSERT_TRUE(saveValue(st, "www.example.com", "after=1; Path=/", log));
        EXPECT_EQ(send(st, "www.example.com", false, "/"), "!--=bang; !DOCTYPE=d; after=1");
    }
}

TEST(CookieJar, LoadingSkipsExpiredAndMalformedEntries)
{
    Store st(true);
    _ovLogger log;
    _ovLogger none;
    EXPECT_EQ(loadCookieJar(st.cookieDir(), &st.map, "example.com", "/", none), nullptr);
    EXPECT_NE(testsupport::logText(none).find("No cookies exist yet."), std::string::npos);
    // A document whose cookies are all expired or malformed gives no jar.
    orvane::StringBuffer key;
    CookieMgr::getCookieFilename("example.com", key);
    orvane::StringBuffer *doc = orvane::StringBuffer::createFromCString(
        "<cookies><cookie key=\"example.com,/,a\" v=\"0\" expire=\"Thu, 01 Jan 2015 00:00:00 GMT\"><a>1</a></cookie>"
        "<cookie key=\"example.com,/\" v=\"0\"><b>2</b></cookie>"
        "<cookie key=\",/,c\" v=\"0\"><c>3</c></cookie>"
        "<cookie key=\"example.com,/,d\" v=\"0\"/></cookies>");
    ASSERT_TRUE(st.map.hashInsertSb(key, doc));
    EXPECT_EQ(loadCookieJar(st.cookieDir(), &st.map, "example.com", "/", log), nullptr);
    // A file folder without the file says so and is not an error for the engine.
    Store files(false);
    _ovLogger flog;
    EXPECT_EQ(loadCookieJar(files.cookieDir(), &files.map, "example.com", "/", flog), nullptr);
    EXPECT_NE(testsupport::logText(flog).find("Cookie file does not yet exist. (this is not an error)"),
              std::string::npos);
}

TEST(CookieJar, SetCookieFieldsOfAResponse)
{
    MimeHeader h;
    h.addField("Set-Cookie", "a=1; Path=/", false);
    h.addField("Content-Type", "text/html", false);
    h.addField("set-cookie2", "b=2; Version=1", false);
    h.addField("Set-Cookie-Extra", "c=3", false);
    h.addField("Set-Cookie", "d=4; Domain=.Example.com", false);
    ExtPtrArray out;
    out.m_ownsObjects = true;
    _ovLogger log;
    getCookies(h, out, "WWW.Example.com:443", log);
    ASSERT_EQ(out.getSize(), 3);
    auto at = [&](int i) { return static_cast<_ovCookie *>(out.elementAt(i)); };
    EXPECT_STREQ(at(0)->m_name.getString(), "a");
    EXPECT_STREQ(at(0)->m_domain.getString(), "www.example.com");
    EXPECT_EQ(at(0)->m_version, 0);
    EXPECT_EQ(at(1)->m_version, 1);
    EXPECT_STREQ(at(2)->m_domain.getString(), ".example.com");
    ExtPtrArray dropped;
    dropped.m_ownsObjects = true;
    getCookies(h, dropped, nullptr, log);
    EXPECT_EQ(dropped.getSize(), 1);  // only the one with a Domain attribute
}

// Whole rounds: a response from one URL sets the cookie, a later request to another URL
// either carries it or not. Ours runs the real path (parse, save to the jar named by the
// setting host, load the jar of the request host, build the header); python3's CookieJar with
// its default policy is the peer. Rounds where the two differ by design are listed by name.
TEST(CookieJar, SetAndSendRoundsAgreeWithPythonCookiejar)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 not on PATH";
    struct Round {
        const char *setUrl, *setCookie, *requestUrl;
    };
    const Round rounds[] = {
        {"http://example.com/", "a=1", "http://example.com/x"},
        {"http://example.com/", "a=1", "http://www.example.com/x"},
        {"http://www.example.com/", "a=1; Domain=example.com", "http://example.com/"},
        {"http://www.example.com/", "a=1; Domain=.example.com", "http://shop.example.com/"},
        {"http://example.com/", "a=1; Path=/a", "http://example.com/a/b"},
        {"http://example.com/", "a=1; Path=/a", "http://example.com/b"},
        {"https://example.com/", "a=1; Secure", "http://example.com/"},
        {"https://example.com/", "a=1; Secure", "https://example.com/"},
        {"http://example.com/", "a=1; HttpOnly", "http://example.com/"},
        {"http://example.com/", "a=1; Max-Age=0", "http://example.com/"},
        {"http://example.com/", "a=1; Max-Age=-5; Expires=Wed, 01 Jan 2098 00:00:00 GMT", "http://example.com/"},
        {"http://example.com/", "a=1; Expires=Wed, 01 Jan 2098 00:00:00 GMT; Max-Age=0", "http://example.com/"},
        {"http://example.com/", "a=1; Expires=Thu, 01 Jan 2015 00:00:00 GMT; Max-Age=3600", "http://example.com/"},
        {"http://example.com/", "a=1; Expires=Thu, 01 Jan 2015 00:00:00 GMT", "http://example.com/"},
        {"http://example.com/", "a=1; Expires=Wed, 01 Jan 2098 00:00:00 GMT", "http://example.com/"},
        {"http://example.com/", "a=1; Domain=other.com", "http://other.com/"},
        {"http://example.com/", "a=1; Domain=other.com", "http://example.com/"},
        {"http://a.example.com/", "a=1; Domain=example.com", "http://b.example.com/"},
        {"http://example.com/", "a=1", "http://example.org/"},
        // Differences by design:
        {"http://example.com/", "a=1; Path=/a", "http://example.com/ab"},  // kPathPrefixWithoutSlashBoundary
        {"http://example.com/", "a=\"x;y\"", "http://example.com/"},  // kQuotedSemicolonStaysInValue
    };
    const std::map<int, std::string> knownDifferences = {
        {19, "a=1"},  // ours: a cookie path is a plain prefix of the request path
        {20, "a=\"x;y\""},  // ours: ';' inside double quotes does not end the value
    };
    std::string feed;
    for (const Round &r : rounds)
        feed += std::string(r.setUrl) + "\t" + r.setCookie + "\t" + r.requestUrl + "\n";
    bool ok = false;
    const auto theirs = pypeer::runLines(R"(
import sys, http.cookiejar, urllib.request, email
class Resp:
    def __init__(self, h): self._m = email.message_from_string('Set-Cookie: %s\n\n' % h)
    def info(self): return self._m
for line in sys.stdin:
    seturl, cookie, requrl = line.rstrip('\n').split('\t')
    jar = http.cookiejar.CookieJar()
    jar.extract_cookies(Resp(cookie), urllib.request.Request(seturl))
    r = urllib.request.Request(requrl)
    jar.add_cookie_header(r)
    print(r.get_header('Cookie') or '-')
)",
                                         feed, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(theirs.size(), std::size(rounds));
    auto hostOf = [](const std::string &url) {
        const size_t start = url.find("//") + 2;
        return url.substr(start, url.find('/', start) - start);
    };
    auto pathOf = [](const std::string &url) { return url.substr(url.find('/', url.find("//") + 2)); };
    for (size_t i = 0; i < std::size(rounds); ++i) {
        const Round &r = rounds[i];
        SCOPED_TRACE(std::string(r.setUrl) + " | " + r.setCookie + " | " + r.requestUrl);
        Store st(true);
        _ovLogger log;
        saveValue(st, hostOf(r.setUrl).c_str(), r.setCookie, log);
        const std::string ours = send(st, hostOf(r.requestUrl).c_str(),
                                      std::string(r.requestUrl).rfind("https", 0) == 0, pathOf(r.requestUrl).c_str());
        auto known = knownDifferences.find(int(i));
        if (known != knownDifferences.end()) {
            EXPECT_EQ(ours, known->second);
            EXPECT_NE(theirs[i], known->second);
        } else {
            EXPECT_EQ(ours, theirs[i]);
        }
    }
}

namespace {

class InfoSink : public ProgressEvent {
public:
    void ProgressInfo(const char *name, const char *value) override { infos.emplace_back(name, value); }
    std::vector<std::pair<std::string, std::string>> infos;
};

}  // namespace

TEST(CookieJar, SavingFiresTheSavingCookieEvent)
{
    InfoSink sink;
    ProgressMonitor pm(&sink, 0, 100, 0);
    Store st(true);
    _ovLogger log;
    _ovCookie c;
    c.loadFromValue("n=v<&>; Path=/p; Priority=Low", 0, log);
    c.setDomain("example.com");
    ASSERT_TRUE(saveCookie(st.cookieDir(), &st.map, "example.com", c, log, &pm));
    ASSERT_EQ(sink.infos.size(), 1u);
    EXPECT_EQ(sink.infos[0].first, "SavingCookie");
    ClsXml *xml = ClsXml::createNew();
    orvane::StringBuffer text(sink.infos[0].second.c_str());
    ASSERT_TRUE(xml->loadXml(text, false, log));
    EXPECT_TRUE(xml->tagEquals("SavingCookie"));
    const char *tags[] = {"CookieDir", "Name", "Value", "Domain", "Path", "Expire", "Priority"};
    const char *values[] = {"MeMoRy", "n", "v<&>", "example.com", "/p", "", "Low"};
    ASSERT_EQ(xml->numChildren(), 7);
    for (int i = 0; i < 7; ++i) {
        ClsXml *child = xml->GetChild(i);
        orvane::StringBuffer content;
        child->getContentSb(content);
        EXPECT_TRUE(child->tagEquals(tags[i])) << i;
        EXPECT_STREQ(content.getString(), values[i]) << i;
        child->decRefCount();
    }
    xml->decRefCount();
}
