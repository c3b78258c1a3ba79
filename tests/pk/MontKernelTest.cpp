// The 64-bit engine's Montgomery kernels: the MULX/ADX ones and the portable columns give the same
// products and squares, and both satisfy r·R ≡ a·b (mod m), at the carry edges random operands
// rarely reach (all-ones moduli and operands, m - 1, a top limb of 1).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pk/RsaMontMulx.h"
#include "pk/RsaMontgomery.h"
#include "pk/mp_int.h"

namespace {

using Limbs = std::vector<uint64_t>;

mp_int toMp(const Limbs &v)
{
    std::vector<unsigned char> be(v.size() * 8);
    EXPECT_TRUE(montLimbsToBytes(v.data(), v.size(), be.data(), be.size()));
    mp_int out;
    EXPECT_TRUE(out.loadUnsignedBytes(be.data(), (uint32_t)be.size()));
    return out;
}

// a·b ≡ r·R (mod m), R = 2^(64n), and r < m.
void expectMontProduct(const Limbs &a, const Limbs &b, const Limbs &r, const Limbs &m)
{
    const size_t n = m.size();
    const mp_int mm = toMp(m), ma = toMp(a), mb = toMp(b), mr = toMp(r);
    EXPECT_LT(mr.compare(mm), 0);
    std::vector<unsigned char> rBytes(8 * n + 1, 0);
    rBytes[0] = 1;
    mp_int radix, lhs, rhs;
    ASSERT_TRUE(radix.loadUnsignedBytes(rBytes.data(), (uint32_t)rBytes.size()));
    ASSERT_EQ(ma.mulMod(mb, mm, lhs), mpOk);
    ASSERT_EQ(mr.mulMod(radix, mm, rhs), mpOk);
    EXPECT_EQ(lhs.compare(rhs), 0);
}

// v - k with the borrow carried up (v > k).
Limbs minus(Limbs v, uint64_t k)
{
    for (auto &w : v) {
        const uint64_t before = w;
        w -= k;
        if (before >= k)
            break;
        k = 1;
    }
    return v;
}

struct KernelGuard {
    ~KernelGuard() { montSetMulxForTests(true); }
};

}  // namespace

TEST(MontKernels, MulxAndColumnsAgreeAtCarryEdges)
{
    const bool haveMulx = montMulxUsable(4);
    if (!haveMulx)
        std::printf("no BMI2/ADX on this CPU: only the column kernels run\n");
    KernelGuard guard;
    std::mt19937_64 rng(20261213);
    for (size_t n : {4u, 8u, 12u, 16u, 24u, 32u, 48u, 64u}) {
        std::vector<Limbs> moduli;
        moduli.push_back(Limbs(n, ~0ull));  // 2^(64n) - 1
        Limbs low(n, 0);  // 2^(64n-1) + 1
        low[0] = 1;
        low[n - 1] = 1ull << 63;
        moduli.push_back(low);
        Limbs small(n);  // top limb 1: q·m barely reaches the top word
        for (auto &w : small)
            w = rng();
        small[0] |= 1;
        small[n - 1] = 1;
        moduli.push_back(small);
        Limbs rnd(n);
        for (auto &w : rnd)
            w = rng();
        rnd[0] |= 1;
        rnd[n - 1] |= 1ull << 63;
        moduli.push_back(rnd);
        for (const Limbs &m : moduli) {
            RsaMontModulus mod;
            ASSERT_TRUE(mod.init(m.data(), n));
            ASSERT_EQ(mod.limbs(), n);
            // Operands below m: 0, 1, m - 1, m - 2, all ones below the top limb, random.
            std::vector<Limbs> ops;
            ops.push_back(Limbs(n, 0));
            Limbs one(n, 0);
            one[0] = 1;
            ops.push_back(one);
            ops.push_back(minus(m, 1));
            ops.push_back(minus(m, 2));
            Limbs ones(n, ~0ull);
            ones[n - 1] = 0;
            ops.push_back(ones);
            for (int i = 0; i < 3; i++) {
                Limbs x(n);
                for (auto &w : x)
                    w = rng();
                x[n - 1] %= m[n - 1];
                ops.push_back(x);
            }
            for (const Limbs &a : ops) {
                for (const Limbs &b : ops) {
                    SCOPED_TRACE(std::to_string(n) + " limbs");
                    Limbs cols(n), mulx(n);
                    montSetMulxForTests(false);
                    mod.mul(a.data(), b.data(), cols.data());
                    montSetMulxForTests(true);
                    mod.mul(a.data(), b.data(), mulx.data());
                    ASSERT_EQ(cols, mulx);
                    expectMontProduct(a, b, mulx, m);
                }
                Limbs cols(n), mulx = a;
                montSetMulxForTests(false);
                mod.sqr(a.data(), cols.data());
                montSetMulxForTests(true);
                mod.sqr(mulx.data(), mulx.data());  // in place
                ASSERT_EQ(cols, mulx) << n << " limbs";
                expectMontProduct(a, a, mulx, m);
            }
        }
    }
}
