// What an RSA key and an RSA input must be before anything is done with them: keys whose
// numbers do not make a key are refused at load, signatures and ciphertexts are exactly the
// modulus length, PSS fits SHA-512 on 1024-bit keys, and a private result that fails its check
// with e never leaves. Also the signature interface against openssl both ways.
#include <gtest/gtest.h>

#include <sstream>

#include "RsaTestKeys.h"
#include "crypto/hash/HashRegistry.h"
#include "crypto/random/RandomSource.h"
#include "foundation/LogBase.h"
#include "foundation/_ovLogger.h"
#include "pk/RsaOps.h"
#include "pk/RsaPadding.h"
#include "pk/RsaSignatureKeys.h"
#include "pk/RsaVerify.h"
#include "support/PythonPeer.h"
#include "support/TestSupport.h"

using namespace rsatest;
namespace fs = std::filesystem;

namespace {

#define NEED_KEY(k, bits)                                                                                              \
    const KeyFiles *k = testKey(bits);                                                                                 \
    if (!k)                                                                                                            \
        GTEST_SKIP() << "openssl is needed to make the test keys";

fs::path writeScratch(const std::string &name, const Bytes &b)
{
    const fs::path p = scratchDir() / name;
    testsupport::writeFileBytes(p, b.data(), b.size());
    return p;
}

Bytes digest(const Bytes &msg, int id)
{
    DataBuffer out;
    hashBytesToBuffer(msg.data(), (uint32_t)msg.size(), id, out);
    return toBytes(out);
}

std::span<const unsigned char> view(const DataBuffer &b) { return {b.getData(), b.getSize()}; }

struct KeyCase {
    std::string name;
    Bytes der;
    bool loads = false;
};

// Python derives, from the openssl test key, DER keys whose numbers are broken in one way each
// (written with a DER encoder of its own, since key libraries refuse to write them).
std::vector<KeyCase> brokenKeys(const KeyFiles &k, bool *ok)
{
    const char *script = R"PY(
import sys
from cryptography.hazmat.primitives.serialization import load_pem_private_key
key = load_pem_private_key(open(sys.stdin.read().strip(), "rb").read(), None)
pn = key.private_numbers(); n, e = pn.public_numbers.n, pn.public_numbers.e
p, q, d = pn.p, pn.q, pn.d
def integer(v):
    b = v.to_bytes(v.bit_length() // 8 + 1, "big")
    return tlv(2, b)
def tlv(t, b):
    n = len(b)
    if n < 128: l = bytes([n])
    else:
        lb = n.to_bytes((n.bit_length() + 7) // 8, "big"); l = bytes([0x80 | len(lb)]) + lb
    return bytes([t]) + l + b
def priv(n, e, d, p, q, dp, dq, qi):
    return tlv(0x30, b"".join(integer(v) for v in (0, n, e, d, p, q, dp, dq, qi)))
def good(p, q, e):
    n = p * q; lam = (p - 1) * (q - 1)
    d = pow(e, -1, lam)
    return priv(n, e, d, p, q, d % (p - 1), d % (q - 1), pow(q, -1, p))
pub = lambda n, e: tlv(0x30, integer(n) + integer(e))
cases = [
    ("the key as it is", good(p, q, e), 1),
    ("public key", pub(n, e), 1),
    ("e = 3", good(p, q, 3) if (p - 1) % 3 and (q - 1) % 3 else good(p, q, e), 1),
    ("public e = 1", pub(n, 1), 0),
    ("public e = 2", pub(n, 2), 0),
    ("public e = 0", pub(n, 0), 0),
    ("public e = n", pub(n, n), 0),
    ("public even n", pub(n + 1, e), 0),
    ("private e = 1", priv(n, 1, 1, p, q, 1, 1, pow(q, -1, p)), 0),
    ("private e = 2", priv(n, 2, d, p, q, pn.dmp1, pn.dmq1, pn.iqmp), 0),
    ("p = q", priv(p * p, e, d, p, p, pn.dmp1, pn.dmp1, 1), 0),
    ("d plus 2", priv(n, e, d + 2, p, q, pn.dmp1, pn.dmq1, pn.iqmp), 0),
    ("dP plus 2", priv(n, e, d, p, q, pn.dmp1 + 2, pn.dmq1, pn.iqmp), 0),
    ("qInv plus 1", priv(n, e, d, p, q, pn.dmp1, pn.dmq1, pn.iqmp + 1), 0),
    ("n of other primes", priv(n + 2, e, d, p, q, pn.dmp1, pn.dmq1, pn.iqmp), 0),
    ("p and q swapped without a new qInv", priv(n, e, d, q, p, pn.dmq1, pn.dmp1, pn.iqmp), 0),
]
for name, der, loads in cases:
    print(name.replace(" ", "_"), der.hex(), loads)
)PY";
    std::vector<KeyCase> out;
    for (const std::string &line : pypeer::runLines(script, k.pkcs8Pem.string(), ok)) {
        std::istringstream in(line);
        KeyCase c;
        std::string hex;
        int loads = 0;
        in >> c.name >> hex >> loads;
        c.der = hexBytes(hex);
        c.loads = loads != 0;
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace

TEST(RsaKeyChecks, KeysWhoseNumbersDoNotMakeAKeyAreRefused)
{
    NEED_KEY(k, 1024);
    bool ok = false;
    const std::vector<KeyCase> cases = brokenKeys(*k, &ok);
    if (!ok)
        GTEST_SKIP() << "python3 with cryptography is needed";
    ASSERT_GE(cases.size(), 10u);
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.name);
        rsa_key key;
        _ovLogger log;
        DataBuffer der;
        der.append(c.der.data(), (uint32_t)c.der.size());
        EXPECT_EQ(key.loadRsaDer(der, log), c.loads) << testsupport::logText(log);
        if (!c.loads) {
            // Nothing of the refused key stays behind.
            EXPECT_FALSE(key.isPrivate());
            EXPECT_TRUE(key.modulus().isZero());
        }
    }
}

TEST(RsaKeyChecks, APrivateResultThatFailsItsCheckNeverLeaves)
{
    // A "prime" that is the product of two primes: every congruence the loader checks holds, but
    // the half modulo p is wrong, and a signature wrong in one half gives the other factor away.
    bool ok = false;
    const auto lines = pypeer::runLines(R"PY(
import sys
from cryptography.hazmat.primitives.asymmetric import rsa
from math import gcd
e = 65537
ps = [k.private_numbers() for k in (rsa.generate_private_key(public_exponent=e, key_size=1024) for _ in range(2))]
a, b = ps[0].p, ps[0].q
p = a * b
q = ps[1].p
assert gcd(e, p - 1) == 1
lam = (p - 1) * (q - 1) // gcd(p - 1, q - 1)
d = pow(e, -1, lam)
n = p * q
def integer(v):
    bb = v.to_bytes(v.bit_length() // 8 + 1, "big"); return tlv(2, bb)
def tlv(t, bb):
    m = len(bb)
    if m < 128: l = bytes([m])
    else:
        lb = m.to_bytes((m.bit_length() + 7) // 8, "big"); l = bytes([0x80 | len(lb)]) + lb
    return bytes([t]) + l + bb
der = tlv(0x30, b"".join(integer(v) for v in (0, n, e, d, p, q, d % (p - 1), d % (q - 1), pow(q, -1, p))))
print(der.hex())
)PY",
                                        "", &ok);
    if (!ok || lines.size() != 1)
        GTEST_SKIP() << "python3 with cryptography is needed";
    rsa_key key;
    LogNull quiet;
    const Bytes derBytes = hexBytes(lines[0]);
    DataBuffer der;
    der.append(derBytes.data(), (uint32_t)derBytes.size());
    ASSERT_TRUE(key.loadRsaDer(der, quiet));
    const Bytes hash(32, 0x61);
    for (bool portable : {false, true}) {
        SCOPED_TRACE(portable ? "mp_int path" : "64-bit engine");
        rsaForcePortableArithmetic(portable);
        DataBuffer sig;
        _ovLogger log;
        EXPECT_FALSE(padAndSignHash(hash.data(), 32, kRsaPadPkcs15, kHashSha256, -1, key, kRsaPrivate, true, sig, log));
        EXPECT_NE(testsupport::logText(log).find("RSA private operation failed its check with the public exponent"),
                  std::string::npos);
        // What the caller holds is k zero bytes, never the faulty signature.
        for (uint32_t i = 0; i < sig.getSize(); i++)
            ASSERT_EQ(sig.getData()[i], 0) << i;
    }
    rsaForcePortableArithmetic(false);
}

TEST(RsaKeyChecks, SignaturesMustHaveTheModulusLength)
{
    NEED_KEY(k, 1024);
    rsa_key key;
    ASSERT_TRUE(loadKey(k->pkcs8Der, key));
    LogNull log;
    // A signature whose first byte is zero: it is also the number of its 127-byte tail.
    Bytes hash, sig;
    for (uint32_t i = 0; i < 4000 && (sig.empty() || sig[0] != 0); i++) {
        hash = digest(testsupport::randomBytes(16, i), kHashSha256);
        DataBuffer s;
        ASSERT_TRUE(padAndSignHash(hash.data(), 32, kRsaPadPkcs15, kHashSha256, -1, key, kRsaPrivate, true, s, log));
        sig = toBytes(s);
    }
    ASSERT_EQ(sig[0], 0) << "no signature with a leading zero byte among 4000";
    ASSERT_EQ(sig.size(), 128u);
    const Bytes tail(sig.begin() + 1, sig.end());
    Bytes longer = sig;
    longer.insert(longer.begin(), 0);
    const auto pub = RsaPublicKey::create(key, log);
    ASSERT_TRUE(pub);
    SigParams params;
    params.hashId = kHashSha256;
    struct Form {
        const char *name;
        const Bytes &bytes;
        VerifyResult expected;
    };
    const Form forms[] = {{"k bytes", sig, VerifyResult::Valid},
                          {"leading zero dropped", tail, VerifyResult::Invalid},
                          {"zero put in front", longer, VerifyResult::Invalid}};
    for (const Form &f : forms) {
        SCOPED_TRACE(f.name);
        const auto len = (uint32_t)f.bytes.size();
        EXPECT_EQ(verifyHashDefaults(f.bytes.data(), len, hash.data(), 32, kHashSha256, kRsaPadPkcs15, kHashSha256, key,
                                     kRsaPublic, log),
                  f.expected);
        EXPECT_EQ(verifyHashSsh(f.bytes.data(), len, hash.data(), 32, key, log), f.expected);
        EXPECT_EQ(pub->verifyDigest(params, hash, f.bytes, log), f.expected);
    }
    // The same for PSS, and for the raw TLS form.
    Bytes pssSig;
    for (uint32_t i = 0; i < 4000 && (pssSig.empty() || pssSig[0] != 0); i++) {
        DataBuffer s;
        ASSERT_TRUE(padAndSignHash(hash.data(), 32, kRsaPadPss, kHashSha256, 32, key, kRsaPrivate, true, s, log));
        pssSig = toBytes(s);
    }
    ASSERT_EQ(pssSig[0], 0);
    EXPECT_EQ(verifyRsaPss(pssSig.data(), 128, hash.data(), 32, kHashSha256, kHashSha256, key, log),
              VerifyResult::Valid);
    EXPECT_EQ(verifyRsaPss(pssSig.data() + 1, 127, hash.data(), 32, kHashSha256, kHashSha256, key, log),
              VerifyResult::Invalid);
    Bytes sslSig;
    for (uint32_t i = 0; i < 4000 && (sslSig.empty() || sslSig[0] != 0); i++) {
        Bytes d = testsupport::randomBytes(36, 1000 + i);
        DataBuffer s;
        ASSERT_TRUE(signSslSig(d.data(), 36, key, s, log));
        if (s.getData()[0] == 0) {
            EXPECT_EQ(verifySslSig(s.getData(), 128, d.data(), 36, key, log), VerifyResult::Valid);
            EXPECT_EQ(verifySslSig(s.getData() + 1, 127, d.data(), 36, key, log), VerifyResult::Invalid);
            sslSig = toBytes(s);
        }
    }
    EXPECT_FALSE(sslSig.empty());
}

TEST(RsaKeyChecks, PssFitsSha512OnThousandBitKeys)
{
    // emLen 128, hLen 64: room for salts up to 62 bytes (emLen >= hLen + sLen + 2).
    NEED_KEY(k, 1024);
    rsa_key key;
    ASSERT_TRUE(loadKey(k->pkcs8Der, key));
    const Bytes msg = testsupport::randomBytes(50, 64);
    const fs::path msgFile = writeScratch("pss512.bin", msg);
    const Bytes hash = digest(msg, kHashSha512);
    LogNull quiet;
    const auto pub = RsaPublicKey::create(key, quiet);
    ASSERT_TRUE(pub);
    for (int salt : {0, 20, 62}) {
        SCOPED_TRACE(salt);
        std::string peerSig;
        ASSERT_TRUE(openssl("dgst -sha512 -sign " + k->pkcs8Pem.string() +
                                " -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:" + std::to_string(salt) + " " +
                                msgFile.string(),
                            &peerSig));
        const Bytes sig(peerSig.begin(), peerSig.end());
        _ovLogger log;
        EXPECT_EQ(verifyRsaPss(sig.data(), (uint32_t)sig.size(), hash.data(), 64, kHashSha512, kHashSha512, key, log),
                  VerifyResult::Valid)
            << testsupport::logText(log);
        SigParams params;
        params.hashId = kHashSha512;
        params.padding = SigPadding::Pss;
        params.saltLen = salt;
        EXPECT_EQ(pub->verifyMessage(params, msg, sig, log), VerifyResult::Valid);
        params.saltLen = salt + 1;
        EXPECT_EQ(pub->verifyMessage(params, msg, sig, log), VerifyResult::Invalid);
    }
    // Ours, with the default salt (capped at the room), checked by openssl.
    DataBuffer sig;
    LogNull log;
    ASSERT_TRUE(padAndSignHash(hash.data(), 64, kRsaPadPss, kHashSha512, -1, key, kRsaPrivate, true, sig, log));
    const fs::path sigFile = writeScratch("pss512.sig", toBytes(sig));
    EXPECT_TRUE(openssl("dgst -sha512 -verify " + k->spkiPem.string() +
                        " -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:62 -signature " + sigFile.string() +
                        " " + msgFile.string()));
    EXPECT_EQ(pssSaltLength(kHashSha512, 1024), 62u);
    EXPECT_EQ(pssSaltLength(kHashSha256, 2048), 32u);
    // A negative room reads as a large unsigned one: the hash length.
    EXPECT_EQ(pssSaltLength(kHashSha512, 512), 64u);
}

TEST(RsaKeyChecks, EncryptionPaddingFailsWithAFailingRandomSource)
{
    NEED_KEY(k, 1024);
    rsa_key key;
    ASSERT_TRUE(loadKey(k->pkcs8Der, key));
    const Bytes msg = {1, 2, 3};
    for (int padding : {kRsaPadPkcs15, kRsaPadOaep}) {
        SCOPED_TRACE(padding);
        DataBuffer block, ct;
        _ovLogger log;
        randomSourceFailForTests(true);
        const bool encoded = padding == kRsaPadPkcs15 ? Pkcs1_5_encode(msg.data(), 3, 2, 1024, block, log)
                                                      : oaep_encode(msg.data(), 3, nullptr, 0, 1024, kHashSha256,
                                                                    kHashSha256, block, log);
        const bool encrypted = rsaEncryptWithPadding(msg.data(), 3, nullptr, 0, kHashSha256, kHashSha256, padding, key,
                                                     kRsaPublic, true, ct, log);
        randomSourceFailForTests(false);
        EXPECT_FALSE(encoded);
        EXPECT_FALSE(encrypted);
        EXPECT_EQ(ct.getSize(), 0u);
    }
    // PSS salts come from the same source.
    randomSourceFailForTests(true);
    DataBuffer sig;
    LogNull log;
    const Bytes hash(32, 1);
    const bool signedPss = padAndSignHash(hash.data(), 32, kRsaPadPss, kHashSha256, 32, key, kRsaPrivate, true, sig, log);
    randomSourceFailForTests(false);
    EXPECT_FALSE(signedPss);
}

TEST(RsaKeyChecks, SignatureInterfaceAgainstOpenssl)
{
    NEED_KEY(k, 2048);
    rsa_key key;
    ASSERT_TRUE(loadKey(k->pkcs8Der, key));
    LogNull log;
    const auto signer = RsaPrivateKey::create(key, log);
    ASSERT_TRUE(signer);
    const auto verifier = signer->publicKey();
    ASSERT_TRUE(verifier);
    EXPECT_EQ(verifier->algorithm(), PkAlgorithm::Rsa);
    EXPECT_EQ(verifier->bits(), 2048);
    const Bytes msg = testsupport::randomBytes(90, 21);
    const fs::path msgFile = writeScratch("iface.bin", msg);
    struct Case {
        const char *name;
        SigParams params;
        std::string opts;  // openssl dgst options
    };
    auto pss = [](int hash, int salt) {
        SigParams p;
        p.hashId = hash;
        p.padding = SigPadding::Pss;
        p.saltLen = salt;
        return p;
    };
    auto pkcs1 = [](int hash) {
        SigParams p;
        p.hashId = hash;
        return p;
    };
    const Case cases[] = {
        {"PKCS#1 v1.5 SHA-256", pkcs1(kHashSha256), "-sha256"},
        {"PKCS#1 v1.5 SHA-384", pkcs1(kHashSha384), "-sha384"},
        {"PSS SHA-256 salt 32", pss(kHashSha256, 32),
         "-sha256 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32"},
        {"PSS SHA-512 salt 64", pss(kHashSha512, 64),
         "-sha512 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:64"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DataBuffer sig;
        ASSERT_TRUE(signer->signMessage(c.params, msg, sig, log));
        ASSERT_EQ(sig.getSize(), 256u);
        const fs::path sigFile = writeScratch("iface.sig", toBytes(sig));
        EXPECT_TRUE(openssl("dgst " + c.opts + " -verify " + k->spkiPem.string() + " -signature " + sigFile.string() +
                            " " + msgFile.string()));
        std::string peer;
        ASSERT_TRUE(openssl("dgst " + c.opts + " -sign " + k->pkcs8Pem.string() + " " + msgFile.string(), &peer));
        const Bytes peerSig(peer.begin(), peer.end());
        EXPECT_EQ(verifier->verifyMessage(c.params, msg, peerSig, log), VerifyResult::Valid);
        Bytes other = msg;
        other[0] ^= 1;
        EXPECT_EQ(verifier->verifyMessage(c.params, other, peerSig, log), VerifyResult::Invalid);
    }
    // The TLS 1.0/1.1 form: the 36-byte MD5 and SHA-1 pair under block type 1, no DigestInfo.
    const Bytes pair = testsupport::randomBytes(36, 5);
    SigParams tls;
    tls.hashId = kHashSslShaMd5;
    DataBuffer tlsSig, sslSig;
    ASSERT_TRUE(signer->signDigest(tls, pair, tlsSig, log));
    ASSERT_TRUE(signSslSig(pair.data(), 36, key, sslSig, log));
    EXPECT_EQ(hexOf(toBytes(tlsSig)), hexOf(toBytes(sslSig)));
    EXPECT_EQ(verifier->verifyDigest(tls, pair, view(tlsSig), log), VerifyResult::Valid);
    // Parameters the key cannot use are errors, not verdicts.
    struct Bad {
        const char *name;
        SigParams params;
        size_t digestLen;
    };
    SigParams unknownHash = pkcs1(kHashHaval);
    SigParams otherMgf = pss(kHashSha256, 32);
    otherMgf.mgfHashId = kHashSha1;
    const Bad bad[] = {{"digest of the wrong length", pkcs1(kHashSha256), 20},
                       {"hash without a digest", unknownHash, 16},
                       {"PSS digest of the wrong length", pss(kHashSha256, 32), 48}};
    const Bytes sig(256, 1);
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.name);
        const Bytes d(b.digestLen, 7);
        EXPECT_EQ(verifier->verifyDigest(b.params, d, sig, log), VerifyResult::Error);
        DataBuffer out;
        EXPECT_FALSE(signer->signDigest(b.params, d, out, log));
        EXPECT_EQ(out.getSize(), 0u);
    }
    DataBuffer out;
    EXPECT_FALSE(signer->signDigest(otherMgf, Bytes(32, 1), out, log));
    // A public key signs nothing.
    rsa_key pubOnly;
    ASSERT_TRUE(loadKey(k->spkiDer, pubOnly));
    EXPECT_FALSE(RsaPrivateKey::create(pubOnly, log));
}
