// The constant-time table readers: every variant the CPU offers returns exactly the indexed entry
// (zeros for index 0 or past the end) for every point form the curves read.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "crypto/hash/DigestCommon.h"
#include "pk/EcSelect.h"
#include "support/TestSupport.h"

using namespace ecfast;

TEST(EcTableSelect, EveryVariantReturnsTheIndexedEntry)
{
    struct Variant {
        const char *name;
        TableSelectFn (*get)(TableWords);
        bool available;
    };
    const Variant variants[] = {
        {"portable", tableSelectPortable, true},
        {"AVX2", tableSelectAvx2, cpuHasAvx2Bmi2()},
        {"AVX-512", tableSelectAvx512, cpuHasAvx512Vl()},
    };
    int checked = 0;
    for (TableWords words : {TableWords::P256Affine, TableWords::P256Jacobian, TableWords::P521Affine,
                             TableWords::P521Jacobian}) {
        const size_t w = (size_t)words;
        for (size_t count : {1, 16, 64}) {
            const std::vector<unsigned char> bytes = testsupport::randomBytes(8 * w * count, (uint32_t)(w * 100 + count));
            std::vector<uint64_t> table(w * count);
            for (size_t i = 0; i < table.size(); ++i)
                for (int b = 0; b < 8; ++b)
                    table[i] = (table[i] << 8) | bytes[8 * i + b];
            for (const Variant &v : variants) {
                if (!v.available)
                    continue;
                const TableSelectFn f = v.get(words);
                ASSERT_NE(f, nullptr) << v.name;
                for (uint64_t index = 0; index <= count + 1; ++index) {
                    SCOPED_TRACE(std::string(v.name) + " words " + std::to_string(w) + " count " +
                                 std::to_string(count) + " index " + std::to_string(index));
                    // A guard word after the entry must stay as it was.
                    std::vector<uint64_t> out(w + 1, 0x5A5A5A5A5A5A5A5Aull);
                    f(out.data(), table.data(), count, index);
                    for (size_t k = 0; k < w; ++k) {
                        const uint64_t want = index >= 1 && index <= count ? table[(index - 1) * w + k] : 0;
                        ASSERT_EQ(out[k], want) << "word " << k;
                    }
                    ASSERT_EQ(out[w], 0x5A5A5A5A5A5A5A5Aull);
                    ++checked;
                }
            }
        }
    }
    EXPECT_GT(checked, 0);
}
