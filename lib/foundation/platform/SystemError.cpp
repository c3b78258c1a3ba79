// Last system error of the calling thread (the host's per-thread error number).
#include "foundation/platform/SystemError.h"
#include <cerrno>

uint32_t platformLastSystemError() { return static_cast<uint32_t>(errno); }
