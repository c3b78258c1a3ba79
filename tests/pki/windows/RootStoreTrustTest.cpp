// Root trust through the ROOT stores and issuers from the intermediate stores: where a root
// must sit to be trusted, that a name or key identifier shared with a trusted root is not
// trust, that the trusted-root cache and the system roots come first where they stand in the
// search, and that store folders with files that are no certificates still serve. The
// certificates are made by python3 `cryptography`.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/_ovLogger.h"
#include "pki/CertCache.h"
#include "pki/CertSignature.h"
#include "pki/Certificate.h"
#include "pki/DistinguishedName.h"
#include "pki/OrvaneX509.h"
#include "pki/SystemCerts.h"
#include "pki/SystemRoots.h"
#include "pki/platform/CertStoreFolders.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

const char *kGenerator = R"PY(
import sys, os, datetime
from cryptography import x509
from cryptography.x509.oid import NameOID
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec

out = sys.argv[1]
now = datetime.datetime.now(datetime.timezone.utc)
day = datetime.timedelta(days=1)

def name(cn):
    return x509.Name([x509.NameAttribute(NameOID.ORGANIZATION_NAME, "Orvane Test"),
                      x509.NameAttribute(NameOID.COMMON_NAME, cn)])

def make(label, subject, key, issuer=None, issuer_key=None, ca=True, ski=True, ski_bytes=None, aki=True):
    issuer_name = issuer.subject if issuer else subject
    b = (x509.CertificateBuilder().subject_name(subject).issuer_name(issuer_name).public_key(key.public_key())
         .serial_number(x509.random_serial_number()).not_valid_before(now - day).not_valid_after(now + 365 * day)
         .add_extension(x509.BasicConstraints(ca=ca, path_length=None), critical=True))
    own = x509.SubjectKeyIdentifier(ski_bytes) if ski_bytes else x509.SubjectKeyIdentifier.from_public_key(key.public_key())
    if ski:
        b = b.add_extension(own, critical=False)
    if aki:
        signer_ski = (issuer.extensions.get_extension_for_class(x509.SubjectKeyIdentifier).value if issuer else own)
        b = b.add_extension(x509.AuthorityKeyIdentifier.from_issuer_subject_key_identifier(signer_ski), critical=False)
    c = b.sign(issuer_key if issuer_key else key, hashes.SHA256())
    open(os.path.join(out, label + ".pem"), "wb").write(c.public_bytes(serialization.Encoding.PEM))
    open(os.path.join(out, label + ".der"), "wb").write(c.public_bytes(serialization.Encoding.DER))
    return c

k = lambda: ec.generate_private_key(ec.SECP256R1())
root_key = k()
root = make("root", name("Trust Test Root"), root_key)
root_ski = root.extensions.get_extension_for_class(x509.SubjectKeyIdentifier).value.digest
# The same name and the same key identifier as the root, but a key of its own.
make("twin", name("Trust Test Root"), k(), ski_bytes=root_ski)
make("noski", name("Trust Test Root Without Key Id"), k(), ski=False, aki=False)
inter_key = k()
inter = make("inter", name("Trust Test Intermediate"), inter_key, root, root_key)
make("leaf", name("Trust Test Leaf"), k(), inter, inter_key, ca=False, aki=False)
make("leafaki", name("Trust Test Leaf With Key Id"), k(), inter, inter_key, ca=False)
make("cacheroot", name("Cache First Root"), k())
make("cachetwin", name("Cache First Root"), k())
make("sysroot", name("System First Root"), k())
make("systwin", name("System First Root"), k())
print("ok")
)PY";

struct Made {
    testsupport::TempDir dir;
    bool ok = false;
    Made()
    {
        if (!testsupport::haveProgram("python3"))
            return;
        ok = testsupport::runCommand("python3 - '" + dir.path().string() + "'", kGenerator).out == "ok\n";
    }
    fs::path file(const std::string &name) const { return dir.path() / name; }
};

Made &made()
{
    static Made m;
    return m;
}

struct X509Ref {
    OrvaneX509 *p = OrvaneX509::createNew();
    ~X509Ref() { p->decRefCount(); }
};

bool loadDer(const std::string &label, X509Ref &x)
{
    const std::vector<unsigned char> der = testsupport::readFileBytes(made().file(label + ".der"));
    LogNull quiet;
    return x.p->loadX509DerAlt(der.data(), static_cast<uint32_t>(der.size()), nullptr, quiet);
}

// A store root of the test's own (folders filled by place()) over a set of system roots that
// the test chooses; both settings go back when it ends.
class StoreScope {
public:
    explicit StoreScope(const std::vector<std::string> &systemRoots = {})
    {
        SystemRootLocations where;
        if (!systemRoots.empty()) {
            std::vector<unsigned char> bundle;
            for (const std::string &label : systemRoots) {
                const auto pem = testsupport::readFileBytes(made().file(label + ".pem"));
                bundle.insert(bundle.end(), pem.begin(), pem.end());
            }
            where.bundleFile = (m_dir.path() / "bundle.crt").string();
            testsupport::writeFileBytes(where.bundleFile, bundle.data(), bundle.size());
        }
        m_roots = std::make_unique<SystemRoots>(where);
        m_before = setTrustedRootSource(m_roots.get());
        certStoreSetRoot((m_dir.path() / "stores").c_str());
    }
    ~StoreScope()
    {
        certStoreSetRoot(nullptr);
        setTrustedRootSource(m_before);
        setTrustSystemRootStores(true);
    }
    // Copies a made file into a store folder ("CurrentUser/ROOT") under the name given.
    void place(const std::string &store, const std::string &file, const std::string &as = "")
    {
        const fs::path folder = m_dir.path() / "stores" / store;
        fs::create_directories(folder);
        fs::copy_file(made().file(file), folder / (as.empty() ? file : as), fs::copy_options::overwrite_existing);
    }
    void write(const std::string &store, const std::string &as, const std::string &content)
    {
        const fs::path folder = m_dir.path() / "stores" / store;
        fs::create_directories(folder);
        testsupport::writeFileBytes(folder / as, content.data(), content.size());
    }
    fs::path folder(const std::string &store) const { return m_dir.path() / "stores" / store; }

private:
    testsupport::TempDir m_dir;
    std::unique_ptr<SystemRoots> m_roots;
    RootCertSource *m_before = nullptr;
};

class RootStoreTrust : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!made().ok)
            GTEST_SKIP() << "python3 cryptography is needed to make the certificates";
    }
    std::string text() { return testsupport::logText(log); }
    _ovLogger log;
};

}  // namespace

// A self-signed certificate is a trusted root only when a ROOT store holds a certificate with its
// name and key: found by key identifier, or by name when it has none.
TEST_F(RootStoreTrust, RootsAreTrustedFromTheRootStoresOnly)
{
    struct Placement {
        const char *store;
        const char *file;
    };
    struct Case {
        const char *what;
        const char *cert;
        std::vector<Placement> files;
        bool switchOn;
        VerifyResult want;
        const char *line;
    } cases[] = {
        {"current user", "root", {{"CurrentUser/ROOT", "root.pem"}}, true, VerifyResult::Valid, "foundRootBySubjectKeyID"},
        {"local machine", "root", {{"LocalMachine/ROOT", "root.der"}}, true, VerifyResult::Valid, "foundRootBySubjectKeyID"},
        {"no key identifier", "noski", {{"CurrentUser/ROOT", "noski.pem"}}, true, VerifyResult::Valid, "foundRootBySubjectDN"},
        {"intermediate store", "root", {{"CurrentUser/CA", "root.pem"}}, true, VerifyResult::Invalid,
         "This is not a trusted root certificate."},
        {"no store", "root", {}, true, VerifyResult::Invalid, "This is not a trusted root certificate."},
        {"same name and key id, other key", "twin", {{"CurrentUser/ROOT", "root.pem"}, {"LocalMachine/ROOT", "root.pem"}},
         true, VerifyResult::Invalid, "This is not a trusted root certificate."},
        {"root stores not trusted", "root", {{"CurrentUser/ROOT", "root.pem"}}, false, VerifyResult::Invalid,
         "This is not a trusted root certificate."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StoreScope scope;
        for (const Placement &p : c.files)
            scope.place(p.store, p.file);
        setTrustSystemRootStores(c.switchOn);
        X509Ref cert;
        ASSERT_TRUE(loadDer(c.cert, cert));
        log.clearLog();
        log.m_verbose = true;
        EXPECT_EQ(verifyX509CertSignature(*cert.p, nullptr, log), c.want) << text();
        EXPECT_NE(text().find(c.line), std::string::npos) << text();
        const bool found = text().find("This cert was found in a trusted CA roots store on this Windows system.") !=
                           std::string::npos;
        EXPECT_EQ(found, c.want == VerifyResult::Valid);
    }
}

// Files that are no certificates, keys that are no keys and links that lead out of the folder
// are passed over with a line each; the store serves what is left.
TEST_F(RootStoreTrust, StoreFoldersSkipWhatTheyCannotUse)
{
    StoreScope scope;
    scope.write("CurrentUser/ROOT", "broken.pem", "-----BEGIN CERTIFICATE-----\nnot base64 at all\n-----END CERTIFICATE-----\n");
    scope.write("CurrentUser/ROOT", "garbage.der", std::string("\x30\x82\xff\xff\x01", 5));
    scope.write("CurrentUser/ROOT", "root.key", "no key in here");
    scope.write("CurrentUser/ROOT", "notes.txt", "not a certificate file name");
    scope.place("CurrentUser/ROOT", "root.pem");
    // A link to a trusted-looking certificate elsewhere does not count, nor one to a key.
    fs::create_symlink(made().file("noski.pem"), scope.folder("CurrentUser/ROOT") / "linked.pem");
    std::string big(kMaxStoreFileBytes + 1, 'A');
    scope.write("CurrentUser/ROOT", "huge.crt", big);

    X509Ref root, linked;
    ASSERT_TRUE(loadDer("root", root) && loadDer("noski", linked));
    EXPECT_EQ(verifyX509CertSignature(*root.p, nullptr, log), VerifyResult::Valid) << text();
    EXPECT_EQ(verifyX509CertSignature(*linked.p, nullptr, log), VerifyResult::Invalid);
    const std::string t = text();
    for (const char *line : {"Skipped a store file that holds no certificate.", "Skipped a key file that holds no usable private key.",
                             "Skipped a store entry that leads outside its store folder.",
                             "Skipped a store file that cannot be read."})
        EXPECT_NE(t.find(line), std::string::npos) << line << "\n" << t;
    for (const char *file : {"broken.pem", "garbage.der", "root.key", "linked.pem", "huge.crt"})
        EXPECT_NE(t.find(file), std::string::npos) << file;
    EXPECT_EQ(t.find("notes.txt"), std::string::npos);
}

// The trusted-root cache decides before the stores, and within the root and intermediate stores
// the system's roots stand before the folder's certificates.
TEST_F(RootStoreTrust, CacheAndSystemRootsComeFirst)
{
    StoreScope scope({"sysroot"});
    X509Ref cacheRoot, cacheTwin, sysRoot, sysTwin;
    ASSERT_TRUE(loadDer("cacheroot", cacheRoot) && loadDer("cachetwin", cacheTwin) && loadDer("sysroot", sysRoot) &&
                loadDer("systwin", sysTwin));

    // The cache trusts its root by name; the twin in the ROOT folder is refused for its key.
    scope.place("CurrentUser/ROOT", "cachetwin.pem");
    orvane::StringBuffer dn;
    ASSERT_TRUE(renderDnText(cacheRoot.p->subjectDer(), true, dn, log));
    const DerBytes cacheDer = cacheRoot.p->certDer();
    ASSERT_TRUE(certCacheInsert(dn.getString(), cacheDer.data(), static_cast<uint32_t>(cacheDer.size())));
    EXPECT_EQ(verifyX509CertSignature(*cacheTwin.p, nullptr, log), VerifyResult::Invalid);
    EXPECT_NE(text().find("The public key of the root cert in the chain is not the same as the public key of the "
                          "explicitly trusted root cert."),
              std::string::npos)
        << text();
    log.clearLog();
    EXPECT_EQ(verifyX509CertSignature(*cacheRoot.p, nullptr, log), VerifyResult::Valid) << text();
    EXPECT_EQ(text().find("isFoundInAnyTrustedCaRootsStore"), std::string::npos);

    // A certificate with the system root's name in the intermediate folder: lookups by name find
    // the system root, which is listed first; only the system root is trusted.
    scope.place("CurrentUser/CA", "systwin.pem");
    SystemCerts *sys = SystemCerts::createNew();
    Certificate *found = sys->findBySubject(sysRoot.p->subjectDer(), log);
    ASSERT_NE(found, nullptr) << text();
    const DerBytes foundKey = found->getX509()->spkiDer();
    EXPECT_TRUE(std::equal(foundKey.begin(), foundKey.end(), sysRoot.p->spkiDer().begin(), sysRoot.p->spkiDer().end()));
    sys->decRefCount();
    EXPECT_EQ(verifyX509CertSignature(*sysRoot.p, nullptr, log), VerifyResult::Valid) << text();
    EXPECT_EQ(verifyX509CertSignature(*sysTwin.p, nullptr, log), VerifyResult::Invalid);
}

// Issuers that only the intermediate store holds: the stores' issuer search finds the issuer of
// a certificate without an authority key identifier, the search by issuer CN and key identifier
// that of one with it, and the chain then verifies up to the root in the ROOT store.
TEST_F(RootStoreTrust, IssuersFromTheIntermediateStore)
{
    StoreScope scope;
    scope.place("CurrentUser/CA", "inter.pem");
    scope.place("LocalMachine/ROOT", "root.pem");
    X509Ref leaf, leafAki, inter, root;
    ASSERT_TRUE(loadDer("leaf", leaf) && loadDer("leafaki", leafAki) && loadDer("inter", inter) && loadDer("root", root));

    struct CertRef {
        Certificate *p;
        ~CertRef() { p->decRefCount(); }
    } leafCert{Certificate::createFromX509(leaf.p)}, leafAkiCert{Certificate::createFromX509(leafAki.p)};
    SystemCerts *sys = SystemCerts::createNew();
    log.m_verbose = true;
    Certificate *issuer = sys->sysCertsFindIssuer(leafCert.p, log);
    ASSERT_NE(issuer, nullptr) << text();
    EXPECT_NE(text().find("Found issuer in Windows cert stores"), std::string::npos) << text();
    EXPECT_EQ(verifyX509CertSignature(*leaf.p, issuer->getX509(), log), VerifyResult::Valid);
    Certificate *top = sys->sysCertsFindIssuer(issuer, log);
    ASSERT_NE(top, nullptr) << text();
    EXPECT_EQ(verifyX509CertSignature(*issuer->getX509(), top->getX509(), log), VerifyResult::Valid);
    EXPECT_EQ(verifyX509CertSignature(*top->getX509(), nullptr, log), VerifyResult::Valid) << text();
    sys->decRefCount();

    sys = SystemCerts::createNew();
    EXPECT_FALSE(sys->msAddIssuer1(leafCert.p, false, log));  // no key identifier to match
    EXPECT_TRUE(sys->msAddIssuer1(leafAkiCert.p, false, log)) << text();
    EXPECT_NE(sys->findBySubject(inter.p->subjectDer(), log), nullptr);
    EXPECT_EQ(sys->numRepositoryCerts(), 1);
    sys->decRefCount();
}
