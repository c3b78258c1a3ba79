// Percent-encoding of bytes for URLs, query strings and signature base strings in four
// keep-sets, and the decoder that also turns '+' into a space. Encoders append to their output.
#pragma once
#include <cstdint>

class DataBuffer;
namespace orvane {
class StringBuffer;
}

// Each keeps A-Z, a-z and 0-9 plus its own few marks; everything else becomes %XX.
// False only when appending to out fails.
bool urlEncodeUnreserved(const void *bytes, uint32_t n, orvane::StringBuffer &out);  // - . _ ~
bool urlEncodeRfc1738(const void *bytes, uint32_t n, orvane::StringBuffer &out);  // ! $ ' ( ) * + , - . _
bool urlEncodeRfc2396(const void *bytes, uint32_t n, orvane::StringBuffer &out);  // ! ' ( ) * - . _ ~
bool urlEncodeStd(const void *bytes, uint32_t n, orvane::StringBuffer &out);  // , - . _ ~

// Replaces the text by its urlEncodeStd form; unchanged when memory runs out.
bool urlEncodeSb(orvane::StringBuffer &sb);

// Decodes up to the NUL, appending the bytes; hex digits are not checked.
bool urlDecodeToDb(const char *text, DataBuffer &out);
