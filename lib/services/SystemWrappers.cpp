// Forwards to the platform clock and sleep.
#include "services/SystemWrappers.h"

#include "foundation/platform/SystemClock.h"
#include "services/platform/ThreadPlatform.h"

uint32_t getTickCount() { return platformTickCountMs(); }

void sleepMs(uint32_t ms) { platformSleepMs(ms); }
