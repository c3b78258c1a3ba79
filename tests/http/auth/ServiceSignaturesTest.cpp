// The payment and two-factor API signatures: host selection, the signed-header lines, and the
// two-factor HMAC recomputed by python3 hmac from the lines we send.
#include "http/auth/ServiceSignatures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/_ovLogger.h"
#include "http/auth/AuthClock.h"
#include "http/auth/AuthPeer.h"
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
    DataBuffer body, noKey, key;
    key.append("\x30\x03\x02\x01\x00", 5);
    for (const auto &c : {std::pair<DataBuffer *, const char *>{&noKey,
                                                                 "No private key set via SetAuthPrivateKey for the "
                                                                 "Amazon Pay authorization signature."},
                          {&key, nullptr}}) {
        _ovLogger log;
        orvane::StringBuffer out;
        EXPECT_FALSE(addAmazonPayAuth(nullptr, nullptr, body, "POST", "/v2/charges", *c.first, "KEYID",
                                      "pay-api.amazon.com", nullptr, out, log));
        const std::string text = testsupport::logText(log);
        // Without a key the call stops at once; with one it fails in the RSA layer, plainly.
        if (c.second) EXPECT_NE(text.find(c.second), std::string::npos) << text;
        else EXPECT_TRUE(text.find("RSA is not built yet.") != std::string::npos ||
                         text.find("Failed to parse RSA key for Amazon Pay signature.") != std::string::npos)
                 << text;
        EXPECT_FALSE(out.containsSubstring("Authorization"));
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
    if (py.empty()) GTEST_SKIP() << "python3 not found";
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
        if (!c.form && path.find('?') != std::string::npos) params = path.substr(path.find('?') + 1);
        path = path.substr(0, path.find('?'));
        std::string header = out.getString();
        for (size_t at; (at = header.find("\r\n")) != std::string::npos;) header.replace(at, 2, "\\r\\n");
        input += std::string(c.ikey) + "\t" + c.skey + "\t" + c.method + "\t" + c.host + "\t" + path + "\t" + params +
                 "\t" + std::to_string(c.ts) + "\t" + header + "\n";
    }
    bool ok = false;
    const auto lines = authpeer::run(py, kDuoScript, input, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], "ok") << cases[i].path;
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
