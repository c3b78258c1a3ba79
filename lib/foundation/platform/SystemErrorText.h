// Host message text for a system error code, behind the string buffer's error-text appends.
#pragma once
#include <cstdint>

// Writes the NUL-terminated message for code into buf (size bytes). Returns false, leaving
// buf untouched, when the host knows no message for the code.
bool platformSystemErrorText(uint32_t code, char *buf, uint32_t size);
