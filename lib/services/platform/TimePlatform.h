// The host's clock and local-time rules behind the calendar-time code: the current time with
// milliseconds and the local time of given seconds with its offset east of GMT (the inverse is
// built on it, localFieldsToUnix). The time-zone setup runs once per process before the first
// local conversion.
#pragma once
#include <cstdint>

struct PlatformCalendarTime {
    int year = 0;  // full year
    int month = 0;  // 1 to 12
    int day = 0;  // 1 to 31
    int hour = 0, minute = 0, second = 0;
    int dayOfWeek = 0;  // 0 = Sunday
    int dayOfYear = 0;  // 0 to 365
    int isDst = -1;  // 1, 0, or -1 when unknown
    int32_t gmtOffset = 0;  // seconds east of GMT in force at that time
};

// Seconds since 1970-01-01 GMT and the milliseconds within that second.
void platformNow(int64_t &seconds, int &milliseconds);
// Local time of the given seconds; false when the host cannot represent it.
bool platformLocalTime(int64_t seconds, PlatformCalendarTime &out);
