// The two forms of a DSA or ECDSA signature (r, s): DER, SEQUENCE { INTEGER r, INTEGER s }, read
// strictly (minimal lengths and integers, no sign bit, nothing after), and the fixed-width r || s
// of IEEE P1363 and ssh-dss. One signature has one encoding in each form.
#pragma once
#include <cstdint>
#include <span>

class DataBuffer;
class mp_int;

// Why DER is refused as a signature, in the order a reader meets the faults; the verifiers
// turn each into their log text.
enum class DsaSigDerStatus : uint8_t {
    Ok,
    Undecodable,  // not one whole DER element, or a child that does not decode
    MissingR,  // no first child (a primitive top element has none)
    RNotInteger,
    MissingS,
    SNotInteger,
    NotCanonical,  // top not a SEQUENCE, a negative or non-minimal INTEGER, or more after s
};
DsaSigDerStatus readDsaSigDer(std::span<const unsigned char> der, mp_int &r, mp_int &s);
// DER into r and s; false for anything that is not the one DER encoding of two non-negative
// integers.
bool dsaSigFromDer(std::span<const unsigned char> der, mp_int &r, mp_int &s);
// r || s, each exactly `width` bytes; false when the length is not 2 * width.
bool dsaSigFromRaw(std::span<const unsigned char> raw, uint32_t width, mp_int &r, mp_int &s);

// Appends the DER form; r and s must be non-negative.
bool dsaSigToDer(const mp_int &r, const mp_int &s, DataBuffer &out);
// Appends r || s, each left-padded to `width` bytes; false when either needs more.
bool dsaSigToRaw(const mp_int &r, const mp_int &s, uint32_t width, DataBuffer &out);
