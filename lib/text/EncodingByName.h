// Binary-to-text encodings chosen by name: the name rules that give an encoding number (1 to
// 29, sharing the number space with code pages) and the decoders of those numbers. Names of
// the numbers are in EncodingCodeNames.h.
#pragma once
#include <cstdint>

#include "text/EncodingCodeNames.h"

class DataBuffer;
class LogBase;
namespace orvane {
class StringBuffer;
}

// 0 when the name is not an encoding name.
int encodingNameToCode(const char *name);

// Decodes the text by the number. Without the append flag the output's content is replaced;
// with it the bytes go after the existing content. Numbers without a decoder (0, 5, 8, 9,
// 27 to 29 and all others) fail without a message.
bool decodeByEncodingCode(int code, const orvane::StringBuffer &text, DataBuffer &out, bool append, LogBase &log);
