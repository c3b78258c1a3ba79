// Comparisons and selections whose running time does not depend on the bytes compared: for
// MACs, tags, Finished values and padding, where an early exit would tell an attacker how
// many leading bytes were right.
#pragma once
#include <cstddef>
#include <cstdint>

// True when the n bytes at a and b are equal; every byte is read whatever the outcome.
bool constantTimeEqual(const void *a, const void *b, size_t n);

// All ones when x == 0, else 0; all ones when a < b, else 0 (no branch on the values).
inline uint32_t ctMaskZero(uint32_t x) { return (uint32_t)(((uint64_t)x - 1) >> 32); }
inline uint32_t ctMaskLess(uint32_t a, uint32_t b) { return (uint32_t)(((uint64_t)a - b) >> 32); }
inline uint32_t ctMaskEqual(uint32_t a, uint32_t b) { return ctMaskZero(a ^ b); }
// a where the mask is all ones, b where it is 0.
inline uint32_t ctSelect(uint32_t mask, uint32_t a, uint32_t b) { return (mask & a) | (~mask & b); }
