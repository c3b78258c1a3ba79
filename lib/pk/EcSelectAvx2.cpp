// The table reader on AVX2: four words per lane-wide AND and OR, the mask of each entry broadcast
// from one compare. Called only where the CPU has AVX2 (tableSelect).
#include "pk/EcSelect.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

namespace ecfast {
namespace {

template <int kWords>
__attribute__((target("avx2"))) void selectAvx2(uint64_t *out, const uint64_t *table, size_t count, uint64_t index)
{
    constexpr int kVec = kWords / 4, kRest = kWords % 4;
    __m256i acc[kVec];
    uint64_t rest[kRest > 0 ? kRest : 1] = {};
    for (int v = 0; v < kVec; ++v)
        acc[v] = _mm256_setzero_si256();
    const __m256i want = _mm256_set1_epi64x((long long)index);
    __m256i at = _mm256_set1_epi64x(1);
    const __m256i step = _mm256_set1_epi64x(1);
    for (size_t i = 0; i < count; ++i) {
        const __m256i mask = _mm256_cmpeq_epi64(at, want);
        const uint64_t *e = table + i * kWords;
        for (int v = 0; v < kVec; ++v)
            acc[v] = _mm256_or_si256(acc[v],
                                     _mm256_and_si256(mask, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(e + 4 * v))));
        if constexpr (kRest > 0) {
            const uint64_t m = (uint64_t)_mm256_extract_epi64(mask, 0);
            for (int w = 0; w < kRest; ++w)
                rest[w] |= e[4 * kVec + w] & m;
        }
        at = _mm256_add_epi64(at, step);
    }
    for (int v = 0; v < kVec; ++v)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 4 * v), acc[v]);
    for (int w = 0; w < kRest; ++w)
        out[4 * kVec + w] = rest[w];
}

}  // namespace

TableSelectFn tableSelectAvx2(TableWords words)
{
    switch (words) {
    case TableWords::P256Affine: return selectAvx2<8>;
    case TableWords::P256Jacobian: return selectAvx2<12>;
    case TableWords::P521Affine: return selectAvx2<18>;
    case TableWords::P521Jacobian: return selectAvx2<27>;
    }
    return nullptr;
}

}  // namespace ecfast

#else

ecfast::TableSelectFn ecfast::tableSelectAvx2(TableWords) { return nullptr; }

#endif
