// Encrypted private keys: every scheme the openssl CLI writes (PBES2 ciphers and PRFs, the
// PKCS#5 v1 and PKCS#12 schemes of the legacy provider) decrypts to the DER openssl holds and
// fails cleanly under a wrong password; what we write, openssl reads back; a keytool JKS key
// opens; structural faults and hostile work factors stop at their own fail points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/cipher/Pkcs12Pbe.h"
#include "doc/asn1/Asn1.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/_ovLogger.h"
#include "pk/AsnBuild.h"
#include "pki/Pkcs8Encrypted.h"
#include "pki/_ovPublicKey.h"
#include "support/OpensslRsaKey.h"
#include "support/TestSupport.h"

namespace {

Asn1 *decode(const std::vector<unsigned char> &der)
{
    LogNull log;
    uint32_t consumed = 0;
    return Asn1::DecodeToAsn(der.data(), (uint32_t)der.size(), consumed, log);
}

Asn1 *decode(const DataBuffer &der)
{
    return decode(std::vector<unsigned char>(der.getData(), der.getData() + der.getSize()));
}

struct Result {
    bool ok = false;
    int failPoint = -1;
    std::string prf, cipher, log;
    std::vector<unsigned char> der;
    bool keyLoaded = false;
};

Result decrypt(Asn1 *tree, const char *password)
{
    AsnRef hold(tree);
    Result r;
    _ovLogger log;
    DataBuffer out;
    orvane::StringBuffer prf, cipher;
    _ovPublicKey key;
    r.ok = pkcs8_decrypt(tree, password, out, &key, prf, cipher, r.failPoint, log);
    r.prf = prf.getString();
    r.cipher = cipher.getString();
    r.log = testsupport::logText(log);
    r.der.assign(out.getData(), out.getData() + out.getSize());
    r.keyLoaded = key.isPrivateKey();
    return r;
}

// PBES2 parameters assembled by hand, for the shapes openssl never writes.
struct Pbes2Shape {
    std::vector<unsigned char> salt = std::vector<unsigned char>(8, 7);
    int32_t iterations = 1000;
    int32_t keyLength = -1;  // absent
    const char *prfOid = nullptr;
    const char *kdfOid = "1.2.840.113549.1.5.12";
    const char *encOid = "2.16.840.1.101.3.4.1.42";
    int32_t rc2Version = -1;  // -1: the IV alone
    std::vector<unsigned char> iv = std::vector<unsigned char>(16, 1);
    std::vector<unsigned char> content = std::vector<unsigned char>(32, 9);
};

Asn1 *buildPbes2(const Pbes2Shape &s)
{
    Asn1 *root = Asn1::newSequence();
    Asn1 *alg = Asn1::newSequence(), *params = Asn1::newSequence(), *kdf = Asn1::newSequence();
    Asn1 *kdfParams = Asn1::newSequence(), *scheme = Asn1::newSequence();
    asnAddPart(root, alg);
    asnAddPart(alg, Asn1::newOid("1.2.840.113549.1.5.13"));
    asnAddPart(alg, params);
    asnAddPart(params, kdf);
    asnAddPart(kdf, Asn1::newOid(s.kdfOid));
    asnAddPart(kdf, kdfParams);
    asnAddPart(kdfParams, Asn1::newOctetString(s.salt.data(), (uint32_t)s.salt.size()));
    asnAddPart(kdfParams, Asn1::newInteger(s.iterations));
    if (s.keyLength >= 0)
        asnAddPart(kdfParams, Asn1::newInteger(s.keyLength));
    if (s.prfOid) {
        Asn1 *prf = Asn1::newSequence();
        asnAddPart(kdfParams, prf);
        asnAddPart(prf, Asn1::newOid(s.prfOid));
        asnAddPart(prf, Asn1::newNull());
    }
    asnAddPart(params, scheme);
    asnAddPart(scheme, Asn1::newOid(s.encOid));
    if (s.rc2Version >= 0) {
        Asn1 *rc2 = Asn1::newSequence();
        asnAddPart(scheme, rc2);
        asnAddPart(rc2, Asn1::newInteger(s.rc2Version));
        asnAddPart(rc2, Asn1::newOctetString(s.iv.data(), (uint32_t)s.iv.size()));
    } else {
        asnAddPart(scheme, Asn1::newOctetString(s.iv.data(), (uint32_t)s.iv.size()));
    }
    asnAddPart(root, Asn1::newOctetString(s.content.data(), (uint32_t)s.content.size()));
    return root;
}

std::string openssl() { return "OPENSSL_CONF=/dev/null openssl"; }

}  // namespace

TEST(Pkcs8Encrypted, EveryOpensslSchemeDecryptsToTheSameKeyAndRefusesAWrongPassword)
{
    const opensslkey::RsaKey *key = opensslkey::rsa2048();
    if (!key)
        GTEST_SKIP() << "openssl is not available";
    struct Case {
        const char *args;
        const char *prf, *cipher;  // PBES2 names, empty for the older schemes
    } cases[] = {
        {"-v2 aes-256-cbc -v2prf hmacWithSHA256", "hmacWithSha256", "aes256-cbc"},
        {"-v2 aes-128-cbc -v2prf hmacWithSHA1", "hmacWithSha1", "aes128-cbc"},
        {"-v2 aes-192-cbc -v2prf hmacWithSHA512", "hmacWithSha512", "aes192-cbc"},
        {"-v2 des3 -v2prf hmacWithSHA384", "hmacWithSha384", "3des-cbc"},
        {"-v2 des-cbc -provider legacy -provider default", "hmacWithSha256", "des-cbc"},
        {"-v2 rc2-cbc -provider legacy -provider default", "hmacWithSha256", "rc2-cbc"},
        {"-v1 PBE-SHA1-3DES", "", ""},
        {"-v1 PBE-SHA1-2DES -provider legacy -provider default", "", ""},
        {"-v1 PBE-SHA1-RC4-128 -provider legacy -provider default", "", ""},
        {"-v1 PBE-SHA1-RC4-40 -provider legacy -provider default", "", ""},
        {"-v1 PBE-SHA1-RC2-40 -provider legacy -provider default", "", ""},
        {"-v1 PBE-SHA1-RC2-128 -provider legacy -provider default", "", ""},
        {"-v1 PBE-MD5-DES -provider legacy -provider default", "", ""},
        {"-v1 PBE-SHA1-DES -provider legacy -provider default", "", ""},
        {"-v1 PBE-SHA1-RC2-64 -provider legacy -provider default", "", ""},
    };
    testsupport::TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        const auto path = dir.path() / "enc.der";
        const std::string cmd = openssl() + " pkcs8 -topk8 -in " + key->pkcs8PemPath.string() + " -outform DER -out " +
                                path.string() + " -passout pass:s3cret-pw " + c.args;
        ASSERT_EQ(testsupport::runCommand(cmd).exitCode, 0) << cmd;
        const std::vector<unsigned char> enc = testsupport::readFileBytes(path);

        Result good = decrypt(decode(enc), "s3cret-pw");
        EXPECT_TRUE(good.ok) << good.log;
        EXPECT_TRUE(good.keyLoaded);
        EXPECT_EQ(good.der, key->pkcs8Der);
        EXPECT_EQ(good.prf, c.prf);
        EXPECT_EQ(good.cipher, c.cipher);
        EXPECT_EQ(good.failPoint, *c.prf ? 64 : 63);

        Result bad = decrypt(decode(enc), "wrong-pw");
        EXPECT_FALSE(bad.ok);
        EXPECT_FALSE(bad.keyLoaded);
        // Padding, DER or the key loader notices, depending on the scheme and on luck.
        const std::vector<int> noticing = {46, 47, 60, 61, 62, 63, 64};
        EXPECT_NE(std::find(noticing.begin(), noticing.end(), bad.failPoint), noticing.end()) << bad.failPoint;
    }
}

TEST(Pkcs8Encrypted, WhatWeWriteOpensslReadsBack)
{
    const opensslkey::RsaKey *key = opensslkey::rsa2048();
    if (!key)
        GTEST_SKIP() << "openssl is not available";
    DataBuffer plain;
    plain.append(key->pkcs8Der.data(), (uint32_t)key->pkcs8Der.size());
    struct Case {
        int32_t cipherId, keyBits;
        uint32_t ivLen;
        const char *name;
    } cases[] = {{2, 128, 16, "aes128-cbc"}, {2, 192, 16, "aes192-cbc"}, {2, 256, 16, "aes256-cbc"},
                 {7, 192, 8, "3des-cbc"}};
    testsupport::TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogNull log;
        DataBuffer enc;
        ASSERT_TRUE(getPkcs8Encrypted(plain, "pw \xc3\xa9", c.cipherId, c.keyBits, c.ivLen, enc, log));
        Result ours = decrypt(decode(enc), "pw \xc3\xa9");
        EXPECT_TRUE(ours.ok);
        EXPECT_EQ(ours.prf, "hmacWithSha1");
        EXPECT_EQ(ours.cipher, c.name);

        // ASCII passwords for the peer: the ANSI form of "é" is one byte, openssl's UTF-8 two.
        DataBuffer asciiEnc;
        ASSERT_TRUE(getPkcs8Encrypted(plain, "peer-pw", c.cipherId, c.keyBits, c.ivLen, asciiEnc, log));
        testsupport::writeFileBytes(dir.path() / "ours.der", asciiEnc.getData(), asciiEnc.getSize());
        testsupport::CommandResult back =
            testsupport::runCommand(openssl() + " pkcs8 -inform DER -in " + (dir.path() / "ours.der").string() +
                                    " -passin pass:peer-pw -traditional -outform DER");
        ASSERT_EQ(back.exitCode, 0);
        EXPECT_EQ(std::vector<unsigned char>(back.out.begin(), back.out.end()), key->pkcs1Der);
    }
}

TEST(Pkcs8Encrypted, UnusualPbes2ParametersFollowTheirRules)
{
    const opensslkey::RsaKey *key = opensslkey::rsa2048();
    if (!key)
        GTEST_SKIP() << "openssl is not available";
    // Encrypt the key with python's PBKDF2 and AES for each shape, then read it with the shape's
    // parameters: the key only comes out when salt, PRF and key length were taken as the rules
    // say. (RC2's version-to-bits rule is met by openssl's rc2-cbc files above.)
    struct Case {
        const char *why;
        Pbes2Shape shape;
        const char *pyHash, *pyCipher;
        std::string pySalt;
        int pyKeyLen;
        const char *prfName;
    };
    std::vector<Case> cases;
    {
        Case c{"no PRF means HMAC-SHA1", {}, "sha1", "aes", "0707070707070707", 32, "hmacWithSha1"};
        cases.push_back(c);
    }
    {
        Case c{"key length then PRF in fourth place", {}, "sha512", "aes", "0707070707070707", 32, "hmacWithSha512"};
        c.shape.keyLength = 16;  // ignored by AES-256
        c.shape.prfOid = "1.2.840.113549.2.11";
        cases.push_back(c);
    }
    {
        Case c{"short salt padded in front with zeros", {}, "sha256", "aes", "0000000001020304", 32, "hmacWithSha256"};
        c.shape.salt = {1, 2, 3, 4};
        c.shape.prfOid = "1.2.840.113549.2.9";
        cases.push_back(c);
    }
    const char *script = R"PY(
import sys, hashlib
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives import padding
for line in sys.stdin:
    h, c, salt, klen, iv, data = line.split()
    k = hashlib.pbkdf2_hmac(h, b'pw', bytes.fromhex(salt), 1000, int(klen))
    alg = algorithms.AES(k)
    p = padding.PKCS7(alg.block_size).padder()
    d = p.update(bytes.fromhex(data)) + p.finalize()
    e = Cipher(alg, modes.CBC(bytes.fromhex(iv))).encryptor()
    print((e.update(d) + e.finalize()).hex())
)PY";
    std::string input;
    for (const Case &c : cases)
        input += std::string(c.pyHash) + " " + c.pyCipher + " " + c.pySalt + " " + std::to_string(c.pyKeyLen) + " " +
                 testsupport::toHex(c.shape.iv.data(), c.shape.iv.size()) + " " +
                 testsupport::toHex(key->pkcs8Der.data(), key->pkcs8Der.size()) + "\n";
    testsupport::TempDir dir;
    testsupport::writeFileBytes(dir.path() / "p.py", script, std::strlen(script));
    testsupport::CommandResult py = testsupport::runCommand("/usr/bin/python3 " + (dir.path() / "p.py").string(), input);
    if (py.exitCode != 0)
        GTEST_SKIP() << "python3 with cryptography is not available";
    std::vector<std::string> lines;
    for (size_t a = 0, b; (b = py.out.find('\n', a)) != std::string::npos; a = b + 1)
        lines.push_back(py.out.substr(a, b - a));
    ASSERT_EQ(lines.size(), cases.size());
    for (size_t i = 0; i < cases.size(); i++) {
        SCOPED_TRACE(cases[i].why);
        Pbes2Shape s = cases[i].shape;
        s.content = testsupport::fromHex(lines[i]);
        Result r = decrypt(buildPbes2(s), "pw");
        EXPECT_TRUE(r.ok) << r.log;
        EXPECT_EQ(r.der, key->pkcs8Der);
        EXPECT_EQ(r.prf, cases[i].prfName);
    }
}

TEST(Pkcs8Encrypted, StructuralFaultsAndHostileWorkFactorsStopAtTheirFailPoints)
{
    struct Case {
        const char *why;
        Pbes2Shape shape;
        int failPoint;
        const char *message;
    };
    std::vector<Case> cases;
    cases.push_back({"iteration count over ten million", {}, 29, "Iteration count is too large."});
    cases.back().shape.iterations = 10000001;
    cases.push_back({"a KDF other than PBKDF2", {}, 20, "Expected PBKDF2 OID (1.2.840.113549.1.5.12)"});
    cases.back().shape.kdfOid = "1.2.840.113549.1.5.11";
    cases.push_back({"unknown PRF", {}, 76, "Unsupported HMAC-hash OID"});
    cases.back().shape.prfOid = "1.2.840.113549.2.99";
    cases.push_back({"RC5", {}, 44, "RC5 not yet implemented"});
    cases.back().shape.encOid = "1.2.840.113549.3.9";
    cases.push_back({"unknown scheme", {}, 45, "Unrecognized Encryption OID"});
    cases.back().shape.encOid = "1.2.3.4";
    cases.push_back({"huge key length", {}, 46, "Key length is too large."});
    cases.back().shape.encOid = "1.2.840.113549.3.2";
    cases.back().shape.rc2Version = 58;
    cases.back().shape.keyLength = 100000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        Result r = decrypt(buildPbes2(c.shape), "pw");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.failPoint, c.failPoint);
        EXPECT_NE(r.log.find(c.message), std::string::npos) << r.log;
    }

    // PBES1 and PKCS#12 schemes: the count is bounded the same way, before the derivation.
    {
        Asn1 *root = Asn1::newSequence(), *alg = Asn1::newSequence(), *params = Asn1::newSequence();
        const unsigned char salt[8] = {};
        asnAddPart(root, alg);
        asnAddPart(alg, Asn1::newOid("1.2.840.113549.1.12.1.3"));
        asnAddPart(alg, params);
        asnAddPart(params, Asn1::newOctetString(salt, 8));
        asnAddPart(params, Asn1::newInteger(2000000000));
        asnAddPart(root, Asn1::newOctetString(salt, 8));
        Result r = decrypt(root, "pw");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.failPoint, 57);
    }
    // Not encrypted: a plain PrivateKeyInfo loads and reports fail point 0.
    if (const opensslkey::RsaKey *key = opensslkey::rsa2048()) {
        Result r = decrypt(decode(key->pkcs8Der), "");
        EXPECT_TRUE(r.ok);
        EXPECT_TRUE(r.keyLoaded);
        EXPECT_EQ(r.failPoint, 0);
    }
}

TEST(Pkcs8Encrypted, Pkcs12DerivationAgreesWithTheRfcAlgorithmInPython)
{
    // RFC 7292 B.2 in python (cryptography's own PKCS#12 KDF is private), on lengths that need
    // one, two and three digest rounds and the three ID bytes; "..N.U.L.L.." semantics apart.
    const char *script = R"PY(
import sys, hashlib
def kdf(pw, salt, idb, it, n, h, v, u):
    D = bytes([idb]) * v
    rep = lambda x: (x * ((v * ((len(x) + v - 1) // v)) // len(x) + 1))[:v * ((len(x) + v - 1) // v)] if x else b''
    I = bytearray(rep(salt) + rep(pw))
    out = b''
    while len(out) < n:
        A = hashlib.new(h, D + bytes(I)).digest()
        for _ in range(it - 1): A = hashlib.new(h, A).digest()
        out += A
        B = int.from_bytes((A * (v // u + 1))[:v], 'big')
        for j in range(0, len(I), v):
            x = (int.from_bytes(I[j:j+v], 'big') + B + 1) % (1 << (8 * v))
            I[j:j+v] = x.to_bytes(v, 'big')
    return out[:n]
for line in sys.stdin:
    pw, nopw, salt, idb, it, n, h = line.split()
    pw = bytes.fromhex(pw).decode() if pw != '-' else ''
    p = b'' if nopw == '1' else pw.encode('utf-16-be') + b'\0\0'
    v = 128 if h in ('sha384', 'sha512') else 64
    u = hashlib.new(h).digest_size
    print(kdf(p, bytes.fromhex(salt), int(idb), int(it), int(n), h, v, u).hex())
)PY";
    struct Case {
        std::string pw;
        bool noPw;
        std::string saltHex;
        int id;
        uint32_t it, n;
        const char *hash;
    } cases[] = {
        {"smeg", false, "0a58cf64530d823f", 1, 1, 24, "sha1"},
        {"smeg", false, "0a58cf64530d823f", 2, 1, 8, "sha1"},
        {"queeg", false, "1682c0fc5b3f7ec5", 1, 1000, 64, "sha1"},
        {"-", false, "01020304050607080900", 3, 3, 20, "sha1"},
        {"unused", true, "0102030405060708", 1, 2, 41, "sha1"},
        {"p\xc3\xa4ss", false, "ff", 1, 5, 100, "sha256"},
        {"longer password that crosses one block of sixty-four bytes!!", false, "00", 2, 2, 130, "sha512"},
    };
    std::string input;
    for (const Case &c : cases)
        input += (c.pw == "-" ? c.pw : testsupport::toHex(c.pw.data(), c.pw.size())) + " " + (c.noPw ? "1" : "0") + " " + c.saltHex + " " + std::to_string(c.id) + " " +
                 std::to_string(c.it) + " " + std::to_string(c.n) + " " + c.hash + "\n";
    testsupport::TempDir dir;
    testsupport::writeFileBytes(dir.path() / "k.py", script, std::strlen(script));
    testsupport::CommandResult py = testsupport::runCommand("python3 " + (dir.path() / "k.py").string(), input);
    ASSERT_EQ(py.exitCode, 0);
    size_t at = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pw + " " + c.hash);
        const size_t nl = py.out.find('\n', at);
        ASSERT_NE(nl, std::string::npos);
        const std::string want = py.out.substr(at, nl - at);
        at = nl + 1;
        LogNull log;
        DataBuffer salt, out;
        const std::vector<unsigned char> s = testsupport::fromHex(c.saltHex);
        salt.append(s.data(), (uint32_t)s.size());
        ASSERT_TRUE(deriveKey_pfx(c.pw == "-" ? "" : c.pw.c_str(), c.noPw, salt, (unsigned char)c.id, c.it, c.hash, c.n,
                                  out, log));
        EXPECT_EQ(testsupport::toHex(out.getData(), out.getSize()), want);
    }
    // RFC 7292's own example (password "smeg", SHA-1, one iteration): the 24-byte key.
    LogNull log;
    DataBuffer salt, out;
    const std::vector<unsigned char> s = testsupport::fromHex("0a58cf64530d823f");
    salt.append(s.data(), 8);
    ASSERT_TRUE(deriveKey_pfx("smeg", false, salt, 1, 1, "sha1", 24, out, log));
    EXPECT_EQ(testsupport::toHex(out.getData(), out.getSize()), "8aaae6297b6cb04642ab5b077851284eb7128f1a2a7fbca3");
    EXPECT_FALSE(deriveKey_pfx("smeg", false, salt, 1, 10000001, "sha1", 24, out, log));
}

TEST(Pkcs8Encrypted, KeytoolJksKeyOpensWithItsPassword)
{
    if (!testsupport::haveProgram("keytool"))
        GTEST_SKIP() << "keytool is not installed";
    testsupport::TempDir dir;
    const std::string ks = (dir.path() / "k.jks").string();
    ASSERT_EQ(testsupport::runCommand("keytool -genkeypair -storetype JKS -keystore " + ks +
                                      " -storepass storepw1 -keypass keypw123 -alias k -keyalg EC -groupname secp256r1"
                                      " -dname CN=t -validity 2 >/dev/null 2>&1")
                  .exitCode,
              0);
    // The JKS file: magic, version, count, then per entry tag 1, alias, date and the protected
    // key (an EncryptedPrivateKeyInfo under the keystore protector's OID).
    const char *script = R"PY(
import sys, struct
d = open(sys.argv[1], 'rb').read()
assert d[:4] == b'\xfe\xed\xfe\xed'
p = 12
tag, = struct.unpack('>I', d[p:p+4]); p += 4
assert tag == 1
n, = struct.unpack('>H', d[p:p+2]); p += 2 + n + 8
n, = struct.unpack('>I', d[p:p+4]); p += 4
print(d[p:p+n].hex())
)PY";
    testsupport::writeFileBytes(dir.path() / "j.py", script, std::strlen(script));
    testsupport::CommandResult py =
        testsupport::runCommand("python3 " + (dir.path() / "j.py").string() + " " + ks);
    ASSERT_EQ(py.exitCode, 0);
    std::string hex = py.out.substr(0, py.out.find('\n'));
    const std::vector<unsigned char> der = testsupport::fromHex(hex);

    // The protected key decrypts to a PKCS#8 key (EC keys are loaded by the key container once
    // it holds them; the DER is checked here).
    LogNull quiet;
    int failPoint = -1;
    DataBuffer out;
    {
        AsnRef t(decode(der));
        pkcs8_decryptKey(t.p, "keypw123", out, nullptr, failPoint, quiet);
    }
    EXPECT_EQ(failPoint, 63);
    ASSERT_GT(out.getSize(), 0u);
    testsupport::writeFileBytes(dir.path() / "p8.der", out.getData(), out.getSize());
    EXPECT_EQ(testsupport::runCommand(openssl() + " pkey -inform DER -in " + (dir.path() / "p8.der").string() +
                                      " -noout >/dev/null 2>&1")
                  .exitCode,
              0);

    _ovLogger log;
    AsnRef t(decode(der));
    EXPECT_FALSE(pkcs8_decryptKey(t.p, "wrong", out, nullptr, failPoint, log));
    EXPECT_EQ(failPoint, 80);
    EXPECT_NE(testsupport::logText(log).find("Password is incorrect."), std::string::npos);
    EXPECT_EQ(out.getSize(), 0u);
}
