// The library's own bounded formatter and scanner. The formatter knows d, u, w (16-bit), b
// (8-bit), x, X and s with an optional width (zero fill only; a longer result is cut to the
// width); numbers are passed by address, strings directly. The scanner also knows o.
#pragma once
#include <cstdint>

namespace orvane {
class StringBuffer;
}

// Writes at most size - 1 characters and a NUL into buf (nothing for a null buffer or format
// or a size of 0). A conversion whose argument is null or missing writes nothing; a letter the
// formatter does not know writes nothing and takes no argument. Returns the length written.
uint32_t boundedSprintf1(char *buf, uint32_t size, const char *format, const void *a1);
uint32_t boundedSprintf2(char *buf, uint32_t size, const char *format, const void *a1, const void *a2);
uint32_t boundedSprintf3(char *buf, uint32_t size, const char *format, const void *a1, const void *a2, const void *a3);
uint32_t boundedSprintf4(char *buf, uint32_t size, const char *format, const void *a1, const void *a2, const void *a3,
                         const void *a4);
uint32_t boundedSprintf5(char *buf, uint32_t size, const char *format, const void *a1, const void *a2, const void *a3,
                         const void *a4, const void *a5);
uint32_t boundedSprintf6(char *buf, uint32_t size, const char *format, const void *a1, const void *a2, const void *a3,
                         const void *a4, const void *a5, const void *a6);
uint32_t boundedSprintf7(char *buf, uint32_t size, const char *format, const void *a1, const void *a2, const void *a3,
                         const void *a4, const void *a5, const void *a6, const void *a7);

// Outputs: d int32_t, u/x/X/o uint32_t, b uint8_t, s orvane::StringBuffer (appended to).
// Returns the number of conversions made; scanning stops at the first mismatch, at a
// conversion that reads nothing, at a null output, at the end of the text, or after the
// variant's number of conversions.
int boundedSscanf1(const char *text, const char *format, void *o1);
int boundedSscanf2(const char *text, const char *format, void *o1, void *o2);
int boundedSscanf3(const char *text, const char *format, void *o1, void *o2, void *o3);
int boundedSscanf4(const char *text, const char *format, void *o1, void *o2, void *o3, void *o4);
