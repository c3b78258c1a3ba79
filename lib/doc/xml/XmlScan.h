// The byte scans of the XML parser: each looks in [p, end) and answers the first byte of its
// set, or end when there is none. The portable forms are here; vector forms that give the same
// answers are in XmlScanSse2.h. Which one a parse uses is decided once, when it starts.
#pragma once

#if defined(__SSE2__)
#define ORVANE_XML_SCAN_SSE2 1
#endif

namespace xmlscan {

// When set, parses that start from now on use the portable scans even where vector ones exist;
// tests run the same inputs both ways. Off by default.
void forcePortable(bool on);
// Whether a parse starting now uses the vector scans.
bool vectorActive();

inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

inline const char *skipBlanksPortable(const char *p, const char *end)
{
    while (p < end && isBlank(*p))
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

// The scans a parse uses: vector ones when `vector` (from vectorActive()) is set.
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
