// The secp256k1 parameters (SEC 2) as Secp256k1Uint values, defined in their order of
// construction so that the points can copy the field constants above them.
#include "pk/Secp256k1Constants.h"

namespace {

constexpr Secp256k1Uint fromHex(const char *text)
{
    Secp256k1Uint v{};
    return secp256k1FromHex(v, text);
}

}  // namespace

constexpr Secp256k1Uint secp256k1One = fromHex("0000000000000000000000000000000000000000000000000000000000000001");
constexpr Secp256k1Uint secp256k1Prime = fromHex("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFC2F");
constexpr Secp256k1Uint secp256k1FieldZero =
    fromHex("0000000000000000000000000000000000000000000000000000000000000000");
constexpr Secp256k1Uint secp256k1FieldOne = fromHex("0000000000000000000000000000000000000000000000000000000000000001");
constexpr Secp256k1Uint secp256k1A = fromHex("0000000000000000000000000000000000000000000000000000000000000000");
constexpr Secp256k1Uint secp256k1B = fromHex("0000000000000000000000000000000000000000000000000000000000000007");
constexpr Secp256k1Uint secp256k1Order = fromHex("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141");
constexpr Secp256k1Point secp256k1Generator = {
    fromHex("79BE667EF9DCBBAC55A06295CE870B07029BFCDB2DCE28D959F2815B16F81798"),
    fromHex("483ADA7726A3C4655DA4FBFC0E1108A8FD17B448A68554199C47D08FFB10D4B8"), secp256k1FieldOne};
constexpr Secp256k1Point secp256k1Infinity = {secp256k1FieldZero, secp256k1FieldOne, secp256k1FieldZero};
