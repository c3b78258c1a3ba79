// Millisecond tick count and high-resolution counter of the host, for log timing. Kept here
// so the logging code does not depend on the host's time headers.
#pragma once
#include <cstdint>

// Milliseconds since an arbitrary start; wraps at 2^32 like the 32-bit system tick.
uint32_t platformTickCountMs();

// A monotonic counter with sub-millisecond resolution (nanoseconds here).
int64_t platformPerfCounter();
