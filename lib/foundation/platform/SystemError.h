// The calling thread's last system error code, for log lines that report why a system
// call failed.
#pragma once
#include <cstdint>

uint32_t platformLastSystemError();
