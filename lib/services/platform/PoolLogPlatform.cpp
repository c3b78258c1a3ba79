// Local time and append-only file writes for the thread-pool log.
#include "services/platform/PoolLogPlatform.h"

#include <chrono>
#include <cstdio>
#include <ctime>

bool platformLocalTime(PlatformLocalTime &out)
{
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t secs = system_clock::to_time_t(now);
    std::tm parts{};
    if (!localtime_r(&secs, &parts))
        return false;
    out.year = parts.tm_year + 1900;
    out.month = parts.tm_mon + 1;
    out.day = parts.tm_mday;
    out.hour = parts.tm_hour;
    out.minute = parts.tm_min;
    out.second = parts.tm_sec;
    out.millisecond = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    return true;
}

bool platformAppendToFile(const char *pathUtf8, const char *text)
{
    if (!pathUtf8 || !text)
        return false;
    std::FILE *f = std::fopen(pathUtf8, "a");
    if (!f)
        return false;
    bool ok = std::fputs(text, f) >= 0;
    return std::fclose(f) == 0 && ok;
}
