// The payment and two-factor API signatures: host selection, the signed-header lines, and the
// two-factor HMAC recomputed by python3 hmac from the lines we send.
#include "http/auth/ServiceSignatures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/_ovLogger.h"
#include "http/auth/AuthClock.h"
#include "http/auth/AuthPeer.h"
#include "http/auth/AuthTestKey.h"
#include "http/message/MimeHeader.h"
#include "support/TestSupport.h"

namespace {

TEST(ServiceSignatures, HostSelection)
{
    const struct {
        const char *host, *path;
        HostAuthScheme want;
    } cases[] = {
        {"Pay-API.Amazon.EU", "/v2/x", HostAuthScheme::AmazonPay},
        {"api-1234.DuoSecurity.com", "/auth/v2/check", HostAuthScheme::DuoSecurity},
        {"api-1234.duosecurity.com", "/auth/v2/ping", HostAuthScheme::DuoSecurityPing},
        {"api-1234.duosecurity.com", "/auth/v2/PING", HostAuthScheme::DuoSecurity},
        {"example.com", "/ping", HostAuthScheme::None},
        {nullptr, nullptr, HostAuthScheme::None},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.host ? c.host : "(null)");
        EXPECT_EQ(hostAuthScheme(c.host, c.path), c.want);
    }
}

TEST(ServiceSignatures, SignedHeaderLines)
{
    orvane::StringBuffer canon, list, out;
    LogNull log;
    ASSERT_TRUE(amzPaySignedHeaders(" Accept ", "  application/json  ", canon, list, nullptr, log));
    ASSERT_TRUE(amzPaySignedHeaders("X-Amz-Pay-Host", "a  \t b", canon, list, &out, log));
    EXPECT_STREQ(canon.getString(), "accept:application/json\nx-amz-pay-host:a b\n");
    EXPECT_STREQ(list.getString(), "accept;x-amz-pay-host");
    EXPECT_STREQ(out.getString(), "x-amz-pay-host: a b\r\n");
}

TEST(ServiceSignatures, PaymentFailuresArePlain)
{
    DataBuffer body, noKey, badKey;
    badKey.append("\x30\x03\x02\x01\x00", 5);
    const std::pair<DataBuffer *, const char *> cases[] = {
        {&noKey, "No private key set via SetAuthPrivateKey for the Amazon Pay authorization signature."},
        {&badKey, "Failed to parse RSA key for Amazon Pay signature."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.second);
        _ovLogger log;
        orvane::StringBuffer out;
        EXPECT_FALSE(addAmazonPayAuth(nullptr, nullptr, body, "POST", "/v2/charges", *c.first, "KEYID",
                                      "pay-api.amazon.com", nullptr, out, log));
        EXPECT_NE(testsupport::logText(log).find(c.second), std::string::npos) << testsupport::logText(log);
        EXPECT_FALSE(out.containsSubstring("Authorization"));
    }
}

// The payment API's server side in python3: it rebuilds the canonical request from the lines
// we send and the request it sees, and checks the PSS signature (SHA-256, salt 20).
constexpr const char *kPaymentScript = R"PY(
import base64, hashlib, sys, urllib.parse
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding
lines = sys.stdin.read().split('\n')
key = serialization.load_pem_private_key(open(lines[0], 'rb').read(), None).public_key()
for line in lines[1:]:
    if not line: continue
    verb, host, path, body, accept, ctype, out = line.split('\t')
    fields = {}
    for l in out.split('\\r\\n'):
        if l: n, v = l.split(': ', 1); fields[n] = v
    auth = fields.pop('Authorization')
    assert auth.startswith('AMZN-PAY-RSASSA-PSS PublicKeyId=')
    parts = dict(p.split('=', 1) for p in auth[len('AMZN-PAY-RSASSA-PSS '):].split(', '))
    headers = dict(fields)
    if accept: headers['accept'] = accept
    if ctype: headers['content-type'] = ctype
    names = sorted(headers)
    uri, _, query = path.partition('?')
    q = '&'.join(urllib.parse.quote(k, '-_.~') + '=' + urllib.parse.quote(v, '-_.~')
                 for k, v in sorted(urllib.parse.parse_qsl(query, keep_blank_values=True)))
    creq = '\n'.join([verb.upper(), uri, q] + ['%s:%s' % (n, headers[n]) for n in names] +
                     ['', ';'.join(names), hashlib.sha256(bytes.fromhex(body)).hexdigest()])
    sts = 'AMZN-PAY-RSASSA-PSS\n' + hashlib.sha256(creq.encode()).hexdigest()
    try:
        key.verify(base64.b64decode(parts['Signature']), sts.encode(),
                   padding.PSS(mgf=padding.MGF1(hashes.SHA256()), salt_length=20), hashes.SHA256())
        ok = parts['SignedHeaders'] == ';'.join(names) and parts['PublicKeyId'] == 'KEY-1'
    except Exception as e:
        ok = False
    print('%s %s %s' % ('ok' if ok else 'bad', fields.get('x-amz-pay-region'),
                        fields.get('x-amz-pay-idempotency-key', '-')))
)PY";

TEST(ServiceSignatures, PaymentSignatureVerifiesInPython3)
{
    const std::string py = authpeer::interpreterFor("cryptography");
    if (py.empty())
        GTEST_SKIP() << "python3 cryptography not found (Debian python3-cryptography)";
    const authkey::Key *key = authkey::rsa2048();
    ASSERT_NE(key, nullptr) << "openssl could not make a key";
    struct Case {
        const char *verb, *host, *path, *body, *accept, *ctype, *idem;
        bool pkcs1;
        const char *region;
    };
    const Case cases[] = {
        {"POST", "pay-api.amazon.com", "/live/v2/checkoutSessions", "{\"a\":1}", "application/json", "application/json",
         nullptr, false, "US"},
        {"post", "Pay-Api.Amazon.EU", "/v2/charges?b=2&a=x%20y", "", nullptr, "text/plain;  charset=utf-8",
         "given-key-1", true, "EU"},
        {"GET", "pay-api.amazon.jp", "/v2/charges/C1?", "", "*/*", nullptr, nullptr, false, "JP"},
    };
    std::string input = key->pemPath + "\n";
    authClockPin(1700000000);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.host);
        DataBuffer body;
        body.append(c.body, (uint32_t)std::strlen(c.body));
        orvane::StringBuffer out, host(c.host), ctypeLine;
        host.toLowerCase();
        if (c.ctype)
            ctypeLine.append3("Content-Type: ", c.ctype, "\r\n");
        _ovLogger log;
        // Through the request's header list, which holds the accept and idempotency-key fields.
        MimeHeader hdr;
        hdr.addField("User-Agent", "x");
        if (c.accept)
            hdr.addField("Accept", c.accept);
        if (c.idem)
            hdr.addField("X-Amz-Pay-Idempotency-Key", c.idem);
        ASSERT_TRUE(addAmazonPayAuth(hdr, body, c.verb, c.path, c.pkcs1 ? key->pkcs1Der : key->pkcs8Der, "KEY-1",
                                     host.getString(), c.ctype ? ctypeLine.getString() : nullptr, out, log))
            << testsupport::logText(log);
        EXPECT_TRUE(out.beginsWith("x-amz-pay-date: 20231114T221320Z\r\nx-amz-pay-host: "));
        std::string o = out.getString();
        for (size_t at; (at = o.find("\r\n")) != std::string::npos;)
            o.replace(at, 2, "\\r\\n");
        std::string ctype = c.ctype ? c.ctype : "";
        // The server sees the content type with its blanks collapsed, as it was signed.
        for (size_t at; (at = ctype.find("  ")) != std::string::npos;)
            ctype.erase(at, 1);
        input += std::string(c.verb) + "\t" + host.getString() + "\t" + c.path + "\t" +
                 testsupport::toHex(c.body, std::strlen(c.body)) + "\t" + (c.accept ? c.accept : "") + "\t" + ctype +
                 "\t" + o + "\n";
    }
    authClockPin(-1);
    bool ok = false;
    const auto lines = authpeer::run(py, kPaymentScript, input, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(cases[i].host);
        EXPECT_EQ(lines[i].substr(0, 3 + std::strlen(cases[i].region)), std::string("ok ") + cases[i].region)
            << lines[i];
        const std::string idem = lines[i].substr(lines[i].rfind(' ') + 1);
        const bool post = std::string(cases[i].verb) == "POST" || std::string(cases[i].verb) == "post";
        if (!post)
            EXPECT_EQ(idem, "-");
        else if (cases[i].idem)
            EXPECT_EQ(idem, cases[i].idem);
        else {
            EXPECT_EQ(idem.find_first_not_of("0123456789abcdef"), std::string::npos) << idem;
            EXPECT_EQ(idem.size(), 32u);
        }
    }
}

// The two-factor API's signature as its own client library computes it, in python3.
constexpr const char *kDuoScript = R"PY(
import base64, email.utils, hashlib, hmac, sys, urllib.parse
for line in sys.stdin.read().split('\n'):
    if not line: continue
    ikey, skey, method, host, path, params, ts, header = line.split('\t')
    args = urllib.parse.parse_qsl(params, keep_blank_values=True)
    canon = '&'.join(urllib.parse.quote(k, '~') + '=' + urllib.parse.quote(v, '~') for k, v in sorted(args))
    date = email.utils.formatdate(int(ts), usegmt=True)
    text = '\n'.join([date, method.upper(), host.lower(), path, canon])
    sig = hmac.new(skey.encode(), text.encode(), hashlib.sha1).hexdigest()
    want = 'Date: %s\r\nAuthorization: Basic %s\r\n' % (date, base64.b64encode(('%s:%s' % (ikey, sig)).encode()).decode())
    print('ok' if want == header.replace('\\r', '\r').replace('\\n', '\n') else 'bad ' + repr(want))
)PY";

TEST(ServiceSignatures, TwoFactorSignatureMatchesPython3)
{
    const std::string py = authpeer::interpreterFor("hmac");
    if (py.empty())
        GTEST_SKIP() << "python3 not found";
    struct Case {
        const char *ikey, *skey, *method, *host, *path, *form;
        int64_t ts;
    };
    const Case cases[] = {
        {"DIWJ8X6AEYOR5OMC6TQ1", "Zh5eGmUq9zpfQnyUIu5OL9iWoMMv5ZNmk3zLJ4Ep", "POST", "API-XXXXXXXX.duosecurity.com",
         "/accounts/v1/account/list", "realname=First%20Last&username=root", 1371038895},
        {"ik", "sk", "GET", "api-1.duosecurity.com", "/auth/v2/check?b=2&a=x+y&c=%7E", nullptr, 1700000000},
        {"ik", "sk", "POST", "api-1.duosecurity.com", "/auth/v2/auth?ignored=1", "", 1700000001},
    };
    std::string input;
    for (const Case &c : cases) {
        authClockPin(c.ts);
        orvane::StringBuffer out;
        LogNull log;
        DataBuffer body;
        const bool ok = addDuoSecurityAuth(body, c.method, c.path, c.form, c.ikey, c.skey, c.host, nullptr, out, log);
        authClockPin(-1);
        ASSERT_TRUE(ok);
        std::string params = c.form ? c.form : "";
        std::string path = c.path;
        if (!c.form && path.find('?') != std::string::npos)
            params = path.substr(path.find('?') + 1);
        path = path.substr(0, path.find('?'));
        std::string header = out.getString();
        for (size_t at; (at = header.find("\r\n")) != std::string::npos;)
            header.replace(at, 2, "\\r\\n");
        input += std::string(c.ikey) + "\t" + c.skey + "\t" + c.method + "\t" + c.host + "\t" + path + "\t" + params +
                 "\t" + std::to_string(c.ts) + "\t" + header + "\n";
    }
    bool ok = false;
    const auto lines = authpeer::run(py, kDuoScript, input, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], "ok") << cases[i].path;
}

TEST(ServiceSignatures, TwoFactorWithoutLoginSendsOnlyTheDate)
{
    orvane::StringBuffer out;
    LogNull log;
    DataBuffer body;
    ASSERT_TRUE(addDuoSecurityAuth(body, "GET", "/x", nullptr, "", "sk", "api.duosecurity.com", nullptr, out, log));
    EXPECT_TRUE(out.beginsWith("Date: "));
    EXPECT_FALSE(out.containsSubstring("Authorization"));
}

}  // namespace
