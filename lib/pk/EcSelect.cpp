// The portable table reader and the choice among it and the vector ones.
#include "pk/EcSelect.h"

#include "crypto/hash/DigestCommon.h"
#include "pk/EcFast.h"

namespace ecfast {
namespace {

template <int kWords>
void selectPortable(uint64_t *out, const uint64_t *table, size_t count, uint64_t index)
{
    uint64_t acc[kWords] = {};
    for (size_t i = 0; i < count; ++i) {
        // All ones when i + 1 == index: d is below 2^63, so d - 1 has its top bit set only for 0.
        const uint64_t d = (uint64_t)(i + 1) ^ index;
        const uint64_t mask = 0 - ((d - 1) >> 63);
        const uint64_t *e = table + i * kWords;
        for (int w = 0; w < kWords; ++w)
            acc[w] |= e[w] & mask;
    }
    for (int w = 0; w < kWords; ++w)
        out[w] = acc[w];
}

}  // namespace

TableSelectFn tableSelectPortable(TableWords words)
{
    switch (words) {
    case TableWords::P256Affine: return selectPortable<8>;
    case TableWords::P256Jacobian: return selectPortable<12>;
    case TableWords::P521Affine: return selectPortable<18>;
    case TableWords::P521Jacobian: return selectPortable<27>;
    }
    return nullptr;
}

TableSelectFn tableSelect(TableWords words)
{
    if (ecCpuExtensionsInUse()) {
        TableSelectFn f = nullptr;
        if (cpuHasAvx512Vl())
            f = tableSelectAvx512(words);
        if (!f && cpuHasAvx2Bmi2())
            f = tableSelectAvx2(words);
        if (f)
            return f;
    }
    return tableSelectPortable(words);
}

}  // namespace ecfast
