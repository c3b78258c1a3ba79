// The divstep inverse in its two forms: the variable-time one must give the constant-time one's
// value for every input, and both must be libcrypto's inverse, on moduli of the three limb
// counts the curves use.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <openssl/bn.h>

#include "pk/EcDivstep.h"
#include "support/TestSupport.h"

namespace {

using Words = std::vector<uint64_t>;

Words wordsOf(const BIGNUM *v, int n64)
{
    std::vector<unsigned char> be(8 * (size_t)n64);
    BN_bn2binpad(v, be.data(), (int)be.size());
    Words w(n64);
    for (int i = 0; i < n64; ++i)
        for (int b = 0; b < 8; ++b)
            w[i] |= (uint64_t)be[be.size() - 1 - 8 * i - b] << (8 * b);
    return w;
}

// Inputs that stress the steps: the range's ends, powers of two and their neighbours, and
// seeded random values below m.
std::vector<BIGNUM *> inputsBelow(const BIGNUM *m, BN_CTX *ctx)
{
    std::vector<BIGNUM *> out;
    for (BN_ULONG w : {1, 2, 3}) {
        BIGNUM *v = BN_new(), *t = BN_dup(m);
        BN_set_word(v, w);
        BN_sub_word(t, w);
        out.push_back(v);
        out.push_back(t);
    }
    for (int bit = 1; bit < BN_num_bits(m); bit += 37) {
        BIGNUM *v = BN_new(), *t = BN_new();
        BN_set_bit(v, bit);
        BN_set_bit(t, bit);
        BN_sub_word(t, 1);
        out.push_back(v);
        out.push_back(t);
    }
    for (uint32_t seed = 1; seed <= 400; ++seed) {
        const std::vector<unsigned char> r = testsupport::randomBytes((size_t)BN_num_bytes(m), seed * 977 + (uint32_t)BN_num_bits(m));
        BIGNUM *v = BN_bin2bn(r.data(), (int)r.size(), nullptr);
        BN_mod(v, v, m, ctx);
        if (BN_is_zero(v))
            BN_one(v);
        out.push_back(v);
    }
    return out;
}

template <int L>
void checkModulus(const char *hex, int n64)
{
    SCOPED_TRACE(hex);
    BN_CTX *ctx = BN_CTX_new();
    BIGNUM *m = nullptr;
    ASSERT_GT(BN_hex2bn(&m, hex), 0);
    ecfast::DivstepInverse<L> inv;
    const Words mw = wordsOf(m, n64);
    ASSERT_TRUE(inv.init(mw.data(), n64, BN_num_bits(m)));
    for (BIGNUM *v : inputsBelow(m, ctx)) {
        const Words a = wordsOf(v, n64);
        Words ct(n64), var(n64);
        inv.invert(ct.data(), a.data(), n64);
        inv.invertVar(var.data(), a.data(), n64);
        BIGNUM *want = BN_mod_inverse(nullptr, v, m, ctx);
        ASSERT_NE(want, nullptr);
        EXPECT_EQ(ct, wordsOf(want, n64)) << BN_bn2hex(v);
        EXPECT_EQ(var, ct) << BN_bn2hex(v);
        BN_free(want);
        BN_free(v);
    }
    // 0 has no inverse: both forms give 0.
    const Words zero(n64, 0);
    Words ct(n64, 1), var(n64, 1);
    inv.invert(ct.data(), zero.data(), n64);
    inv.invertVar(var.data(), zero.data(), n64);
    EXPECT_EQ(ct, zero);
    EXPECT_EQ(var, zero);
    BN_free(m);
    BN_CTX_free(ctx);
}

TEST(EcDivstep, VariableTimeInverseEqualsConstantTimeAndLibcrypto)
{
    // P-256's field prime and group order, P-384's order, P-521's field prime.
    checkModulus<5>("FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF", 4);
    checkModulus<5>("FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551", 4);
    checkModulus<7>("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFC7634D81F4372DDF581A0DB248B0A77AECEC196ACCC52973", 6);
    checkModulus<9>("1FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", 9);
}

}  // namespace
