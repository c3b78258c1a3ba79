// Punycode (RFC 3492) and the A-label form of host names. Certificates carry host names in
// A-label form only, so a host asked for in Unicode is converted before any comparison.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The Punycode of the code points (without the "xn--" prefix); false on overflow or a value
// above U+10FFFF.
bool punycodeEncode(const uint32_t *codePoints, size_t n, std::string &out);

// Every label of a UTF-8 host name in lower case, labels with non-ASCII characters as "xn--"
// followed by their Punycode. Non-ASCII characters are lower-cased by the simple BMP mapping
// before encoding. False for malformed UTF-8, an empty label or a label longer than 63 bytes.
bool hostToALabels(const char *utf8Host, std::string &out);
