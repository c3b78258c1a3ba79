// The operating system's cryptographically secure random bytes, behind the one call the
// random-number code needs. Nothing here falls back to a weaker source.
#pragma once
#include <cstddef>
#include <cstdint>

// Fills n bytes; false when the system cannot deliver them (the bytes are then unspecified).
bool systemEntropyFill(void *dest, size_t n);

// A value that differs in a child process from its parent's after fork() (a fork handler
// counts forks; the process id catches a child made without running the handlers, read from a
// page the kernel wipes in children so that no system call is made per draw). The random
// source compares it before each draw.
uint64_t processForkStamp();

// Test switch: while on, systemEntropyFill fails as on a host without an entropy source.
void systemEntropySimulateFailure(bool on);
