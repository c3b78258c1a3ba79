// OCSP requests against openssl's reading of them, and the verification of responses an
// `openssl ocsp` responder signs: good, revoked and unknown certificates, the issuer or a
// delegated responder as signer, a forged responder, a wrong nonce, a tampered signature and
// update times outside the clock.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "doc/json/ClsJsonObject.h"
#include "foundation/ByteCursor.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "foundation/_ovLogger.h"
#include "http/client/OcspRequest.h"
#include "pki/OcspVerify.h"
#include "pki/OrvaneX509.h"
#include "services/OrvaneSysTime.h"
#include "support/TestPki.h"
#include "support/TestSupport.h"

namespace {

using testsupport::CertSpec;
using testsupport::TestPki;

struct OcspPki {
    TestPki pki{""};
    bool ok = false;
    OcspPki()
    {
        if (!testsupport::haveProgram("openssl"))
            return;
        const std::string leafExt = TestPki::serverExt("DNS:localhost");
        const std::string responderExt = "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                                         "extendedKeyUsage=OCSPSigning";
        const auto dir = TestPki::sharedSet("ocsp", [&](TestPki &p) {
            return p.selfSigned("root", {"/CN=OCSP Test Root", TestPki::caExt()}) &&
                   p.issue("good", "root", {"/CN=good", leafExt}) &&
                   p.issue("revoked", "root", {"/CN=revoked", leafExt}) && p.revoke("revoked", "root") &&
                   p.issue("responder", "root", {"/CN=OCSP Responder", responderExt}) &&
                   p.issue("plain", "root", {"/CN=Not a responder", leafExt}) &&
                   p.selfSigned("other", {"/CN=Other Root", TestPki::caExt()}) &&
                   p.issue("forged", "other", {"/CN=OCSP Responder", responderExt}) &&
                   // Signed outside the index: the responder knows nothing of it.
                   p.issueOutsideIndex("unlisted", "root", {"/CN=unlisted", leafExt});
        });
        if (dir.empty())
            return;
        pki = TestPki(dir);
        ok = true;
    }
};

OcspPki &ocspPki()
{
    static OcspPki p;
    return p;
}

struct X509Ref {
    OrvaneX509 *p = OrvaneX509::createNew();
    explicit X509Ref(const std::vector<unsigned char> &der)
    {
        LogNull quiet;
        EXPECT_TRUE(p->loadX509DerAlt(der.data(), static_cast<uint32_t>(der.size()), nullptr, quiet));
    }
    ~X509Ref() { p->decRefCount(); }
};

struct Bytes : DataBuffer {
    explicit Bytes(const std::string &s) { append(s.data(), static_cast<uint32_t>(s.size())); }
};

bool requestFor(const std::string &cert, const std::string &issuer, const DataBuffer &nonce, DataBuffer &der)
{
    X509Ref c(ocspPki().pki.der(cert)), i(ocspPki().pki.der(issuer));
    _ovLogger log;
    orvane::StringBuffer text;
    if (!ocspDescription(*c.p, *i.p, nonce, text, log))
        return false;
    ClsJsonObject *json = ClsJsonObject::createNew();
    const bool ok = json->loadJson(text.getString(), text.length(), log) && createOcspRequest(*json, der, log);
    json->decRefCount();
    return ok;
}

// The responder answers the request offline; signer names the key that signs.
std::vector<unsigned char> respond(const DataBuffer &request, const std::string &issuerOfIndex,
                                   const std::string &signer, const std::string &extra = "")
{
    TestPki &pki = ocspPki().pki;
    testsupport::TempDir tmp;
    testsupport::writeFileBytes(tmp.path() / "req.der", request.getData(), request.getSize());
    const auto r = testsupport::runCommand("openssl ocsp -index '" + pki.index(issuerOfIndex).string() + "' -CA '" +
                                           pki.pem(issuerOfIndex).string() + "' -rsigner '" + pki.pem(signer).string() +
                                           "' -rkey '" + pki.key(signer).string() + "' -reqin '" +
                                           (tmp.path() / "req.der").string() + "' -respout '" +
                                           (tmp.path() / "resp.der").string() + "' " + extra + " >/dev/null 2>&1");
    return r.exitCode == 0 ? testsupport::readFileBytes(tmp.path() / "resp.der") : std::vector<unsigned char>();
}

int64_t nowSeconds()
{
    OrvaneSysTime t;
    t.getCurrentGmt();
    return t.toUnixTime64();
}

class Ocsp : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!ocspPki().ok)
            GTEST_SKIP() << "openssl could not make the OCSP test certificates";
    }
};

// openssl reads our request and finds in it the CertID it builds itself for the same pair.
TEST_F(Ocsp, RequestAsOpensslReadsIt)
{
    DataBuffer req;
    ASSERT_TRUE(requestFor("good", "root", Bytes("0123456789abcdef"), req));
    testsupport::TempDir tmp;
    testsupport::writeFileBytes(tmp.path() / "ours.der", req.getData(), req.getSize());
    TestPki &pki = ocspPki().pki;
    const auto ours =
        testsupport::runCommand("openssl ocsp -reqin '" + (tmp.path() / "ours.der").string() + "' -req_text");
    const auto theirs = testsupport::runCommand("openssl ocsp -issuer '" + pki.pem("root").string() + "' -cert '" +
                                                pki.pem("good").string() + "' -no_nonce -req_text -reqout /dev/null");
    ASSERT_EQ(ours.exitCode, 0);
    ASSERT_EQ(theirs.exitCode, 0);
    for (const char *field : {"Issuer Name Hash", "Issuer Key Hash", "Serial Number"}) {
        const size_t a = ours.out.find(field), b = theirs.out.find(field);
        ASSERT_NE(a, std::string::npos) << ours.out;
        ASSERT_NE(b, std::string::npos) << theirs.out;
        EXPECT_EQ(ours.out.substr(a, ours.out.find('\n', a) - a), theirs.out.substr(b, theirs.out.find('\n', b) - b));
    }
    EXPECT_NE(ours.out.find("OCSP Nonce"), std::string::npos);
    // The nonce bytes themselves, as openssl prints them in hex.
    EXPECT_NE(ours.out.find("30313233343536373839616263646566"), std::string::npos) << ours.out;
    EXPECT_NE(ours.out.find("Acceptable OCSP Responses"), std::string::npos) << ours.out;
}

TEST_F(Ocsp, RequestDescriptionErrors)
{
    struct Case {
        const char *json;
        bool ok;
        const char *logged;
        int entries;
    };
    const Case cases[] = {
        {R"({"request":[{"cert":{"serialNumber":"01"}}]})", false, "No request[i].cert.issuerNameHash", 0},
        {R"({"request":[{"cert":{"issuerNameHash":"AAAA","serialNumber":"01"}}]})", false,
         "No request[i].cert.issuerKeyHash", 0},
        {R"({"request":[{"cert":{"issuerNameHash":"AAAA","issuerKeyHash":"AAAA"}}]})", false,
         "No request[i].cert.serialNumber", 0},
        {R"({"request":[{"cert":{"issuerNameHash":"AAAA","issuerKeyHash":"AAAA","serialNumber":"80"}},
                        {"cert":{"hashAlg":"sha256","issuerNameHash":"AAAA","issuerKeyHash":"AAAA","serialNumber":"0001"}}]})",
         true, "numRequests", 2},
        {R"({})", true, "numRequests", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        ClsJsonObject *json = ClsJsonObject::createNew();
        _ovLogger log;
        ASSERT_TRUE(json->loadJson(c.json, static_cast<uint32_t>(std::strlen(c.json)), log));
        DataBuffer der;
        EXPECT_EQ(createOcspRequest(*json, der, log), c.ok);
        EXPECT_NE(testsupport::logText(log).find(c.logged), std::string::npos) << testsupport::logText(log);
        json->decRefCount();
        if (!c.ok)
            continue;
        testsupport::TempDir tmp;
        testsupport::writeFileBytes(tmp.path() / "r.der", der.getData(), der.getSize());
        const auto text =
            testsupport::runCommand("openssl ocsp -reqin '" + (tmp.path() / "r.der").string() + "' -req_text");
        ASSERT_EQ(text.exitCode, 0);
        int n = 0;
        for (size_t at = text.out.find("Certificate ID:"); at != std::string::npos;
             at = text.out.find("Certificate ID:", at + 1))
            ++n;
        EXPECT_EQ(n, c.entries) << text.out;
        // No nonce was described, so only the acceptable-responses extension is present.
        EXPECT_EQ(text.out.find("OCSP Nonce"), std::string::npos);
        if (c.entries == 2) {
            EXPECT_NE(text.out.find("Serial Number: 80"), std::string::npos) << text.out;
            EXPECT_NE(text.out.find("Serial Number: 01"), std::string::npos) << text.out;
            EXPECT_NE(text.out.find("sha256"), std::string::npos) << text.out;
        }
    }
}

TEST_F(Ocsp, ResponsesAreBelievedOnlyFromAuthorisedCurrentSigners)
{
    const Bytes nonce("nonce-0123456789");
    const Bytes otherNonce("nonce-9876543210");
    const int64_t now = nowSeconds();
    constexpr int64_t kDay = 86400;
    struct Case {
        const char *name;
        const char *cert;
        const char *issuer;  // of cert, and whose index answers
        const char *signer;
        std::string extra;
        const DataBuffer *expectNonce;
        int64_t clock;
        OcspVerdict verdict;
        int status;
        bool tamper;
    };
    const Case cases[] = {
        {"good by delegated responder", "good", "root", "responder", "-ndays 1", &nonce, now, OcspVerdict::Ok, 0,
         false},
        {"good by the issuer", "good", "root", "root", "", &nonce, now, OcspVerdict::Ok, 0, false},
        {"revoked", "revoked", "root", "responder", "-ndays 1", &nonce, now, OcspVerdict::Ok, 1, false},
        {"forged responder", "good", "root", "forged", "", &nonce, now, OcspVerdict::UnauthorizedResponder, 0, false},
        {"signer without OCSPSigning", "good", "root", "plain", "", &nonce, now, OcspVerdict::UnauthorizedResponder, 0,
         false},
        {"wrong nonce", "good", "root", "responder", "", &otherNonce, now, OcspVerdict::NonceMismatch, 0, false},
        {"tampered signature", "good", "root", "root", "-resp_no_certs", &nonce, now, OcspVerdict::BadSignature, 0,
         true},
        {"stale", "good", "root", "responder", "-nmin 5", &nonce, now + kDay, OcspVerdict::Stale, 0, false},
        {"not yet valid", "good", "root", "responder", "", &nonce, now - kDay, OcspVerdict::NotYetValid, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DataBuffer req;
        ASSERT_TRUE(requestFor(c.cert, c.issuer, nonce, req));
        auto resp = respond(req, c.issuer, c.signer, c.extra);
        ASSERT_FALSE(resp.empty());
        if (c.tamper)
            resp[resp.size() - 3] ^= 0x40;  // inside the signature (no certificates follow it)
        X509Ref cert(ocspPki().pki.der(c.cert)), issuer(ocspPki().pki.der(c.issuer));
        _ovLogger log;
        int status = -1;
        const OcspVerdict v = verifyOcspResponse(
            resp, *cert.p, *issuer.p, {c.expectNonce->getData(), c.expectNonce->getSize()}, c.clock, status, log);
        EXPECT_EQ(v, c.verdict) << ocspVerdictText(v) << "\n" << testsupport::logText(log);
        if (c.verdict == OcspVerdict::Ok) {
            EXPECT_EQ(status, c.status);
        }
    }
}

TEST_F(Ocsp, UnknownCertificateAndWrongCertId)
{
    // The root's responder does not know a certificate missing from its index: status unknown.
    DataBuffer req;
    ASSERT_TRUE(requestFor("unlisted", "root", DataBuffer(), req));
    const auto resp = respond(req, "root", "responder");
    ASSERT_FALSE(resp.empty());
    X509Ref unlisted(ocspPki().pki.der("unlisted")), rootCa(ocspPki().pki.der("root"));
    _ovLogger log;
    int status = -1;
    EXPECT_EQ(verifyOcspResponse(resp, *unlisted.p, *rootCa.p, {}, nowSeconds(), status, log), OcspVerdict::Ok)
        << testsupport::logText(log);
    EXPECT_EQ(status, 2);

    // A good answer about one certificate says nothing about another.
    DataBuffer goodReq;
    ASSERT_TRUE(requestFor("good", "root", DataBuffer(), goodReq));
    const auto goodResp = respond(goodReq, "root", "responder");
    X509Ref revoked(ocspPki().pki.der("revoked")), root(ocspPki().pki.der("root"));
    EXPECT_EQ(verifyOcspResponse(goodResp, *revoked.p, *root.p, {}, nowSeconds(), status, log),
              OcspVerdict::NoMatchingCert);
    // Replies that are no successful basic response.
    const unsigned char unauthorized[] = {0x30, 0x03, 0x0A, 0x01, 0x06};
    EXPECT_EQ(verifyOcspResponse(unauthorized, *revoked.p, *root.p, {}, nowSeconds(), status, log),
              OcspVerdict::NotSuccessful);
    const unsigned char junk[] = {0x30, 0x05, 0x0A, 0x01};
    EXPECT_EQ(verifyOcspResponse(junk, *revoked.p, *root.p, {}, nowSeconds(), status, log), OcspVerdict::Unreadable);
}

}  // namespace
