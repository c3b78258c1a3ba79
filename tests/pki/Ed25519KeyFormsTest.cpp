// Ed25519 keys in each of their forms: RFC 8410 DER (version 0, version 1 with a comment and
// the public key, the short form under 1.3.101.110), the XML element and the OKP JWK. What we
// write, openssl reads back as the same key; what openssl writes, we read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "foundation/_ovLogger.h"
#include "pki/KeyText.h"
#include "pki/_ovPublicKey.h"
#include "support/TestSupport.h"
#include "text/ContentCoding.h"

namespace {

using testsupport::runCommand;
using Bytes = std::vector<unsigned char>;
const std::string kOpenssl = "OPENSSL_CONF=/dev/null openssl";

// RFC 8410's example private key: version 1, comment "Curdle Chairs", public key attached.
const char *kRfc8410Pem = "-----BEGIN PRIVATE KEY-----\n"
                          "MHICAQEwBQYDK2VwBCIEINTuctv5E1hK1bbY8fdp+K06/nwoy/HU++CXqI9EdVhC\n"
                          "oB8wHQYKKoZIhvcNAQkJFDEPDA1DdXJkbGUgQ2hhaXJzgSEAGb9ECWmEzf6FQbrB\n"
                          "Z9w7lshQhqowtrbLDFw4rXAxZuE=\n"
                          "-----END PRIVATE KEY-----\n";
const char *kSeedHex = "d4ee72dbf913584ad5b6d8f1f769f8ad3afe7c28cbf1d4fbe097a88f44755842";
const char *kPublicHex = "19bf44096984cdfe8541bac167dc3b96c85086aa30b6b6cb0c5c38ad703166e1";

Bytes hex(const std::string &h)
{
    Bytes b;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        b.push_back((unsigned char)std::stoul(h.substr(i, 2), nullptr, 16));
    return b;
}

Bytes bytesOf(const DataBuffer &d) { return Bytes(d.getData(), d.getData() + d.getSize()); }
Bytes bytesOf(const std::string &s) { return Bytes(s.begin(), s.end()); }

DataBuffer &db(const Bytes &b, DataBuffer &out)
{
    out.clear();
    out.append(b.data(), (uint32_t)b.size());
    return out;
}

std::string b64(const Bytes &b, bool url)
{
    orvane::StringBuffer sb;
    if (url)
        ContentCoding::encodeBase64Url(b.data(), (uint32_t)b.size(), sb);
    else
        ContentCoding::encodeBase64(b.data(), (uint32_t)b.size(), sb);
    std::string s = sb.getString();
    while (url && !s.empty() && s.back() == '=')
        s.pop_back();
    return s;
}

struct XS : XString {
    explicit XS(const std::string &s) { setFromUtf8N(s.data(), (uint32_t)s.size()); }
};

Bytes publicOf(_ovPublicKey &key)
{
    LogNull log;
    DataBuffer der;
    return key.toPubKeyDer(false, der, log) ? bytesOf(der) : Bytes();
}

Bytes spkiFor(const Bytes &pub)
{
    Bytes b = hex("302a300506032b6570032100");
    b.insert(b.end(), pub.begin(), pub.end());
    return b;
}

// openssl's SubjectPublicKeyInfo of a private key given as DER or PEM on standard input.
Bytes opensslPublicOf(const std::string &privateKey, const char *inform)
{
    testsupport::CommandResult r =
        runCommand(kOpenssl + " pkey -inform " + inform + " -pubout -outform DER 2>/dev/null", privateKey);
    return r.exitCode == 0 ? bytesOf(r.out) : Bytes();
}

}  // namespace

// The RFC 8410 example: comment and attached public key are read, and the key is written back
// in version 1 with the same comment; without a comment in version 0; the short form round
// trips. openssl reads each PEM we write to the same public key.
TEST(Ed25519KeyForms, Rfc8410ExampleAndTheFormsWeWrite)
{
    const Bytes pub = hex(kPublicHex), seed = hex(kSeedHex);
    _ovLogger log;
    _ovPublicKey key;
    XS text(kRfc8410Pem);
    ASSERT_TRUE(loadAnyString(key, true, text, log)) << testsupport::logText(log);
    EXPECT_EQ(key.getKeyTypeCode(), kKeyTypeEd25519);
    EXPECT_TRUE(key.isPrivateKey());
    EXPECT_STREQ(key.keyComment().getString(), "Curdle Chairs");
    EXPECT_EQ(publicOf(key), spkiFor(pub));

    const bool haveOpenssl = testsupport::haveProgram("openssl");
    DataBuffer v1;
    ASSERT_TRUE(key.toPrivKeyDer(false, v1, log));
    EXPECT_EQ(v1.getData()[4], 1) << "version";
    {
        _ovPublicKey again;
        ASSERT_TRUE(again.loadAnyDer(v1, log));
        EXPECT_STREQ(again.keyComment().getString(), "Curdle Chairs");
        EXPECT_EQ(publicOf(again), spkiFor(pub));
    }
    // (openssl 3.0 reads no version-1 key, the RFC's own example included; version 1 is only
    // written for a key that came with a comment.)

    // Without a comment: version 0, byte for byte the 48 bytes every peer writes.
    key.setKeyComment("");
    DataBuffer v0;
    ASSERT_TRUE(key.toPrivKeyDer(false, v0, log));
    Bytes expectedV0 = hex("302e020100300506032b657004220420");
    expectedV0.insert(expectedV0.end(), seed.begin(), seed.end());
    EXPECT_EQ(bytesOf(v0), expectedV0);

    // The short form names 1.3.101.110 and reads back as the same Ed25519 key.
    DataBuffer shortForm;
    ASSERT_TRUE(key.toPrivKeyDer(true, shortForm, log));
    EXPECT_EQ(bytesOf(shortForm)[11], 0x6E);  // the OID's last arc
    {
        _ovPublicKey again;
        ASSERT_TRUE(again.loadAnyDer(shortForm, log));
        EXPECT_TRUE(again.isEd25519());
        EXPECT_EQ(publicOf(again), spkiFor(pub));
    }

    // Every private PEM is RFC 8410 PKCS#8, also when the traditional form is asked for.
    for (bool traditional : {false, true}) {
        SCOPED_TRACE(traditional ? "traditional asked" : "pkcs8 asked");
        orvane::StringBuffer pem;
        ASSERT_TRUE(key.toPrivateKeyPem(traditional, pem, log));
        const std::string p = pem.getString();
        EXPECT_EQ(p.rfind("-----BEGIN PRIVATE KEY-----\r\n", 0), 0u) << p;
        if (haveOpenssl) {
            EXPECT_EQ(opensslPublicOf(p, "PEM"), spkiFor(pub));
        }
    }
    orvane::StringBuffer pubPem;
    _ovPublicKey pubOnly;
    DataBuffer spki;
    ASSERT_TRUE(pubOnly.loadAnyDer(db(spkiFor(pub), spki), log));
    ASSERT_TRUE(pubOnly.toPublicKeyPem(false, pubPem, log));
    EXPECT_NE(std::string(pubPem.getString()).find("-----BEGIN PUBLIC KEY-----"), std::string::npos);
}

// DER shapes that load or fail at the check meant for them.
TEST(Ed25519KeyForms, DerShapesAndTheirChecks)
{
    const Bytes seed = hex(kSeedHex), pub = hex(kPublicHex);
    auto with = [](const char *head, const Bytes &tail) {
        Bytes b = hex(head);
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    // The RFC example with the last byte of its attached public key changed.
    Bytes wrongPublic;
    {
        DataBuffer d;
        ContentCoding::decodeBase64ToDb("MHICAQEwBQYDK2VwBCIEINTuctv5E1hK1bbY8fdp+K06/nwoy/HU++CXqI9EdVhCoB8wHQYKKoZI"
                                        "hvcNAQkJFDEPDA1DdXJkbGUgQ2hhaXJzgSEAGb9ECWmEzf6FQbrBZ9w7lshQhqowtrbLDFw4rXAxZuE=",
                                        156, d);
        wrongPublic = bytesOf(d);
        wrongPublic.back() ^= 1;
    }
    struct Case {
        const char *name;
        Bytes der;
        bool loads;
        const char *message;  // on failure
    } cases[] = {
        {"PKCS#8 with the bare seed", with("302c020100300506032b65700420", seed), true, ""},
        {"PKCS#8 under 1.3.101.110", with("302e020100300506032b656e04220420", seed), true, ""},
        {"SPKI under 1.3.101.110", with("302a300506032b656e032100", pub), false, "returnPoint: 3"},
        {"seed of 31 bytes", with("302d020100300506032b65700421041f", Bytes(seed.begin(), seed.end() - 1)), false,
         "returnPoint: 14"},
        {"stored public key differs", wrongPublic, false,
         "Computed ed25519 public key does not equal the PKCS8 stored public key"},
        {"public key of 31 bytes", with("3029300506032b6570032000", Bytes(pub.begin(), pub.end() - 1)), false,
         "ed25519 public key is not 32 bytes."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        _ovLogger log;
        _ovPublicKey key;
        DataBuffer der;
        const bool ok = key.loadAnyDer(db(c.der, der), log);
        EXPECT_EQ(ok, c.loads) << testsupport::logText(log);
        if (c.loads) {
            EXPECT_TRUE(key.isPrivateKey());
            EXPECT_EQ(publicOf(key), spkiFor(pub));
        } else {
            EXPECT_TRUE(key.isEmpty());
            EXPECT_NE(testsupport::logText(log).find(c.message), std::string::npos) << testsupport::logText(log);
        }
        // The seed's bytes are never logged.
        EXPECT_EQ(testsupport::logText(log).find("d4ee72db"), std::string::npos);
    }
}

// XML and JWK texts, from openssl's key: each loads the same key; a pair whose halves do not
// belong together, a wrong size or curve is refused with its reason.
TEST(Ed25519KeyForms, XmlAndJwkTexts)
{
    Bytes seed = hex(kSeedHex), pub = hex(kPublicHex);
    if (testsupport::haveProgram("openssl")) {
        // A fresh key from openssl: its raw seed and public key, from the PKCS#8 and SPKI DER.
        const testsupport::CommandResult der =
            runCommand(kOpenssl + " genpkey -algorithm ed25519 -outform DER 2>/dev/null");
        ASSERT_EQ(der.exitCode, 0);
        ASSERT_EQ(der.out.size(), 48u);
        seed = Bytes(der.out.end() - 32, der.out.end());
        const Bytes spki = opensslPublicOf(der.out, "DER");
        ASSERT_EQ(spki.size(), 44u);
        pub = Bytes(spki.end() - 32, spki.end());
    }
    Bytes both = seed;
    both.insert(both.end(), pub.begin(), pub.end());
    Bytes otherPub = pub;
    otherPub[0] ^= 0x40;
    Bytes mixed = seed;
    mixed.insert(mixed.end(), otherPub.begin(), otherPub.end());

    struct Case {
        std::string text;
        bool loads, isPrivate;
        const char *message;
    } cases[] = {
        {"<Ed25519KeyValue>" + b64(both, false) + "</Ed25519KeyValue>", true, true, ""},
        {"<x:ed25519publickey xmlns:x=\"u\">" + b64(pub, false) + "</x:ed25519publickey>", true, false, ""},
        {"{\"kty\":\"OKP\",\"crv\":\"Ed25519\",\"x\":\"" + b64(pub, true) + "\"}", true, false, ""},
        {"{\"kty\":\"OKP\",\"crv\":\"ED25519\",\"d\":\"" + b64(seed, true) + "\",\"x\":\"" + b64(pub, true) + "\"}",
         true, true, ""},
        {"<Ed25519KeyValue>" + b64(mixed, false) + "</Ed25519KeyValue>", false, false,
         "Computed ed25519 public key does not equal the stored public key"},
        {"{\"kty\":\"OKP\",\"crv\":\"Ed25519\",\"d\":\"" + b64(seed, true) + "\",\"x\":\"" + b64(otherPub, true) +
             "\"}",
         false, false, "Computed ed25519 public key does not equal the stored public key"},
        {"<Ed25519KeyValue></Ed25519KeyValue>", false, false, "numBytes: 0"},
        {"<Ed25519PublicKey>" + b64(Bytes(pub.begin(), pub.end() - 1), false) + "</Ed25519PublicKey>", false, false,
         "Unexpected number of key bytes"},
        {"{\"kty\":\"OKP\",\"x\":\"" + b64(pub, true) + "\"}", false, false, "JWK crv member in OKP key is missing"},
        {"{\"kty\":\"OKP\",\"crv\":\"X25519\",\"x\":\"" + b64(pub, true) + "\"}", false, false,
         "Unsupported OKP curve name"},
        {"{\"kty\":\"OKP\",\"crv\":\"Ed25519\",\"x\":\"" + b64(Bytes(pub.begin(), pub.end() - 2), true) + "\"}", false,
         false, "JWK x member of an Ed25519 key is missing or not 32 bytes"},
        {"{\"kty\":\"OKP\",\"crv\":\"Ed25519\",\"d\":\"AAAA\",\"x\":\"" + b64(pub, true) + "\"}", false, false,
         "JWK d member of an Ed25519 key is not 32 bytes"},
    };
    const std::string seedText = b64(seed, false).substr(0, 20);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        _ovLogger log;
        _ovPublicKey key;
        XS t(c.text);
        const bool ok = loadAnyString(key, false, t, log);
        const std::string logged = testsupport::logText(log);
        EXPECT_EQ(ok, c.loads) << logged;
        if (c.loads) {
            EXPECT_TRUE(key.isEd25519());
            EXPECT_EQ(key.isPrivateKey(), c.isPrivate);
            EXPECT_EQ(publicOf(key), spkiFor(pub));
        } else {
            EXPECT_TRUE(key.isEmpty());
            EXPECT_NE(logged.find(c.message), std::string::npos) << logged;
        }
        EXPECT_EQ(logged.find(seedText), std::string::npos) << "the seed reached the log";
    }

    // The XML we write reads back as the same private key.
    _ovLogger log;
    _ovPublicKey key;
    XS jwk("{\"kty\":\"OKP\",\"crv\":\"Ed25519\",\"d\":\"" + b64(seed, true) + "\",\"x\":\"" + b64(pub, true) + "\"}");
    ASSERT_TRUE(loadAnyString(key, false, jwk, log));
    orvane::StringBuffer xml;
    ASSERT_TRUE(key.toPrivKeyXml(xml, log));
    EXPECT_EQ(std::string(xml.getString()), "<Ed25519KeyValue>" + b64(both, false) + "</Ed25519KeyValue>");
    _ovPublicKey back;
    XS xmlText(xml.getString());
    ASSERT_TRUE(loadAnyString(back, false, xmlText, log));
    EXPECT_TRUE(back.isPrivateKey());
    DataBuffer p8a, p8b;
    ASSERT_TRUE(key.toPrivKeyDer(false, p8a, log));
    ASSERT_TRUE(back.toPrivKeyDer(false, p8b, log));
    EXPECT_EQ(bytesOf(p8a), bytesOf(p8b));
}
