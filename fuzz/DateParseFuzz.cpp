// libFuzzer target for the date parsers: whatever the text, no crash; a parsed RFC 822 date is
// a valid GMT time whose own RFC 822 text reads back to the same instant, and a parsed ISO 8601
// date is a valid GMT time too.
// Built by the ORVANE_FUZZ option as fuzz_DateParse; run with -max_len=256.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "services/DateParser.h"

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

bool validGmt(const OrvaneSysTime &t)
{
    static const int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return t.m_isLocal == 0 && t.m_month >= 1 && t.m_month <= 12 && t.m_day >= 1 && t.m_day <= kDays[t.m_month - 1] &&
           t.m_hour < 24 && t.m_minute < 60 && t.m_second < 60 && t.m_dayOfWeek < 7 &&
           t.m_dayOfWeek == dayOfWeekFromDate(t.m_year, t.m_month, t.m_day);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);  // stops at an inner NUL
    LogNull log;
    OrvaneSysTime t;
    if (_ovDateParser::parseRfc822Date(text.c_str(), t, log)) {
        check(validGmt(t));
        // Years before 1900 are read back as two-digit years, so only later ones round-trip.
        if (t.m_year >= 1900 && t.m_year <= 9999) {
            orvane::StringBuffer rfc;
            check(t.getRfc822String(rfc));
            OrvaneSysTime back;
            check(_ovDateParser::parseRfc822Date(rfc.getString(), back, log));
            check(back.toUnixTime64() == t.toUnixTime64());
        }
    }
    OrvaneSysTime c;
    int error = -1;
    const bool ok = _ovDateParser::parseCompactDate(orvane::StringBuffer(text.c_str()), c, &error);
    check(ok == (error == 0));
    if (ok)
        check(validGmt(c));
    return 0;
}
