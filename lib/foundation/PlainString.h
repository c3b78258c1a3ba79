// Null-safe routines over NUL-terminated 8-bit strings, raw byte ranges and integers:
// comparison with three case-folding rules, byte order, number parsing and printing,
// wildcard matching and the library quicksort. None of them logs or throws.
#pragma once
#include <cstdint>

#include "foundation/AsciiChar.h"

class OrvaneQSorter;
namespace orvane {
class StringBuffer;
}

// ---- Memory ----
// Blocks from allocBytes / allocUint16Array / allocUint32Array are released only with
// deleteBytes: string buffers and byte buffers hand such blocks to each other.
int memCompare(const void *a, const void *b, uint32_t n);
void memCopySafe(void *dst, const void *src, uint32_t n);
void memSetSafe(void *dst, int value, uint32_t n);
unsigned char *allocBytes(uint32_t n);
uint16_t *allocUint16Array(uint32_t n);
uint32_t *allocUint32Array(uint32_t n);
void deleteBytes(void *p);
void crtFree(void *p);
void reverseBytes(void *buf, uint32_t n);

// ---- Plain strings (null reads as "" in comparisons; copies and searches do nothing) ----
uint32_t cstrLength(const char *s);
void cstrCopy(char *dst, const char *src);
void cstrCopyN(char *dst, const char *src, uint32_t n);
int cstrCompare(const char *a, const char *b);
int cstrCompareN(const char *a, const char *b, uint32_t n);
int cstrCompareNoCase(const char *a, const char *b);
int cstrCompareNoCaseN(const char *a, const char *b, uint32_t n);
bool cstrEqualsNoCaseN(const char *a, const char *b, int n);
const char *cstrFindChar(const char *s, int c);
const char *cstrFindEitherChar(const char *s, int c1, int c2);
const char *cstrFindLastChar(const char *s, int c);
const char *cstrFindSubstring(const char *hay, const char *needle);
const char *cstrFindSubstringNoCase(const char *hay, const char *needle);
// First place where needleUnits UTF-16 units match, folded by ucs2ToLower; the match lies
// wholly inside the haystack. Null for a null pointer, hayUnits 0 or needleUnits 0.
const char16_t *utf16FindNoCase(const char16_t *hay, uint32_t hayUnits, const char16_t *needle, uint32_t needleUnits);
bool cstrHasXmlSpecialChars(const char *s);
bool cstrIs7bit(const char *s);
bool getEnvVarSb(const char *name, orvane::StringBuffer &sb);
bool wildcardMatch(const char *text, const char *pattern, bool caseSensitive);
bool wildcardMatchCore(const char *text, const char *pattern, bool caseSensitive);

inline char *cstrFindChar(char *s, int c) { return const_cast<char *>(cstrFindChar(static_cast<const char *>(s), c)); }
inline char *cstrFindEitherChar(char *s, int c1, int c2)
{
    return const_cast<char *>(cstrFindEitherChar(static_cast<const char *>(s), c1, c2));
}
inline char *cstrFindLastChar(char *s, int c)
{
    return const_cast<char *>(cstrFindLastChar(static_cast<const char *>(s), c));
}
inline char *cstrFindSubstring(char *hay, const char *needle)
{
    return const_cast<char *>(cstrFindSubstring(static_cast<const char *>(hay), needle));
}
inline char *cstrFindSubstringNoCase(char *hay, const char *needle)
{
    return const_cast<char *>(cstrFindSubstringNoCase(static_cast<const char *>(hay), needle));
}

// Case folds. ASCII rule (asciiToLower, asciiToUpper in AsciiChar.h): only A-Z/a-z. Latin-1 upper
// rule: a-z and 0xE0-0xFE minus 0x20.
inline unsigned char latin1Upper(unsigned char c)
{
    return ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE)) ? (unsigned char)(c - 0x20) : c;
}

// ---- Byte order (true = little-endian); a null pointer reads 0 and writes nothing ----
uint16_t loadUint16(const void *p, bool littleEndian);
uint32_t loadUint32(const void *p, bool littleEndian);
uint64_t loadUint64(const void *p, bool littleEndian);
void storeUint16(void *p, uint16_t v, bool littleEndian);
void storeUint32(void *p, uint32_t v, bool littleEndian);
void storeUint64(void *p, uint64_t v, bool littleEndian);

// ---- Number parsing (null text: 0 with a count of 0; blanks are space and tab) ----
// countOut may be null everywhere.
int32_t parseDecimalInt32(const char *s);
int32_t parseDecimalInt32Ex(const char *s, uint32_t *countOut);
int32_t parseDecimalInt32N(const char *s, uint32_t n, uint32_t *countOut);
uint32_t parseDecimalUint32Ex(const char *s, uint32_t *countOut);
uint32_t parseDecimalUint32N(const char *s, uint32_t n, uint32_t *countOut);
// radix 0, 8, 10 or 16; endOut is left untouched on the early NUL exits.
uint32_t parseUint32Radix(const char *s, const char **endOut, int radix);
uint32_t parseHexUint32(const char *s);
uint32_t parseHexUint32Ex(const char *s, uint32_t *countOut);
uint32_t parseHexUint32N(const char *s, uint32_t n, uint32_t *countOut);
uint32_t parseHexUint32Window(const char *s, uint32_t n);
uint32_t parseOctalUint32Ex(const char *s, uint32_t *countOut);
int cstrToInt(const char *s);

// ---- Number formatting into a caller buffer (null buffer: nothing written) ----
// Buffer sizes needed: 12 (int32/uint32), 21 (int64), 3, 5, 9, 9 and 12 (octal).
uint32_t formatInt32(int32_t v, char *out);
uint32_t formatUint32(uint32_t v, char *out);
uint32_t formatInt64(int64_t v, char *out);
void formatHexByte(uint8_t v, char *out);
void formatHexByteLower(uint8_t v, char *out);
void formatHex16Upper(uint16_t v, char *out);
void formatHex16Lower(uint16_t v, char *out);
void formatHex32PaddedUpper(uint32_t v, char *out);
void formatHex32PaddedLower(uint32_t v, char *out);
uint32_t formatHex32Upper(uint32_t v, char *out);
uint32_t formatHex32Lower(uint32_t v, char *out);
uint32_t formatOctalWidth(uint32_t value, uint32_t width, char *out);

// ---- Sorting: three-way partitioning quicksort ordered by sorter->qsortCompare ----
void quickSort(void *base, uint32_t count, uint32_t elementSize, int mode, OrvaneQSorter *sorter);
