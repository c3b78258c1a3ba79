// RFC 822 and ISO 8601 parsing, their text forms, and the strftime-style formatter. The parser
// reads one lower-cased copy of the text (at most 199 bytes) through a NUL-terminated cursor.
#include "services/DateParser.h"

#include <cstring>

#include "foundation/AsciiChar.h"
#include "foundation/LogBase.h"
#include "foundation/PlainString.h"
#include "foundation/StringBuffer.h"
#include "services/BoundedFormat.h"
#include "services/platform/TimePlatform.h"

namespace {

const char *const kDayAbbrev[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char *const kDayName[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char *const kMonthAbbrev[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char *const kMonthName[12] = {"January", "February", "March",     "April",   "May",      "June",
                                    "July",    "August",   "September", "October", "November", "December"};
const char *const kDayLower[7] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
const char *const kMonthLower[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                     "jul", "aug", "sep", "oct", "nov", "dec"};
// Tried after the English abbreviations (Portuguese, German and Italian spellings).
const char *const kMonthLowerOther[12] = {"ian", "fev", "mar", "apr", "mai", "jun",
                                          "jul", "aug", "set", "okt", "nov", "dez"};

struct ZoneOffset {
    const char *name, *offset;
};
const ZoneOffset kZones[] = {
    {"ut", "0000"},   {"gmt", "0000"},  {"est", "-0500"}, {"edt", "-0400"}, {"cst", "-0600"},
    {"cdt", "-0500"}, {"mst", "-0700"}, {"mdt", "-0600"}, {"pst", "-0800"}, {"pdt", "-0700"},
    {"a", "-0100"},   {"z", "0000"},    {"m", "-1200"},   {"n", "0100"},    {"y", "1200"},
};

struct ZonePhrase {
    const char *phrase, *zone;
};
const ZonePhrase kZonePhrases[] = {
    {"eastern standard time", "est"},  {"central standard time", "cst"}, {"mountain standard time", "mst"},
    {"pacific standard time", "pst"},  {"eastern daylight time", "edt"}, {"central daylight time", "cdt"},
    {"mountain daylight time", "mdt"}, {"pacific daylight time", "pdt"},
};

constexpr uint32_t kMaxDateText = 199;
constexpr uint32_t kMaxMonthWord = 5;
constexpr uint32_t kMaxDayDigits = 3;
constexpr uint32_t kMaxYearDigits = 6;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDateSeparator(char c) { return c == ' ' || c == '\t' || c == '-'; }

void skipBlanks(const char *&p)
{
    while (isBlank(*p, BlankSet::SpaceTab))
        ++p;
}

void skipSeparators(const char *&p)
{
    while (isDateSeparator(*p))
        ++p;
}

// Up to `limit` digits; tooMany is set when one more digit follows.
int readDigits(const char *&p, uint32_t limit, bool &tooMany, uint32_t &count)
{
    int v = 0;
    count = 0;
    while (count < limit && isDigit(*p)) {
        v = v * 10 + (*p - '0');
        ++p;
        ++count;
    }
    tooMany = isDigit(*p);
    return v;
}

// The month word runs to a space, tab, LF, '-' or the end.
uint32_t readMonthWord(const char *&p, orvane::StringBuffer &word)
{
    const char *start = p;
    while (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '-')
        ++p;
    word.appendN(start, (uint32_t)(p - start));
    return (uint32_t)(p - start);
}

int lookupMonth(const orvane::StringBuffer &word)
{
    if (word.length() < 3)
        return 0;
    for (const char *const *list : {kMonthLower, kMonthLowerOther})
        for (int i = 0; i < 12; ++i)
            if (std::strncmp(word.getString(), list[i], 3) == 0)
                return i + 1;
    return 0;
}

bool parseFailed(OrvaneSysTime &out, LogBase &log, const char *message, const char *name = nullptr,
                 const char *value = nullptr)
{
    log.logError(message);
    if (name != nullptr)
        log.logData(name, value);
    log.logError("Returning current date/time");
    out.getCurrentLocal();
    return false;
}

// Reads "%d:%d:%d" or "%d:%d" at p; false when neither is there.
bool scanTime(const char *p, int32_t &h, int32_t &m, int32_t &s)
{
    s = 0;
    if (boundedSscanf3(p, "%d:%d:%d", &h, &m, &s) == 3)
        return true;
    s = 0;
    return boundedSscanf2(p, "%d:%d", &h, &m) == 2;
}

void skipToken(const char *&p)
{
    while (*p && !isBlank(*p, BlankSet::SpaceTab))
        ++p;
}

void putChar(char *&p, char *end, char c)
{
    if (p < end)
        *p++ = c;
}

void putText(char *&p, char *end, const char *s)
{
    while (*s && p < end)
        *p++ = *s++;
}

void putNumber(char *&p, char *end, const char *format, int32_t v)
{
    char buf[24];
    boundedSprintf1(buf, sizeof buf, format, &v);
    putText(p, end, buf);
}

int weeksInIsoYear(int64_t y)
{
    auto p = [](int64_t x) { return ((x + x / 4 - x / 100 + x / 400) % 7 + 7) % 7; };
    return 52 + ((p(y) == 4 || p(y - 1) == 3) ? 1 : 0);
}

// ISO 8601 week-based year and week of the broken-down time.
void isoWeek(const OvBrokenTime &t, int64_t &isoYear, int &week)
{
    isoYear = (int64_t)t.year + 1900;
    const int isoWday = ((t.wday + 6) % 7 + 7) % 7;  // Monday 0
    week = (t.yday - isoWday + 10) / 7;
    if (week < 1) {
        --isoYear;
        week = weeksInIsoYear(isoYear);
    } else if (week > weeksInIsoYear(isoYear)) {
        ++isoYear;
        week = 1;
    }
}

OvBrokenTime brokenFrom(const OrvaneSysTime &v)
{
    OvBrokenTime t;
    t.sec = v.m_second;
    t.min = v.m_minute;
    t.hour = v.m_hour;
    t.mday = v.m_day;
    t.mon = v.m_month - 1;
    t.year = v.m_year - 1900;
    t.wday = v.m_dayOfWeek;
    t.yday = (int)(daysFromCivil(v.m_year, v.m_month, v.m_day) - daysFromCivil(v.m_year, 1, 1));
    t.isdst = v.m_dstState;
    return t;
}

}  // namespace

bool _ovDateParser::parseRfc822Date(const char *text, OrvaneSysTime &out, LogBase &log)
{
    if (text == nullptr || *text == 0) {
        log.logError("parseRfc822Date: empty string");
        log.logError("Returning current date/time");
        out.getCurrentLocal();
        return false;
    }
    if (log.m_verbose)
        log.logData("parseRfc822Date", text);

    orvane::StringBuffer s;
    s.appendN(text, (uint32_t)strnlen(text, kMaxDateText));
    if (s.charAt(0) == '"')
        s.removeChar('"');

    if (s.length() > 10 && s.charAt(10) == 'T' && s.charAt(4) == '-' && s.charAt(7) == '-')
        return parseCompactDate(s, out, nullptr);

    s.toLowerCase();
    const char *p = s.getString();
    skipBlanks(p);
    if (*p == 0)
        return false;

    // A leading day name is skipped; the result's day of week is computed from the date.
    for (int i = 0; i < 7; ++i) {
        if (std::strncmp(p, kDayLower[i], 3) != 0)
            continue;
        while (isLetter(*p))
            ++p;
        skipBlanks(p);
        if (*p == ',')
            ++p;
        skipBlanks(p);
        if (*p == 0)
            return false;
        break;
    }

    // Day and month, in either order.
    int day = 0;
    bool tooMany = false;
    uint32_t count = 0;
    orvane::StringBuffer monthWord;
    if (isDigit(*p)) {
        day = readDigits(p, kMaxDayDigits, tooMany, count);
        if (tooMany)
            return parseFailed(out, log, "parseRfc822Date: day part contains non-numeric chars");
        if (day < 1 || day > 31)
            return parseFailed(out, log, "parseRfc822Date: day out of range (1-31)");
        skipSeparators(p);
        if (readMonthWord(p, monthWord) > kMaxMonthWord)
            return parseFailed(out, log, "parseRfc822Date: month string is too long");
    } else {
        if (readMonthWord(p, monthWord) > kMaxMonthWord)
            return parseFailed(out, log, "parseRfc822Date: month string is too long");
        skipSeparators(p);
        day = readDigits(p, kMaxDayDigits, tooMany, count);
    }

    // Year. In the asctime form ("sun nov  6 08:49:37 1994") the time comes first: digits
    // followed by ':' are the hour, and the year follows the time.
    skipSeparators(p);
    const char *timeAt = nullptr;
    const char *yearAt = p;
    int year = readDigits(p, kMaxYearDigits, tooMany, count);
    if (count > 0 && *p == ':') {
        timeAt = yearAt;
        p = yearAt;
        skipToken(p);
        skipBlanks(p);
        year = readDigits(p, kMaxYearDigits, tooMany, count);
    }
    if (tooMany)
        return parseFailed(out, log, "parseRfc822Date: year string is too long");
    skipBlanks(p);

    const int month = lookupMonth(monthWord);
    if (month == 0)
        return parseFailed(out, log, "parseRfc822Date: invalid month abbreviation", "monthAbbrev",
                           monthWord.getString());
    if (year < 1900)
        year += year > 49 ? 1900 : 2000;

    int32_t hour = 0, minute = 0, second = 0;
    if (!scanTime(timeAt ? timeAt : p, hour, minute, second))
        return parseFailed(out, log, "parseRfc822Date: HH:MM:SS not found");
    if (timeAt == nullptr) {
        skipToken(p);
        skipBlanks(p);
    }
    if (*p == '+')
        ++p;

    // Zone word, "gmt" when there is none.
    orvane::StringBuffer zone;
    const char *zoneStart = p;
    skipToken(p);
    zone.appendN(zoneStart, (uint32_t)(p - zoneStart));
    if (zone.length() == 0)
        zone.append("gmt");
    if (log.m_verbose)
        log.logData("zoneStr", zone.getString());
    if (zone.equals("am") || zone.equals("pm")) {
        if (zone.equals("pm") && hour < 12)
            hour += 12;
        else if (zone.equals("am") && hour == 12)
            hour = 0;  // 12 AM is midnight
        skipBlanks(p);
        if (*p == '+')
            ++p;
        zone.clear();
        zoneStart = p;
        skipToken(p);
        zone.appendN(zoneStart, (uint32_t)(p - zoneStart));
        if (zone.equals("eastern") || zone.equals("central") || zone.equals("pacific") || zone.equals("mountain")) {
            for (const ZonePhrase &z : kZonePhrases) {
                if (std::strcmp(zoneStart, z.phrase) == 0) {
                    zone.setString(z.zone);
                    break;
                }
            }
        }
    }
    if (zone.charAt(0) != '-' && !isDigit(zone.charAt(0))) {
        const char *offset = "0000";
        for (const ZoneOffset &z : kZones)
            if (zone.equals(z.name))
                offset = z.offset;
        zone.setString(offset);
    }

    const char *z = zone.getString();
    const bool negative = *z == '-';
    if (negative)
        ++z;
    int32_t zh = 0, zm = 0;
    if (boundedSscanf2(z, "%02d%02d", &zh, &zm) != 2) {
        zm = 0;
        if (boundedSscanf2(z, "%02d:%02d", &zh, &zm) != 2) {
            zm = 0;
            if (boundedSscanf1(z, "%d", &zh) != 1)
                return parseFailed(out, log, "parseRfc822Date: invalid timezone");
        }
    }

    int64_t secs = daysFromCivil(year, month, day) * 86400 + (int64_t)hour * 3600 + (int64_t)minute * 60 + second;
    const int64_t offset = (int64_t)zh * 3600 + (int64_t)zm * 60;
    secs += negative ? offset : -offset;
    UnixTimeValue v;
    v.seconds = secs;
    v.flagA = out.m_flagA;
    v.flagB = out.m_flagB;
    v.flagC = out.m_flagC;
    out.fromUnixTime(v);
    return true;
}

bool _ovDateParser::parseCompactDate(const orvane::StringBuffer &text, OrvaneSysTime &out, int *error)
{
    auto fail = [error](CompactDateError e) {
        if (error)
            *error = (int)e;
        return false;
    };
    if (error)
        *error = 0;
    const char *s = text.getString();
    const char *t = std::strchr(s, 'T');

    orvane::StringBuffer date;
    date.appendN(s, t ? (uint32_t)(t - s) : text.length());
    date.replaceChar('-', ' ');
    int32_t y = 0, m = 0, d = 0;
    int n = boundedSscanf3(date.getString(), "%d%d%d", &y, &m, &d);
    if (n == 1)
        n = boundedSscanf3(date.getString(), "%04d%02d%02d", &y, &m, &d);
    // A date that does not exist is refused rather than stored as parsed.
    if (n < 3 || y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 ||
        d > daysFromCivil(y, m + 1, 1) - daysFromCivil(y, m, 1))
        return fail(CompactDateError::Date);
    out.m_year = (uint16_t)y;
    out.m_month = (uint16_t)m;
    out.m_day = (uint16_t)d;
    out.m_dayOfWeek = (uint16_t)dayOfWeekFromDate(y, m, d);
    out.m_dstState = -1;
    out.m_localOffset = kNoLocalOffset;
    if (t == nullptr)
        return fail(CompactDateError::NoTimeSeparator);

    orvane::StringBuffer time;
    const char *timeStart = t + 1;
    const char *zoneAt = std::strchr(timeStart, '+');
    if (zoneAt == nullptr)
        zoneAt = std::strchr(timeStart, '-');
    time.appendN(timeStart, zoneAt ? (uint32_t)(zoneAt - timeStart) : (uint32_t)std::strlen(timeStart));
    if (time.lastChar() == 'Z')
        time.shorten(1);
    time.replaceChar(':', ' ');
    int32_t hh = 0, mm = 0, ss = 0;
    if (boundedSscanf3(time.getString(), "%d%d%d", &hh, &mm, &ss) != 3 &&
        boundedSscanf3(time.getString(), "%02d%02d%02d", &hh, &mm, &ss) != 3)
        return fail(CompactDateError::Time);
    if (hh < 0 || hh > 23 || mm < 0 || mm > 59 || ss < 0 || ss > 59)
        return fail(CompactDateError::Time);

    int64_t minutes = (int64_t)hh * 60 + mm;
    if (zoneAt != nullptr) {
        orvane::StringBuffer zone(zoneAt);
        zone.removeChar(':');
        zone.removeChar('+');
        const char *z = zone.getString();
        const bool negative = *z == '-';
        if (negative)
            ++z;
        int32_t zh = 0, zm = 0;
        if (boundedSscanf2(z, "%02d%02d", &zh, &zm) != 2) {
            zm = 0;
            if (boundedSscanf1(z, "%d", &zh) != 1)
                return fail(CompactDateError::Zone);
        }
        if (zh < 0 || zh > 23 || zm < 0 || zm > 59)
            return fail(CompactDateError::Zone);
        const int64_t offset = (int64_t)zh * 60 + zm;
        minutes += negative ? offset : -offset;
    }
    // Whole days the zone moved the time across (usually -1, 0 or 1).
    const int64_t dayShift = (minutes >= 0 ? minutes : minutes - 1439) / 1440;
    minutes -= dayShift * 1440;
    if (dayShift != 0) {
        int64_t ny;
        int nm, nd;
        civilFromDays(daysFromCivil(y, m, d) + dayShift, ny, nm, nd);
        out.m_year = (uint16_t)ny;
        out.m_month = (uint16_t)nm;
        out.m_day = (uint16_t)nd;
        out.m_dayOfWeek = (uint16_t)dayOfWeekFromDate((int)ny, nm, nd);
    }
    out.m_hour = (uint16_t)(minutes / 60);
    out.m_minute = (uint16_t)(minutes % 60);
    out.m_second = (uint16_t)ss;
    out.m_milliseconds = 0;
    out.m_isLocal = 0;
    return true;
}

void _ovDateParser::formatUtcOffset(int32_t minutes, orvane::StringBuffer &out)
{
    const int32_t a = minutes < 0 ? -minutes : minutes;
    const int32_t h = a / 60, m = a % 60;
    char buf[24];
    boundedSprintf2(buf, sizeof buf, "%02d%02d", &h, &m);
    out.appendChar(minutes < 0 ? '-' : '+');
    out.append(buf);
}

void _ovDateParser::generateCurrentGmtDateRFC822(orvane::StringBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "generateCurrentGmtDateRFC822");
    OrvaneSysTime now;
    now.getCurrentGmt();
    now.getRfc822String(out);
}

bool OrvaneSysTime::getRfc822String(orvane::StringBuffer &out) const
{
    orvane::StringBuffer zone;
    const int32_t offset = m_isLocal ? getLocalOffsetSeconds() : 0;
    if (offset != 0)
        _ovDateParser::formatUtcOffset(offset / 60, zone);
    else
        zone.append("GMT");
    char buf[80];
    boundedSprintf5(buf, sizeof buf, "DOW, %02w MONTH %w %02w:%02w:%02w ", &m_day, &m_year, &m_hour, &m_minute,
                    &m_second);
    orvane::StringBuffer text(buf);
    const int dow = m_dayOfWeek > 6 ? 0 : m_dayOfWeek;
    const int month = (m_month == 0 || m_month > 12) ? 1 : m_month;
    text.replaceFirst("DOW", kDayAbbrev[dow], false);
    text.replaceFirst("MONTH", kMonthAbbrev[month - 1], false);
    return text.appendSb(zone) && out.appendSb(text);
}

void OrvaneSysTime::getIso8601String(bool local, bool withMilliseconds, orvane::StringBuffer &out,
                                     bool withSeconds) const
{
    char buf[80];
    OrvaneSysTime v(*this);
    if (!local) {
        v.toGmt();
        if (withMilliseconds)
            boundedSprintf7(buf, sizeof buf, "%w-%02w-%02wT%02w:%02w:%02w.%03wZ", &v.m_year, &v.m_month, &v.m_day,
                            &v.m_hour, &v.m_minute, &v.m_second, &v.m_milliseconds);
        else
            boundedSprintf6(buf, sizeof buf, "%w-%02w-%02wT%02w:%02w:%02wZ", &v.m_year, &v.m_month, &v.m_day, &v.m_hour,
                            &v.m_minute, &v.m_second);
        out.append(buf);
        return;
    }
    v.toLocal();
    const int32_t offsetMinutes = v.getLocalOffsetSeconds() / 60;
    const int32_t a = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    const int32_t oh = a / 60, om = a % 60;
    char suffix[24];
    suffix[0] = offsetMinutes < 0 ? '-' : '+';
    boundedSprintf2(suffix + 1, sizeof suffix - 1, "%02d:%02d", &oh, &om);

    const OvBrokenTime t = brokenFrom(v);
    char *end = _ovDateParser::formatTimeStrftime(withSeconds ? "%Y-%m-%dT%H:%M:%S" : "%Y-%m-%dT%H:%M", t, buf,
                                                  buf + sizeof buf - 1);
    *end = 0;
    out.append(buf);
    if (withMilliseconds) {
        const int32_t ms = v.m_milliseconds;
        boundedSprintf1(buf, sizeof buf, ".%03d", &ms);
        out.append(buf);
    }
    out.append(suffix);
}

char *_ovDateParser::formatTimeStrftime(const char *format, const OvBrokenTime &t, char *outStart, char *outEnd)
{
    char *p = outStart;
    if (format == nullptr || p == nullptr || outEnd == nullptr)
        return p;
    const int64_t fullYear = (int64_t)t.year + 1900;
    auto sub = [&](const char *f) { p = formatTimeStrftime(f, t, p, outEnd); };
    for (const char *f = format; *f && p < outEnd; ++f) {
        if (*f != '%') {
            putChar(p, outEnd, *f);
            continue;
        }
        ++f;
        if (*f == 0) {
            putChar(p, outEnd, '%');
            break;
        }
        switch (*f) {
        case 'a': putText(p, outEnd, (unsigned)t.wday > 6 ? "?" : kDayAbbrev[t.wday]); break;
        case 'A': putText(p, outEnd, (unsigned)t.wday > 6 ? "?" : kDayName[t.wday]); break;
        case 'b':
        case 'h': putText(p, outEnd, (unsigned)t.mon > 11 ? "?" : kMonthAbbrev[t.mon]); break;
        case 'B': putText(p, outEnd, (unsigned)t.mon > 11 ? "?" : kMonthName[t.mon]); break;
        case 'c': sub("%a %b %e %H:%M:%S %Y"); break;
        case 'C': putNumber(p, outEnd, "%02d", (int32_t)(fullYear / 100)); break;
        case 'd': putNumber(p, outEnd, "%02d", t.mday); break;
        case 'e': putNumber(p, outEnd, "%2d", t.mday); break;
        case 'D':
        case 'x': sub("%m/%d/%y"); break;
        case 'F': sub("%Y-%m-%d"); break;
        case 'G':
        case 'g':
        case 'V': {
            int64_t isoYear;
            int week;
            isoWeek(t, isoYear, week);
            if (*f == 'G')
                putNumber(p, outEnd, "%04d", (int32_t)isoYear);
            else if (*f == 'g')
                putNumber(p, outEnd, "%02d", (int32_t)(isoYear % 100));
            else
                putNumber(p, outEnd, "%02d", week);
            break;
        }
        case 'H': putNumber(p, outEnd, "%02d", t.hour); break;
        case 'k': putNumber(p, outEnd, "%2d", t.hour); break;
        case 'I':
        case 'l': {
            const int32_t h12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
            putNumber(p, outEnd, *f == 'I' ? "%02d" : "%2d", h12);
            break;
        }
        case 'j': putNumber(p, outEnd, "%03d", t.yday + 1); break;
        case 'm': putNumber(p, outEnd, "%02d", t.mon + 1); break;
        case 'M': putNumber(p, outEnd, "%02d", t.min); break;
        case 'S': putNumber(p, outEnd, "%02d", t.sec); break;
        case 'n': putChar(p, outEnd, '\n'); break;
        case 't': putChar(p, outEnd, '\t'); break;
        case 'p': putText(p, outEnd, t.hour >= 12 ? "pm" : "am"); break;
        case 'r': sub("%I:%M:%S %p"); break;
        case 'R': sub("%H:%M"); break;
        case 's': {
            PlatformCalendarTime f2;
            f2.year = (int)fullYear;
            f2.month = t.mon + 1;
            f2.day = t.mday;
            f2.hour = t.hour;
            f2.minute = t.min;
            f2.second = t.sec;
            f2.isDst = t.isdst < 0 ? -1 : (t.isdst > 0 ? 1 : 0);
            int dst;
            const uint32_t secs = (uint32_t)localFieldsToUnix(f2, dst);
            char buf[16];
            boundedSprintf1(buf, sizeof buf, "%u", &secs);
            putText(p, outEnd, buf);
            break;
        }
        case 'T':
        case 'X': sub("%H:%M:%S"); break;
        case 'u': putNumber(p, outEnd, "%d", t.wday == 0 ? 7 : t.wday); break;
        case 'w': putNumber(p, outEnd, "%d", t.wday); break;
        case 'U': putNumber(p, outEnd, "%02d", (t.yday - t.wday + 7) / 7); break;
        case 'W': putNumber(p, outEnd, "%02d", (t.yday - (t.wday + 6) % 7 + 7) / 7); break;
        case 'v': sub("%e-%b-%Y"); break;
        case 'y': putNumber(p, outEnd, "%02d", (int32_t)(((fullYear % 100) + 100) % 100)); break;
        case 'Y': putNumber(p, outEnd, "%04d", (int32_t)fullYear); break;
        case 'z': {
            const int32_t bias = getLocalBiasSeconds() / 60;
            const int32_t a = bias < 0 ? -bias : bias;
            putChar(p, outEnd, bias < 0 ? '-' : '+');
            putNumber(p, outEnd, "%02d", a / 60);
            putNumber(p, outEnd, "%02d", a % 60);
            break;
        }
        case 'Z': putChar(p, outEnd, '?'); break;
        case '+': sub("%a, %d %b %Y %H:%M:%S %z"); break;
        default: putChar(p, outEnd, *f); break;
        }
    }
    return p;
}
