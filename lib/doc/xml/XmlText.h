// Byte-level helpers shared by the XML tree, parser and serializer: the tag-character class,
// escaping of element text and decoding of the five named entities.
#pragma once
#include <array>
#include <cstdint>

#include "foundation/StringBuffer.h"

namespace xmltext {

// Bytes kept in tags and attribute names: 0x80 and above, ASCII letters and digits, "!-.:_".
inline constexpr std::array<bool, 256> kTagChar = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[c] = c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '!' ||
               c == '-' || c == '.' || c == ':' || c == '_';
    return t;
}();
inline bool isTagChar(unsigned char c) { return kTagChar[c]; }

// Removes every byte that is not a tag character; "A" is put in front of a name that then
// begins with a digit, "-" or ".".
void filterAttrName(orvane::StringBuffer &name);
// Appends n bytes with "&", "<" and ">" escaped (quotes untouched).
bool appendEscaped(orvane::StringBuffer &out, const char *text, uint32_t n);
bool hasSpecial(const char *text);
// In place from the offset: "&amp;", "&apos;", "&lt;", "&gt;" and "&quot;" become their
// characters in one left-to-right pass; every other "&" sequence stays.
void decodeFrom(orvane::StringBuffer &sb, uint32_t offset);

}  // namespace xmltext
