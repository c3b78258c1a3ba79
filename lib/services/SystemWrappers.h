// Thin wrappers over the host's tick count and sleep, for the stream and file code.
#pragma once
#include <cstdint>

// Milliseconds; wraps at 2^32.
uint32_t getTickCount();
void sleepMs(uint32_t ms);
