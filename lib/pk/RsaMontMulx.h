// Montgomery multiplication and squaring on MULX/ADCX/ADOX (BMI2 and ADX): the 64-bit engine's
// kernels on CPUs that have those instructions, chosen at run time; the portable column kernels
// stay for the others and for tests.
#pragma once
#include <cstddef>
#include <cstdint>

#include "pk/RsaMontgomery.h"

// True when the CPU has BMI2 and ADX, the kernels are on, and n (limbs) is a multiple of 4 up to
// kMontMaxLimbs.
bool montMulxUsable(size_t n);
// Test switch: off keeps the engine on its portable kernels.
void montSetMulxForTests(bool enabled);
// r = a·b·R^-1 mod m (R = 2^(64n)) for a, b < m; r may alias a or b. Only when montMulxUsable(n).
void montMulMulx(uint64_t *r, const uint64_t *a, const uint64_t *b, const uint64_t *m, uint64_t m0inv, size_t n);
// r = a²·R^-1 mod m for a < m, each cross product formed once; r may alias a. Only when
// montMulxUsable(n).
void montSqrMulx(uint64_t *r, const uint64_t *a, const uint64_t *m, uint64_t m0inv, size_t n);

// Fixed-size forms with the running words in registers: straight-line for 16 and 24 limbs (the CRT
// halves of RSA-2048 and -3072), in called 8x8 tiles for 32 and 64 (RSA-4096 and -8192, 4096-bit
// groups); null for other counts and where the build has none. Only when montMulxUsable(n).
using MontMulxMulFn = void (*)(uint64_t *r, const uint64_t *a, const uint64_t *b, const uint64_t *m, uint64_t m0inv);
using MontMulxSqrFn = void (*)(uint64_t *r, const uint64_t *a, const uint64_t *m, uint64_t m0inv);
MontMulxMulFn montMulxFixedMul(size_t n);
MontMulxSqrFn montMulxFixedSqr(size_t n);

#if defined(__x86_64__) && defined(__ELF__) && (defined(__GNUC__) || defined(__clang__))
#define ORVANE_MONT_MULX_ASM 1
#endif
