// Small functions on raw header blocks (text lines ending in CR LF, a blank line, then a
// body), shared by the HTTP proxy client and the PEM reader, and the proxy-reply checks built
// on them. All of them read through the bounds-checked cursor.
#pragma once
#include <cstdint>

#include "foundation/StringBuffer.h"

class DataBuffer;

// True and the bytes after the first CR LF CR LF appended, when one is found before a NUL byte
// and with at least one byte after it; false (nothing appended) otherwise or for text of 4
// bytes or less.
bool mimeBodyAfterHeader(const char *text, uint32_t length, DataBuffer &dest);
// True and the field's value appended (its line end and continuation lines included) when the
// header names the field (any case) at its start or after a line feed.
bool getMimeHeaderFieldValue(const char *header, const char *name, orvane::StringBuffer &dest);
// Appends one field's value: from the first ':' at or after start, one space skipped, up to a
// NUL or a line feed that is not followed by a space or tab (that line feed included).
void copyMimeFieldValue(const char *start, orvane::StringBuffer &dest);

// Replaces every value of the named field (any case) by " ****" up to its line end.
void maskHeaderFieldValues(orvane::StringBuffer &text, const char *name);

// The status code of an "HTTP/<version> <3 digits>" status line; 0 when the line is not one.
uint32_t httpStatusLineCode(const char *line, uint32_t length);
