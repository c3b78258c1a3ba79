// Calendar time conversions. GMT fields and Unix seconds meet through whole days since 1970
// (proleptic Gregorian); local time goes through the platform's local-time rules.
#include "services/OrvaneSysTime.h"

#include <cmath>
#include <cstring>

#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "services/BoundedFormat.h"
#include "services/platform/TimePlatform.h"

namespace {

const int kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
const int kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// OLE day 0 (1899-12-30) in this count of days since the year 0, and in days since 1970.
constexpr int64_t kOleDayZero = 693959;
constexpr int64_t kOleDayZeroUnixDays = -25569;
constexpr double kHalfSecondInDays = 5.787037037037037e-6;

// The span a file time can hold: 1601-01-01 to the largest positive 64-bit tick count.
constexpr int64_t kFileTimeMinSeconds = -11644473600LL;
constexpr int64_t kFileTimeMaxSeconds = (INT64_MAX - kFileTimeUnixEpoch) / kFileTimeTicksPerSecond;

bool isLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int64_t year, int month) { return month == 2 && isLeap(year) ? 29 : kDaysInMonth[month - 1]; }

// Seconds of the fields read as GMT, as a file-time conversion would give them: 0 for fields
// that are no time (month 0, day 31 of a 30-day month, hour 24 ...) or outside 1601..30827.
int64_t gmtFieldsToSeconds(const OrvaneSysTime &t)
{
    if (t.m_year < 1601 || t.m_month < 1 || t.m_month > 12 || t.m_day < 1 ||
        t.m_day > daysInMonth(t.m_year, t.m_month) || t.m_hour > 23 || t.m_minute > 59 || t.m_second > 59 ||
        t.m_milliseconds > 999)
        return 0;
    const int64_t secs =
        daysFromCivil(t.m_year, t.m_month, t.m_day) * 86400 + t.m_hour * 3600 + t.m_minute * 60 + t.m_second;
    // A file time counts the milliseconds too; the division truncates toward zero like the
    // (file time - epoch) / 10,000,000 it stands for.
    const int64_t ticks = secs * kFileTimeTicksPerSecond + (int64_t)t.m_milliseconds * 10000;
    return ticks / kFileTimeTicksPerSecond;
}

// The fields with their daylight state as the hint for the hour that repeats.
PlatformCalendarTime platformFields(const OrvaneSysTime &t)
{
    PlatformCalendarTime f;
    f.year = t.m_year;
    f.month = t.m_month;
    f.day = t.m_day;
    f.hour = t.m_hour;
    f.minute = t.m_minute;
    f.second = t.m_second;
    f.isDst = t.m_dstState;
    return f;
}

constexpr int64_t kSecondsPerDay = 86400;

void setFromPlatform(OrvaneSysTime &t, const PlatformCalendarTime &f)
{
    t.m_year = (uint16_t)f.year;
    t.m_month = (uint16_t)f.month;
    t.m_day = (uint16_t)f.day;
    t.m_hour = (uint16_t)f.hour;
    t.m_minute = (uint16_t)f.minute;
    t.m_second = (uint16_t)f.second;
    t.m_dayOfWeek = (uint16_t)f.dayOfWeek;
}

}  // namespace

int64_t daysFromCivil(int64_t year, int monthIn, int dayIn)
{
    // 64-bit throughout: parsers hand over whatever numbers the text held.
    const int64_t month = monthIn, day = dayIn;
    // Years counted from March so that the leap day ends the year.
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yoe = year - era * 400;
    const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t days, int64_t &year, int &month, int &day)
{
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = (int)(doy - (153 * mp + 2) / 5 + 1);
    month = (int)(mp < 10 ? mp + 3 : mp - 9);
    year = yoe + era * 400 + (month <= 2);
}

int64_t localFieldsToUnix(const PlatformCalendarTime &fields, int &isDstOut, int32_t offsetHint)
{
    isDstOut = -1;
    // The fields read as GMT; months out of range carry into the year as the C library does, the
    // other fields count on linearly.
    int64_t month0 = (int64_t)fields.month - 1;
    const int64_t carry = month0 >= 0 ? month0 / 12 : -((11 - month0) / 12);  // floor(month0 / 12)
    const int64_t year = fields.year + carry;
    month0 -= 12 * carry;
    const int64_t asGmt = (daysFromCivil(year, (int)month0 + 1, 1) + fields.day - 1) * kSecondsPerDay +
                          (int64_t)fields.hour * 3600 + (int64_t)fields.minute * 60 + fields.second;

    // The instant t is a reading of the fields when t + offset(t) = asGmt. Offsets in force a day
    // either side cover every zone change the fields can fall next to.
    int32_t offsets[3];
    int numOffsets = 0;
    for (int64_t probe : {asGmt - kSecondsPerDay, asGmt, asGmt + kSecondsPerDay}) {
        PlatformCalendarTime at;
        if (!platformLocalTime(probe, at))
            continue;
        bool seen = false;
        for (int i = 0; i < numOffsets; ++i)
            seen = seen || offsets[i] == at.gmtOffset;
        if (!seen)
            offsets[numOffsets++] = at.gmtOffset;
    }
    if (numOffsets == 0)
        return -1;
    // Of two readings the one that matches more of the hints wins, then the earlier.
    auto score = [&](const PlatformCalendarTime &at) {
        return (offsetHint != kNoLocalOffset && at.gmtOffset == offsetHint ? 2 : 0) +
               (fields.isDst >= 0 && at.isDst == fields.isDst ? 1 : 0);
    };
    int64_t best = 0;
    int bestDst = -1, bestScore = -1;
    bool found = false;
    for (int i = 0; i < numOffsets; ++i) {
        const int64_t t = asGmt - offsets[i];
        PlatformCalendarTime at;
        if (!platformLocalTime(t, at) || at.gmtOffset != offsets[i])
            continue;
        const int sc = score(at);
        if (!found || sc > bestScore || (sc == bestScore && t < best)) {
            best = t;
            bestDst = at.isDst;
            bestScore = sc;
            found = true;
        }
    }
    if (!found) {
        // Fields the clock skipped: read with the offset in force before the change.
        PlatformCalendarTime before, at;
        if (!platformLocalTime(asGmt - kSecondsPerDay, before))
            return -1;
        best = asGmt - before.gmtOffset;
        bestDst = platformLocalTime(best, at) ? at.isDst : -1;
    }
    isDstOut = bestDst;
    return best;
}

int dayOfWeekFromDate(int year, int month, int day)
{
    if (month < 1 || month > 12)
        return 0;
    // The closed form below holds for positive years; earlier ones count days from 1970
    // (a Thursday) instead.
    if (year < 1)
        return (int)(((daysFromCivil(year, month, day) + 4) % 7 + 7) % 7);
    const int64_t y = (int64_t)year - 1;
    int64_t c = kDaysBeforeMonth[month - 1] + (1 + y / 400 + y / 4 - y / 100) % 7 + year % 7 + 20;
    if (month > 2 && isLeap(year))
        ++c;
    return (int)(((c + day - 1) % 7 + 7) % 7);
}

bool oleDateFromFields(int year, int month, int day, int hour, int minute, int second, double &out)
{
    if (year > 9999 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) {
        out = 2.0;
        return false;
    }
    if (hour > 23)
        hour = 0;
    if (minute > 59)
        minute = 0;
    if (second > 59)
        second = 0;
    int64_t days = (int64_t)year * 365 + year / 4 - year / 100 + year / 400 + kDaysBeforeMonth[month - 1] + day;
    if (month <= 2 && isLeap(year))
        --days;
    const int64_t d = days - kOleDayZero;
    const double f = (hour * 3600 + minute * 60 + second) / 86400.0;
    out = d >= 0 ? (double)d + f : (double)d - f;
    return true;
}

bool oleDateToFields(double d, OleDateFields &out)
{
    if (!(d >= kOleDateMin && d <= kOleDateMax))
        return false;
    d += d >= 0 ? kHalfSecondInDays : -kHalfSecondInDays;
    const double whole = std::trunc(d);
    const int64_t wholeDays = (int64_t)whole;
    out.dayOfWeek = (int)(((wholeDays + kOleDayZero - 1) % 7 + 7) % 7);
    int64_t year;
    civilFromDays(wholeDays + kOleDayZeroUnixDays, year, out.month, out.day);
    out.year = (int)year;
    int64_t secs = (int64_t)(std::fabs(d - whole) * 86400.0);
    if (secs > 86399)
        secs = 86399;
    out.hour = (int)(secs / 3600);
    out.minute = (int)(secs / 60 % 60);
    out.second = (int)(secs % 60);
    return true;
}

void OrvaneSysTime::getCurrentGmt()
{
    int64_t secs;
    int ms;
    platformNow(secs, ms);
    UnixTimeValue v;
    v.seconds = secs;
    fromUnixTime(v);
    m_milliseconds = (uint16_t)ms;
}

void OrvaneSysTime::getCurrentLocal()
{
    int64_t secs;
    int ms;
    platformNow(secs, ms);
    PlatformCalendarTime f;
    if (!platformLocalTime(secs, f)) {
        getCurrentGmt();
        return;
    }
    setFromPlatform(*this, f);
    m_milliseconds = (uint16_t)ms;
    m_isLocal = 1;
    m_flagA = 1;
    m_flagB = 1;
    m_flagC = 0;
    m_dstState = f.isDst;
    m_localOffset = f.gmtOffset;
}

void OrvaneSysTime::toUnixTime(UnixTimeValue &out) const
{
    out.flagA = m_flagA;
    out.flagB = m_flagB;
    out.flagC = m_flagC;
    if (m_isLocal) {
        int dst;
        out.seconds = localFieldsToUnix(platformFields(*this), dst, m_localOffset);
        return;
    }
    out.seconds = gmtFieldsToSeconds(*this);
}

int64_t OrvaneSysTime::toUnixTime64() const
{
    UnixTimeValue v;
    toUnixTime(v);
    return v.seconds;
}

uint32_t OrvaneSysTime::getUnixTime32() const { return (uint32_t)toUnixTime64(); }

void OrvaneSysTime::fromUnixTime(const UnixTimeValue &v)
{
    int64_t secs = v.seconds;
    if (secs < kFileTimeMinSeconds)
        secs = kFileTimeMinSeconds;
    if (secs > kFileTimeMaxSeconds)
        secs = kFileTimeMaxSeconds;
    const int64_t days = (secs >= 0 ? secs : secs - 86399) / 86400;
    const int64_t rest = secs - days * 86400;
    int64_t year;
    int month, day;
    civilFromDays(days, year, month, day);
    m_year = (uint16_t)year;
    m_month = (uint16_t)month;
    m_day = (uint16_t)day;
    m_dayOfWeek = (uint16_t)(((days + 4) % 7 + 7) % 7);  // 1970-01-01 was a Thursday
    m_hour = (uint16_t)(rest / 3600);
    m_minute = (uint16_t)(rest / 60 % 60);
    m_second = (uint16_t)(rest % 60);
    m_milliseconds = 0;
    m_isLocal = 0;
    m_flagA = v.flagA;
    m_flagB = v.flagB;
    m_flagC = v.flagC;
    m_dstState = -1;
    m_localOffset = kNoLocalOffset;
}

void OrvaneSysTime::setFromUnix32(bool isLocal, uint32_t seconds)
{
    UnixTimeValue v;
    v.seconds = seconds;
    v.flagA = m_flagA;
    v.flagB = m_flagB;
    v.flagC = m_flagC;
    fromUnixTime(v);
    m_isLocal = isLocal ? 1 : 0;
}

void OrvaneSysTime::toGmt()
{
    if (!m_isLocal)
        return;
    UnixTimeValue v;
    toUnixTime(v);
    fromUnixTime(v);
}

void OrvaneSysTime::toLocal()
{
    if (m_isLocal)
        return;
    const int64_t secs = toUnixTime64();
    PlatformCalendarTime f;
    if (!platformLocalTime(secs, f))
        return;
    setFromPlatform(*this, f);
    m_milliseconds = 0;
    m_isLocal = 1;
    // Kept so that a local time that occurs twice converts back to this instant.
    m_dstState = f.isDst;
    m_localOffset = f.gmtOffset;
}

int32_t OrvaneSysTime::localOffsetAtDepth(int depth) const
{
    if (m_isLocal) {
        int dst;
        const int64_t asLocal = localFieldsToUnix(platformFields(*this), dst, m_localOffset);
        if (asLocal == -1)
            return 0;
        const int64_t asGmt = daysFromCivil(m_year, m_month, m_day) * 86400 + m_hour * 3600 + m_minute * 60 + m_second;
        return (int32_t)(asGmt - asLocal);
    }
    // A GMT instant is never ambiguous: take the offset in force at it straight from the host
    // rather than from its local fields (an hour repeats when daylight time ends).
    const int64_t secs = toUnixTime64();
    PlatformCalendarTime f;
    if (platformLocalTime(secs, f))
        return f.gmtOffset;
    if (depth >= 2)
        return 0;
    OrvaneSysTime copy(*this);
    copy.toLocal();
    return copy.localOffsetAtDepth(depth + 1);
}

int32_t OrvaneSysTime::getLocalOffsetSeconds() const { return localOffsetAtDepth(0); }

int32_t getLocalBiasSeconds()
{
    int64_t secs;
    int ms;
    platformNow(secs, ms);
    PlatformCalendarTime f;
    return platformLocalTime(secs, f) ? f.gmtOffset : 0;
}

void OrvaneSysTime::computeDst()
{
    if (m_dstState != -1)
        return;
    int dst = -1;
    localFieldsToUnix(platformFields(*this), dst, m_localOffset);
    m_dstState = dst;
}

void OrvaneSysTime::addSeconds(int32_t n)
{
    if (n == 0)
        return;
    const int64_t t = toUnixTime64();
    const int64_t secs = (n < 0 && -(int64_t)n >= t) ? 0 : t + n;
    setFromUnix32(false, (uint32_t)secs);
}

void OrvaneSysTime::addDays(int32_t n)
{
    fromOleDate(toOleDate() + n);
    m_dstState = -1;
    m_localOffset = kNoLocalOffset;
}

int compareUnixTimes(const UnixTimeValue &a, const UnixTimeValue &b)
{
    return a.seconds < b.seconds ? -1 : (a.seconds > b.seconds ? 1 : 0);
}

bool OrvaneSysTime::isAfter(OrvaneSysTime &other)
{
    toGmt();
    other.toGmt();
    double mine, theirs;
    oleDateFromFields(m_year, m_month, m_day, m_hour, m_minute, m_second, mine);
    oleDateFromFields(other.m_year, other.m_month, other.m_day, other.m_hour, other.m_minute, other.m_second, theirs);
    return mine > theirs;
}

int32_t OrvaneSysTime::numDaysOld()
{
    toLocal();
    double then, now;
    if (!oleDateFromFields(m_year, m_month, m_day, m_hour, m_minute, m_second, then) || then < kOleDateMin)
        return kNumDaysOldOutOfRange;
    OrvaneSysTime current;
    current.getCurrentLocal();
    if (!oleDateFromFields(current.m_year, current.m_month, current.m_day, current.m_hour, current.m_minute,
                           current.m_second, now))
        return kNumDaysOldOutOfRange;
    return (int32_t)(now - then);
}

void OrvaneSysTime::getCompactTimestamp(orvane::StringBuffer &out) const
{
    OrvaneSysTime gmt(*this);
    gmt.toGmt();
    char buf[40];
    const uint16_t f[6] = {gmt.m_year, gmt.m_month, gmt.m_day, gmt.m_hour, gmt.m_minute, gmt.m_second};
    boundedSprintf6(buf, sizeof buf, "%04w%02w%02wT%02w%02w%02wZ", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]);
    out.append(buf);
}

bool OrvaneSysTime::setFromAsnTime(const char *digits, bool generalized)
{
    const int n = generalized ? 14 : 12;
    int v[14];
    for (int i = 0; i < n; ++i) {
        if (digits == nullptr || digits[i] < '0' || digits[i] > '9')
            return false;
        v[i] = digits[i] - '0';
    }
    int year, at;
    if (generalized) {
        year = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3];
        at = 4;
    } else {
        year = v[0] * 10 + v[1];
        year += year > 49 ? 1900 : 2000;
        at = 2;
    }
    m_year = (uint16_t)year;
    m_month = (uint16_t)(v[at] * 10 + v[at + 1]);
    m_day = (uint16_t)(v[at + 2] * 10 + v[at + 3]);
    m_hour = (uint16_t)(v[at + 4] * 10 + v[at + 5]);
    m_minute = (uint16_t)(v[at + 6] * 10 + v[at + 7]);
    m_second = (uint16_t)(v[at + 8] * 10 + v[at + 9]);
    m_dayOfWeek = (uint16_t)dayOfWeekFromDate(m_year, m_month, m_day);
    m_dstState = -1;
    m_localOffset = kNoLocalOffset;
    return true;
}

double OrvaneSysTime::toOleDate()
{
    toLocal();
    double d;
    oleDateFromFields(m_year, m_month, m_day, m_hour, m_minute, m_second, d);
    return d;
}

void OrvaneSysTime::fromOleDate(double d)
{
    OleDateFields f;
    if (!oleDateToFields(d, f)) {
        getCurrentGmt();
        return;
    }
    m_year = (uint16_t)f.year;
    m_month = (uint16_t)f.month;
    m_day = (uint16_t)f.day;
    m_dayOfWeek = (uint16_t)f.dayOfWeek;
    m_hour = (uint16_t)f.hour;
    m_minute = (uint16_t)f.minute;
    m_second = (uint16_t)f.second;
    m_milliseconds = 0;
    m_isLocal = 1;
    m_dstState = -1;
    m_localOffset = kNoLocalOffset;
}

void getCurrentGmtUnixTime(UnixTimeValue &out)
{
    int ms;
    platformNow(out.seconds, ms);
    out.flagA = 1;
    out.flagB = 1;
    out.flagC = 0;
}

namespace {
// Unsigned arithmetic: seconds far outside the file-time span wrap instead of overflowing.
uint64_t fileTimeOf(const UnixTimeValue &v)
{
    return (uint64_t)v.seconds * (uint64_t)kFileTimeTicksPerSecond + (uint64_t)kFileTimeUnixEpoch;
}
}  // namespace

uint32_t fileTimeLow32(const UnixTimeValue &v) { return (uint32_t)fileTimeOf(v); }

uint32_t fileTimeHigh32(const UnixTimeValue &v) { return (uint32_t)(fileTimeOf(v) >> 32); }

void appendCurrentFileTime(DataBuffer &db)
{
    db.clear();
    UnixTimeValue now;
    getCurrentGmtUnixTime(now);
    const uint64_t ft = fileTimeOf(now);
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = (unsigned char)(ft >> (8 * i));
    db.append(bytes, 8);
}
