// Switch between the direct converters of the conversion engine (one pass from a table code
// page to UTF-8) and the general path through the UTF-16 unit sink. Both give the same bytes;
// tests turn the direct converters off to run the general path on the same inputs.
#pragma once
#include <atomic>

extern std::atomic<bool> g_directTableDecoding;  // on by default
