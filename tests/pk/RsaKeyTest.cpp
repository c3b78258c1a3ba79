// RSA key formats: openssl's PKCS#1, PKCS#8, SubjectPublicKeyInfo and RSAPublicKey DER and PEM
// load and export to the same bytes; JWK and XML against python's cryptography; the SSH line
// against ssh-keygen; key attributes; the loaders' error paths.
#include <gtest/gtest.h>

#include "RsaTestKeys.h"
#include "doc/json/ClsJsonObject.h"
#include "doc/xml/ClsXml.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/_ovLogger.h"
#include "text/ContentCoding.h"
#include "support/PythonPeer.h"
#include "support/TestSupport.h"

using namespace rsatest;
namespace fs = std::filesystem;

namespace {

bool logHas(_ovLogger &log, const std::string &text)
{
    return testsupport::logText(log).find(text) != std::string::npos;
}

std::string exportDer(rsa_key &key, int form)
{
    DataBuffer out;
    LogNull log;
    bool ok = false;
    switch (form) {
    case 0: ok = key.toRsaPkcs8PrivateKeyDer(out, log); break;
    case 1: ok = key.toRsaPkcs1PrivateKeyDer(out, log); break;
    case 2: ok = key.toRsaPkcs8PublicKeyDer(out, log); break;
    default: ok = key.toRsaPkcs1PublicKeyDer(out, log); break;
    }
    EXPECT_TRUE(ok);
    return hexOf(toBytes(out));
}

ClsJsonObject *jsonOf(const std::string &text)
{
    ClsJsonObject *j = new ClsJsonObject();
    LogNull log;
    EXPECT_TRUE(j->loadJson(text.data(), (uint32_t)text.size(), log));
    return j;
}

ClsXml *xmlOf(const std::string &text)
{
    ClsXml *x = ClsXml::createNew();
    orvane::StringBuffer sb(text.c_str());
    LogNull log;
    EXPECT_TRUE(x->loadXml(sb, true, log));
    return x;
}

}  // namespace

TEST(RsaKey, DerAndPemFromOpensslExportToTheSameBytes)
{
    std::vector<int> sizes = testKeySizes();
    sizes.push_back(1536);
    for (int bits : sizes) {
        const KeyFiles *k = testKey(bits);
        if (!k)
            GTEST_SKIP() << "openssl is needed to make the test keys";
        SCOPED_TRACE(bits);
        struct Form {
            const Bytes *der;
            const std::string *pem;
            int exportForm;
            bool isPrivate;
        };
        const Form forms[] = {{&k->pkcs8Der, &k->pkcs8PemText, 0, true},
                              {&k->pkcs1Der, &k->pkcs1PemText, 1, true},
                              {&k->spkiDer, &k->spkiPemText, 2, false},
                              {&k->pkcs1PubDer, &k->pkcs1PubPemText, 3, false}};
        for (const Form &f : forms) {
            SCOPED_TRACE(f.exportForm);
            rsa_key key;
            ASSERT_TRUE(loadKey(*f.der, key));
            EXPECT_EQ(key.isPrivate(), f.isPrivate);
            EXPECT_EQ(key.getModulusBits(), bits);
            EXPECT_EQ(exportDer(key, f.exportForm), hexOf(*f.der));
            orvane::StringBuffer pem;
            LogNull log;
            const bool pkcs1 = f.exportForm == 1 || f.exportForm == 3;
            ASSERT_TRUE(f.isPrivate ? key.toRsaPrivateKeyPem(pkcs1, pem, log) : key.toRsaPublicKeyPem(pkcs1, pem, log));
            EXPECT_EQ(std::string(pem.getString()), crlf(*f.pem));
            if (f.isPrivate) {
                // Every private form also writes the public ones.
                EXPECT_EQ(exportDer(key, 2), hexOf(k->spkiDer));
                EXPECT_EQ(exportDer(key, 3), hexOf(k->pkcs1PubDer));
            } else {
                DataBuffer out;
                _ovLogger elog;
                EXPECT_FALSE(key.toRsaPkcs8PrivateKeyDer(out, elog));
                EXPECT_TRUE(logHas(elog, "Not a private key."));
            }
        }
    }
}

TEST(RsaKey, PemAfterTextWithoutLineEnd)
{
    const KeyFiles *k = testKey(1024);
    if (!k)
        GTEST_SKIP() << "openssl is needed to make the test keys";
    rsa_key key;
    ASSERT_TRUE(loadKey(k->spkiDer, key));
    orvane::StringBuffer out("before");
    LogNull log;
    ASSERT_TRUE(key.toRsaPublicKeyPem(false, out, log));
    EXPECT_EQ(std::string(out.getString()), "before\r\n" + crlf(k->spkiPemText));
}

TEST(RsaKey, JwkAndXmlAgainstPythonCryptography)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 with cryptography is needed";
    for (int bits : {1024, 2048}) {
        const KeyFiles *k = testKey(bits);
        if (!k)
            GTEST_SKIP() << "openssl is needed to make the test keys";
        SCOPED_TRACE(bits);
        // python writes the JWK and the XML form (padded as the exporter pads) of the key.
        const char *script = R"PY(
import sys, base64, json
from cryptography.hazmat.primitives.serialization import load_der_private_key
der = bytes.fromhex(sys.stdin.read().strip())
k = load_der_private_key(der, None)
pn = k.private_numbers(); pub = pn.public_numbers
def b(v, n=0):
    raw = v.to_bytes(max(1, (v.bit_length() + 7) // 8), 'big')
    return raw.rjust(n, b'\0')
def u(v): return base64.urlsafe_b64encode(b(v)).rstrip(b'=').decode()
jwk = {"kty":"RSA","n":u(pub.n),"e":u(pub.e),"d":u(pn.d),"p":u(pn.p),"q":u(pn.q),"dp":u(pn.dmp1),"dq":u(pn.dmq1),"qi":u(pn.iqmp)}
print(json.dumps(jwk))
L = (pub.n.bit_length() + 7) // 8
def x(v, n):
    raw = b(v, n)
    return base64.b64encode(raw).decode()
parts = [("Modulus", x(pub.n, L)), ("Exponent", x(pub.e, 0)), ("D", x(pn.d, L)), ("P", x(pn.p, L//2)), ("Q", x(pn.q, L//2)),
         ("DP", x(pn.dmp1, L//2)), ("DQ", x(pn.dmq1, L//2)), ("InverseQ", x(pn.iqmp, L//2))]
print("<RSAKeyValue>" + "".join("\\r\\n\\t<%s>%s</%s>" % (t, v, t) for t, v in parts) + "\\r\\n</RSAKeyValue>")
)PY";
        bool ok = false;
        const auto lines = pypeer::runLines(script, hexOf(k->pkcs8Der), &ok);
        if (!ok || lines.size() != 2)
            GTEST_SKIP() << "python3 cryptography is not usable";
        // JWK in, PKCS#1 out equals openssl's.
        ClsJsonObject *jwk = jsonOf(lines[0]);
        rsa_key key;
        LogNull log;
        ASSERT_TRUE(key.loadAnyJwk_rsa(*jwk, log));
        jwk->decRefCount();
        EXPECT_TRUE(key.isPrivate());
        EXPECT_EQ(exportDer(key, 1), hexOf(k->pkcs1Der));
        // XML out equals python's text (the escapes in the script are literal CR LF TAB).
        std::string expected = lines[1];
        for (auto [from, to] : {std::pair<std::string, std::string>{"\\r", "\r"}, {"\\n", "\n"}, {"\\t", "\t"}}) {
            for (size_t pos; (pos = expected.find(from)) != std::string::npos;)
                expected.replace(pos, 2, to);
        }
        orvane::StringBuffer xml;
        ASSERT_TRUE(key.toRsaPrivateKeyXml(xml, log));
        EXPECT_EQ(std::string(xml.getString()), expected);
        // XML back in (with the CR entities some writers leave) gives the same key.
        std::string withEntities = expected;
        withEntities.insert(withEntities.find("</Modulus>") - 4, "&#13;");
        ClsXml *x = xmlOf(withEntities);
        rsa_key again;
        ASSERT_TRUE(again.loadAnyXml(*x, log));
        x->decRefCount();
        EXPECT_TRUE(again.isPrivate());
        EXPECT_EQ(exportDer(again, 1), hexOf(k->pkcs1Der));
    }
}

TEST(RsaKey, IncompletePrivatePartsLoadAsPublicKeys)
{
    const KeyFiles *k = testKey(1024);
    if (!k)
        GTEST_SKIP() << "openssl is needed to make the test keys";
    rsa_key full;
    ASSERT_TRUE(loadKey(k->pkcs8Der, full));
    orvane::StringBuffer xmlText;
    LogNull quiet;
    ASSERT_TRUE(full.toRsaPrivateKeyXml(xmlText, quiet));
    std::string xml = xmlText.getString();
    // Public RSAKeyValue: Modulus and Exponent only.
    const std::string pubXml = xml.substr(0, xml.find("\r\n\t<D>")) + "\r\n</RSAKeyValue>";
    ClsXml *x = xmlOf(pubXml);
    rsa_key key;
    _ovLogger log;
    EXPECT_TRUE(key.loadAnyXml(*x, log));
    x->decRefCount();
    EXPECT_FALSE(key.isPrivate());
    EXPECT_TRUE(logHas(log, "Transfer child content failed."));
    EXPECT_EQ(exportDer(key, 3), hexOf(k->pkcs1PubDer));
    // Namespace prefixes are matched by the wildcard.
    std::string prefixed = pubXml;
    for (const char *tag : {"RSAKeyValue", "Modulus", "Exponent"}) {
        for (const std::string &open : {std::string("<") + tag, std::string("</") + tag}) {
            const size_t pos = prefixed.find(open);
            prefixed.replace(pos, open.size(), open.substr(0, open.size() - strlen(tag)) + "ds:" + tag);
        }
    }
    prefixed.insert(prefixed.find("<ds:RSAKeyValue") + 15, " xmlns:ds=\"urn:x\"");
    x = xmlOf(prefixed);
    EXPECT_TRUE(key.loadAnyXml(*x, quiet));
    x->decRefCount();
    EXPECT_EQ(exportDer(key, 3), hexOf(k->pkcs1PubDer));
    // A JWK with d but without qi; and one with n and e only.
    for (const char *extra : {R"(,"d":"AQAB","p":"AQAB","q":"AQAB","dp":"AQAB","dq":"AQAB")", ""}) {
        SCOPED_TRACE(extra);
        ClsJsonObject *j =
            jsonOf(std::string(R"({"kty":"RSA","n":")") +
                   "sXchDaQebHnPiGvyDOAT4saGEUetSyo9MKLOoWFsueri23bOdgWp4Dy1WlUzewbgBHod5pcM9H95GQRV3JDXboIRROSBigeC5yj"
                   "U1hGzHHyXss8UDprecbAYxknTcQkhslANGRUZmdTOQ5qTRsLAt6BTYuyvVRdhS8exSZEy_c4gs_7svlJJQ4H9_NxsiIoLwAEk7-"
                   "Q3UXERGYw_75IDrGA84-lA_-Ct4eTlXHBIY2EaV7t7LjJaynVJCpkv4LKjTTAumiGUIuQhrNhZLuF_RJLqHpM2kgWFLU7-"
                   "VTdL1VbC2tejvcI2BlMkEpk1BzBZI0KQB0GaDWFLN-aEAw3vRw" +
                   R"(","e":"AQAB")" + extra + "}");
        rsa_key jk;
        EXPECT_TRUE(jk.loadAnyJwk_rsa(*j, quiet));
        j->decRefCount();
        EXPECT_FALSE(jk.isPrivate());
        EXPECT_EQ(jk.getModulusBits(), 2048);
    }
    ClsJsonObject *bad = jsonOf(R"({"kty":"RSA","e":"AQAB"})");
    EXPECT_FALSE(key.loadAnyJwk_rsa(*bad, quiet));
    bad->decRefCount();
}

TEST(RsaKey, LoaderErrors)
{
    struct Case {
        const char *name;
        const char *derHex;
        const char *message;
    };
    const Case cases[] = {
        {"EC public key", "3019301306072a8648ce3d020106082a8648ce3d03010703020000", "The OID is not for RSA."},
        {"not a sequence", "020101", "Invalid ASN.1 for RSA key"},
        {"one child", "3003020101", "Invalid ASN.1 for RSA key"},
        {"short private key",
         "3009020100020101020101"
         "00",
         "Invalid ASN.1 for PKCS1 RSA key"},
        {"bad integer", "30060201010401ff", "Failed to parse RSA bignums"},
        {"spki without key",
         "3011300d06092a864886f70d0101010500"
         "0500",
         "Unexpected ASN.1 types"},
        {"truncated", "3082", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rsa_key key;
        DataBuffer der;
        const Bytes b = hexBytes(c.derHex);
        der.append(b.data(), (uint32_t)b.size());
        _ovLogger log;
        EXPECT_FALSE(key.loadRsaDer(der, log));
        EXPECT_TRUE(logHas(log, c.message)) << testsupport::logText(log);
        EXPECT_FALSE(key.isPrivate());
        // The refused bytes may be private numbers: they never reach the log.
        orvane::StringBuffer b64;
        ContentCoding::encodeBase64(b.data(), (uint32_t)b.size(), b64);
        EXPECT_FALSE(logHas(log, b64.getString())) << testsupport::logText(log);
    }
}

TEST(RsaKey, SshLineMatchesSshKeygen)
{
    if (!testsupport::haveProgram("ssh-keygen"))
        GTEST_SKIP() << "ssh-keygen (openssh-client) is needed";
    for (int bits : {1024, 2048}) {
        const KeyFiles *k = testKey(bits);
        if (!k)
            GTEST_SKIP() << "openssl is needed to make the test keys";
        const auto r =
            testsupport::runCommand("ssh-keygen -i -m PKCS8 -f " + k->spkiPem.string() + " > " + k->spkiPem.string() +
                                    ".ssh && ssh-keygen -l -E md5 -f " + k->spkiPem.string() + ".ssh");
        ASSERT_EQ(r.exitCode, 0);
        // "2048 MD5:aa:bb:... comment (RSA)"
        const std::string peer = r.out.substr(0, r.out.find(' ')) + " " + r.out.substr(r.out.find("MD5:") + 4, 47);
        rsa_key key;
        ASSERT_TRUE(loadKey(k->spkiDer, key));
        orvane::StringBuffer line;
        ASSERT_TRUE(key.sshKeyFingerprintLine(line));
        EXPECT_EQ(std::string(line.getString()), "ssh-rsa " + peer);
    }
}

TEST(RsaKey, Pkcs8AttributesSurviveAndAreListed)
{
    const KeyFiles *k = testKey(1024);
    if (!k)
        GTEST_SKIP() << "openssl is needed to make the test keys";
    rsa_key key;
    ASSERT_TRUE(loadKey(k->pkcs8Der, key));
    _ovLogger log;
    ASSERT_TRUE(key.setKeyAttributes("Key Attributes\r\n    X509v3 Key Usage: 80 \r\n    Friendly Name: x\r\n"
                                     "subject=/CN=test\r\n-----BEGIN PRIVATE KEY-----\r\n",
                                     log));
    EXPECT_TRUE(logHas(log, "Unrecognized PEM key attribute"));
    DataBuffer der;
    ASSERT_TRUE(key.toRsaPkcs8PrivateKeyDer(der, log));
    // openssl reads the result as a private key with its attributes.
    const fs::path p = scratchDir() / "attrs.der";
    testsupport::writeFileBytes(p, der.getData(), der.getSize());
    std::string text;
    EXPECT_TRUE(openssl("asn1parse -inform DER -in " + p.string(), &text));
    EXPECT_NE(text.find("X509v3 Key Usage"), std::string::npos) << text;
    EXPECT_TRUE(openssl("pkey -inform DER -in " + p.string() + " -noout"));
    // Loaded again, the attributes are kept, listed and written back unchanged.
    rsa_key again;
    ASSERT_TRUE(again.loadRsaDer(der, log));
    orvane::StringBuffer listing;
    ASSERT_TRUE(again.logKeyAttributes(listing, log));
    EXPECT_EQ(std::string(listing.getString()), "Key Attributes\r\n    X509v3 Key Usage: 80\r\n");
    DataBuffer der2;
    ASSERT_TRUE(again.toRsaPkcs8PrivateKeyDer(der2, log));
    EXPECT_EQ(hexOf(toBytes(der2)), hexOf(toBytes(der)));
    // Without attributes nothing is listed and the plain PKCS#8 form is written.
    again.clearKeyAttributes();
    EXPECT_EQ(exportDer(again, 0), hexOf(k->pkcs8Der));
}
