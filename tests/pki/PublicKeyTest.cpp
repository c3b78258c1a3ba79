// The key container against keys, public keys and signatures made by the openssl CLI: DER
// routing by shape and OID, the identity text that pairs a key with its certificate, export
// back to openssl's bytes, raw EC scalars, and the TLS 1.3 signature check.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "crypto/hash/HashRegistry.h"
#include "foundation/ByteCursor.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "foundation/_ovLogger.h"
#include "pk/EccKey.h"
#include "pk/SignatureKeys.h"
#include "pki/_ovPublicKey.h"
#include "support/OpensslRsaKey.h"
#include "support/TestSupport.h"
#include "text/ContentCoding.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct KeyFiles {
    std::string keyPath;  // PKCS#8 PEM
    Bytes pkcs8;
    Bytes spki;
    Bytes traditional;  // the algorithm's own private form (PKCS#1, SEC 1, DSA), empty for Ed25519
};

testsupport::TempDir &scratch()
{
    static testsupport::TempDir dir;
    return dir;
}

std::string sh(const std::string &cmd)
{
    const auto r = testsupport::runCommand(cmd + " 2>/dev/null");
    return r.exitCode == 0 ? r.out : std::string();
}

// One key per kind for the whole program; null when openssl cannot make it.
const KeyFiles *opensslKey(const std::string &kind)
{
    static std::map<std::string, KeyFiles> made;
    auto it = made.find(kind);
    if (it != made.end())
        return it->second.pkcs8.empty() ? nullptr : &it->second;
    KeyFiles &k = made[kind];
    if (!testsupport::haveProgram("openssl"))
        return nullptr;
    const std::string base = (scratch().path() / kind).string();
    k.keyPath = base + ".pem";
    std::string gen, trad;
    if (kind == "rsa") {
        const opensslkey::RsaKey *rsa = opensslkey::rsa2048();
        if (!rsa)
            return nullptr;
        gen = "cp '" + rsa->pkcs8PemPath.string() + "' '" + k.keyPath + "'";
        trad = "openssl rsa -traditional";
    } else if (kind == "p256" || kind == "p384") {
        gen = "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:" + std::string(kind == "p256" ? "P-256" : "P-384") +
              " -pkeyopt ec_param_enc:named_curve -out '" + k.keyPath + "'";
        trad = "openssl ec";
    } else if (kind == "dsa") {
        gen = "openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 -out '" + base +
              ".par' && openssl genpkey -paramfile '" + base + ".par' -out '" + k.keyPath + "'";
        trad = "openssl dsa";
    } else if (kind == "ed25519") {
        gen = "openssl genpkey -algorithm ED25519 -out '" + k.keyPath + "'";
    }
    if (testsupport::runCommand(gen + " 2>/dev/null").exitCode != 0)
        return nullptr;
    const std::string p8 = sh("openssl pkey -in '" + k.keyPath + "' -outform DER");
    const std::string spki = sh("openssl pkey -in '" + k.keyPath + "' -pubout -outform DER");
    k.spki.assign(spki.begin(), spki.end());
    if (!trad.empty()) {
        const std::string t = sh(trad + " -in '" + k.keyPath + "' -outform DER");
        k.traditional.assign(t.begin(), t.end());
    }
    if (spki.empty() || (!trad.empty() && k.traditional.empty()))
        return nullptr;
    k.pkcs8.assign(p8.begin(), p8.end());
    return k.pkcs8.empty() ? nullptr : &k;
}

struct Db : DataBuffer {
    explicit Db(const Bytes &b) { append(b.data(), static_cast<uint32_t>(b.size())); }
};

Bytes bytesOf(const DataBuffer &d) { return Bytes(d.getData(), d.getData() + d.getSize()); }

std::string base64(const unsigned char *p, size_t n)
{
    orvane::StringBuffer sb;
    ContentCoding::encodeBase64(p, static_cast<uint32_t>(n), sb);
    return sb.getString();
}

// The identity text computed independently from openssl's output.
std::string expectedIdentity(const std::string &kind, const KeyFiles &k)
{
    if (kind == "rsa") {
        std::string hex = sh("openssl rsa -in '" + k.keyPath + "' -modulus -noout");
        hex = hex.substr(hex.find('=') + 1);
        const Bytes n = testsupport::fromHex(hex);
        return base64(n.data(), n.size());
    }
    if (kind == "ed25519")
        return base64(k.spki.data() + k.spki.size() - 32, 32);
    if (kind == "p256" || kind == "p384") {
        // The SPKI ends with the uncompressed point 04 || X || Y; each coordinate minimal.
        const size_t size = kind == "p256" ? 32 : 48;
        const unsigned char *x = k.spki.data() + k.spki.size() - 2 * size;
        auto minimal = [&](const unsigned char *p) {
            size_t skip = 0;
            while (skip + 1 < size && p[skip] == 0)
                ++skip;
            return base64(p + skip, size - skip);
        };
        return minimal(x) + "," + minimal(x + size);
    }
    return std::string();
}

struct KindCase {
    const char *kind;
    int typeCode;
    int bits;
    const char *logName;
};

const KindCase kKinds[] = {
    {"rsa", kKeyTypeRsa, 2048, "RSA"},
    {"p256", kKeyTypeEcc, 256, "ECDSA"},
    {"p384", kKeyTypeEcc, 384, "ECDSA"},
    {"dsa", kKeyTypeDsa, 1024, "DSA"},
    {"ed25519", kKeyTypeEd25519, 256, "EDDSA"},
};

}  // namespace

// Every form openssl writes loads into the right key, and the public export gives back
// openssl's SubjectPublicKeyInfo byte for byte; the private and the public container agree on
// the identity text.
TEST(PublicKeyContainer, OpensslKeysLoadByShapeAndExportTheSameBytes)
{
    for (const KindCase &c : kKinds) {
        SCOPED_TRACE(c.kind);
        const KeyFiles *k = opensslKey(c.kind);
        if (!k)
            GTEST_SKIP() << "openssl cannot make a " << c.kind << " key";
        _ovLogger log;
        _ovPublicKey pub;
        ASSERT_TRUE(pub.loadAnyDer(Db(k->spki), log)) << testsupport::logText(log);
        EXPECT_EQ(pub.getKeyTypeCode(), c.typeCode);
        EXPECT_EQ(pub.getKeySizeBits(), c.bits);
        EXPECT_FALSE(pub.isPrivateKey());
        pub.logKeyType(log);
        EXPECT_NE(testsupport::logText(log).find(c.logName), std::string::npos);
        orvane::StringBuffer idPub;
        ASSERT_TRUE(pub.getPublicKeyIdentity(idPub));
        const std::string expected = expectedIdentity(c.kind, *k);
        if (!expected.empty()) {
            EXPECT_EQ(idPub.getString(), expected);
        }
        if (c.typeCode == kKeyTypeDsa) {
            EXPECT_EQ(std::string(idPub.getString()).rfind("ssh-dss 1024 ", 0), 0u) << idPub.getString();
        }
        // The EC long form spells the curve out; the short one names it, as openssl does.
        DataBuffer spki;
        ASSERT_TRUE(pub.toPubKeyDer(c.typeCode == kKeyTypeEcc, spki, log));
        EXPECT_EQ(bytesOf(spki), k->spki);

        // An Ed25519 private key's public half is derived from the seed, so the SPKI compare
        // below checks that derivation against openssl's.
        _ovPublicKey priv;
        ASSERT_TRUE(priv.loadAnyDer(Db(k->pkcs8), log)) << testsupport::logText(log);
        EXPECT_EQ(priv.getKeyTypeCode(), c.typeCode);
        EXPECT_EQ(priv.getKeySizeBits(), c.bits);
        EXPECT_TRUE(priv.isPrivateKey());
        orvane::StringBuffer idPriv;
        ASSERT_TRUE(priv.getPublicKeyIdentity(idPriv));
        EXPECT_STREQ(idPriv.getString(), idPub.getString());
        DataBuffer spkiFromPriv;
        ASSERT_TRUE(priv.toPubKeyDer(c.typeCode == kKeyTypeEcc, spkiFromPriv, log));
        EXPECT_EQ(bytesOf(spkiFromPriv), k->spki);

        if (!k->traditional.empty()) {
            _ovPublicKey trad;
            ASSERT_TRUE(trad.loadAnyDer(Db(k->traditional), log)) << testsupport::logText(log);
            EXPECT_EQ(trad.getKeyTypeCode(), c.typeCode);
            EXPECT_TRUE(trad.isPrivateKey());
            orvane::StringBuffer idTrad;
            ASSERT_TRUE(trad.getPublicKeyIdentity(idTrad));
            EXPECT_STREQ(idTrad.getString(), idPub.getString());
        }

        // A copy is the same key; the private PKCS#8 export reloads to it.
        _ovPublicKey copy;
        ASSERT_TRUE(copy.copyFrom(priv, log));
        DataBuffer p8;
        ASSERT_TRUE(copy.toPrivKeyDer(false, p8, log));
        EXPECT_TRUE(p8.m_secure);
        _ovPublicKey again;
        ASSERT_TRUE(again.loadAnyDer(p8, log));
        orvane::StringBuffer idAgain;
        ASSERT_TRUE(again.getPublicKeyIdentity(idAgain));
        EXPECT_STREQ(idAgain.getString(), idPriv.getString());
        EXPECT_TRUE(again.isPrivateKey());

        // The public container refuses private export, silently unless verbose.
        _ovLogger quiet;
        DataBuffer none;
        EXPECT_FALSE(pub.toPrivKeyDer(false, none, quiet));
        EXPECT_EQ(testsupport::logText(quiet).find("This is a public key"), std::string::npos);
        quiet.m_verbose = true;
        EXPECT_FALSE(pub.toPrivKeyDer(false, none, quiet));
        EXPECT_NE(testsupport::logText(quiet).find("This is a public key, not a private key..."), std::string::npos);

        // toPublicKeyPem of a private container writes the private key.
        orvane::StringBuffer pem;
        ASSERT_TRUE(priv.toPublicKeyPem(false, pem, log));
        EXPECT_NE(std::string(pem.getString()).find("PRIVATE KEY-----"), std::string::npos);
    }
}

// Shapes that are told apart by the element count and the first INTEGER, and the OIDs the
// algorithm identifier may carry.
TEST(PublicKeyContainer, ShapesAndOidsDecideTheKeyClass)
{
    const KeyFiles *ec = opensslKey("p256");
    const KeyFiles *rsa = opensslKey("rsa");
    if (!ec || !rsa)
        GTEST_SKIP() << "openssl cannot make keys";
    // SEC 1 starts 30 len 02 01 01: version 1 makes it an EC key, version 0 makes it nothing.
    Bytes sec1 = ec->traditional;
    ASSERT_EQ(sec1[2], 0x02);
    ASSERT_EQ(sec1[4], 0x01);
    Bytes sec1v0 = sec1;
    sec1v0[4] = 0x00;
    // An SPKI whose algorithm is sha256WithRSAEncryption (…01 01 0B) or RSASSA-PSS (…01 01 0A).
    const Bytes rsaOid = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};
    auto withLastOidByte = [&](unsigned char last) {
        Bytes b = rsa->spki;
        auto it = std::search(b.begin(), b.end(), rsaOid.begin(), rsaOid.end());
        it[8] = last;
        return b;
    };
    // The GOST OID in place of the EC one, in a hand-made SPKI.
    const Bytes gost = {0x30, 0x13, 0x30, 0x0D, 0x06, 0x0B, 0x2A, 0x86, 0x24, 0x02, 0x01, 0x01,
                        0x01, 0x01, 0x03, 0x01, 0x01, 0x03, 0x02, 0x00, 0x00};
    // SEC 1 with only its version and key: two elements, so taken for RSA, which refuses it.
    const Bytes sec1Short = {0x30, 0x07, 0x02, 0x01, 0x01, 0x04, 0x02, 0x01, 0x02};
    struct Case {
        const char *name;
        Bytes der;
        int typeCode;
        std::vector<const char *> lines;  // in this order
    };
    const Case cases[] = {
        {"SEC 1, version 1", sec1, kKeyTypeEcc, {}},
        {"SEC 1, version 0", sec1v0, kKeyTypeNone, {"Invalid ASN.1 for public/private key"}},
        {"SPKI under sha256WithRSAEncryption", withLastOidByte(0x0B), kKeyTypeRsa, {}},
        // The NULL parameters of rsaEncryption are no RSASSA-PSS-params: refused.
        {"SPKI under RSASSA-PSS with NULL", withLastOidByte(0x0A), kKeyTypeNone,
         {"The RSASSA-PSS parameters are not a DER sequence of their fields."}},
        {"GOST",
         gost,
         kKeyTypeNone,
         {"Unrecognized PKCS8 OID.", "1.2.804.2.1.1.1.1.3.1.1", "Orvane does not support Gost34310WithGost34311",
          "Invalid ASN.1 for public/private key"}},
        {"two-element SEC 1", sec1Short, kKeyTypeNone, {}},
        {"not a SEQUENCE", {0x02, 0x01, 0x05}, kKeyTypeNone, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        _ovLogger log;
        _ovPublicKey key;
        // A key already held must not survive a failed load.
        ASSERT_TRUE(key.loadAnyDer(Db(rsa->spki), log));
        EXPECT_EQ(key.loadAnyDer(Db(c.der), log), c.typeCode != kKeyTypeNone);
        EXPECT_EQ(key.getKeyTypeCode(), c.typeCode);
        const std::string text = testsupport::logText(log);
        size_t at = 0;
        for (const char *line : c.lines) {
            const size_t found = text.find(line, at);
            ASSERT_NE(found, std::string::npos) << line << "\n" << text;
            at = found;
        }
    }
}

namespace {

// RSASSA-PSS-params as openssl's genpkey writes them for SHA-256, MGF1 with SHA-256 and a 32-byte
// salt; the OIDs in it are the hash (…04 02 01) and the mask generation function (…01 01 08).
const char kPssSha256Hex[] = "3034a00f300d06096086480165030402010500a11c301a06092a864886f70d010108300d06096086480165"
                             "030402010500a203020120";
const std::string kSha256OidHex = "608648016503040201", kMgf1OidHex = "2a864886f70d010108";

Bytes derTlv(unsigned char tag, const Bytes &content)
{
    Bytes out = content.size() < 0x80 ? Bytes{tag, static_cast<unsigned char>(content.size())}
                                      : Bytes{tag, 0x82, static_cast<unsigned char>(content.size() >> 8),
                                              static_cast<unsigned char>(content.size())};
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

// The RSA key's SubjectPublicKeyInfo under id-RSASSA-PSS with these parameters (hex, none when
// empty).
Bytes pssSpki(const Bytes &rsaSpki, const std::string &paramsHex)
{
    ByteCursor top(rsaSpki);
    ByteCursor body, alg;
    DerElement bits;
    if (!top.derExpect(kDerSequence, body) || !body.derExpect(kDerSequence, alg) || !body.derExpect(kDerBitString, bits))
        return {};
    Bytes algorithm = testsupport::fromHex("06092a864886f70d01010a" + paramsHex);
    Bytes content = derTlv(0x30, algorithm);
    content.insert(content.end(), bits.encoding.begin(), bits.encoding.end());
    return derTlv(0x30, content);
}

std::string replaced(std::string hex, bool last, const std::string &from, const std::string &to)
{
    const size_t at = last ? hex.rfind(from) : hex.find(from);
    return hex.replace(at, from.size(), to);
}

}  // namespace

// Parameters that name a hash, mask generation function or MGF hash nobody knows make a key that
// cannot be held to them: openssl refuses to load it and so do we. Known ones load in both.
TEST(PublicKeyContainer, PssKeyParametersNamingUnknownAlgorithmsAreRefused)
{
    const KeyFiles *rsa = opensslKey("rsa");
    if (!rsa)
        GTEST_SKIP() << "openssl cannot make keys";
    const std::string unknown = "608648016503040263";  // 2.16.840.1.101.3.4.2.99
    struct Case {
        const char *name;
        std::string paramsHex;
        const char *line;  // in our log when refused
    };
    const Case cases[] = {
        {"no parameters", "", nullptr},
        {"SHA-256, MGF1 with SHA-256, salt 32", kPssSha256Hex, nullptr},
        {"unknown hash", replaced(kPssSha256Hex, false, kSha256OidHex, unknown), "Unsupported RSASSA-PSS hash algorithm."},
        {"unknown mask generation function", replaced(kPssSha256Hex, false, kMgf1OidHex, "2a864886f70d010163"),
         "Unsupported RSASSA-PSS mask generation function."},
        {"unknown MGF hash", replaced(kPssSha256Hex, true, kSha256OidHex, unknown),
         "Unsupported RSASSA-PSS mask generation hash."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes spki = pssSpki(rsa->spki, c.paramsHex);
        ASSERT_FALSE(spki.empty());
        const std::filesystem::path file = scratch().path() / "pss-spki.der";
        testsupport::writeFileBytes(file, spki.data(), spki.size());
        const bool theirs =
            testsupport::runCommand("openssl pkey -pubin -inform DER -noout -in '" + file.string() + "' 2>&1").exitCode == 0;
        EXPECT_EQ(theirs, c.line == nullptr) << "openssl";
        _ovLogger log;
        _ovPublicKey key;
        EXPECT_EQ(key.loadAnyDer(Db(spki), log), c.line == nullptr) << testsupport::logText(log);
        if (c.line) {
            const std::string text = testsupport::logText(log);
            EXPECT_NE(text.find(c.line), std::string::npos) << text;
            EXPECT_NE(text.find("The RSASSA-PSS key parameters name an algorithm the library does not support."),
                      std::string::npos)
                << text;
        }
    }
}

// A key restricted to SHA-256, MGF1 with SHA-256 and salts of 32 bytes or more verifies what
// openssl verifies with it: signatures the same RSA key made outside the restriction are refused,
// though the unrestricted key takes every one of them. A salt the caller leaves open is held to
// the key's least length on the recovered block (no openssl mode checks that).
TEST(PublicKeyContainer, RestrictedPssKeyVerifiesOnlyWithinItsParameters)
{
    const KeyFiles *rsa = opensslKey("rsa");
    if (!rsa)
        GTEST_SKIP() << "openssl cannot make keys";
    const std::string message = "signed within the key's restriction, or not";
    const std::filesystem::path msgPath = scratch().path() / "pssmsg", keyPath = scratch().path() / "pss-key.der",
                                sigPath = scratch().path() / "pss.sig";
    testsupport::writeFileBytes(msgPath, message.data(), message.size());
    const Bytes restricted = pssSpki(rsa->spki, kPssSha256Hex);
    testsupport::writeFileBytes(keyPath, restricted.data(), restricted.size());
    auto pss = [](int hash, int mgfHash, int salt) {
        SigParams p;
        p.hashId = hash;
        p.padding = SigPadding::Pss;
        p.mgfHashId = mgfHash;
        p.saltLen = salt;
        return p;
    };
    SigParams pkcs1;
    pkcs1.hashId = kHashSha256;
    const std::string salt = "-sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:";
    struct Case {
        const char *name;
        std::string opts;  // openssl dgst's, for signing and checking
        SigParams params;
        const char *refusal;  // our log line; null: accepted
        bool peer = true;  // openssl checks the salt only for a length given
    };
    const char *shortSalt = "The signature's salt is shorter than the RSASSA-PSS key allows.";
    const Case cases[] = {
        {"PSS SHA-256 salt 32", "-sha256 " + salt + "32", pss(kHashSha256, 0, 32), nullptr},
        {"PSS SHA-256 salt 48", "-sha256 " + salt + "48", pss(kHashSha256, kHashSha256, 48), nullptr},
        {"PSS SHA-256 salt 20", "-sha256 " + salt + "20", pss(kHashSha256, 0, 20), shortSalt},
        {"PSS SHA-512", "-sha512 " + salt + "32", pss(kHashSha512, 0, 32),
         "The signature's hash is not the one the RSASSA-PSS key allows."},
        {"PSS SHA-256 with MGF1 SHA-512", "-sha256 " + salt + "32 -sigopt rsa_mgf1_md:sha512",
         pss(kHashSha256, kHashSha512, 32),
         "The signature's mask generation hash is not the one the RSASSA-PSS key allows."},
        {"PKCS#1 v1.5", "-sha256", pkcs1, "The RSASSA-PSS key verifies only RSASSA-PSS signatures."},
        {"salt 20, any length asked", "-sha256 " + salt + "20", pss(kHashSha256, 0, -1), shortSalt, false},
        {"salt 48, any length asked", "-sha256 " + salt + "48", pss(kHashSha256, 0, -1), nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sig = sh("openssl dgst " + c.opts + " -sign '" + rsa->keyPath + "' '" + msgPath.string() + "'");
        ASSERT_FALSE(sig.empty());
        if (c.peer) {
            testsupport::writeFileBytes(sigPath, sig.data(), sig.size());
            const bool theirs = testsupport::runCommand("openssl dgst " + c.opts + " -keyform DER -verify '" +
                                                        keyPath.string() + "' -signature '" + sigPath.string() + "' '" +
                                                        msgPath.string() + "' 2>&1")
                                    .exitCode == 0;
            EXPECT_EQ(theirs, c.refusal == nullptr) << "openssl";
        }
        const std::span<const unsigned char> msg(reinterpret_cast<const unsigned char *>(message.data()),
                                                 message.size());
        const Bytes s(sig.begin(), sig.end());
        for (bool restrictedKey : {true, false}) {
            _ovLogger log;
            _ovPublicKey key;
            ASSERT_TRUE(key.loadAnyDer(Db(restrictedKey ? restricted : rsa->spki), log)) << testsupport::logText(log);
            const std::unique_ptr<PublicKey> verifier = key.toPublicKey(log);
            ASSERT_NE(verifier, nullptr);
            const bool refused = restrictedKey && c.refusal;
            EXPECT_EQ(verifier->verifyMessage(c.params, msg, s, log), refused ? VerifyResult::Invalid : VerifyResult::Valid)
                << restrictedKey << testsupport::logText(log);
            if (refused) {
                EXPECT_NE(testsupport::logText(log).find(c.refusal), std::string::npos) << testsupport::logText(log);
            }
        }
    }
}

// loadAnyDerPw: 32 bytes are always a raw scalar, its curve named by the password; 48 and 66
// bytes are P-384 and P-521 scalars only when they do not decode as DER.
TEST(PublicKeyContainer, RawEcScalarsTakeTheirCurveFromLengthAndPassword)
{
    Bytes ones32(32, 0x01), ones48(48, 0x01), ones66(66, 0x00);
    ones66[65] = 0x07;
    // 30 2E ...: one SEQUENCE of 46 content bytes, a 48-byte input that decodes as DER.
    Bytes der48 = {0x30, 0x2E, 0x04, 0x2C};
    der48.resize(48, 0x01);
    struct Case {
        const char *name;
        Bytes bytes;
        const char *password;
        bool ok;
        const char *curve;
        int bits;
    };
    const Case cases[] = {
        {"32 bytes", ones32, "", true, "secp256r1", 256},
        {"32 bytes, bitcoin", ones32, "BitCoin", true, "secp256k1", 256},
        {"32 bytes, secp256k1", ones32, "SECP256K1", true, "secp256k1", 256},
        {"32 zero bytes", Bytes(32, 0), "", false, nullptr, 0},
        {"48 bytes", ones48, "", true, "secp384r1", 384},
        {"66 bytes", ones66, "", true, "secp521r1", 528},
        {"48 bytes of DER", der48, "", false, nullptr, 0},
        // 04 05 ...: an OCTET STRING of 5 bytes and then more; not whole DER, so a scalar.
        {"48 bytes that start like DER", Bytes{0x04, 0x05, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                                17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32,
                                                33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46},
         "", true, "secp384r1", 384},
        {"40 bytes", Bytes(40, 0x01), "", false, nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        _ovLogger log;
        _ovPublicKey key;
        ASSERT_EQ(key.loadAnyDerPw(Db(c.bytes), c.password, log), c.ok) << testsupport::logText(log);
        if (!c.ok) {
            EXPECT_TRUE(key.isEmpty());
            continue;
        }
        ASSERT_TRUE(key.isEcc());
        EXPECT_TRUE(key.isPrivateKey());
        EXPECT_EQ(key.getKeySizeBits(), c.bits);
        EXPECT_STREQ(key.getEccKey()->getCurve().curveName.getString(), c.curve);
        orvane::StringBuffer id;
        ASSERT_TRUE(key.getPublicKeyIdentity(id));
        const std::string s = id.getString();
        EXPECT_EQ(std::count(s.begin(), s.end(), ','), 1) << s;
    }
}

// Signatures made by openssl over the same content: PKCS#1 v1.5 and PSS for RSA, DER ECDSA for
// EC keys; a flipped byte anywhere fails; other key types cannot be checked here.
TEST(PublicKeyContainer, Tls13SignaturesMatchOpenssl)
{
    const std::string content = std::string(64, ' ') + "TLS 1.3, server CertificateVerify" + '\0' + "transcript";
    testsupport::writeFileBytes(scratch().path() / "content", content.data(), content.size());
    const std::string contentPath = (scratch().path() / "content").string();
    struct Case {
        const char *kind;
        int padding;
        const char *dgst;
        int hashId;
        const char *opts;
    };
    const Case cases[] = {
        {"rsa", 1, "sha256", kHashSha256, ""},
        {"rsa", 1, "sha384", kHashSha384, ""},
        {"rsa", 3, "sha256", kHashSha256, "-sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:digest"},
        {"rsa", 3, "sha512", kHashSha512, "-sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:digest"},
        {"p256", 0, "sha256", kHashSha256, ""},
        {"p384", 0, "sha384", kHashSha384, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.dgst + " padding " + std::to_string(c.padding));
        const KeyFiles *k = opensslKey(c.kind);
        if (!k)
            GTEST_SKIP() << "openssl cannot make a " << c.kind << " key";
        const std::string sig = sh(std::string("openssl dgst -") + c.dgst + " -sign '" + k->keyPath + "' " + c.opts +
                                   " '" + contentPath + "'");
        ASSERT_FALSE(sig.empty());
        _ovLogger log;
        _ovPublicKey key;
        ASSERT_TRUE(key.loadAnyDer(Db(k->spki), log));
        const std::span<const unsigned char> msg(reinterpret_cast<const unsigned char *>(content.data()), content.size());
        Bytes s(sig.begin(), sig.end());
        EXPECT_EQ(key.verifyTls13Signature(c.padding, c.hashId, msg, s, log), VerifyResult::Valid)
            << testsupport::logText(log);
        for (size_t at : {size_t(0), s.size() / 2, s.size() - 1}) {
            Bytes bad = s;
            bad[at] ^= 0x01;
            EXPECT_NE(key.verifyTls13Signature(c.padding, c.hashId, msg, bad, log), VerifyResult::Valid) << at;
        }
        // The right signature over other content, and under another hash, fails.
        const std::string other = content + "!";
        const std::span<const unsigned char> otherMsg(reinterpret_cast<const unsigned char *>(other.data()),
                                                      other.size());
        EXPECT_EQ(key.verifyTls13Signature(c.padding, c.hashId, otherMsg, s, log), VerifyResult::Invalid);
        EXPECT_NE(key.verifyTls13Signature(c.padding, kHashSha1, msg, s, log), VerifyResult::Valid);
    }
    for (const char *kind : {"dsa", "ed25519"}) {
        SCOPED_TRACE(kind);
        const KeyFiles *k = opensslKey(kind);
        if (!k)
            continue;
        _ovLogger log;
        _ovPublicKey key;
        ASSERT_TRUE(key.loadAnyDer(Db(k->spki), log));
        const Bytes any(64, 1);
        EXPECT_EQ(key.verifyTls13Signature(1, kHashSha256, any, any, log), VerifyResult::Error);
        EXPECT_NE(testsupport::logText(log).find("Need to support non-RSA/EC keys..."), std::string::npos);
    }
}

// The container hands every kind to the signature interface: openssl's signature over a message
// verifies with the public container, ours (from the private container) verifies with openssl,
// and a flipped bit fails.
TEST(PublicKeyContainer, SignatureKeysOfEveryKindAgreeWithOpenssl)
{
    const std::string message = "signed by one side, checked by the other";
    const std::filesystem::path msgPath = scratch().path() / "sigmsg";
    testsupport::writeFileBytes(msgPath, message.data(), message.size());
    const std::span<const unsigned char> msg(reinterpret_cast<const unsigned char *>(message.data()), message.size());
    for (const KindCase &c : kKinds) {
        SCOPED_TRACE(c.kind);
        const KeyFiles *k = opensslKey(c.kind);
        if (!k)
            GTEST_SKIP() << "openssl cannot make a " << c.kind << " key";
        const bool ed = c.typeCode == kKeyTypeEd25519;
        // Ed25519 signs the message itself; the others SHA-256 of it.
        const std::string signCmd = ed ? "openssl pkeyutl -sign -rawin -inkey '" + k->keyPath + "' -in '" +
                                             msgPath.string() + "'"
                                       : "openssl dgst -sha256 -sign '" + k->keyPath + "' '" + msgPath.string() + "'";
        const std::string theirs = sh(signCmd);
        ASSERT_FALSE(theirs.empty());
        SigParams params;
        params.hashId = ed ? 0 : kHashSha256;

        _ovLogger log;
        _ovPublicKey pub, priv;
        ASSERT_TRUE(pub.loadAnyDer(Db(k->spki), log));
        ASSERT_TRUE(priv.loadAnyDer(Db(k->pkcs8), log)) << testsupport::logText(log);
        const std::unique_ptr<PublicKey> verifier = pub.toPublicKey(log);
        const std::unique_ptr<PrivateKey> signer = priv.toPrivateKey(log);
        ASSERT_TRUE(verifier && signer) << testsupport::logText(log);
        EXPECT_EQ(verifier->bits(), c.bits);
        EXPECT_EQ(signer->bits(), c.bits);
        EXPECT_EQ(pub.toPrivateKey(log), nullptr);

        Bytes sig(theirs.begin(), theirs.end());
        EXPECT_EQ(verifier->verifyMessage(params, msg, sig, log), VerifyResult::Valid) << testsupport::logText(log);
        sig[sig.size() / 2] ^= 0x01;
        EXPECT_NE(verifier->verifyMessage(params, msg, sig, log), VerifyResult::Valid);

        DataBuffer ours;
        ASSERT_TRUE(signer->signMessage(params, msg, ours, log)) << testsupport::logText(log);
        const std::filesystem::path sigPath = scratch().path() / (std::string(c.kind) + ".oursig");
        const std::filesystem::path pubPath = scratch().path() / (std::string(c.kind) + ".spki");
        testsupport::writeFileBytes(sigPath, ours.getData(), ours.getSize());
        testsupport::writeFileBytes(pubPath, k->spki.data(), k->spki.size());
        const std::string q = "'";
        const std::string verifyCmd =
            ed ? "openssl pkeyutl -verify -rawin -pubin -keyform DER -inkey " + q + pubPath.string() + q + " -sigfile " +
                     q + sigPath.string() + q + " -in " + q + msgPath.string() + q
               : "openssl dgst -sha256 -keyform DER -verify " + q + pubPath.string() + q + " -signature " + q +
                     sigPath.string() + q + " " + q + msgPath.string() + q;
        EXPECT_EQ(testsupport::runCommand(verifyCmd + " >/dev/null 2>&1").exitCode, 0) << verifyCmd;
    }
}

TEST(PublicKeyContainer, EmptyContainerAnswersNothing)
{
    _ovLogger log;
    _ovPublicKey empty, key;
    EXPECT_EQ(empty.getKeyTypeCode(), kKeyTypeNone);
    EXPECT_EQ(empty.getKeySizeBits(), 0);
    orvane::StringBuffer id;
    EXPECT_FALSE(empty.getPublicKeyIdentity(id));
    EXPECT_FALSE(key.copyFrom(empty, log));
    EXPECT_NE(testsupport::logText(log).find("Not a recognized key type..."), std::string::npos);
    DataBuffer der;
    EXPECT_FALSE(empty.toPubKeyDer(false, der, log));
    EXPECT_NE(testsupport::logText(log).find("No public key."), std::string::npos);
    for (int code : {kKeyTypeRsa, kKeyTypeDsa, kKeyTypeEcc, kKeyTypeEd25519}) {
        EXPECT_TRUE(key.initNewKey(code));
        EXPECT_EQ(key.getKeyTypeCode(), code);
    }
    EXPECT_FALSE(key.initNewKey(4));
    EXPECT_TRUE(key.isEmpty());
}
