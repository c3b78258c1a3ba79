// Adler-32 checksum (RFC 1950) continued over more bytes; output sinks keep one while writing.
#pragma once
#include <cstdint>

// A new checksum starts from 1.
uint32_t adler32Update(uint32_t previous, const unsigned char *bytes, uint32_t count);
