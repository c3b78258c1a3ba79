// The received chain's validation against certificates the openssl CLI issues: chain completion
// from the trusted roots, order, signatures, validity dates, CA constraints and root trust; the
// host-name match with wildcards, addresses and A-labels (Punycode against python3); the pin
// check inside the handshake.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/_ovLogger.h"
#include "foundation/_ovStringTable.h"
#include "net/SocketParams.h"
#include "net/TlsEndpoint.h"
#include "net/_clsTcp.h"
#include "pki/CertSignature.h"
#include "pki/OrvaneX509.h"
#include "pki/SystemCerts.h"
#include "pki/SystemRoots.h"
#include "support/TestPki.h"
#include "support/TestSupport.h"
#include "text/Punycode.h"
#include "tls/TlsCertValidation.h"
#include "tls/TlsConstants.h"
#include "tls/TlsHandshakeMessage.h"
#include "tls/TlsHostname.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsTrustScope.h"

namespace {

using testsupport::CertSpec;
using testsupport::TestPki;

// The certificates every case draws from, made once.
struct Pki {
    TestPki pki{""};
    bool ok = false;
    std::unique_ptr<SystemRoots> roots;  // "root" only
    std::unique_ptr<SystemRoots> rootsWithSelfLeaf;  // "root" and "selfleaf"

    Pki()
    {
        if (!testsupport::haveProgram("openssl"))
            return;
        const std::string leafExt = TestPki::serverExt("DNS:localhost,IP:127.0.0.1,IP:::1,DNS:*.wild.test,"
                                                       "DNS:xn--bcher-kva.test");
        const auto dir = TestPki::sharedSet("tls-chains-2", [&](TestPki &p) {
            return p.selfSigned("root", {"/O=Orvane Test/CN=Test Root", TestPki::caExt()}) &&
                   p.issue("inter", "root", {"/O=Orvane Test/CN=Test Intermediate", TestPki::caExt(0)}) &&
                   p.issue("leaf", "inter", {"/CN=not-the-host.test", leafExt}) &&
                   p.issue("clientleaf", "inter",
                           {"/CN=client.test", "basicConstraints=CA:FALSE\nextendedKeyUsage=clientAuth"}) &&
                   p.issue("expired", "inter", {"/CN=expired", leafExt, "20200101000000Z", "20200201000000Z"}) &&
                   p.issue("notyet", "inter", {"/CN=notyet", leafExt, "20400101000000Z", "20410101000000Z"}) &&
                   p.issue("nonca", "inter", {"/CN=not a CA", TestPki::serverExt("DNS:nonca.test")}) &&
                   p.issue("undernonca", "nonca", {"/CN=under non-CA", leafExt}) &&
                   p.issue("inter2", "inter", {"/CN=second intermediate", TestPki::caExt()}) &&
                   p.issue("underinter2", "inter2", {"/CN=too deep", leafExt}) &&
                   p.issue("nokcs", "root",
                           {"/CN=CA without keyCertSign",
                            "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,digitalSignature"}) &&
                   p.issue("undernokcs", "nokcs", {"/CN=under nokcs", leafExt}) &&
                   p.selfSigned("other", {"/CN=Unknown Root", TestPki::caExt()}) &&
                   p.issue("otherleaf", "other", {"/CN=localhost", leafExt}) &&
                   p.selfSigned("selfleaf", {"/CN=self.test", TestPki::serverExt("DNS:self.test")}) &&
                   p.selfSigned("cnonly", {"/CN=cn.test", "basicConstraints=CA:FALSE"}) &&
                   p.selfSigned("emailsan", {"/CN=mail.test", "subjectAltName=email:a@mail.test"}) &&
                   // A hashed-name folder that trusts the self-signed leaf.
                   std::filesystem::create_directory(p.dir() / "selfleaf.trust") &&
                   std::filesystem::copy_file(p.pem("selfleaf"), p.dir() / "selfleaf.trust" / "00000000.0");
        });
        if (dir.empty())
            return;
        pki = TestPki(dir);
        SystemRootLocations one, two;
        one.bundleFile = pki.pem("root").string();
        two.bundleFile = pki.pem("root").string();
        two.hashedDirs.push_back((dir / "selfleaf.trust").string());
        roots = std::make_unique<SystemRoots>(one);
        rootsWithSelfLeaf = std::make_unique<SystemRoots>(two);
        ok = true;
    }
};

Pki &pki()
{
    static Pki p;
    return p;
}

using tlstest::TrustScope;

struct ListRef {
    TlsCertificates *p = TlsCertificates::createNew();
    ~ListRef() { p->decRefCount(); }
};

void fill(TlsCertificates &list, const std::vector<std::string> &names)
{
    for (const std::string &n : names) {
        const auto der = pki().pki.der(n);
        ASSERT_FALSE(der.empty()) << n;
        ASSERT_TRUE(list.appendCertDer(der.data(), static_cast<uint32_t>(der.size())));
    }
}

std::string subjectOf(const DataBuffer &der)
{
    OrvaneX509 *x = OrvaneX509::createNew();
    LogNull quiet;
    std::string out;
    XString cn;
    if (x->loadX509DerAlt(der.getData(), der.getSize(), nullptr, quiet) && x->getSubjectCN(cn, quiet))
        out = cn.getUtf8();
    x->decRefCount();
    return out;
}

class TlsCertValidation : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!pki().ok)
            GTEST_SKIP() << "openssl could not make the test certificates";
    }
};

TEST_F(TlsCertValidation, ChainsAgainstTrustedRoot)
{
    struct Case {
        std::vector<std::string> sent;
        bool ok;
        const char *logged;  // expected in the log
    };
    const Case cases[] = {
        {{"leaf", "inter"}, true, "All certificate signatures verified."},
        {{"inter", "leaf"}, true, "All certificate signatures verified."},
        {{"leaf", "inter", "root"}, true, "All certificate signatures verified."},
        {{"leaf"}, false, "Unable to build certificate chain to root.."},
        {{"expired", "inter"}, false, "expiredCert"},
        {{"notyet", "inter"}, false, "expiredCert"},
        {{"otherleaf", "other"}, false, "This is not a trusted root certificate."},
        {{"undernonca", "nonca", "inter"}, false, "The issuer certificate is not a CA certificate."},
        {{"underinter2", "inter2", "inter"}, false, "path length constraint"},
        {{"undernokcs", "nokcs"}, false, "key usage does not allow signing certificates"},
        {{"selfleaf"}, false, "This is not a trusted root certificate."},
    };
    TrustScope trust(pki().roots.get());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sent.front() + " +" + std::to_string(c.sent.size() - 1));
        ListRef list;
        fill(*list.p, c.sent);
        _ovLogger log;
        log.m_verbose = true;
        EXPECT_EQ(validateCerts(*list.p, false, nullptr, trust.sys(), log), c.ok);
        const std::string text = testsupport::logText(log);
        EXPECT_NE(text.find(c.logged), std::string::npos) << text;
    }
}

TEST_F(TlsCertValidation, CompletesAndOrdersTheList)
{
    TrustScope trust(pki().roots.get());
    ListRef list;
    fill(*list.p, {"inter", "leaf"});
    _ovLogger log;
    ASSERT_TRUE(validateCerts(*list.p, false, nullptr, trust.sys(), log)) << testsupport::logText(log);
    ASSERT_EQ(list.p->numCerts(), 3u);
    EXPECT_EQ(subjectOf(*list.p->certDerAt(0)), "not-the-host.test");
    EXPECT_EQ(subjectOf(*list.p->certDerAt(1)), "Test Intermediate");
    EXPECT_EQ(subjectOf(*list.p->certDerAt(2)), "Test Root");
}

TEST_F(TlsCertValidation, TamperedSignatureFails)
{
    TrustScope trust(pki().roots.get());
    auto der = pki().pki.der("leaf");
    ASSERT_FALSE(der.empty());
    der[der.size() - 5] ^= 0x01;  // inside the signature value
    ListRef list;
    list.p->appendCertDer(der.data(), static_cast<uint32_t>(der.size()));
    fill(*list.p, {"inter"});
    _ovLogger log;
    EXPECT_FALSE(validateCerts(*list.p, false, nullptr, trust.sys(), log));
    EXPECT_NE(testsupport::logText(log).find("Certificate signature verification failed..."), std::string::npos);
}

TEST_F(TlsCertValidation, SelfSignedLeafOnlyWhenItIsATrustedRoot)
{
    TrustScope trust(pki().rootsWithSelfLeaf.get());
    {
        ListRef list;
        fill(*list.p, {"selfleaf"});
        _ovLogger log;
        EXPECT_TRUE(validateCerts(*list.p, false, nullptr, trust.sys(), log)) << testsupport::logText(log);
    }
    {
        // Two roots, each trusted, in one list.
        ListRef list;
        fill(*list.p, {"leaf", "inter", "root", "selfleaf"});
        _ovLogger log;
        EXPECT_FALSE(validateCerts(*list.p, false, nullptr, trust.sys(), log));
        EXPECT_NE(testsupport::logText(log).find("Found multiple self-signed certificates, rejecting.."),
                  std::string::npos);
    }
    setRejectSelfSignedCerts(true);
    ListRef list;
    fill(*list.p, {"selfleaf"});
    _ovLogger log;
    EXPECT_FALSE(validateCerts(*list.p, false, nullptr, trust.sys(), log));
    EXPECT_NE(testsupport::logText(log).find("Rejecting self-signed TLS server certificate because "
                                             "TrustedRoots.RejectSelfSigned is true."),
              std::string::npos);
}

TEST_F(TlsCertValidation, ClientRootMustBeAnAcceptableCa)
{
    TrustScope trust(pki().roots.get());
    _ovStringTable *names = _ovStringTable::createNew();
    names->appendSb(false, orvane::StringBuffer("O=Orvane Test, CN=Someone Else"));
    {
        ListRef empty;
        _ovLogger log;
        EXPECT_TRUE(validateCerts(*empty.p, true, nullptr, trust.sys(), log));
        EXPECT_FALSE(validateCerts(*empty.p, true, names, trust.sys(), log));
        EXPECT_NE(testsupport::logText(log).find("but the client provided none."), std::string::npos);
    }
    ListRef list;
    fill(*list.p, {"clientleaf", "inter"});
    _ovLogger log;
    EXPECT_FALSE(validateCerts(*list.p, true, names, trust.sys(), log));
    EXPECT_NE(testsupport::logText(log).find("Client's root CA DN does not match any acceptable CA DN."),
              std::string::npos);
    names->appendSb(false, orvane::StringBuffer("O=Orvane Test, CN=Test Root"));
    ListRef again;
    fill(*again.p, {"clientleaf", "inter"});
    EXPECT_TRUE(validateCerts(*again.p, true, names, trust.sys(), log)) << testsupport::logText(log);
    delete names;
}

TEST_F(TlsCertValidation, HostNames)
{
    struct Case {
        const char *cert;
        const char *host;
        bool match;
    };
    const Case cases[] = {
        {"leaf", "localhost", true},
        {"leaf", "LocalHost.", true},
        {"leaf", "127.0.0.1", true},
        {"leaf", "127.0.0.2", false},
        {"leaf", "::1", true},
        {"leaf", "[::1]", true},
        {"leaf", "a.wild.test", true},
        {"leaf", "wild.test", false},
        {"leaf", "a.b.wild.test", false},
        {"leaf",
         "b\xC3\xBC"
         "cher.test",
         true},
        {"leaf",
         "B\xC3\x9C"
         "CHER.test",
         true},
        {"leaf", "xn--bcher-kva.test", true},
        {"leaf", "bucher.test", false},
        // A SAN with DNS names hides the CN.
        {"leaf", "not-the-host.test", false},
        {"leaf", "", false},
        {"cnonly", "cn.test", true},
        {"cnonly", "other.test", false},
        {"emailsan", "mail.test", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.cert) + " / " + c.host);
        const auto der = pki().pki.der(c.cert);
        OrvaneX509 *x = OrvaneX509::createNew();
        _ovLogger log;
        ASSERT_TRUE(x->loadX509DerAlt(der.data(), static_cast<uint32_t>(der.size()), nullptr, log));
        EXPECT_EQ(certMatchesHostname(*x, c.host, log), c.match) << testsupport::logText(log);
        x->decRefCount();
    }
}

TEST(TlsHostname, PresentedNamePatterns)
{
    struct Case {
        const char *presented;
        const char *host;
        bool match;
    };
    const Case cases[] = {
        {"*.example.com", "foo.example.com", true},
        {"*.EXAMPLE.com.", "foo.example.com", true},
        {"*.com", "example.com", false},
        {"f*.example.com", "foo.example.com", false},
        {"*oo.example.com", "foo.example.com", false},
        {"foo.*.com", "foo.bar.com", false},
        {"*.*.example.com", "a.b.example.com", false},
        {"*.example.com", "example.com", false},
        {"xn--*.example.com", "xn--a.example.com", false},
        {"exa\x01mple.com", "exa\x01mple.com", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.presented) + " / " + c.host);
        EXPECT_EQ(dnsNameMatches(c.presented, static_cast<unsigned>(std::strlen(c.presented)), c.host), c.match);
    }
    // A NUL inside the DER value never matches the text before it.
    const char withNul[] = "good.test\0.evil.test";
    EXPECT_FALSE(dnsNameMatches(withNul, sizeof withNul - 1, "good.test"));
}

TEST(TlsHostname, ALabelsAgreeWithPython)
{
    if (!testsupport::haveProgram("python3"))
        GTEST_SKIP() << "python3 missing";
    const std::vector<std::string> hosts = {"b\xC3\xBC"
                                            "cher.example",
                                            "M\xC3\xBC"
                                            "nchen.DE",
                                            "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.jp",
                                            "plain.example",
                                            "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.\xD1\x80\xD1\x84",
                                            "caf\xC3\xA9-\xF0\x9F\x98\x80.test"};
    std::string input;
    for (const auto &h : hosts)
        input += h + "\n";
    // Python's punycode codec per label, lower-cased first like ours.
    const auto r = testsupport::runCommand(
        "python3 -c \"import sys\nfor l in sys.stdin.read().split('\\n')[:-1]:\n"
        "  print('.'.join(p.lower() if p.isascii() else 'xn--'+p.lower().encode('punycode').decode() "
        "for p in l.split('.')))\"",
        input);
    ASSERT_EQ(r.exitCode, 0);
    size_t at = 0;
    for (const auto &h : hosts) {
        const size_t nl = r.out.find('\n', at);
        ASSERT_NE(nl, std::string::npos);
        std::string ours;
        ASSERT_TRUE(hostToALabels(h.c_str(), ours)) << h;
        EXPECT_EQ(ours, r.out.substr(at, nl - at)) << h;
        at = nl + 1;
    }
    std::string out;
    EXPECT_FALSE(hostToALabels("a..b", out));
    EXPECT_FALSE(hostToALabels("bad\xC3", out));
    EXPECT_FALSE(hostToALabels(std::string(64, 'a').c_str(), out));
}

TEST_F(TlsCertValidation, PinSetInsideTheHandshake)
{
    const std::string pin = testsupport::runCommand("openssl x509 -in '" + pki().pki.pem("leaf").string() +
                                                    "' -pubkey -noout | openssl pkey -pubin -outform der | "
                                                    "openssl dgst -sha256 -binary | base64")
                                .out;
    ASSERT_FALSE(pin.empty());
    struct Case {
        std::string pinSet;
        bool ok;
        uint32_t code;
    };
    const Case cases[] = {
        {"", true, 0},
        {"sha256, base64, " + pin.substr(0, pin.size() - 1), true, 0},
        {"sha256, base64, AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", false, tls::kFailPinSet},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pinSet);
        TlsProtocol engine;
        TlsEndpoint endpoint;
        _clsTls settings;
        settings.m_tlsPinSet.setFromUtf8(c.pinSet.c_str());
        SocketParams params(nullptr);
        _ovLogger log;
        EXPECT_FALSE(engine.checkTlsPinSet(endpoint, settings, params, log));  // no Certificate message yet
        TlsCertificates *certs = TlsCertificates::createNew();
        fill(*certs, {"leaf"});
        engine.holdServerCerts(certs);
        EXPECT_EQ(engine.checkTlsPinSet(endpoint, settings, params, log), c.ok) << testsupport::logText(log);
        EXPECT_EQ(params.m_connectFailReason, c.code);
    }
    TlsProtocol engine;
    TlsEndpoint endpoint;
    _clsTls settings;
    settings.m_tlsPinSet.setFromUtf8("sha256, base64, AAAA");
    SocketParams params(nullptr);
    _ovLogger log;
    engine.holdServerCerts(TlsCertificates::createNew());
    EXPECT_FALSE(engine.checkTlsPinSet(endpoint, settings, params, log));
    EXPECT_EQ(params.m_connectFailReason, static_cast<uint32_t>(tls::kFailUnexpectedMessage));
    EXPECT_NE(testsupport::logText(log).find("No server certificate."), std::string::npos);
}

}  // namespace
