// Calendar time over the C library: localtime_r and tm_gmtoff.
#include "services/platform/TimePlatform.h"

#include <chrono>
#include <ctime>
#include <mutex>

namespace {

void tzsetOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { tzset(); });
}

}  // namespace

void platformNow(int64_t &seconds, int &milliseconds)
{
    using namespace std::chrono;
    const int64_t ms = duration_cast<std::chrono::milliseconds>(system_clock::now().time_since_epoch()).count();
    seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    milliseconds = (int)(ms - seconds * 1000);
}

bool platformLocalTime(int64_t seconds, PlatformCalendarTime &out)
{
    tzsetOnce();
    const std::time_t t = (std::time_t)seconds;
    std::tm parts{};
    if (localtime_r(&t, &parts) == nullptr)
        return false;
    out.year = parts.tm_year + 1900;
    out.month = parts.tm_mon + 1;
    out.day = parts.tm_mday;
    out.hour = parts.tm_hour;
    out.minute = parts.tm_min;
    out.second = parts.tm_sec;
    out.dayOfWeek = parts.tm_wday;
    out.dayOfYear = parts.tm_yday;
    out.isDst = parts.tm_isdst;
    out.gmtOffset = (int32_t)parts.tm_gmtoff;
    return true;
}
