// Internal: the interchangeable Adler-32 update methods behind adler32Update. Each gives the same
// checksum for any length and alignment; tests force each in turn.
#pragma once
#include <cstddef>
#include <cstdint>

namespace adler {

enum class Method { Portable, Avx2, Avx512Vnni };

// Method used by adler32Update from now on; one the CPU lacks falls back to the next best it has.
void forceMethod(Method m);
// Back to the fastest method this CPU supports.
void useBestMethod();
Method currentMethod();
bool avx2Available();
bool avx512VnniAvailable();

uint32_t updatePortable(uint32_t adler, const unsigned char *p, size_t n);
// Each requires its CPU check above.
uint32_t updateAvx2(uint32_t adler, const unsigned char *p, size_t n);
uint32_t updateAvx512Vnni(uint32_t adler, const unsigned char *p, size_t n);

// Both sums are kept below this modulus between calls.
constexpr uint32_t kModulus = 65521;
// Bytes the vector methods sum before reducing: their 32-bit weighted lanes stay far from
// overflow (at most 64 * 255 * 4 per 64-byte block and lane).
constexpr size_t kVectorChunk = 32u << 10;

}  // namespace adler
