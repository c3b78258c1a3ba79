// Host pieces of the runtime routines: opening a runtime stream with a not-found answer, the
// wall clock in seconds, the host name, and the system's random source (getrandom).
#pragma once
#include <cstdint>
#include <cstdio>

// The runtime's fopen on the path's bytes. notFound tells a missing file (or folder on the
// way) apart from every other failure.
std::FILE *platformFopen(const char *path, const char *mode, bool &notFound);

// Whole seconds since 1970-01-01 00:00:00 GMT.
int64_t platformUnixTimeNow();

// The host name as NUL-terminated bytes; false when the host gives none.
bool platformHostName(char *buf, uint32_t size);

// True when the system random source answers (a zero-length, non-blocking draw succeeds).
bool platformRandomSourceAvailable();
// Fills n bytes from the system random source; false when it cannot.
bool platformRandomFill(void *buf, uint32_t n);
