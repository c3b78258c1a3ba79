// The fast loop of inflate built for BMI2: flag-free shifts by a register and bit-field
// extraction without masks. Chosen at run time by decodeFast(); same results as the portable loop.
#include <cstring>

#include "foundation/LogBase.h"
#include "text/Inflate.h"
#include "text/InflatePacked.h"

#if defined(__x86_64__)
#define INFLATE_FAST_TARGET __attribute__((target("bmi2")))
#else
#define INFLATE_FAST_TARGET
#endif
#define INFLATE_FAST_NAME decodeFastBmi2
#include "text/InflateFastBody.inc"
