// The library's calendar time: the fields of a system time plus whether they are local time or
// GMT, and the conversions to and from Unix seconds, Windows file times and OLE Automation
// dates. The text forms (RFC 822, ISO 8601, strftime) are in DateParser.cpp.
#pragma once
#include <climits>
#include <cstdint>

#include "foundation/OrvaneObject.h"

class DataBuffer;
struct PlatformCalendarTime;
namespace orvane {
class StringBuffer;
}

// Signed seconds since 1970-01-01 00:00:00 GMT, with the three flags an OrvaneSysTime carries.
struct UnixTimeValue {
    int64_t seconds = 0;
    uint8_t flagA = 1, flagB = 1, flagC = 0;
};

// Broken-down time as the strftime-style formatter reads it (the C library's field meanings).
struct OvBrokenTime {
    int sec = 0, min = 0, hour = 0;
    int mday = 1;  // 1 to 31
    int mon = 0;  // 0 to 11
    int year = 70;  // years since 1900
    int wday = 4;  // 0 = Sunday
    int yday = 0;  // 0 to 365
    int isdst = -1;  // 1, 0, or -1 when unknown
};

// Fields of an OLE date.
struct OleDateFields {
    int year = 0, month = 0, day = 0, dayOfWeek = 0, hour = 0, minute = 0, second = 0;
};

constexpr int64_t kFileTimeUnixEpoch = 116444736000000000LL;  // 100-ns intervals 1601 -> 1970
constexpr int64_t kFileTimeTicksPerSecond = 10000000;
constexpr double kOleDateMin = -657434.0;  // year 100
constexpr double kOleDateMax = 2958465.0;  // 9999-12-31
constexpr int32_t kNumDaysOldOutOfRange = -9999;
constexpr int32_t kNoLocalOffset = INT32_MIN;

class OrvaneSysTime : public OrvaneObject {
public:
    OrvaneSysTime() = default;
    ~OrvaneSysTime() override = default;
    OrvaneSysTime(const OrvaneSysTime &other) = default;
    OrvaneSysTime &operator=(const OrvaneSysTime &other) = default;
    uint32_t heapSize() const override { return 0; }

    void clear() { *this = OrvaneSysTime(); }
    void getCurrentGmt();
    void getCurrentLocal();

    void toUnixTime(UnixTimeValue &out) const;
    int64_t toUnixTime64() const;
    uint32_t getUnixTime32() const;
    void fromUnixTime(const UnixTimeValue &v);
    void setFromUnix32(bool isLocal, uint32_t seconds);

    void toGmt();
    void toLocal();
    // Seconds east of GMT for this date in the host's zone.
    int32_t getLocalOffsetSeconds() const;
    void computeDst();

    void addSeconds(int32_t n);
    void addDays(int32_t n);
    // Both values are turned into GMT in place first.
    bool isAfter(OrvaneSysTime &other);
    // Whole days from this date to now; this value is turned into local time in place.
    int32_t numDaysOld();
    // Appends "YYYYMMDDThhmmssZ" of the GMT form.
    void getCompactTimestamp(orvane::StringBuffer &out) const;
    // UTCTime YYMMDDhhmmss (generalized false) or GeneralizedTime YYYYMMDDhhmmss; other fields are
    // left alone. False (nothing changed) when the digits are missing.
    bool setFromAsnTime(const char *digits, bool generalized);

    // The value is turned into local time in place first; 2.0 for fields that are not a date.
    double toOleDate();
    // An invalid date sets the current GMT time instead. The result is local time.
    void fromOleDate(double d);

    // ---- Text forms (DateParser.cpp); both append to out ----
    bool getRfc822String(orvane::StringBuffer &out) const;
    void getIso8601String(bool local, bool withMilliseconds, orvane::StringBuffer &out, bool withSeconds) const;

    uint16_t m_year = 0;
    uint16_t m_month = 0;  // 1 to 12
    uint16_t m_dayOfWeek = 0;  // 0 = Sunday; stored, not recomputed, except where stated
    uint16_t m_day = 0;
    uint16_t m_hour = 0, m_minute = 0, m_second = 0;
    uint16_t m_milliseconds = 0;
    uint8_t m_isLocal = 0;
    uint8_t m_flagA = 1, m_flagB = 1, m_flagC = 0;
    int32_t m_dstState = -1;  // daylight state of the fields as local time; -1 not yet computed
    // Offset east of GMT of the fields as local time when a conversion to local time set them,
    // else kNoLocalOffset. With the daylight state it tells apart the two readings of a local time
    // that occurs twice, also where a zone moves its standard offset. Reset with m_dstState.
    int32_t m_localOffset = kNoLocalOffset;

private:
    int32_t localOffsetAtDepth(int depth) const;
};

// The system's current offset east of GMT in seconds.
int32_t getLocalBiasSeconds();
int compareUnixTimes(const UnixTimeValue &a, const UnixTimeValue &b);
void getCurrentGmtUnixTime(UnixTimeValue &out);
uint32_t fileTimeLow32(const UnixTimeValue &v);
uint32_t fileTimeHigh32(const UnixTimeValue &v);
// Empties db and appends the current time as a file time, low then high 32 bits, little-endian.
void appendCurrentFileTime(DataBuffer &db);
bool oleDateFromFields(int year, int month, int day, int hour, int minute, int second, double &out);
bool oleDateToFields(double d, OleDateFields &out);
int dayOfWeekFromDate(int year, int month, int day);

// The fields read as local time: Unix seconds and their daylight flag, -1 when the host has no
// local time for them. Where the fields occur twice (the hour that repeats when daylight time
// ends, or a zone moving its offset back), offsetHint (seconds east, kNoLocalOffset for none) and
// then fields.isDst (1 or 0) pick the reading, else the earlier one is taken; fields the clock
// skips are read with the offset in force before the change. The result depends on the fields,
// the hints and the zone alone.
int64_t localFieldsToUnix(const PlatformCalendarTime &fields, int &isDstOut, int32_t offsetHint = kNoLocalOffset);

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t daysFromCivil(int64_t year, int month, int day);
void civilFromDays(int64_t days, int64_t &year, int &month, int &day);
