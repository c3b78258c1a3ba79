// Certificates that come out of the stores: a certificate made from a store's context (with its
// software key, or with the context alone when the key may not leave), the repository's store
// imports in their search orders, and a personal certificate found by the repository signing
// through the store route, checked with python3 `cryptography`.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "StoreFixture.h"
#include "crypto/hash/HashRegistry.h"
#include "foundation/_ovLogger.h"
#include "pki/Certificate.h"
#include "pki/ClsCert.h"
#include "pki/ClsRsa.h"
#include "pki/SafeBagAttributes.h"
#include "pki/SystemCerts.h"
#include "pki/_ovPublicKey.h"
#include "pki/platform/SystemStoreApi.h"
#include "pki/windows/CertificateStore.h"
#include "pki/windows/MsCertificate.h"
#include "text/ContentCoding.h"

namespace {

struct SysRef {
    SystemCerts *p = SystemCerts::createNew();
    ~SysRef() { p->decRefCount(); }
    SystemCerts *operator->() { return p; }
};

struct ExportPolicy {
    explicit ExportPolicy(uint32_t policy) { sysScriptExportPolicy(policy); }
    ~ExportPolicy() { sysScriptExportPolicy(kSysExportPolicyOwn); }
};

std::string serialOf(Certificate *c)
{
    XString s;
    if (!c || !c->getSerialNumber(s))
        return "";
    return s.getUtf8();
}

std::string subjectCnOf(Certificate *c)
{
    XString s;
    LogNull quiet;
    return c && c->getSubjectPart("CN", s, quiet) ? s.getUtf8() : "";
}

class StoreRoutes : public StoreSuite {
protected:
    void SetUp() override
    {
        if (!useStore())
            GTEST_SKIP() << "python3 cryptography is needed to make the store";
        my.reset(openCurrentUserMyStore(true, log));
        ASSERT_TRUE(my) << testsupport::logText(log);
    }
    std::string text() { return testsupport::logText(log); }

    _ovLogger log;
    std::unique_ptr<CertificateStore> my;
};

}  // namespace

// The certificate owns the context it was made from; a software key comes along with the names
// of its provider and container, and a key that may not leave stays behind the context.
TEST_F(StoreRoutes, CertificateFromAStoreContext)
{
    struct Case {
        const char *cn;
        uint32_t exportPolicy;
        bool keyInCertificate;
        bool keyRecord;
    } cases[] = {
        {"Alice Example", kSysExportPolicyOwn, true, true},
        {"Bob Builder", kSysExportPolicyOwn, true, true},
        {"Alice Example", 0, false, true},  // the store refuses the export
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.cn) + (c.exportPolicy ? "" : " not exportable"));
        ExportPolicy policy(c.exportPolicy);
        MsCertificate *ms = my->findCertBySubject("CN", c.cn, log);
        ASSERT_NE(ms, nullptr);
        Certificate *cert = createFromMsCert(ms, false, log);
        ASSERT_NE(cert, nullptr) << text();
        EXPECT_EQ(subjectCnOf(cert), c.cn);
        // The context given is the one the certificate signs through.
        EXPECT_EQ(cert->getMsCertificate(log), ms);
        EXPECT_EQ(ms->getKeyProvInfoRecord(log) != nullptr, c.keyRecord);
        EXPECT_EQ(cert->hasPrivateKey(), c.keyInCertificate);
        if (c.keyInCertificate) {
            _ovPublicKey key;
            ASSERT_TRUE(cert->copyPrivateKey(key, log));
            orvane::StringBuffer keyId, certId;
            ASSERT_TRUE(key.getPublicKeyIdentity(keyId));
            ASSERT_TRUE(cert->getPublicKeyText(certId, log));
            EXPECT_STREQ(keyId.getString(), certId.getString());
            // The key's container and provider, as the store's key-provider record names them.
            EXPECT_STREQ(key.bagAttributes().cspName().getString(), kSoftwareKspName);
            EXPECT_TRUE(key.bagAttributes().friendlyName().containsSubstring("/CurrentUser/MY/"));
        } else {
            DataBuffer der;
            bool onDevice = false;
            EXPECT_FALSE(cert->certGetPrivateKeyAsDER(der, onDevice, log));
            EXPECT_TRUE(onDevice);
        }
        cert->decRefCount();
    }

    // The expired certificate has no key beside it: no key and no complaint about one.
    _ovLogger quietLog;
    MsCertificate *old = my->findCertBySubjectPart("CN", "Alice Example", true, false, quietLog);
    ASSERT_NE(old, nullptr);
    CertificateHolder *holder = CertificateHolder::createFromMsCert(old, true, quietLog);
    ASSERT_NE(holder, nullptr);
    Certificate *oldCert = holder->getCertPtr(quietLog);
    ASSERT_NE(oldCert, nullptr);
    EXPECT_EQ(serialOf(oldCert), "1234");
    EXPECT_FALSE(oldCert->hasPrivateKey());
    EXPECT_EQ(testsupport::logText(quietLog).find("rror"), std::string::npos) << testsupport::logText(quietLog);
    delete holder;
    EXPECT_EQ(CertificateHolder::createFromMsCert(nullptr, false, log), nullptr);
}

// Each lookup that the repository cannot answer imports from the stores, in their order, and
// keeps what it imported: by name, by key identifier, an issuer by the stores' own issuer
// search and by its CN and key identifier, and a context by serial number and issuer CN.
TEST_F(StoreRoutes, RepositoryImportsFromTheStores)
{
    SysRef sys;
    Certificate *bob = nullptr;
    {
        DataBuffer ski;
        const std::string b64 = fixture.value("bob.ski");
        ContentCoding::decodeBase64ToDb(b64.c_str(), static_cast<uint32_t>(b64.size()), ski);
        bob = sys->findBySubjectKeyId({ski.getData(), ski.getSize()}, log);
    }
    ASSERT_NE(bob, nullptr) << text();
    EXPECT_EQ(subjectCnOf(bob), "Bob Builder");
    EXPECT_TRUE(bob->hasPrivateKey());
    EXPECT_EQ(sys->numRepositoryCerts(), 1);

    // By name: the valid certificate, not the expired one with the same CN.
    OrvaneX509 *bobX = bob->getX509();
    ASSERT_NE(bobX, nullptr);
    EXPECT_EQ(sys->findBySubject(bobX->subjectDer(), log), bob);  // answered by the repository
    EXPECT_EQ(sys->numRepositoryCerts(), 1);
    EXPECT_TRUE(sys->msAddBySubjectPart("CN", "Alice Example", false, log));
    EXPECT_EQ(sys->numRepositoryCerts(), 2);

    // The issuer is in the CA folder only, found there by bob's authority key identifier.
    log.m_verbose = true;
    Certificate *issuer = sys->sysCertsFindIssuer(bob, log);
    ASSERT_NE(issuer, nullptr) << text();
    EXPECT_EQ(subjectCnOf(issuer), "Store Test Root");
    EXPECT_NE(text().find("Found issuer using the authority key identifier."), std::string::npos) << text();
    EXPECT_EQ(sys->numRepositoryCerts(), 3);
    // Asked again, the repository answers.
    log.clearLog();
    EXPECT_EQ(sys->sysCertsFindIssuer(bob, log), issuer);
    EXPECT_EQ(text().find("msFindIssuer"), std::string::npos);

    // The stores' own issuer search, on a repository of its own. The search by issuer CN and key
    // identifier passes over self-issued certificates in the CA stores: this root sits there.
    SysRef other;
    EXPECT_TRUE(other->msAddIssuer2(bob, false, log)) << text();
    EXPECT_EQ(other->numRepositoryCerts(), 1);
    EXPECT_NE(other->findBySubject(issuer->getX509()->subjectDer(), log), nullptr);
    EXPECT_FALSE(other->msAddIssuer1(bob, false, log));
    EXPECT_NE(text().find("Did not find the issuer certificate."), std::string::npos);
    // A root has no issuer to find.
    EXPECT_FALSE(other->msAddIssuer1(nullptr, false, log));
    EXPECT_EQ(sys->sysCertsFindIssuer(issuer, log), nullptr);
    EXPECT_NE(text().find("This is a self-signed cert."), std::string::npos);

    // A context by serial number and issuer CN, owned by the caller.
    std::unique_ptr<MsCertificate> ctx(sys->msFindMsCertBySerialAndIssuerCN("9f", "Store Test Root", log));
    ASSERT_TRUE(ctx);
    EXPECT_STREQ(ctx->subjectDn().getString(), "CN=Alice Example, O=Orvane Test, ST=Region Two, S=Region One, C=US");
    EXPECT_EQ(sys->msFindMsCertBySerialAndIssuerCN("9e", "Store Test Root", log), nullptr);

    // Nothing found anywhere: nothing added.
    const unsigned char unknownKeyId[] = {1, 2, 3, 4};
    EXPECT_EQ(sys->findBySubjectKeyId(unknownKeyId, log), nullptr);
    EXPECT_FALSE(sys->msAddBySubjectPart("CN", "Nobody Here", false, log));
    EXPECT_EQ(sys->numRepositoryCerts(), 3);
}

// A personal certificate the repository found by its name signs through the store route (the
// context it was imported with), whether its key came along or stays in the store.
TEST_F(StoreRoutes, PersonalCertificateSignsThroughTheStore)
{
    const char *message = "signed through the personal store";
    DataBuffer data, digest;
    data.append(message, static_cast<uint32_t>(std::strlen(message)));
    hashBytesToBuffer(data.getData(), data.getSize(), kHashSha256, digest);
    std::vector<PyVerifyCase> cases;
    for (uint32_t policy : {uint32_t(kSysExportPolicyOwn), 0u}) {
        SCOPED_TRACE(policy ? "key exported" : "key stays in the store");
        ExportPolicy scope(policy);
        SysRef sys;
        ASSERT_TRUE(sys->msAddBySubjectPart("CN", "Alice Example", false, log)) << text();
        std::unique_ptr<MsCertificate> probe(my->findCertBySubject("CN", "Alice Example", log));
        ASSERT_TRUE(probe);
        OrvaneX509 &x = probe->context()->x509();
        Certificate *alice = sys->findBySubject(x.subjectDer(), log);
        ASSERT_NE(alice, nullptr);
        EXPECT_EQ(alice->hasPrivateKey(), policy != 0);

        ClsCert *clsCert = ClsCert::createFromCert(alice, log);
        ClsRsa *rsa = ClsRsa::create();
        ASSERT_TRUE(clsCert && rsa);
        rsa->setSigningCert(clsCert);
        DataBuffer sig;
        log.clearLog();
        log.m_verbose = true;
        EXPECT_TRUE(rsa->signBytes("sha256", data, sig, log)) << text();
        log.m_verbose = false;
        rsa->setSigningCert(nullptr);
        rsa->decRefCount();
        clsCert->decRefCount();
        cases.push_back({fixture.my() / "alice.pem", "pkcs1", "sha256", testsupport::toHex(digest.getData(), digest.getSize()),
                         testsupport::toHex(sig.getData(), sig.getSize())});
    }
    if (!testsupport::haveProgram("python3"))
        GTEST_SKIP() << "python3 with cryptography is needed to check the signatures";
    EXPECT_EQ(pyVerifyDigests(cases), (std::vector<bool>{true, true}));
}
