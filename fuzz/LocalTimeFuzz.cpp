// Fuzz target for local time across zones: an instant turned into local time converts back to
// itself, local fields read as an instant read back as the same fields unless the clock skipped
// them, and neither depends on what was converted before. The first input byte picks the zone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "FuzzCheck.h"
#include "services/OrvaneSysTime.h"
#include "services/platform/TimePlatform.h"

namespace {

const char *const kZones[] = {
    "UTC",
    "America/New_York",
    "Europe/Dublin",
    "Europe/Moscow",
    "Australia/Lord_Howe",
    "Pacific/Chatham",
    "America/Sao_Paulo",
    "Asia/Kolkata",
    "Pacific/Apia",
    "America/St_Johns",
    "Africa/Casablanca",
    "Antarctica/Troll",
    "Europe/London",
    "America/Santiago",
    "Asia/Tehran",
};

void useZone(const char *zone)
{
    static const char *current = nullptr;
    if (current == zone)
        return;
    setenv("TZ", zone, 1);
    tzset();
    current = zone;
}

int64_t take(const uint8_t *&p, size_t &n, int bytes)
{
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        v = v << 8 | (n ? *p : 0);
        if (n) {
            ++p;
            --n;
        }
    }
    return (int64_t)v;
}

OrvaneSysTime gmt(int64_t seconds)
{
    OrvaneSysTime t;
    UnixTimeValue v;
    v.seconds = seconds;
    t.fromUnixTime(v);
    return t;
}

bool sameFields(const OrvaneSysTime &a, const OrvaneSysTime &b)
{
    return a.m_year == b.m_year && a.m_month == b.m_month && a.m_day == b.m_day && a.m_hour == b.m_hour &&
           a.m_minute == b.m_minute && a.m_second == b.m_second;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t *p = data;
    size_t n = size;
    useZone(kZones[take(p, n, 1) % (sizeof kZones / sizeof kZones[0])]);
    // Instants from 1900 to 2100, mostly near the last bytes' choice so that changes are hit often.
    constexpr int64_t kFrom = -2208988800, kSpan = 6311433600;
    const int64_t base = kFrom + take(p, n, 5) % kSpan;

    for (int round = 0; round < 4 && (round == 0 || n); ++round) {
        const int64_t s = base + (take(p, n, 2) - 32768) * 300 + take(p, n, 1);
        // Instant -> local -> instant.
        OrvaneSysTime t = gmt(s);
        t.toLocal();
        if (!t.m_isLocal)
            continue;
        if (t.toUnixTime64() != s)
            fuzzFail("local time of an instant converts back to another instant");
        PlatformCalendarTime host;
        if (!platformLocalTime(s, host) || t.getLocalOffsetSeconds() != host.gmtOffset)
            fuzzFail("offset of a local time is not the host's");
        OrvaneSysTime back = t;
        back.toGmt();
        if (back.m_isLocal || back.toUnixTime64() != s)
            fuzzFail("toGmt does not give the instant back");

        // The same fields as a caller sets them (no state kept): a reading that shows them again,
        // the earliest one, and the same after other conversions.
        OrvaneSysTime fields = t;
        fields.m_dstState = -1;
        fields.m_localOffset = kNoLocalOffset;
        const int64_t read = fields.toUnixTime64();
        OrvaneSysTime shown = gmt(read);
        shown.toLocal();
        if (!sameFields(shown, t))
            fuzzFail("local fields read back as other fields");
        if (read > s)
            fuzzFail("a later reading was chosen over an earlier one");
        OrvaneSysTime other = gmt(s + take(p, n, 3) * 60 - 500000);
        other.toLocal();
        other.toUnixTime64();
        if (fields.toUnixTime64() != read)
            fuzzFail("reading local fields depends on earlier conversions");

        // Fields of any day and time: shown again unless the clock skipped them, which needs a
        // change of offset within a day.
        OrvaneSysTime any = gmt(base);
        any.m_isLocal = 1;
        any.m_hour = (uint16_t)(take(p, n, 1) % 24);
        any.m_minute = (uint16_t)(take(p, n, 1) % 60);
        any.m_second = 0;
        const int64_t anyRead = any.toUnixTime64();
        OrvaneSysTime anyShown = gmt(anyRead);
        anyShown.toLocal();
        PlatformCalendarTime before, after;
        if (anyShown.m_isLocal && !sameFields(anyShown, any) && platformLocalTime(anyRead - 86400, before) &&
            platformLocalTime(anyRead + 86400, after) && before.gmtOffset == after.gmtOffset)
            fuzzFail("local fields with no zone change near them read back as other fields");
    }
    return 0;
}
