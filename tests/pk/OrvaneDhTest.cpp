// Diffie-Hellman: the fixed groups against openssl's named MODP groups, exchanges against python
// pow on fixed and peer-given groups, the range check on the peer's value, and the draw limits.
#include <gtest/gtest.h>

#include <sstream>

#include "crypto/random/RandomSource.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/_ovLogger.h"
#include "pk/OrvaneDh.h"
#include "pk/mp_int.h"
#include "support/PythonPeer.h"
#include "support/TestSupport.h"

namespace {

std::string hexOf(const DataBuffer &b) { return testsupport::toHex(b.getData(), b.getSize()); }
std::string hexOf(const OrvaneBignum &v)
{
    DataBuffer b;
    v.toBytes(b);
    return hexOf(b);
}

bool load(OrvaneBignum &v, const std::string &hex)
{
    const auto b = testsupport::fromHex(hex);
    return v.loadBytes(b.data(), (uint32_t)b.size());
}

}  // namespace

TEST(OrvaneDh, GroupsAreOpensslsModpGroups)
{
    if (!pypeer::available() || !testsupport::haveProgram("openssl"))
        GTEST_SKIP() << "python3 and openssl are needed";
    // openssl names groups 14, 16 and 18; group 2 (RFC 2409) is checked against its definition.
    bool ok = false;
    const auto lines = pypeer::runLines(R"PY(
import subprocess
from cryptography.hazmat.primitives.serialization import load_pem_parameters
for name in ("modp_2048", "modp_4096", "modp_8192"):
    pem = subprocess.run(["openssl", "genpkey", "-genparam", "-algorithm", "DH", "-pkeyopt", "group:" + name],
                         capture_output=True, check=True).stdout
    n = load_pem_parameters(pem).parameter_numbers()
    print(name, format(n.p, "x"), n.g)
def pi_fixed(bits):
    one = 1 << (bits + 64)
    def atan_inv(x):
        total, term, k, sign = 0, one // x, 1, 1
        while term:
            total += sign * (term // k); term //= x * x; k += 2; sign = -sign
        return total
    return (16 * atan_inv(5) - 4 * atan_inv(239)) >> 64
p = 2**1024 - 2**960 - 1 + 2**64 * (pi_fixed(894) + 129093)
print("rfc2409_2", format(p, "x"), 2)
)PY",
                                        "", &ok);
    if (!ok || lines.size() != 4)
        GTEST_SKIP() << "python3 with cryptography is needed";
    const int groups[] = {14, 16, 18, 2};
    for (size_t i = 0; i < 4; ++i) {
        std::istringstream in(lines[i]);
        std::string name, p;
        int g = 0;
        in >> name >> p >> g;
        SCOPED_TRACE(name);
        OrvaneDh dh;
        ASSERT_TRUE(dh.useOakleyGroup(groups[i]));
        DataBuffer pb, gb, eb;
        ASSERT_TRUE(dh.getPGE(pb, gb, eb));
        EXPECT_EQ(hexOf(pb), p);
        EXPECT_EQ(hexOf(gb), "02");
        EXPECT_EQ(g, 2);
        // E was never made: one zero byte.
        EXPECT_EQ(hexOf(eb), "00");
    }
    // Any other number is group 2.
    for (int other : {1, 5, 15, 17, 0, -3}) {
        OrvaneDh dh;
        ASSERT_TRUE(dh.useOakleyGroup(other));
        EXPECT_EQ(dh.prime().bitLength(), 1024u) << other;
    }
}

TEST(OrvaneDh, ExchangesAgreeWithPythonPow)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 is needed";
    struct Case {
        int group;
        uint32_t bits;
    };
    // The masked draw (bits above q's length) and the short one (x of bits + 1 bits).
    const Case cases[] = {{14, 2048}, {14, 256}, {2, 160}, {2, 1024}, {16, 512}};
    std::ostringstream input;
    std::vector<std::unique_ptr<OrvaneDh>> sides;
    for (const Case &c : cases) {
        auto dh = std::make_unique<OrvaneDh>();
        LogNull log;
        ASSERT_TRUE(dh->useOakleyGroup(c.group));
        ASSERT_TRUE(dh->create_E(c.bits, log));
        input << hexOf(dh->prime()) << " " << hexOf(dh->publicValue()) << "\n";
        sides.push_back(std::move(dh));
    }
    // The peer: its own exponent y, F = 2^y mod p and its view of the secret, E^y mod p.
    bool ok = false;
    const auto lines = pypeer::runLines(R"PY(
import sys, secrets
for line in sys.stdin.read().split("\n"):
    if not line: continue
    p, e = (int(v, 16) for v in line.split())
    y = secrets.randbelow(p - 3) + 2
    print(format(pow(2, y, p), "x"), format(pow(e, y, p), "x"))
)PY",
                                        input.str(), &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        std::istringstream in(lines[i]);
        std::string f, k;
        in >> f >> k;
        if (f.size() % 2)
            f = "0" + f;
        if (k.size() % 2)
            k = "0" + k;
        OrvaneBignum F;
        ASSERT_TRUE(load(F, f));
        ASSERT_TRUE(sides[i]->computeK(F));
        EXPECT_EQ(hexOf(sides[i]->sharedSecret()), k);
    }
}

TEST(OrvaneDh, PeerGroupAndBothSidesOfOurs)
{
    // Two of our objects on a group given as bytes (as a server sends it) reach the same secret.
    OrvaneDh ref, a, b;
    ASSERT_TRUE(ref.useOakleyGroup(14));
    DataBuffer p, g, e;
    ASSERT_TRUE(ref.getPGE(p, g, e));
    ASSERT_TRUE(a.setPGBytes(p, g));
    ASSERT_TRUE(b.setPG(ref.prime(), ref.generator()));
    LogNull log;
    ASSERT_TRUE(a.create_E(2048, log));
    ASSERT_TRUE(b.create_E(2048, log));
    EXPECT_NE(a.publicValue().compare(b.publicValue()), 0);
    ASSERT_TRUE(a.computeK(b.publicValue()));
    ASSERT_TRUE(b.computeK(a.publicValue()));
    EXPECT_EQ(a.sharedSecret().compare(b.sharedSecret()), 0);
    DataBuffer empty;
    OrvaneDh c;
    EXPECT_FALSE(c.setPGBytes(empty, g));
}

TEST(OrvaneDh, PeerValueOutsideTwoToPMinusTwoIsRefused)
{
    OrvaneDh dh;
    LogNull log;
    ASSERT_TRUE(dh.useOakleyGroup(2));
    OrvaneBignum F;
    ASSERT_TRUE(F.setUint32(2));
    EXPECT_FALSE(dh.computeK(F)) << "no exponent drawn yet";
    ASSERT_TRUE(dh.create_E(1024, log));
    DataBuffer pb;
    ASSERT_TRUE(dh.prime().toBytes(pb));
    auto plus = [&](int delta) {
        mp_int p, v;
        EXPECT_TRUE(dh.prime().toMpInt(p));
        if (delta >= 0)
            EXPECT_EQ(p.addDigit((uint32_t)delta, v), mpOk);
        else
            EXPECT_EQ(p.subDigit((uint32_t)-delta, v), mpOk);
        OrvaneBignum out;
        EXPECT_TRUE(out.fromMpInt(v));
        return hexOf(out);
    };
    struct Case {
        std::string f;
        bool ok;
    };
    const Case cases[] = {
        {"00", false}, {"01", false}, {plus(-1), false}, {plus(0), false}, {plus(1), false},
        {"02", true},  {plus(-2), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.f);
        ASSERT_TRUE(load(F, c.f));
        EXPECT_EQ(dh.computeK(F), c.ok);
        EXPECT_EQ(dh.sharedSecret().isEmpty(), !c.ok);
    }
}

TEST(OrvaneDh, ExponentDrawLimitsAndAFailingSource)
{
    OrvaneDh dh;
    ASSERT_TRUE(dh.useOakleyGroup(2));
    LogNull quiet;
    EXPECT_FALSE(dh.create_E(0, quiet));
    EXPECT_FALSE(dh.create_E(OrvaneDh::kMaxExponentBits + 1, quiet));
    EXPECT_TRUE(dh.publicValue().isEmpty());
    EXPECT_TRUE(dh.create_E(OrvaneDh::kMaxExponentBits, quiet));
    // A request of exactly q's length never passes the range test; the draw after the tested ones
    // is taken, and the exchange still works.
    EXPECT_TRUE(dh.create_E(1023, quiet));
    EXPECT_FALSE(dh.publicValue().isEmpty());
    _ovLogger log;
    randomSourceFailForTests(true);
    const bool made = dh.create_E(256, log);
    randomSourceFailForTests(false);
    EXPECT_FALSE(made);
    EXPECT_TRUE(dh.publicValue().isEmpty());
    const std::string text = testsupport::logText(log);
    EXPECT_NE(text.find("Failed to get random bytes."), std::string::npos) << text;
    EXPECT_NE(text.find("numRandom"), std::string::npos) << text;
    // No group at all.
    OrvaneDh none;
    EXPECT_FALSE(none.create_E(256, quiet));
}
