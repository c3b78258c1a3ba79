// The secp256k1 curve constants for the fixed-size 256-bit arithmetic: eight 32-bit limbs, least
// significant first, loaded from hexadecimal text before any other code runs (at compile time,
// so no reader can meet them unset whatever the order of start-up).
#pragma once
#include <cstdint>

#include "foundation/AsciiChar.h"

struct Secp256k1Uint {
    uint32_t limb[8];  // limb i holds bits 32i .. 32i + 31
};

// Projective (x, y, z); z = 1 is the affine point (x, y), (0, 1, 0) the point at infinity.
struct Secp256k1Point {
    Secp256k1Uint x, y, z;
};

// Zeroes out, then reads exactly 64 hexadecimal digits (either case), most significant first:
// digit i from the end lands in limb i / 8 at bit 4·(i mod 8). Returns out. Callers pass only
// such texts; another character counts as 0.
constexpr Secp256k1Uint &secp256k1FromHex(Secp256k1Uint &out, const char *text)
{
    for (uint32_t &l : out.limb)
        l = 0;
    for (int i = 0; i < 64; ++i) {
        const int v = hexDigitValue((unsigned char)text[63 - i]);
        out.limb[i / 8] |= (uint32_t)(v < 0 ? 0 : v) << (4 * (i % 8));
    }
    return out;
}

// In order of construction; the points copy the field's zero and one.
extern const Secp256k1Uint secp256k1One;
extern const Secp256k1Uint secp256k1Prime;
extern const Secp256k1Uint secp256k1FieldZero;
extern const Secp256k1Uint secp256k1FieldOne;
extern const Secp256k1Uint secp256k1A;
extern const Secp256k1Uint secp256k1B;
extern const Secp256k1Uint secp256k1Order;
extern const Secp256k1Point secp256k1Generator;
extern const Secp256k1Point secp256k1Infinity;
