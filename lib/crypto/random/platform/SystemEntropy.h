// The operating system's cryptographically secure random bytes, behind the one call the
// random-number code needs. Nothing here falls back to a weaker source.
#pragma once
#include <cstddef>

// Fills n bytes; false when the system cannot deliver them (the bytes are then unspecified).
bool systemEntropyFill(void *dest, size_t n);

// Test switch: while on, systemEntropyFill fails as on a host without an entropy source.
void systemEntropySimulateFailure(bool on);
