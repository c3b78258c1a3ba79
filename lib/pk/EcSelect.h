// Constant-time reads of the curve arithmetic's precomputed tables: every entry is read and the
// wanted one kept by masks, so neither the memory touched nor the time taken depends on the
// index. A portable version, an AVX2 one and an AVX-512 one, chosen per call by tableSelect().
// Internal to lib/pk.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ecfast {

// out = entry index - 1 of the count entries of `words` 64-bit words that start at table; index 0
// (or above count) gives zeros.
using TableSelectFn = void (*)(uint64_t *out, const uint64_t *table, size_t count, uint64_t index);

// The table sizes the curves read: P-256 affine and Jacobian points, P-521 likewise.
enum class TableWords : int { P256Affine = 8, P256Jacobian = 12, P521Affine = 18, P521Jacobian = 27 };

// Where the CPU-specific EC paths are allowed (ecAllowCpuExtensions), the AVX-512 reader where
// the CPU has it (and digestAllowAvx512 allows it), else the AVX2 one where it has that; else
// the portable one.
TableSelectFn tableSelect(TableWords words);
TableSelectFn tableSelectPortable(TableWords words);
// Null where the build has no such variant; callers check the CPU.
TableSelectFn tableSelectAvx2(TableWords words);
TableSelectFn tableSelectAvx512(TableWords words);

}  // namespace ecfast
