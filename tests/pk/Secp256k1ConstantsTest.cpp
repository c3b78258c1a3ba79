// The secp256k1 constants against python3's curve arithmetic (the generator is the public key of
// scalar 1, the order the scalar that wraps to infinity) and the hex loader's limb layout.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "pk/Secp256k1Constants.h"
#include "pk/mp_int.h"
#include "support/PythonPeer.h"

namespace {

std::string hexOf(const Secp256k1Uint &v)
{
    std::string s;
    char buf[9];
    for (int i = 7; i >= 0; --i) {
        std::snprintf(buf, sizeof buf, "%08X", v.limb[i]);
        s += buf;
    }
    return s;
}

void expectLimbs(const Secp256k1Uint &v, std::initializer_list<uint32_t> limbs)
{
    int i = 0;
    for (uint32_t l : limbs)
        EXPECT_EQ(v.limb[i++], l) << "limb " << i - 1;
}

TEST(Secp256k1Constants, MatchThePeersCurve)
{
    // Generator = 1·G; order: (n-1)·G = -G and n is refused as a private scalar; prime and b by
    // the curve equation at G.
    const char *script = R"PY(
from cryptography.hazmat.primitives.asymmetric import ec
import sys
gx, gy, p, n, b = [int(x, 16) for x in sys.stdin.read().split()]
one = ec.derive_private_key(1, ec.SECP256K1()).public_key().public_numbers()
last = ec.derive_private_key(n - 1, ec.SECP256K1()).public_key().public_numbers()
try:
    ec.derive_private_key(n, ec.SECP256K1()); wraps = False
except ValueError:
    wraps = True
print(one.x == gx and one.y == gy, last.x == gx and last.y == p - gy, wraps,
      (gy * gy - gx ** 3 - b) % p == 0, p == 2**256 - 2**32 - 977)
)PY";
    const std::string input = hexOf(secp256k1Generator.x) + " " + hexOf(secp256k1Generator.y) + " " +
                              hexOf(secp256k1Prime) + " " + hexOf(secp256k1Order) + " " + hexOf(secp256k1B);
    bool ok = false;
    const auto lines = pypeer::runLines(script, input, &ok);
    if (!ok)
        GTEST_SKIP() << "python3 with the cryptography package is needed";
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "True True True True True");
}

TEST(Secp256k1Constants, LimbLayout)
{
    expectLimbs(secp256k1Prime,
                {0xFFFFFC2F, 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF});
    EXPECT_EQ(secp256k1Order.limb[0], 0xD0364141u);
    EXPECT_EQ(secp256k1Order.limb[7], 0xFFFFFFFFu);
    expectLimbs(secp256k1Generator.z, {1, 0, 0, 0, 0, 0, 0, 0});
    expectLimbs(secp256k1Infinity.x, {0, 0, 0, 0, 0, 0, 0, 0});
    expectLimbs(secp256k1Infinity.y, {1, 0, 0, 0, 0, 0, 0, 0});
    expectLimbs(secp256k1Infinity.z, {0, 0, 0, 0, 0, 0, 0, 0});
    expectLimbs(secp256k1One, {1, 0, 0, 0, 0, 0, 0, 0});
    expectLimbs(secp256k1FieldOne, {1, 0, 0, 0, 0, 0, 0, 0});
    expectLimbs(secp256k1A, {0, 0, 0, 0, 0, 0, 0, 0});
    expectLimbs(secp256k1B, {7, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_NE(&secp256k1One, &secp256k1FieldOne);

    // Lower- and upper-case digits, and the output is cleared first.
    Secp256k1Uint v;
    for (uint32_t &l : v.limb)
        l = 0xA5A5A5A5;
    Secp256k1Uint &r = secp256k1FromHex(v, "0123456789abcdefABCDEF0000000000000000000000000000000000000000fE");
    EXPECT_EQ(&r, &v);
    expectLimbs(v, {0xFE, 0, 0, 0, 0, 0xABCDEF00, 0x89ABCDEF, 0x01234567});
    EXPECT_EQ(hexOf(v), "0123456789ABCDEFABCDEF0000000000000000000000000000000000000000FE");
}

}  // namespace
