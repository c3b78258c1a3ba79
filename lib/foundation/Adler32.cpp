// Adler-32: two sums modulo 65521, reduced in runs short enough that 32-bit sums cannot wrap.
#include "foundation/Adler32.h"

uint32_t adler32Update(uint32_t previous, const unsigned char *bytes, uint32_t count)
{
    const uint32_t kMod = 65521;
    uint32_t s1 = previous & 0xFFFF;
    uint32_t s2 = previous >> 16;
    if (!bytes)
        return previous;
    while (count > 0) {
        // 5552 is the longest run for which s2 stays below 2^32 before the reduction.
        uint32_t run = count < 5552 ? count : 5552;
        count -= run;
        while (run--) {
            s1 += *bytes++;
            s2 += s1;
        }
        s1 %= kMod;
        s2 %= kMod;
    }
    return (s2 << 16) | s1;
}
