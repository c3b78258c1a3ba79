// The store layer: named stores as folders and system roots, the searches over them, the
// certificate contexts they hand out, and the run-time binding's failure lines.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include "StoreFixture.h"
#include "foundation/_ovLogger.h"
#include "pki/RootCertSource.h"
#include "pki/SystemRoots.h"
#include "pki/platform/CertStoreFolders.h"
#include "pki/windows/CertificateStore.h"
#include "pki/windows/MsCertificate.h"
#include "pki/windows/WinBinding.h"
#include "text/ContentCoding.h"

namespace {

int countCerts(CertificateStore &store)
{
    LogNull quiet;
    int n = 0;
    Crypt32 &c = crypt32();
    for (SysCertContext *ctx = c.CertEnumCertificatesInStore(store.handle(), nullptr, quiet); ctx;
         ctx = c.CertEnumCertificatesInStore(store.handle(), ctx, quiet))
        ++n;
    return n;
}

std::string serialOf(const MsCertificate *m)
{
    orvane::StringBuffer s;
    certSerialHex(m ? m->context() : nullptr, s);
    return s.getString();
}

void base64Bytes(const std::string &b64, DataBuffer &out)
{
    ContentCoding::decodeBase64ToDb(b64.c_str(), static_cast<uint32_t>(b64.size()), out);
}

class PersonalStore : public StoreSuite {
protected:
    void SetUp() override
    {
        if (!useStore())
            GTEST_SKIP() << "python3 cryptography is needed to make the store";
        my.reset(openCurrentUserMyStore(true, log));
        ca.reset(openCertStore(false, u"CA", true, log));
        ASSERT_TRUE(my && ca) << testsupport::logText(log);
    }

    _ovLogger log;
    std::unique_ptr<CertificateStore> my, ca;
};

}  // namespace

TEST(CertStoreLayer, RootAndIntermediateSlotsListTheSystemRoots)
{
    testsupport::TempDir empty;
    certStoreSetRoot(empty.path().c_str());
    LogNull quiet;
    RootCertSource *roots = systemRootSource();
    ASSERT_NE(roots, nullptr);
    const int systemRoots = roots->numCerts(quiet);
    if (systemRoots == 0)
        GTEST_SKIP() << "this machine has no system root certificates";
    for (const char16_t *name : {u"ROOT", u"AuthRoot", u"CA", u"CertificationAuthority", u"root"}) {
        for (bool machine : {false, true}) {
            std::unique_ptr<CertificateStore> s(openCertStore(machine, name, true, quiet));
            ASSERT_TRUE(s);
            EXPECT_EQ(countCerts(*s), systemRoots);
            EXPECT_STREQ(s->location(), machine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER");
        }
    }
    // The personal and other slots hold only their folders, which do not exist here.
    for (const char16_t *name : {u"MY", u"ADDRESSBOOK", u"TrustedPeople", u"TrustedPublisher"}) {
        std::unique_ptr<CertificateStore> s(openCertStore(false, name, true, quiet));
        ASSERT_TRUE(s);
        EXPECT_EQ(countCerts(*s), 0);
    }
    certStoreSetRoot(nullptr);
}

TEST(CertStoreLayer, RootFolderSettingAndUnsafeStoreNames)
{
    const char *oldXdg = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = oldXdg ? oldXdg : "";
    certStoreSetRoot(nullptr);
    setenv("XDG_CONFIG_HOME", "/tmp/orvane-xdg", 1);
    EXPECT_EQ(certStoreRoot(), "/tmp/orvane-xdg/orvane/certstores");
    certStoreSetRoot("/srv/stores");
    EXPECT_EQ(certStoreRoot(), "/srv/stores");
    EXPECT_EQ(certStoreFolder(true, "MY"), "/srv/stores/LocalMachine/MY");
    for (const char *bad : {"../MY", "a/b", ".hidden", ""})
        EXPECT_EQ(certStoreFolder(false, bad), "") << bad;
    // A store name that would leave the root is refused, with the system's error logged.
    _ovLogger log;
    EXPECT_EQ(openCertStore(false, u"../../etc", true, log), nullptr);
    EXPECT_NE(testsupport::logText(log).find("WindowsError"), std::string::npos);
    // Key containers come back as paths: only ".key" files inside the root open.
    EXPECT_TRUE(isCertStoreKeyPath("/srv/stores/CurrentUser/MY/a.key"));
    for (const char *bad : {"/srv/stores/../etc/a.key", "/etc/ssl/private/a.key", "/srv/stores/CurrentUser/MY/a.pem",
                            "/srv/storesX/a.key"})
        EXPECT_FALSE(isCertStoreKeyPath(bad)) << bad;
    certStoreSetRoot(nullptr);
    if (oldXdg)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

TEST_F(PersonalStore, HoldsThreeCertificatesTwoWithKeys)
{
    EXPECT_EQ(countCerts(*my), 3);  // the stray key adds nothing
    std::unique_ptr<MsCertificate> alice(my->findCertBySubject("CN", "Alice Example", log));
    std::unique_ptr<MsCertificate> bob(my->findCertBySubjectPart("CN", "Bob Builder", false, false, log));
    std::unique_ptr<MsCertificate> old(my->findCertBySubjectPart("CN", "Alice Example", true, false, log));
    ASSERT_TRUE(alice && bob && old) << testsupport::logText(log);
    orvane::StringBuffer name;
    EXPECT_TRUE(alice->getKeyContainerName(name, log));
    EXPECT_TRUE(name.endsWith("/CurrentUser/MY/alice.key")) << name.getString();
    EXPECT_TRUE(alice->getCspName(name, log));
    EXPECT_TRUE(isSoftwareCspName(name.getString()));
    EXPECT_TRUE(bob->getKeyContainerName(name, log));
    EXPECT_TRUE(name.endsWith("/bob.key"));
    EXPECT_FALSE(old->getKeyProviderInfo(log));
    EXPECT_EQ(old->getKeyProvInfoRecord(log), nullptr);
}

TEST_F(PersonalStore, SubjectTextsAndExtensions)
{
    std::unique_ptr<MsCertificate> alice(my->findCertBySubject("CN", "Alice Example", log));
    std::unique_ptr<MsCertificate> bob(my->findCertBySubject("CN", "Bob Builder", log));
    ASSERT_TRUE(alice && bob);
    // Last RDN first; only the first ", S=" is renamed.
    EXPECT_STREQ(alice->subjectDn().getString(), "CN=Alice Example, O=Orvane Test, ST=Region Two, S=Region One, C=US");
    EXPECT_STREQ(alice->issuerDn().getString(), "CN=Store Test Root, O=Orvane Test");
    EXPECT_STREQ(bob->subjectDn().getString(), "CN=Bob Builder + SERIALNUMBER=1234, O=Orvane Test");
    EXPECT_STREQ(alice->emailAddress().getString(), "alice@example.com");  // the last RFC 822 name

    const bool aliceKu[6] = {true, false, true, false, false, false};
    const bool bobKu[6] = {true, false, false, false, false, false};  // 0x88: key agreement is not kept
    const bool aliceEku[6] = {true, true, false, true, false, false};
    const bool bobEku[6] = {true, false, true, false, false, false};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(alice->keyUsage()[i], aliceKu[i]);
        EXPECT_EQ(bob->keyUsage()[i], bobKu[i]);
        EXPECT_EQ(alice->extendedUsage()[i], aliceEku[i]);
        EXPECT_EQ(bob->extendedUsage()[i], bobEku[i]);
    }
    DataBuffer der;
    EXPECT_TRUE(alice->getDer(der, log));
    std::unique_ptr<MsCertificate> again(msCert_createFromDer(der.getData(), der.getSize(), log));
    ASSERT_TRUE(again);
    EXPECT_STREQ(again->subjectDn().getString(), alice->subjectDn().getString());
    EXPECT_FALSE(again->getKeyProviderInfo(log));  // a context made from DER has no key beside it
}

TEST_F(PersonalStore, FindRules)
{
    struct Case {
        const char *part;
        const char *value;
        bool outside;
        bool secureEmail;
        const char *serial;  // null: no find
    };
    const Case cases[] = {
        {"CN", "Alice Example", false, false, "009f"},
        {"CN", "Alice Example", true, false, "1234"},
        {nullptr, "Alice Example", false, false, "009f"},  // no part name is CN
        {"CN", "alice example", false, false, nullptr},  // CN compares case
        {"CN", "alice example", true, false, nullptr},
        {"E", "alice.old@example.COM", true, false, "1234"},  // E does not
        {"CN", "Bob Builder", false, false, "4242"},  // the " + SERIALNUMBER=" tail is cut
        {"CN", "Bob", false, false, nullptr},
        {"DN", "CN=Alice Example, O=Orvane Test, ST=Region Two", false, false, "009f"},
        {"O", "Orvane Test", false, true, "009f"},  // e-mail protection listed
        {"CN", "Bob Builder", false, true, nullptr},  // usages without e-mail protection
        {"O", "Orvane Test", true, true, "1234"},  // no extended usage at all
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.part ? c.part : "(null)") + "=" + c.value);
        std::unique_ptr<MsCertificate> m(my->findCertBySubjectPart(c.part, c.value, c.outside, c.secureEmail, log));
        if (c.serial)
            EXPECT_EQ(serialOf(m.get()), c.serial);
        else
            EXPECT_EQ(m, nullptr);
    }
    // The valid certificate wins over the expired one whatever their order (alice-old.der is first).
    std::unique_ptr<MsCertificate> valid(my->findCertBySubject("CN", "Alice Example", log));
    EXPECT_EQ(serialOf(valid.get()), "009f");
}

TEST_F(PersonalStore, FindBySerialIssuerAndKeyIdentifier)
{
    struct Case {
        const char *serial;
        const char *issuer;
        const char *want;
    };
    const Case cases[] = {
        {"9f", "Store Test Root", "009f"},
        {"9F", "Store Test Root", "009f"},
        {"009f", "Store Test Root", "009f"},
        {"4242", "Store Test Root", "4242"},
        {"9f", "Store Test", nullptr},
        {"9e", "Store Test Root", nullptr},
        // An issuer holding "CN=" is a whole DN, compared ignoring case.
        {"1234", "  CN=store test root, o=ORVANE TEST ", "1234"},
        {"1234", "CN=Store Test Root", nullptr},
        {"9f", "", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.serial) + " / " + c.issuer);
        std::unique_ptr<MsCertificate> m(my->findCertBySerialAndIssuerCN(c.serial, c.issuer, log));
        if (c.want)
            EXPECT_EQ(serialOf(m.get()), c.want);
        else
            EXPECT_EQ(m, nullptr);
    }

    std::unique_ptr<MsCertificate> bySki(my->findCertBySubjectKeyId(fixture.value("bob.ski").c_str(), false, log));
    EXPECT_EQ(serialOf(bySki.get()), "4242");
    std::unique_ptr<MsCertificate> caSki(ca->findCertBySubjectKeyId(fixture.value("ca.ski").c_str(), true, log));
    EXPECT_EQ(serialOf(caSki.get()), "0c");
    EXPECT_EQ(my->findCertBySubjectKeyId(fixture.value("ca.ski").c_str(), false, log), nullptr);

    DataBuffer aliceSki, caSkiBytes;
    base64Bytes(fixture.value("alice.ski"), aliceSki);
    base64Bytes(fixture.value("ca.ski"), caSkiBytes);
    std::unique_ptr<MsCertificate> byCn(my->findCertByCnAndKeyId("Alice Example", aliceSki, false, log));
    EXPECT_EQ(serialOf(byCn.get()), "009f");
    _ovLogger verbose;
    verbose.m_verbose = true;
    EXPECT_EQ(ca->findCertByCnAndKeyId("Store Test Root", caSkiBytes, false, verbose), nullptr);
    EXPECT_NE(testsupport::logText(verbose).find("Skipping because cert is self-issued."), std::string::npos);
    std::unique_ptr<MsCertificate> root(ca->findCertByCnAndKeyId("Store Test Root", caSkiBytes, true, verbose));
    EXPECT_EQ(serialOf(root.get()), "0c");
    EXPECT_EQ(my->findCertByCnAndKeyId("Alice Example", caSkiBytes, true, verbose), nullptr);
    EXPECT_NE(testsupport::logText(verbose).find("Skipping because subject key identifier does not match."),
              std::string::npos);
}

TEST_F(PersonalStore, IssuerOfAContext)
{
    std::unique_ptr<MsCertificate> alice(my->findCertBySubject("CN", "Alice Example", log));
    ASSERT_TRUE(alice);
    std::unique_ptr<MsCertificate> issuer(ca->msFindIssuer(*alice, log));
    ASSERT_TRUE(issuer);
    EXPECT_STREQ(issuer->subjectDn().getString(), "CN=Store Test Root, O=Orvane Test");
    EXPECT_EQ(my->msFindIssuer(*alice, log), nullptr);
}

TEST(CertStoreBinding, MissingLibraryFailsOnceThenQuietly)
{
    SysLoader none;
    none.load = [](const char *) -> void * { return nullptr; };
    Crypt32 lib(none);
    _ovLogger first, second;
    EXPECT_EQ(lib.CertOpenStore(kCertStoreProvSystemW, 0, kCertSystemStoreCurrentUser, u"MY", first), nullptr);
    EXPECT_NE(testsupport::logText(first).find("Failed to load crypt32.dll"), std::string::npos);
    errno = 0;
    uint32_t size = 0;
    EXPECT_FALSE(lib.CryptDecodeObject(kX509Pkcs7Encoding, "2.5.29.15", nullptr, 0, 0, nullptr, size, second));
    EXPECT_EQ(sysGetLastError(), uint32_t(kErrorInvalidFunction));
    EXPECT_EQ(testsupport::logText(second).find("crypt32"), std::string::npos);  // reported once

    Advapi32 advapi(none);
    _ovLogger a;
    EXPECT_FALSE(advapi.CryptSetProvParam(nullptr, kPpSignaturePin, "0000", 0, a));
    const std::string text = testsupport::logText(a);
    EXPECT_NE(text.find("Failed to load advapi32.dll"), std::string::npos);
    EXPECT_NE(text.find("No CryptSetProvParam function!"), std::string::npos);
}

TEST(CertStoreBinding, MissingEntryPointAndNullHandles)
{
    SysLoader noAcquire;
    noAcquire.symbol = [](void *lib, const char *name) -> void * {
        return std::string(name) == "CryptAcquireCertificatePrivateKey" ? nullptr : sysLibrarySymbol(lib, name);
    };
    Crypt32 lib(noAcquire);
    _ovLogger first, second;
    EXPECT_FALSE(lib.bindAcquireCertificatePrivateKey(first));
    EXPECT_NE(testsupport::logText(first).find("Failed to find CryptAcquireCertificatePrivateKey function in crypt32.dll"),
              std::string::npos);
    EXPECT_FALSE(lib.bindAcquireCertificatePrivateKey(second));
    EXPECT_EQ(testsupport::logText(second).find("Failed to find"), std::string::npos);
    EXPECT_EQ(sysGetLastError(), uint32_t(kErrorInvalidFunction));

    _ovLogger log;
    EXPECT_EQ(lib.CertEnumCertificatesInStore(nullptr, nullptr, log), nullptr);
    EXPECT_EQ(lib.CertDuplicateCertificateContext(nullptr, log), nullptr);
    const std::string text = testsupport::logText(log);
    EXPECT_NE(text.find("hCertStore is null"), std::string::npos);
    EXPECT_NE(text.find("pCertContext is null"), std::string::npos);
}
