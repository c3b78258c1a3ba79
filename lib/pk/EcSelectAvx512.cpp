// The table reader on AVX-512: eight words per load, kept by a lane mask from one compare (a masked
// OR takes the same time whatever the mask). Called only where the CPU has AVX-512 (tableSelect).
#include "pk/EcSelect.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

namespace ecfast {
namespace {

template <int kWords>
__attribute__((target("avx512f"))) void selectAvx512(uint64_t *out, const uint64_t *table, size_t count,
                                                      uint64_t index)
{
    constexpr int kVec = (kWords + 7) / 8;
    // Lanes of the last vector that belong to the entry; the rest are neither read nor written.
    constexpr __mmask8 kLast = (__mmask8)((kWords % 8) ? (1u << (kWords % 8)) - 1 : 0xFF);
    __m512i acc[kVec];
    for (int v = 0; v < kVec; ++v)
        acc[v] = _mm512_setzero_si512();
    const __m512i want = _mm512_set1_epi64((long long)index);
    const __m512i step = _mm512_set1_epi64(1);
    __m512i at = step;
    for (size_t i = 0; i < count; ++i) {
        const __mmask8 hit = _mm512_cmpeq_epi64_mask(at, want);
        const uint64_t *e = table + i * kWords;
        for (int v = 0; v < kVec; ++v) {
            const __m512i x = v + 1 < kVec ? _mm512_loadu_si512(e + 8 * v) : _mm512_maskz_loadu_epi64(kLast, e + 8 * v);
            acc[v] = _mm512_mask_or_epi64(acc[v], hit, acc[v], x);
        }
        at = _mm512_add_epi64(at, step);
    }
    for (int v = 0; v < kVec; ++v) {
        if (v + 1 < kVec)
            _mm512_storeu_si512(out + 8 * v, acc[v]);
        else
            _mm512_mask_storeu_epi64(out + 8 * v, kLast, acc[v]);
    }
}

}  // namespace

TableSelectFn tableSelectAvx512(TableWords words)
{
    switch (words) {
    case TableWords::P256Affine: return selectAvx512<8>;
    case TableWords::P256Jacobian: return selectAvx512<12>;
    case TableWords::P521Affine: return selectAvx512<18>;
    case TableWords::P521Jacobian: return selectAvx512<27>;
    }
    return nullptr;
}

}  // namespace ecfast

#else

ecfast::TableSelectFn ecfast::tableSelectAvx512(TableWords) { return nullptr; }

#endif
