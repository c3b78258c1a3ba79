// Random bytes of the process-wide source, as the lower layers use them (padding, keys).
#pragma once
#include <cstdint>

class DataBuffer;

// Appends n random bytes to out; n = 0 succeeds at once. False (nothing appended) when the
// source cannot give them.
bool appendRandomBytes(uint32_t n, DataBuffer &out);
