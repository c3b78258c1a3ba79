// Dates as Internet protocols write them: RFC 822 / RFC 1123 (HTTP headers, cookies, cache
// records; the asctime form of HTTP too), ISO 8601 timestamps, and a strftime-style formatter.
// Parsing fills an OrvaneSysTime, always as GMT.
#pragma once
#include <cstdint>

#include "services/OrvaneSysTime.h"

class LogBase;
namespace orvane {
class StringBuffer;
}

// Error codes of parseCompactDate.
enum class CompactDateError : int { None = 0, Date = 1, NoTimeSeparator = 2, Time = 3, Zone = 4 };

class _ovDateParser {
public:
    _ovDateParser() = default;
    virtual ~_ovDateParser() = default;

    // RFC 822 date (or an ISO 8601 one, handed to parseCompactDate). On failure the reason is
    // logged and out holds the current local time, except for a blank text (nothing logged,
    // out untouched).
    static bool parseRfc822Date(const char *text, OrvaneSysTime &out, LogBase &log);
    // ISO 8601 date-time, extended or basic form; error may be null. On failure out keeps
    // whatever had been set.
    static bool parseCompactDate(const orvane::StringBuffer &text, OrvaneSysTime &out, int *error);
    // Appends the current GMT time as RFC 822 text.
    static void generateCurrentGmtDateRFC822(orvane::StringBuffer &out, LogBase &log);
    // Writes into [outStart, outEnd) and returns the position after the last byte written; the
    // caller adds a NUL when there is room. Output stops silently when the space is full.
    static char *formatTimeStrftime(const char *format, const OvBrokenTime &t, char *outStart, char *outEnd);
    // Appends '+' or '-' and the absolute hours and minutes, two digits each.
    static void formatUtcOffset(int32_t minutes, orvane::StringBuffer &out);
};
