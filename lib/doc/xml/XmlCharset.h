// Byte conversions of XML files: to UTF-8 on load (byte-order marks, UTF-16/UTF-32 patterns, else
// the declared encoding) and from UTF-8 to the declared encoding on save.
#pragma once
#include <cstdint>

class DataBuffer;
class LogBase;
namespace orvane {
class StringBuffer;
}

// In place; false when a conversion fails.
bool convertXmlToUtf8(DataBuffer &db, LogBase &log);
// Appends the UTF-8 bytes converted to the named charset (its byte-order mark first when asked);
// false when a character cannot be written in it.
bool convertXmlFromUtf8(const orvane::StringBuffer &charset, const unsigned char *utf8, uint32_t n, bool bom,
                        DataBuffer &out, LogBase &log);
