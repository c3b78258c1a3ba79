// Constant-time PKCS#7 check: every one of the last block bytes is looked at, and the
// verdict is built from masks, so a wrong pad cannot be told from a right one by timing.
#include "crypto/cipher/CipherPadding.h"

namespace {
// All ones when a < b (both below 2^31), else 0.
inline uint32_t maskLess(uint32_t a, uint32_t b) { return 0u - ((a - b) >> 31); }
inline uint32_t maskNonZero(uint32_t a) { return 0u - ((a | (0u - a)) >> 31); }
}  // namespace

uint32_t pkcs7PadLength(const unsigned char *p, uint32_t n, uint32_t block)
{
    if (!p || n == 0 || block == 0 || block > 255)
        return 0;
    const uint32_t d = p[n - 1];
    const uint32_t span = n < block ? n : block;
    // Bad when d = 0, d > block or d > n.
    uint32_t bad = ~maskNonZero(d) | maskLess(block, d) | maskLess(n, d);
    for (uint32_t i = 1; i <= span; i++) {
        const uint32_t inPad = ~maskLess(d, i);  // i <= d
        bad |= inPad & maskNonZero((uint32_t)p[n - i] ^ d);
    }
    return d & ~bad;
}

uint32_t countPadLength(const unsigned char *p, uint32_t n, uint32_t block)
{
    if (!p || n == 0 || block == 0 || block > 255)
        return 0;
    const uint32_t d = p[n - 1];
    const uint32_t bad = ~maskNonZero(d) | maskLess(block, d) | maskLess(n, d);
    return d & ~bad;
}
