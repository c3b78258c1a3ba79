// Signing requests as the wire shows them: HTTP message signatures recomputed by python3 hmac
// from the bytes a recording peer received (quick and full requests), the two-factor API's
// HMAC-SHA1 Basic line and the payment API's fields (reached through a plain HTTP proxy, which
// is the recording peer), and the OAuth 1.0a verifier left out for the social-network host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "foundation/_ovLogger.h"
#include "http/client/HttpAuthSignature.h"
#include "http/client/HttpConnPool.h"
#include "http/client/HttpControl.h"
#include "http/client/HttpEngine.h"
#include "http/client/HttpResult.h"
#include "http/client/RecordingPeer.h"
#include "http/message/MimeHeader.h"
#include "http/message/_ovHttpRequest.h"
#include "net/SocketParams.h"
#include "net/_clsTcp.h"
#include "support/PythonPeer.h"
#include "support/TestSupport.h"

namespace {

using recordingpeer::peer;

struct Engine {
    HttpControl opts;
    _clsTls settings;
    HttpConnPool pool;
    HttpResult result;
    DataBuffer body;
    _ovLogger log;

    bool get(const std::string &url)
    {
        SocketParams sp(nullptr);
        result.clear();
        return retryAfterLostConnectionDiscovered3(url.c_str(), pool, "GET", opts, settings, body, result, sp, log);
    }
    bool getPath(const std::string &path) { return get("http://127.0.0.1:" + std::to_string(peer().port) + path); }
    bool send(_ovHttpRequest &req, const char *host, int port)
    {
        SocketParams sp(nullptr);
        result.clear();
        return retryAfterLostConnectionDiscovered2(pool, opts, settings, host, port, false, false, req, result, body,
                                                   sp, log);
    }
    // Sends everything to the recording peer as an HTTP proxy.
    void viaPeerProxy()
    {
        settings.m_httpProxyHost.setString("127.0.0.1");
        settings.m_httpProxyPort = static_cast<uint32_t>(peer().port);
    }
    void setPassword(const char *pw)
    {
        orvane::StringBuffer p(pw);
        opts.setPassword(p, log);
    }
    std::string logText()
    {
        orvane::StringBuffer t;
        log.getLogText(t);
        return t.getString();
    }
};

// The value of the first field with that name in a raw request, "" when absent.
std::string fieldOf(const std::string &raw, const std::string &name)
{
    const std::string head = raw.substr(0, raw.find("\r\n\r\n"));
    size_t at = 0;
    while ((at = head.find("\r\n", at)) != std::string::npos) {
        at += 2;
        const size_t end = head.find("\r\n", at);
        const std::string line = head.substr(at, end == std::string::npos ? std::string::npos : end - at);
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string k = line.substr(0, colon);
            for (char &c : k)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (k == name)
                return line.substr(line.find_first_not_of(' ', colon + 1));
        }
    }
    return "";
}

size_t countOf(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Rebuilds the text to sign from the received request and checks the Signature value:
// input per line "hex(request)\tkey\tentries"; prints "ok" or what differs.
const char *const kSignatureCheck = R"PY(
import sys, hmac, hashlib, base64, re
for line in sys.stdin:
    hexraw, key, entries = line.rstrip('\n').split('\t')
    raw = bytes.fromhex(hexraw)
    head, _, body = raw.partition(b'\r\n\r\n')
    lines = head.decode('latin-1').split('\r\n')
    method, target = lines[0].split(' ')[:2]
    fields = {}
    for l in lines[1:]:
        k, _, v = l.partition(':')
        fields.setdefault(k.strip().lower(), v.strip())
    p = dict(re.findall(r'(\w+)="([^"]*)"', fields.get('authorization', '')))
    algs = {'hmac-sha256': hashlib.sha256, 'hmac-sha384': hashlib.sha384, 'hmac-sha512': hashlib.sha512}
    if not fields.get('authorization', '').startswith('Signature ') or p.get('algorithm') not in algs:
        print('bad authorization: ' + fields.get('authorization', '-')); continue
    text, listed = b'', []
    for e in entries.split(' '):
        if e == '(body)':
            text += body if body.endswith(b'\n') else body + b'\n'; continue
        listed.append(e)
        if e == '(request-target)':
            text += ('(request-target): %s %s\n' % (method.lower(), target)).encode('latin-1')
        else:
            text += ('%s: %s\n' % (e, fields.get(e, '<missing>'))).encode('latin-1')
    text = text[:-1]
    want = base64.b64encode(hmac.new(key.encode(), text, algs[p['algorithm']]).digest()).decode()
    if p.get('keyId') != 'key-1': print('bad keyId ' + p.get('keyId', '-'))
    elif p.get('headers') != ' '.join(listed): print('bad headers ' + p.get('headers', '-'))
    elif p.get('signature') != want: print('bad signature for ' + repr(text))
    else: print('ok')
)PY";

class RequestSigning : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (peer().port == 0)
            GTEST_SKIP() << "python3 recording peer did not start";
    }
};

}  // namespace

TEST_F(RequestSigning, MessageSignaturesRecomputedByPython)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 not found";
    struct Case {
        const char *name;
        const char *settings;
        const char *entries;  // what the peer must sign, in order
        bool full;
    };
    const Case cases[] = {
        {"quick, array of names, auto Date",
         R"J({"keyId":"key-1","algorithm":"HMAC-SHA256","hmacKey":"k256","headers":["(request-target)","Host","date","x-custom"]})J",
         "(request-target) host date x-custom", false},
        {"quick, names in one text, SHA-512",
         R"J({"keyId":"key-1","algorithm":"hmac-sha512","hmacKey":"k512","headers":"(request-target) host"})J",
         "(request-target) host", false},
        {"full POST with body, SHA-384",
         R"J({"keyId":"key-1","algorithm":"hmac-sha384","hmacKey":"k384","headers":["(request-target)","host","content-type","content-length","(body)"]})J",
         "(request-target) host content-type content-length (body)", true},
        {"full POST, empty key", R"J({"keyId":"key-1","algorithm":"hmac-sha256","headers":["(body)","x-custom"]})J",
         "(body) x-custom", true},
    };
    std::string input;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Engine e;
        e.opts.m_authSignature.setFromUtf8(c.settings);
        e.opts.m_requestHeader.addField("X-Custom", "v 1");
        if (c.full) {
            _ovHttpRequest req;
            req.setRequestVerb("POST");
            req.setPath("/sig/full?a=1");
            req.setHeaderField("Content-Type", "text/plain", false);
            req.setHeaderField("X-Custom", "v 1", false);
            req.setBodyFromString("line one\nline two");
            ASSERT_TRUE(e.send(req, "127.0.0.1", peer().port)) << e.logText();
        } else {
            ASSERT_TRUE(e.getPath("/sig/quick?q=a%20b")) << e.logText();
        }
        EXPECT_EQ(e.result.m_header.getStatusCode(), 200);
        const std::string raw = peer().last();
        const std::string settings(c.settings);
        const std::string key = settings.find("k256") != std::string::npos   ? "k256"
                                : settings.find("k512") != std::string::npos ? "k512"
                                : settings.find("k384") != std::string::npos ? "k384"
                                                                             : "";
        input += pypeer::toHex(raw) + "\t" + key + "\t" + c.entries + "\n";
    }
    bool ok = false;
    const std::vector<std::string> lines = pypeer::runLines(kSignatureCheck, input, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], "ok") << cases[i].name;
}

TEST_F(RequestSigning, SignatureDateIsAddedOnceAndReused)
{
    Engine e;
    e.opts.m_authSignature.setFromUtf8(
        R"J({"keyId":"key-1","algorithm":"hmac-sha256","hmacKey":"k","headers":["date"]})J");
    ASSERT_TRUE(e.getPath("/sig/one"));
    const std::string first = fieldOf(peer().last(), "date");
    ASSERT_FALSE(first.empty());
    orvane::StringBuffer kept;
    ASSERT_TRUE(e.opts.m_requestHeader.getFieldValue("Date", kept));
    EXPECT_EQ(first, kept.getString());
    ASSERT_TRUE(e.getPath("/sig/two"));
    EXPECT_EQ(fieldOf(peer().last(), "date"), first);
    EXPECT_EQ(countOf(peer().last(), "\r\nDate:"), 1u);
}

TEST_F(RequestSigning, SignatureSettingsErrorsFailTheRequest)
{
    struct Case {
        const char *settings;
        const char *error;  // null: fails without a message of its own
    };
    const Case cases[] = {
        {"not json", nullptr},
        {R"J({"algorithm":"hmac-sha256","headers":["host"]})J", "Missing keyId"},
        {R"J({"keyId":"k","headers":["host"]})J", "Missing algorithm"},
        {R"J({"keyId":"k","algorithm":"rsa-sha256","headers":["host"]})J",
         "HTTP Signature algorithm not yet supported."},
        {R"J({"keyId":"k","algorithm":"hmac-sha256","headers":["x-absent"]})J",
         "Header needed for HTTP Signature not present."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.settings);
        _ovLogger log;
        MimeHeader fields;
        orvane::StringBuffer out;
        EXPECT_FALSE(addAuthSignatureHeader(c.settings, "/", "GET", 0, "h", nullptr, fields, nullptr, 0, out, log));
        EXPECT_EQ(out.length(), 0u);
        orvane::StringBuffer text;
        log.getLogText(text);
        if (c.error) {
            EXPECT_NE(std::string(text.getString()).find(c.error), std::string::npos) << text.getString();
        }
    }
    // Through the engine the request is not sent at all.
    Engine e;
    e.opts.m_authSignature.setFromUtf8(R"J({"algorithm":"hmac-sha256"})J");
    const int before = peer().count();
    EXPECT_FALSE(e.getPath("/sig/never"));
    EXPECT_EQ(peer().count(), before);
    EXPECT_NE(e.logText().find("Failed to build request header."), std::string::npos);
}

TEST_F(RequestSigning, BearerTokenOutranksTheSignature)
{
    Engine e;
    e.opts.m_authSignature.setFromUtf8(R"J({"keyId":"k","algorithm":"hmac-sha256","headers":["host"]})J");
    e.opts.m_bearerToken.setFromUtf8("tok");
    ASSERT_TRUE(e.getPath("/sig/bearer"));
    EXPECT_EQ(fieldOf(peer().last(), "authorization"), "Bearer tok");
}

// The two-factor API: Date and a Basic line whose password is the HMAC-SHA1 of the canonical
// text under the secret; recomputed by python3 from the received bytes.
TEST_F(RequestSigning, TwoFactorHostSignsWithHmacSha1)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 not found";
    const char *const check = R"PY(
import sys, hmac, hashlib, base64, urllib.parse
for line in sys.stdin:
    hexraw, host, path, query = (line.rstrip('\n').split('\t') + [''])[:4]
    raw = bytes.fromhex(hexraw)
    head = raw.partition(b'\r\n\r\n')[0].decode('latin-1').split('\r\n')
    method = head[0].split(' ')[0]
    f = {}
    for l in head[1:]:
        k, _, v = l.partition(':'); f.setdefault(k.strip().lower(), v.strip())
    q = '&'.join('%s=%s' % (urllib.parse.quote(k, safe='-_.~'), urllib.parse.quote(v, safe='-_.~'))
                 for k, v in sorted(urllib.parse.parse_qsl(query, keep_blank_values=True)))
    text = '\n'.join([f.get('date', ''), method, host, path, q])
    mac = hmac.new(b'secret-key', text.encode(), hashlib.sha1).hexdigest()
    want = 'Basic ' + base64.b64encode(('IKEY:' + mac).encode()).decode()
    print('ok' if f.get('authorization') == want else 'bad %r %r' % (text, f.get('authorization')))
)PY";
    std::string input;
    {
        SCOPED_TRACE("quick GET: the path's query is signed, the object's Date removed");
        Engine e;
        e.viaPeerProxy();
        e.opts.m_login.setFromUtf8("IKEY");
        e.setPassword("secret-key");
        e.opts.m_requestHeader.addField("Date", "Mon, 01 Jan 2001 00:00:00 GMT");
        ASSERT_TRUE(e.get("http://api-1.DuoSecurity.com/auth/v2/check?z=1&a=b%20c")) << e.logText();
        const std::string raw = peer().last();
        EXPECT_EQ(countOf(raw, "\r\nDate:"), 1u) << raw;
        EXPECT_FALSE(e.opts.m_requestHeader.hasField("Date"));
        orvane::StringBuffer pw;
        ASSERT_TRUE(e.opts.getPassword(pw, e.log));
        EXPECT_STREQ(pw.getString(), "secret-key");
        input += pypeer::toHex(raw) + "\tapi-1.duosecurity.com\t/auth/v2/check\tz=1&a=b c\n";
    }
    {
        SCOPED_TRACE("full POST without form items signs an empty query");
        Engine e;
        e.viaPeerProxy();
        e.opts.m_login.setFromUtf8("IKEY");
        e.setPassword("secret-key");
        _ovHttpRequest req;
        req.setRequestVerb("POST");
        req.setPath("/auth/v2/auth?x=1");
        req.setHeaderField("Content-Type", "text/plain", false);
        req.setBodyFromString("body");
        ASSERT_TRUE(e.send(req, "api-2.duosecurity.com", 80)) << e.logText();
        input += pypeer::toHex(peer().last()) + "\tapi-2.duosecurity.com\t/auth/v2/auth\t\n";
    }
    bool ok = false;
    const std::vector<std::string> lines = pypeer::runLines(check, input, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string &l : lines)
        EXPECT_EQ(l, "ok");
}

TEST_F(RequestSigning, TwoFactorPingCarriesNoCredentials)
{
    Engine e;
    e.viaPeerProxy();
    e.opts.m_login.setFromUtf8("IKEY");
    e.setPassword("secret-key");
    e.opts.m_authMethod.setString("basic");  // would send Basic anywhere else, even over plain HTTP
    ASSERT_TRUE(e.get("http://api-1.duosecurity.com/auth/v2/ping"));
    EXPECT_EQ(fieldOf(peer().last(), "authorization"), "");
    ASSERT_TRUE(e.get("http://other.example/auth/v2/ping"));
    EXPECT_NE(fieldOf(peer().last(), "authorization"), "");
}

TEST_F(RequestSigning, PaymentHostWritesItsOwnFieldsOrFails)
{
    {
        SCOPED_TRACE("no private key");
        Engine e;
        e.viaPeerProxy();
        const int before = peer().count();
        EXPECT_FALSE(e.get("http://pay-api.amazon.eu/v2/checkoutSessions/1"));
        EXPECT_EQ(peer().count(), before);
        EXPECT_NE(e.logText().find("No private key set via SetAuthPrivateKey for the Amazon Pay authorization "
                                   "signature."),
                  std::string::npos);
    }
    if (!testsupport::haveProgram("openssl"))
        GTEST_SKIP() << "openssl not found";
    testsupport::TempDir dir;
    const std::string der = (dir.path() / "k.der").string();
    ASSERT_EQ(
        testsupport::runCommand("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -outform DER -out " +
                                der + " 2>/dev/null")
            .exitCode,
        0);
    Engine e;
    e.viaPeerProxy();
    ASSERT_TRUE(e.opts.m_authPrivateKey.loadFile(der.c_str(), nullptr));
    e.opts.m_authPublicKeyId.setFromUtf8("PUBKEY1");
    e.opts.m_bearerToken.setFromUtf8("not-for-this-host");
    e.opts.m_requestHeader.addField("x-amz-pay-date", "stale");
    e.opts.m_requestHeader.addField("Content-Encoding", "gzip");
    ASSERT_TRUE(e.get("http://pay-api.amazon.eu/v2/checkoutSessions/1")) << e.logText();
    const std::string raw = peer().last();
    EXPECT_EQ(fieldOf(raw, "x-amz-pay-host"), "pay-api.amazon.eu");
    EXPECT_EQ(fieldOf(raw, "x-amz-pay-region"), "EU");
    EXPECT_EQ(fieldOf(raw, "x-amz-pay-date").size(), 16u) << raw;  // yyyymmddThhmmssZ
    EXPECT_EQ(fieldOf(raw, "x-amz-pay-idempotency-key"), "");  // a GET carries none
    EXPECT_EQ(fieldOf(raw, "content-encoding"), "");
    EXPECT_EQ(countOf(raw, "Authorization:"), 1u) << raw;
    EXPECT_EQ(fieldOf(raw, "authorization")
                  .rfind("AMZN-PAY-RSASSA-PSS PublicKeyId=PUBKEY1, "
                         "SignedHeaders=accept;x-amz-pay-date;x-amz-pay-host;x-amz-pay-region, Signature=",
                         0),
              0u)
        << raw;
    EXPECT_FALSE(e.opts.m_requestHeader.hasField("x-amz-pay-date"));
}

TEST_F(RequestSigning, OAuth1VerifierLeftOutOnlyForTheSocialNetworkHost)
{
    struct Case {
        const char *url;
        bool verifierSent;
    };
    const Case cases[] = {{"http://api.twitter.com/1.1/x", false}, {"http://api.example.com/1.1/x", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        Engine e;
        e.opts.m_buildOnly = true;
        e.opts.m_authMethod.setString("oauth1");
        e.opts.m_oauth1.m_consumerKey.setString("ck");
        e.opts.m_oauth1.m_consumerSecret.setString("cs");
        e.opts.m_oauth1.m_token.setString("tk");
        e.opts.m_oauth1.m_tokenSecret.setString("ts");
        e.opts.m_oauth1.m_verifier.setString("v123");
        ASSERT_TRUE(e.get(c.url));
        const std::string built = e.opts.m_lastBuiltHeader.getString();
        EXPECT_NE(built.find("Authorization: OAuth "), std::string::npos) << built;
        EXPECT_EQ(built.find("oauth_verifier") != std::string::npos, c.verifierSent) << built;
    }
}
