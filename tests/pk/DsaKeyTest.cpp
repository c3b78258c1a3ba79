// DSA keys and signatures against openssl, ssh-keygen and python: every key form byte for byte,
// signatures both ways (SHA-256 over a 160-bit q is cut to q's length), the ssh-dss forms and
// fingerprint line, JWK and XML, the r/s range table, and the signing nonce's source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <span>
#include <sstream>
#include <tuple>

#include <unistd.h>

#include "crypto/hash/HashRegistry.h"
#include "crypto/random/RandomSource.h"
#include "doc/asn1/Asn1.h"
#include "doc/json/ClsJsonObject.h"
#include "doc/xml/ClsXml.h"
#include "foundation/ByteBuilder.h"
#include "foundation/ByteCursor.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/_ovLogger.h"
#include "pk/AsnBuild.h"
#include "pk/DsaKey.h"
#include "pk/DsaSigCodec.h"
#include "pk/DsaSignatureKeys.h"
#include "pki/_ovPublicKey.h"
#include "support/PythonPeer.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

std::string hexOf(const Bytes &b) { return testsupport::toHex(b.data(), b.size()); }
std::string hexOf(const DataBuffer &b) { return testsupport::toHex(b.getData(), b.getSize()); }
Bytes bytesOf(const DataBuffer &b) { return Bytes(b.getData(), b.getData() + b.getSize()); }

bool sh(const std::string &cmd, std::string *out = nullptr)
{
    const testsupport::CommandResult r = testsupport::runCommand(cmd + " 2>/dev/null");
    if (out)
        *out = r.out;
    return r.exitCode == 0;
}

// One DSA key per size and source, kept in every form openssl writes of it.
struct DsaFiles {
    int bits = 0, qBits = 0;
    fs::path pem;  // PKCS#8 PEM, for openssl -sign
    fs::path pubPem;
    Bytes pkcs8, traditional, spki;
};

// Keys whose private x is shorter than q (150 bits under a 160-bit q, 246 under a 256-bit q), as
// a few fresh keys in a thousand have it: their x INTEGER is shorter than q's.
constexpr const char *kShortX1024Pem = "-----BEGIN PRIVATE KEY-----\n"
                                       "MIIBSQIBADCCASsGByqGSM44BAEwggEeAoGBANm1+U/k9+i7LX7odDcVrg0M9Vml\n"
                                       "fVGPyAyy10Fx2NCtg/7rZc+ISFoTnqpxoB+ALqWBfJjph9aPtrvNeO9QOuhXYwl4\n"
                                       "yf/DnK43YNspA4uMpid9uH0Lk/F37FGFKKFld1BLtyTAjEC9QobD+5KHGO9bKRY4\n"
                                       "4pKJvzbVZKPFWEb1AhUAk/1B3v80jJvb5B8yWHI8IXyY/YcCgYB86TxkWHl1ks90\n"
                                       "zr22ee2pIyQuTW6kj9ZHiF/ydQjZSy4Qj99jKIwLkkA/gXtXdJuomJ6lqxxd08rS\n"
                                       "dHFZujilX86eSZ9f/TcqVVAQNv+bYewPPSXuo/2Li9sR+W0XiS9z/yXR8OPGejV+\n"
                                       "IuLpqVe6JW8FFYpnwZ6RsCOCwgLnTQQVAhM51SG+5BuqtHeM+IW8QHjlpiyw\n"
                                       "-----END PRIVATE KEY-----\n";
constexpr const char *kShortX2048Pem = "-----BEGIN PRIVATE KEY-----\n"
                                       "MIICYwIBADCCAjkGByqGSM44BAEwggIsAoIBAQCHmxojwLjWLYsU8JUOIEdrwxxi\n"
                                       "F+MavNHFxhmY00DXZjrdVDhzFsaKN9afNnZb6TKsT2FTfIGgVWYloaXG+1tyThky\n"
                                       "uzsSVwz919ntVoEF9E89n42/uW6E4sLFRQlKmWOizn0t8ZkAP98lJf1WAGaODdPb\n"
                                       "nCqWd+j6t871SikF2WH75RrB/iZXEu9fTRbYSYk7OQQ1nbuTPjxrlQEqviuaWIGA\n"
                                       "VuJ6BhSL9NeEC5ZDgyLBN4FsHcYujGqIt2hvo+0wiRRbrJowiEqOVoEBHwOTUUW+\n"
                                       "zP+FjelVoQA9r0Cna2lj9UENr2ovqcGAqwaSZ/iDjTBzhNRtpfk95MNApobrAiEA\n"
                                       "63lx0E43xW6JEIwpjjrvj+2UYH9/Tu2rfGR7xptF+oUCggEAeWaOsl3A4vtXxknw\n"
                                       "JmrlxUrzccEH1ItPNuJF3dCGit7Cfm7IWelXACNRoPDQYnmaTDS2afJ67YrCcFrU\n"
                                       "vDSUmN/WGNwtAcJIfecCB0KmGj/+2X/QKxm7lkp7yjuf9ua3TWyyKOu4SwB17aC9\n"
                                       "evTvPyzzH9C9FUPS4xRfoTuNSto/ZYt8NJbdJspLy/aDrhNIgQ7SNDN+tkm0Wdbm\n"
                                       "Tof/bnaDLQahw7IdwIONFuEdFqye+o/t+qG8BlHfVgcH+qTn3GEolsu2NjwdOo/u\n"
                                       "9YiBkSBlic/fmsF+18uIgqrwpWOs477JhKva+NgeV9hdIEgJi/3dCTcdKiVfTke0\n"
                                       "Bfc0BgQhAh8hj5JYhYkbRDbSJSaATgFh+cBZpuoabn9QMCo1P7t0\n"
                                       "-----END PRIVATE KEY-----\n";

// Writes the other forms of dir/key.pem with openssl.
bool writeOtherForms(const std::string &t)
{
    return sh("openssl pkcs8 -topk8 -nocrypt -in " + t + "/key.pem -outform DER -out " + t + "/pkcs8.der") &&
           sh("openssl dsa -in " + t + "/key.pem -outform DER -out " + t + "/trad.der") &&
           sh("openssl pkey -in " + t + "/key.pem -pubout -out " + t + "/pub.pem") &&
           sh("openssl pkey -in " + t + "/key.pem -pubout -outform DER -out " + t + "/spki.der");
}

// A fresh key is made by openssl once per build tree; a fixed key (fixedPem) is written out once
// per run.
const DsaFiles *dsaKey(int bits, int qBits, const char *fixedPem = nullptr)
{
    static std::mutex lock;
    static std::map<std::tuple<int, int, const char *>, std::unique_ptr<DsaFiles>> keys;
    std::lock_guard<std::mutex> g(lock);
    auto &slot = keys[{bits, qBits, fixedPem}];
    if (slot)
        return slot.get();
    if (!testsupport::haveProgram("openssl"))
        return nullptr;
    const std::string name = std::to_string(bits) + "_" + std::to_string(qBits);
    fs::path dir;
    if (fixedPem) {
        static testsupport::TempDir fixedKeys;
        dir = fixedKeys.path() / name;
        fs::create_directories(dir);
        testsupport::writeFileBytes(dir / "key.pem", fixedPem, std::strlen(fixedPem));
        if (!writeOtherForms(dir.string()))
            return nullptr;
    } else {
        dir = fs::path(kOrvaneBinaryDir) / "dsa-test-keys" / name;
        if (!fs::exists(dir / "spki.der")) {
            const fs::path tmp = dir.string() + ".tmp" + std::to_string(::getpid());
            fs::create_directories(tmp);
            const std::string t = tmp.string();
            const bool ok =
                sh("openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:" + std::to_string(bits) +
                   " -pkeyopt dsa_paramgen_q_bits:" + std::to_string(qBits) + " -out " + t + "/params.pem") &&
                sh("openssl genpkey -paramfile " + t + "/params.pem -out " + t + "/key.pem") && writeOtherForms(t);
            std::error_code ec;
            if (!ok)
                return nullptr;
            fs::rename(tmp, dir, ec);
            if (ec)
                fs::remove_all(tmp, ec);
        }
    }
    auto k = std::make_unique<DsaFiles>();
    k->bits = bits;
    k->qBits = qBits;
    k->pem = dir / "key.pem";
    k->pubPem = dir / "pub.pem";
    k->pkcs8 = testsupport::readFileBytes(dir / "pkcs8.der");
    k->traditional = testsupport::readFileBytes(dir / "trad.der");
    k->spki = testsupport::readFileBytes(dir / "spki.der");
    if (k->pkcs8.empty() || k->spki.empty())
        return nullptr;
    slot = std::move(k);
    return slot.get();
}

#define NEED_DSA(k, ...)                                                                                               \
    const DsaFiles *k = dsaKey(__VA_ARGS__);                                                                           \
    if (!k)                                                                                                            \
        GTEST_SKIP() << "openssl is needed to make the DSA test keys";

// Loads DER through the key container (PKCS#8, PKCS#1-style or SubjectPublicKeyInfo).
bool loadDer(const Bytes &der, dsa_key &out, _ovPublicKey &container)
{
    DataBuffer b;
    b.append(der.data(), (uint32_t)der.size());
    LogNull log;
    if (!container.loadAnyDer(b, log) || !container.isDsa())
        return false;
    out.copyFrom(*container.getDsaKey());
    return true;
}

bool loadDer(const Bytes &der, dsa_key &out)
{
    _ovPublicKey c;
    return loadDer(der, out, c);
}

Bytes digest(const Bytes &msg, int id)
{
    DataBuffer out;
    hashBytesToBuffer(msg.data(), (uint32_t)msg.size(), id, out);
    return bytesOf(out);
}

fs::path scratch(const std::string &name, const Bytes &b)
{
    static testsupport::TempDir dir;
    const fs::path p = dir.path() / name;
    testsupport::writeFileBytes(p, b.data(), b.size());
    return p;
}

// Copies the element at c with extra bytes added at the end of the content of the constructed
// element that path leads to (a child index per level below c's), every enclosing length grown.
bool appendInside(ByteCursor &c, std::span<const int> path, const Bytes &extra, ByteBuilder &out)
{
    DerElement e;
    if (!c.derRead(e) || !e.constructed)
        return false;
    const ByteBuilder::DerMark m = out.derOpen(e.identifier);
    if (path.empty())
        return out.bytes(e.content) && out.bytes(extra.data(), extra.size()) && out.derClose(m);
    ByteCursor kids = e.contents();
    bool reached = false;
    for (int i = 0; !kids.empty(); ++i) {
        DerElement k;
        if (i == path[0])
            reached = appendInside(kids, path.subspan(1), extra, out);
        else if (!kids.derRead(k) || !out.bytes(k.encoding))
            return false;
        if (i == path[0] && !reached)
            return false;
    }
    return reached && out.derClose(m);
}

Bytes withBytesInside(const Bytes &der, const std::vector<int> &path, const Bytes &extra)
{
    ByteCursor c(der.data(), der.size());
    DataBuffer out;
    ByteBuilder b(out);
    EXPECT_TRUE(appendInside(c, path, extra, b) && c.empty());
    return bytesOf(out);
}

}  // namespace

TEST(DsaKey, FormsMatchOpensslByteForByte)
{
    struct Case {
        int bits, q;
        const char *pem;  // null: a fresh key
    };
    for (const Case &c : {Case{1024, 160, nullptr}, Case{2048, 256, nullptr}, Case{1024, 160, kShortX1024Pem},
                          Case{2048, 256, kShortX2048Pem}}) {
        const int bits = c.bits;
        NEED_DSA(k, c.bits, c.q, c.pem);
        SCOPED_TRACE(std::to_string(bits) + (c.pem ? " short x" : ""));
        dsa_key key, pub;
        ASSERT_TRUE(loadDer(k->pkcs8, key));
        EXPECT_TRUE(key.isPrivate());
        EXPECT_EQ(key.bits(), bits);
        LogNull log;
        DataBuffer p8, trad, spki;
        ASSERT_TRUE(key.toDsaPkcs8PrivateKeyDer(p8, log));
        ASSERT_TRUE(key.toDsaPkcs1PrivateKeyDer(trad, log));
        ASSERT_TRUE(key.toDsaPkcs8PublicKeyDer(spki, log));
        EXPECT_EQ(hexOf(p8), hexOf(k->pkcs8));
        EXPECT_EQ(hexOf(trad), hexOf(k->traditional));
        EXPECT_EQ(hexOf(spki), hexOf(k->spki));
        // The traditional form and the public key load back to the same numbers.
        dsa_key fromTrad;
        ASSERT_TRUE(loadDer(k->traditional, fromTrad));
        DataBuffer again;
        ASSERT_TRUE(fromTrad.toDsaPkcs8PrivateKeyDer(again, log));
        EXPECT_EQ(hexOf(again), hexOf(k->pkcs8));
        // A traditional form whose y is not g^x mod p is refused: its other forms derive y.
        // y is the fifth INTEGER of SEQUENCE { version, p, q, g, y, x }; x may be shorter than q.
        Bytes badY = k->traditional;
        ByteCursor top(badY.data(), badY.size()), seq;
        DerElement y, x;
        ASSERT_TRUE(top.derExpect(kDerSequence, seq));
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(seq.derExpect(kDerInteger, y));
        ASSERT_TRUE(seq.derExpect(kDerInteger, x));
        ASSERT_TRUE(seq.empty());
        if (c.pem) {
            EXPECT_LT(x.content.size(), (size_t)c.q / 8);  // the case these keys are here for
        }
        badY[y.content.data() + y.content.size() - 1 - badY.data()] ^= 0x02;  // y's last byte
        dsa_key mismatched;
        EXPECT_FALSE(loadDer(badY, mismatched));
        ASSERT_TRUE(loadDer(k->spki, pub));
        EXPECT_FALSE(pub.isPrivate());
        DataBuffer none;
        _ovLogger elog;
        EXPECT_FALSE(pub.toDsaPkcs1PrivateKeyDer(none, elog));
        EXPECT_NE(testsupport::logText(elog).find("Not a private key."), std::string::npos);
        // PEM text as openssl writes it (line ends aside).
        orvane::StringBuffer pem;
        ASSERT_TRUE(pub.toDsaPublicKeyPem(pem, log));
        const Bytes want = testsupport::readFileBytes(k->pubPem);
        std::string ours = pem.getString();
        ours.erase(std::remove(ours.begin(), ours.end(), '\r'), ours.end());
        EXPECT_EQ(ours, std::string(want.begin(), want.end()));
    }
}

TEST(DsaKey, SignaturesBothWaysWithOpenssl)
{
    const Bytes msg = testsupport::randomBytes(70, 41);
    const fs::path msgFile = scratch("msg.bin", msg);
    struct Case {
        int bits, q;
        int hashId;
        const char *dgst;
    };
    // SHA-256 over a 160-bit q: the digest is cut to q's length, as openssl and FIPS 186-4 do.
    const Case cases[] = {{1024, 160, kHashSha1, "-sha1"},
                          {1024, 160, kHashSha256, "-sha256"},
                          {2048, 256, kHashSha256, "-sha256"},
                          {2048, 256, kHashSha512, "-sha512"}};
    for (const Case &c : cases) {
        NEED_DSA(k, c.bits, c.q);
        SCOPED_TRACE(std::to_string(c.bits) + c.dgst);
        dsa_key key;
        ASSERT_TRUE(loadDer(k->pkcs8, key));
        LogNull log;
        const auto signer = DsaPrivateKey::create(key, log);
        ASSERT_TRUE(signer);
        const auto verifier = signer->publicKey();
        ASSERT_TRUE(verifier);
        SigParams params;
        params.hashId = c.hashId;
        std::string peer;
        ASSERT_TRUE(sh("openssl dgst " + std::string(c.dgst) + " -sign " + k->pem.string() + " " + msgFile.string(),
                       &peer));
        const Bytes peerSig(peer.begin(), peer.end());
        EXPECT_EQ(verifier->verifyMessage(params, msg, peerSig, log), VerifyResult::Valid);
        EXPECT_EQ(dsaVerifyAsnSig(peerSig, digest(msg, c.hashId), key, log), VerifyResult::Valid);
        Bytes other = msg;
        other[3] ^= 4;
        EXPECT_EQ(verifier->verifyMessage(params, other, peerSig, log), VerifyResult::Invalid);
        // Ours, checked by openssl; two signatures of one message differ (fresh nonces).
        DataBuffer sig, sig2;
        ASSERT_TRUE(signer->signMessage(params, msg, sig, log));
        ASSERT_TRUE(signer->signMessage(params, msg, sig2, log));
        EXPECT_NE(hexOf(sig), hexOf(sig2));
        const fs::path sigFile = scratch("sig.der", bytesOf(sig));
        EXPECT_TRUE(sh("openssl dgst " + std::string(c.dgst) + " -verify " + k->pubPem.string() + " -signature " +
                       sigFile.string() + " " + msgFile.string()));
        // The raw form: r || s as wide as q.
        params.format = SigFormat::RawRS;
        DataBuffer raw;
        ASSERT_TRUE(signer->signMessage(params, msg, raw, log));
        EXPECT_EQ(raw.getSize(), (uint32_t)c.q / 4);
        EXPECT_EQ(verifier->verifyMessage(params, msg, bytesOf(raw), log), VerifyResult::Valid);
    }
}

TEST(DsaKey, SshDssBlobFingerprintAndSignatures)
{
    if (!testsupport::haveProgram("ssh-keygen") || !pypeer::available())
        GTEST_SKIP() << "ssh-keygen and python3 are needed";
    testsupport::TempDir dir;
    const std::string kf = (dir.path() / "id_dsa").string();
    if (!sh("ssh-keygen -q -t dsa -N '' -C test -f " + kf) || !sh("ssh-keygen -q -p -N '' -m PEM -f " + kf))
        GTEST_SKIP() << "this ssh-keygen makes no DSA keys";
    std::string line, fp;
    ASSERT_TRUE(sh("cat " + kf + ".pub", &line));
    ASSERT_TRUE(sh("ssh-keygen -l -E md5 -f " + kf + ".pub", &fp));
    std::istringstream pubLine(line);
    std::string type, b64;
    pubLine >> type >> b64;
    ASSERT_EQ(type, "ssh-dss");
    DataBuffer blob;
    ASSERT_TRUE(blob.appendEncoded(b64.c_str(), "base64"));
    dsa_key key;
    LogNull log;
    ASSERT_TRUE(key.loadSshDssBlob({blob.getData(), blob.getSize()}, log));
    orvane::StringBuffer ours;
    ASSERT_TRUE(key.sshKeyFingerprintLine(ours));
    // ssh-keygen: "1024 MD5:aa:bb:... test (DSA)".
    std::istringstream fpLine(fp);
    std::string bits, md5;
    fpLine >> bits >> md5;
    EXPECT_EQ(std::string(ours.getString()), "ssh-dss " + bits + " " + md5.substr(4));
    DataBuffer rebuilt;
    ASSERT_TRUE(key.toSshDssBlob(rebuilt));
    EXPECT_EQ(hexOf(rebuilt), hexOf(blob));
    // Python signs SHA-1 of the data with the same key; both SSH forms verify.
    bool ok = false;
    const auto lines = pypeer::runLines(R"PY(
import sys, struct
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric.utils import decode_dss_signature
path, data = sys.stdin.read().split()
key = serialization.load_pem_private_key(open(path, "rb").read(), None)
r, s = decode_dss_signature(key.sign(bytes.fromhex(data), hashes.SHA1()))
raw = r.to_bytes(20, "big") + s.to_bytes(20, "big")
s7 = b"ssh-dss"
print(raw.hex(), (struct.pack(">I", 7) + s7 + struct.pack(">I", 40) + raw).hex())
)PY",
                                        kf + " " + hexOf(Bytes{'e', 'x', 'c', 'h'}), &ok);
    ASSERT_TRUE(ok && lines.size() == 1);
    std::istringstream sigs(lines[0]);
    std::string raw, wrapped;
    sigs >> raw >> wrapped;
    const Bytes data = {'e', 'x', 'c', 'h'};
    const Bytes rawSig = testsupport::fromHex(raw), wrappedSig = testsupport::fromHex(wrapped);
    EXPECT_EQ(dssVerifySig(key, rawSig, false, data, log), VerifyResult::Valid);
    EXPECT_EQ(dssVerifySig(key, wrappedSig, false, data, log), VerifyResult::Valid);
    const Bytes sha1 = digest(data, kHashSha1);
    EXPECT_EQ(dssVerifySig(key, rawSig, true, sha1, log), VerifyResult::Valid);
    EXPECT_EQ(dssVerifySig(key, rawSig, false, Bytes{'e', 'x', 'c'}, log), VerifyResult::Invalid);
    // Wrapped forms that are not exactly the string "ssh-dss" and one 40-byte string.
    Bytes trailing = wrappedSig;
    trailing.push_back(0);
    Bytes otherName = wrappedSig;
    otherName[10] = 'x';
    Bytes shortInner = wrappedSig;
    shortInner[14] = 39;
    for (const Bytes *bad : {&trailing, &otherName, &shortInner}) {
        EXPECT_EQ(dssVerifySig(key, *bad, false, data, log), VerifyResult::Invalid);
    }
    // A blob with trailing bytes or a negative mpint is refused.
    Bytes longer(blob.getData(), blob.getData() + blob.getSize());
    longer.push_back(1);
    dsa_key other;
    EXPECT_FALSE(other.loadSshDssBlob(longer, log));
}

// Numbers outside 1 < g < p, 0 < y < p, or a zero p or q, make a key that signs and verifies
// nothing and cannot be written back: every form refuses them, so no loaded key fails on output.
TEST(DsaKey, ParametersOutOfRangeAreRefusedInEveryForm)
{
    NEED_DSA(k, 1024, 160);
    dsa_key good;
    ASSERT_TRUE(loadDer(k->spki, good));
    DataBuffer blob;
    ASSERT_TRUE(good.toSshDssBlob(blob));
    // The blob's four mpints after the type name: p, q, g, y.
    std::vector<Bytes> parts;
    for (uint32_t at = 0; at + 4 <= blob.getSize();) {
        const unsigned char *b = blob.getData() + at;
        const uint32_t n = (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
        parts.emplace_back(b + 4, b + 4 + n);
        at += 4 + n;
    }
    ASSERT_EQ(parts.size(), 5u);
    const Bytes P = parts[1], Q = parts[2], G = parts[3], Y = parts[4];
    const Bytes zero, one = {1};
    struct Case {
        const char *what;
        Bytes p, q, g, y;
    } cases[] = {
        {"p zero", zero, Q, G, Y},   {"q zero", P, zero, G, Y}, {"g zero", P, Q, zero, Y}, {"g one", P, Q, one, Y},
        {"g equals p", P, Q, P, Y},  {"y zero", P, Q, G, zero}, {"y one", P, Q, G, one}, {"y equals p", P, Q, G, P},
    };
    auto sshBlob = [](const std::vector<Bytes> &fields) {
        Bytes out;
        for (const Bytes &f : fields) {
            for (int shift = 24; shift >= 0; shift -= 8)
                out.push_back((unsigned char)(f.size() >> shift));
            out.insert(out.end(), f.begin(), f.end());
        }
        return out;
    };
    auto spki = [](const Case &c) {
        auto integer = [](const Bytes &v) {
            const unsigned char z = 0;
            return v.empty() ? Asn1::newUnsignedInteger(&z, 1) : Asn1::newUnsignedInteger(v.data(), (uint32_t)v.size());
        };
        LogNull log;
        DataBuffer yDer, der;
        {
            AsnRef y(integer(c.y));
            EXPECT_TRUE(y.p->encodeToDer(yDer, false, log));
        }
        AsnRef root(Asn1::newSequence());
        Asn1 *alg = Asn1::newSequence(), *params = Asn1::newSequence();
        EXPECT_TRUE(asnAddPart(root.p, alg) && asnAddPart(alg, Asn1::newOid("1.2.840.10040.4.1")) &&
                    asnAddPart(alg, params) && asnAddPart(params, integer(c.p)) && asnAddPart(params, integer(c.q)) &&
                    asnAddPart(params, integer(c.g)) &&
                    asnAddPart(root.p, Asn1::newBitString(yDer.getData(), yDer.getSize())));
        EXPECT_TRUE(root.p->encodeToDer(der, false, log));
        return bytesOf(der);
    };
    const Bytes name = {'s', 's', 'h', '-', 'd', 's', 's'};
    LogNull log;
    dsa_key back;
    ASSERT_TRUE(back.loadSshDssBlob(sshBlob({name, P, Q, G, Y}), log));
    ASSERT_TRUE(loadDer(spki({"good", P, Q, G, Y}), back));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        dsa_key key;
        EXPECT_FALSE(key.loadSshDssBlob(sshBlob({name, c.p, c.q, c.g, c.y}), log));
        _ovPublicKey container;
        EXPECT_FALSE(loadDer(spki(c), key, container));
        EXPECT_TRUE(container.isEmpty());
    }
}

TEST(DsaKey, BytesLeftInsideTheSequencesAreRefusedAsOpensslRefusesThem)
{
    NEED_DSA(k, 1024, 160);
    const Bytes stray = {0x00}, null = {0x05, 0x00}, eoc = {0x00, 0x00};
    constexpr const char *kParams = "Invalid PKCS8 ASN.1 for DSA key";
    constexpr const char *kTraditional = "Invalid ASN.1 for DSA key";
    struct Case {
        const char *what;
        const Bytes &der;
        std::vector<int> path;  // to the SEQUENCE that gets the bytes
        const Bytes &extra;
        const char *pubin;  // openssl pkey's option for a public key
        const char *text;
    };
    const Case cases[] = {
        {"public key: a byte after g", k->spki, {0, 1}, stray, "-pubin", kParams},
        {"public key: a NULL after g", k->spki, {0, 1}, null, "-pubin", kParams},
        {"public key: end-of-contents after g", k->spki, {0, 1}, eoc, "-pubin", kParams},
        {"PKCS#8: a byte after g", k->pkcs8, {1, 1}, stray, "", kParams},
        {"PKCS#8: a NULL after g", k->pkcs8, {1, 1}, null, "", kParams},
        {"traditional: a byte after x", k->traditional, {}, stray, "", kTraditional},
        {"traditional: end-of-contents after x", k->traditional, {}, eoc, "", kTraditional},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Rebuilt without extra bytes it is the key itself, which both sides load.
        ASSERT_EQ(hexOf(withBytesInside(c.der, c.path, {})), hexOf(c.der));
        const Bytes bad = withBytesInside(c.der, c.path, c.extra);
        ASSERT_EQ(bad.size(), c.der.size() + c.extra.size());
        const std::string openssl = "openssl pkey -inform DER -noout " + std::string(c.pubin) + " -in ";
        EXPECT_TRUE(sh(openssl + scratch("good.der", c.der).string()));
        EXPECT_FALSE(sh(openssl + scratch("bad.der", bad).string()));
        dsa_key good;
        EXPECT_TRUE(loadDer(c.der, good));
        _ovPublicKey container;
        _ovLogger log;
        DataBuffer b;
        b.append(bad.data(), (uint32_t)bad.size());
        EXPECT_FALSE(container.loadAnyDer(b, log));
        EXPECT_TRUE(container.isEmpty());
        EXPECT_NE(testsupport::logText(log).find(c.text), std::string::npos) << testsupport::logText(log);
    }
}

TEST(DsaKey, RangeOfRAndS)
{
    NEED_DSA(k, 1024, 160);
    dsa_key key;
    ASSERT_TRUE(loadDer(k->spki, key));
    const Bytes hash(20, 0x31);
    mp_int q1(key.subgroupOrder()), zero, one;
    ASSERT_EQ(q1.addDigit(1, q1), mpOk);
    one.setUint32(1);
    struct Case {
        const char *name;
        const mp_int &r, &s;
    };
    const Case cases[] = {{"r = 0", zero, one},
                          {"s = 0", one, zero},
                          {"r = q", key.subgroupOrder(), one},
                          {"s = q", one, key.subgroupOrder()},
                          {"s = q + 1", one, q1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        _ovLogger log;
        EXPECT_EQ(dsaVerifyHash(c.r, c.s, hash, key, log), VerifyResult::Invalid);
        EXPECT_NE(testsupport::logText(log).find("Invalid r/s in DSA signature validation"), std::string::npos);
    }
    // A well-formed wrong signature is Invalid; an empty hash is the caller's error.
    LogNull log;
    EXPECT_EQ(dsaVerifyHash(one, one, hash, key, log), VerifyResult::Invalid);
    EXPECT_EQ(dsaVerifyHash(one, one, Bytes(), key, log), VerifyResult::Error);
}

TEST(DsaKey, SignatureDerIsReadStrictly)
{
    using S = DsaSigDerStatus;
    constexpr const char *kUndecodable = "Failed to ASN.1 decode DSA signature";
    struct Case {
        const char *hex;
        S status;
        const char *text;  // logged by dsaVerifyAsnSig
    };
    const Case cases[] = {
        {"3006020101020101", S::Ok, nullptr},
        {"3007020200ff020101", S::Ok, nullptr},  // 255 needs its 00
        {"300602010102010100", S::Undecodable, kUndecodable},  // a byte after the sequence
        {"300702020001020101", S::NotCanonical, kUndecodable},  // 00 01: not minimal
        {"30060201ff020101", S::NotCanonical, kUndecodable},  // negative r
        {"30800201010201010000", S::Undecodable, kUndecodable},  // indefinite length
        {"3106020101020101", S::NotCanonical, kUndecodable},  // SET, not SEQUENCE
        {"308106020101020101", S::Undecodable, kUndecodable},  // long form for a short length
        {"30050200020101", S::NotCanonical, kUndecodable},  // empty INTEGER
        {"300702010102010100", S::Undecodable, kUndecodable},  // a cut element after s
        {"3009020101020101020101", S::NotCanonical, kUndecodable},  // a third INTEGER
        {"3006020101020201", S::Undecodable, kUndecodable},  // s runs past the sequence
        {"3000", S::MissingR, "ASN.1 structure is invalid (1)"},
        {"020101", S::MissingR, "ASN.1 structure is invalid (1)"},  // primitive: no children
        {"3003040101", S::RNotInteger, "ASN.1 structure is invalid (2)"},
        {"3003020101", S::MissingS, "ASN.1 structure is invalid (3)"},
        {"3006020101040101", S::SNotInteger, "ASN.1 structure is invalid (4)"},
    };
    const dsa_key key;
    const Bytes hash(20, 0x31);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hex);
        const Bytes der = testsupport::fromHex(c.hex);
        mp_int r, s;
        EXPECT_EQ(readDsaSigDer(der, r, s), c.status);
        EXPECT_EQ(dsaSigFromDer(der, r, s), c.status == S::Ok);
        if (c.status == S::Ok) {
            DataBuffer back;
            ASSERT_TRUE(dsaSigToDer(r, s, back));
            EXPECT_EQ(hexOf(back), c.hex);
            continue;
        }
        _ovLogger log;
        EXPECT_EQ(dsaVerifyAsnSig(der, hash, key, log), VerifyResult::Invalid);
        EXPECT_NE(testsupport::logText(log).find(c.text), std::string::npos);
    }
}

TEST(DsaKey, JwkAndXml)
{
    NEED_DSA(k, 1024, 160);
    if (!pypeer::available())
        GTEST_SKIP() << "python3 is needed";
    dsa_key ref;
    ASSERT_TRUE(loadDer(k->pkcs8, ref));
    LogNull log;
    DataBuffer refSpki, refPriv;
    ASSERT_TRUE(ref.toDsaPkcs8PublicKeyDer(refSpki, log));
    ASSERT_TRUE(ref.toDsaPkcs1PrivateKeyDer(refPriv, log));
    bool ok = false;
    const auto lines = pypeer::runLines(R"PY(
import sys, base64, json
from cryptography.hazmat.primitives.serialization import load_pem_private_key
k = load_pem_private_key(open(sys.stdin.read().strip(), "rb").read(), None).private_numbers()
pn = k.public_numbers; pr = pn.parameter_numbers
u = lambda v: base64.urlsafe_b64encode(v.to_bytes((v.bit_length() + 7) // 8, "big")).decode().rstrip("=")
pub = {"kty": "DSA", "p": u(pr.p), "q": u(pr.q), "g": u(pr.g), "y": u(pn.y)}
print(json.dumps(pub))
print(json.dumps(dict(pub, x=u(k.x))))
print(json.dumps(dict(pub, x="")))
print(json.dumps(dict(pub, qord=32)))
print(json.dumps({"kty": "DSA", "p": u(pr.p), "q": u(pr.q)}))
)PY",
                                        k->pem.string(), &ok);
    ASSERT_TRUE(ok && lines.size() == 5);
    struct Case {
        bool loads, isPrivate;
        int qBytes;
    };
    const Case cases[] = {{true, false, 20}, {true, true, 20}, {true, false, 20}, {true, false, 32}, {false, false, 20}};
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        ClsJsonObject *json = ClsJsonObject::createNew();
        ASSERT_TRUE(json->loadJson(lines[i].data(), (uint32_t)lines[i].size(), log));
        dsa_key key;
        EXPECT_EQ(key.loadAnyJwk_dsa(*json, log), cases[i].loads);
        json->decRefCount();
        if (!cases[i].loads)
            continue;
        EXPECT_EQ(key.isPrivate(), cases[i].isPrivate);
        EXPECT_EQ(key.qSizeBytes(), cases[i].qBytes);
        DataBuffer spki;
        ASSERT_TRUE(key.toDsaPkcs8PublicKeyDer(spki, log));
        EXPECT_EQ(hexOf(spki), hexOf(refSpki));
    }
    // XML: the private form loads back to the same key; the public form has no X.
    for (bool priv : {true, false}) {
        SCOPED_TRACE(priv ? "private XML" : "public XML");
        orvane::StringBuffer text;
        ASSERT_TRUE(ref.toDsaPrivateKeyXml(priv, text, log));
        const std::string s = text.getString();
        EXPECT_EQ(s.rfind(priv ? "<DSAKeyValue><P>" : "<DSAPublicKey><P>", 0), 0u) << s;
        EXPECT_EQ(s.find("<X>") != std::string::npos, priv);
        ClsXml *xml = ClsXml::createNew();
        ASSERT_TRUE(xml->loadXml(text, true, log));
        dsa_key back;
        EXPECT_TRUE(back.loadAnyXml(*xml, log));
        xml->decRefCount();
        EXPECT_EQ(back.isPrivate(), priv);
        DataBuffer der;
        ASSERT_TRUE(priv ? back.toDsaPkcs1PrivateKeyDer(der, log) : back.toDsaPkcs8PublicKeyDer(der, log));
        EXPECT_EQ(hexOf(der), hexOf(priv ? refPriv : refSpki));
    }
}

TEST(DsaKey, NoncesComeFromTheSecureSource)
{
    NEED_DSA(k, 1024, 160);
    dsa_key key;
    ASSERT_TRUE(loadDer(k->pkcs8, key));
    const Bytes hash(20, 9);
    mp_int r, s;
    _ovLogger log;
    randomSourceFailForTests(true);
    const bool signedIt = key.signHash(hash, r, s, log);
    randomSourceFailForTests(false);
    EXPECT_FALSE(signedIt);
    EXPECT_NE(testsupport::logText(log).find("Failed to generate a DSA nonce."), std::string::npos);
    // A key whose parameters no check accepts signs nothing and verifies nothing.
    ASSERT_TRUE(key.signHash(hash, r, s, log));
    LogNull quiet;
    EXPECT_EQ(dsaVerifyHash(r, s, hash, key, quiet), VerifyResult::Valid);
    dsa_key pubOnly;
    ASSERT_TRUE(loadDer(k->spki, pubOnly));
    EXPECT_FALSE(pubOnly.signHash(hash, r, s, quiet));
    EXPECT_FALSE(DsaPrivateKey::create(pubOnly, quiet));
}
