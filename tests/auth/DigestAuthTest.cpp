// Digest answers: the RFC 2617 example, the challenge reader on quoted commas and qop lists,
// and a python3 fixture that recomputes every answer from the header it is sent.
#include "auth/DigestAuth.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/LogBase.h"
#include "foundation/_ovLogger.h"
#include "support/PythonPeer.h"
#include "support/TestSupport.h"

namespace {

constexpr const char *kRfcChallenge =
    "Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
    "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"";

std::string answer(const char *challenge, const char *cnonce, const char *method = "GET",
                   const char *uri = "/dir/index.html", bool *ok = nullptr)
{
    orvane::StringBuffer out;
    LogNull log;
    const bool r = calcDigestAuthHeaderWithCnonce("Mufasa", "Circle Of Life", method, uri, challenge, cnonce, out, log);
    if (ok)
        *ok = r;
    return out.getString();
}

// RFC 2617 section 3.5: the server offers qop="auth,auth-int"; the client answers auth.
TEST(DigestAuth, Rfc2617ExampleAnswersAuthFromTheQopList)
{
    bool ok = false;
    const std::string hdr = answer(kRfcChallenge, "0a4f113b", "GET", "/dir/index.html", &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(hdr, "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", "
                   "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", uri=\"/dir/index.html\", qop=auth, nc=00000001, "
                   "cnonce=\"0a4f113b\", response=\"6629fae49393a05397450978507c4ef1\", "
                   "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"");
}

TEST(DigestAuth, ResponseAndHa1Parts)
{
    unsigned char ha1[16];
    char resp[33];
    calcDigestHA1("MD5", "Mufasa", "testrealm@host.com", "Circle Of Life", "n", "c", ha1);
    calcDigestResponse(ha1, "dcd98b7102dd2f0e8b11d0f600bfb0c093", "00000001", "0a4f113b", "auth", "GET",
                       "/dir/index.html", resp);
    EXPECT_STREQ(resp, "6629fae49393a05397450978507c4ef1");
    EXPECT_EQ(testsupport::toHex(ha1, 16), "939e7578ed9e3c518a452acee763bce9");
}

// Quoted values are hashed and echoed exactly, commas and semicolons included.
TEST(DigestAuth, QuotedValuesKeepTheirCommas)
{
    DigestChallenge ch;
    ASSERT_TRUE(parseDigestChallenge(
        "Digest realm=\"a,b;c\", nonce=\"n,1\",opaque=\"o,p\" ,algorithm=MD5-sess, qop=\"auth-int, auth\"", ch));
    EXPECT_STREQ(ch.realm.getString(), "a,b;c");
    EXPECT_STREQ(ch.nonce.getString(), "n,1");
    EXPECT_STREQ(ch.opaque.getString(), "o,p");
    EXPECT_STREQ(ch.algorithm.getString(), "MD5-sess");
    EXPECT_STREQ(ch.qop.getString(), "auth-int, auth");

    const std::string hdr = answer("Digest realm=\"a,b\", nonce=\"n,1\", opaque=\"o,p\"", "01234567");
    EXPECT_NE(hdr.find("realm=\"a,b\""), std::string::npos) << hdr;
    EXPECT_NE(hdr.find("nonce=\"n,1\""), std::string::npos) << hdr;
    EXPECT_NE(hdr.find("opaque=\"o,p\""), std::string::npos) << hdr;
}

TEST(DigestAuth, ChallengeForms)
{
    struct Case {
        const char *challenge;
        const char *realm, *nonce, *qop, *algorithm;
    };
    const Case cases[] = {
        {"WWW-Authenticate: Digest realm=\"r\", nonce=\"n\"", "r", "n", "", ""},
        {"  Digest realm=r;nonce=n; qop=auth  ", "r", "n", "auth", ""},
        {"Digest realm=\"x\\\"y\", nonce=\"n\"", "x\\\"y", "n", "", ""},
        // The scheme word is a separator only as "Digest ": the glued first attribute is lost.
        {"digest realm=\"r\", nonce=\"n\"", "", "n", "", ""},
        {"Digest nonce=\"n\", realm=\"first\", realm=\"second\"", "first", "n", "", ""},
        {"Digest realm=\"unterminated, nonce=\"n\"", "unterminated, nonce=\"n", "", "", ""},
        {"", "", "", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.challenge);
        DigestChallenge ch;
        ASSERT_TRUE(parseDigestChallenge(c.challenge, ch));
        EXPECT_STREQ(ch.realm.getString(), c.realm);
        EXPECT_STREQ(ch.nonce.getString(), c.nonce);
        EXPECT_STREQ(ch.qop.getString(), c.qop);
        EXPECT_STREQ(ch.algorithm.getString(), c.algorithm);
    }
}

TEST(DigestAuth, QopChoice)
{
    struct Case {
        const char *list;
        bool ok;
        const char *chosen;
    };
    const Case cases[] = {{"", true, ""},
                          {"auth", true, "auth"},
                          {"AUTH", true, "AUTH"},
                          {"auth-int,auth", true, "auth"},
                          {" auth , auth-int", true, "auth"},
                          {"auth-int", false, ""},
                          {"authx", false, ""},
                          {"token", false, ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.list);
        orvane::StringBuffer list(c.list), chosen;
        EXPECT_EQ(chooseDigestQop(list, chosen), c.ok);
        EXPECT_STREQ(chosen.getString(), c.chosen);
    }
}

TEST(DigestAuth, UnsupportedQopFailsWithEmptyOutput)
{
    orvane::StringBuffer out("stale");
    _ovLogger log;
    EXPECT_FALSE(
        calcDigestAuthHeader("u", "p", "GET", "/", "Digest realm=\"r\", nonce=\"n\", qop=\"auth-int\"", out, log));
    EXPECT_EQ(out.length(), 0u);
    EXPECT_NE(testsupport::logText(log).find("Unsupported qop for HTTP digest authentication."), std::string::npos);
}

TEST(DigestAuth, HeaderShapeWithoutQopAndWithSessAlgorithm)
{
    // No qop: response = MD5(HA1:nonce:HA2), no qop, nc or cnonce.
    const std::string plain = answer("Digest realm=\"r\", nonce=\"n\"", "deadbeef");
    EXPECT_EQ(plain.find("qop="), std::string::npos);
    EXPECT_EQ(plain.find("cnonce="), std::string::npos);
    EXPECT_EQ(plain.find("algorithm="), std::string::npos);
    // The algorithm is echoed as received; md5-sess in any case changes HA1.
    const std::string sess = answer("Digest realm=\"r\", nonce=\"n\", algorithm=Md5-Sess, qop=auth", "deadbeef");
    const std::string md5 = answer("Digest realm=\"r\", nonce=\"n\", algorithm=MD5, qop=auth", "deadbeef");
    EXPECT_NE(sess.find("algorithm=\"Md5-Sess\""), std::string::npos) << sess;
    EXPECT_NE(md5.find("algorithm=\"MD5\", qop=auth, nc=00000001, cnonce=\"deadbeef\""), std::string::npos) << md5;
    EXPECT_NE(sess.substr(sess.find("response=")), md5.substr(md5.find("response=")));
}

TEST(DigestAuth, FreshClientNonceEachTime)
{
    orvane::StringBuffer a, b;
    LogNull log;
    ASSERT_TRUE(calcDigestAuthHeader("u", "p", "GET", "/", kRfcChallenge, a, log));
    ASSERT_TRUE(calcDigestAuthHeader("u", "p", "GET", "/", kRfcChallenge, b, log));
    EXPECT_FALSE(a.equalsSb(b));
    const std::string s = a.getString();
    const size_t at = s.find("cnonce=\"");
    ASSERT_NE(at, std::string::npos);
    const std::string cn = s.substr(at + 8, 8);
    EXPECT_EQ(cn.find_first_not_of("0123456789abcdef"), std::string::npos) << cn;
    EXPECT_EQ(s[at + 16], '"');
}

// The server side of RFC 2617 written independently in python3: it reads our header, checks
// the parameter order and recomputes the response from the password it knows.
constexpr const char *kVerifierScript = R"PY(
import hashlib, re, sys
def md5(s): return hashlib.md5(s.encode('latin-1')).hexdigest()
for line in sys.stdin.read().split('\n'):
    if not line: continue
    user, pw, method, hdr = line.split('\t')
    assert hdr.startswith('Digest ')
    pairs = re.findall(r'(\w+)=("((?:[^"\\]|\\.)*)"|[^,]*)(?:, |$)', hdr[7:])
    names = [p[0] for p in pairs]
    v = {p[0]: (p[2] if p[1].startswith('"') else p[1]) for p in pairs}
    order = ['username','realm','nonce','uri','algorithm','qop','nc','cnonce','response','opaque']
    ok = names == [n for n in order if n in names] and v['username'] == user
    ha1 = md5('%s:%s:%s' % (user, v['realm'], pw))
    if v.get('algorithm', 'MD5').lower() == 'md5-sess':
        ha1 = md5('%s:%s:%s' % (ha1, v['nonce'], v['cnonce']))
    ha2 = md5('%s:%s' % (method, v['uri']))
    if 'qop' in v:
        want = md5(':'.join([ha1, v['nonce'], v['nc'], v['cnonce'], v['qop'], ha2]))
    else:
        want = md5(':'.join([ha1, v['nonce'], ha2]))
    print('ok' if ok and want == v['response'] else 'bad %s %s' % (names, want))
)PY";

TEST(DigestAuth, Python3ServerAcceptsEveryAnswer)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 not found";
    struct Case {
        const char *user, *password, *method, *uri, *challenge;
    };
    const Case cases[] = {
        {"Mufasa", "Circle Of Life", "GET", "/dir/index.html", kRfcChallenge},
        {"alice", "s3cret", "POST", "/api?x=1&y=2", "Digest realm=\"x,y\", nonce=\"a,b,c\", qop=\"auth\""},
        {"bob", "", "PUT", "/", "Digest realm=\"r\", nonce=\"n\", opaque=\"o,1\", algorithm=\"MD5-sess\", qop=auth"},
        {"carol", "pw", "GET", "/plain", "Digest realm=\"legacy\", nonce=\"1234\""},
        {"dave", "pw", "DELETE", "/x", "Digest qop=\"auth-int,auth\", algorithm=md5-sess, realm=\"r\", nonce=\"n\""},
    };
    std::string input;
    std::vector<std::string> headers;
    for (const Case &c : cases) {
        orvane::StringBuffer out;
        LogNull log;
        ASSERT_TRUE(calcDigestAuthHeader(c.user, c.password, c.method, c.uri, c.challenge, out, log)) << c.challenge;
        headers.push_back(out.getString());
        input += std::string(c.user) + "\t" + c.password + "\t" + c.method + "\t" + out.getString() + "\n";
    }
    bool ok = false;
    const auto lines = pypeer::runLines(kVerifierScript, input, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], "ok") << headers[i];
}

}  // namespace
