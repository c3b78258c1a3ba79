// Modular exponentiation with AVX-512 IFMA (52-bit limbs, almost-Montgomery multiplication):
// constant-time for the CRT halves of RSA private operations, square-and-multiply for public
// exponents; chosen at run time when the CPU has the instructions.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

class RsaMontModulus;

// True when the CPU has AVX-512F and IFMA, the path is not switched off and the size fits:
// 1024 to 2048 bits for secret exponents, 1024 to 4096 bits for public ones.
bool rsaIfmaUsable(size_t limbs64);
bool rsaIfmaUsablePublic(size_t limbs64);
// Test switch: off keeps every exponentiation on the 64-bit engine.
void rsaSetIfmaForTests(bool enabled);

// A modulus in radix 2^52 with its constants, made once from the 64-bit context and kept beside
// it (it holds a reference to that context).
struct RsaIfmaForm;
std::shared_ptr<const RsaIfmaForm> rsaIfmaForm(std::shared_ptr<const RsaMontModulus> ctx);
// The 64-bit context the form was made from.
const RsaMontModulus &rsaIfmaFormModulus(const RsaIfmaForm &f);

// out = base^exp mod m with m the modulus of f (64-bit limbs, as many as its context has); base
// below m; exp of expLen limbs. The operations and memory touched depend only on the sizes.
void rsaIfmaPowSecret(const RsaIfmaForm &f, const uint64_t *base, const uint64_t *exp, size_t expLen, uint64_t *out);

// out = base^exp mod m for a public exponent (time follows its bits); base below m.
void rsaIfmaPowPublic(const RsaIfmaForm &f, const uint64_t *base, const uint64_t *exp, size_t expLen, uint64_t *out);

// Both CRT halves at once (moduli of the same limb count, exponents of expLen limbs each).
void rsaIfmaPowSecret2(const RsaIfmaForm &f1, const uint64_t *base1, const uint64_t *exp1, const RsaIfmaForm &f2,
                       const uint64_t *base2, const uint64_t *exp2, size_t expLen, uint64_t *out1, uint64_t *out2);
