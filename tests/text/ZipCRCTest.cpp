// CRC-32 checked against zlib's crc32 on random data, through every update method
// (per-byte table, slicing by 8, carry-less multiply when the CPU has it).
#include "text/ZipCRC.h"
#include "text/ZipCRCFast.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <thread>
#include <vector>

namespace {

class ZipCRCMethods : public ::testing::TestWithParam<zipcrc::Method> {
protected:
    void SetUp() override
    {
        if (GetParam() == zipcrc::Method::Clmul && !zipcrc::clmulAvailable())
            GTEST_SKIP() << "CPU has no carry-less multiply";
        zipcrc::forceMethod(GetParam());
        ASSERT_EQ(zipcrc::currentMethod(), GetParam());
    }
    void TearDown() override { zipcrc::useBestMethod(); }
};

uint32_t zlibCrc(const unsigned char *p, size_t n) { return uint32_t(crc32(crc32(0, nullptr, 0), p, uInt(n))); }

TEST_P(ZipCRCMethods, KnownValues)
{
    const unsigned char digits[] = "123456789";
    EXPECT_EQ(ZipCRC::crc32Buffer(digits, 9), 0xCBF43926u);
    EXPECT_EQ(ZipCRC::crc32Buffer(digits, 0), 0u);
    EXPECT_EQ(ZipCRC::crc32Buffer(nullptr, 5), 0u);

    ZipCRC c;
    EXPECT_EQ(c.endStream(), 0u);
    c.moreData(digits, 9);
    EXPECT_EQ(c.endStream(), 0xCBF43926u);
    EXPECT_EQ(c.endStream(), 0xCBF43926u);  // repeatable
    c.moreData(nullptr, 3);
    c.moreData(digits, 0);
    EXPECT_EQ(c.endStream(), 0xCBF43926u);
    c.beginStream();
    EXPECT_EQ(c.endStream(), 0u);
}

TEST_P(ZipCRCMethods, MatchesZlibOnRandomLengthsAlignmentsAndSplits)
{
    const uint32_t seed = 0x5eed0001u;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::vector<unsigned char> buf(70000);
    for (auto &b : buf)
        b = static_cast<unsigned char>(rng());

    for (int round = 0; round < 400; ++round) {
        size_t len = (round < 200) ? size_t(round) : rng() % 66000;
        size_t off = rng() % 16;
        const unsigned char *p = buf.data() + off;
        SCOPED_TRACE("round " + std::to_string(round) + " len " + std::to_string(len) + " offset " +
                     std::to_string(off));
        const uint32_t want = zlibCrc(p, len);
        ASSERT_EQ(ZipCRC::crc32Buffer(p, uint32_t(len)), want);

        ZipCRC c;
        size_t pos = 0;
        while (pos < len) {
            size_t piece = std::min(len - pos, size_t(rng() % 300));
            c.moreData(p + pos, uint32_t(piece));
            pos += piece;
        }
        ASSERT_EQ(c.endStream(), want);
    }
}

INSTANTIATE_TEST_SUITE_P(AllMethods, ZipCRCMethods,
                         ::testing::Values(zipcrc::Method::Table, zipcrc::Method::Slice8, zipcrc::Method::Clmul),
                         [](const auto &info) {
                             switch (info.param) {
                             case zipcrc::Method::Table: return std::string("Table");
                             case zipcrc::Method::Slice8: return std::string("Slice8");
                             default: return std::string("Clmul");
                             }
                         });

TEST(ZipCRC, TextOrBinaryFlag)
{
    struct Case {
        size_t textBytes, highBytes;
        int want;
    };
    const Case cases[] = {
        {100, 30, 1},  // 100 / 4 = 25 < 30
        {100, 20, 0}, {100, 25, 0},  // 25 < 25 is false
        {100, 26, 1}, {0, 0, 0},    {0, 1, 1},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(std::to_string(tc.textBytes) + " text, " + std::to_string(tc.highBytes) + " high");
        std::vector<unsigned char> v(tc.textBytes, 'a');
        v.insert(v.end(), tc.highBytes, 0xFF);
        int flag = -1;
        uint32_t crc = ZipCRC::crc32Buffer(v.data(), uint32_t(v.size()), &flag);
        EXPECT_EQ(flag, tc.want);
        EXPECT_EQ(crc, zlibCrc(v.data(), v.size()));
    }
    // Bytes 0..6 count as binary, 7..127 as text.
    const unsigned char edges[] = {6, 7, 127, 128};
    int flag = -1;
    ZipCRC::crc32Buffer(edges, 4, &flag);
    EXPECT_EQ(flag, 1);  // 2 text / 4 = 0 < 2
}

TEST(ZipCRC, TableRebuiltAfterFreeAcrossThreads)
{
    zipcrc::forceMethod(zipcrc::Method::Table);
    const unsigned char digits[] = "123456789";
    for (int round = 0; round < 20; ++round) {
        ZipCRC::freeTable();
        std::vector<std::thread> threads;
        std::vector<uint32_t> got(8);
        for (size_t t = 0; t < got.size(); ++t)
            threads.emplace_back([&, t] {
                ZipCRC c;
                c.moreData(digits, 9);
                got[t] = c.endStream();
            });
        for (auto &th : threads)
            th.join();
        for (uint32_t g : got)
            ASSERT_EQ(g, 0xCBF43926u) << "round " << round;
    }
    zipcrc::useBestMethod();
}

}  // namespace
