// The one clock of the request signers (OAuth timestamps, AWS and service dates). Tests pin it
// to a fixed instant so signatures over dates can be compared with published vectors.
#pragma once
#include <cstdint>

namespace orvane {
class StringBuffer;
}
class OrvaneSysTime;

// Current GMT time in seconds since 1970, or the pinned value.
int64_t authClockNow();
// Pins the clock to the given Unix seconds; a negative value returns it to the system clock.
void authClockPin(int64_t unixSeconds);
// The instant as a GMT OrvaneSysTime.
void authClockToSysTime(int64_t unixSeconds, OrvaneSysTime &out);
