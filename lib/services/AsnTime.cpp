// Strict reading of the certificate time forms.
#include "services/AsnTime.h"

#include "services/OrvaneSysTime.h"

namespace {

enum : size_t { kUtcTimeLength = 13, kGeneralizedTimeLength = 15 };
enum : int { kUtcTimePivot = 50, kSecondsPerMinuteLimit = 60 };

bool twoDigits(std::span<const unsigned char> t, size_t at, int &out)
{
    const unsigned char a = t[at], b = t[at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9')
        return false;
    out = (a - '0') * 10 + (b - '0');
    return true;
}

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

}  // namespace

AsnTimeStatus parseAsnTime(std::span<const unsigned char> text, bool generalized, OrvaneSysTime &out)
{
    const size_t expected = generalized ? kGeneralizedTimeLength : kUtcTimeLength;
    if (text.size() != expected)
        return AsnTimeStatus::BadLength;
    if (text[expected - 1] != 'Z')
        return AsnTimeStatus::NotUtc;
    int year = 0, century = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    size_t at = 0;
    if (generalized) {
        if (!twoDigits(text, 0, century))
            return AsnTimeStatus::BadDigit;
        at = 2;
    }
    if (!twoDigits(text, at, year) || !twoDigits(text, at + 2, month) || !twoDigits(text, at + 4, day) ||
        !twoDigits(text, at + 6, hour) || !twoDigits(text, at + 8, minute) || !twoDigits(text, at + 10, second))
        return AsnTimeStatus::BadDigit;
    year = generalized ? century * 100 + year : (year >= kUtcTimePivot ? 1900 + year : 2000 + year);
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 ||
        minute >= kSecondsPerMinuteLimit || second >= kSecondsPerMinuteLimit)
        return AsnTimeStatus::BadField;
    OrvaneSysTime t;
    t.m_year = static_cast<uint16_t>(year);
    t.m_month = static_cast<uint16_t>(month);
    t.m_day = static_cast<uint16_t>(day);
    t.m_hour = static_cast<uint16_t>(hour);
    t.m_minute = static_cast<uint16_t>(minute);
    t.m_second = static_cast<uint16_t>(second);
    t.m_dayOfWeek = static_cast<uint16_t>(dayOfWeekFromDate(year, month, day));
    t.m_isLocal = 0;
    out = t;
    return AsnTimeStatus::Ok;
}

const char *asnTimeStatusText(AsnTimeStatus s)
{
    switch (s) {
    case AsnTimeStatus::Ok: return "ok";
    case AsnTimeStatus::BadLength: return "wrong length";
    case AsnTimeStatus::BadDigit: return "not a digit";
    case AsnTimeStatus::NotUtc: return "not UTC";
    case AsnTimeStatus::BadField: return "field out of range";
    }
    return "unknown";
}
