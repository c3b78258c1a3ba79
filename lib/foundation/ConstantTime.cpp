// The byte loop is kept out of line and accumulates with OR, so the compiler has no early
// exit to introduce.
#include "foundation/ConstantTime.h"

bool constantTimeEqual(const void *a, const void *b, size_t n)
{
    const volatile unsigned char *x = static_cast<const volatile unsigned char *>(a);
    const volatile unsigned char *y = static_cast<const volatile unsigned char *>(b);
    unsigned diff = 0;
    for (size_t i = 0; i < n; i++)
        diff |= (unsigned)(x[i] ^ y[i]);
    return diff == 0;
}
