// OAuth 1.0a signatures: the RFC 5849 examples, the rules for what is signed and what is sent,
// and python3 oauthlib signing the same requests with the same nonce and timestamp.
#include "http/auth/OAuth1.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/LogBase.h"
#include "foundation/_ovLogger.h"
#include "http/auth/AuthClock.h"
#include "http/auth/AuthPeer.h"
#include "http/auth/AuthTestKey.h"
#include "support/TestSupport.h"

namespace {

void fill(OAuth1Params &p, const char *method, const char *url, const char *key, const char *secret, const char *token,
          const char *tokenSecret, const char *sigMethod, const char *timestamp, const char *nonce)
{
    p.m_method.setString(method);
    p.m_url.setString(url);
    p.m_consumerKey.setString(key);
    p.m_consumerSecret.setString(secret);
    p.m_token.setString(token);
    p.m_tokenSecret.setString(tokenSecret);
    p.m_signatureMethod.setString(sigMethod);
    p.m_timestamp.setString(timestamp);
    p.m_nonce.setString(nonce);
}

// RFC 5849 section 1.2: the realm is sent but not signed. The signature printed in the RFC is
// wrong in its second half (a known erratum); this is the HMAC-SHA1 of the section's request,
// as python3 hmac and oauthlib compute it.
TEST(OAuth1, Rfc5849Section1_2WithRealmSentNotSigned)
{
    OAuth1Params p;
    fill(p, "GET", "http://photos.example.net/photos?file=vacation.jpg&size=original", "dpf43f3p2l4k3l03",
         "kd94hf93k423kf44", "nnch734d00sl2jdk", "pfkkdhi9sl3r4s00", "HMAC-SHA1", "137131202", "chapoH");
    p.m_realm.setString("Photos");
    LogNull log;
    log.m_options.setString("INCLUDE_REALM,INCLUDE_OAUTH_TOKEN");
    ASSERT_TRUE(oauth1_generate(p, log));
    EXPECT_STREQ(p.m_signatureBase64.getString(), "MdpQcU8iPSUjWoN/UDMsK2sui9I=");
    EXPECT_STREQ(p.m_authParams.getString(),
                 "oauth_consumer_key=\"dpf43f3p2l4k3l03\", oauth_nonce=\"chapoH\", oauth_timestamp=\"137131202\", "
                 "oauth_signature_method=\"HMAC-SHA1\", oauth_token=\"nnch734d00sl2jdk\", realm=\"Photos\", "
                 "oauth_signature=\"MdpQcU8iPSUjWoN%2FUDMsK2sui9I%3D\"");
    EXPECT_EQ(std::string(p.m_signatureBase.getString()).find("realm"), std::string::npos);
}

// RFC 5849 section 3.4.1.1: query names keep their case and escapes; body parameters come in
// as extra parameters; the realm stays out of the base string.
TEST(OAuth1, Rfc5849Section3_4_1BaseString)
{
    OAuth1Params p;
    fill(p, "POST", "http://example.com/request?b5=%3D%253D&a3=a&c%40=&a2=r%20b", "9djdj82h48djs9d2", "j49sk3j29djd",
         "kkk9d7dh3k39sjv7", "dh893hdasih9", "HMAC-SHA1", "137131201", "7d8f3e4a");
    p.m_realm.setString("Example");
    ASSERT_TRUE(p.addExtraParam("c2", ""));
    ASSERT_TRUE(p.addExtraParam("a3", "2 q"));
    LogNull log;
    log.m_options.setString("INCLUDE_REALM");
    ASSERT_TRUE(oauth1_generate(p, log));
    EXPECT_STREQ(
        p.m_signatureBase.getString(),
        "POST&http%3A%2F%2Fexample.com%2Frequest&a2%3Dr%2520b%26a3%3D2%2520q%26a3%3Da%26b5%3D%253D%25253D%26c%2540%"
        "3D%26c2%3D%26oauth_consumer_key%3D9djdj82h48djs9d2%26oauth_nonce%3D7d8f3e4a%26oauth_signature_method%"
        "3DHMAC-SHA1%26oauth_timestamp%3D137131201%26oauth_token%3Dkkk9d7dh3k39sjv7");
    EXPECT_STREQ(p.m_hmacKey.getString(), "j49sk3j29djd&dh893hdasih9");
}

TEST(OAuth1, QueryNamesKeepTheirCase)
{
    OAuth1Params p;
    fill(p, "GET", "https://Api.Example.COM:443/v1/Items?Zeta=1&alpha=B&alpha=A&Q+x=%7e", "ck", "", "", "", "HMAC-SHA1",
         "1", "n");
    LogNull log;
    ASSERT_TRUE(oauth1_generate(p, log));
    EXPECT_STREQ(p.m_normalizedParams.getString(),
                 "Q%20x=~&Zeta=1&alpha=A&alpha=B&oauth_consumer_key=ck&oauth_nonce=n&oauth_signature_method=HMAC-SHA1&"
                 "oauth_timestamp=1");
    EXPECT_TRUE(p.m_signatureBase.beginsWith("GET&https%3A%2F%2FApi.Example.COM%3A443%2Fv1%2FItems&"));
    EXPECT_STREQ(p.m_hmacKey.getString(), "&");
}

TEST(OAuth1, WhatIsSentInTheHeader)
{
    struct Case {
        const char *options;
        const char *verifier;
        const char *wantHeaderStart;
        bool tokenSent, realmSent, callbackSigned;
    };
    const Case cases[] = {
        {"", "", "oauth_consumer_key=\"ck\", oauth_nonce=\"n\", oauth_timestamp=\"5\"", false, false, true},
        {"include_oauth_token", "", "oauth_consumer_key=\"ck\"", true, false, true},
        {"INCLUDE_REALM", "v1", "oauth_consumer_key=\"ck\"", false, true, false},
        {"include_realm", "", "oauth_consumer_key=\"ck\"", false, false, true},  // the realm keyword is case-sensitive
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options);
        OAuth1Params p;
        fill(p, "GET", "http://h/p", "ck", "cs", "tok", "ts", "HMAC-SHA256", "5", "n");
        p.m_realm.setString("R");
        p.m_callback.setString("http://cb/x?y=1");
        p.m_verifier.setString(c.verifier);
        p.m_version.setString("1.0");
        LogNull log;
        log.m_options.setString(c.options);
        ASSERT_TRUE(oauth1_generate(p, log));
        const std::string hdr = p.m_authParams.getString();
        const std::string base = p.m_signatureBase.getString();
        EXPECT_EQ(hdr.rfind(c.wantHeaderStart, 0), 0u) << hdr;
        EXPECT_EQ(hdr.find("oauth_token=\"tok\"") != std::string::npos, c.tokenSent) << hdr;
        EXPECT_NE(base.find("oauth_token%3Dtok"), std::string::npos);
        EXPECT_EQ(hdr.find("realm=\"R\"") != std::string::npos, c.realmSent) << hdr;
        EXPECT_EQ(base.find("realm"), std::string::npos);
        EXPECT_EQ(base.find("oauth_callback") != std::string::npos, c.callbackSigned);
        EXPECT_EQ(hdr.find("oauth_callback=\"http://cb/x?y=1\"") != std::string::npos, c.callbackSigned) << hdr;
        EXPECT_NE(hdr.find(", oauth_version=\"1.0\", oauth_signature=\""), std::string::npos) << hdr;
    }
}

TEST(OAuth1, BodyHashAutoTimestampAndEncodedSignature)
{
    authClockPin(1700000000);
    OAuth1Params p;
    fill(p, "POST", "http://h/p", "ck", "cs", "", "", "HMAC-SHA1", "AUTO", "n");
    p.m_includeBodyHash = 1;
    const unsigned char digest[3] = {0xfb, 0xff, 0x01};
    p.m_bodyHash.append(digest, 3);
    LogNull log;
    const bool ok = oauth1_generate(p, log);
    authClockPin(-1);
    ASSERT_TRUE(ok);
    const std::string hdr = p.m_authParams.getString();
    EXPECT_NE(hdr.find("oauth_body_hash=\"+/8B\""), std::string::npos) << hdr;
    EXPECT_NE(hdr.find("oauth_timestamp=\"1700000000\""), std::string::npos) << hdr;
    // The sent signature is the base64 one with + / = escaped.
    std::string want;
    for (char ch : std::string(p.m_signatureBase64.getString())) {
        if (ch == '+')
            want += "%2B";
        else if (ch == '/')
            want += "%2F";
        else if (ch == '=')
            want += "%3D";
        else
            want += ch;
    }
    EXPECT_STREQ(p.m_encodedSignature.getString(), want.c_str());
}

TEST(OAuth1, RefusedMethods)
{
    struct Case {
        const char *method;
        const char *error;
    };
    const Case cases[] = {
        {"PLAINTEXT", "Unrecognized OAUTH PLAINTEXT method not yet implemented"},
        {"hmac-sha1", "Unrecognized OAUTH signature method"},
        {"", "Unrecognized OAUTH signature method"},
        {"RSA-SHA1", "No RSA key has been provided for OAUTH RSA-SHA*."},
        {"RSA-SHA256", "No RSA key has been provided for OAUTH RSA-SHA*."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.method);
        OAuth1Params p;
        fill(p, "GET", "http://h/", "ck", "cs", "", "", c.method, "1", "n");
        _ovLogger log;
        EXPECT_FALSE(oauth1_generate(p, log));
        EXPECT_NE(testsupport::logText(log).find(c.error), std::string::npos) << testsupport::logText(log);
        EXPECT_EQ(p.m_authParams.length(), 0u);
    }
}

// oauthlib signs the same requests; the signatures must be equal. Named difference: oauthlib
// lower-cases the scheme and host and drops a default port, while the base URI here is used as
// written (QueryNamesKeepTheirCase), so the cases write hosts in lower case.
constexpr const char *kOauthlibScript = R"PY(
import sys
from oauthlib.oauth1 import Client
for line in sys.stdin.read().split('\n'):
    if not line: continue
    method, url, key, secret, tok, toksec, sig, ts, nonce, realm, verifier, callback = line.split('\t')
    c = Client(key, client_secret=secret or None, resource_owner_key=tok or None,
               resource_owner_secret=toksec or None, signature_method=sig, nonce=nonce, timestamp=ts,
               realm=realm or None, verifier=verifier or None, callback_uri=callback or None)
    _, headers, _ = c.sign(url, http_method=method)
    auth = headers['Authorization']
    print(auth.split('oauth_signature="')[1].split('"')[0])
)PY";

TEST(OAuth1, OauthlibSignsTheSame)
{
    const std::string py = authpeer::interpreterFor("oauthlib");
    if (py.empty())
        GTEST_SKIP() << "python3 oauthlib not found (Debian python3-oauthlib)";
    struct Case {
        const char *method, *url, *key, *secret, *token, *tokenSecret, *sig, *ts, *nonce, *realm, *verifier, *callback;
    };
    const std::vector<Case> cases = {
        {"GET", "https://api.example.com/1/items?Page=2&sort=Name&q=caf%C3%A9+au+lait", "key1", "sec ret", "tok",
         "tsec/+", "HMAC-SHA256", "1318622958", "kllo9940pd9333jh", "", "", ""},
        {"POST", "http://example.com:8080/Path/To?A=1&a=2&A=0&empty=&flag", "k", "", "", "", "HMAC-SHA256", "1", "n0",
         "Photos", "", "http://client.example/cb?x=1"},
        {"GET", "http://photos.example.net/photos?file=vacation.jpg&size=original", "dpf43f3p2l4k3l03",
         "kd94hf93k423kf44", "nnch734d00sl2jdk", "pfkkdhi9sl3r4s00", "HMAC-SHA1", "137131202", "chapoH", "Photos",
         "hfdp7dh39dks9884", ""},
        {"DELETE", "https://h.example/r%20s/t?x=%2F%3F&Y=~", "\xc3\xa9k", "s&s", "t", "u", "HMAC-SHA1", "99", "abc", "",
         "", ""},
    };
    std::string input;
    std::vector<std::string> ours;
    for (const Case &c : cases) {
        OAuth1Params p;
        fill(p, c.method, c.url, c.key, c.secret, c.token, c.tokenSecret, c.sig, c.ts, c.nonce);
        p.m_realm.setString(c.realm);
        p.m_verifier.setString(c.verifier);
        p.m_callback.setString(c.callback);
        p.m_version.setString("1.0");
        LogNull log;
        log.m_options.setString("INCLUDE_REALM");
        ASSERT_TRUE(oauth1_generate(p, log)) << c.url;
        ours.push_back(p.m_encodedSignature.getString());
        for (const char *f :
             {c.method, c.url, c.key, c.secret, c.token, c.tokenSecret, c.sig, c.ts, c.nonce, c.realm, c.verifier})
            input += std::string(f) + "\t";
        input += std::string(c.callback) + "\n";
    }
    bool ok = false;
    const auto lines = authpeer::run(py, kOauthlibScript, input, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(ours[i], lines[i]) << cases[i].url;
}

}  // namespace

namespace {

// RSA-SHA1 and RSA-SHA256 (PKCS#1 v1.5 is deterministic): oauthlib with the same key must
// produce the same signature; the key is read in both DER forms.
constexpr const char *kOauthlibRsaScript = R"PY(
import sys
from oauthlib.oauth1 import Client
lines = sys.stdin.read().split('\n')
pem = open(lines[0]).read()
for line in lines[1:]:
    if not line: continue
    method, url, sig, ts, nonce = line.split('\t')
    c = Client('ck', resource_owner_key='tok', signature_method=sig, rsa_key=pem, nonce=nonce, timestamp=ts)
    _, headers, _ = c.sign(url, http_method=method)
    print(headers['Authorization'].split('oauth_signature="')[1].split('"')[0])
)PY";

TEST(OAuth1, OauthlibRsaSignaturesAreEqual)
{
    const std::string py = authpeer::interpreterFor("oauthlib jwt cryptography");
    if (py.empty())
        GTEST_SKIP() << "python3 oauthlib with jwt and cryptography not found (Debian python3-oauthlib, "
                        "python3-jwt)";
    const authkey::Key *key = authkey::rsa2048();
    ASSERT_NE(key, nullptr) << "openssl could not make a key";
    struct Case {
        const char *method, *url, *sig, *ts, *nonce;
        bool pkcs1;
    };
    const Case cases[] = {
        {"GET", "http://photos.example.net/photos?file=vacation.jpg&size=original", "RSA-SHA1", "1196666512",
         "13917289812797014437", false},
        {"POST", "https://api.example.com/v1/Things?Zed=%20a&alpha=1", "RSA-SHA256", "1700000000", "n2", true},
        {"GET", "https://api.example.com/", "RSA-SHA1", "1", "n3", true},
    };
    std::string input = key->pemPath + "\n";
    std::vector<std::string> ours;
    for (const Case &c : cases) {
        OAuth1Params p;
        fill(p, c.method, c.url, "ck", "", "tok", "", c.sig, c.ts, c.nonce);
        p.m_version.setString("1.0");
        p.m_rsaKey.appendBuffer(c.pkcs1 ? key->pkcs1Der : key->pkcs8Der);
        _ovLogger log;
        ASSERT_TRUE(oauth1_generate(p, log)) << testsupport::logText(log);
        ours.push_back(p.m_encodedSignature.getString());
        input += std::string(c.method) + "\t" + c.url + "\t" + c.sig + "\t" + c.ts + "\t" + c.nonce + "\n";
    }
    bool ok = false;
    const auto lines = authpeer::run(py, kOauthlibRsaScript, input, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(ours[i], lines[i]) << cases[i].url;
}

TEST(OAuth1, RsaKeyThatDoesNotLoad)
{
    OAuth1Params p;
    fill(p, "GET", "http://h/", "ck", "", "", "", "RSA-SHA256", "1", "n");
    p.m_rsaKey.append("\x30\x03\x02\x01\x05", 5);
    _ovLogger log;
    EXPECT_FALSE(oauth1_generate(p, log));
    EXPECT_NE(testsupport::logText(log).find("Failed to parse RSA key for OAUTH RSA-SHA*."), std::string::npos);
}

}  // namespace
