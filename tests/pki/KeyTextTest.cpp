// Keys as text: OpenSSH public lines and the RFC 4716, PKCS#8 and PEM exports of ssh-keygen,
// JWK and XML forms, bare base64 and the PEM container's traditional encrypted blocks from
// openssl, each loading the key openssl holds; what we encrypt, openssl reads back. Short texts
// are opened as files only when they name one.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "foundation/ClsBase.h"
#include "foundation/_ovLogger.h"
#include "pki/ClsPem.h"
#include "pki/KeyText.h"
#include "pki/TraditionalPem.h"
#include "pki/_ovPublicKey.h"
#include "support/OpensslRsaKey.h"
#include "support/TestSupport.h"
#include "text/ContentCoding.h"

namespace {

using testsupport::runCommand;
const std::string kOpenssl = "OPENSSL_CONF=/dev/null openssl";

std::string out(const std::string &cmd)
{
    testsupport::CommandResult r = runCommand(cmd + " 2>/dev/null");
    return r.exitCode == 0 ? r.out : std::string();
}

std::vector<unsigned char> bytesOf(const std::string &s) { return std::vector<unsigned char>(s.begin(), s.end()); }

std::vector<unsigned char> spkiOf(_ovPublicKey &key)
{
    LogNull log;
    DataBuffer der;
    if (!key.toPubKeyDer(false, der, log))
        return {};
    return std::vector<unsigned char>(der.getData(), der.getData() + der.getSize());
}

std::vector<unsigned char> traditionalOf(_ovPublicKey &key)
{
    LogNull log;
    DataBuffer der;
    if (!key.toPrivKeyDer(true, der, log))
        return {};
    return std::vector<unsigned char>(der.getData(), der.getData() + der.getSize());
}

struct XS : XString {
    explicit XS(const std::string &s) { setFromUtf8N(s.data(), (uint32_t)s.size()); }
};

struct PemLoad {
    bool ok = false;
    std::vector<unsigned char> der;
    std::string log;
};

PemLoad throughPem(const std::string &text, const char *password)
{
    PemLoad r;
    ClsPem *pem = ClsPem::createNewObject();
    _clsOwner owner(pem);
    _ovLogger log;
    XS t(text), pw(password);
    r.ok = pem->clsLoadPem(t, pw, nullptr, log);
    _ovPublicKey key;
    if (pem->getFirstValidPrivateKey(key, log))
        r.der = traditionalOf(key);
    r.log = testsupport::logText(log);
    return r;
}

}  // namespace

TEST(KeyText, SshKeygenExportsLoadTheSamePublicKey)
{
    const opensslkey::RsaKey *k = opensslkey::rsa2048();
    if (!k || !testsupport::haveProgram("ssh-keygen"))
        GTEST_SKIP() << "openssl or ssh-keygen is not installed";
    testsupport::TempDir dir;
    const std::string key = (dir.path() / "id").string();
    ASSERT_EQ(runCommand("cp '" + k->pkcs8PemPath.string() + "' '" + key + "' && chmod 600 '" + key + "'").exitCode, 0);
    const std::vector<unsigned char> spki = bytesOf(out(kOpenssl + " pkey -in '" + key + "' -pubout -outform DER"));
    ASSERT_FALSE(spki.empty());
    const std::string line = out("ssh-keygen -y -f '" + key + "'");
    ASSERT_FALSE(line.empty());
    const std::string withComment = line.substr(0, line.find('\n')) + " me@host\n";
    testsupport::writeFileBytes(dir.path() / "id.pub", withComment.data(), withComment.size());

    {
        SCOPED_TRACE("OpenSSH line, with a comment");
        LogNull log;
        _ovPublicKey pub;
        XS text(withComment);
        XString comment;
        ASSERT_TRUE(loadOpenSshPublicKey(pub, text, comment, log));
        EXPECT_EQ(spkiOf(pub), spki);
        EXPECT_STREQ(comment.getUtf8(), "me@host");
    }
    struct Form {
        const char *mode;
        const char *marker;
    } forms[] = {{"RFC4716", "BEGIN SSH2 PUBLIC KEY"}, {"PKCS8", "BEGIN PUBLIC KEY"}, {"PEM", "BEGIN RSA PUBLIC KEY"}};
    for (const Form &f : forms) {
        SCOPED_TRACE(f.mode);
        const std::string text = out("ssh-keygen -e -m " + std::string(f.mode) + " -f '" + key + ".pub'");
        ASSERT_NE(text.find(f.marker), std::string::npos) << text;
        _ovLogger log;
        _ovPublicKey pub;
        XS t(text);
        EXPECT_TRUE(loadAnyString(pub, false, t, log)) << testsupport::logText(log);
        EXPECT_EQ(spkiOf(pub), spki);
        EXPECT_FALSE(pub.isPrivateKey());
    }
    {
        SCOPED_TRACE("bare base64 of the SubjectPublicKeyInfo");
        orvane::StringBuffer b64;
        ContentCoding::encodeBase64(spki.data(), (uint32_t)spki.size(), b64);
        LogNull log;
        _ovPublicKey pub;
        XS t(b64.getString());
        EXPECT_TRUE(loadAnyString(pub, false, t, log));
        EXPECT_EQ(spkiOf(pub), spki);
    }
    {
        SCOPED_TRACE("a short text that names a file is read from it; one that names none is not");
        _ovLogger log;
        _ovPublicKey pub;
        XS path((dir.path() / "id.pub").string());
        XString comment;
        EXPECT_TRUE(loadOpenSshPublicKey(pub, path, comment, log));
        EXPECT_EQ(spkiOf(pub), spki);
        EXPECT_NE(testsupport::logText(log).find("This must be a filename"), std::string::npos);
        XS missing((dir.path() / "nothing-here.pub").string());
        _ovLogger log2;
        EXPECT_FALSE(loadOpenSshPublicKey(pub, missing, comment, log2));
        EXPECT_EQ(testsupport::logText(log2).find("This must be a filename"), std::string::npos);
        EXPECT_TRUE(pub.isEmpty());
    }
}

// EC and Ed25519 public keys of ssh-keygen: the OpenSSH line through its own loader and the
// RFC 4716 (and, for EC, PKCS#8) exports through loadAnyString give python's SubjectPublicKeyInfo.
TEST(KeyText, SshKeygenEcAndEd25519PublicKeys)
{
    if (!testsupport::haveProgram("ssh-keygen"))
        GTEST_SKIP() << "ssh-keygen is not installed";
    struct Kind {
        const char *args;
        bool pkcs8Export;
    } kinds[] = {{"-t ecdsa -b 256", true}, {"-t ecdsa -b 521", true}, {"-t ed25519", false}};
    // The EC named-curve form is the one ssh keys carry.
    auto namedSpki = [](_ovPublicKey &key) {
        LogNull log;
        DataBuffer der;
        key.toPubKeyDer(key.isEcc(), der, log);
        return std::vector<unsigned char>(der.getData(), der.getData() + der.getSize());
    };
    for (const Kind &k : kinds) {
        SCOPED_TRACE(k.args);
        testsupport::TempDir dir;
        const std::string key = (dir.path() / "id").string();
        ASSERT_EQ(runCommand(std::string("ssh-keygen -q -N '' -C 'me@host' ") + k.args + " -f '" + key + "'").exitCode,
                  0);
        const std::vector<unsigned char> spki = bytesOf(
            out("/usr/bin/python3 -c 'import sys; from cryptography.hazmat.primitives import serialization as s; "
                "k = s.load_ssh_public_key(open(sys.argv[1], \"rb\").read()); "
                "sys.stdout.buffer.write(k.public_bytes(s.Encoding.DER, s.PublicFormat.SubjectPublicKeyInfo))' '" +
                key + ".pub'"));
        if (spki.empty())
            GTEST_SKIP() << "python3 with cryptography is not available";
        {
            _ovLogger log;
            _ovPublicKey pub;
            const std::vector<unsigned char> lineBytes = testsupport::readFileBytes(key + ".pub");
            XS line(std::string(lineBytes.begin(), lineBytes.end()));
            XString comment;
            ASSERT_TRUE(loadOpenSshPublicKey(pub, line, comment, log)) << testsupport::logText(log);
            EXPECT_EQ(namedSpki(pub), spki);
            EXPECT_STREQ(comment.getUtf8(), "me@host");
        }
        std::vector<std::string> modes = {"RFC4716"};
        if (k.pkcs8Export)
            modes.push_back("PKCS8");
        for (const std::string &mode : modes) {
            SCOPED_TRACE(mode);
            const std::string text = out("ssh-keygen -e -m " + mode + " -f '" + key + ".pub'");
            ASSERT_FALSE(text.empty());
            _ovLogger log;
            _ovPublicKey pub;
            XS t(text);
            EXPECT_TRUE(loadAnyString(pub, false, t, log)) << testsupport::logText(log);
            EXPECT_EQ(namedSpki(pub), spki);
        }
    }
}

TEST(KeyText, Rfc4716HeadersGiveTheComment)
{
    const opensslkey::RsaKey *k = opensslkey::rsa2048();
    if (!k || !testsupport::haveProgram("ssh-keygen"))
        GTEST_SKIP() << "openssl or ssh-keygen is not installed";
    const std::string line = out("ssh-keygen -y -f '" + k->pkcs8PemPath.string() + "'");
    const size_t sp = line.find(' ');
    const std::string blob = line.substr(sp + 1, line.find_first_of(" \n", sp + 1) - sp - 1);
    std::string body;
    for (size_t i = 0; i < blob.size(); i += 70)
        body += blob.substr(i, 70) + "\r\n";
    struct Case {
        const char *headers, *comment;
    } cases[] = {
        {"Comment: \"quoted comment\"\r\n", "quoted comment"},
        {"comment: 'single' \r\n", "single"},
        {"Subject: me\r\nComment: a long \\\r\n  comment\r\n", "a long   comment"},
        {"x-other: 1\r\n", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.headers);
        const std::string text = std::string("---- BEGIN SSH2 PUBLIC KEY ----\r\n") + c.headers + body +
                                 "---- END SSH2 PUBLIC KEY ----\r\n";
        LogNull log;
        _ovPublicKey pub;
        XS t(text);
        XString comment;
        EXPECT_TRUE(loadRfc4716PublicKey(pub, t, comment, log));
        EXPECT_TRUE(pub.isRsa());
        EXPECT_STREQ(comment.getUtf8(), c.comment);
    }
    _ovLogger log;
    _ovPublicKey pub;
    XS t("---- BEGIN SSH2 PUBLIC KEY ----\nComment: x\n---- END SSH2 PUBLIC KEY ----\n");
    XString comment;
    EXPECT_FALSE(loadRfc4716PublicKey(pub, t, comment, log));
    EXPECT_NE(testsupport::logText(log).find("No Base64 key content found."), std::string::npos);
}

TEST(KeyText, RoutingOfJwkAndXmlTexts)
{
    const opensslkey::RsaKey *k = opensslkey::rsa2048();
    if (!k)
        GTEST_SKIP() << "openssl is not installed";
    // JWK and XML forms of the same key made by python from openssl's numbers.
    const char *script = R"PY(
import sys, base64
from cryptography.hazmat.primitives import serialization
k = serialization.load_pem_private_key(open(sys.argv[1], 'rb').read(), None)
n = k.private_numbers(); p = n.public_numbers
def b(v, url):
    raw = v.to_bytes((v.bit_length() + 7) // 8, 'big')
    return (base64.urlsafe_b64encode(raw).rstrip(b'=') if url else base64.b64encode(raw)).decode()
print('{"kty":"RSA","n":"%s","e":"%s"}' % (b(p.n, 1), b(p.e, 1)))
print('<ds:RSAKeyValue xmlns:ds="x"><ds:Modulus>%s</ds:Modulus><ds:Exponent>%s</ds:Exponent></ds:RSAKeyValue>' % (b(p.n, 0), b(p.e, 0)))
)PY";
    testsupport::TempDir dir;
    testsupport::writeFileBytes(dir.path() / "j.py", script, std::strlen(script));
    const std::string lines =
        out("/usr/bin/python3 " + (dir.path() / "j.py").string() + " '" + k->pkcs8PemPath.string() + "'");
    if (lines.empty())
        GTEST_SKIP() << "python3 with cryptography is not available";
    const std::string jwk = lines.substr(0, lines.find('\n'));
    const std::string xml = lines.substr(lines.find('\n') + 1, lines.rfind('\n') - lines.find('\n') - 1);
    const std::vector<unsigned char> spki = bytesOf(out(kOpenssl + " pkey -in '" + k->pkcs8PemPath.string() +
                                                        "' -pubout -outform DER"));
    for (const std::string &text : {jwk, xml}) {
        SCOPED_TRACE(text.substr(0, 20));
        _ovLogger log;
        _ovPublicKey pub;
        XS t(text);
        EXPECT_TRUE(loadAnyString(pub, false, t, log)) << testsupport::logText(log);
        EXPECT_EQ(spkiOf(pub), spki);
    }
    struct Bad {
        const char *text, *message;
    } bad[] = {
        {"{\"kty\":\"rsa\",\"n\":\"AQAB\",\"e\":\"AQAB\"}", "Unsupported JWK key type."},
        {"{\"kty\":\"oct\",\"k\":\"AAAA\"}", "Unsupported JWK key type."},
        {"{\"key\":\"PublicKey\"}", "loadAnyXml"},  // routed to the XML loader, fails there
        {"<SomePublicKeyThing>AAAA</SomePublicKeyThing>", "Unrecognized key XML."},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.text);
        _ovLogger log;
        _ovPublicKey pub;
        XS t(b.text);
        EXPECT_FALSE(loadAnyString(pub, false, t, log));
        EXPECT_NE(testsupport::logText(log).find(b.message), std::string::npos) << testsupport::logText(log);
    }
}

TEST(KeyText, TraditionalEncryptedPemBothWays)
{
    const opensslkey::RsaKey *k = opensslkey::rsa2048();
    if (!k)
        GTEST_SKIP() << "openssl is not installed";
    const std::string p8 = k->pkcs8PemPath.string();
    for (const char *cipher : {"-aes128", "-aes192", "-aes256", "-des3", "-des"}) {
        SCOPED_TRACE(cipher);
        const std::string pem = out(kOpenssl + " rsa -in '" + p8 + "' -traditional " + cipher +
                                    " -passout pass:tr4d " + (std::string(cipher) == "-des" ? "-provider legacy -provider default" : ""));
        ASSERT_NE(pem.find("DEK-Info"), std::string::npos);
        PemLoad good = throughPem(pem, "tr4d");
        EXPECT_TRUE(good.ok) << good.log;
        EXPECT_EQ(good.der, k->pkcs1Der);
        PemLoad bad = throughPem(pem, "wrong");
        EXPECT_FALSE(bad.ok);
        EXPECT_TRUE(bad.der.empty());
        // openssl writes LF line ends and upper case; lower case names decrypt too.
        std::string lower = pem;
        for (const char *name : {"AES-128-CBC", "AES-192-CBC", "AES-256-CBC", "DES-EDE3-CBC", "DES-CBC"}) {
            const size_t at = lower.find(name);
            if (at != std::string::npos)
                for (size_t i = 0; i < std::strlen(name); i++)
                    lower[at + i] = (char)std::tolower((unsigned char)lower[at + i]);
        }
        EXPECT_EQ(throughPem(lower, "tr4d").der, k->pkcs1Der);
    }
    {
        // A 4-byte IV cannot seed the derivation.
        LogNull quiet;
        _ovLogger log;
        DataBuffer der;
        EXPECT_FALSE(decryptPem("Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,01020304\n\nAAAAAAAAAAAAAAAAAAAAAA==\n",
                                "pw", der, log));
        EXPECT_NE(testsupport::logText(log).find("No IV found in DEK-Info header."), std::string::npos);
    }

    // Written by us: the traditional block (triple DES whatever was asked) and the PBES2 block.
    PemLoad plain = throughPem(k->pkcs8Pem, "");
    ASSERT_TRUE(plain.ok);
    ClsPem *pem = ClsPem::createNewObject();
    _clsOwner owner(pem);
    LogNull log;
    XS t(k->pkcs8Pem);
    XString none;
    ASSERT_TRUE(pem->clsLoadPem(t, none, nullptr, log));
    _ovPublicKey key;
    ASSERT_TRUE(pem->getFirstValidPrivateKey(key, log));
    testsupport::TempDir dir;
    struct Write {
        bool traditional;
        const char *algorithm;
        const char *marker;
    } writes[] = {{true, "aes256", "DEK-Info: DES-EDE3-CBC,"}, {false, "aes256", "ENCRYPTED PRIVATE KEY"},
                  {false, "des3", "ENCRYPTED PRIVATE KEY"}, {false, "aes128", "ENCRYPTED PRIVATE KEY"}};
    for (const Write &w : writes) {
        SCOPED_TRACE(std::string(w.algorithm) + (w.traditional ? " traditional" : ""));
        int32_t cipherId, keyBits;
        uint32_t ivLen;
        pemEncryptionChoice(w.algorithm, cipherId, keyBits, ivLen);
        orvane::StringBuffer text;
        ASSERT_TRUE(toPrivateKeyEncryptedPem(key, w.traditional, "wr1te", cipherId, keyBits, ivLen, text, log));
        EXPECT_NE(std::string(text.getString()).find(w.marker), std::string::npos);
        testsupport::writeFileBytes(dir.path() / "w.pem", text.getString(), text.length());
        EXPECT_EQ(bytesOf(out(kOpenssl + " rsa -in '" + (dir.path() / "w.pem").string() +
                              "' -passin pass:wr1te -traditional -outform DER")),
                  k->pkcs1Der);
        EXPECT_EQ(throughPem(text.getString(), "wr1te").der, k->pkcs1Der);
    }
}

TEST(KeyText, PemContainerKeepsPublicKeysAndHandsOutTheFirst)
{
    const opensslkey::RsaKey *k = opensslkey::rsa2048();
    if (!k)
        GTEST_SKIP() << "openssl is not installed";
    const auto pubBytes = testsupport::readFileBytes(k->publicPemPath);
    const std::string publicPem(pubBytes.begin(), pubBytes.end());
    const std::vector<unsigned char> spki =
        bytesOf(out(kOpenssl + " pkey -pubin -in '" + k->publicPemPath.string() + "' -outform DER"));
    {
        _ovLogger log;
        _ovPublicKey pub;
        XS t(publicPem + k->pkcs8Pem);
        EXPECT_TRUE(loadAnyString(pub, false, t, log)) << testsupport::logText(log);
        EXPECT_EQ(spkiOf(pub), spki);
        EXPECT_FALSE(pub.isPrivateKey());
        XS t2(publicPem + k->pkcs8Pem);
        _ovPublicKey priv;
        EXPECT_TRUE(loadAnyString(priv, true, t2, log));
        EXPECT_TRUE(priv.isPrivateKey());
    }
    {
        // Only a private key: the public request hands out the private key whole.
        LogNull log;
        _ovPublicKey key;
        XS t(k->pkcs8Pem);
        EXPECT_TRUE(loadAnyString(key, false, t, log));
        EXPECT_TRUE(key.isPrivateKey());
    }
    {
        // An encrypted PKCS#8 block reached through the text loaders has no password.
        const std::string enc = out(kOpenssl + " pkcs8 -topk8 -v2 aes-128-cbc -passout pass:pw -in '" +
                                    k->pkcs8PemPath.string() + "'");
        LogNull log;
        _ovPublicKey key;
        XS t(enc);
        EXPECT_FALSE(loadAnyString(key, true, t, log));
    }
}
