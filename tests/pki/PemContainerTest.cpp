// The PEM container as a whole: what `openssl pkcs12 -nodes` writes (bag attributes above keys
// and certificates) loads, pairs the key with its certificate and is written back so that
// openssl reads every block and we read the same attributes again; requests and CRLs are kept
// and written back; private keys are handed out as key objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "foundation/_ovLogger.h"
#include "pki/Certificate.h"
#include "pki/ClsCert.h"
#include "pki/ClsPem.h"
#include "pki/ClsPrivateKey.h"
#include "pki/_ovPublicKey.h"
#include "support/TestSupport.h"

namespace {

using testsupport::runCommand;
const std::string kOpenssl = "OPENSSL_CONF=/dev/null openssl";

struct XS : XString {
    explicit XS(const std::string &s) { setFromUtf8N(s.data(), (uint32_t)s.size()); }
};

size_t count(const std::string &s, const std::string &what)
{
    size_t n = 0;
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1))
        ++n;
    return n;
}

std::string identity(_ovPublicKey &key)
{
    orvane::StringBuffer id;
    return key.getPublicKeyIdentity(id) ? id.getString() : "";
}

// A CA and a leaf signed by it, the leaf's key (EC P-256) and a PKCS#12 export of all three as
// `openssl pkcs12 -nodes` prints it; a CSR and a CRL of the CA. Made once for the suite.
struct Pki {
    testsupport::TempDir dir;
    std::string nodes, csr, crl;
    bool ok = false;

    Pki()
    {
        if (!testsupport::haveProgram("openssl"))
            return;
        const std::string d = dir.path().string();
        const std::string o = "cd '" + d + "' && " + kOpenssl;
        const char *py = R"PY(
import datetime, sys
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.x509.oid import NameOID
key = serialization.load_pem_private_key(open(sys.argv[1], 'rb').read(), None)
ca = x509.load_pem_x509_certificate(open(sys.argv[2], 'rb').read())
now = datetime.datetime(2026, 1, 1)
crl = (x509.CertificateRevocationListBuilder().issuer_name(ca.subject).last_update(now)
       .next_update(now + datetime.timedelta(days=30)).sign(key, hashes.SHA256()))
sys.stdout.write(crl.public_bytes(serialization.Encoding.PEM).decode())
)PY";
        testsupport::writeFileBytes(dir.path() / "crl.py", py, std::strlen(py));
        const std::string cmds[] = {
            o + " genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ca.key",
            o + " req -x509 -key ca.key -subj '/CN=Test CA/O=Orv' -days 30 -out ca.pem",
            o + " genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out leaf.key",
            o + " req -new -key leaf.key -subj '/CN=leaf/O=Orv' -out leaf.csr",
            o + " x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 -out leaf.pem",
            o + " pkcs12 -export -name 'my key' -inkey leaf.key -in leaf.pem -certfile ca.pem -passout pass:x -out b.p12",
        };
        for (const std::string &c : cmds)
            if (runCommand(c + " 2>/dev/null").exitCode != 0)
                return;
        const testsupport::CommandResult n = runCommand(o + " pkcs12 -in b.p12 -nodes -passin pass:x 2>/dev/null");
        const testsupport::CommandResult c = runCommand("cat '" + d + "/leaf.csr'");
        const testsupport::CommandResult r =
            runCommand("cd '" + d + "' && /usr/bin/python3 crl.py ca.key ca.pem 2>/dev/null");
        nodes = n.out;
        csr = c.out;
        crl = r.exitCode == 0 ? r.out : "";
        ok = n.exitCode == 0 && !nodes.empty() && !csr.empty();
    }
};

const Pki &pki()
{
    static Pki p;
    return p;
}

ClsPem *newPem() { return ClsPem::createNewObject(); }

// The blocks a PEM text holds, as openssl's own tools read them.
bool opensslReads(const std::string &text, const std::string &tool)
{
    return runCommand(kOpenssl + " " + tool + " -noout 2>/dev/null", text).exitCode == 0;
}

}  // namespace

// openssl's PKCS#12 printout: the key keeps its bag attributes, the leaf its own, the key pairs
// with the leaf; what toPem writes with attributes reads back to the same lists and attributes,
// and openssl reads its key and certificates.
TEST(PemContainer, Pkcs12PrintoutLoadsPairsAndWritesBack)
{
    const Pki &p = pki();
    if (!p.ok)
        GTEST_SKIP() << "openssl is not installed";
    ClsPem *pem = newPem();
    _clsOwner owner(pem);
    _ovLogger log;
    XS text(p.nodes), none("");
    ASSERT_TRUE(pem->clsLoadPem(text, none, nullptr, log)) << testsupport::logText(log);
    ASSERT_EQ(pem->getNumPrivateKeys(), 1);
    ASSERT_EQ(pem->getNumCerts(), 2);

    _ovPublicKey key;
    ASSERT_TRUE(pem->getFirstValidPrivateKey(key, log));
    EXPECT_STREQ(key.bagAttributes().friendlyName().getString(), "my key");
    EXPECT_EQ(key.bagAttributes().localKeyId().getSize(), 20u);

    // The leaf (first) gets the key; the CA does not.
    Certificate *leaf = pem->getCertificate(0, log);
    ASSERT_NE(leaf, nullptr);
    EXPECT_STREQ(leaf->bagAttributes().friendlyName().getString(), "my key");
    EXPECT_TRUE(leaf->bagAttributes().localKeyId().equals(key.bagAttributes().localKeyId()));
    for (int i : {0, 1}) {
        ClsCert *cert = pem->getCert(i, log);
        ASSERT_NE(cert, nullptr);
        _clsOwner certOwner(cert);
        EXPECT_EQ(cert->hasPrivateKey(), i == 0) << i;
    }

    orvane::StringBuffer out;
    XS noPassword("");
    ASSERT_TRUE(pem->toPem(true, false, false, false, "", noPassword, out, log)) << testsupport::logText(log);
    const std::string written = out.getString();
    EXPECT_EQ(count(written, "Bag Attributes"), 2u) << written;  // the CA has none
    EXPECT_EQ(count(written, "friendlyName: my key"), 2u) << written;
    // The leaf names its issuer, the self-issued CA does not.
    EXPECT_EQ(count(written, "subject=/"), 2u) << written;
    EXPECT_EQ(count(written, "issuer=/"), 1u) << written;
    EXPECT_EQ(count(written, "-----BEGIN PRIVATE KEY-----"), 1u);
    EXPECT_TRUE(opensslReads(written, "pkey"));
    EXPECT_TRUE(opensslReads(written, "x509"));

    ClsPem *again = newPem();
    _clsOwner againOwner(again);
    XS writtenText(written);
    ASSERT_TRUE(again->clsLoadPem(writtenText, none, nullptr, log)) << testsupport::logText(log);
    EXPECT_EQ(again->getNumCerts(), 2);
    _ovPublicKey key2;
    ASSERT_TRUE(again->getFirstValidPrivateKey(key2, log));
    EXPECT_STREQ(key2.bagAttributes().friendlyName().getString(), "my key");
    EXPECT_TRUE(key2.bagAttributes().localKeyId().equals(key.bagAttributes().localKeyId()));
    EXPECT_EQ(identity(key2), identity(key));

    // Without attributes, and with each part left out.
    struct Variant {
        bool noKeys, noCerts, onlyFirst;
        size_t keys, certs;
    } variants[] = {{false, false, false, 1, 2}, {true, false, false, 0, 2}, {false, true, false, 1, 0},
                    {false, false, true, 1, 1}};
    for (const Variant &v : variants) {
        SCOPED_TRACE(std::to_string(v.noKeys) + std::to_string(v.noCerts) + std::to_string(v.onlyFirst));
        orvane::StringBuffer o;
        ASSERT_TRUE(pem->toPem(false, v.noKeys, v.noCerts, v.onlyFirst, "", noPassword, o, log));
        const std::string t = o.getString();
        EXPECT_EQ(count(t, "-----BEGIN PRIVATE KEY-----"), v.keys);
        EXPECT_EQ(count(t, "-----BEGIN CERTIFICATE-----"), v.certs);
        EXPECT_EQ(t.find("Bag Attributes"), std::string::npos);
        EXPECT_EQ(t.find("subject="), std::string::npos);
    }
    XString asText;
    ASSERT_TRUE(pem->getAsText(asText));
    EXPECT_EQ(count(asText.getUtf8(), "-----BEGIN CERTIFICATE-----"), 2u);
}

// Encrypted and traditional private keys out of toPem: openssl reads each with the password
// to the key we hold.
TEST(PemContainer, EncryptedAndTraditionalKeysOut)
{
    const Pki &p = pki();
    if (!p.ok)
        GTEST_SKIP() << "openssl is not installed";
    ClsPem *pem = newPem();
    _clsOwner owner(pem);
    _ovLogger log;
    XS text(p.nodes), none("");
    ASSERT_TRUE(pem->clsLoadPem(text, none, nullptr, log));
    const testsupport::CommandResult want =
        runCommand(kOpenssl + " pkey -in '" + (p.dir.path() / "leaf.key").string() + "' -pubout 2>/dev/null");
    ASSERT_EQ(want.exitCode, 0);
    struct Case {
        const char *algorithm, *format, *label;
    } cases[] = {
        {"aes256", "pkcs8", "ENCRYPTED PRIVATE KEY"},
        {" AES128 ", "pkcs8", "ENCRYPTED PRIVATE KEY"},
        {"3des", "pkcs8", "ENCRYPTED PRIVATE KEY"},
        {"", "PKCS1", "EC PRIVATE KEY"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.algorithm) + "/" + c.format);
        pem->setPrivateKeyFormat(c.format);
        orvane::StringBuffer o;
        XS pw("pem pass");
        ASSERT_TRUE(pem->toPem(false, false, true, false, c.algorithm, pw, o, log)) << testsupport::logText(log);
        const std::string t = o.getString();
        EXPECT_NE(t.find(std::string("-----BEGIN ") + c.label + "-----"), std::string::npos) << t;
        const testsupport::CommandResult got =
            runCommand(kOpenssl + " pkey -passin 'pass:pem pass' -pubout 2>/dev/null", t);
        EXPECT_EQ(got.exitCode, 0);
        EXPECT_EQ(got.out, want.out);
    }
}

// Requests (any label containing CERTIFICATE REQUEST) and CRLs are kept as their bodies and
// written back in 64-character lines that openssl reads; a label with a word before CERTIFICATE
// is not a certificate; bag attributes belong to the block they precede.
TEST(PemContainer, RequestsCrlsAndWhichBlockAttributesBelongTo)
{
    const Pki &p = pki();
    if (!p.ok || p.crl.empty())
        GTEST_SKIP() << "openssl or python3 with cryptography is not available";
    std::string csr = p.csr;
    // One long line for the body, and the NEW label some tools write.
    std::string body = csr.substr(csr.find('\n') + 1, csr.find("-----END") - csr.find('\n') - 1);
    body.erase(std::remove(body.begin(), body.end(), '\n'), body.end());
    const std::string newCsr = "-----BEGIN NEW CERTIFICATE REQUEST-----\n" + body +
                               "\n-----END NEW CERTIFICATE REQUEST-----\n";
    std::string ca = p.nodes.substr(p.nodes.rfind("-----BEGIN CERTIFICATE-----"));
    ca = ca.substr(0, ca.find("-----END CERTIFICATE-----") + 25) + "\n";
    std::string trusted = ca;
    trusted.replace(trusted.find("BEGIN CERTIFICATE"), 17, "BEGIN TRUSTED CERTIFICATE");
    trusted.replace(trusted.find("END CERTIFICATE"), 15, "END TRUSTED CERTIFICATE");

    ClsPem *pem = newPem();
    _clsOwner owner(pem);
    _ovLogger log;
    XS text(newCsr + p.crl + trusted + ca + "Bag Attributes\n    friendlyName: second\n" + ca), none("");
    ASSERT_TRUE(pem->clsLoadPem(text, none, nullptr, log)) << testsupport::logText(log);
    EXPECT_EQ(pem->getNumCsrs(), 1);
    EXPECT_EQ(pem->getNumCrls(), 1);
    ASSERT_EQ(pem->getNumCerts(), 2);
    EXPECT_FALSE(pem->getCertificate(0, log)->bagAttributes().hasAny());
    EXPECT_STREQ(pem->getCertificate(1, log)->bagAttributes().friendlyName().getString(), "second");

    orvane::StringBuffer out;
    XS noPassword("");
    ASSERT_TRUE(pem->toPem(false, false, true, false, "", noPassword, out, log));
    const std::string t = out.getString();
    EXPECT_EQ(count(t, "-----BEGIN CERTIFICATE REQUEST-----\r\n"), 1u) << t;
    EXPECT_EQ(count(t, "-----BEGIN X509 CRL-----\r\n"), 1u) << t;
    EXPECT_EQ(t.find("\r\n\r\n"), std::string::npos) << t;
    for (size_t a = 0, b; (b = t.find("\r\n", a)) != std::string::npos; a = b + 2)
        EXPECT_LE(b - a, 64u) << t.substr(a, b - a);
    EXPECT_TRUE(opensslReads(t, "req"));
    EXPECT_TRUE(opensslReads(t, "crl"));

    // A new load empties the lists; append mode keeps them.
    XS justCsr(newCsr);
    ASSERT_TRUE(pem->clsLoadPem(justCsr, none, nullptr, log));
    EXPECT_EQ(pem->getNumCrls(), 0);
    EXPECT_EQ(pem->getNumCerts(), 0);
    pem->setAppendMode(true);
    ASSERT_TRUE(pem->clsLoadPem(justCsr, none, nullptr, log));
    EXPECT_EQ(pem->getNumCsrs(), 2);
}

// Each private key is handed out as a key object holding the same key; a missing index gives
// none.
TEST(PemContainer, PrivateKeysAsKeyObjects)
{
    const Pki &p = pki();
    if (!p.ok)
        GTEST_SKIP() << "openssl is not installed";
    ClsPem *pem = newPem();
    _clsOwner owner(pem);
    _ovLogger log;
    XS text(p.nodes), none("");
    ASSERT_TRUE(pem->clsLoadPem(text, none, nullptr, log));
    _ovPublicKey held;
    ASSERT_TRUE(pem->loadPrivateKey(0, held, log));

    ClsPrivateKey *obj = pem->getClsPrivateKey(0, log);
    ASSERT_NE(obj, nullptr) << testsupport::logText(log);
    _clsOwner objOwner(obj);
    _ovPublicKey copy;
    ASSERT_TRUE(obj->copyKeyInto(copy, log));
    EXPECT_TRUE(copy.isPrivateKey());
    EXPECT_EQ(identity(copy), identity(held));
    orvane::StringBuffer xml;
    ASSERT_TRUE(obj->getPrivateKeyXml(xml, log));
    EXPECT_NE(std::string(xml.getString()).find("<ECCKeyValue"), std::string::npos) << xml.getString();

    EXPECT_EQ(pem->getClsPrivateKey(1, log), nullptr);
    EXPECT_EQ(pem->getClsPrivateKey(-1, log), nullptr);

    // Bag attributes travel with a copied key, and even from an empty container.
    EXPECT_STREQ(held.bagAttributes().friendlyName().getString(), "my key");
    _ovPublicKey empty, target;
    empty.bagAttributes().setFriendlyName("kept");
    _ovLogger copyLog;
    EXPECT_FALSE(target.copyFrom(empty, copyLog));
    EXPECT_NE(testsupport::logText(copyLog).find("Not a recognized key type..."), std::string::npos);
    EXPECT_STREQ(target.bagAttributes().friendlyName().getString(), "kept");
}
