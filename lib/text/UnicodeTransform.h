// Table-free moves between the Unicode forms: UTF-8 checks and single-character coding,
// UTF-8 <-> UTF-32, UTF-16 <-> UTF-7, the GSM 7-bit default alphabet, and simple case
// mapping of single UTF-16 units. Every bulk routine appends to its output.
#pragma once
#include <cstddef>
#include <cstdint>

class DataBuffer;

// Length of the sequence at the start: 0 for no data, the bytes available when the
// sequence is cut, its full length when well-formed, else 1.
uint32_t utf8SequenceLength(const unsigned char *bytes, uint32_t avail);
// Structure only (lead/trail bit patterns) over the first `limit` bytes; 0 means 0x20000.
bool isValidUtf8(const unsigned char *bytes, uint32_t count, uint32_t limit);
// RFC 3629 UTF-8 over all count bytes: shortest forms, no surrogate code points, nothing above
// U+10FFFF, no sequence cut at the end.
bool isStrictUtf8(const unsigned char *bytes, size_t count);
// Writes 1 to 4 bytes (U+FFFD for values above 0x1FFFFF); false only when out is null.
bool utf8EncodeCodePoint(uint32_t codePoint, unsigned char *out, uint32_t *outLen);
// One UTF-16 unit, or a surrogate pair with the high surrogate in the low 16 bits;
// pos advances past the bytes taken.
uint32_t utf8DecodeCodePoint(const unsigned char *bytes, uint32_t *pos);

// Surrogate pairs become one 4-byte character; a lone surrogate is kept as its own 3-byte
// sequence, so no unit is lost. False only when appending to out fails.
bool utf16UnitsToUtf8(const char16_t *units, size_t count, DataBuffer &out);
// count is in 32-bit units. False only when appending to out fails.
bool utf32LeToUtf8(const unsigned char *bytes, uint32_t count, DataBuffer &out);
// False when a sequence was malformed (it is skipped) or appending failed.
bool utf8ToUtf32(bool bigEndian, const unsigned char *bytes, uint32_t count, DataBuffer &out);
bool utf8DbToUtf32(bool bigEndian, const DataBuffer &src, DataBuffer &out);

// Source is UTF-16LE; a leading byte-order mark is dropped. False only when appending fails.
bool utf16ToUtf7(const DataBuffer &src, DataBuffer &out);
// Output is UTF-16LE; false on malformed input or when appending fails.
bool utf7ToUtf16(const DataBuffer &src, DataBuffer &out);
void initUtf7Tables();

// One septet per byte (unpacked). False only when appending fails.
bool gsmToUtf8(const unsigned char *septets, uint32_t count, DataBuffer &out);
bool utf8ToGsm(const unsigned char *bytes, uint32_t count, DataBuffer &out);

// Simple one-to-one case mapping of a BMP unit; units without a partner come back unchanged.
char16_t ucs2ToUpper(char16_t unit);
char16_t ucs2ToLower(char16_t unit);
