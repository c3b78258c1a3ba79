// The compression function G of Argon2 over 1 KiB blocks, portable and in vector code, and
// the run-time choice between them. Internal to Argon2.
#pragma once
#include <cstdint>

enum : uint32_t { kArgon2BlockWords = 128 };

// next = G(prev, ref), or next ^= G(prev, ref) when xorInto. next may be the same block as
// prev or ref. Temporaries that do not stay in registers go to work (2 * 128 words), which the
// caller wipes. None branches or indexes on the blocks' content.
using Argon2BlockFn = void (*)(const uint64_t *prev, const uint64_t *ref, uint64_t *next, bool xorInto,
                               uint64_t *work);

void argon2BlockPortable(const uint64_t *prev, const uint64_t *ref, uint64_t *next, bool xorInto, uint64_t *work);
// Use only when cpuHasAvx2Bmi2() is true.
void argon2BlockAvx2(const uint64_t *prev, const uint64_t *ref, uint64_t *next, bool xorInto, uint64_t *work);
// Use only when cpuHasAvx512Vl() is true.
void argon2BlockAvx512(const uint64_t *prev, const uint64_t *ref, uint64_t *next, bool xorInto, uint64_t *work);

// The fastest function this CPU runs, or the portable one while digestForcePortable(true).
Argon2BlockFn argon2BlockFunction();
