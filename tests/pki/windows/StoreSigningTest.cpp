// Signing and key export with the keys the store holds: the key-storage signer, the legacy
// signers (whose little-endian output is reversed), the key export through both routes and the
// blob conversion; signatures are checked with python3 `cryptography`.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <memory>
#include <string>

#include "StoreFixture.h"
#include "crypto/hash/HashRegistry.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/_ovLogger.h"
#include "pk/RsaKey.h"
#include "pki/Certificate.h"
#include "pki/ClsCert.h"
#include "pki/ClsRsa.h"
#include "pki/SystemRoots.h"
#include "pki/_ovPublicKey.h"
#include "pki/platform/CertStoreFolders.h"
#include "pki/windows/CapiSign.h"
#include "pki/windows/CertificateStore.h"
#include "pki/windows/CngAccess.h"
#include "pki/windows/MsCertificate.h"
#include "pki/windows/MsKeyExport.h"

namespace {

struct CertRef {
    Certificate *p = nullptr;
    ~CertRef()
    {
        if (p)
            p->decRefCount();
    }
};

// The first certificate of a store file as a Certificate (no key of its own).
bool loadCert(const std::filesystem::path &file, CertRef &out)
{
    const std::vector<unsigned char> bytes = testsupport::readFileBytes(file);
    DataBuffer content;
    content.append(bytes.data(), static_cast<uint32_t>(bytes.size()));
    DataBuffer der;
    forEachCertificateInFile(content, [&](const unsigned char *d, uint32_t n) {
        return der.getSize() == 0 && der.append(d, n);
    });
    out.p = Certificate::createNew();
    LogNull quiet;
    return out.p && out.p->loadX509(der.getData(), der.getSize(), nullptr, quiet);
}

std::string hexOf(const DataBuffer &b) { return testsupport::toHex(b.getData(), b.getSize()); }

void digestOf(const char *text, int hashId, DataBuffer &out)
{
    hashBytesToBuffer(reinterpret_cast<const unsigned char *>(text), static_cast<uint32_t>(std::strlen(text)), hashId,
                      out);
}

// The private key file loaded on its own, as PKCS#8 DER.
bool keyFileDer(const std::filesystem::path &file, bool traditional, DataBuffer &der)
{
    SysStoreKey *k = nullptr;
    LogNull quiet;
    {
        const std::vector<unsigned char> bytes = testsupport::readFileBytes(file);
        DataBuffer content;
        content.append(bytes.data(), static_cast<uint32_t>(bytes.size()));
        k = SysStoreKey::loadBytes(content, file.string(), quiet);
    }
    if (!k)
        return false;
    const bool ok = traditional ? k->key().getRsaKey()->toRsaPkcs1PrivateKeyDer(der, quiet)
                                : k->key().toPrivKeyDer(false, der, quiet);
    k->decRefCount();
    return ok;
}

class StoreKeys : public StoreSuite {
protected:
    void SetUp() override
    {
        if (!useStore())
            GTEST_SKIP() << "python3 cryptography is needed to make the store";
        ASSERT_TRUE(loadCert(fixture.my() / "alice.pem", alice));
        ASSERT_TRUE(loadCert(fixture.my() / "bob.crt", bob));
        ASSERT_TRUE(loadCert(fixture.my() / "alice-old.der", old));
    }

    CertRef alice, bob, old;
};

}  // namespace

TEST_F(StoreKeys, KeyStorageSignaturesVerifyWithThePeer)
{
    struct Case {
        bool rsa;
        bool pss;
        int hashId;
        const char *hashName;
        const char *kind;
    };
    const Case cases[] = {
        {true, false, 7, "sha256", "pkcs1"}, {true, false, 1, "sha1", "pkcs1"}, {true, true, 2, "sha384", "pss"},
        {true, true, 3, "sha512", "pss"},    {false, false, 7, "sha256", "ecdsa"},
    };
    std::vector<PyVerifyCase> checks;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.hashName);
        Certificate &cert = c.rsa ? *alice.p : *bob.p;
        DataBuffer digest, sig;
        digestOf("signed by the store", c.hashId, digest);
        _ovLogger log;
        ASSERT_TRUE(msCngSignWithCert(cert, c.rsa, c.pss, c.hashId, c.rsa ? 2048 : 256, digest.getData(),
                                      digest.getSize(), sig, log))
            << testsupport::logText(log);
        EXPECT_EQ(sig.getSize(), c.rsa ? 256u : 64u);
        checks.push_back({fixture.my() / (c.rsa ? "alice.pem" : "bob.crt"), c.kind, c.hashName, hexOf(digest), hexOf(sig)});
    }
    // Hash id 0 signs the bytes as given, with no hash OID.
    DataBuffer raw, sig;
    raw.append("a ready DigestInfo or any short block", 37);
    _ovLogger log;
    ASSERT_TRUE(msCngSignWithCert(*alice.p, true, false, 0, 2048, raw.getData(), raw.getSize(), sig, log));
    checks.push_back({fixture.my() / "alice.pem", "raw", "sha1", hexOf(raw), hexOf(sig)});
    const std::vector<bool> verdicts = pyVerifyDigests(checks);
    for (size_t i = 0; i < checks.size(); ++i)
        EXPECT_TRUE(verdicts[i]) << checks[i].kind << " " << checks[i].hashName;
    // A certificate without a stored key cannot sign.
    _ovLogger none;
    EXPECT_FALSE(msCngSignWithCert(*old.p, true, false, 7, 2048, raw.getData(), 32, sig, none));
    EXPECT_NE(testsupport::logText(none).find("MS cert has no private key."), std::string::npos);
}

TEST_F(StoreKeys, LegacySignersReverseTheirOutput)
{
    DataBuffer digest;
    digestOf("legacy signer", 7, digest);
    DataBuffer v2, fallback, cng;
    _ovLogger log;
    ASSERT_TRUE(msPadAndSignHashV2(*alice.p, 7, digest.getData(), digest.getSize(), v2, log)) << testsupport::logText(log);
    // PKCS#1 v1.5 is deterministic: the reversed legacy output equals the key-storage signature.
    ASSERT_TRUE(msCngSignWithCert(*alice.p, true, false, 7, 2048, digest.getData(), digest.getSize(), cng, log));
    EXPECT_EQ(hexOf(v2), hexOf(cng));
    // The store's RSA keys are exchange keys: the signature-key attempt fails, the second works.
    _ovLogger fb;
    ASSERT_TRUE(msPadAndSignHash(*alice.p, 7, digest.getData(), digest.getSize(), true, fallback, fb))
        << testsupport::logText(fb);
    EXPECT_EQ(hexOf(fallback), hexOf(cng));
    EXPECT_EQ(testsupport::logText(fb).find("failedToSignWith"), std::string::npos);

    // TLS 1.0/1.1: 36 bytes signed as the MD5+SHA-1 pair, without a hash OID.
    DataBuffer pair, tls;
    digestOf("handshake", 5, pair);
    digestOf("handshake", 1, pair);
    ASSERT_EQ(pair.getSize(), 36u);
    ASSERT_TRUE(msCalcSslCertVerify(*alice.p, pair.getData(), pair.getSize(), 0, tls, log));
    EXPECT_EQ(tls.getSize(), 256u);
    const std::vector<bool> verdicts = pyVerifyDigests({{fixture.my() / "alice.pem", "pkcs1", "sha256", hexOf(digest), hexOf(v2)},
                                                        {fixture.my() / "alice.pem", "raw", "sha1", hexOf(pair), hexOf(tls)}});
    EXPECT_TRUE(verdicts[0]);
    EXPECT_TRUE(verdicts[1]);

    // Over 128 bytes the TLS signer returns at once without a line; the second signer tries.
    unsigned char big[129] = {};
    DataBuffer out;
    _ovLogger quiet, tried;
    EXPECT_FALSE(msCalcSslCertVerify(*alice.p, big, sizeof big, 7, out, quiet));
    EXPECT_EQ(testsupport::logText(quiet).find("msCalcSslCertVerify"), std::string::npos);
    EXPECT_FALSE(msPadAndSignHashV2(*alice.p, 7, big, sizeof big, out, tried));
    EXPECT_NE(testsupport::logText(tried).find("msPadAndSignHashV2"), std::string::npos);
}

TEST(CapiHashAlgId, Table)
{
    const struct {
        int id;
        uint32_t alg;
    } cases[] = {{1, 0x8004}, {2, 0x800D}, {3, 0x800E}, {5, 0x8003}, {7, 0x800C}, {0, 0}, {16, 0x8004}, {4, 0x8004}};
    for (const auto &c : cases)
        EXPECT_EQ(capiHashAlgId(c.id), c.alg) << c.id;
}

TEST_F(StoreKeys, ExportThroughKeyStorageIsCachedAndKeepsThePasswordIn)
{
    DataBuffer want;
    ASSERT_TRUE(keyFileDer(fixture.my() / "alice.key", false, want));
    _ovLogger log;
    log.m_verbose = true;
    DataBuffer der;
    bool keyOnDevice = true;
    ASSERT_TRUE(alice.p->certGetPrivateKeyAsDER(der, keyOnDevice, log)) << testsupport::logText(log);
    EXPECT_FALSE(keyOnDevice);
    EXPECT_EQ(hexOf(der), hexOf(want));
    const std::string text = testsupport::logText(log);
    EXPECT_EQ(text.find("Pw7Kdfuh41c"), std::string::npos);
    EXPECT_NE(text.find("exportBlobSize"), std::string::npos);
    // The key's attributes name its container and provider.
    _ovPublicKey key;
    ASSERT_TRUE(alice.p->copyPrivateKey(key, log));
    EXPECT_TRUE(key.bagAttributes().friendlyName().endsWith("alice.key"));
    EXPECT_STREQ(key.bagAttributes().cspName().getString(), "Microsoft Software Key Storage Provider");

    // Once exported, the key comes from the cache: the store's file is no longer read.
    MsCertificate *ms = alice.p->getMsCertificate(log);
    ASSERT_NE(ms, nullptr);
    const auto keyFile = fixture.my() / "alice.key", moved = fixture.root() / "alice.key.away";
    std::filesystem::rename(keyFile, moved);
    DataBuffer again;
    bool notExportable = true;
    const bool cached = msCertGetPrivateKeyAsDER(*ms, false, again, notExportable, log);
    std::filesystem::rename(moved, keyFile);
    ASSERT_TRUE(cached);
    EXPECT_FALSE(notExportable);
    EXPECT_EQ(hexOf(again), hexOf(want));

    // EC keys leave the same way.
    DataBuffer bobWant, bobDer;
    ASSERT_TRUE(keyFileDer(fixture.my() / "bob.key", false, bobWant));
    ASSERT_TRUE(bob.p->certGetPrivateKeyAsDER(bobDer, keyOnDevice, log));
    EXPECT_EQ(hexOf(bobDer), hexOf(bobWant));
}

TEST_F(StoreKeys, ExportRefusalsAndTheLegacyRoute)
{
    // No stored key: no key-provider record, nothing on a device.
    _ovLogger log;
    DataBuffer der;
    bool keyOnDevice = true;
    EXPECT_FALSE(old.p->certGetPrivateKeyAsDER(der, keyOnDevice, log));
    EXPECT_FALSE(keyOnDevice);
    EXPECT_NE(testsupport::logText(log).find("There is no key provider info"), std::string::npos);

    // Avoiding dialogs: the key is acquired, nothing is exported.
    MsCertificate *ms = alice.p->getMsCertificate(log);
    ASSERT_NE(ms, nullptr);
    bool notExportable = true;
    EXPECT_FALSE(msCertGetPrivateKeyAsDER(*ms, true, der, notExportable, log));
    EXPECT_FALSE(notExportable);
    EXPECT_EQ(der.getSize(), 0u);

    // The legacy route: PRIVATEKEYBLOB converted to PKCS#1.
    DataBuffer want;
    ASSERT_TRUE(keyFileDer(fixture.my() / "alice.key", true, want));
    ASSERT_TRUE(msCapiAcquireCertPrivateKey(*ms, log)) << testsupport::logText(log);
    SysKeyHandle *userKey = nullptr;
    ASSERT_TRUE(sysCryptGetUserKey(ms->keyHandle(), ms->keySpec(), userKey));
    DataBuffer pkcs1;
    EXPECT_TRUE(cryptoKeyExport(userKey, pkcs1, notExportable, log)) << testsupport::logText(log);
    sysCryptDestroyKey(userKey);
    EXPECT_EQ(hexOf(pkcs1), hexOf(want));
    EXPECT_FALSE(cryptoKeyExport(nullptr, pkcs1, notExportable, log));
    EXPECT_NE(testsupport::logText(log).find("No key"), std::string::npos);
}

TEST(PrivateKeyBlob, MadeBlobsConvertToPkcs1)
{
    if (!testsupport::haveProgram("python3"))
        GTEST_SKIP() << "python3 is needed to make the blobs";
    // Each line: the blob and the key's PKCS#1 DER, both hex.
    const char *script = R"PY(
from cryptography.hazmat.primitives.asymmetric import rsa
from cryptography.hazmat.primitives import serialization
def le(v, n): return v.to_bytes(n, "little")
for bits, e in ((1024, 3), (1024, 65537), (2048, 65537)):
    k = rsa.generate_private_key(public_exponent=e, key_size=bits)
    p = k.private_numbers()
    full, half = bits // 8, bits // 16
    blob = bytes([7, 2, 0, 0]) + le(0xA400, 4) + b"RSA2" + le(bits, 4) + le(e, 4)
    blob += le(p.public_numbers.n, full) + le(p.p, half) + le(p.q, half) + le(p.dmp1, half) + le(p.dmq1, half)
    blob += le(p.iqmp, half) + le(p.d, full)
    der = k.private_bytes(serialization.Encoding.DER, serialization.PrivateFormat.TraditionalOpenSSL,
                          serialization.NoEncryption())
    print(blob.hex(), der.hex())
)PY";
    testsupport::TempDir dir;
    testsupport::writeFileBytes(dir.path() / "blobs.py", script, std::strlen(script));
    const testsupport::CommandResult r = testsupport::runCommand("python3 '" + (dir.path() / "blobs.py").string() + "'");
    ASSERT_EQ(r.exitCode, 0);
    std::istringstream lines(r.out);
    std::string blobHex, derHex;
    int n = 0;
    while (lines >> blobHex >> derHex) {
        SCOPED_TRACE(n);
        const std::vector<unsigned char> blobBytes = testsupport::fromHex(blobHex);
        DataBuffer blob, der;
        blob.append(blobBytes.data(), static_cast<uint32_t>(blobBytes.size()));
        ASSERT_TRUE(privateKeyBlobToPkcs1(blob, der));
        EXPECT_EQ(hexOf(der), derHex);
        // A blob cut short anywhere in its numbers is refused.
        DataBuffer cut;
        cut.append(blob.getData(), blob.getSize() - 1);
        EXPECT_FALSE(privateKeyBlobToPkcs1(cut, der));
        EXPECT_EQ(der.getSize(), 0u);
        ++n;
    }
    EXPECT_EQ(n, 3);
    DataBuffer empty, der;
    EXPECT_FALSE(privateKeyBlobToPkcs1(empty, der));
}

TEST(CngBinding, HashProviderMissingAndEntryPointsNamed)
{
    Bcrypt hashes;
    _ovLogger first, second;
    EXPECT_FALSE(hashes.bind(first));
    EXPECT_NE(testsupport::logText(first).find("Failed to load bcrypt.dll"), std::string::npos);
    EXPECT_FALSE(hashes.bind(second));
    EXPECT_EQ(testsupport::logText(second).find("bcrypt"), std::string::npos);
    // Hashing answers false for every id; the caller's software hash stands.
    DataBuffer out;
    _ovLogger h;
    for (int id : {1, 7, 2, 3, 5})
        EXPECT_FALSE(msCngHash(id, reinterpret_cast<const unsigned char *>("abc"), 3, out, h));
    EXPECT_EQ(out.getSize(), 0u);

    SysLoader noSign;
    noSign.symbol = [](void *lib, const char *name) -> void * {
        return std::string(name) == "NCryptSignHash" ? nullptr : sysLibrarySymbol(lib, name);
    };
    Ncrypt keys(noSign);
    _ovLogger n;
    EXPECT_FALSE(keys.bind(n));
    EXPECT_NE(testsupport::logText(n).find("NCryptSignHash function not found."), std::string::npos);

    ExtPtrArraySb providers;
    providers.m_ownsObjects = true;
    _ovLogger p;
    ASSERT_TRUE(msCngListStorageProviders(providers, p));
    EXPECT_STREQ(providers.sbAt(0)->getString(), "Microsoft Software Key Storage Provider");
}

TEST_F(StoreKeys, PinsAreHandedOnceUnlessAlwaysAsked)
{
    // Software keys take any PIN; what is checked is when the signers hand it over.
    alice.p->setSmartCardPin("2468");
    DataBuffer digest, sig;
    digestOf("pin", 7, digest);
    auto count = [](const std::string &text, const char *line) {
        size_t n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++n;
        return n;
    };
    _ovLogger cng;
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(msCngSignWithCert(*alice.p, true, false, 7, 2048, digest.getData(), digest.getSize(), sig, cng));
    EXPECT_EQ(count(testsupport::logText(cng), "setting smart card pin... (4)"), 1u);
    _ovLogger always;
    always.m_options.setString("AlwaysSetCardPin");
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(msCngSignWithCert(*alice.p, true, false, 7, 2048, digest.getData(), digest.getSize(), sig, always));
    EXPECT_EQ(count(testsupport::logText(always), "setting smart card pin... (4)"), 2u);
    // A new PIN is handed to the legacy provider once as well.
    alice.p->setSmartCardPin("1357");
    _ovLogger legacy;
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(msPadAndSignHashV2(*alice.p, 7, digest.getData(), digest.getSize(), sig, legacy));
    EXPECT_EQ(count(testsupport::logText(legacy), "setting smart card pin.."), 1u);
    EXPECT_EQ(testsupport::logText(legacy).find("1357"), std::string::npos);
    EXPECT_EQ(testsupport::logText(legacy).find("2468"), std::string::npos);
    EXPECT_EQ(testsupport::logText(cng).find("2468"), std::string::npos);
}

TEST_F(StoreKeys, LegacyProviderWithoutSha2IsRefused)
{
    _ovLogger log;
    MsCertificate *ms = alice.p->getMsCertificate(log);
    ASSERT_NE(ms, nullptr);
    ASSERT_NE(ms->getKeyProvInfoRecord(log), nullptr);
    ms->setRecordProviderName("Microsoft Enhanced Cryptographic Provider v1.0");
    ASSERT_TRUE(msCapiAcquireCertPrivateKey(*ms, log));  // a legacy key handle is held
    DataBuffer digest, sig;
    digestOf("sha2", 7, digest);
    EXPECT_FALSE(msCngSignWithCert(*alice.p, true, false, 7, 2048, digest.getData(), digest.getSize(), sig, log));
    EXPECT_NE(testsupport::logText(log).find("The Microsoft CSP does not support SHA256, SHA384, or SHA512."),
              std::string::npos);
    // SHA-1 goes through the legacy signer.
    DataBuffer sha1;
    digestOf("sha2", 1, sha1);
    _ovLogger ok;
    ok.m_verbose = true;  // an empty context leaves no trace in the text
    EXPECT_TRUE(msCngSignWithCert(*alice.p, true, false, 1, 2048, sha1.getData(), sha1.getSize(), sig, ok))
        << testsupport::logText(ok);
    EXPECT_NE(testsupport::logText(ok).find("msPadAndSignHashV2"), std::string::npos) << testsupport::logText(ok);
}

TEST_F(StoreKeys, ExportFailPointsAndProviders)
{
    XString password;
    password.setFromUtf8("transient");
    DataBuffer blob;
    bool notExportable = true;
    int failPoint = -1;
    uint32_t status = 0;
    _ovLogger log;
    EXPECT_FALSE(cng_exportPrivateKey("whatever", "No Such Provider", false, false, password, blob, notExportable,
                                      failPoint, status, log));
    EXPECT_EQ(failPoint, kCngExportProvider);
    const std::string outside = (fixture.root() / ".." / "alice.key").string();
    for (const std::string &name : {outside, (fixture.my() / "missing.key").string()}) {
        EXPECT_FALSE(cng_exportPrivateKey(name.c_str(), "Microsoft Software Key Storage Provider", false, false, password,
                                          blob, notExportable, failPoint, status, log));
        EXPECT_EQ(failPoint, kCngExportOpenKey);
        EXPECT_EQ(status, uint32_t(kNteBadKeyset));
        EXPECT_FALSE(notExportable);
    }
    const std::string key = (fixture.my() / "alice.key").string();
    ASSERT_TRUE(cng_exportPrivateKey(key.c_str(), "Microsoft Software Key Storage Provider", false, false, password,
                                     blob, notExportable, failPoint, status, log))
        << testsupport::logText(log);
    EXPECT_GT(blob.getSize(), 1000u);
    EXPECT_EQ(testsupport::logText(log).find("transient"), std::string::npos);

    // The legacy provider: a missing container is retried as a new keyset, which this platform
    // does not make.
    _ovLogger csp;
    EXPECT_EQ(acquireCSP(kSoftwareCspName, kProvRsaAes, (fixture.my() / "none.key").c_str(), false, false, csp), nullptr);
    EXPECT_NE(testsupport::logText(csp).find("Retry with new keyset..."), std::string::npos);
    std::unique_ptr<CryptoSP> verify(acquireCSP(kSoftwareCspName, kProvRsaAes, nullptr, false, true, csp));
    ASSERT_TRUE(verify);
    EXPECT_STREQ(verify->providerName().getString(), kSoftwareCspName);
    std::unique_ptr<CryptoSP> keyed(acquireCSP(nullptr, kProvRsaAes, key.c_str(), false, false, csp));
    ASSERT_TRUE(keyed);
    EXPECT_STREQ(keyed->containerName().getString(), key.c_str());
}

TEST_F(StoreKeys, ForcedProviderName)
{
    _ovLogger log;
    log.m_options.setString("ForceBit4id");
    MsCertificate *ms = alice.p->getMsCertificate(log);
    ASSERT_NE(ms, nullptr);
    orvane::StringBuffer csp;
    ASSERT_TRUE(ms->getCspName(csp, log));
    EXPECT_STREQ(csp.getString(), "Bit4id Key Storage Provider");
    EXPECT_NE(testsupport::logText(log).find("Forcing the use of the Bit4id Key Storage Provider..."), std::string::npos);
}

TEST_F(StoreKeys, RsaRouterSignsWithTheStoreKey)
{
    _ovLogger log;
    ClsCert *signer = ClsCert::createFromCert(alice.p, log);
    ASSERT_NE(signer, nullptr);
    ClsRsa *rsa = ClsRsa::create();
    ASSERT_NE(rsa, nullptr);
    rsa->setSigningCert(signer);
    DataBuffer data, sig, digest;
    data.append("routed to the store", 19);
    const bool ok = rsa->signBytes("sha256", data, sig, log);
    rsa->setSigningCert(nullptr);
    rsa->decRefCount();
    signer->decRefCount();
    ASSERT_TRUE(ok) << testsupport::logText(log);
    digestOf("routed to the store", 7, digest);
    const std::vector<bool> verdicts =
        pyVerifyDigests({{fixture.my() / "alice.pem", "pkcs1", "sha256", hexOf(digest), hexOf(sig)}});
    EXPECT_TRUE(verdicts[0]);
}

// A key-storage signature that fails is tried again as cards require: after a card error once
// more with the key handle released (with no key-storage key held, that attempt takes the legacy
// signer), and after any other failure of a PSS signature once without PSS on the same key. The
// system answers are scripted, since the store's software keys never fail this way; the router
// takes the store route for a certificate without a device key.
TEST_F(StoreKeys, CardErrorsAreRetriedThroughTheRouter)
{
    struct Case {
        bool pss;
        uint32_t status;
        uint32_t failures;
        bool ok;
        size_t attempts;
        const char *kind;  // of the signature made
        const char *line;  // a line the attempts must log
    } cases[] = {
        {false, kScardEUnexpected, 1, true, 2, "pkcs1", "msPadAndSignHashV2"},
        {true, kScardEUnexpected, 1, true, 2, "pkcs1", "msPadAndSignHashV2"},
        {false, kNteFail, 1, false, 1, "", "NTE_FAIL - If this is a smartcard, check to see if it is expired."},
        {true, kNteFail, 1, true, 2, "pkcs1", "Retry without PSS."},
        {true, kNteFail, 2, false, 2, "", "Failed to sign using CNG/Crypto API."},
    };
    auto count = [](const std::string &text, const char *line) {
        size_t n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++n;
        return n;
    };
    std::vector<PyVerifyCase> checks;
    DataBuffer data, digest;
    data.append("retried on the card", 19);
    digestOf("retried on the card", 7, digest);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.pss ? "pss " : "pkcs1 ") + std::to_string(c.failures) + " x " +
                     std::to_string(c.status));
        CertRef cert;  // a fresh context: no key handle held from an earlier case
        ASSERT_TRUE(loadCert(fixture.my() / "alice.pem", cert));
        _ovLogger log;
        log.m_verbose = true;
        ClsCert *signer = ClsCert::createFromCert(cert.p, log);
        ASSERT_NE(signer, nullptr);
        ClsRsa *rsa = ClsRsa::create();
        rsa->setPss(c.pss);
        rsa->setSigningCert(signer);
        DataBuffer sig;
        sysScriptSignHashFailures(c.status, c.failures);
        const bool ok = rsa->signBytes("sha256", data, sig, log);
        sysScriptSignHashFailures(0, 0);
        rsa->setSigningCert(nullptr);
        rsa->decRefCount();
        signer->decRefCount();
        const std::string text = testsupport::logText(log);
        EXPECT_EQ(ok, c.ok) << text;
        EXPECT_EQ(count(text, "--msCngSignWithCert_inner"), c.attempts) << text;
        EXPECT_NE(text.find(c.line), std::string::npos) << text;
        if (ok)
            checks.push_back({fixture.my() / "alice.pem", c.kind, "sha256", hexOf(digest), hexOf(sig)});
        else
            EXPECT_EQ(text.find("byteOrder"), std::string::npos);
    }
    const std::vector<bool> verdicts = pyVerifyDigests(checks);
    ASSERT_EQ(verdicts.size(), checks.size());
    for (size_t i = 0; i < checks.size(); ++i)
        EXPECT_TRUE(verdicts[i]) << i << " " << checks[i].kind;
}

// A key the system will not let out: refused with the policy's message, reported as not
// exportable by the certificate object, and remembered, so that a second request fails at once
// without asking the key store again. The legacy export names each refusal by its error.
TEST_F(StoreKeys, NonExportableKeysAreRefusedAndRemembered)
{
    const struct {
        uint32_t policy;
        const char *line;
    } policies[] = {
        {0, "This private key is non-exportable."},
        {0x1 | 0x4, "This private key may only be exported once for archive purposes."},
    };
    for (const auto &p : policies) {
        SCOPED_TRACE(p.line);
        CertRef cert;
        ASSERT_TRUE(loadCert(fixture.my() / "alice.pem", cert));
        _ovLogger log;
        ClsCert *owner = ClsCert::createFromCert(cert.p, log);
        ASSERT_NE(owner, nullptr);
        _ovPublicKey key;
        sysScriptExportPolicy(p.policy);
        const bool exported = owner->exportPrivateKey(key, log);
        sysScriptExportPolicy(kSysExportPolicyOwn);
        owner->decRefCount();
        const std::string text = testsupport::logText(log);
        EXPECT_FALSE(exported);
        EXPECT_TRUE(key.isEmpty());
        EXPECT_NE(text.find(p.line), std::string::npos) << text;
        EXPECT_NE(text.find("The private key is not exportable from the Windows protected store."), std::string::npos);
        EXPECT_NE(text.find("MsGetCertPrivateKeyAsDer failed."), std::string::npos);

        // The store would now allow it, but the refusal stands for this certificate.
        MsCertificate *ms = cert.p->getMsCertificate(log);
        ASSERT_NE(ms, nullptr);
        _ovLogger again;
        DataBuffer der;
        bool notExportable = false;
        EXPECT_FALSE(msCertGetPrivateKeyAsDER(*ms, false, der, notExportable, again));
        EXPECT_TRUE(notExportable);
        EXPECT_EQ(der.getSize(), 0u);
        EXPECT_EQ(testsupport::logText(again).find("cng_exportPrivateKey"), std::string::npos);
    }

    const struct {
        uint32_t error;
        std::vector<const char *> lines;
    } refusals[] = {
        {kNteBadKeyState,
         {"(warning) Cannot access private key because when installed, it was not marked as exportable.",
          "(optional) Re-install the certificate and private key from a PFX.",
          "(optional) Make sure to mark the key as exportable."}},
        {kENotImpl, {"Unable access/export private key (on smart card?)"}},
        {kNteBadType, {"(warning) Cannot access private key because it may be on a smart card or usb token."}},
        {kErrorInvalidParameter, {"(warning) Cannot export private key blob (10)"}},
        {kNteBadKey, {"(warning) Cannot export private key blob (bad key error)"}},
        {kNteFail, {"Failed to access private key blob (7)"}},
    };
    _ovLogger log;
    MsCertificate *ms = alice.p->getMsCertificate(log);
    ASSERT_NE(ms, nullptr);
    ASSERT_TRUE(msCapiAcquireCertPrivateKey(*ms, log)) << testsupport::logText(log);
    for (const auto &r : refusals) {
        SCOPED_TRACE(r.lines[0]);
        SysKeyHandle *userKey = nullptr;
        ASSERT_TRUE(sysCryptGetUserKey(ms->keyHandle(), ms->keySpec(), userKey));
        _ovLogger one;
        DataBuffer der;
        bool notExportable = false;
        sysScriptExportKeyFailures(r.error, 1);
        EXPECT_FALSE(cryptoKeyExport(userKey, der, notExportable, one));
        sysScriptExportKeyFailures(0, 0);
        sysCryptDestroyKey(userKey);
        EXPECT_TRUE(notExportable);
        EXPECT_EQ(der.getSize(), 0u);
        for (const char *line : r.lines)
            EXPECT_NE(testsupport::logText(one).find(line), std::string::npos) << testsupport::logText(one);
    }
}
