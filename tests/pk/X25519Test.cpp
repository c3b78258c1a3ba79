// X25519 against RFC 7748 (the two function vectors, 1 and 1,000 iterations, the section 6.1
// exchange), Wycheproof, OpenSSL's libcrypto on random inputs, python `cryptography` and
// `openssl pkeyutl -derive` in both directions; clamping, the masked top bit of u, and the
// refusal of all-zero shared secrets. Every case runs on both paths.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <array>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>

#include "Curve25519Paths.h"
#include "pk/X25519.h"
#include "support/PythonPeer.h"
#include "support/TestSupport.h"

namespace {

using Key = std::array<unsigned char, 32>;

Key key(const std::string &hex)
{
    Key k{};
    const auto b = testsupport::fromHex(hex);
    std::copy(b.begin(), b.begin() + std::min<size_t>(32, b.size()), k.begin());
    return k;
}

std::string hex(const Key &k) { return testsupport::toHex(k.data(), k.size()); }

Key mult(const Key &scalar, const Key &u)
{
    Key out{};
    x25519ScalarMult(out.data(), scalar.data(), u.data());
    return out;
}

// libcrypto's X25519, the independent reference.
bool opensslX25519(const Key &priv, const Key &peer, Key &out)
{
    EVP_PKEY *a = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, priv.data(), 32);
    EVP_PKEY *b = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer.data(), 32);
    EVP_PKEY_CTX *ctx = a ? EVP_PKEY_CTX_new(a, nullptr) : nullptr;
    size_t n = 32;
    const bool ok = ctx && b && EVP_PKEY_derive_init(ctx) == 1 && EVP_PKEY_derive_set_peer(ctx, b) == 1 &&
                    EVP_PKEY_derive(ctx, out.data(), &n) == 1 && n == 32;
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(a);
    EVP_PKEY_free(b);
    return ok;
}

const Key kBase = key("09");

}  // namespace

TEST(X25519, Rfc7748Vectors)
{
    onEveryCurve25519Path([] {
        const struct {
            const char *scalar, *u, *out;
        } cases[] = {
            {"a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
             "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
             "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"},
            {"4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
             "e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493",
             "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957"},
        };
        for (const auto &c : cases)
            EXPECT_EQ(c.out, hex(mult(key(c.scalar), key(c.u))));

        // Section 6.1: both sides' public values and the secret they agree on.
        const Key a = key("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
        const Key b = key("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
        Key pa{}, pb{}, copy{}, ka{}, kb{};
        ASSERT_TRUE(x25519GenPublicKey(a.data(), pa.data(), copy.data()));
        EXPECT_EQ(hex(a), hex(copy)) << "the copy is the private key as given, not clamped";
        ASSERT_TRUE(x25519GenPublicKey(b.data(), pb.data(), copy.data()));
        EXPECT_EQ("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a", hex(pa));
        EXPECT_EQ("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f", hex(pb));
        ASSERT_TRUE(x25519SharedSecret(a.data(), pb.data(), ka.data()));
        ASSERT_TRUE(x25519SharedSecret(b.data(), pa.data(), kb.data()));
        EXPECT_EQ("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742", hex(ka));
        EXPECT_EQ(hex(ka), hex(kb));
    });
}

// k, u = X25519(k, u), k, from k = u = 9: after 1 and after 1,000 rounds.
TEST(X25519, Rfc7748Iterations)
{
    onEveryCurve25519Path([] {
        Key k = kBase, u = kBase;
        for (int i = 1; i <= 1000; i++) {
            const Key next = mult(k, u);
            u = k;
            k = next;
            if (i == 1) {
                EXPECT_EQ("422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079", hex(k));
            }
            // The reference path is slow; its first 100 rounds are compared with the fast one's.
            if (curve25519PortableForced() && i == 100) {
                curve25519ForcePortable(false);
                Key fk = kBase, fu = kBase;
                for (int j = 0; j < 100; j++) {
                    const Key n = mult(fk, fu);
                    fu = fk;
                    fk = n;
                }
                EXPECT_EQ(hex(fk), hex(k));
                curve25519ForcePortable(true);
                return;
            }
        }
        EXPECT_EQ("684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51", hex(k));
    });
}

// Fault mended: bit 255 of u was kept, so u and u + 2^255 gave different secrets where RFC 7748
// (and every peer) masks it. Clamped scalar bits are ignored; non-canonical u is reduced.
TEST(X25519, ClampingMaskingAndCanonicalOutput)
{
    onEveryCurve25519Path([] {
        const Key scalar = key("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4");
        const Key u = key("e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c");
        const std::string want = hex(mult(scalar, u));
        Key uTop = u;
        uTop[31] |= 0x80;
        EXPECT_EQ(want, hex(mult(scalar, uTop))) << "bit 255 of u is masked";
        Key s2 = scalar;
        s2[0] ^= 7;  // bits 0..2
        s2[31] ^= 0x80;  // bit 255
        s2[31] &= (unsigned char)~0x40;  // bit 254 is always taken as set
        EXPECT_EQ(want, hex(mult(s2, u))) << "clamped bits are ignored";

        // u = p + 9 and u = 9 are one point; results are below p.
        const Key p9 = key("f6ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
        EXPECT_EQ(hex(mult(scalar, kBase)), hex(mult(scalar, p9)));
        for (int i = 0; i < 20; i++) {
            Key s = key(testsupport::toHex(testsupport::randomBytes(32, 40 + i).data(), 32));
            const Key out = mult(s, key("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"));  // p - 1
            EXPECT_LT(out[31], 0x80) << "output not canonical";
        }
    });
}

// Fault mended: a peer value of small order gave an all-zero "secret" reported as success; the
// exchange now fails (RFC 7748 section 6.1), with the output zeroed.
TEST(X25519, AllZeroSharedSecretIsRefused)
{
    const char *smallOrder[] = {
        "0000000000000000000000000000000000000000000000000000000000000000",
        "0100000000000000000000000000000000000000000000000000000000000000",
        "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // p - 1
        "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",  // order 8
        "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157",  // order 8
        "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // p: 0 again
        "0000000000000000000000000000000000000000000000000000000000000080",  // 0 with bit 255
    };
    const Key priv = key("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    onEveryCurve25519Path([&] {
        for (const char *u : smallOrder) {
            SCOPED_TRACE(u);
            Key out;
            out.fill(0xaa);
            EXPECT_FALSE(x25519SharedSecret(priv.data(), key(u).data(), out.data()));
            EXPECT_EQ(std::string(64, '0'), hex(out));
        }
        Key out{};
        EXPECT_FALSE(x25519SharedSecret(nullptr, kBase.data(), out.data()));
        EXPECT_FALSE(x25519SharedSecret(priv.data(), nullptr, out.data()));
        EXPECT_FALSE(x25519SharedSecret(priv.data(), kBase.data(), nullptr));
        EXPECT_TRUE(x25519SharedSecret(priv.data(), kBase.data(), out.data()));
    });
    // A null pointer leaves every area untouched.
    Key pub, copy;
    pub.fill(1);
    copy.fill(2);
    EXPECT_FALSE(x25519GenPublicKey(nullptr, pub.data(), copy.data()));
    EXPECT_FALSE(x25519GenPublicKey(priv.data(), nullptr, copy.data()));
    EXPECT_FALSE(x25519GenPublicKey(priv.data(), pub.data(), nullptr));
    Key ones, twos;
    ones.fill(1);
    twos.fill(2);
    EXPECT_EQ(hex(ones), hex(pub));
    EXPECT_EQ(hex(twos), hex(copy));
}

TEST(X25519, GeneratedKeyPairsAgree)
{
    onEveryCurve25519Path([] {
        Key a{}, pa{}, b{}, pb{}, ka{}, kb{};
        ASSERT_TRUE(x25519GenerateKeyPair(a.data(), pa.data()));
        ASSERT_TRUE(x25519GenerateKeyPair(b.data(), pb.data()));
        EXPECT_NE(hex(a), hex(b));
        EXPECT_EQ(hex(mult(a, kBase)), hex(pa));
        ASSERT_TRUE(x25519SharedSecret(a.data(), pb.data(), ka.data()));
        ASSERT_TRUE(x25519SharedSecret(b.data(), pa.data(), kb.data()));
        EXPECT_EQ(hex(ka), hex(kb));
    });
}

TEST(X25519, Wycheproof)
{
    const auto file = testsupport::testdataDir() / "wycheproof" / "x25519_test.json";
    if (!std::filesystem::exists(file) || !pypeer::available())
        GTEST_SKIP() << "Wycheproof vectors (../shared/testdata/wycheproof) or python3 not found";
    bool ok = false;
    const auto lines = pypeer::runLines(R"PY(
import sys, json
for g in json.load(open(sys.stdin.read().strip()))['testGroups']:
    for t in g['tests']:
        print(t['tcId'], t['result'], t['private'], t['public'], t['shared'], 'zero' if 'ZeroSharedSecret' in t['flags'] else '-')
)PY",
                                        file.string(), &ok);
    ASSERT_TRUE(ok);
    ASSERT_GT(lines.size(), 500u);
    onEveryCurve25519Path([&] {
        for (const std::string &line : lines) {
            std::istringstream in(line);
            std::string id, result, priv, pub, shared, zero;
            in >> id >> result >> priv >> pub >> shared >> zero;
            SCOPED_TRACE("tcId " + id);
            ASSERT_NE("invalid", result) << "the file has no invalid X25519 case";
            Key out{};
            const bool agreed = x25519SharedSecret(key(priv).data(), key(pub).data(), out.data());
            EXPECT_EQ(shared, hex(out));
            // Acceptable cases with a zero secret are refused; every other case agrees.
            EXPECT_EQ(zero != "zero", agreed);
        }
    });
}

TEST(X25519, MatchesLibcryptoOnRandomInputs)
{
    std::mt19937_64 rng(0x25519);
    for (int i = 0; i < 300; i++) {
        Key priv, u;
        for (auto &b : priv)
            b = (unsigned char)rng();
        for (auto &b : u)
            b = (unsigned char)rng();
        if (i % 3 == 0)
            u[31] |= 0x80;  // the top bit must be masked as the peer masks it
        if (i % 5 == 0)
            std::fill(u.begin() + 1, u.end(), 0xff);  // values at and above p
        SCOPED_TRACE("case " + std::to_string(i) + " priv " + hex(priv) + " u " + hex(u));
        Key want{};
        const bool peerOk = opensslX25519(priv, u, want);
        onEveryCurve25519Path([&] {
            Key got{};
            const bool agreed = x25519SharedSecret(priv.data(), u.data(), got.data());
            EXPECT_EQ(peerOk, agreed);
            if (peerOk) {
                EXPECT_EQ(hex(want), hex(got));
            }
        });
    }
}

// python `cryptography` in both directions: its public values with our private keys and ours
// with its private keys.
TEST(X25519, AgreesWithPythonBothWays)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 is not available";
    std::mt19937_64 rng(7748);
    std::string input;
    std::vector<Key> ours;
    for (int i = 0; i < 20; i++) {
        Key k;
        for (auto &b : k)
            b = (unsigned char)rng();
        ours.push_back(k);
        Key pub{}, copy{};
        ASSERT_TRUE(x25519GenPublicKey(k.data(), pub.data(), copy.data()));
        input += hex(pub) + "\n";
    }
    bool ok = false;
    const auto lines = pypeer::runLines(R"PY(
import sys
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey
from cryptography.hazmat.primitives import serialization as s
for line in sys.stdin.read().split():
    k = X25519PrivateKey.generate()
    shared = k.exchange(X25519PublicKey.from_public_bytes(bytes.fromhex(line)))
    priv = k.private_bytes(s.Encoding.Raw, s.PrivateFormat.Raw, s.NoEncryption())
    pub = k.public_key().public_bytes(s.Encoding.Raw, s.PublicFormat.Raw)
    print(priv.hex(), pub.hex(), shared.hex())
)PY",
                                        input, &ok);
    if (!ok)
        GTEST_SKIP() << "python3 without the cryptography module";
    ASSERT_EQ(ours.size(), lines.size());
    onEveryCurve25519Path([&] {
        for (size_t i = 0; i < lines.size(); i++) {
            std::istringstream in(lines[i]);
            std::string theirPriv, theirPub, shared;
            in >> theirPriv >> theirPub >> shared;
            Key got{}, pub{}, copy{};
            ASSERT_TRUE(x25519SharedSecret(ours[i].data(), key(theirPub).data(), got.data()));
            EXPECT_EQ(shared, hex(got)) << "our secret from python's public value";
            ASSERT_TRUE(x25519GenPublicKey(key(theirPriv).data(), pub.data(), copy.data()));
            EXPECT_EQ(theirPub, hex(pub)) << "python's public value from its private key";
        }
    });
}

namespace {

// PEM of a raw X25519 key: the fixed DER prefixes of RFC 8410 before the 32 bytes.
std::string pem(const Key &k, bool isPrivate)
{
    auto prefix = testsupport::fromHex(isPrivate ? "302e020100300506032b656e04220420" : "302a300506032b656e032100");
    prefix.insert(prefix.end(), k.begin(), k.end());
    const auto b64 = testsupport::runCommand("openssl base64 -A", std::string(prefix.begin(), prefix.end()));
    const char *label = isPrivate ? "PRIVATE KEY" : "PUBLIC KEY";
    return std::string("-----BEGIN ") + label + "-----\n" + b64.out + "\n-----END " + label + "-----\n";
}

}  // namespace

// openssl pkeyutl -derive in both directions: openssl's key pair with our public value, our key
// pair with openssl's public value.
TEST(X25519, AgreesWithOpensslPkeyutl)
{
    if (!testsupport::haveProgram("openssl"))
        GTEST_SKIP() << "openssl is not available";
    testsupport::TempDir dir;
    const auto path = [&](const char *name) { return (dir.path() / name).string(); };
    ASSERT_EQ(0, testsupport::runCommand("openssl genpkey -algorithm X25519 -out " + path("theirs.pem")).exitCode);
    const auto der = testsupport::runCommand("openssl pkey -in " + path("theirs.pem") + " -outform DER");
    const auto pubDer = testsupport::runCommand("openssl pkey -in " + path("theirs.pem") + " -pubout -outform DER");
    ASSERT_EQ(48u, der.out.size());
    ASSERT_EQ(44u, pubDer.out.size());
    Key theirPriv{}, theirPub{};
    std::copy(der.out.end() - 32, der.out.end(), theirPriv.begin());
    std::copy(pubDer.out.end() - 32, pubDer.out.end(), theirPub.begin());

    Key ours{}, ourPub{};
    ASSERT_TRUE(x25519GenerateKeyPair(ours.data(), ourPub.data()));
    const std::string ourPriv = pem(ours, true), ourPublic = pem(ourPub, false);
    testsupport::writeFileBytes(path("ours.pem"), ourPriv.data(), ourPriv.size());
    testsupport::writeFileBytes(path("ourpub.pem"), ourPublic.data(), ourPublic.size());
    const std::string theirPublic = pem(theirPub, false);
    testsupport::writeFileBytes(path("theirpub.pem"), theirPublic.data(), theirPublic.size());

    const auto derivedByThem = testsupport::runCommand("openssl pkeyutl -derive -inkey " + path("theirs.pem") +
                                                       " -peerkey " + path("ourpub.pem"));
    const auto derivedWithOurKey = testsupport::runCommand("openssl pkeyutl -derive -inkey " + path("ours.pem") +
                                                           " -peerkey " + path("theirpub.pem"));
    ASSERT_EQ(0, derivedByThem.exitCode);
    ASSERT_EQ(0, derivedWithOurKey.exitCode);
    onEveryCurve25519Path([&] {
        Key mine{}, pub{}, copy{};
        ASSERT_TRUE(x25519SharedSecret(ours.data(), theirPub.data(), mine.data()));
        EXPECT_EQ(testsupport::toHex(derivedByThem.out.data(), derivedByThem.out.size()), hex(mine));
        EXPECT_EQ(hex(mine), testsupport::toHex(derivedWithOurKey.out.data(), derivedWithOurKey.out.size()));
        ASSERT_TRUE(x25519GenPublicKey(theirPriv.data(), pub.data(), copy.data()));
        EXPECT_EQ(hex(theirPub), hex(pub));
    });
}
