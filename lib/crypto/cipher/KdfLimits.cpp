#include "crypto/cipher/KdfLimits.h"

KdfLimits &kdfLimits()
{
    static KdfLimits limits;
    return limits;
}
