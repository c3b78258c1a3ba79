// Whole key exchanges against a server played by python (cryptography): every method and host-key
// algorithm, the exchange hash and the six derived keys compared with the peer's, and the
// server values and signatures that must be refused.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "SshPeer.h"
#include "foundation/ByteBuilder.h"
#include "foundation/DataBuffer.h"
#include "foundation/_ovLogger.h"
#include "net/ssh/SshKeyExchange.h"
#include "pk/DhGroups.h"
#include "support/TestSupport.h"

namespace {

using testsupport::fromHex;
using testsupport::toHex;
using Bytes = std::vector<unsigned char>;

// The server: reads one case per line ("kex hostAlg signAs VC VS IC IS clientMsg p g sessionId
// lengths..."), answers with "reply H hostKey A B C D E F" (hex, '-' for empty).
const char *kServer = R"PY(
import sys, hashlib, os
from cryptography.hazmat.primitives.asymmetric import ec, x25519, ed25519, rsa, dsa, padding, utils
from cryptography.hazmat.primitives import hashes, serialization
import warnings
warnings.filterwarnings("ignore")

def s(b): return len(b).to_bytes(4, 'big') + b
def mpint(n): return s(n.to_bytes((n.bit_length() + 8) // 8, 'big') if n else b'')
def rd(b, i):
    n = int.from_bytes(b[i:i+4], 'big'); return b[i+4:i+4+n], i + 4 + n
def unhex(x): return b'' if x == '-' else bytes.fromhex(x)

KEX = {'curve25519-sha256@libssh.org': ('x', hashlib.sha256), 'ecdh-sha2-nistp256': (ec.SECP256R1(), hashlib.sha256),
       'ecdh-sha2-nistp384': (ec.SECP384R1(), hashlib.sha384), 'ecdh-sha2-nistp521': (ec.SECP521R1(), hashlib.sha512),
       'diffie-hellman-group1-sha1': ('dh', hashlib.sha1), 'diffie-hellman-group14-sha1': ('dh', hashlib.sha1),
       'diffie-hellman-group14-sha256': ('dh', hashlib.sha256), 'diffie-hellman-group16-sha512': ('dh', hashlib.sha512),
       'diffie-hellman-group18-sha512': ('dh', hashlib.sha512), 'diffie-hellman-group-exchange-sha1': ('gex', hashlib.sha1),
       'diffie-hellman-group-exchange-sha256': ('gex', hashlib.sha256), 'gex-old-sha1': ('gexold', hashlib.sha1)}
CURVES = {'nistp256': (ec.SECP256R1(), hashes.SHA256()), 'nistp384': (ec.SECP384R1(), hashes.SHA384()),
          'nistp521': (ec.SECP521R1(), hashes.SHA512())}
RSAH = {'ssh-rsa': hashes.SHA1(), 'rsa-sha2-256': hashes.SHA256(), 'rsa-sha2-512': hashes.SHA512()}

def hostkey(alg):
    if alg == 'ssh-ed25519': k = ed25519.Ed25519PrivateKey.generate()
    elif alg.startswith('ecdsa'): k = ec.generate_private_key(CURVES[alg[-8:]][0])
    elif alg == 'ssh-dss': k = dsa.generate_private_key(1024)
    else: k = rsa.generate_private_key(65537, 2048)
    import base64
    blob = base64.b64decode(k.public_key().public_bytes(serialization.Encoding.OpenSSH, serialization.PublicFormat.OpenSSH).split()[1])
    return k, blob

def sign(k, alg, signAs, h):
    if alg == 'ssh-ed25519': return s(b'ssh-ed25519') + s(k.sign(h))
    if alg.startswith('ecdsa'):
        r, t = utils.decode_dss_signature(k.sign(h, ec.ECDSA(CURVES[alg[-8:]][1])))
        return s(alg.encode()) + s(mpint(r) + mpint(t))
    if alg == 'ssh-dss':
        r, t = utils.decode_dss_signature(k.sign(h, hashes.SHA1()))
        return s(b'ssh-dss') + s(r.to_bytes(20, 'big') + t.to_bytes(20, 'big'))
    return s(signAs.encode()) + s(k.sign(h, padding.PKCS1v15(), RSAH[signAs]))

for line in sys.stdin:
    f = line.split()
    if not f: continue
    kex, alg, signAs, vc, vs, ic, is_, msg, p, g, sid = f[:11]
    lengths = [int(x) for x in f[11:18]]
    method, H = KEX[kex]
    msg, p, g, sid = unhex(msg), int(p, 16) if p != '-' else 0, int(g, 16) if g != '-' else 0, unhex(sid)
    hk, blob = hostkey(alg)
    data = s(vc.encode()) + s(vs.encode()) + s(unhex(ic)) + s(unhex(is_)) + s(blob)
    if method == 'x':
        qc, _ = rd(msg, 1)
        sk = x25519.X25519PrivateKey.generate()
        qs = sk.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
        K = int.from_bytes(sk.exchange(x25519.X25519PublicKey.from_public_bytes(qc)), 'big')
        data += s(qc) + s(qs); pub = s(qs); rtype = 31
    elif method in ('dh', 'gex', 'gexold'):
        e, _ = rd(msg, 1); e = int.from_bytes(e, 'big')
        y = int.from_bytes(os.urandom(64), 'big') % (p - 3) + 2
        fv = pow(g, y, p); K = pow(e, y, p)
        if method == 'gex': data += (1024).to_bytes(4, 'big') + lengths[6].to_bytes(4, 'big') + (8192).to_bytes(4, 'big') + mpint(p) + mpint(g)
        if method == 'gexold': data += lengths[6].to_bytes(4, 'big') + mpint(p) + mpint(g)
        data += mpint(e) + mpint(fv); pub = mpint(fv); rtype = 31 if method == 'dh' else 33
    else:
        qc, _ = rd(msg, 1)
        sk = ec.generate_private_key(method)
        peer = ec.EllipticCurvePublicKey.from_encoded_point(method, qc)
        qs = sk.public_key().public_bytes(serialization.Encoding.X962, serialization.PublicFormat.UncompressedPoint)
        K = int.from_bytes(sk.exchange(ec.ECDH(), peer), 'big')
        data += s(qc) + s(qs); pub = s(qs); rtype = 31
    data += mpint(K)
    h = H(data).digest()
    if not sid: sid = h
    reply = bytes([rtype]) + s(blob) + pub + s(sign(hk, alg, signAs, h))
    keys = []
    for letter, n in zip(b'ABCDEF', lengths[:6]):
        out = H(mpint(K) + h + bytes([letter]) + sid).digest()
        while len(out) < n: out += H(mpint(K) + h + out).digest()
        keys.append(out[:n].hex() or '-')
    print(reply.hex(), h.hex(), blob.hex(), *keys)
)PY";

struct Case {
    const char *name;
    SshKexCode kex;
    const char *kexName;  // the python table's name
    SshHostKeyCode hostKey;
    const char *signAs;  // the RSA signature the server makes
    SshCipherCode cipher;
    SshMacCode mac;
    bool oldGex;
    bool rekey;
    const char *failure;  // null: the exchange succeeds
};

const Case kCases[] = {
    {"curve25519/ed25519/chacha", kSshKexCurve25519, "curve25519-sha256@libssh.org", kSshHostKeyEd25519, "-",
     kSshCipherChaChaPoly, kSshMacSha256Etm, false, false, nullptr},
    {"p256/ecdsa256", kSshKexEcdhP256, "ecdh-sha2-nistp256", kSshHostKeyEcdsaP256, "-", kSshCipherAes128Ctr,
     kSshMacSha256Etm, false, false, nullptr},
    {"p384/ecdsa384", kSshKexEcdhP384, "ecdh-sha2-nistp384", kSshHostKeyEcdsaP384, "-", kSshCipherAes256Ctr,
     kSshMacSha512, false, false, nullptr},
    {"p521/ecdsa521", kSshKexEcdhP521, "ecdh-sha2-nistp521", kSshHostKeyEcdsaP521, "-", kSshCipherAes256Cbc,
     kSshMacSha1, false, false, nullptr},
    {"group14-sha256/rsa-sha2-256", kSshKexGroup14Sha256, "diffie-hellman-group14-sha256", kSshHostKeyRsaSha256,
     "rsa-sha2-256", kSshCipherAes128Ctr, kSshMacSha256, false, false, nullptr},
    {"group14-sha1/ssh-rsa/chacha: four SHA-1 blocks", kSshKexGroup14Sha1, "diffie-hellman-group14-sha1",
     kSshHostKeyRsa, "ssh-rsa", kSshCipherChaChaPoly, kSshMacSha512, false, false, nullptr},
    {"group16/rsa-sha2-512", kSshKexGroup16Sha512, "diffie-hellman-group16-sha512", kSshHostKeyRsaSha512,
     "rsa-sha2-512", kSshCipherAes192Ctr, kSshMacSha1Etm, false, false, nullptr},
    {"group1/dss/3des", kSshKexGroup1Sha1, "diffie-hellman-group1-sha1", kSshHostKeyDss, "-", kSshCipher3DesCbc,
     kSshMacMd5, false, false, nullptr},
    {"gex-sha256/rsa-sha2-512", kSshKexGexSha256, "diffie-hellman-group-exchange-sha256", kSshHostKeyRsaSha512,
     "rsa-sha2-512", kSshCipherAes128Ctr, kSshMacSha256Etm, false, false, nullptr},
    {"gex-sha1 old style/dss", kSshKexGexSha1, "gex-old-sha1", kSshHostKeyDss, "-", kSshCipherBlowfishCbc,
     kSshMacRipemd160, true, false, nullptr},
    {"re-exchange keeps the session id", kSshKexCurve25519, "curve25519-sha256@libssh.org", kSshHostKeyEd25519, "-",
     kSshCipherAes256Ctr, kSshMacSha1_96, false, true, nullptr},
    {"rsa-sha2-512 negotiated, ssh-rsa signature", kSshKexEcdhP256, "ecdh-sha2-nistp256", kSshHostKeyRsaSha512,
     "ssh-rsa", kSshCipherAes128Ctr, kSshMacSha256, false, false,
     "The signature's algorithm is not the negotiated host-key algorithm."},
    {"ed25519 negotiated, ecdsa key", kSshKexCurve25519, "curve25519-sha256@libssh.org", kSshHostKeyEd25519, "-",
     kSshCipherAes128Ctr, kSshMacSha256, false, false, "The host key is not of the negotiated algorithm."},
};

// The python host-key algorithm for a case (the last case sends an ECDSA key instead).
const char *pythonHostAlg(const Case &c)
{
    if (std::string(c.name) == "ed25519 negotiated, ecdsa key")
        return "ecdsa-sha2-nistp256";
    switch (c.hostKey) {
    case kSshHostKeyEd25519: return "ssh-ed25519";
    case kSshHostKeyEcdsaP256: return "ecdsa-sha2-nistp256";
    case kSshHostKeyEcdsaP384: return "ecdsa-sha2-nistp384";
    case kSshHostKeyEcdsaP521: return "ecdsa-sha2-nistp521";
    case kSshHostKeyDss: return "ssh-dss";
    default: return "ssh-rsa";
    }
}

SshKexInput inputFor(const Case &c)
{
    SshKexInput in;
    in.negotiated.kex = c.kex;
    in.negotiated.kexHash = sshKexByCode(c.kex)->hash;
    in.negotiated.hostKey = c.hostKey;
    in.negotiated.cipherIn = in.negotiated.cipherOut = c.cipher;
    in.negotiated.macIn = c.mac;
    in.negotiated.macOut = kSshMacSha256;  // so the two directions' lengths differ
    in.clientVersion = "SSH-2.0-Orvane_1.0";
    in.serverVersion = "SSH-2.0-OpenSSH_9.2p1";
    in.clientKexInit = testsupport::randomBytes(300, 1);
    in.serverKexInit = testsupport::randomBytes(900, 2);
    in.oldStyleGex = c.oldGex;
    if (c.rekey)
        in.sessionId = testsupport::randomBytes(32, 3);
    in.host = "127.0.0.1";
    in.policy.acceptNewKeys = true;
    return in;
}

// A KEX_DH_GEX_GROUP with group 14's prime (or a given p) and g.
Bytes gexGroup(const Bytes &p, uint8_t g)
{
    DataBuffer db;
    ByteBuilder b(db);
    b.u8(kSshMsgKexDhReply);
    b.u32be((uint32_t)p.size() + 1);
    b.u8(0);
    b.bytes(p.data(), p.size());
    b.u32be(1);
    b.u8(g);
    return {db.getData(), db.getData() + db.getSize()};
}

const Bytes kGroup14(kDhGroup14Prime, kDhGroup14Prime + sizeof kDhGroup14Prime);

std::string hexOr(const Bytes &b) { return b.empty() ? "-" : toHex(b.data(), b.size()); }
std::string hexOr(const DataBuffer &b) { return b.getSize() ? toHex(b.getData(), b.getSize()) : "-"; }

TEST(SshKeyExchange, AgainstPythonServer)
{
    if (sshpeer::paramikoPython().empty())
        GTEST_SKIP() << "python3 with cryptography missing";
    const size_t n = sizeof kCases / sizeof kCases[0];
    std::vector<std::unique_ptr<SshKeyExchange>> kx;
    std::ostringstream input;
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        kx.push_back(std::make_unique<SshKeyExchange>());
        const SshKexInput in = inputFor(c);
        _ovLogger log;
        DataBuffer out;
        std::string name;
        ASSERT_TRUE(kx.back()->start(in, out, name, log)) << testsupport::logText(log);
        std::string p = "-", g = "-";
        const bool dh = c.kex != kSshKexCurve25519 && c.kex != kSshKexEcdhP256 && c.kex != kSshKexEcdhP384 &&
                        c.kex != kSshKexEcdhP521;
        if (c.kex == kSshKexGexSha1 || c.kex == kSshKexGexSha256) {
            EXPECT_EQ(name, "KEX_DH_GEX_REQUEST");
            EXPECT_EQ(out.getData()[0], c.oldGex ? kSshMsgKexDhInit : kSshMsgKexDhGexRequest);
            bool done = true;
            ASSERT_TRUE(kx.back()->onMessage(gexGroup(kGroup14, 2), out, name, done, nullptr, log))
                << testsupport::logText(log);
            EXPECT_FALSE(done);
            EXPECT_EQ(name, "SSH2_MSG_KEX_DH_GEX_INIT");
            p = toHex(kGroup14.data(), kGroup14.size());
            g = "02";
        } else if (dh) {
            static const std::pair<SshKexCode, Bytes> primes[] = {
                {kSshKexGroup1Sha1, Bytes(kDhGroup2Prime, kDhGroup2Prime + sizeof kDhGroup2Prime)},
                {kSshKexGroup14Sha1, kGroup14},
                {kSshKexGroup14Sha256, kGroup14},
                {kSshKexGroup16Sha512, Bytes(kDhGroup16Prime, kDhGroup16Prime + sizeof kDhGroup16Prime)},
            };
            for (const auto &pr : primes)
                if (pr.first == c.kex)
                    p = toHex(pr.second.data(), pr.second.size());
            g = "02";
        }
        const SshCipherInfo *ci = sshCipherByCode(c.cipher);
        const SshDhSizes sizes = sshComputeDhSizes(c.cipher, in.negotiated.kexHash);
        input << c.kexName << ' ' << pythonHostAlg(c) << ' ' << c.signAs << ' ' << in.clientVersion << ' '
              << in.serverVersion << ' ' << hexOr(in.clientKexInit) << ' ' << hexOr(in.serverKexInit) << ' '
              << hexOr(out) << ' ' << p << ' ' << g << ' ' << hexOr(in.sessionId) << ' ' << ci->ivBytes << ' '
              << ci->ivBytes << ' ' << ci->keyBytes << ' ' << ci->keyBytes << ' ' << sshMacByCode(kSshMacSha256)->keyBytes
              << ' ' << sshMacByCode(c.mac)->keyBytes << ' ' << sizes.pbits << '\n';
    }
    bool ok = false;
    const auto lines = sshpeer::runPython(kServer, input.str(), &ok);
    ASSERT_TRUE(ok);
    ASSERT_GE(lines.size(), n);
    for (size_t i = 0; i < n; ++i) {
        const Case &c = kCases[i];
        SCOPED_TRACE(c.name);
        std::istringstream f(lines[i]);
        std::string reply, h, blob, keys[6];
        f >> reply >> h >> blob;
        for (auto &k : keys)
            f >> k;
        _ovLogger log;
        DataBuffer out;
        std::string name;
        bool done = false;
        const bool result = kx[i]->onMessage(fromHex(reply), out, name, done, nullptr, log);
        if (c.failure) {
            EXPECT_FALSE(result);
            EXPECT_FALSE(done);
            EXPECT_NE(testsupport::logText(log).find(c.failure), std::string::npos) << testsupport::logText(log);
            // A decoded key's fingerprint stays for the caller to see why; Ed25519's only when valid.
            EXPECT_EQ(kx[i]->fingerprintText().empty(), c.hostKey == kSshHostKeyEd25519);
            continue;
        }
        ASSERT_TRUE(result) << testsupport::logText(log);
        EXPECT_TRUE(done);
        EXPECT_EQ(name, "NEWKEYS");
        ASSERT_EQ(out.getSize(), 1u);
        EXPECT_EQ(out.getData()[0], kSshMsgNewKeys);
        EXPECT_EQ(hexOr(kx[i]->exchangeHash()), h);
        EXPECT_EQ(hexOr(kx[i]->hostKey()), blob);
        EXPECT_EQ(kx[i]->hostKeyDecision(), SshHostKeyDecision::AcceptedNew);
        if (c.rekey)
            EXPECT_EQ(kx[i]->sessionId(), testsupport::randomBytes(32, 3));
        else
            EXPECT_EQ(kx[i]->sessionId(), kx[i]->exchangeHash());
        const SshDerivedKeys &k = kx[i]->keys();
        const DataBuffer *ours[6] = {&k.ivCS, &k.ivSC, &k.keyCS, &k.keySC, &k.macCS, &k.macSC};
        for (int j = 0; j < 6; ++j)
            EXPECT_EQ(hexOr(*ours[j]), keys[j]) << "key " << char('A' + j);
        EXPECT_FALSE(kx[i]->fingerprintText().empty());
    }
}

// A reply built here: type, K_S, the server value (already encoded), a signature blob.
Bytes reply(uint8_t type, const Bytes &serverValue)
{
    DataBuffer db;
    ByteBuilder b(db);
    b.u8(type);
    b.u32be(11);
    b.bytes("ssh-ed25519", 11);
    b.bytes(serverValue.data(), serverValue.size());
    b.u32be(0);
    return {db.getData(), db.getData() + db.getSize()};
}

using sshpeer::sshString;

TEST(SshKeyExchange, RefusesBadServerValues)
{
    Bytes pMinus1(kGroup14);
    pMinus1.back() -= 1;
    Bytes notOnCurve(65, 0);
    notOnCurve[0] = 4;
    notOnCurve[64] = 1;
    const Bytes p512(kDhGroup2Prime + 64, kDhGroup2Prime + 128);
    struct Bad {
        const char *name;
        SshKexCode kex;
        Bytes group;  // a GEX group message first, when not empty
        Bytes message;
        const char *error;
    } cases[] = {
        {"x25519 value of 31 bytes", kSshKexCurve25519, {}, reply(31, sshString(Bytes(31, 9))),
         "Invalid server public key."},
        {"x25519 value of 33 bytes", kSshKexCurve25519, {}, reply(31, sshString(Bytes(33, 9))),
         "Invalid server public key."},
        {"x25519 all-zero secret", kSshKexCurve25519, {}, reply(31, sshString(Bytes(32, 0))), "Invalid shared secret."},
        {"ecdh point off the curve", kSshKexEcdhP256, {}, reply(31, sshString(notOnCurve)), "ECDH"},
        {"dh f = 1", kSshKexGroup14Sha256, {}, reply(31, sshString(Bytes{1})), "Failed to find K."},
        {"dh f = p - 1", kSshKexGroup14Sha256, {}, reply(31, sshString(sshpeer::cat({Bytes{0}, pMinus1}))),
         "Failed to find K."},
        {"dh f negative", kSshKexGroup14Sha256, {}, reply(31, sshString(Bytes{0x80, 1})), "Failed to parse F."},
        {"gex group of 512 bits", kSshKexGexSha256, {}, gexGroup(p512, 2), "Failed to parse KEX_DH_GEX_GROUP."},
        {"gex g = 1", kSshKexGexSha256, {}, gexGroup(kGroup14, 1), "Failed to parse KEX_DH_GEX_GROUP."},
        {"gex group twice", kSshKexGexSha256, gexGroup(kGroup14, 2), gexGroup(kGroup14, 2),
         "Received unsolicited KEX_DH_GEX_GROUP."},
        {"reply type 33 to a fixed group", kSshKexGroup14Sha256, {}, reply(33, sshString(Bytes{5})),
         "Unexpected key exchange message."},
    };
    for (const Bad &c : cases) {
        SCOPED_TRACE(c.name);
        Case base{c.name, c.kex, "", kSshHostKeyEd25519, "-", kSshCipherAes128Ctr, kSshMacSha256, false, false, nullptr};
        SshKeyExchange kx;
        _ovLogger log;
        DataBuffer out;
        std::string name;
        ASSERT_TRUE(kx.start(inputFor(base), out, name, log));
        bool done = false;
        if (!c.group.empty()) {
            ASSERT_TRUE(kx.onMessage(c.group, out, name, done, nullptr, log));
        }
        EXPECT_FALSE(kx.onMessage(c.message, out, name, done, nullptr, log));
        EXPECT_FALSE(done);
        EXPECT_NE(testsupport::logText(log).find(c.error), std::string::npos) << testsupport::logText(log);
    }
}

TEST(SshKeyExchange, KeyDerivationBlockLimit)
{
    // SHA-1 gives 20 bytes a block: 80 bytes are the most four blocks make.
    LogNull log;
    DataBuffer out;
    const Bytes k = {0, 0, 0, 1, 7}, h(20, 1), sid(20, 2);
    EXPECT_TRUE(SshKeyExchange::deriveKey(1, k, h, 'C', sid, 80, out, log));
    EXPECT_EQ(out.getSize(), 80u);
    _ovLogger log2;
    EXPECT_FALSE(SshKeyExchange::deriveKey(1, k, h, 'C', sid, 81, out, log2));
    EXPECT_NE(testsupport::logText(log2).find("Failed to calculate key."), std::string::npos);
}

}  // namespace
