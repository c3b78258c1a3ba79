// Path validation against the openssl CLI: chains with name constraints of each form, unknown
// critical extensions, key purposes, a forged chain hung below a leaf, issuer names that do not
// chain although the key identifiers do, and signatures by a restricted RSASSA-PSS key are made
// with openssl, and our verdict on each is compared with `openssl verify -purpose sslserver`. The Certificate
// message's length limit against `openssl s_server -cert_chain` and `s_client -cert_chain` with
// a 200-certificate chain, and the dropping of expired issuers from a received list.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "foundation/_ovLogger.h"
#include "foundation/_ovStringTable.h"
#include "pki/CertChain.h"
#include "pki/SystemRoots.h"
#include "support/ChildProcess.h"
#include "support/NginxServer.h"
#include "support/TestPki.h"
#include "support/TestSupport.h"
#include "tls/TlsCertValidation.h"
#include "tls/TlsConstants.h"
#include "tls/TlsHandshakeMessage.h"
#include "tls/TlsHandshakeStatus.h"
#include "tls/TlsPeerConnection.h"
#include "tls/TlsServerPeer.h"
#include "tls/TlsTestUtil.h"
#include "tls/TlsTrustScope.h"

namespace {

using namespace tlstest;
using testsupport::TestPki;
namespace fs = std::filesystem;

// A leaf's extension lines: the SAN, the key purposes (none when empty) and any further lines.
std::string leafExt(const std::string &san, const std::string &eku = "serverAuth", const std::string &more = "")
{
    std::string ext = "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\n"
                      "subjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid";
    if (!san.empty())
        ext += "\nsubjectAltName=" + san;
    if (!eku.empty())
        ext += "\nextendedKeyUsage=" + eku;
    return more.empty() ? ext : ext + "\n" + more;
}

// A CA under the root with critical name constraints; a dirName constraint names its section.
std::string constrainedCaExt(const std::string &constraints, const std::string &section = "")
{
    return TestPki::caExt() + "\nnameConstraints=critical," + constraints + (section.empty() ? "" : "\n\n" + section);
}

struct Pki {
    TestPki pki{""};
    bool ok = false;
    std::unique_ptr<SystemRoots> root;  // "root" only
    std::unique_ptr<SystemRoots> rootAndInter;  // "root" and the current "inter"
    std::unique_ptr<SystemRoots> roots;  // "root" and "critroot", the roots of the verdict table

    Pki()
    {
        if (!testsupport::haveProgram("openssl"))
            return;
        const auto dir = TestPki::sharedSet("tls-cert-path-3", [&](TestPki &p) {
            const std::string critical = "1.2.3.4.5=critical,ASN1:NULL";
            auto ca = [&](const std::string &name, const std::string &ext) {
                return p.issue(name, "root", {"/O=Path Test/CN=" + name, ext});
            };
            auto leaf = [&](const std::string &name, const std::string &issuer, const std::string &subject,
                            const std::string &ext) { return p.issue(name, issuer, {subject, ext}); };
            // A leaf signed by the issuer's key under another issuer Name (empty: the issuer's own)
            // and with the given signing options.
            auto leafAs = [&](const std::string &name, const std::string &issuer, const std::string &issuerName,
                              const std::string &signOptions = "") {
                testsupport::CertSpec spec("/CN=" + name, leafExt("DNS:" + name + ".test"));
                spec.signOptions = signOptions;
                return p.issueAs(name, issuer, issuerName, spec);
            };
            testsupport::CertSpec pssCa("/O=Path Test/CN=pssca", TestPki::caExt());
            pssCa.keyOptions = "-algorithm RSA-PSS -pkeyopt rsa_keygen_bits:2048 -pkeyopt rsa_pss_keygen_md:sha256 "
                               "-pkeyopt rsa_pss_keygen_mgf1_md:sha256 -pkeyopt rsa_pss_keygen_saltlen:32";
            const std::string pss = "-sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:";
            return p.selfSigned("root", {"/O=Path Test/CN=Path Root", TestPki::caExt()}) &&
                   ca("inter", TestPki::caExt()) &&
                   leaf("leaf", "inter", "/CN=good.example.com", leafExt("DNS:good.example.com,IP:10.1.2.3")) &&
                   // The intermediate once more with the same key, long expired.
                   testsupport::runCommand(
                       "cd '" + p.dir().string() +
                       "' && openssl ca -batch -notext -config root.db/ca.cnf -cert root.pem -keyfile root.key -in "
                       "inter.csr -out interold.pem -extfile inter.ext -preserveDN -startdate 20200101000000Z "
                       "-enddate 20200201000000Z 2>&1 && openssl x509 -in interold.pem -outform DER -out interold.der")
                           .exitCode == 0 &&
                   p.issue("expiredleaf", "inter",
                           {"/CN=expired.example.com", leafExt("DNS:expired.example.com"), "20200101000000Z",
                            "20200201000000Z"}) &&
                   // dNSName, iPAddress, rfc822Name and directoryName, permitted and excluded.
                   ca("ncdns", constrainedCaExt("permitted;DNS:example.com")) &&
                   leaf("dnsin", "ncdns", "/CN=dnsin", leafExt("DNS:a.example.com")) &&
                   leaf("dnsout", "ncdns", "/CN=dnsout", leafExt("DNS:a.example.org")) &&
                   leaf("dnsedge", "ncdns", "/CN=dnsedge", leafExt("DNS:badexample.com")) &&
                   leaf("dnscn", "ncdns", "/CN=evil.example.org", leafExt("")) &&
                   leaf("dnscnok", "ncdns", "/CN=www.example.com", leafExt("")) &&
                   ca("ncdnsx", constrainedCaExt("excluded;DNS:bad.example.com")) &&
                   leaf("dnsxhit", "ncdnsx", "/CN=dnsxhit", leafExt("DNS:x.bad.example.com")) &&
                   leaf("dnsxmiss", "ncdnsx", "/CN=dnsxmiss", leafExt("DNS:good.example.com")) &&
                   ca("ncip", constrainedCaExt("permitted;IP:10.0.0.0/255.0.0.0")) &&
                   leaf("ipin", "ncip", "/CN=ipin", leafExt("IP:10.1.2.3")) &&
                   leaf("ipout", "ncip", "/CN=ipout", leafExt("IP:192.168.1.1")) &&
                   ca("ncipx", constrainedCaExt("excluded;IP:fd00::/ffff::")) &&
                   leaf("ip6hit", "ncipx", "/CN=ip6hit", leafExt("IP:fd00::1")) &&
                   leaf("ip6miss", "ncipx", "/CN=ip6miss", leafExt("IP:2001:db8::1")) &&
                   ca("ncmail", constrainedCaExt("permitted;email:example.com")) &&
                   leaf("mailin", "ncmail", "/CN=mailin", leafExt("email:a@example.com")) &&
                   leaf("mailout", "ncmail", "/CN=mailout", leafExt("email:a@example.org")) &&
                   // openssl ca drops emailAddress from the subject; x509 -req keeps it.
                   p.issueOutsideIndex("maildn", "ncmail",
                                       {"/CN=maildn/emailAddress=a@example.org", leafExt("DNS:maildn.test")}) &&
                   ca("ncmailx", constrainedCaExt("excluded;email:.bad.example.com")) &&
                   leaf("mailxhit", "ncmailx", "/CN=mailxhit", leafExt("email:a@x.bad.example.com")) &&
                   leaf("mailxmiss", "ncmailx", "/CN=mailxmiss", leafExt("email:a@bad.example.com")) &&
                   ca("ncdir", constrainedCaExt("permitted;dirName:dir_sect", "[dir_sect]\nO=Path Test")) &&
                   leaf("dirin", "ncdir", "/O=Path Test/CN=dirin", leafExt("DNS:dirin.test")) &&
                   leaf("dirout", "ncdir", "/O=Other/CN=dirout", leafExt("DNS:dirout.test")) &&
                   ca("ncdirx", constrainedCaExt("excluded;dirName:dir_sect", "[dir_sect]\nO=Path Test\nOU=Blocked")) &&
                   leaf("dirxhit", "ncdirx", "/O=Path Test/OU=Blocked/CN=dirxhit", leafExt("DNS:dirxhit.test")) &&
                   leaf("dirxmiss", "ncdirx", "/O=Path Test/OU=Open/CN=dirxmiss", leafExt("DNS:dirxmiss.test")) &&
                   ca("ncuri", constrainedCaExt("permitted;URI:.example.com")) &&
                   leaf("uriin", "ncuri", "/CN=uriin", leafExt("URI:https://a.example.com/,DNS:a.example.com")) &&
                   // Critical extensions nobody knows, on a leaf and on an intermediate.
                   leaf("critleaf", "inter", "/CN=critleaf", leafExt("DNS:critleaf.test", "serverAuth", critical)) &&
                   leaf("noncritleaf", "inter", "/CN=noncritleaf",
                        leafExt("DNS:noncritleaf.test", "serverAuth", "1.2.3.4.5=ASN1:NULL")) &&
                   ca("critinter", TestPki::caExt() + "\n" + critical) &&
                   leaf("undercrit", "critinter", "/CN=undercrit", leafExt("DNS:undercrit.test")) &&
                   // Key purposes and key usage.
                   leaf("ekucode", "inter", "/CN=ekucode", leafExt("DNS:ekucode.test", "codeSigning")) &&
                   leaf("ekuclient", "inter", "/CN=ekuclient", leafExt("DNS:ekuclient.test", "clientAuth")) &&
                   leaf("ekuany", "inter", "/CN=ekuany", leafExt("DNS:ekuany.test", "anyExtendedKeyUsage")) &&
                   leaf("ekunone", "inter", "/CN=ekunone", leafExt("DNS:ekunone.test", "")) &&
                   ca("ekuinter", TestPki::caExt() + "\nextendedKeyUsage=clientAuth") &&
                   leaf("underekuinter", "ekuinter", "/CN=underekuinter", leafExt("DNS:underekuinter.test")) &&
                   leaf("kusign", "inter", "/CN=kusign",
                        "basicConstraints=CA:FALSE\nkeyUsage=critical,nonRepudiation\nsubjectAltName=DNS:kusign.test") &&
                   // A chain hung below a leaf: the leaf signs a CA of its own that names another host.
                   leaf("attacker", "inter", "/CN=attacker.example.com", leafExt("DNS:attacker.example.com")) &&
                   leaf("forged", "attacker", "/CN=victim.example.com",
                        TestPki::caExt() + "\nsubjectAltName=DNS:victim.example.com") &&
                   leaf("forgedchild", "forged", "/CN=forged child", leafExt("DNS:child.test")) &&
                   leaf("bystander", "inter", "/CN=bystander.example.com", leafExt("DNS:bystander.example.com")) &&
                   // A trusted root that carries an extension nobody processes, critical.
                   p.selfSigned("critroot", {"/CN=Critical Root", TestPki::caExt() + "\n" + critical}) &&
                   leaf("undercritroot", "critroot", "/CN=undercritroot", leafExt("DNS:undercritroot.test")) &&
                   // Signed by the root's and the intermediate's keys, their key identifiers in the
                   // authority key identifier, but naming another issuer or none.
                   leafAs("namedroot", "root", "/CN=Somebody Else") &&
                   leafAs("namedinter", "inter", "/O=Path Test/CN=Somebody Else") &&
                   leafAs("emptyissuer", "root", "/") &&
                   // A CA key restricted to SHA-256, MGF1 with SHA-256 and salts of 32 bytes or more.
                   p.issue("pssca", "root", pssCa) && leafAs("pss32", "pssca", "", "-sha256 " + pss + "32") &&
                   leafAs("pss48", "pssca", "", "-sha256 " + pss + "48") &&
                   leafAs("pss512", "pssca", "", "-sha512 " + pss + "32") &&
                   leafAs("pssmgf512", "pssca", "", "-sha256 " + pss + "32 -sigopt rsa_mgf1_md:sha512") &&
                   leafAs("psssalt20", "pssca", "", "-sha256 " + pss + "20") && leafAs("psspkcs1", "pssca", "");
        });
        if (dir.empty())
            return;
        pki = TestPki(dir);
        std::ofstream(dir / "root-inter.pem") << readText(pki.pem("root")) << readText(pki.pem("inter"));
        std::ofstream(dir / "roots.pem") << readText(pki.pem("root")) << readText(pki.pem("critroot"));
        SystemRootLocations one, two, both;
        one.bundleFile = pki.pem("root").string();
        two.bundleFile = (dir / "root-inter.pem").string();
        both.bundleFile = (dir / "roots.pem").string();
        root = std::make_unique<SystemRoots>(one);
        rootAndInter = std::make_unique<SystemRoots>(two);
        roots = std::make_unique<SystemRoots>(both);
        ok = true;
    }
    static std::string readText(const fs::path &p)
    {
        const auto b = testsupport::readFileBytes(p);
        return std::string(b.begin(), b.end());
    }
};

Pki &pki()
{
    static Pki p;
    return p;
}

// A chain 200 certificates deep (each CA issued by the next, two keys taking turns so that the
// set is made quickly), its leaf for a server and a client, and a server certificate of ours.
// Both leaves have RSA keys: our server asks for RSA client certificates only.
struct DeepChain {
    fs::path dir;
    bool ok = false;
    DeepChain()
    {
        if (!testsupport::haveProgram("openssl"))
            return;
        dir = TestPki::sharedSet("tls-cert-deep", [](TestPki &p) {
            const std::string script =
                "cd '" + p.dir().string() +
                "' && set -e; for k in a b; do openssl genpkey -algorithm EC -pkeyopt "
                "ec_paramgen_curve:P-256 -out $k.key 2>/dev/null; done; "
                "for k in leaf srv; do openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out $k.key "
                "2>/dev/null; done; "
                "ca='-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign'; "
                "openssl req -x509 -new -key a.key -subj '/CN=Deep Root' -days 30 $ca -out c200.pem; "
                "pk=a; k=b; for i in $(seq 199 -1 1); do openssl req -x509 -new -key $k.key -subj \"/CN=Deep CA $i\" "
                "-CA c$((i+1)).pem -CAkey $pk.key -days 30 $ca -out c$i.pem 2>/dev/null; t=$pk; pk=$k; k=$t; done; "
                "openssl req -x509 -new -key leaf.key -subj /CN=localhost -CA c1.pem -CAkey $pk.key -days 30 "
                "-addext basicConstraints=CA:FALSE -addext extendedKeyUsage=serverAuth,clientAuth "
                "-addext subjectAltName=DNS:localhost,IP:127.0.0.1 -out leaf.pem 2>/dev/null; "
                "for i in $(seq 1 199); do cat c$i.pem; done > chain.pem; "
                "openssl req -x509 -new -key srv.key -subj /CN=localhost -days 30 -out srv.pem 2>/dev/null; "
                "openssl pkcs8 -topk8 -nocrypt -in srv.key -outform DER -out srv.key.der";
            return testsupport::runCommand(script).exitCode == 0;
        });
        ok = !dir.empty();
    }
};

DeepChain &deep()
{
    static DeepChain d;
    return d;
}

bool opensslVerifies(const std::vector<std::string> &sent, const fs::path &work)
{
    std::string untrusted;
    for (size_t i = 1; i < sent.size(); ++i)
        untrusted += Pki::readText(pki().pki.pem(sent[i]));
    std::string cmd = "openssl verify -purpose sslserver -CAfile '" + (pki().pki.dir() / "roots.pem").string() + "'";
    if (!untrusted.empty()) {
        std::ofstream(work / "untrusted.pem") << untrusted;
        cmd += " -untrusted '" + (work / "untrusted.pem").string() + "'";
    }
    return testsupport::runCommand(cmd + " '" + pki().pki.pem(sent[0]).string() + "' 2>&1").exitCode == 0;
}

class TlsCertPath : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!pki().ok)
            GTEST_SKIP() << "openssl could not make the test certificates";
    }
};

TEST_F(TlsCertPath, VerdictsAgreeWithOpensslVerify)
{
    struct Case {
        std::vector<std::string> sent;  // the end entity first
        bool ok;
        const char *logged;  // in our log when refused
        const char *tolerance = nullptr;  // why openssl's verdict differs, when it does
    };
    const char *notPermitted = "outside the permitted subtrees";
    const char *excluded = "inside the excluded subtrees";
    const Case cases[] = {
        {{"leaf", "inter"}, true, ""},
        {{"dnsin", "ncdns"}, true, ""},
        {{"dnsout", "ncdns"}, false, notPermitted},
        {{"dnsedge", "ncdns"}, false, notPermitted},
        {{"dnscn", "ncdns"}, false, notPermitted},
        {{"dnscnok", "ncdns"}, true, ""},
        {{"dnsxhit", "ncdnsx"}, false, excluded},
        {{"dnsxmiss", "ncdnsx"}, true, ""},
        {{"ipin", "ncip"}, true, ""},
        {{"ipout", "ncip"}, false, notPermitted},
        {{"ip6hit", "ncipx"}, false, excluded},
        {{"ip6miss", "ncipx"}, true, ""},
        {{"mailin", "ncmail"}, true, ""},
        {{"mailout", "ncmail"}, false, notPermitted},
        {{"maildn", "ncmail"}, false, notPermitted},
        {{"mailxhit", "ncmailx"}, false, excluded},
        {{"mailxmiss", "ncmailx"}, true, ""},
        {{"dirin", "ncdir"}, true, ""},
        {{"dirout", "ncdir"}, false, notPermitted},
        {{"dirxhit", "ncdirx"}, false, excluded},
        {{"dirxmiss", "ncdirx"}, true, ""},
        {{"uriin", "ncuri"}, false, "restrict a name form, or use a subtree bound, that cannot be checked",
         "a critical URI constraint, which the library does not check, refuses a URI name"},
        {{"critleaf", "inter"}, false, "critical extension that is not processed"},
        {{"noncritleaf", "inter"}, true, ""},
        {{"undercrit", "critinter"}, false, "critical extension that is not processed"},
        {{"ekucode", "inter"}, false, "extended key usage does not allow this purpose"},
        {{"ekuclient", "inter"}, false, "extended key usage does not allow this purpose"},
        {{"ekuany", "inter"}, true, "", "anyExtendedKeyUsage allows every purpose"},
        {{"ekunone", "inter"}, true, ""},
        {{"underekuinter", "ekuinter"}, false, "An issuer's extended key usage does not allow this purpose."},
        {{"kusign", "inter"}, false, "key usage does not allow this purpose"},
        // The order puts the bystander first; the forged certificate, whose key the server would
        // prove, is beside that path.
        {{"forged", "bystander", "forgedchild", "attacker", "inter"}, false, "not on the chain that was validated"},
        {{"forged", "attacker", "inter"}, false, "is not a CA certificate"},
        {{"undercritroot"}, true, "", "the trust anchor's own extensions are not the path's"},
        {{"namedroot"}, false, "Unable to build certificate chain to root.."},
        {{"namedinter", "inter"}, false, "Unable to find issuer certificate.."},
        {{"emptyissuer"}, false, "Unable to build certificate chain to root.."},
        {{"pss32", "pssca"}, true, ""},
        {{"pss48", "pssca"}, true, ""},
        {{"pss512", "pssca"}, false, "The signature's hash is not the one the RSASSA-PSS key allows."},
        {{"pssmgf512", "pssca"}, false, "The signature's mask generation hash is not the one the RSASSA-PSS key allows."},
        {{"psssalt20", "pssca"}, false, "The signature's salt is shorter than the RSASSA-PSS key allows."},
        {{"psspkcs1", "pssca"}, false, "The RSASSA-PSS key verifies only RSASSA-PSS signatures."},
    };
    testsupport::TempDir work;
    TrustScope trust(pki().roots.get());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sent.front());
        const bool theirs = opensslVerifies(c.sent, work.path());
        if (c.tolerance) {
            EXPECT_NE(theirs, c.ok) << c.tolerance;
        } else {
            EXPECT_EQ(theirs, c.ok) << "openssl";
        }
        Ref<TlsCertificates> list;
        for (const std::string &n : c.sent) {
            const auto der = pki().pki.der(n);
            ASSERT_FALSE(der.empty()) << n;
            list->appendCertDer(der.data(), static_cast<uint32_t>(der.size()));
        }
        _ovLogger log;
        EXPECT_EQ(validateCerts(*list.p, false, nullptr, trust.sys(), log), c.ok) << testsupport::logText(log);
        if (!c.ok) {
            EXPECT_TRUE(has(log, c.logged)) << testsupport::logText(log);
        }
    }
}

// A client certificate is held to clientAuth: the purposes that refuse a server's leaf decide
// the other way round here.
TEST_F(TlsCertPath, ClientCertificatesNeedClientAuth)
{
    struct Case {
        const char *leaf;
        bool ok;
    };
    const Case cases[] = {{"ekuclient", true}, {"ekunone", true}, {"leaf", false}, {"ekucode", false}};
    TrustScope trust(pki().root.get());
    _ovStringTable *names = _ovStringTable::createNew();
    names->appendSb(false, orvane::StringBuffer("O=Path Test, CN=Path Root"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.leaf);
        Ref<TlsCertificates> list;
        for (const char *n : {c.leaf, "inter"}) {
            const auto der = pki().pki.der(n);
            list->appendCertDer(der.data(), static_cast<uint32_t>(der.size()));
        }
        _ovLogger log;
        EXPECT_EQ(validateCerts(*list.p, true, names, trust.sys(), log), c.ok) << testsupport::logText(log);
    }
    delete names;
}

// Expired certificates after the first leave the received list; one the local system holds
// in a current form takes the place of a dropped issuer, and an expired leaf still refuses.
TEST_F(TlsCertPath, ExpiredIssuersAreDroppedFromTheReceivedList)
{
    struct Case {
        std::vector<std::string> sent;
        bool interTrusted;  // the current intermediate is among the local certificates
        uint32_t kept;
        bool ok;
        const char *logged;
    };
    const Case cases[] = {
        {{"leaf", "interold"}, true, 1, true, "All certificate signatures verified."},
        {{"leaf", "interold"}, false, 1, false, "Unable to build certificate chain to root.."},
        {{"leaf", "interold", "inter"}, false, 2, true, "All certificate signatures verified."},
        {{"expiredleaf", "inter"}, true, 2, false, "expiredCert"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sent.front() + " +" + c.sent[1] + (c.interTrusted ? " (inter local)" : ""));
        Bytes entries;
        for (const std::string &n : c.sent)
            entries = cat({entries, v24(pki().pki.der(n))});
        const Bytes body = v24(entries);
        Ref<TlsCertificates> list;
        TlsParseContext ctx;
        ctx.minor = tls::kMinorTls12;
        _ovLogger log;
        log.m_verbose = true;
        ASSERT_EQ(list->parse(cur(body), ctx, log), TlsHsStatus::Ok);
        EXPECT_EQ(list->numCerts(), c.kept);
        EXPECT_EQ(has(log, "This root or intermediate root certificate is expired..."), c.kept < c.sent.size());
        TrustScope trust(c.interTrusted ? pki().rootAndInter.get() : pki().root.get());
        EXPECT_EQ(validateCerts(*list.p, false, nullptr, trust.sys(), log), c.ok) << testsupport::logText(log);
        EXPECT_TRUE(has(log, c.logged)) << testsupport::logText(log);
    }
}

TEST(TlsCertList, MoreCertificatesThanAChainMayHaveAreRefused)
{
    const Bytes der = hx("3003020101");  // never parsed: the count refuses first
    for (uint32_t n : {kMaxChainLength, kMaxChainLength + 1}) {
        SCOPED_TRACE(n);
        Bytes entries;
        for (uint32_t i = 0; i < n; ++i)
            entries = cat({entries, v24(der)});
        Ref<TlsCertificates> list;
        TlsParseContext ctx;
        ctx.minor = tls::kMinorTls12;
        _ovLogger log;
        const TlsHsStatus st = list->parse(cur(v24(entries)), ctx, log);
        EXPECT_EQ(st, n > kMaxChainLength ? TlsHsStatus::CertificateListTooLong : TlsHsStatus::Ok);
    }
    EXPECT_EQ(tlsHsStatusAlert(TlsHsStatus::CertificateListTooLong), tls::kAlertBadCertificate);
}

// 200 certificates from openssl on either side end the handshake with bad_certificate before
// any signature is looked at; openssl's own verify refuses the chain too.
TEST(TlsCertListPeer, TwoHundredCertificatesFromOpenssl)
{
    if (!deep().ok)
        GTEST_SKIP() << "openssl could not make the deep chain";
    const fs::path d = deep().dir;
    const auto verify = testsupport::runCommand("openssl verify -purpose sslserver -CAfile '" + (d / "c200.pem").string() +
                                                "' -untrusted '" + (d / "chain.pem").string() + "' '" +
                                                (d / "leaf.pem").string() + "' 2>&1");
    EXPECT_NE(verify.exitCode, 0) << verify.out;

    // Our client against s_server sending the chain.
    for (const char *version : {"-tls1_2", "-tls1_3"}) {
        SCOPED_TRACE(version);
        testsupport::TempDir out;
        testsupport::ChildProcess server;
        const uint32_t port = testsupport::freeLoopbackPort();
        ASSERT_TRUE(testsupport::startListening(server,
                                                {"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port),
                                                 "-www", version, "-cert", (d / "leaf.pem").string(), "-key",
                                                 (d / "leaf.key").string(), "-cert_chain", (d / "chain.pem").string()},
                                                port, out.path() / "out.txt"));
        PeerConnection c;
        c.settings.m_requireSslCertVerify = 1;
        EXPECT_FALSE(c.connect(port));
        const std::string text = testsupport::logText(c.log);
        EXPECT_NE(text.find("The Certificate message holds more certificates than a chain may have."),
                  std::string::npos)
            << text;
        EXPECT_EQ(text.find("verifyX509CertSignature"), std::string::npos);
        EXPECT_EQ(text.find("verifyServerKeyExchange"), std::string::npos);
        server.stop();
        const std::string said = Pki::readText(out.path() / "out.txt");
        EXPECT_NE(said.find("bad certificate"), std::string::npos) << said;
    }

    // Our server asking for a client certificate, s_client sending the chain.
    ServerConfig config;
    config.clientCaDns.push_back("CN=Deep Root");
    CertChainHolder *chain = loadServerChain(d / "srv.pem", d / "srv.key.der");
    ASSERT_NE(chain, nullptr);
    OurTlsServer server;
    const bool started = server.start(chain, config, 1);
    chain->decRefCount();
    ASSERT_TRUE(started);
    const auto r = testsupport::runCommand(
        "openssl s_client -connect 127.0.0.1:" + std::to_string(server.port()) + " -tls1_2 -cert '" +
            (d / "leaf.pem").string() + "' -key '" + (d / "leaf.key").string() + "' -cert_chain '" +
            (d / "chain.pem").string() + "' 2>&1",
        "ping\n");
    const std::vector<ServedConnection> served = server.finish();
    ASSERT_EQ(served.size(), 1u);
    EXPECT_FALSE(served[0].handshakeOk);
    EXPECT_NE(served[0].log.find("The Certificate message holds more certificates than a chain may have."),
              std::string::npos)
        << served[0].log;
    EXPECT_EQ(served[0].log.find("verifyX509CertSignature"), std::string::npos);
    EXPECT_NE(r.out.find("alert number 42"), std::string::npos) << r.out;
}

}  // namespace
