// Until the process-wide random source is built, every request for random bytes fails
// plainly, so nothing pretends to be random. The source's own file replaces this one.
#include "crypto/random/RandomBytes.h"

bool appendRandomBytes(uint32_t n, DataBuffer &)
{
    return n == 0;
}
