// Thin wrappers over the host's tick count, sleep, wall clock, code pages and error texts.
#pragma once
#include <cstdint>

// Milliseconds; wraps at 2^32.
uint32_t getTickCount();
void sleepMs(uint32_t ms);
// Whole seconds since 1970-01-01 00:00:00 GMT.
int64_t currentUnixTime();
uint32_t getAnsiCodePage();
uint32_t getOemCodePage();
// The system's message text for an error code, NUL-terminated in buf; the length written, 0
// when the host knows no text for the code.
uint32_t formatMessageA(uint32_t code, char *buf, uint32_t size);
