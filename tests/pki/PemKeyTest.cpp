// Private keys from PEM text: the PEM container's block scanner, the key container's DER routing
// and the certificate object's key holding, compared with the DER the openssl CLI writes for
// the same key.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "foundation/_ovLogger.h"
#include "foundation/XString.h"
#include "pk/RsaKey.h"
#include "pki/ClsCert.h"
#include "pki/ClsPem.h"
#include "pki/_ovPublicKey.h"
#include "support/OpensslRsaKey.h"
#include "support/TestSupport.h"
#include "text/ContentCoding.h"

namespace {

const opensslkey::RsaKey *keyOrSkip() { return opensslkey::rsa2048(); }

std::string replaceAll(std::string s, const std::string &from, const std::string &to)
{
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
        s.replace(p, from.size(), to);
    return s;
}

std::string base64Of(const std::vector<unsigned char> &der)
{
    orvane::StringBuffer sb;
    ContentCoding::encodeBase64(der.data(), (uint32_t)der.size(), sb);
    return sb.getString();
}

std::string hexOf(const DataBuffer &db) { return testsupport::toHex(db.getData(), db.getSize()); }

struct Loaded {
    bool ok = false;
    int numKeys = 0;
    std::string pkcs1Hex;  // the first key as PKCS#1 DER
    std::string log;
};

Loaded loadPem(const std::string &text, bool verbose = false)
{
    Loaded r;
    ClsPem *pem = ClsPem::createNewObject();
    _clsOwner owner(pem);
    _ovLogger log;
    log.m_verbose = verbose;
    XString t, pw;
    t.setFromUtf8N(text.data(), (uint32_t)text.size());
    r.ok = pem->clsLoadPem(t, pw, nullptr, log);
    r.numKeys = pem->getNumPrivateKeys();
    _ovPublicKey key;
    DataBuffer der;
    if (pem->getFirstValidPrivateKey(key, log) && key.toPrivKeyDer(true, der, log))
        r.pkcs1Hex = hexOf(der);
    r.log = testsupport::logText(log) + testsupport::logText(pem->getLog());
    return r;
}

std::string openssl(const std::string &cmd) { return testsupport::runCommand(cmd + " 2>/dev/null").out; }

}  // namespace

// Every form a key arrives in reads into the same numbers as openssl's own PKCS#1 DER.
TEST(PemKey, EveryArmourOfOneKeyGivesOpensslsNumbers)
{
    const opensslkey::RsaKey *k = keyOrSkip();
    if (!k)
        GTEST_SKIP() << "openssl CLI not available";
    const std::string want = testsupport::toHex(k->pkcs1Der.data(), k->pkcs1Der.size());
    const struct {
        const char *name;
        std::string text;
    } cases[] = {
        {"pkcs8", k->pkcs8Pem},
        {"pkcs1", k->pkcs1Pem},
        {"crlf", replaceAll(k->pkcs8Pem, "\n", "\r\n")},
        {"one line, blanks around",
         "  -----BEGIN PRIVATE KEY-----   " + base64Of(k->pkcs8Der) + "  -----END PRIVATE KEY-----  "},
        {"four-dash armour", "---- BEGIN PRIVATE KEY ----\n" + base64Of(k->pkcs8Der) + "\n---- END PRIVATE KEY ----\n"},
        {"bare base64 of the DER", base64Of(k->pkcs8Der)},
        {"after other blocks and text", "subject=/CN=x\n-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n"
                                        "-----BEGIN X509 CRL-----\nMIIB\n-----END X509 CRL-----\n" +
                                            k->pkcs1Pem},
        {"key attributes line above", "Key Attributes: <No Attributes>\n" + k->pkcs8Pem},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Loaded r = loadPem(c.text);
        EXPECT_TRUE(r.ok) << r.log;
        EXPECT_EQ(r.numKeys, 1);
        EXPECT_EQ(r.pkcs1Hex, want) << r.log;
    }
}

TEST(PemKey, TwoKeysLoadInOrderAndAppendModeKeepsEarlierOnes)
{
    const opensslkey::RsaKey *k = keyOrSkip();
    if (!k)
        GTEST_SKIP() << "openssl CLI not available";
    ClsPem *pem = ClsPem::createNewObject();
    _clsOwner owner(pem);
    _ovLogger log;
    XString t, pw;
    t.setFromUtf8((k->pkcs8Pem + k->pkcs1Pem).c_str());
    ASSERT_TRUE(pem->clsLoadPem(t, pw, nullptr, log));
    EXPECT_EQ(pem->getNumPrivateKeys(), 2);
    // A new load replaces the content unless append mode is on.
    ASSERT_TRUE(pem->clsLoadPem(t, pw, nullptr, log));
    EXPECT_EQ(pem->getNumPrivateKeys(), 2);
    pem->setAppendMode(true);
    ASSERT_TRUE(pem->clsLoadPem(t, pw, nullptr, log));
    EXPECT_EQ(pem->getNumPrivateKeys(), 4);
    _ovPublicKey key;
    EXPECT_FALSE(pem->loadPrivateKey(4, key, log));
    EXPECT_TRUE(key.isEmpty());
    ASSERT_TRUE(pem->loadPrivateKey(3, key, log));
    EXPECT_TRUE(key.isPrivateKey());
    EXPECT_EQ(key.getKeySizeBits(), 2048);
}

// Forms that are refused say why, and one bad block does not stop the good ones.
TEST(PemKey, RefusedFormsNameTheirReason)
{
    const opensslkey::RsaKey *k = keyOrSkip();
    if (!k)
        GTEST_SKIP() << "openssl CLI not available";
    const std::string p8 = k->pkcs8PemPath.string();
    const std::string encrypted8 = openssl("openssl pkcs8 -topk8 -v2 aes-256-cbc -passout pass:pw -in '" + p8 + "'");
    const std::string encrypted1 = openssl("openssl rsa -in '" + p8 + "' -traditional -aes128 -passout pass:pw");
    const std::string pkcs1PublicDer = openssl("openssl rsa -in '" + p8 + "' -RSAPublicKey_out -outform DER");
    const std::vector<unsigned char> pkcs1Public(pkcs1PublicDer.begin(), pkcs1PublicDer.end());
    ASSERT_FALSE(pkcs1Public.empty());
    const auto pubBytes = testsupport::readFileBytes(k->publicPemPath);
    const std::string publicPem(pubBytes.begin(), pubBytes.end());
    ASSERT_NE(encrypted8.find("ENCRYPTED PRIVATE KEY"), std::string::npos);
    ASSERT_NE(encrypted1.find("DEK-Info"), std::string::npos);
    const struct {
        const char *name;
        std::string text;
        int numKeys;
        const char *reason;
    } cases[] = {
        {"encrypted pkcs8, no password", encrypted8, 0, "Failed to load private key..."},
        {"traditional encrypted, no password", encrypted1, 0, "Failed to load private key..."},
        {"not a key", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n", 0,
         "Failed to load private key..."},
        {"bad block then good", "-----BEGIN RSA PRIVATE KEY-----\nMAA=\n-----END RSA PRIVATE KEY-----\n" + k->pkcs8Pem,
         1, "Failed to add PEM item."},
        {"public key under a private label",
         "-----BEGIN RSA PRIVATE KEY-----\n" + base64Of(pkcs1Public) + "\n-----END RSA PRIVATE KEY-----\n", 0,
         "The block holds a public key, not a private key."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Loaded r = loadPem(c.text);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.numKeys, c.numKeys);
        EXPECT_NE(r.log.find(c.reason), std::string::npos) << r.log;
    }
}

TEST(PemKey, CutArmourStopsTheScanWithItsReason)
{
    const opensslkey::RsaKey *k = keyOrSkip();
    if (!k)
        GTEST_SKIP() << "openssl CLI not available";
    const std::string p8 = k->pkcs8Pem;
    const struct {
        const char *name;
        std::string text;
        const char *reason;
    } cases[] = {
        {"no END", p8.substr(0, p8.find("-----END")), "No -----END found."},
        {"END line cut", p8.substr(0, p8.find("-----END") + 12), "No end of END found."},
        {"BEGIN line cut", "-----BEGIN PRIVATE KEY", "End of BEGIN found."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Loaded r = loadPem(c.text, true);
        EXPECT_EQ(r.numKeys, 0);
        EXPECT_NE(r.log.find(c.reason), std::string::npos) << r.log;
    }
    // A good block before the cut one still loads.
    const Loaded r = loadPem(p8 + p8.substr(0, p8.find("-----END")));
    EXPECT_EQ(r.numKeys, 1);
}

TEST(PemKey, KeyContainerRoutesDerByShape)
{
    const opensslkey::RsaKey *k = keyOrSkip();
    if (!k)
        GTEST_SKIP() << "openssl CLI not available";
    _ovLogger log;
    _ovPublicKey key;
    DataBuffer der;
    der.append(k->pkcs8Der.data(), (uint32_t)k->pkcs8Der.size());
    ASSERT_TRUE(key.loadAnyDer(der, log));
    EXPECT_EQ(key.getKeyTypeCode(), kKeyTypeRsa);
    // PKCS#8 export gives back openssl's PKCS#8 bytes.
    DataBuffer p8;
    ASSERT_TRUE(key.toPrivKeyDer(false, p8, log));
    EXPECT_EQ(hexOf(p8), testsupport::toHex(k->pkcs8Der.data(), k->pkcs8Der.size()));
    EXPECT_TRUE(p8.m_secure);

    // The public half loads as a public key and refuses private export.
    DataBuffer spki;
    ASSERT_TRUE(key.toPubKeyDer(false, spki, log));
    _ovPublicKey pub;
    ASSERT_TRUE(pub.loadAnyDerPw(spki, "", log));
    EXPECT_TRUE(pub.isRsa());
    EXPECT_FALSE(pub.isPrivateKey());
    DataBuffer none;
    EXPECT_FALSE(pub.toPrivKeyDer(false, none, log));

    // A failed load leaves nothing of the earlier key behind: 32 bytes are a raw EC scalar, and
    // zero is no scalar.
    DataBuffer raw;
    const std::vector<unsigned char> scalar(32, 0);
    raw.append(scalar.data(), 32);
    ASSERT_TRUE(pub.isRsa());
    EXPECT_FALSE(pub.loadAnyDerPw(raw, "", log));
    EXPECT_TRUE(pub.isEmpty());
}

// A key that decodes as DER but is refused is not written to the log: it may hold private numbers.
TEST(PemKey, RefusedPrivateDerIsNotLogged)
{
    const opensslkey::RsaKey *k = keyOrSkip();
    if (!k)
        GTEST_SKIP() << "openssl CLI not available";
    std::vector<unsigned char> der = k->pkcs8Der;
    // rsaEncryption (2A 86 48 86 F7 0D 01 01 01) becomes an unknown OID (... 01 01 7F).
    const std::vector<unsigned char> oid = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};
    auto it = std::search(der.begin(), der.end(), oid.begin(), oid.end());
    ASSERT_NE(it, der.end());
    it[8] = 0x7F;
    DataBuffer db;
    db.append(der.data(), (uint32_t)der.size());
    _ovLogger log;
    _ovPublicKey key;
    EXPECT_FALSE(key.loadAnyDerPw(db, "", log));
    const std::string text = testsupport::logText(log);
    EXPECT_NE(text.find("Unrecognized PKCS8 OID."), std::string::npos) << text;
    EXPECT_NE(text.find("derSize"), std::string::npos) << text;
    // Neither the base64 of the private DER nor a piece of it reaches the log.
    const std::string b64 = base64Of(der);
    EXPECT_EQ(text.find(b64.substr(b64.size() / 2, 40)), std::string::npos) << text;
    EXPECT_EQ(text.find("der_xml"), std::string::npos) << text;
}

TEST(ClsCertKey, PemAndServiceAccountJsonSetTheKey)
{
    const opensslkey::RsaKey *k = keyOrSkip();
    if (!k)
        GTEST_SKIP() << "openssl CLI not available";
    ClsCert *cert = ClsCert::create();
    _clsOwner owner(cert);
    _ovLogger log;
    _ovPublicKey out;
    EXPECT_FALSE(cert->hasPrivateKey());
    EXPECT_FALSE(cert->exportPrivateKey(out, log));
    EXPECT_NE(testsupport::logText(log).find("No private key."), std::string::npos);

    XString pem;
    pem.setFromUtf8(k->pkcs1Pem.c_str());
    ASSERT_TRUE(cert->SetPrivateKeyPem(pem)) << testsupport::logText(cert->getLog());
    EXPECT_TRUE(cert->hasPrivateKey());
    ASSERT_TRUE(cert->exportPrivateKey(out, log));
    DataBuffer der;
    ASSERT_TRUE(out.toPrivKeyDer(false, der, log));
    EXPECT_EQ(hexOf(der), testsupport::toHex(k->pkcs8Der.data(), k->pkcs8Der.size()));

    // A text without a key fails and says so; the key set before stays.
    XString junk;
    junk.setFromUtf8("-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n");
    EXPECT_FALSE(cert->SetPrivateKeyPem(junk));
    EXPECT_NE(testsupport::logText(cert->getLog()).find("Failed to find a valid private key."), std::string::npos);
    EXPECT_TRUE(cert->hasPrivateKey());

    // The key file of a service account: the PEM's line breaks arrive as JSON escapes.
    ClsCert *fromJson = ClsCert::create();
    _clsOwner owner2(fromJson);
    const std::string json = "{\"type\": \"service_account\", \"private_key_id\": \"k1\", \"private_key\": \"" +
                             replaceAll(k->pkcs8Pem, "\n", "\\n") +
                             "\", \"client_email\": \"svc@example.iam.gserviceaccount.com\"}";
    XString js;
    js.setFromUtf8(json.c_str());
    ASSERT_TRUE(fromJson->SetPrivateKeyFromServiceAccountJson(js)) << testsupport::logText(fromJson->getLog());
    ASSERT_TRUE(fromJson->exportPrivateKey(out, log));
    ASSERT_TRUE(out.toPrivKeyDer(false, der, log));
    EXPECT_EQ(hexOf(der), testsupport::toHex(k->pkcs8Der.data(), k->pkcs8Der.size()));

    XString noKey;
    noKey.setFromUtf8("{\"type\": \"service_account\"}");
    EXPECT_FALSE(fromJson->SetPrivateKeyFromServiceAccountJson(noKey));
    EXPECT_NE(testsupport::logText(fromJson->getLog()).find("The JSON has no private_key member."), std::string::npos);
}

// A private key whose CRT numbers do not belong together would sign with a wrong half, and one
// such signature gives the factors away: it is refused at load.
TEST(PemKey, InconsistentCrtNumbersAreRefused)
{
    const opensslkey::RsaKey *k = keyOrSkip();
    if (!k)
        GTEST_SKIP() << "openssl CLI not available";
    _ovLogger log;
    _ovPublicKey key;
    DataBuffer good;
    good.append(k->pkcs1Der.data(), (uint32_t)k->pkcs1Der.size());
    ASSERT_TRUE(key.loadAnyDerPw(good, "", log));
    // qInv is the last INTEGER of the PKCS#1 structure: change its last byte.
    std::vector<unsigned char> bad = k->pkcs1Der;
    bad.back() ^= 0x01;
    DataBuffer db;
    db.append(bad.data(), (uint32_t)bad.size());
    EXPECT_FALSE(key.loadAnyDerPw(db, "", log));
    EXPECT_TRUE(key.isEmpty());
    EXPECT_NE(testsupport::logText(log).find("The RSA key's numbers do not belong together."), std::string::npos);
    // Through the PEM container the same key is a failed block.
    const Loaded r = loadPem("-----BEGIN RSA PRIVATE KEY-----\n" + base64Of(bad) + "\n-----END RSA PRIVATE KEY-----\n");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.numKeys, 0);
}
