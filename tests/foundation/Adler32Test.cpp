// Adler-32 against zlib's adler32 through every update method: random and all-0xFF bytes (the
// largest sums), lengths around block and reduction boundaries, unaligned starts and continued
// checksums.
#include "foundation/Adler32.h"
#include "foundation/Adler32Fast.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace {

class Adler32Methods : public ::testing::TestWithParam<adler::Method> {
protected:
    void SetUp() override
    {
        if (GetParam() == adler::Method::Avx2 && !adler::avx2Available())
            GTEST_SKIP() << "CPU has no AVX2";
        if (GetParam() == adler::Method::Avx512Vnni && !adler::avx512VnniAvailable())
            GTEST_SKIP() << "CPU has no AVX-512 VNNI";
        adler::forceMethod(GetParam());
        ASSERT_EQ(adler::currentMethod(), GetParam());
    }
    void TearDown() override { adler::useBestMethod(); }
};

uint32_t zlibAdler(uint32_t start, const unsigned char *p, size_t n) { return uint32_t(adler32(start, p, uInt(n))); }

TEST_P(Adler32Methods, KnownValuesAndNullInput)
{
    const std::string wiki = "Wikipedia";
    EXPECT_EQ(adler32Update(1, reinterpret_cast<const unsigned char *>(wiki.data()), uint32_t(wiki.size())),
              0x11E60398u);
    EXPECT_EQ(adler32Update(1, nullptr, 10), 1u);
    EXPECT_EQ(adler32Update(0x12345678, reinterpret_cast<const unsigned char *>(""), 0), 0x12345678u);
}

TEST_P(Adler32Methods, MatchesZlibOnRandomAndSaturatedInput)
{
    const uint32_t seed = 20261213;
    std::mt19937 rng(seed);
    std::vector<unsigned char> random(300000), full(300000, 0xFF);
    for (auto &b : random)
        b = static_cast<unsigned char>(rng());
    const size_t chunk = adler::kVectorChunk;
    const size_t lengths[] = {0,         1,         31,        32,        33,        63,         64,
                              65,        127,       128,       129,       5551,      5552,       5553,
                              chunk - 1, chunk,     chunk + 1, chunk + 63, 2 * chunk, 2 * chunk + 97, 299990};
    for (const auto *data : {&random, &full}) {
        for (size_t offset : {0, 1, 7}) {
            for (size_t n : lengths) {
                // A start value with both sums near the modulus stresses the fold.
                for (uint32_t start : {1u, 0xFFF0FFF0u}) {
                    SCOPED_TRACE("seed " + std::to_string(seed) + " full " + std::to_string(data == &full) +
                                 " offset " + std::to_string(offset) + " n " + std::to_string(n) + " start " +
                                 std::to_string(start));
                    const unsigned char *p = data->data() + offset;
                    EXPECT_EQ(adler32Update(start, p, uint32_t(n)), zlibAdler(start, p, n));
                }
            }
        }
    }
}

TEST_P(Adler32Methods, ContinuedInRandomPiecesEqualsOneCall)
{
    const uint32_t seed = 77;
    std::mt19937 rng(seed);
    std::vector<unsigned char> data(200000);
    for (auto &b : data)
        b = static_cast<unsigned char>(rng());
    const uint32_t whole = zlibAdler(1, data.data(), data.size());
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
        uint32_t a = 1;
        for (size_t at = 0; at < data.size();) {
            const size_t n = std::min<size_t>(data.size() - at, rng() % 70000);
            a = adler32Update(a, data.data() + at, uint32_t(n));
            at += n;
        }
        EXPECT_EQ(a, whole);
    }
}

INSTANTIATE_TEST_SUITE_P(All, Adler32Methods,
                         ::testing::Values(adler::Method::Portable, adler::Method::Avx2,
                                           adler::Method::Avx512Vnni),
                         [](const ::testing::TestParamInfo<adler::Method> &info) {
                             switch (info.param) {
                             case adler::Method::Portable: return std::string("Portable");
                             case adler::Method::Avx2: return std::string("Avx2");
                             case adler::Method::Avx512Vnni: return std::string("Avx512Vnni");
                             }
                             return std::string("Unknown");
                         });

}  // namespace
