// Adler-32 by vector sums. Over a chunk of 32- or 64-byte blocks, with s1 the first sum before
// the chunk, len its length, B_j the byte sum of block j and w the block width:
//   s1 += sum B_j
//   s2 += len * s1 + w * sum_j (sum of B_k for k < j) + sum over bytes of b * (w - its offset)
// The byte sums come from SAD against zero, the weighted sums from multiply-add against the
// weights w..1; the sums are reduced once per chunk in 64-bit arithmetic.
#include "foundation/Adler32Fast.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace adler {

bool avx2Available()
{
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}

bool avx512VnniAvailable()
{
    static const bool yes = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vnni");
    return yes;
}

namespace {

alignas(64) const signed char kWeights[64] = {64, 63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49,
                                              48, 47, 46, 45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33,
                                              32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17,
                                              16, 15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4,  3,  2,  1};

// Folds one chunk's vector sums into the scalar pair.
inline void fold(uint32_t &s1, uint32_t &s2, size_t len, size_t width, uint64_t byteSum, uint64_t prefixSum,
                 uint64_t weighted)
{
    const uint64_t t2 = uint64_t(s2) + uint64_t(s1) * len + uint64_t(width) * prefixSum + weighted;
    s1 = uint32_t((uint64_t(s1) + byteSum) % kModulus);
    s2 = uint32_t(t2 % kModulus);
}

// Sums the bytes before the first width-aligned address, so no vector load splits a cache line.
inline void alignToVector(uint32_t &adler, const unsigned char *&p, size_t &n, size_t width)
{
    const size_t lead = size_t(-reinterpret_cast<uintptr_t>(p)) & (width - 1);
    if (lead == 0 || n < lead + 2 * width)
        return;
    adler = updatePortable(adler, p, lead);
    p += lead;
    n -= lead;
}

template <class T, size_t N> uint64_t sum(const T (&lanes)[N])
{
    uint64_t total = 0;
    for (T x : lanes)
        total += x;
    return total;
}

}  // namespace

__attribute__((target("avx2"))) uint32_t updateAvx2(uint32_t adler, const unsigned char *p, size_t n)
{
    alignToVector(adler, p, n, 32);
    uint32_t s1 = adler & 0xFFFF;
    uint32_t s2 = adler >> 16;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i weights = _mm256_load_si256(reinterpret_cast<const __m256i *>(kWeights + 32));
    while (n >= 32) {
        const size_t len = n < kVectorChunk ? n & ~size_t(31) : kVectorChunk;
        __m256i vs1 = zero, vprefix = zero, vw0 = zero, vw1 = zero;
        const unsigned char *end = p + len;
        // Pair sums of maddubs are at most 255 * (32 + 31), inside int16.
        for (; end - p >= 64; p += 64) {
            const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
            const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32));
            vprefix = _mm256_add_epi64(vprefix, vs1);
            vs1 = _mm256_add_epi64(vs1, _mm256_sad_epu8(b0, zero));
            vw0 = _mm256_add_epi32(vw0, _mm256_madd_epi16(_mm256_maddubs_epi16(b0, weights), ones));
            vprefix = _mm256_add_epi64(vprefix, vs1);
            vs1 = _mm256_add_epi64(vs1, _mm256_sad_epu8(b1, zero));
            vw1 = _mm256_add_epi32(vw1, _mm256_madd_epi16(_mm256_maddubs_epi16(b1, weights), ones));
        }
        if (p != end) {
            const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
            vprefix = _mm256_add_epi64(vprefix, vs1);
            vs1 = _mm256_add_epi64(vs1, _mm256_sad_epu8(b0, zero));
            vw0 = _mm256_add_epi32(vw0, _mm256_madd_epi16(_mm256_maddubs_epi16(b0, weights), ones));
            p += 32;
        }
        alignas(32) uint64_t a[4], b[4];
        alignas(32) uint32_t w[8];
        _mm256_store_si256(reinterpret_cast<__m256i *>(a), vs1);
        _mm256_store_si256(reinterpret_cast<__m256i *>(b), vprefix);
        _mm256_store_si256(reinterpret_cast<__m256i *>(w), _mm256_add_epi32(vw0, vw1));
        fold(s1, s2, len, 32, sum(a), sum(b), sum(w));
        n -= len;
    }
    return updatePortable((s2 << 16) | s1, p, n);
}

__attribute__((target("avx512f,avx512bw,avx512vnni"))) uint32_t updateAvx512Vnni(uint32_t adler,
                                                                                   const unsigned char *p, size_t n)
{
    alignToVector(adler, p, n, 64);
    uint32_t s1 = adler & 0xFFFF;
    uint32_t s2 = adler >> 16;
    const __m512i zero = _mm512_setzero_si512();
    const __m512i weights = _mm512_load_si512(kWeights);
    while (n >= 64) {
        const size_t len = n < kVectorChunk ? n & ~size_t(63) : kVectorChunk;
        __m512i vs1 = zero, vprefix = zero, vw0 = zero, vw1 = zero;
        const unsigned char *end = p + len;
        // Four blocks a round: their prefixes are vs1, vs1 + B0, vs1 + B0 + B1 and so on, so
        // vprefix gains 4 * vs1 + 3 * B0 + 2 * B1 + B2, and the chain through vs1 is one add.
        for (; end - p >= 256; p += 256) {
            const __m512i b0 = _mm512_loadu_si512(p);
            const __m512i b1 = _mm512_loadu_si512(p + 64);
            const __m512i b2 = _mm512_loadu_si512(p + 128);
            const __m512i b3 = _mm512_loadu_si512(p + 192);
            const __m512i c0 = _mm512_sad_epu8(b0, zero);
            const __m512i c1 = _mm512_sad_epu8(b1, zero);
            const __m512i c2 = _mm512_sad_epu8(b2, zero);
            const __m512i c3 = _mm512_sad_epu8(b3, zero);
            vw0 = _mm512_dpbusd_epi32(vw0, b0, weights);
            vw1 = _mm512_dpbusd_epi32(vw1, b1, weights);
            vw0 = _mm512_dpbusd_epi32(vw0, b2, weights);
            vw1 = _mm512_dpbusd_epi32(vw1, b3, weights);
            const __m512i c01 = _mm512_add_epi64(c0, c1);
            const __m512i c012 = _mm512_add_epi64(c01, c2);
            const __m512i vs1x2 = _mm512_add_epi64(vs1, vs1);
            vprefix = _mm512_add_epi64(vprefix, _mm512_add_epi64(_mm512_add_epi64(vs1x2, vs1x2), c0));
            vprefix = _mm512_add_epi64(vprefix, _mm512_add_epi64(c01, c012));
            vs1 = _mm512_add_epi64(vs1, _mm512_add_epi64(c012, c3));
        }
        for (; end - p >= 128; p += 128) {
            const __m512i b0 = _mm512_loadu_si512(p);
            const __m512i b1 = _mm512_loadu_si512(p + 64);
            vprefix = _mm512_add_epi64(vprefix, vs1);
            vs1 = _mm512_add_epi64(vs1, _mm512_sad_epu8(b0, zero));
            vw0 = _mm512_dpbusd_epi32(vw0, b0, weights);
            vprefix = _mm512_add_epi64(vprefix, vs1);
            vs1 = _mm512_add_epi64(vs1, _mm512_sad_epu8(b1, zero));
            vw1 = _mm512_dpbusd_epi32(vw1, b1, weights);
        }
        if (p != end) {
            const __m512i b0 = _mm512_loadu_si512(p);
            vprefix = _mm512_add_epi64(vprefix, vs1);
            vs1 = _mm512_add_epi64(vs1, _mm512_sad_epu8(b0, zero));
            vw0 = _mm512_dpbusd_epi32(vw0, b0, weights);
            p += 64;
        }
        alignas(64) uint64_t a[8], b[8];
        alignas(64) uint32_t w[16];
        _mm512_store_si512(a, vs1);
        _mm512_store_si512(b, vprefix);
        _mm512_store_si512(w, _mm512_add_epi32(vw0, vw1));
        fold(s1, s2, len, 64, sum(a), sum(b), sum(w));
        n -= len;
    }
    // The tail of under 64 bytes still goes through the 32-byte blocks.
    return avx2Available() ? updateAvx2((s2 << 16) | s1, p, n) : updatePortable((s2 << 16) | s1, p, n);
}

}  // namespace adler

#else

namespace adler {

bool avx2Available() { return false; }
bool avx512VnniAvailable() { return false; }
uint32_t updateAvx2(uint32_t adler, const unsigned char *p, size_t n) { return updatePortable(adler, p, n); }
uint32_t updateAvx512Vnni(uint32_t adler, const unsigned char *p, size_t n) { return updatePortable(adler, p, n); }

}  // namespace adler

#endif
