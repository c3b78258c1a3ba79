// Internal: the interchangeable CRC-32 update methods behind ZipCRC. Each takes and returns
// the raw register (no inversion) and gives identical results; tests force each in turn.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zipcrc {

enum class Method { Table, Slice8, Clmul };

// Method used by ZipCRC from now on. Clmul falls back to Slice8 when the CPU lacks it.
void forceMethod(Method m);
// Back to the fastest method this CPU supports.
void useBestMethod();
Method currentMethod();
bool clmulAvailable();

uint32_t updateSlice8(uint32_t crc, const unsigned char *p, size_t n);
// Requires clmulAvailable(); handles any length and alignment.
uint32_t updateClmul(uint32_t crc, const unsigned char *p, size_t n);

}  // namespace zipcrc
