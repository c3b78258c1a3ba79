// PEM text of DER bytes: the BEGIN and END lines around base64 in 64-character lines, every
// line ended by CRLF.
#pragma once
#include <cstdint>

namespace orvane {
class StringBuffer;
}

// Appends the block to out, after a CRLF when out holds text that does not end in one.
bool derToPem(const char *label, const unsigned char *der, uint32_t n, orvane::StringBuffer &out);
