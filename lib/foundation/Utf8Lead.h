// The length rule of UTF-8 lead bytes, shared by every byte-level scan of UTF-8 text in the
// library (escaping, case folding, comparing, converting).
#pragma once
#include <cstdint>

// Continuation bytes a lead byte announces in the original scheme of up to six-byte sequences:
// 0 below 0xC0 (ASCII and stray continuation bytes), else 1 to 5.
constexpr uint32_t utf8TrailCount(unsigned char lead)
{
    return lead < 0xC0 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : lead < 0xF8 ? 3 : lead < 0xFC ? 4 : 5;
}
