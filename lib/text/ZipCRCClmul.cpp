// CRC-32 by carry-less multiplication (PCLMULQDQ): folds 64 bytes per round with four
// 128-bit accumulators, then hands the folded remainder and the tail to the slicing method.
#include "text/ZipCRCFast.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace zipcrc {

bool clmulAvailable()
{
    static const bool yes = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return yes;
}

namespace {
__attribute__((target("pclmul,sse4.1"), always_inline)) inline __m128i fold(__m128i x, __m128i k, __m128i next)
{
    __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
    __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}
}  // namespace

// Folding constants for the reflected polynomial: (x^(d+32) mod P) and (x^(d-32) mod P),
// bit-reflected and shifted left by one, for distances d = 512 and d = 128 bits.
__attribute__((target("pclmul,sse4.1"))) uint32_t updateClmul(uint32_t crc, const unsigned char *p, size_t n)
{
    if (n < 64)
        return updateSlice8(crc, p, n);

    const __m128i k512 = _mm_set_epi64x(0x1c6e41596LL, 0x154442bd4LL);
    const __m128i k128 = _mm_set_epi64x(0x0ccaa009eLL, 0x1751997d0LL);

    __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16));
    __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 32));
    __m128i x3 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 48));
    x0 = _mm_xor_si128(x0, _mm_cvtsi32_si128(int(crc)));
    p += 64;
    n -= 64;

    while (n >= 64) {
        x0 = fold(x0, k512, _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
        x1 = fold(x1, k512, _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16)));
        x2 = fold(x2, k512, _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 32)));
        x3 = fold(x3, k512, _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 48)));
        p += 64;
        n -= 64;
    }
    x0 = fold(x0, k128, x1);
    x0 = fold(x0, k128, x2);
    x0 = fold(x0, k128, x3);
    while (n >= 16) {
        x0 = fold(x0, k128, _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
        p += 16;
        n -= 16;
    }
    // x0 now stands for 16 message bytes whose CRC from a zero register continues the stream.
    alignas(16) unsigned char rest[16];
    _mm_store_si128(reinterpret_cast<__m128i *>(rest), x0);
    crc = updateSlice8(0, rest, 16);
    return updateSlice8(crc, p, n);
}

}  // namespace zipcrc

#else

namespace zipcrc {
bool clmulAvailable() { return false; }
uint32_t updateClmul(uint32_t crc, const unsigned char *p, size_t n) { return updateSlice8(crc, p, n); }
}  // namespace zipcrc

#endif
