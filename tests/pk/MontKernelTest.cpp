// The 64-bit engine's Montgomery kernels: the MULX/ADX ones (the looped form and, for 16, 24, 32
// and 64 limbs, the fixed-size one) and the portable columns give the same products and squares, and
// all satisfy r·R ≡ a·b (mod m), at the carry edges random operands rarely reach (all-ones moduli
// and operands, m - 1, a top limb of 1). And the IFMA kernel's carry normalisation against a serial
// carry pass, on lane patterns that make carries ripple.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pk/IfmaAmm.h"
#include "pk/MpFast.h"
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
    ~KernelGuard()
    {
        montSetMulxForTests(true);
        montSetFixedSizePaths(true);
    }
};

enum class Kernel { Columns, Mulx, MulxLooped };

void selectKernel(Kernel k)
{
    montSetMulxForTests(k != Kernel::Columns);
    montSetFixedSizePaths(k != Kernel::MulxLooped);
}

}  // namespace

TEST(MontKernels, MulxAndColumnsAgreeAtCarryEdges)
{
    const bool haveMulx = montMulxUsable(4);
    if (!haveMulx)
        std::printf("no BMI2/ADX on this CPU: only the column kernels run\n");
    KernelGuard guard;
    std::mt19937_64 rng(20261213);
    for (size_t n : {4u, 8u, 12u, 16u, 24u, 32u, 48u, 64u, 256u}) {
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
                    Limbs cols(n), looped(n), mulx = b;
                    selectKernel(Kernel::Columns);
                    mod.mul(a.data(), b.data(), cols.data());
                    selectKernel(Kernel::MulxLooped);
                    mod.mul(a.data(), b.data(), looped.data());
                    selectKernel(Kernel::Mulx);
                    mod.mul(a.data(), mulx.data(), mulx.data());  // in place
                    ASSERT_EQ(cols, looped);
                    ASSERT_EQ(cols, mulx);
                    expectMontProduct(a, b, mulx, m);
                }
                Limbs cols(n), looped(n), mulx = a;
                selectKernel(Kernel::Columns);
                mod.sqr(a.data(), cols.data());
                selectKernel(Kernel::MulxLooped);
                mod.sqr(a.data(), looped.data());
                selectKernel(Kernel::Mulx);
                mod.sqr(mulx.data(), mulx.data());  // in place
                ASSERT_EQ(cols, looped) << n << " limbs";
                ASSERT_EQ(cols, mulx) << n << " limbs";
                expectMontProduct(a, a, mulx, m);
            }
        }
    }
}

// Words drawn from 0, 1, all ones, all ones less one and random: long runs of full words make the
// carries of the fixed-size kernels ripple through their top words and carry register, which
// random operands almost never do. The portable columns give the expected values.
TEST(MontKernels, FixedSizeKernelsAgreeOnRunsOfFullWords)
{
    if (!montMulxUsable(16))
        GTEST_SKIP() << "no BMI2/ADX on this CPU";
    KernelGuard guard;
    std::mt19937_64 rng(20261214);
    auto pick = [&rng]() -> uint64_t {
        switch (rng() % 5) {
        case 0: return 0;
        case 1: return 1;
        case 2: return ~0ull;
        case 3: return ~0ull - 1;
        default: return rng();
        }
    };
    for (size_t n : {16u, 24u, 32u, 64u}) {
        ASSERT_NE(montMulxFixedMul(n), nullptr) << n << " limbs";
        ASSERT_NE(montMulxFixedSqr(n), nullptr) << n << " limbs";
        for (int round = 0; round < 150; round++) {
            Limbs m(n);
            for (auto &w : m)
                w = rng() % 3 ? ~0ull - (rng() % 2) : pick();
            m[0] |= 1;
            m[n - 1] |= 1ull << 63;
            RsaMontModulus mod;
            ASSERT_TRUE(mod.init(m.data(), n));
            for (int k = 0; k < 8; k++) {
                Limbs a(n), b(n);
                for (size_t j = 0; j < n; j++) {
                    a[j] = pick();
                    b[j] = pick();
                }
                // Below m: the top word under m's.
                a[n - 1] = a[n - 1] % m[n - 1];
                b[n - 1] = b[n - 1] % m[n - 1];
                SCOPED_TRACE(std::to_string(n) + " limbs, round " + std::to_string(round) + ", operands " +
                             std::to_string(k));
                Limbs wantMul(n), wantSqr(n), gotMul(n), gotSqr(n);
                selectKernel(Kernel::Columns);
                mod.mul(a.data(), b.data(), wantMul.data());
                mod.sqr(a.data(), wantSqr.data());
                selectKernel(Kernel::Mulx);
                mod.mul(a.data(), b.data(), gotMul.data());
                mod.sqr(a.data(), gotSqr.data());
                ASSERT_EQ(wantMul, gotMul);
                ASSERT_EQ(wantSqr, gotSqr);
            }
            Limbs below = minus(m, 1);
            Limbs got(n), want(n);
            selectKernel(Kernel::Columns);
            mod.sqr(below.data(), want.data());
            selectKernel(Kernel::Mulx);
            mod.sqr(below.data(), got.data());
            ASSERT_EQ(want, got) << "(m - 1)^2, " << n << " limbs, round " << round;
        }
    }
}

#ifdef ORVANE_IFMA_AMM
namespace {

constexpr uint64_t kMask52 = (1ULL << 52) - 1;

// Lanes (the first one replaced by c0, as the kernel keeps limb 0 in a scalar) normalised by the
// kernel's finish.
template <size_t NV>
__attribute__((target("avx512f,avx512ifma"))) std::vector<uint64_t> vectorFinish(const std::vector<uint64_t> &lanes,
                                                                                  uint64_t c0)
{
    ifma::Amm<NV> s;
    for (size_t v = 0; v < NV; v++)
        s.acc[v] = _mm512_loadu_si512((const void *)(lanes.data() + 8 * v));
    s.c0 = c0;
    std::vector<uint64_t> out(8 * NV);
    s.finish(out.data());
    return out;
}

std::vector<uint64_t> serialFinish(std::vector<uint64_t> lanes, uint64_t c0)
{
    lanes[0] = c0;
    uint64_t c = 0;
    for (auto &w : lanes) {
        const uint64_t s = w + c;
        w = s & kMask52;
        c = s >> 52;
    }
    return lanes;
}

template <size_t NV>
void checkFinishPatterns(std::mt19937_64 &rng)
{
    const size_t w = 8 * NV;
    struct Case {
        const char *name;
        std::vector<uint64_t> lanes;
        uint64_t c0;
    };
    std::vector<Case> cases;
    // Every lane 2^52 - 1 and a carry from lane 0: one carry runs through every vector.
    cases.push_back({"full run", std::vector<uint64_t>(w, kMask52), kMask52 + 1});
    // The same run started by a lane that overflows in the second step only.
    std::vector<uint64_t> second(w, kMask52);
    second[1] = kMask52 + (1ULL << 52);  // carry 1 into lane 2, lane 1 itself full
    cases.push_back({"run from a carried lane", second, 0});
    // Full lanes broken by a zero lane, carries at vector borders (lanes 7 and 8).
    std::vector<uint64_t> borders(w, kMask52);
    for (size_t j = 5; j < w; j += 6)
        borders[j] = 0;
    borders[7] = (5ULL << 52) | kMask52;
    cases.push_back({"broken runs", borders, 3ULL << 52});
    // Accumulators as large as the kernel leaves them (below 2^63).
    for (int r = 0; r < 50; r++) {
        std::vector<uint64_t> lanes(w);
        for (auto &x : lanes)
            x = rng() >> (1 + rng() % 12);
        // Now and then a lane that the first step fills exactly.
        for (size_t j = 2; j < w; j++)
            if (rng() % 4 == 0)
                lanes[j] = (kMask52 - (lanes[j - 1] >> 52)) | (lanes[j] & ~kMask52);
        cases.push_back({"random", lanes, rng() >> 8});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(w) + " lanes");
        EXPECT_EQ(vectorFinish<NV>(c.lanes, c.c0), serialFinish(c.lanes, c.c0));
    }
}

}  // namespace

TEST(MontKernels, IfmaCarryNormalisationMatchesASerialPass)
{
    if (!mpVectorPathAvailable())
        GTEST_SKIP() << "no AVX-512 IFMA on this CPU";
    std::mt19937_64 rng(20261214);
    checkFinishPatterns<1>(rng);
    checkFinishPatterns<3>(rng);
    checkFinishPatterns<5>(rng);
    checkFinishPatterns<10>(rng);
}
#endif
