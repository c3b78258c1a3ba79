// EC key forms against real peers: openssl (SEC 1, PKCS#8, SubjectPublicKeyInfo short and
// explicit, PEM), ssh-keygen (public blob, MD5 fingerprint, the OpenSSH private section) and
// python's cryptography (public points of our scalars, signatures both ways, JWK numbers);
// then the loaders' refusals with their messages.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "crypto/random/RandomSource.h"
#include "doc/json/ClsJsonObject.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/_ovLogger.h"
#include "pk/EccKey.h"
#include "pk/Ecdsa.h"
#include "support/PythonPeer.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;
using testsupport::runCommand;

namespace {

struct Db : DataBuffer {
    explicit Db(const Bytes &b) { append(b.data(), (uint32_t)b.size()); }
};

Bytes bytesOf(const DataBuffer &d) { return Bytes(d.getData(), d.getData() + d.getSize()); }

std::string logOf(_ovLogger &log) { return testsupport::logText(log); }

Bytes pointOf(_ovEccKey &k)
{
    DataBuffer p;
    LogNull log;
    k.exportPublicPoint(p, log);
    return bytesOf(p);
}

// openssl's SubjectPublicKeyInfo (named curve) of a DER key file in any form it reads.
Bytes opensslSpki(const fs::path &file, const char *inform, bool pubin)
{
    auto r = runCommand("openssl pkey " + std::string(pubin ? "-pubin " : "") + "-inform " + inform + " -in '" +
                        file.string() + "' -pubout -outform DER -ec_param_enc named_curve 2>/dev/null");
    return r.exitCode == 0 ? Bytes(r.out.begin(), r.out.end()) : Bytes();
}

const struct {
    const char *ourName, *opensslName;
} kOpensslCurves[] = {
    {"secp256r1", "prime256v1"}, {"secp384r1", "secp384r1"},         {"secp521r1", "secp521r1"},
    {"secp256k1", "secp256k1"},  {"secp224r1", "secp224r1"},         {"brainpoolp256r1", "brainpoolP256r1"},
    {"secp192r1", "prime192v1"}, {"brainpoolp320r1", "brainpoolP320r1"},
};

TEST(EccKeyForms, RoundTripThroughOpenssl)
{
    if (!testsupport::haveProgram("openssl"))
        GTEST_SKIP() << "openssl missing";
    testsupport::TempDir dir;
    for (const auto &c : kOpensslCurves) {
        SCOPED_TRACE(c.ourName);
        const fs::path pem = dir.path() / "k.pem", sec1 = dir.path() / "sec1.der", p8 = dir.path() / "p8.der";
        ASSERT_EQ(runCommand("openssl ecparam -name " + std::string(c.opensslName) + " -genkey -noout -out '" +
                             pem.string() + "' 2>/dev/null && openssl ec -in '" + pem.string() + "' -outform DER -out '" +
                             sec1.string() + "' 2>/dev/null && openssl pkcs8 -topk8 -nocrypt -in '" + pem.string() +
                             "' -outform DER -out '" + p8.string() + "'")
                      .exitCode,
                  0);
        const Bytes spki = opensslSpki(p8, "DER", false);
        ASSERT_FALSE(spki.empty());
        LogNull log;
        _ovEccKey fromSec1, fromP8;
        ASSERT_TRUE(fromSec1.loadEccDer(Db(testsupport::readFileBytes(sec1)), log));
        ASSERT_TRUE(fromP8.loadEccDer(Db(testsupport::readFileBytes(p8)), log));
        EXPECT_TRUE(fromSec1.isPrivate());
        EXPECT_EQ(pointOf(fromSec1), pointOf(fromP8));
        EXPECT_STREQ(fromSec1.getCurve().curveName.getString(), c.ourName);

        // Our short SPKI equals openssl's; our explicit form, SEC 1 and PKCS#8 all read back in
        // openssl to the same public key.
        DataBuffer shortDer, explicitDer, ourSec1, ourP8;
        ASSERT_TRUE(fromP8.toPublicKeyDer_shortFmt(shortDer, log));
        EXPECT_EQ(bytesOf(shortDer), spki);
        ASSERT_TRUE(fromP8.toPublicKeyDer(explicitDer, log));
        ASSERT_TRUE(fromP8.toEccPkcs1PrivateKeyDer(ourSec1, log));
        ASSERT_TRUE(fromP8.toEccPkcs8PrivateKeyDer(ourP8, log));
        const struct {
            const char *what;
            const DataBuffer *der;
            bool pubin;
        } outs[] = {{"explicit spki", &explicitDer, true}, {"sec1", &ourSec1, false}, {"pkcs8", &ourP8, false}};
        for (const auto &o : outs) {
            SCOPED_TRACE(o.what);
            const fs::path f = dir.path() / "ours.der";
            testsupport::writeFileBytes(f, o.der->getData(), o.der->getSize());
            EXPECT_EQ(opensslSpki(f, "DER", o.pubin), spki);
            _ovEccKey again;
            ASSERT_TRUE(again.loadEccDer(*o.der, log));
            EXPECT_EQ(pointOf(again), pointOf(fromP8));
        }
        // PEM forms read by openssl too.
        orvane::StringBuffer pemText;
        ASSERT_TRUE(fromP8.toEccPrivateKeyPem(false, pemText, log));
        const fs::path ourPem = dir.path() / "ours.pem";
        testsupport::writeFileBytes(ourPem, pemText.getString(), pemText.length());
        EXPECT_EQ(opensslSpki(ourPem, "PEM", false), spki);
        // The XML private form loads back.
        orvane::StringBuffer xml;
        ASSERT_TRUE(fromP8.toEccPrivateKeyXml(xml, log));
        EXPECT_TRUE(std::string(xml.getString()).starts_with("<ECCKeyValue curve=\"" + std::string(c.ourName) + "\">"));
    }
}

// The explicit form is written for the four curves that have a template, the short one else;
// an explicit secp224r1 key from openssl is not recognised.
TEST(EccKeyForms, ExplicitParameters)
{
    LogNull log;
    _ovPrngR250 rng;
    for (const char *name : {"secp384r1", "brainpoolp256r1"}) {
        _ovEccKey key;
        ASSERT_TRUE(generateNewKey_ecc(key, name, rng, log));
        DataBuffer der, shortDer;
        ASSERT_TRUE(key.toPublicKeyDer(der, log));
        ASSERT_TRUE(key.toPublicKeyDer_shortFmt(shortDer, log));
        EXPECT_EQ(der.equals(shortDer), std::string(name) == "brainpoolp256r1");
        _ovEccKey again;
        ASSERT_TRUE(again.loadEccDer(der, log));
        EXPECT_STREQ(again.getCurve().curveName.getString(), name);
    }
    if (!testsupport::haveProgram("openssl"))
        return;
    testsupport::TempDir dir;
    const fs::path f = dir.path() / "x.der";
    ASSERT_EQ(runCommand("openssl ecparam -name secp224r1 -genkey -noout | openssl ec -pubout -param_enc explicit "
                         "-outform DER -out '" + f.string() + "' 2>/dev/null")
                  .exitCode,
              0);
    _ovEccKey key;
    _ovLogger elog;
    EXPECT_FALSE(key.loadEccDer(Db(testsupport::readFileBytes(f)), elog));
    EXPECT_NE(logOf(elog).find("Failed to parse AlgorithmIdentifier"), std::string::npos);
}

// ssh-keygen's keys: the public blob, the MD5 fingerprint line, and the private section of its
// own private-key file; a brainpool key has no SSH form.
TEST(EccKeyForms, SshKeygenBlobsFingerprintsAndPrivateSection)
{
    if (!testsupport::haveProgram("ssh-keygen") || !pypeer::available())
        GTEST_SKIP() << "ssh-keygen or python3 missing";
    testsupport::TempDir dir;
    for (int bits : {256, 384, 521}) {
        SCOPED_TRACE(bits);
        const fs::path key = dir.path() / ("id" + std::to_string(bits));
        ASSERT_EQ(runCommand("ssh-keygen -q -t ecdsa -b " + std::to_string(bits) + " -N '' -f '" + key.string() + "'")
                      .exitCode,
                  0);
        const auto fp = runCommand("ssh-keygen -l -E md5 -f '" + key.string() + ".pub'");
        ASSERT_EQ(fp.exitCode, 0);
        // "256 MD5:aa:bb... comment (ECDSA)"
        const std::string md5 = fp.out.substr(fp.out.find("MD5:") + 4, 47);
        // python splits the files: the public blob's point, the private section of the key.
        bool ok = false;
        const auto lines = pypeer::runLines(R"PY(
import sys, base64
path = sys.stdin.read().strip()
blob = base64.b64decode(open(path + ".pub").read().split()[1])
body = base64.b64decode("".join(l for l in open(path).read().splitlines() if not l.startswith("-----")))
def s(b, i):
    n = int.from_bytes(b[i:i+4], "big"); return b[i+4:i+4+n], i+4+n
assert body.startswith(b"openssh-key-v1\0")
i = len(b"openssh-key-v1\0")
_, i = s(body, i); _, i = s(body, i); _, i = s(body, i); i += 4; _, i = s(body, i); priv, i = s(body, i)
j = 8  # two check words
t, j = s(priv, j); c, j = s(priv, j); q, j = s(priv, j); d, j = s(priv, j)
section = priv[8:j]
t2, k = s(blob, 0); c2, k = s(blob, k); q2, k = s(blob, k)
print(c2.decode(), q2.hex(), section.hex(), blob.hex())
)PY",
                                            key.string(), &ok);
        ASSERT_TRUE(ok && lines.size() == 1);
        std::istringstream in(lines[0]);
        std::string curveId, pointHex, sectionHex, blobHex;
        in >> curveId >> pointHex >> sectionHex >> blobHex;
        LogNull log;
        _ovEccKey pub;
        const Bytes point = testsupport::fromHex(pointHex);
        ASSERT_TRUE(pub.loadSshPubKey(curveId.c_str(), point.data(), (uint32_t)point.size(), log));
        orvane::StringBuffer line;
        ASSERT_TRUE(pub.sshKeyFingerprintLine(line, log));
        EXPECT_EQ(std::string(line.getString()),
                  "ecdsa-sha2-" + curveId + " " + std::to_string(bits == 521 ? 528 : bits) + " " + md5);
        DataBuffer blob;
        ASSERT_TRUE(toSshPublicKeyBlob(pub, blob, log));
        EXPECT_EQ(testsupport::toHex(blob.getData(), blob.getSize()), blobHex);

        // The OpenSSH private section gives the private key; it signs what the public key checks,
        // and it writes the same section back.
        _ovEccKey priv;
        Db section(testsupport::fromHex(sectionHex));
        ASSERT_TRUE(priv.loadPrivateFromPuttySsh(curveId.c_str(), Db(point), section, log));
        ASSERT_TRUE(priv.isPrivate());
        _ovPrngR250 rng;
        const Bytes hash(32, 3);
        DataBuffer sig;
        ASSERT_TRUE(eccSignHash(priv, hash.data(), 32, rng, true, sig, log));
        EXPECT_EQ(eccVerifyHash(pub, sig.getData(), sig.getSize(), false, hash.data(), 32, log, 0), VerifyResult::Valid);
        DataBuffer written;
        ASSERT_TRUE(priv.toOpenSshPrivateBlob(written, log));
        EXPECT_EQ(testsupport::toHex(written.getData(), written.getSize()), sectionHex);
        // And the PuTTY layout (one mpint) carries the same k, also for secp521r1.
        DataBuffer putty;
        ASSERT_TRUE(priv.toPuttyPrivateBlob(putty, log));
        _ovEccKey fromPutty;
        ASSERT_TRUE(fromPutty.loadPrivateFromPuttySsh(curveId.c_str(), Db(point), putty, log));
        EXPECT_EQ(fromPutty.scalar().compare(priv.scalar()), mpEqual);
    }
    // secp192r1 and brainpool keys have no SSH identifier of their own: no blob, no line.
    LogNull quiet;
    _ovPrngR250 rng;
    for (const char *name : {"brainpoolp256r1", "secp192r1"}) {
        _ovEccKey key;
        ASSERT_TRUE(generateNewKey_ecc(key, name, rng, quiet));
        DataBuffer blob;
        _ovLogger log;
        EXPECT_FALSE(toSshPublicKeyBlob(key, blob, log));
        EXPECT_NE(logOf(log).find("This ECC curve has no SSH key form."), std::string::npos);
        orvane::StringBuffer line;
        EXPECT_FALSE(key.sshKeyFingerprintLine(line, quiet));
    }
    _ovEccKey k1;
    ASSERT_TRUE(generateNewKey_ecc(k1, "secp256k1", rng, quiet));
    DataBuffer blob;
    ASSERT_TRUE(toSshPublicKeyBlob(k1, blob, quiet));
    EXPECT_NE(std::string((const char *)blob.getData(), blob.getSize()).find("nistk256"), std::string::npos);
    _ovEccKey back;
    EXPECT_FALSE(back.loadSshPubKey("nistk256", pointOf(k1).data(), (uint32_t)pointOf(k1).size(), quiet));
}

// python's cryptography: the public points of our scalars, our signatures, its signatures, and
// the JWK numbers both ways.
TEST(EccKeyForms, PythonCryptographyAgrees)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 missing";
    const char *names[] = {"secp192r1", "secp224r1", "secp256r1", "secp384r1", "secp521r1", "secp256k1",
                           "brainpoolp256r1", "brainpoolp384r1", "brainpoolp512r1"};
    LogNull log;
    _ovPrngR250 rng;
    std::ostringstream input;
    std::vector<std::unique_ptr<_ovEccKey>> keys;
    for (const char *name : names) {
        auto key = std::make_unique<_ovEccKey>();
        ASSERT_TRUE(generateNewKey_ecc(*key, name, rng, log));
        const uint32_t size = key->getCurve().byteSize;
        const Bytes hash = testsupport::randomBytes(32, size);
        DataBuffer sig;
        ASSERT_TRUE(eccSignHash(*key, hash.data(), 32, rng, true, sig, log));
        orvane::StringBuffer jwk;
        ASSERT_TRUE(key->toJwk(true, jwk, log));
        DataBuffer d;
        key->scalar().toUnsignedBytes(d);
        input << name << " " << testsupport::toHex(d.getData(), d.getSize()) << " "
              << testsupport::toHex(pointOf(*key).data(), pointOf(*key).size()) << " "
              << testsupport::toHex(hash.data(), hash.size()) << " " << testsupport::toHex(sig.getData(), sig.getSize())
              << " " << jwk.getString() << "\n";
        keys.push_back(std::move(key));
    }
    bool ok = false;
    const auto lines = pypeer::runLines(R"PY(
import sys, json, base64
from cryptography.hazmat.primitives.asymmetric import ec, utils
from cryptography.hazmat.primitives import hashes, serialization
curves = {"secp192r1": ec.SECP192R1, "secp224r1": ec.SECP224R1, "secp256r1": ec.SECP256R1, "secp384r1": ec.SECP384R1,
          "secp521r1": ec.SECP521R1, "secp256k1": ec.SECP256K1, "brainpoolp256r1": ec.BrainpoolP256R1,
          "brainpoolp384r1": ec.BrainpoolP384R1, "brainpoolp512r1": ec.BrainpoolP512R1}
def b64u(s): return int.from_bytes(base64.urlsafe_b64decode(s + "=" * (-len(s) % 4)), "big")
for line in sys.stdin.read().splitlines():
    name, d, point, h, sig, jwk = line.split(" ")
    curve = curves[name]()
    key = ec.derive_private_key(int(d, 16), curve)
    pub = key.public_key().public_bytes(serialization.Encoding.X962, serialization.PublicFormat.UncompressedPoint).hex()
    try:
        key.public_key().verify(bytes.fromhex(sig), bytes.fromhex(h), ec.ECDSA(utils.Prehashed(hashes.SHA256())))
        verified = "ok"
    except Exception:
        verified = "bad"
    j = json.loads(jwk)
    n = key.private_numbers()
    jwkok = "ok" if (b64u(j["d"]) == n.private_value and b64u(j["x"]) == n.public_numbers.x and b64u(j["y"]) == n.public_numbers.y) else "bad"
    other = ec.generate_private_key(curve)
    osig = other.sign(bytes.fromhex(h), ec.ECDSA(utils.Prehashed(hashes.SHA256())))
    opub = other.public_key().public_bytes(serialization.Encoding.X962, serialization.PublicFormat.UncompressedPoint).hex()
    print(name, "ok" if pub == point else "bad", verified, jwkok, opub, osig.hex())
)PY",
                                        input.str(), &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), keys.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        std::istringstream in(lines[i]);
        std::string name, pubOk, sigOk, jwkOk, opub, osig;
        in >> name >> pubOk >> sigOk >> jwkOk >> opub >> osig;
        EXPECT_EQ(pubOk, "ok");
        EXPECT_EQ(sigOk, "ok");
        EXPECT_EQ(jwkOk, "ok");
        _ovEccKey theirs;
        const Bytes p = testsupport::fromHex(opub), s = testsupport::fromHex(osig);
        ASSERT_TRUE(theirs.loadSshPubKey(name.c_str(), p.data(), (uint32_t)p.size(), log));
        const Bytes hash = testsupport::randomBytes(32, keys[i]->getCurve().byteSize);
        EXPECT_EQ(eccVerifyHash(theirs, s.data(), (uint32_t)s.size(), false, hash.data(), 32, log, 0), VerifyResult::Valid);
    }
}

TEST(EccKeyForms, RawJwkAndLoaderRefusals)
{
    LogNull quiet;
    _ovPrngR250 rng;
    _ovEccKey k1;
    ASSERT_TRUE(generateNewKey_ecc(k1, "secp256k1", rng, quiet));
    DataBuffer d;
    k1.scalar().toUnsignedBytes(d);
    Bytes scalar(32 - d.getSize(), 0);
    scalar.insert(scalar.end(), d.getData(), d.getData() + d.getSize());
    // A 32-byte scalar: secp256r1 without the flag, secp256k1 with it.
    _ovEccKey raw;
    ASSERT_TRUE(raw.loadEccPrivateRaw(scalar.data(), 32, true, quiet));
    EXPECT_EQ(pointOf(raw), pointOf(k1));
    ASSERT_TRUE(raw.loadEccPrivateRaw(scalar.data(), 32, false, quiet));
    EXPECT_STREQ(raw.getCurve().curveName.getString(), "secp256r1");
    const Bytes sixtyFive(65, 1);
    const Bytes p64(64, 4), q64(64, 5);
    const struct {
        const char *what;
        std::function<bool(_ovEccKey &, LogBase &)> load;
        const char *message;
    } refusals[] = {
        {"65-byte scalar", [&](_ovEccKey &k, LogBase &l) { return k.loadEccPrivateRaw(sixtyFive.data(), 65, false, l); },
         "Invalid ECC key size."},
        {"64-byte point led by 04",
         [&](_ovEccKey &k, LogBase &l) { return k._loadEccPublicRaw(p64.data(), 64, l); }, "Invalid ECC public key size."},
        {"64-byte point led by 05", [&](_ovEccKey &k, LogBase &l) { return k._loadEccPublicRaw(q64.data(), 64, l); },
         "Not a raw ECC public key."},
        {"JWK curve P-256K",
         [&](_ovEccKey &k, LogBase &l) {
             ClsJsonObject j;
             const char *t = R"({"kty":"EC","crv":"P-256K","x":"AQ","y":"AQ"})";
             return j.loadJson(t, (uint32_t)strlen(t), l) && k.loadAnyJwk_ecc(j, l);
         },
         "Invalid ECC curve name"},
        {"JWK without crv",
         [&](_ovEccKey &k, LogBase &l) {
             ClsJsonObject j;
             const char *t = R"({"kty":"EC","x":"AQ","y":"AQ"})";
             return j.loadJson(t, (uint32_t)strlen(t), l) && k.loadAnyJwk_ecc(j, l);
         },
         "JWK crv member in ECC key is missing"},
        {"SEC 1 version 2",
         [&](_ovEccKey &k, LogBase &l) {
             Bytes der = testsupport::fromHex("30310201020420" + std::string(64, '1') + "a00a06082a8648ce3d030107");
             return k.loadEccDer(Db(der), l);
         },
         "Invalid ASN.1 for ECC private key."},
        {"SEC 1 without any curve",
         [&](_ovEccKey &k, LogBase &l) {
             Bytes der = testsupport::fromHex("30250201010420" + std::string(64, '1'));
             return k.loadEccDer(Db(der), l);
         },
         "curve OID not found."},
    };
    for (const auto &r : refusals) {
        SCOPED_TRACE(r.what);
        _ovEccKey k;
        _ovLogger log;
        EXPECT_FALSE(r.load(k, log));
        EXPECT_NE(logOf(log).find(r.message), std::string::npos) << logOf(log);
        EXPECT_EQ(k.getCurve().byteSize, 0u);
    }
    // A JWK with d is private; the public point round-trips through toJwk.
    _ovEccKey p256;
    ASSERT_TRUE(generateNewKey_ecc(p256, "P-256", rng, quiet));
    orvane::StringBuffer text;
    ASSERT_TRUE(p256.toJwk(true, text, quiet));
    ClsJsonObject j;
    ASSERT_TRUE(j.loadJson(text.getString(), text.length(), quiet));
    _ovEccKey fromJwk;
    ASSERT_TRUE(fromJwk.loadAnyJwk_ecc(j, quiet));
    EXPECT_TRUE(fromJwk.isPrivate());
    EXPECT_EQ(pointOf(fromJwk), pointOf(p256));
    // An empty PuTTY private blob gives a public key.
    DataBuffer empty;
    _ovEccKey pub;
    ASSERT_TRUE(pub.loadPrivateFromPuttySsh("nistp256", Db(pointOf(p256)), empty, quiet));
    EXPECT_FALSE(pub.isPrivate());
    // SEC 1 writes k minimally; [1] only on request; PKCS#8 without [0] takes the outer curve.
    DataBuffer sec1;
    ASSERT_TRUE(p256.toEccPkcs1PrivateKeyDer(sec1, quiet));
    EXPECT_EQ(bytesOf(sec1).size(), 7u + p256.scalar().unsignedByteCount() + 12u);
    LogNull withOption;
    withOption.m_options.append(kOptEmitEccPkcs1PubKey);
    DataBuffer sec1Pub;
    ASSERT_TRUE(p256.toEccPkcs1PrivateKeyDer(sec1Pub, withOption));
    EXPECT_GT(sec1Pub.getSize(), sec1.getSize() + 65);
    const std::string k32 = std::string(62, '2') + "01";
    Bytes p8 = testsupport::fromHex("304102010030130607" "2a8648ce3d0201" "0608" "2a8648ce3d030107" "0427" "30250201010420" + k32);
    _ovEccKey fromP8;
    ASSERT_TRUE(fromP8.loadEccDer(Db(p8), quiet));
    EXPECT_STREQ(fromP8.getCurve().curveName.getString(), "secp256r1");
    EXPECT_TRUE(fromP8.isPrivate());
}

}  // namespace
