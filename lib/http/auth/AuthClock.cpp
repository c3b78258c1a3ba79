// The signers' clock and its test pin.
#include "http/auth/AuthClock.h"

#include <atomic>

#include "services/OrvaneSysTime.h"

namespace {
std::atomic<int64_t> g_pinned{-1};
}

int64_t authClockNow()
{
    const int64_t pinned = g_pinned.load();
    if (pinned >= 0)
        return pinned;
    UnixTimeValue v;
    getCurrentGmtUnixTime(v);
    return v.seconds;
}

void authClockPin(int64_t unixSeconds) { g_pinned.store(unixSeconds < 0 ? -1 : unixSeconds); }

void authClockToSysTime(int64_t unixSeconds, OrvaneSysTime &out)
{
    UnixTimeValue v;
    v.seconds = unixSeconds;
    out.fromUnixTime(v);
    out.m_isLocal = 0;
}
