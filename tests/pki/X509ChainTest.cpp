// Two-certificate chains made by the openssl CLI for each key type and signature algorithm:
// the leaf's signature checked with the issuer's key against `openssl verify`, tampered
// signatures, the issuer relation, SAN e-mail and OCSP address, odd serials, SPKI pins against
// openssl's pipeline, DN text against -nameopt RFC2253, and PKCS#7 bundles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "foundation/_ovLogger.h"
#include "pki/CertSignature.h"
#include "pki/DistinguishedName.h"
#include "pki/OrvaneX509.h"
#include "pki/_ovPublicKey.h"
#include "support/TestSupport.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct Kind {
    const char *name;
    const char *genpkey;  // arguments of openssl genpkey (a DSA key is made from a parameter file)
    const char *digest;  // openssl x509 -req digest option, or ""
    const char *serial;
    int keyType;
    int keyBits;
};

const Kind kKinds[] = {
    {"rsa2048", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048", "-sha256", "1", 1, 2048},
    // A 4096-bit issuer over a 2048-bit leaf key: one slow key generation, not two.
    {"rsa4096", "-algorithm RSA -pkeyopt rsa_keygen_bits:4096", "-sha512", "0", 1, 2048},
    {"rsapss", "-algorithm RSA-PSS -pkeyopt rsa_keygen_bits:2048", "-sha256", "-5", 1, 2048},
    {"p256", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256", "-sha224", "0x7F0102030405060708090A0B0C0D0E0F10111213",
     3, 256},
    {"p384", "-algorithm EC -pkeyopt ec_paramgen_curve:P-384", "-sha384", "255", 3, 384},
    {"ed25519", "-algorithm ED25519", "", "-0x80", 5, 256},
    {"dsa", "", "-sha256", "65536", 2, 2048},
};

const char *kExt = "subjectAltName=DNS:a.example,IP:127.0.0.1,email:x@example.com\n"
                   "authorityInfoAccess=OCSP;URI:http://ocsp.example/\n"
                   "subjectKeyIdentifier=hash\n"
                   "authorityKeyIdentifier=keyid\n";

struct Chain {
    Bytes caDer, leafDer, p7b;
    std::string leafPem;
    std::string pin;  // base64 SHA-256 of the leaf's SPKI by openssl
    std::string subjectRfc2253;  // leaf subject
    std::string serialText;  // openssl's "serial=" value
    bool verifiedByOpenssl = false;
};

testsupport::TempDir &scratch()
{
    static testsupport::TempDir dir;
    return dir;
}

std::string run(const std::string &cmd)
{
    const auto r = testsupport::runCommand("cd '" + scratch().path().string() + "' && (" + cmd + ") 2>/dev/null");
    return r.exitCode == 0 ? r.out : std::string();
}

std::string trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

const Chain *makeChain(const Kind &k)
{
    static std::vector<std::unique_ptr<Chain>> made(std::size(kKinds));
    const size_t i = static_cast<size_t>(&k - kKinds);
    if (made[i])
        return made[i]->caDer.empty() ? nullptr : made[i].get();
    made[i] = std::make_unique<Chain>();
    Chain &c = *made[i];
    if (!testsupport::haveProgram("openssl"))
        return nullptr;
    const std::string n = k.name;
    testsupport::writeFileBytes(scratch().path() / "ext.cnf", kExt, std::strlen(kExt));
    std::string keys;
    if (n == "dsa") {
        keys = "openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:2048 -out dsa.par && "
               "openssl genpkey -paramfile dsa.par -out dsa.ca.key && openssl genpkey -paramfile dsa.par -out dsa.l.key";
    } else {
        const std::string leafArgs = n == "rsa4096" ? kKinds[0].genpkey : k.genpkey;
        keys = "openssl genpkey " + std::string(k.genpkey) + " -out " + n + ".ca.key && openssl genpkey " + leafArgs +
               " -out " + n + ".l.key";
    }
    const std::string script =
        keys + " && openssl req -x509 -key " + n + ".ca.key " + k.digest + " -out " + n +
        ".ca.pem -subj '/C=US/O=Orvane Test/CN=" + n + " root' -days 30" + " && openssl req -new -key " + n +
        ".l.key -subj '/CN=leaf " + n + "/O=Org, Inc./emailAddress=leaf@example.com' | openssl x509 -req -CA " + n +
        ".ca.pem -CAkey " + n + ".ca.key " + k.digest + " -set_serial " + k.serial + " -days 5 -extfile ext.cnf -out " +
        n + ".l.pem" + " && openssl x509 -in " + n + ".ca.pem -outform DER -out " + n + ".ca.der" +
        " && openssl x509 -in " + n + ".l.pem -outform DER -out " + n + ".l.der" +
        " && openssl crl2pkcs7 -nocrl -certfile " + n + ".l.pem -certfile " + n + ".ca.pem -outform DER -out " + n +
        ".p7b && echo ok";
    if (trimmed(run(script)) != "ok")
        return nullptr;
    c.caDer = testsupport::readFileBytes(scratch().path() / (n + ".ca.der"));
    c.leafDer = testsupport::readFileBytes(scratch().path() / (n + ".l.der"));
    c.p7b = testsupport::readFileBytes(scratch().path() / (n + ".p7b"));
    const auto pem = testsupport::readFileBytes(scratch().path() / (n + ".l.pem"));
    c.leafPem.assign(pem.begin(), pem.end());
    c.pin = trimmed(run("openssl x509 -in " + n + ".l.pem -pubkey -noout | openssl pkey -pubin -outform der | openssl "
                        "dgst -sha256 -binary | base64"));
    std::string subj = trimmed(run("openssl x509 -in " + n + ".l.pem -noout -subject -nameopt RFC2253"));
    c.subjectRfc2253 = subj.substr(subj.find('=') + 1);
    const std::string serial = trimmed(run("openssl x509 -in " + n + ".l.pem -noout -serial"));
    c.serialText = serial.substr(serial.find('=') + 1);
    c.verifiedByOpenssl = trimmed(run("openssl verify -CAfile " + n + ".ca.pem " + n + ".l.pem")).ends_with(": OK");
    return &c;
}

struct X509Ref {
    OrvaneX509 *p = OrvaneX509::createNew();
    ~X509Ref()
    {
        if (p)
            p->decRefCount();
    }
    bool load(const Bytes &der, LogBase &log)
    {
        DataBuffer db;
        db.append(der.data(), static_cast<uint32_t>(der.size()));
        return p && p->loadX509Der(db, log);
    }
};

// openssl's RFC 2253 text lists the RDNs last first, joined by ","; ours first first, joined
// by ", ", with values holding a comma in double quotes and the e-mail attribute named E.
std::string rfc2253ToOurOrder(const std::string &rfc)
{
    std::vector<std::string> rdns;
    std::string cur;
    bool comma = false;
    auto finish = [&] {
        const size_t eq = cur.find('=');
        std::string type = cur.substr(0, eq), value = cur.substr(eq + 1);
        if (type == "emailAddress")
            type = "E";
        rdns.push_back(type + "=" + (comma ? "\"" + value + "\"" : value));
        cur.clear();
        comma = false;
    };
    for (size_t i = 0; i < rfc.size(); ++i) {
        if (rfc[i] == '\\' && i + 1 < rfc.size()) {
            comma = comma || rfc[i + 1] == ',';
            cur += rfc[++i];
        } else if (rfc[i] == ',') {
            finish();
        } else {
            cur += rfc[i];
        }
    }
    finish();
    std::string out;
    for (auto it = rdns.rbegin(); it != rdns.rend(); ++it)
        out += (out.empty() ? "" : ", ") + *it;
    return out;
}

}  // namespace

TEST(X509Chain, LeafSignaturesNamesPinsAndSerialsMatchOpenssl)
{
    for (const Kind &k : kKinds) {
        SCOPED_TRACE(k.name);
        const Chain *c = makeChain(k);
        if (!c)
            GTEST_SKIP() << "openssl cannot make the " << k.name << " chain";
        ASSERT_TRUE(c->verifiedByOpenssl);
        _ovLogger log;
        X509Ref ca, leaf;
        ASSERT_TRUE(ca.load(c->caDer, log)) << testsupport::logText(log);
        ASSERT_TRUE(leaf.load(c->leafDer, log)) << testsupport::logText(log);
        EXPECT_EQ(leaf.p->version(), 3);

        _ovPublicKey key;
        ASSERT_TRUE(leaf.p->loadPublicKey(key, log));
        EXPECT_EQ(key.getKeyTypeCode(), k.keyType);
        EXPECT_EQ(key.getKeySizeBits(), k.keyBits);

        // The issuer relation goes by key identifiers, and a certificate does not issue itself.
        EXPECT_TRUE(leaf.p->isIssuedBy(*ca.p, log));
        EXPECT_FALSE(leaf.p->isIssuedBy(*leaf.p, log));
        EXPECT_TRUE(ca.p->isSelfIssued(log));
        EXPECT_FALSE(leaf.p->isSelfIssued(log));

        const VerifyResult r = verifyX509CertSignature(*leaf.p, ca.p, log);
        EXPECT_EQ(r, VerifyResult::Valid) << testsupport::logText(log);
        // A flipped bit anywhere in the signature or the signed part fails.
        const size_t sigAt = static_cast<size_t>(leaf.p->signatureBits().data() - leaf.p->certDer().data());
        const size_t tbsAt = static_cast<size_t>(leaf.p->tbsDer().data() - leaf.p->certDer().data());
        for (size_t at : {sigAt, sigAt + leaf.p->signatureBits().size() - 1, tbsAt + 40}) {
            Bytes bad = c->leafDer;
            bad[at] ^= 0x10;
            X509Ref tampered;
            _ovLogger quiet;
            if (!tampered.load(bad, quiet))
                continue;  // the flip broke the DER itself
            EXPECT_NE(verifyX509CertSignature(*tampered.p, ca.p, quiet), VerifyResult::Valid) << at;
        }
        // The wrong issuer key does not verify either.
        EXPECT_NE(verifyX509CertSignature(*leaf.p, leaf.p, log), VerifyResult::Valid);
        // A self-signed root that no trusted source holds is not trusted.
        _ovLogger rootLog;
        EXPECT_NE(verifyX509CertSignature(*ca.p, nullptr, rootLog), VerifyResult::Valid);

        // Pins, serial, SAN e-mail and the OCSP address.
        XString pin;
        ASSERT_TRUE(leaf.p->getSpkiFingerprint("sha256", "base64", pin, log));
        EXPECT_EQ(std::string(pin.getUtf8()), c->pin);
        XString pinSet, otherSet;
        pinSet.appendUtf8(("sha256, base64, AAAA, " + c->pin).c_str());
        otherSet.appendUtf8("sha256, base64, AAAA, BBBB");
        EXPECT_TRUE(leaf.p->matchesPinSet(pinSet, log));
        EXPECT_FALSE(leaf.p->matchesPinSet(otherSet, log));
        orvane::StringBuffer serial, ocsp;
        ASSERT_TRUE(leaf.p->getSerialNumber(serial));
        // Our text is the content octets, so a positive serial whose top bit is set keeps its 00.
        if (c->serialText[0] != '-')
            EXPECT_EQ(std::string(serial.getString()),
                      (std::strchr("89ABCDEF", c->serialText[0]) ? "00" : "") + c->serialText);
        else
            EXPECT_TRUE(leaf.p->serialContent()[0] & 0x80) << serial.getString();  // negative: sign bit set
        ASSERT_TRUE(leaf.p->getOcspUrl(ocsp, log));
        EXPECT_STREQ(ocsp.getString(), "http://ocsp.example/");
        XString rfc822, email;
        ASSERT_TRUE(leaf.p->getRfc822Name(rfc822, log));
        EXPECT_STREQ(rfc822.getUtf8(), "x@example.com");
        ASSERT_TRUE(leaf.p->getEmailAddress(email, log));
        EXPECT_STREQ(email.getUtf8(), "leaf@example.com");

        // DN text: the same RDNs as openssl prints, and back to the same DER.
        XString dn;
        ASSERT_TRUE(leaf.p->dn_getDN(true, true, dn, log));
        EXPECT_EQ(std::string(dn.getUtf8()), rfc2253ToOurOrder(c->subjectRfc2253));
        DataBuffer back;
        ASSERT_TRUE(dnStringToDer(dn.getUtf8(), back, log));
        const DerBytes subject = leaf.p->subjectDer();
        EXPECT_EQ(Bytes(back.getData(), back.getData() + back.getSize()), Bytes(subject.begin(), subject.end()));
    }
}

TEST(X509Chain, Pkcs7BundlesGiveTheirCertificatesInOrder)
{
    const Chain *c = makeChain(kKinds[0]);
    if (!c)
        GTEST_SKIP() << "openssl cannot make a chain";
    _ovLogger log;
    std::vector<DerBytes> certs;
    ASSERT_TRUE(pkcs7Certificates(c->p7b, certs, log));
    ASSERT_EQ(certs.size(), 2u);
    EXPECT_EQ(Bytes(certs[0].begin(), certs[0].end()), c->leafDer);
    EXPECT_EQ(Bytes(certs[1].begin(), certs[1].end()), c->caDer);
    // The X.509 object keeps the bundle's first certificate.
    X509Ref first;
    ASSERT_TRUE(first.load(c->p7b, log));
    const DerBytes der = first.p->certDer();
    EXPECT_EQ(Bytes(der.begin(), der.end()), c->leafDer);

    // A certificate is no bundle, and a cut bundle is refused.
    EXPECT_FALSE(pkcs7Certificates(c->leafDer, certs, log));
    const Bytes cut(c->p7b.begin(), c->p7b.end() - 1);
    EXPECT_FALSE(pkcs7Certificates(cut, certs, log));
    X509Ref none;
    EXPECT_FALSE(none.load(cut, log));
}

// Trailing bytes, a second load and broken times are refused; a refused load leaves nothing.
TEST(X509Chain, MalformedCertificatesAreRefused)
{
    const Chain *c = makeChain(kKinds[0]);
    if (!c)
        GTEST_SKIP() << "openssl cannot make a chain";
    _ovLogger log;
    Bytes trailing = c->leafDer;
    trailing.push_back(0);
    X509Ref a;
    EXPECT_FALSE(a.load(trailing, log));
    EXPECT_FALSE(a.p->isLoaded());
    EXPECT_TRUE(a.p->certDer().empty());
    ASSERT_TRUE(a.load(c->leafDer, log));
    EXPECT_FALSE(a.load(c->caDer, log));  // loaded once only

    // The leaf's notBefore is a 13-character UTCTime: break one digit, then the final "Z".
    const Bytes leaf = c->leafDer;
    auto it = std::find(leaf.begin(), leaf.end(), 0x17);
    while (it != leaf.end() && !(it + 1 != leaf.end() && it[1] == 13))
        it = std::find(it + 1, leaf.end(), 0x17);
    ASSERT_NE(it, leaf.end());
    const size_t at = static_cast<size_t>(it - leaf.begin()) + 2;
    for (auto [offset, byte] : {std::pair{size_t(3), 'x'}, std::pair{size_t(12), '0'}, std::pair{size_t(2), '1'}}) {
        SCOPED_TRACE(offset);
        Bytes bad = leaf;
        bad[at + offset] = static_cast<unsigned char>(byte);  // offset 2..3: the month, "1x" or "13"
        if (offset == 2)
            bad[at + 3] = '3';
        X509Ref b;
        EXPECT_FALSE(b.load(bad, log));
    }
}
