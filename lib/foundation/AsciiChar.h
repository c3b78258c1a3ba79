// One of each small ASCII byte test of the library: hexadecimal digit values, the two blank sets
// the text formats use, and comparisons that ignore the case of ASCII letters. Bytes of 0x80 and
// above are never letters, digits or blanks here, whatever the locale.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr unsigned char asciiToLower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? (unsigned char)(c + 0x20) : c; }
constexpr unsigned char asciiToUpper(unsigned char c) { return (c >= 'a' && c <= 'z') ? (unsigned char)(c - 0x20) : c; }

// The value of a hexadecimal digit in either case; -1 for every other byte.
constexpr int hexDigitValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
constexpr bool isHexDigit(unsigned char c) { return hexDigitValue(c) >= 0; }

// What a format calls blank: SpaceTab inside one line (header whitespace, folding, numbers in
// text); SpaceTabCrLf where line breaks count as blanks too (JSON, XML, PEM, trimming).
enum class BlankSet : uint8_t { SpaceTab, SpaceTabCrLf };

constexpr bool isBlank(unsigned char c, BlankSet set)
{
    return c == ' ' || c == '\t' || (set == BlankSet::SpaceTabCrLf && (c == '\r' || c == '\n'));
}

// ASCII letters compare without case, every other byte exactly.
constexpr bool asciiEqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (asciiToLower((unsigned char)a[i]) != asciiToLower((unsigned char)b[i]))
            return false;
    return true;
}

constexpr bool asciiStartsWithNoCase(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && asciiEqualsNoCase(s.substr(0, prefix.size()), prefix);
}

// The same for NUL-terminated text at p: reads no further than the prefix or p's terminator.
constexpr bool asciiCstrStartsWithNoCase(const char *p, std::string_view prefix)
{
    for (size_t i = 0; i < prefix.size(); ++i)
        if (p[i] == 0 || asciiToLower((unsigned char)p[i]) != asciiToLower((unsigned char)prefix[i]))
            return false;
    return true;
}

// Offset of the first match at or after from; npos when there is none.
constexpr size_t asciiFindNoCase(std::string_view hay, std::string_view needle, size_t from = 0)
{
    for (size_t i = from; i <= hay.size() && hay.size() - i >= needle.size(); ++i)
        if (asciiEqualsNoCase(hay.substr(i, needle.size()), needle))
            return i;
    return std::string_view::npos;
}

// A byte range seen as text, for the comparisons above.
inline std::string_view asciiView(const void *p, size_t n)
{
    return n ? std::string_view(static_cast<const char *>(p), n) : std::string_view();
}
