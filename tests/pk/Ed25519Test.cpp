// Ed25519 against RFC 8032 (Ed25519, Ed25519ctx and Ed25519ph vectors, every bit flip
// refused), Wycheproof, OpenSSL's libcrypto on random keys and messages, and python
// `cryptography` signing what we verify and verifying what we sign; the strict checks on S, R
// and A. Every case runs on both paths.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <array>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Curve25519Paths.h"
#include "foundation/DataBuffer.h"
#include "foundation/_ovLogger.h"
#include "crypto/random/RandomSource.h"
#include "pk/Ed25519.h"
#include "pk/Ed25519SignatureKeys.h"
#include "support/PythonPeer.h"
#include "support/TestSupport.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes unhex(const std::string &h) { return testsupport::fromHex(h); }
std::string hex(const Bytes &b) { return testsupport::toHex(b.data(), b.size()); }

const DataBuffer kNoPrefix;

// dom2(flag, context): the prefix of Ed25519ph (flag 1) and Ed25519ctx (flag 0).
void dom2(DataBuffer &d, int flag, const std::string &context)
{
    d.clear();
    if (flag < 0)
        return;
    d.appendStr("SigEd25519 no Ed25519 collisions");
    d.appendByte((unsigned char)flag);
    d.appendByte((unsigned char)context.size());
    d.append(context.data(), (uint32_t)context.size());
}

bool verify(const Bytes &sig, const Bytes &msg, const Bytes &pub, const DataBuffer &prefix = kNoPrefix,
            bool preHash = false, std::string *logOut = nullptr)
{
    _ovLogger log;
    const bool ok = ed25519Verify(sig.data(), msg.data(), msg.size(), pub.data(), prefix, preHash, log);
    if (logOut)
        *logOut = testsupport::logText(log);
    return ok;
}

Bytes sign(const Bytes &seed, const Bytes &msg, const DataBuffer &prefix = kNoPrefix, bool preHash = false)
{
    Bytes sig(64);
    EXPECT_TRUE(ed25519Sign(seed.data(), nullptr, msg.data(), msg.size(), prefix, preHash, sig.data()));
    return sig;
}

Bytes publicOf(const Bytes &seed)
{
    Bytes pub(32), copy(32);
    LogNull log;
    EXPECT_TRUE(ed25519PublicFromSeed(seed.data(), pub.data(), copy.data(), log));
    EXPECT_EQ(seed, copy);
    return pub;
}

struct Vector {
    const char *name, *seed, *pub, *msg, *sig;
    int flag;  // -1 plain Ed25519, 0 ctx, 1 ph
    const char *context;
};

const Vector kRfc8032[] = {
    {"test 1", "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24"
     "655141438e7a100b",
     -1, ""},
    {"test 2", "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aee"
     "b00d291612bb0c00",
     -1, ""},
    {"test 3", "c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28d"
     "c027beceea1ec40a",
     -1, ""},
    {"test SHA(abc)", "833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42",
     "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e"
     "2a9ac94fa54ca49f",
     "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b58909351fc9ac90b3ecfdfbc7c66431e0303dca179c138ac17a"
     "d9bef1177331a704",
     -1, ""},
    {"ctx foo", "0305334e381af78f141cb666f6199f57bc3495335a256a95bd2a55bf546663f6",
     "dfc9425e4f968f7f0c29f0259cf5f9aed6851c2bb4ad8bfb860cfee0ab248292", "f726936d19c800494e3fdaff20b276a8",
     "55a4cc2f70a54e04288c5f4cd1e45a7bb520b36292911876cada7323198dd87a8b36950b95130022907a7fb7c4e9b2d5f6cca685a587b4b2"
     "1f4b888e4e7edb0d",
     0, "foo"},
    {"ph abc", "833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42",
     "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf", "616263",
     "98a70222f0b8121aa9d30f813d683f809e462b469c7ff87639499bb94e6dae4131f85042463c2a355a2003d062adf5aaa10b8c61e636062a"
     "aad11c2a26083406",
     1, ""},
};

// Adds L to the S half of a signature (little-endian), as a malleable variant would.
Bytes plusL(Bytes sig)
{
    const Bytes l = unhex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
    unsigned carry = 0;
    for (int i = 0; i < 32; i++) {
        const unsigned v = sig[32 + i] + l[i] + carry;
        sig[32 + i] = (unsigned char)v;
        carry = v >> 8;
    }
    return sig;
}

}  // namespace

TEST(Ed25519, Rfc8032VectorsAndEveryBitFlip)
{
    onEveryCurve25519Path([] {
        for (const Vector &v : kRfc8032) {
            SCOPED_TRACE(v.name);
            const Bytes seed = unhex(v.seed), pub = unhex(v.pub), msg = unhex(v.msg), sig = unhex(v.sig);
            DataBuffer prefix;
            dom2(prefix, v.flag, v.context);
            const bool ph = v.flag == 1;
            EXPECT_EQ(v.pub, hex(publicOf(seed)));
            EXPECT_EQ(v.sig, hex(sign(seed, msg, prefix, ph)));
            Bytes withKey(64);
            ASSERT_TRUE(ed25519Sign(seed.data(), pub.data(), msg.data(), msg.size(), prefix, ph, withKey.data()));
            EXPECT_EQ(v.sig, hex(withKey));
            ASSERT_TRUE(verify(sig, msg, pub, prefix, ph));
            if (v.flag >= 0) {
                EXPECT_FALSE(verify(sig, msg, pub)) << "the prefix is part of what is signed";
            }
            // Any changed bit of R, S, A or the message fails (every bit on the reference path
            // would take too long: every eighth there).
            const int step = curve25519PortableForced() ? 8 : 1;
            for (int bit = 0; bit < 512; bit += step) {
                Bytes s = sig;
                s[bit / 8] ^= (unsigned char)(1 << (bit % 8));
                EXPECT_FALSE(verify(s, msg, pub, prefix, ph)) << "signature bit " << bit;
            }
            for (int bit = 0; bit < 256; bit += step) {
                Bytes a = pub;
                a[bit / 8] ^= (unsigned char)(1 << (bit % 8));
                EXPECT_FALSE(verify(sig, msg, a, prefix, ph)) << "key bit " << bit;
            }
            for (size_t bit = 0; bit < 8 * msg.size() && bit < 256; bit += step) {
                Bytes m = msg;
                m[bit / 8] ^= (unsigned char)(1 << (bit % 8));
                EXPECT_FALSE(verify(sig, m, pub, prefix, ph)) << "message bit " << bit;
            }
        }
    });
}

// Faults mended: S + L (still below 2^253) verified like S, and non-canonical encodings of A
// and R were accepted. All are refused now (RFC 8032 section 5.1.7), each with its message.
TEST(Ed25519, MalleableAndNonCanonicalInputsAreRefused)
{
    const Vector &v = kRfc8032[1];
    const Bytes msg = unhex(v.msg), pub = unhex(v.pub), sig = unhex(v.sig);
    // y = p + 1: the neutral element written with a y that is not reduced.
    const Bytes yAboveP = unhex("eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
    Bytes negZero = unhex("0100000000000000000000000000000000000000000000000000000000000000");
    negZero[31] |= 0x80;
    // 2 has no x on the curve.
    const Bytes noX = unhex("0200000000000000000000000000000000000000000000000000000000000000");
    Bytes bigS = sig;
    bigS[63] |= 0xe0;
    Bytes rAboveP = sig;
    std::copy(yAboveP.begin(), yAboveP.end(), rAboveP.begin());
    const struct {
        const char *name;
        Bytes sig, pub;
        const char *message;
    } cases[] = {
        {"S + L", plusL(sig), pub, "Invalid Ed25519 signature"},
        {"S above 2^253", bigS, pub, "Invalid Ed25519 signature"},
        {"R with y above p", rAboveP, pub, "Invalid Ed25519 signature"},
        {"A with y above p", sig, yAboveP, "Failed to verify Ed25519 signature (A)"},
        {"A negative zero", sig, negZero, "Failed to verify Ed25519 signature (A)"},
        {"A not on the curve", sig, noX, "Failed to verify Ed25519 signature (A)"},
    };
    onEveryCurve25519Path([&] {
        ASSERT_TRUE(verify(sig, msg, pub));
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            std::string log;
            EXPECT_FALSE(verify(c.sig, msg, c.pub, kNoPrefix, false, &log));
            EXPECT_NE(std::string::npos, log.find(c.message)) << log;
        }
        // A wrong signature that is well formed fails without a message.
        Bytes other = sig;
        other[40] ^= 1;
        std::string log;
        EXPECT_FALSE(verify(other, msg, pub, kNoPrefix, false, &log));
        EXPECT_EQ(std::string::npos, log.find("Ed25519")) << log;
    });
}

TEST(Ed25519, PointersAndKeyGeneration)
{
    const Bytes seed = unhex(kRfc8032[0].seed);
    Bytes pub(32, 1), copy(32, 2);
    LogNull log;
    EXPECT_FALSE(ed25519PublicFromSeed(nullptr, pub.data(), copy.data(), log));
    EXPECT_FALSE(ed25519PublicFromSeed(seed.data(), nullptr, copy.data(), log));
    EXPECT_FALSE(ed25519PublicFromSeed(seed.data(), pub.data(), nullptr, log));
    EXPECT_EQ(Bytes(32, 1), pub);
    EXPECT_EQ(Bytes(32, 2), copy);
    onEveryCurve25519Path([] {
        Bytes s1(32), p1(32), s2(32), p2(32);
        ASSERT_TRUE(ed25519GenerateKey(s1.data(), p1.data()));
        ASSERT_TRUE(ed25519GenerateKey(s2.data(), p2.data()));
        EXPECT_NE(s1, s2);
        EXPECT_EQ(p1, publicOf(s1));
        const Bytes msg = {'h', 'i'};
        EXPECT_TRUE(verify(sign(s1, msg), msg, p1));
        EXPECT_FALSE(verify(sign(s1, msg), msg, p2));
    });
}

// The signature interface: a stored public key that is not the seed's own is refused (signing
// with it would give away the scalar), whole messages only, and every verdict is one of three.
TEST(Ed25519, BehindTheSignatureInterface)
{
    const Vector &v = kRfc8032[2];
    const Bytes seed = unhex(v.seed), pub = unhex(v.pub), msg = unhex(v.msg), sig = unhex(v.sig);
    _ovLogger log;
    EXPECT_EQ(nullptr, Ed25519PublicKey::create(Bytes(31), log));
    EXPECT_EQ(nullptr, Ed25519PrivateKey::create(Bytes(33), {}, log));
    EXPECT_EQ(nullptr, Ed25519PrivateKey::create(seed, unhex(kRfc8032[0].pub), log));
    EXPECT_NE(std::string::npos, testsupport::logText(log).find("does not match")) << testsupport::logText(log);

    const auto priv = Ed25519PrivateKey::create(seed, pub, log);
    ASSERT_NE(nullptr, priv);
    EXPECT_NE(nullptr, Ed25519PrivateKey::create(seed, {}, log));
    const auto verifier = priv->publicKey();
    ASSERT_NE(nullptr, verifier);
    EXPECT_EQ(PkAlgorithm::Ed25519, verifier->algorithm());
    const SigParams params;
    DataBuffer out;
    ASSERT_TRUE(priv->signMessage(params, msg, out, log));
    EXPECT_EQ(v.sig, testsupport::toHex(out.getData(), out.getSize()));
    EXPECT_FALSE(priv->signDigest(params, msg, out, log));
    EXPECT_EQ(0u, out.getSize());

    Bytes flipped = sig;
    flipped[5] ^= 0x10;
    const Bytes shortSig(sig.begin(), sig.end() - 1);
    Bytes longSig = sig;
    longSig.push_back(0);
    const struct {
        const char *name;
        Bytes sig;
        VerifyResult want;
    } cases[] = {
        {"valid", sig, VerifyResult::Valid},          {"flipped bit", flipped, VerifyResult::Invalid},
        {"S + L", plusL(sig), VerifyResult::Invalid}, {"63 bytes", shortSig, VerifyResult::Invalid},
        {"65 bytes", longSig, VerifyResult::Invalid},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.want, verifier->verifyMessage(params, msg, c.sig, log));
    }
    EXPECT_EQ(VerifyResult::Error, verifier->verifyDigest(params, msg, sig, log));
    // A key that is no curve point is taken; nothing verifies under it.
    const auto offCurve =
        Ed25519PublicKey::create(unhex("0200000000000000000000000000000000000000000000000000000000000000"), log);
    ASSERT_NE(nullptr, offCurve);
    EXPECT_EQ(VerifyResult::Invalid, offCurve->verifyMessage(params, msg, sig, log));

    const auto fresh = Ed25519PrivateKey::generate(log);
    ASSERT_NE(nullptr, fresh);
    ASSERT_TRUE(fresh->signMessage(params, msg, out, log));
    EXPECT_EQ(VerifyResult::Valid, fresh->publicKey()->verifyMessage(params, msg, {out.getData(), out.getSize()}, log));
    EXPECT_EQ(VerifyResult::Invalid, verifier->verifyMessage(params, msg, {out.getData(), out.getSize()}, log));
    randomSourceFailForTests(true);
    EXPECT_EQ(nullptr, Ed25519PrivateKey::generate(log));
    randomSourceFailForTests(false);
}

TEST(Ed25519, Wycheproof)
{
    const auto file = testsupport::testdataDir() / "wycheproof" / "ed25519_test.json";
    if (!std::filesystem::exists(file) || !pypeer::available())
        GTEST_SKIP() << "Wycheproof vectors (../shared/testdata/wycheproof) or python3 not found";
    bool ok = false;
    const auto lines = pypeer::runLines(R"PY(
import sys, json
for g in json.load(open(sys.stdin.read().strip()))['testGroups']:
    for t in g['tests']:
        print(t['tcId'], t['result'], g['publicKey']['pk'], t['msg'] or '-', t['sig'] or '-')
)PY",
                                        file.string(), &ok);
    ASSERT_TRUE(ok);
    ASSERT_GT(lines.size(), 140u);
    onEveryCurve25519Path([&] {
        for (const std::string &line : lines) {
            std::istringstream in(line);
            std::string id, result, pk, msg, sig;
            in >> id >> result >> pk >> msg >> sig;
            SCOPED_TRACE("tcId " + id);
            const Bytes m = msg == "-" ? Bytes() : unhex(msg), s = sig == "-" ? Bytes() : unhex(sig);
            const Bytes a = unhex(pk);
            // Only 64-byte signatures reach the check; shorter or longer ones are refused by size.
            const bool accepted = s.size() == 64 && verify(s, m, a);
            EXPECT_EQ(result == "valid", accepted);
        }
    });
}

namespace {

bool opensslSign(const Bytes &seed, const Bytes &msg, Bytes &sig)
{
    EVP_PKEY *k = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), 32);
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    size_t n = 64;
    sig.assign(64, 0);
    const bool ok = k && ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, k) == 1 &&
                    EVP_DigestSign(ctx, sig.data(), &n, msg.data(), msg.size()) == 1 && n == 64;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(k);
    return ok;
}

}  // namespace

// libcrypto signs random messages with random keys; we give the same signatures and accept
// them, and refuse them after a random change.
TEST(Ed25519, MatchesLibcryptoOnRandomKeysAndMessages)
{
    std::mt19937_64 rng(0xed25519);
    for (int i = 0; i < 100; i++) {
        Bytes seed(32), msg(rng() % 300);
        for (auto &b : seed)
            b = (unsigned char)rng();
        for (auto &b : msg)
            b = (unsigned char)rng();
        SCOPED_TRACE("case " + std::to_string(i) + " seed " + hex(seed));
        Bytes want;
        ASSERT_TRUE(opensslSign(seed, msg, want));
        onEveryCurve25519Path([&] {
            const Bytes pub = publicOf(seed);
            EXPECT_EQ(hex(want), hex(sign(seed, msg)));
            EXPECT_TRUE(verify(want, msg, pub));
            Bytes bad = want;
            bad[rng() % 64] ^= (unsigned char)(1 << (rng() % 8));
            EXPECT_FALSE(verify(bad, msg, pub));
        });
    }
}

// python `cryptography` signs, we verify; we sign, python verifies.
TEST(Ed25519, AgreesWithPythonBothWays)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 is not available";
    std::mt19937_64 rng(8032);
    std::string input;
    std::vector<Bytes> seeds, msgs, sigs;
    for (int i = 0; i < 20; i++) {
        Bytes seed(32), msg(1 + rng() % 100);
        for (auto &b : seed)
            b = (unsigned char)rng();
        for (auto &b : msg)
            b = (unsigned char)rng();
        const Bytes sig = sign(seed, msg);
        input += hex(publicOf(seed)) + " " + hex(msg) + " " + hex(sig) + "\n";
        seeds.push_back(seed);
        msgs.push_back(msg);
    }
    bool ok = false;
    const auto lines = pypeer::runLines(R"PY(
import sys
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey, Ed25519PublicKey
from cryptography.hazmat.primitives import serialization as s
from cryptography.exceptions import InvalidSignature
for line in sys.stdin.read().splitlines():
    pub, msg, sig = (bytes.fromhex(x) for x in line.split())
    try:
        Ed25519PublicKey.from_public_bytes(pub).verify(sig, msg); verdict = 'valid'
    except InvalidSignature:
        verdict = 'invalid'
    k = Ed25519PrivateKey.generate()
    pk = k.public_key().public_bytes(s.Encoding.Raw, s.PublicFormat.Raw)
    print(verdict, pk.hex(), k.sign(msg).hex())
)PY",
                                        input, &ok);
    if (!ok)
        GTEST_SKIP() << "python3 without the cryptography module";
    ASSERT_EQ(seeds.size(), lines.size());
    onEveryCurve25519Path([&] {
        for (size_t i = 0; i < lines.size(); i++) {
            std::istringstream in(lines[i]);
            std::string verdict, pk, sig;
            in >> verdict >> pk >> sig;
            EXPECT_EQ("valid", verdict) << "python refused our signature " << i;
            EXPECT_TRUE(verify(unhex(sig), msgs[i], unhex(pk))) << "we refused python's signature " << i;
        }
    });
}
