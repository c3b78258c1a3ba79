// Host-key signatures and fingerprints for keys made by ssh-keygen, signed by python
// (cryptography): every key type, the algorithm rules, and the fingerprint texts of ssh-keygen -l.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "SshPeer.h"
#include "foundation/StringBuffer.h"
#include "foundation/_ovLogger.h"
#include "net/ssh/SshHostKey.h"
#include "support/TestSupport.h"

namespace {

using testsupport::fromHex;
using Bytes = std::vector<unsigned char>;

// Per line "keyFile sigAlg hHex": prints "blobHex sigBlobHex".
const char *kSigner = R"PY(
import sys, base64
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, rsa, dsa, ed25519, padding, utils
def s(b): return len(b).to_bytes(4, 'big') + b
def mpint(n): return s(n.to_bytes((n.bit_length() + 8) // 8, 'big') if n else b'')
EC = {'nistp256': hashes.SHA256(), 'nistp384': hashes.SHA384(), 'nistp521': hashes.SHA512()}
RSA = {'ssh-rsa': hashes.SHA1(), 'rsa-sha2-256': hashes.SHA256(), 'rsa-sha2-512': hashes.SHA512()}
for line in sys.stdin:
    path, alg, h = line.split()
    h = bytes.fromhex(h)
    k = serialization.load_ssh_private_key(open(path, 'rb').read(), None)
    blob = base64.b64decode(open(path + '.pub').read().split()[1])
    if isinstance(k, ed25519.Ed25519PrivateKey): sig = k.sign(h)
    elif isinstance(k, ec.EllipticCurvePrivateKey):
        r, t = utils.decode_dss_signature(k.sign(h, ec.ECDSA(EC[alg[-8:]])))
        sig = mpint(r) + mpint(t)
    elif isinstance(k, dsa.DSAPrivateKey):
        r, t = utils.decode_dss_signature(k.sign(h, hashes.SHA1()))
        sig = r.to_bytes(20, 'big') + t.to_bytes(20, 'big')
    else: sig = k.sign(h, padding.PKCS1v15(), RSA[alg])
    print(blob.hex(), (s(alg.encode()) + s(sig)).hex())
)PY";

struct KeyFile {
    const char *file;
    const char *keygenArgs;
    SshHostKeyCode alg;
    const char *fingerprintPrefix;  // of the text the transport records
};

const KeyFile kKeys[] = {
    {"rsa", "-t rsa -b 2048", kSshHostKeyRsaSha256, "ssh-rsa 2048 "},
    {"dsa", "-t dsa", kSshHostKeyDss, "ssh-dss 1024 "},
    {"p256", "-t ecdsa -b 256", kSshHostKeyEcdsaP256, "ecdsa-sha2-nistp256 256 "},
    {"p384", "-t ecdsa -b 384", kSshHostKeyEcdsaP384, "ecdsa-sha2-nistp384 384 "},
    {"p521", "-t ecdsa -b 521", kSshHostKeyEcdsaP521, "ecdsa-sha2-nistp521 528 "},
    {"ed25519", "-t ed25519", kSshHostKeyEd25519, "ssh-ed25519 256 "},
};

class SshHostKeyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!testsupport::haveProgram("ssh-keygen") || sshpeer::paramikoPython().empty())
            return;
        s_dir = new testsupport::TempDir;
        for (const KeyFile &k : kKeys) {
            const auto r = testsupport::runCommand("ssh-keygen -q " + std::string(k.keygenArgs) + " -N '' -C t -f '" +
                                                   (s_dir->path() / k.file).string() + "' </dev/null");
            if (r.exitCode != 0) {
                delete s_dir;
                s_dir = nullptr;
                return;
            }
        }
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override
    {
        if (!s_dir)
            GTEST_SKIP() << "ssh-keygen or python3 with cryptography missing";
    }
    static std::string path(const char *file) { return (s_dir->path() / file).string(); }
    // (blob, signature blob) per request "file alg".
    static std::vector<std::pair<Bytes, Bytes>> sign(const std::vector<std::pair<const char *, const char *>> &reqs,
                                                     const Bytes &h)
    {
        std::ostringstream in;
        for (const auto &r : reqs)
            in << path(r.first) << ' ' << r.second << ' ' << testsupport::toHex(h.data(), h.size()) << '\n';
        bool ok = false;
        const auto lines = sshpeer::runPython(kSigner, in.str(), &ok);
        std::vector<std::pair<Bytes, Bytes>> out;
        for (size_t i = 0; ok && i < reqs.size() && i < lines.size(); ++i) {
            std::istringstream f(lines[i]);
            std::string blob, sig;
            f >> blob >> sig;
            out.emplace_back(fromHex(blob), fromHex(sig));
        }
        return out;
    }
    static testsupport::TempDir *s_dir;
};
testsupport::TempDir *SshHostKeyTest::s_dir = nullptr;

TEST_F(SshHostKeyTest, EveryKeyTypeVerifiesAndPrintsItsFingerprints)
{
    const Bytes h = testsupport::randomBytes(32, 7);
    std::vector<std::pair<const char *, const char *>> reqs;
    for (const KeyFile &k : kKeys)
        reqs.emplace_back(k.file, sshHostKeyByCode(k.alg)->name);
    const auto signed_ = sign(reqs, h);
    ASSERT_EQ(signed_.size(), reqs.size());
    for (size_t i = 0; i < reqs.size(); ++i) {
        const KeyFile &k = kKeys[i];
        SCOPED_TRACE(k.file);
        const auto &[blob, sig] = signed_[i];
        _ovLogger log;
        orvane::StringBuffer fp, session;
        ASSERT_TRUE(sshVerifyHostKey(k.alg, blob, sig, h, fp, &session, log)) << testsupport::logText(log);
        const std::string text = fp.getString();
        EXPECT_EQ(text.substr(0, std::string(k.fingerprintPrefix).size()), k.fingerprintPrefix);
        const std::string md5 = sshFingerprint(blob, SshFingerprintHash::Md5);
        EXPECT_EQ(text.substr(text.rfind(' ') + 1), md5.substr(4)) << "the recorded text carries the MD5 pairs";
        EXPECT_EQ(text.size() - text.rfind(' ') - 1, 47u);
        EXPECT_NE(std::string(session.getString()).find(" host key signature verified\r\n"), std::string::npos);

        for (const char *e : {"md5", "sha256"}) {
            const auto r = testsupport::runCommand("ssh-keygen -l -E " + std::string(e) + " -f '" + path(k.file) +
                                                   ".pub'");
            ASSERT_EQ(r.exitCode, 0);
            std::istringstream f(r.out);
            std::string bits, print;
            f >> bits >> print;
            EXPECT_EQ(print, sshFingerprint(blob, e[0] == 'm' ? SshFingerprintHash::Md5 : SshFingerprintHash::Sha256));
        }

        // One bit off anywhere in the signature, or another H, is refused.
        Bytes bad = sig;
        bad[bad.size() - 5] ^= 0x10;
        _ovLogger log2;
        EXPECT_FALSE(sshVerifyHostKey(k.alg, blob, bad, h, fp, nullptr, log2));
        EXPECT_NE(testsupport::logText(log2).find("host key signature verification failure"), std::string::npos);
        Bytes otherH = h;
        otherH[0] ^= 1;
        EXPECT_FALSE(sshVerifyHostKey(k.alg, blob, sig, otherH, fp, nullptr, log2));
    }
}

TEST_F(SshHostKeyTest, TheNegotiatedAlgorithmDecides)
{
    const Bytes h = testsupport::randomBytes(20, 9);
    const auto s = sign({{"rsa", "ssh-rsa"}, {"rsa", "rsa-sha2-512"}, {"p256", "ecdsa-sha2-nistp256"}}, h);
    ASSERT_EQ(s.size(), 3u);
    struct Case {
        const char *name;
        SshHostKeyCode alg;
        size_t signature;
        bool ok;
        const char *logged;
    } cases[] = {
        {"ssh-rsa as negotiated", kSshHostKeyRsa, 0, true, "RSA host key signature verification success."},
        {"rsa-sha2-512 as negotiated", kSshHostKeyRsaSha512, 1, true, "hostKeyAlg"},
        {"ssh-rsa signature under rsa-sha2-512", kSshHostKeyRsaSha512, 0, false,
         "The signature's algorithm is not the negotiated host-key algorithm."},
        {"rsa-sha2-512 signature under ssh-rsa", kSshHostKeyRsa, 1, false,
         "The signature's algorithm is not the negotiated host-key algorithm."},
        {"rsa key under ed25519", kSshHostKeyEd25519, 1, false, "The host key is not of the negotiated algorithm."},
        {"p256 key under p384", kSshHostKeyEcdsaP384, 2, false, "The host key is not of the negotiated algorithm."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        _ovLogger log;
        log.m_verbose = true;
        orvane::StringBuffer fp;
        EXPECT_EQ(sshVerifyHostKey(c.alg, s[c.signature].first, s[c.signature].second, h, fp, nullptr, log), c.ok);
        EXPECT_NE(testsupport::logText(log).find(c.logged), std::string::npos) << testsupport::logText(log);
    }
}

TEST_F(SshHostKeyTest, MalformedSignatureBlobs)
{
    const Bytes h = testsupport::randomBytes(32, 11);
    const auto s = sign({{"ed25519", "ssh-ed25519"}, {"p521", "ecdsa-sha2-nistp521"}}, h);
    ASSERT_EQ(s.size(), 2u);
    auto withSig = [](const char *name, const Bytes &sig) {
        return sshpeer::cat({sshpeer::sshString(std::string(name)), sshpeer::sshString(sig)});
    };
    const Bytes edSig(s[0].second.end() - 64, s[0].second.end());
    const Bytes ecInner(s[1].second.begin() + 4 + 19 + 4, s[1].second.end());
    // r with a redundant leading zero is the same number: accepted.
    const uint32_t rLen = (ecInner[0] << 24) | (ecInner[1] << 16) | (ecInner[2] << 8) | ecInner[3];
    const Bytes padded = sshpeer::cat({sshpeer::sshString(sshpeer::cat({Bytes{0}, Bytes(ecInner.begin() + 4,
                                                                                      ecInner.begin() + 4 + rLen)})),
                                       Bytes(ecInner.begin() + 4 + rLen, ecInner.end())});
    const Bytes trailing = sshpeer::cat({s[0].second, Bytes{0}});
    struct Case {
        const char *name;
        SshHostKeyCode alg;
        const Bytes *blob;
        Bytes sig;
        bool ok;
    } cases[] = {
        {"ed25519 of 63 bytes", kSshHostKeyEd25519, &s[0].first, withSig("ssh-ed25519", Bytes(edSig.begin(), edSig.end() - 1)), false},
        {"ed25519 as sent", kSshHostKeyEd25519, &s[0].first, withSig("ssh-ed25519", edSig), true},
        {"bytes after the blob", kSshHostKeyEd25519, &s[0].first, trailing, false},
        {"p521 with a padded r", kSshHostKeyEcdsaP521, &s[1].first, withSig("ecdsa-sha2-nistp521", padded), true},
        {"p521 signature truncated", kSshHostKeyEcdsaP521, &s[1].first,
         withSig("ecdsa-sha2-nistp521", Bytes(ecInner.begin(), ecInner.end() - 1)), false},
        {"empty signature", kSshHostKeyEcdsaP521, &s[1].first, withSig("ecdsa-sha2-nistp521", {}), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogNull log;
        orvane::StringBuffer fp;
        EXPECT_EQ(sshVerifyHostKey(c.alg, *c.blob, c.sig, h, fp, nullptr, log), c.ok);
        // Ed25519 records its text only for a valid signature.
        if (c.alg == kSshHostKeyEd25519) {
            EXPECT_EQ(fp.length() != 0, c.ok);
        }
    }
}

}  // namespace

namespace {

using Fields = std::vector<Bytes>;

// The strings of a blob, in order.
Fields fieldsOf(const Bytes &blob)
{
    Fields out;
    for (size_t at = 0; at + 4 <= blob.size();) {
        const size_t n = (size_t(blob[at]) << 24) | (blob[at + 1] << 16) | (blob[at + 2] << 8) | blob[at + 3];
        out.emplace_back(blob.begin() + at + 4, blob.begin() + at + 4 + n);
        at += 4 + n;
    }
    return out;
}

Bytes blobOf(const Fields &f)
{
    Bytes out;
    for (const Bytes &v : f)
        out = sshpeer::cat({out, sshpeer::sshString(v)});
    return out;
}

Bytes text(const char *s) { return Bytes(s, s + std::strlen(s)); }

}  // namespace

// Every step of the decoding and the checks logs its own text, driven through the public path on
// blobs taken apart and rebuilt here.
TEST_F(SshHostKeyTest, EachStepLogsItsText)
{
    const Bytes h = testsupport::randomBytes(32, 13);
    const auto s = sign({{"dsa", "ssh-dss"},
                         {"p256", "ecdsa-sha2-nistp256"},
                         {"p521", "ecdsa-sha2-nistp521"},
                         {"ed25519", "ssh-ed25519"},
                         {"rsa", "rsa-sha2-256"}},
                        h);
    ASSERT_EQ(s.size(), 5u);
    const auto &[dsaBlob, dsaSig] = s[0];
    const auto &[p256Blob, p256Sig] = s[1];
    const auto &[p521Blob, p521Sig] = s[2];
    const auto &[edBlob, edSig] = s[3];
    const auto &[rsaBlob, rsaSig] = s[4];
    auto flipped = [](Bytes b, size_t fromEnd) {
        b[b.size() - fromEnd] ^= 0x01;
        return b;
    };

    // DSA: a q with its top bit set and no leading zero reads as negative.
    Fields dsa = fieldsOf(dsaBlob);
    ASSERT_EQ(dsa.size(), 5u);
    Fields negativeQ = dsa;
    while (!negativeQ[2].empty() && negativeQ[2][0] == 0)
        negativeQ[2].erase(negativeQ[2].begin());
    ASSERT_TRUE(negativeQ[2][0] & 0x80);
    const Fields tinyDomain = {text("ssh-dss"), {5}, {3}, {2}, {4}};

    // ECDSA: a point off its curve; the wrong curve name; r given with a redundant zero byte.
    Fields p256 = fieldsOf(p256Blob);
    ASSERT_EQ(p256.size(), 3u);
    Fields offCurve = p256;
    offCurve[2].back() ^= 0x01;
    Fields wrongCurve = p256;
    wrongCurve[1] = text("nistp384");
    const Fields p521Sig2 = fieldsOf(p521Sig);
    Fields rs = fieldsOf(p521Sig2[1]);
    ASSERT_EQ(rs.size(), 2u);
    while (rs[0].size() < 66)
        rs[0].insert(rs[0].begin(), 0);
    const Bytes r66 = blobOf({p521Sig2[0], blobOf(rs)});
    rs[0].insert(rs[0].begin(), 0);
    const Bytes r67 = blobOf({p521Sig2[0], blobOf(rs)});
    Fields p256Rs = fieldsOf(fieldsOf(p256Sig)[1]);
    const Bytes emptyR = blobOf({text("ecdsa-sha2-nistp256"), blobOf({{}, p256Rs[1]})});

    const Bytes edRaw = fieldsOf(edSig)[1];
    const Bytes edShort = blobOf({text("ssh-ed25519"), Bytes(edRaw.begin() + 1, edRaw.end())});
    Fields rsa = fieldsOf(rsaBlob);
    Fields negativeN = rsa;
    negativeN[2].erase(negativeN[2].begin());  // the modulus's top bit now reads as a sign

    struct Case {
        const char *name;
        SshHostKeyCode alg;
        Bytes blob, sig;
        bool ok;
        bool fingerprint;  // recorded, whatever the signature
        std::vector<std::string> logged, notLogged;
    } cases[] = {
        {"dss empty", kSshHostKeyDss, {}, dsaSig, false, false,
         {"hostKeyAlg: ssh-dss", "DSS key is 0-length", "Failed to parse DSS host key"}, {}},
        {"dss type cut", kSshHostKeyDss, {0, 0, 0}, dsaSig, false, false,
         {"Failed to decode DSS key from binary string.", "Failed to parse DSS host key"}, {}},
        {"dss negative q", kSshHostKeyDss, blobOf(negativeQ), dsaSig, false, false,
         {"Failed to get DSS key component values."}, {"pNumBits"}},
        {"dss numbers no key has", kSshHostKeyDss, blobOf(tinyDomain), dsaSig, false, false,
         {"pNumBits: 8", "Failed to convert DSS key component values.", "Failed to parse DSS host key"}, {}},
        {"dss key under ssh-rsa", kSshHostKeyRsa, dsaBlob, dsaSig, false, false,
         {"The host key is not of the negotiated algorithm.", "Failed to parse RSA host key"}, {}},
        {"dss verified", kSshHostKeyDss, dsaBlob, dsaSig, true, true,
         {"pNumBits: 1032", "qNumBits: 168", "gNumBits: ", "yNumBits: ", "DSS host key signature verification success"},
         {}},
        {"dss bad signature", kSshHostKeyDss, dsaBlob, flipped(dsaSig, 3), false, true,
         {"DSS host key signature verification failure"}, {"success"}},

        {"ecdsa empty", kSshHostKeyEcdsaP256, {}, p256Sig, false, false,
         {"hostKeyAlg: ecdsa-sha2-nistp256", "ECC key is 0-length", "Failed to parse ECDSA host key"}, {}},
        {"ecdsa type cut", kSshHostKeyEcdsaP256, {0, 0, 1, 0, 'e'}, p256Sig, false, false,
         {"Failed to decode ECC key from binary string.", "Failed to parse ECDSA host key"}, {}},
        {"ecdsa wrong curve name", kSshHostKeyEcdsaP256, blobOf(wrongCurve), p256Sig, false, false,
         {"curveName: nistp384", "The host key is not of the negotiated algorithm."}, {}},
        {"ecdsa verified", kSshHostKeyEcdsaP256, p256Blob, p256Sig, true, true,
         {"curveName: nistp256", "eccVerifySig", "r_len: ", "s_len: ", "ecdsaSigValid: True",
          "ECDSA host key signature verification success"},
         {}},
        {"ecdsa bad signature", kSshHostKeyEcdsaP256, p256Blob, flipped(p256Sig, 2), false, true,
         {"ecdsaSigValid: False", "ECDSA host key signature verification failure"}, {}},
        // Refused as the key is decoded, so no fingerprint and no signature check.
        {"ecdsa point off its curve", kSshHostKeyEcdsaP256, blobOf(offCurve), p256Sig, false, false,
         {"ECC public key is not a point of its curve.", "Failed to parse ECDSA host key"},
         {"ecdsaSigValid", "eccVerifySig"}},
        {"ecdsa empty r", kSshHostKeyEcdsaP256, p256Blob, emptyR, false, true,
         {"r_len: 0", "ECDSA host key signature verification failure"}, {"ecdsaSigValid"}},
        {"p521 r of 66 bytes", kSshHostKeyEcdsaP521, p521Blob, r66, true, true, {"r_len: 66", "ecdsaSigValid: True"}, {}},
        {"p521 r of 67 bytes", kSshHostKeyEcdsaP521, p521Blob, r67, true, true, {"r_len: 67", "ecdsaSigValid: True"}, {}},

        {"ed25519 verified", kSshHostKeyEd25519, edBlob, edSig, true, true,
         {"SSH_HOSTKEY_ED25519 ...", "m_hostKey: ", "m_sigH: ", "ed25519VerifyHostKey", "keyType: ssh-ed25519",
          "keyLen: 32", "sigName: ssh-ed25519", "sigLen: 64", "ED25519 host key signature verification success"},
         {}},
        {"ed25519 bad signature", kSshHostKeyEd25519, edBlob, flipped(edSig, 40), false, false,
         {"ed25519 host key failed to verify.", "ED25519 host key signature verification failure"}, {}},
        {"ed25519 of 63 bytes", kSshHostKeyEd25519, edBlob, edShort, false, false,
         {"sigLen: 63", "ED25519 host key signature verification failure"}, {"ed25519 host key failed to verify."}},

        {"rsa verified", kSshHostKeyRsaSha256, rsaBlob, rsaSig, true, true,
         {"hostKeyAlg: ssh-rsa", "rsaHostKeyVerify", "alg: rsa-sha2-256", "hostKeyNumBits: 2048",
          "RSA host key signature verification success."},
         {}},
        {"rsa negative modulus", kSshHostKeyRsaSha256, blobOf(negativeN), rsaSig, false, false,
         {"Failed to parse RSA host key"}, {}},
        {"rsa empty signature", kSshHostKeyRsaSha256, rsaBlob, blobOf({text("rsa-sha2-256"), {}}), false, true,
         {"alg: rsa-sha2-256", "RSA host key signature verification failure."}, {"hostKeyNumBits"}},
        {"rsa bad signature", kSshHostKeyRsaSha256, rsaBlob, flipped(rsaSig, 9), false, true,
         {"RSA host key signature verification failure."}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        _ovLogger log;
        log.m_verbose = true;
        orvane::StringBuffer fp, session;
        EXPECT_EQ(sshVerifyHostKey(c.alg, c.blob, c.sig, h, fp, &session, log), c.ok);
        const std::string text = testsupport::logText(log);
        for (const std::string &line : c.logged)
            EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
        for (const std::string &line : c.notLogged)
            EXPECT_EQ(text.find(line), std::string::npos) << line << "\n" << text;
        EXPECT_EQ(fp.length() != 0, c.fingerprint) << fp.getString();
        const std::string sessionText = session.getString();
        EXPECT_EQ(sessionText.find(" host key signature verified\r\n") != std::string::npos, c.ok) << sessionText;
    }
}
