// TLS 1.3 key shares: the offered NIST-curve shares agree with python's ECDH, the shares of a
// hello replace those of the one before, and the server's share is checked before use.
#include <gtest/gtest.h>

#include "foundation/ByteCursor.h"
#include "net/SocketParams.h"
#include "support/PythonPeer.h"
#include "tls/TlsHandshakeMessage.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsTestUtil.h"

using namespace tlstest;

namespace {

struct Share {
    uint16_t group = 0;
    Bytes key;
};

// Reads a key_share extension as written into a ClientHello.
std::vector<Share> sharesOf(const DataBuffer &ext)
{
    ByteCursor c(ext.getData(), ext.getSize());
    uint16_t type = 0;
    ByteCursor data, list;
    EXPECT_TRUE(c.u16be(type) && c.prefixed16(data) && c.empty());
    EXPECT_EQ(type, tls::kExtKeyShare);
    EXPECT_TRUE(data.prefixed16(list) && data.empty());
    std::vector<Share> out;
    while (!list.empty()) {
        Share s;
        ByteCursor key;
        if (!list.u16be(s.group) || !list.prefixed16(key))
            break;
        s.key.assign(key.data(), key.data() + key.remaining());
        out.push_back(s);
    }
    return out;
}

// A ServerHello object carrying only the server's share.
struct ServerShare {
    TlsServerHello *sh = TlsServerHello::createNew();
    ServerShare(uint32_t group, const Bytes &key)
    {
        sh->m_keyShareGroup = group;
        sh->m_keyShareData.append(key.data(), static_cast<uint32_t>(key.size()));
    }
    ~ServerShare() { sh->decRefCount(); }
};

const std::string kPythonEcdh = R"PY(
import sys
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives import serialization
curves = {23: ec.SECP256R1(), 24: ec.SECP384R1(), 25: ec.SECP521R1()}
for line in sys.stdin:
    g, pt = line.split()
    c = curves[int(g)]
    peer = ec.EllipticCurvePublicKey.from_encoded_point(c, bytes.fromhex(pt))
    k = ec.generate_private_key(c)
    pub = k.public_key().public_bytes(serialization.Encoding.X962, serialization.PublicFormat.UncompressedPoint)
    print(pub.hex(), k.exchange(ec.ECDH(), peer).hex())
)PY";

}  // namespace

TEST(TlsKeyShare, NistSharesAgreeWithPython)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 is not available";
    struct Case {
        uint16_t group;
        size_t pointLen, secretLen;
    } cases[] = {{23, 65, 32}, {24, 97, 48}, {25, 133, 66}};

    TlsProtocol engines[3];
    std::string input;
    for (int i = 0; i < 3; ++i) {
        _ovLogger log;
        DataBuffer ext;
        ASSERT_TRUE(engines[i].genKeyShares(false, i == 0, i == 1, i == 2, ext, log)) << testsupport::logText(log);
        const std::vector<Share> shares = sharesOf(ext);
        ASSERT_EQ(shares.size(), 1u);
        EXPECT_EQ(shares[0].group, cases[i].group);
        ASSERT_EQ(shares[0].key.size(), cases[i].pointLen);
        EXPECT_EQ(shares[0].key[0], 0x04);
        input += std::to_string(cases[i].group) + " " + testsupport::toHex(shares[0].key.data(), shares[0].key.size()) +
                 "\n";
    }
    bool ok = false;
    const std::vector<std::string> lines = pypeer::runLines(kPythonEcdh, input, &ok);
    ASSERT_TRUE(ok) << "python rejected one of our points";
    ASSERT_EQ(lines.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(cases[i].group);
        const size_t sp = lines[i].find(' ');
        ASSERT_NE(sp, std::string::npos);
        const Bytes serverPoint = hx(lines[i].substr(0, sp));
        const Bytes want = hx(lines[i].substr(sp + 1));
        ASSERT_EQ(want.size(), cases[i].secretLen);
        ServerShare s(cases[i].group, serverPoint);
        _ovLogger log;
        ASSERT_TRUE(engines[i].computeTls13SharedSecret(*s.sh, log)) << testsupport::logText(log);
        EXPECT_EQ(bytesOf(engines[i].preMasterSecret()), want);
    }
}

const std::string kPythonX25519 = R"PY(
import sys
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey
from cryptography.hazmat.primitives import serialization
for line in sys.stdin:
    peer = X25519PublicKey.from_public_bytes(bytes.fromhex(line.strip()))
    k = X25519PrivateKey.generate()
    pub = k.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
    print(pub.hex(), k.exchange(peer).hex())
)PY";

TEST(TlsKeyShare, X25519AgreesWithPythonAndRefusesSmallOrderShares)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 is not available";
    // Two engines, each with a share of its own: fresh keys per hello, so distinct values.
    TlsProtocol engines[2];
    std::string input;
    Bytes publics[2];
    for (int i = 0; i < 2; ++i) {
        _ovLogger log;
        DataBuffer ext;
        ASSERT_TRUE(engines[i].genKeyShares(true, false, false, false, ext, log)) << testsupport::logText(log);
        const std::vector<Share> shares = sharesOf(ext);
        ASSERT_EQ(shares.size(), 1u);
        EXPECT_EQ(shares[0].group, tls::kGroupX25519);
        ASSERT_EQ(shares[0].key.size(), 32u);
        publics[i] = shares[0].key;
        input += testsupport::toHex(shares[0].key.data(), shares[0].key.size()) + "\n";
    }
    EXPECT_NE(publics[0], publics[1]);
    bool ok = false;
    const std::vector<std::string> lines = pypeer::runLines(kPythonX25519, input, &ok);
    ASSERT_TRUE(ok) << "python rejected one of our x25519 values";
    ASSERT_EQ(lines.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        const size_t sp = lines[i].find(' ');
        ASSERT_NE(sp, std::string::npos);
        ServerShare s(tls::kGroupX25519, hx(lines[i].substr(0, sp)));
        _ovLogger log;
        ASSERT_TRUE(engines[i].computeTls13SharedSecret(*s.sh, log)) << testsupport::logText(log);
        EXPECT_EQ(bytesOf(engines[i].preMasterSecret()), hx(lines[i].substr(sp + 1)));
    }

    // Values of small order (bit 255 is ignored, so p and p + 1 alias 0 and 1) give the
    // all-zero secret: refused, and no earlier secret survives.
    const char *smallOrder[] = {
        "0000000000000000000000000000000000000000000000000000000000000000",
        "0100000000000000000000000000000000000000000000000000000000000000",
        "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",
        "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157",
        "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
        "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
        "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
    };
    for (const char *hex : smallOrder) {
        SCOPED_TRACE(hex);
        ServerShare s(tls::kGroupX25519, hx(hex));
        _ovLogger log;
        EXPECT_FALSE(engines[0].computeTls13SharedSecret(*s.sh, log));
        EXPECT_TRUE(has(log, "Failed to calculate x25519 shared secret.")) << testsupport::logText(log);
        EXPECT_EQ(engines[0].preMasterSecret().getSize(), 0u);
    }
}

TEST(TlsKeyShare, SharesComeInGroupOrder)
{
    TlsProtocol e;
    _ovLogger log;
    DataBuffer ext;
    ASSERT_TRUE(e.genKeyShares(true, true, true, true, ext, log)) << testsupport::logText(log);
    const std::vector<Share> shares = sharesOf(ext);
    ASSERT_EQ(shares.size(), 4u);
    const std::pair<uint16_t, size_t> want[] = {{29, 32}, {23, 65}, {24, 97}, {25, 133}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(shares[i].group, want[i].first);
        EXPECT_EQ(shares[i].key.size(), want[i].second);
    }
    // x25519 and secp256r1 together: 36 + 69 bytes of entries.
    DataBuffer two;
    ASSERT_TRUE(e.genKeyShares(true, true, false, false, two, log));
    EXPECT_EQ(two.getSize(), 4u + 2u + 105u);
}

TEST(TlsKeyShare, ServerShareIsCheckedAndOurKeysLiveUntilReplaced)
{
    TlsProtocol e;
    _ovLogger log;
    DataBuffer ext;
    ASSERT_TRUE(e.genKeyShares(false, true, false, false, ext, log));
    const Bytes ourPoint = sharesOf(ext)[0].key;

    Bytes offCurve = ourPoint;
    offCurve[64] ^= 1;
    struct Case {
        const char *name;
        uint32_t group;
        Bytes key;
        const char *message;
    } cases[] = {
        {"point one byte short", 23, Bytes(ourPoint.begin(), ourPoint.end() - 1),
         "ServerHello secp256r1 public key is missing or not the correct size."},
        {"no secp384r1 share offered", 24, fill(97, 4), "Missing our auto-generated secp384r1 private key"},
        {"compressed point", 23, cat({u8(2), fill(64, 1)}), "Failed to load/parse ServerHello secp256r1 public key."},
        // The key loader refuses a point off its curve, before any shared secret is computed.
        {"point off the curve", 23, offCurve, "ECC public key is not a point of its curve."},
        {"x25519 share of the wrong size", 29, fill(31, 9),
         "ServerHello x25519 public key is missing or not the correct size."},
        {"x25519 not offered", 29, fill(32, 9), "Missing our auto-generated x25519 private key"},
        {"unknown group", 30, fill(32, 9), "Invalid ServerHello key_share group"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        _ovLogger l;
        ServerShare s(c.group, c.key);
        EXPECT_FALSE(e.computeTls13SharedSecret(*s.sh, l));
        EXPECT_TRUE(has(l, c.message)) << testsupport::logText(l);
        EXPECT_EQ(e.preMasterSecret().getSize(), 0u);
    }

    // Our own point as the server's: a valid point, so a secret of the curve's size.
    {
        ServerShare s(23, ourPoint);
        EXPECT_TRUE(e.computeTls13SharedSecret(*s.sh, log)) << testsupport::logText(log);
        EXPECT_EQ(e.preMasterSecret().getSize(), 32u);
    }
    // A later hello's shares replace the earlier ones.
    DataBuffer ext2;
    ASSERT_TRUE(e.genKeyShares(false, false, true, false, ext2, log));
    {
        _ovLogger l;
        ServerShare s(23, ourPoint);
        EXPECT_FALSE(e.computeTls13SharedSecret(*s.sh, l));
        EXPECT_TRUE(has(l, "Missing our auto-generated secp256r1 private key"));
    }
    // The reset drops the keys and the secret.
    e.resetState(true, false, log);
    EXPECT_EQ(e.preMasterSecret().getSize(), 0u);
    {
        _ovLogger l;
        ServerShare s(24, sharesOf(ext2)[0].key);
        EXPECT_FALSE(e.computeTls13SharedSecret(*s.sh, l));
        EXPECT_TRUE(has(l, "Missing our auto-generated secp384r1 private key"));
    }
    // Nothing asked for: no extension and success.
    DataBuffer none;
    EXPECT_TRUE(e.genKeyShares(false, false, false, false, none, log));
    EXPECT_EQ(none.getSize(), 0u);
}
