// Page memory: large mappings come aligned, zeroed and writable; decommitting hands back only
// the whole pages inside the range, so bytes sharing a page with the range's ends survive.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <unistd.h>

#include "foundation/platform/PageMemory.h"

TEST(PageMemory, LargeMappingIsAlignedZeroedAndWritable)
{
    EXPECT_EQ(pageMapLarge(0), nullptr);
    EXPECT_EQ(pageMapLarge(kLargePageBytes + 1), nullptr);
    for (int round = 0; round < 3; ++round) {
        auto *p = static_cast<unsigned char *>(pageMapLarge(2 * kLargePageBytes));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kLargePageBytes, 0u);
        for (size_t i = 0; i < 2 * kLargePageBytes; i += 4093)
            ASSERT_EQ(p[i], 0) << i;
        EXPECT_EQ(p[2 * kLargePageBytes - 1], 0);
        std::memset(p, 0x5A, 2 * kLargePageBytes);
        EXPECT_EQ(p[2 * kLargePageBytes - 1], 0x5A);
        pageUnmap(p, 2 * kLargePageBytes);
    }
}

TEST(PageMemory, DecommitZeroesOnlyWholePagesInside)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    auto *p = static_cast<unsigned char *>(pageMapLarge(kLargePageBytes));
    ASSERT_NE(p, nullptr);
    ASSERT_LE(8 * page, kLargePageBytes);
    std::memset(p, 0x33, 8 * page);
    // From the middle of page 1 to the middle of page 6: pages 2..5 go back, 1 and 6 stay.
    pageDecommit(p + page + page / 2, 5 * page);
    EXPECT_EQ(p[page + page / 2], 0x33);
    EXPECT_EQ(p[2 * page - 1], 0x33);
    for (size_t i = 2 * page; i < 6 * page; i += 97)
        ASSERT_EQ(p[i], 0) << i;
    EXPECT_EQ(p[6 * page - 1], 0);
    EXPECT_EQ(p[6 * page], 0x33);
    EXPECT_EQ(p[8 * page - 1], 0x33);
    p[3 * page] = 7;  // still mapped and writable
    EXPECT_EQ(p[3 * page], 7);
    pageDecommit(p + 10, page - 20);  // no whole page inside: nothing changes
    EXPECT_EQ(p[10], 0x33);
    // The hint accepts any block and changes no byte.
    pageAdviseLarge(p + 1, kLargePageBytes - 1);
    EXPECT_EQ(p[6 * page], 0x33);
    EXPECT_EQ(p[3 * page], 7);
    pageUnmap(p, kLargePageBytes);
}
