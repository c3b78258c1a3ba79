// The byte scans of the XML parser: each looks in [p, end) and answers the first byte of its
// set, or end when there is none. Blank runs and the searches for one or either of two bytes
// have vector forms (XmlScanSse2.h) giving the same answers; which form a parse uses is decided
// once, when it starts. Names have only the plain loop, measured faster on them.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

#include "doc/xml/XmlText.h"
#include "foundation/AsciiChar.h"

#if defined(__SSE2__)
#define ORVANE_XML_SCAN_SSE2 1
#endif

namespace xmlscan {

// When set, parses that start from now on use the portable scans even where vector ones exist;
// tests run the same inputs both ways. Off by default.
void forcePortable(bool on);
// Whether a parse starting now uses the vector scans.
bool vectorActive();

// Byte classes: where the names of tags, attributes and declaration attributes end, and the bytes
// a tag or attribute name does not keep.
enum : uint8_t { kStopName = 1, kStopAttr = 2, kStopDecl = 4, kNotTagChar = 8 };

inline constexpr std::array<uint8_t, 256> kByteClass = [] {
    std::array<uint8_t, 256> t{};
    for (unsigned char c : std::string_view("\0\t\n\r />", 7))
        t[c] |= kStopName;
    for (unsigned char c : std::string_view("\0\t\n\r =/>", 8))
        t[c] |= kStopAttr;
    for (unsigned char c : std::string_view("\0\t\n\r =?>", 8))
        t[c] |= kStopDecl;
    for (int c = 0; c < 256; ++c)
        if (!xmltext::kTagChar[c])
            t[c] |= kNotTagChar;
    return t;
}();

// Where a tag name (stop kStopName) or an attribute name (kStopAttr) that starts at p ends, and
// whether every byte of it is a tag character.
struct NameEnd {
    const char *end;
    bool clean;
};

inline NameEnd scanName(const char *p, const char *end, uint8_t stop)
{
    uint8_t seen = 0;
    for (; p < end; ++p) {
        const uint8_t cls = kByteClass[(unsigned char)*p];
        if (cls & stop)
            break;
        seen |= cls;
    }
    return {p, !(seen & kNotTagChar)};
}

inline const char *skipBlanksPortable(const char *p, const char *end)
{
    while (p < end && isBlank((unsigned char)*p, BlankSet::SpaceTabCrLf))
        ++p;
    return p;
}

inline const char *findBytePortable(const char *p, const char *end, char c)
{
    while (p < end && *p != c)
        ++p;
    return p;
}

inline const char *findEitherPortable(const char *p, const char *end, char a, char b)
{
    while (p < end && *p != a && *p != b)
        ++p;
    return p;
}

}  // namespace xmlscan

#ifdef ORVANE_XML_SCAN_SSE2
#include "doc/xml/XmlScanSse2.h"
#endif

namespace xmlscan {

// The scans with a vector form; a parse uses it when `vector` (from vectorActive()) is set.
inline const char *skipBlanks(bool vector, const char *p, const char *end)
{
#ifdef ORVANE_XML_SCAN_SSE2
    if (vector)
        return skipBlanksSse2(p, end);
#endif
    (void)vector;
    return skipBlanksPortable(p, end);
}

inline const char *findByte(bool vector, const char *p, const char *end, char c)
{
#ifdef ORVANE_XML_SCAN_SSE2
    if (vector)
        return findByteSse2(p, end, c);
#endif
    (void)vector;
    return findBytePortable(p, end, c);
}

inline const char *findEither(bool vector, const char *p, const char *end, char a, char b)
{
#ifdef ORVANE_XML_SCAN_SSE2
    if (vector)
        return findEitherSse2(p, end, a, b);
#endif
    (void)vector;
    return findEitherPortable(p, end, a, b);
}

}  // namespace xmlscan
