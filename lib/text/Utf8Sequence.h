// Internal: the converters' reading of one UTF-8 sequence as UTF-16 units, shared by the UTF-16
// output and the one-pass table encoder so both drop and flag exactly the same input.
#pragma once
#include <cstdint>

enum class Utf8Step { Cut, Invalid, OneUnit, TwoUnits };

// Reads the sequence whose lead p[i] is 0x80 or above (i < n). The lead's 0x20 and 0x10 bits give
// the length (continuation bytes are not checked); a zero byte ends the sequence early and, like
// a zero value, makes it invalid, its bytes skipped. Cut: the end of the input cuts it (i stays).
inline __attribute__((always_inline)) Utf8Step readUtf8Sequence(const unsigned char *p, uint32_t n, uint32_t &i,
                                                                 uint32_t &first, uint32_t &second)
{
    const uint32_t lead = p[i];
    const uint32_t len = !(lead & 0x20) ? 2 : !(lead & 0x10) ? 3 : 4;
    if (n - i < len)
        return Utf8Step::Cut;
    const uint32_t b1 = p[i + 1];
    if (b1 == 0) {
        i += 2;
        return Utf8Step::Invalid;
    }
    if (len == 2) {
        first = ((lead & 0x1F) << 6) | (b1 & 0x3F);
        i += 2;
        return first ? Utf8Step::OneUnit : Utf8Step::Invalid;
    }
    const uint32_t b2 = p[i + 2];
    if (b2 == 0) {
        i += 3;
        return Utf8Step::Invalid;
    }
    if (len == 3) {
        first = ((lead & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
        i += 3;
        return first ? Utf8Step::OneUnit : Utf8Step::Invalid;
    }
    const uint32_t b3 = p[i + 3];
    i += 4;
    if (b3 == 0)
        return Utf8Step::Invalid;
    const uint32_t c = ((lead & 0x07) << 18) | ((b1 & 0x3F) << 12) | ((b2 & 0x3F) << 6) | (b3 & 0x3F);
    first = (0xD800 + ((c - 0x10000) >> 10)) & 0xFFFF;
    second = 0xDC00 + (c & 0x3FF);
    return Utf8Step::TwoUnits;
}
