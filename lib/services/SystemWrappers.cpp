// Forwards to the platform clock, sleep, code pages and error texts.
#include "services/SystemWrappers.h"

#include <cstring>

#include "foundation/platform/SystemClock.h"
#include "foundation/platform/SystemErrorText.h"
#include "services/platform/RuntimePlatform.h"
#include "services/platform/ThreadPlatform.h"
#include "text/platform/SystemCodePages.h"

uint32_t getTickCount() { return platformTickCountMs(); }

void sleepMs(uint32_t ms) { platformSleepMs(ms); }

int64_t currentUnixTime() { return platformUnixTimeNow(); }

uint32_t getAnsiCodePage() { return (uint32_t)systemAnsiCodePage(); }

uint32_t getOemCodePage() { return (uint32_t)systemOemCodePage(); }

uint32_t formatMessageA(uint32_t code, char *buf, uint32_t size)
{
    if (buf == nullptr || size == 0 || !platformSystemErrorText(code, buf, size))
        return 0;
    buf[size - 1] = 0;
    return (uint32_t)std::strlen(buf);
}
