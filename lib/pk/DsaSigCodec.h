// The two forms of a DSA or ECDSA signature (r, s): DER, SEQUENCE { INTEGER r, INTEGER s }, read
// strictly (minimal lengths and integers, no sign bit, nothing after), and the fixed-width r || s
// of IEEE P1363 and ssh-dss. One signature has one encoding in each form.
#pragma once
#include <cstdint>
#include <span>

class DataBuffer;
class mp_int;

// DER into r and s; false for anything that is not the one DER encoding of two non-negative
// integers.
bool dsaSigFromDer(std::span<const unsigned char> der, mp_int &r, mp_int &s);
// r || s, each exactly `width` bytes; false when the length is not 2 * width.
bool dsaSigFromRaw(std::span<const unsigned char> raw, uint32_t width, mp_int &r, mp_int &s);

// Appends the DER form; r and s must be non-negative.
bool dsaSigToDer(const mp_int &r, const mp_int &s, DataBuffer &out);
// Appends r || s, each left-padded to `width` bytes; false when either needs more.
bool dsaSigToRaw(const mp_int &r, const mp_int &s, uint32_t width, DataBuffer &out);
