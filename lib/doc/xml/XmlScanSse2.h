// SSE2 forms of the XML parser's scans (SSE2 is part of every x86-64 CPU, so no probe is
// needed): 16 bytes per step while 16 remain before end, the rest by the portable loop, so no
// load reaches past end. Included by XmlScan.h only.
#pragma once
#include <emmintrin.h>

namespace xmlscan {

inline __m128i load16(const char *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }

// Layout runs are mostly a line break and a few spaces, which a plain loop passes fastest; a
// run longer than a vector step goes on 16 bytes at a time.
inline const char *skipBlanksSse2(const char *p, const char *end)
{
    for (const char *stop = end - p > 16 ? p + 16 : end; p < stop; ++p)
        if (!isBlank((unsigned char)*p, BlankSet::SpaceTabCrLf))
            return p;
    const __m128i space = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t'), lf = _mm_set1_epi8('\n'),
                  cr = _mm_set1_epi8('\r');
    while (end - p >= 16) {
        const __m128i v = load16(p);
        const __m128i blank = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(v, tab)),
                                           _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
        const unsigned other = (unsigned)_mm_movemask_epi8(blank) ^ 0xFFFFu;
        if (other)
            return p + __builtin_ctz(other);
        p += 16;
    }
    return skipBlanksPortable(p, end);
}

inline const char *findByteSse2(const char *p, const char *end, char c)
{
    const __m128i want = _mm_set1_epi8(c);
    while (end - p >= 16) {
        const unsigned hit = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(load16(p), want));
        if (hit)
            return p + __builtin_ctz(hit);
        p += 16;
    }
    return findBytePortable(p, end, c);
}

inline const char *findEitherSse2(const char *p, const char *end, char a, char b)
{
    const __m128i wantA = _mm_set1_epi8(a), wantB = _mm_set1_epi8(b);
    while (end - p >= 16) {
        const __m128i v = load16(p);
        const unsigned hit =
            (unsigned)_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, wantA), _mm_cmpeq_epi8(v, wantB)));
        if (hit)
            return p + __builtin_ctz(hit);
        p += 16;
    }
    return findEitherPortable(p, end, a, b);
}

}  // namespace xmlscan
