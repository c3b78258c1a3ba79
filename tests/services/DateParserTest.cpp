// Internet dates: RFC 822 parsing on a table of forms and failures and against python3's
// email.utils (both ways), RFC 822 and ISO 8601 output against email.utils and datetime, ISO
// 8601 parsing against datetime.fromisoformat, and the strftime-style formatter against
// time.strftime under UTC and New York; the deliberate differences are listed by name.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/StringBuffer.h"
#include "foundation/_ovLogger.h"
#include "services/DateParser.h"
#include "services/TimeZoneGuard.h"
#include "support/PythonPeer.h"
#include "support/TestSupport.h"

namespace {

constexpr uint32_t kSeed = 3135;

std::string fields(const OrvaneSysTime &t)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u w%u %s", t.m_year, t.m_month, t.m_day, t.m_hour,
                  t.m_minute, t.m_second, t.m_dayOfWeek, t.m_isLocal ? "local" : "gmt");
    return buf;
}

std::vector<std::string> splitTabs(const std::string &line)
{
    std::vector<std::string> out;
    std::string cur;
    for (char c : line) {
        if (c == '\t') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

struct ParseCase {
    const char *text;
    const char *want;  // GMT fields, or the logged failure
};

TEST(DateParserTest, Rfc822Table)
{
    const ParseCase cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", "1994-11-06 08:49:37 w0 gmt"},
        {"Sunday, 06-Nov-94 08:49:37 GMT", "1994-11-06 08:49:37 w0 gmt"},
        {"\"Sun, 06 Nov 1994 08:49:37 GMT\"", "1994-11-06 08:49:37 w0 gmt"},
        {"  Nov 06 1994 08:49:37", "1994-11-06 08:49:37 w0 gmt"},
        {"Tue, 01 Feb 2022 10:00:00 +0530", "2022-02-01 04:30:00 w2 gmt"},
        {"Tue, 01 Feb 2022 10:00:00 +05:30", "2022-02-01 04:30:00 w2 gmt"},
        {"Tue, 01 Feb 2022 10:00:00 -0800", "2022-02-01 18:00:00 w2 gmt"},
        {"Tue, 01 Feb 2022 10:00:00 +5", "2022-02-01 05:00:00 w2 gmt"},
        {"Tue, 01 Feb 2022 10:00:00 EST", "2022-02-01 15:00:00 w2 gmt"},
        {"Tue, 01 Feb 2022 10:00:00 y", "2022-01-31 22:00:00 w1 gmt"},
        {"Tue, 01 Feb 2022 10:00:00 unknown", "2022-02-01 10:00:00 w2 gmt"},
        {"01 Feb 22 10:00 PM EST", "2022-02-02 03:00:00 w3 gmt"},
        {"01 Feb 22 10:00 PM Eastern Standard Time", "2022-02-02 03:00:00 w3 gmt"},
        {"01 Feb 22 10:00 AM Pacific Daylight Time", "2022-02-01 17:00:00 w2 gmt"},
        {"01 Feb 22 12:30 PM", "2022-02-01 12:30:00 w2 gmt"},
        {"1 Okt 2021 10:00:00 GMT", "2021-10-01 10:00:00 w5 gmt"},
        {"24 Dez 49 10:00:00 GMT", "2049-12-24 10:00:00 w5 gmt"},
        {"24 dec 50 10:00:00 GMT", "1950-12-24 10:00:00 w0 gmt"},
        {"2022-02-01T23:30:00-01:00", "2022-02-02 00:30:00 w3 gmt"},
        {"2022-02-01T10:00:00Z", "2022-02-01 10:00:00 w2 gmt"},
        {"20220201T100000Z", "parseRfc822Date: day part contains non-numeric chars"},
        {"Sun Nov 6 08:49:37 1994", "1994-11-06 08:49:37 w0 gmt"},
        {"32 Jan 2022 10:00:00 GMT", "parseRfc822Date: day out of range (1-31)"},
        {"01 Foo 2022 10:00:00 GMT", "parseRfc822Date: invalid month abbreviation"},
        {"01 Janvier 2022 10:00:00 GMT", "parseRfc822Date: month string is too long"},
        {"01 Jan 1234567 10:00:00 GMT", "parseRfc822Date: year string is too long"},
        {"01 Jan 2022 noon GMT", "parseRfc822Date: HH:MM:SS not found"},
        {"01 Jan 2022 10:00:00 -xx", "parseRfc822Date: invalid timezone"},
        {"", "parseRfc822Date: empty string"},
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.text);
        _ovLogger log;
        OrvaneSysTime t;
        const bool ok = _ovDateParser::parseRfc822Date(c.text, t, log);
        if (std::strncmp(c.want, "parseRfc822Date", 15) != 0) {
            EXPECT_TRUE(ok) << testsupport::logText(log);
            EXPECT_EQ(fields(t), c.want);
            continue;
        }
        EXPECT_FALSE(ok);
        const std::string text = testsupport::logText(log);
        const size_t at = text.find(c.want);
        EXPECT_NE(at, std::string::npos) << text;
        EXPECT_NE(text.find("Returning current date/time", at), std::string::npos) << text;
        EXPECT_TRUE(t.m_isLocal);  // the current local time
        EXPECT_GE(t.m_year, 2024);
    }
}

// Faults mended: the asctime form of HTTP dates parses, and 12 AM is midnight.
TEST(DateParserTest, AsctimeFormAndMidnight)
{
    const ParseCase cases[] = {
        {"Sun Nov  6 08:49:37 1994", "1994-11-06 08:49:37 w0 gmt"},
        {"Thu Feb 29 23:59:59 2024", "2024-02-29 23:59:59 w4 gmt"},
        {"01 Feb 22 12:30 AM EST", "2022-02-01 05:30:00 w2 gmt"},
        {"01 Feb 22 12:00:01 am", "2022-02-01 00:00:01 w2 gmt"},
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.text);
        _ovLogger log;
        OrvaneSysTime t;
        EXPECT_TRUE(_ovDateParser::parseRfc822Date(c.text, t, log)) << testsupport::logText(log);
        EXPECT_EQ(fields(t), c.want);
    }
}

TEST(DateParserTest, SilentFailuresLeaveResult)
{
    for (const char *text : {"   ", "\t", "Sun,", "Monday  "}) {
        SCOPED_TRACE(text);
        _ovLogger log;
        OrvaneSysTime t;
        t.m_year = 1234;
        EXPECT_FALSE(_ovDateParser::parseRfc822Date(text, t, log));
        EXPECT_EQ(t.m_year, 1234);
        EXPECT_EQ(testsupport::logText(log).find("parseRfc822Date"), std::string::npos);
    }
}

// Random instants written in the usual forms by python3, read back by both.
TEST(DateParserTest, Rfc822MatchesPythonParsedate)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 not found";
    const std::string script = R"PY(
import random, calendar, time
from email.utils import parsedate_tz
rng = random.Random(int(input()))
zones = {'GMT': 0, 'UT': 0, 'EST': -5, 'EDT': -4, 'CST': -6, 'CDT': -5, 'MST': -7, 'MDT': -6, 'PST': -8, 'PDT': -7}
days = ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun']
for i in range(400):
    s = rng.randrange(0, 253402300799)
    t = time.gmtime(s)
    form = i % 5
    if form == 1 or form == 4:
        s = rng.randrange(0, 4102444800)  # two-digit years: 1970 to 2099
        t = time.gmtime(s)
        if t.tm_year >= 2050:
            s = rng.randrange(0, 946684800); t = time.gmtime(s)
    if form == 0:
        text = time.strftime('%a, %d %b %Y %H:%M:%S GMT', t)
    elif form == 1:
        text = time.strftime('%A, %d-%b-%y %H:%M:%S GMT', t)
    elif form == 2:
        off = rng.randrange(-14 * 60, 14 * 60 + 1)
        sign = '-' if off < 0 else '+'
        text = time.strftime('%a, %d %b %Y %H:%M:%S ', t) + '%s%02d%02d' % (sign, abs(off) // 60, abs(off) % 60)
    elif form == 3:
        text = '%s %s %2d %s %d' % (days[t.tm_wday], time.strftime('%b', t), t.tm_mday, time.strftime('%H:%M:%S', t), t.tm_year)
    else:
        z = rng.choice(sorted(zones))
        text = time.strftime('%d %b %y %H:%M ', t) + z
    p = parsedate_tz(text)
    print(text + '\t' + str(calendar.timegm(p[:6]) - (p[9] or 0)))
)PY";
    bool ok = false;
    const auto lines = pypeer::runLines(script, std::to_string(kSeed) + "\n", &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), 400u);
    for (const std::string &line : lines) {
        const auto parts = splitTabs(line);
        ASSERT_EQ(parts.size(), 2u);
        SCOPED_TRACE("seed " + std::to_string(kSeed) + ": " + parts[0]);
        _ovLogger log;
        OrvaneSysTime t;
        ASSERT_TRUE(_ovDateParser::parseRfc822Date(parts[0].c_str(), t, log)) << testsupport::logText(log);
        EXPECT_EQ(t.toUnixTime64(), std::stoll(parts[1]));
    }
}

// Where the peer rejects a text, we reject it too; our wider acceptance is listed by name.
TEST(DateParserTest, RejectsWhatPythonRejects)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 not found";
    const std::vector<std::string> texts = {
        "garbage",
        "01 Foo 2022 10:00:00 GMT",
        "Tue, Feb 2022",
        "01 Jan",
        "Jan",
        "12:00:00",
        "01 Jan 2022 10:00:00 GMT",
        "01 Feb 22 10:00 PM EST",
        "06 Nov 94 08:49 GMT",
    };
    // Texts python3 takes differently on purpose: the AM/PM marker (python treats it as an
    // unknown zone and keeps the hour).
    const std::vector<std::string> kAcceptedDifferent = {"01 Feb 22 10:00 PM EST"};
    std::string in;
    for (const std::string &t : texts)
        in += t + "\n";
    bool ok = false;
    const auto lines =
        pypeer::runLines("import sys, calendar\nfrom email.utils import parsedate_tz\nfor l in sys.stdin:\n"
                         "    p = parsedate_tz(l.rstrip('\\n'))\n"
                         "    print('None' if p is None else calendar.timegm(p[:6]) - (p[9] or 0))\n",
                         in, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), texts.size());
    int rejectedByPeer = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        _ovLogger log;
        OrvaneSysTime t;
        const bool ours = _ovDateParser::parseRfc822Date(texts[i].c_str(), t, log);
        if (lines[i] == "None") {
            ++rejectedByPeer;
            EXPECT_FALSE(ours);
            continue;
        }
        const bool different =
            std::find(kAcceptedDifferent.begin(), kAcceptedDifferent.end(), texts[i]) != kAcceptedDifferent.end();
        if (ours && !different) {
            EXPECT_EQ(t.toUnixTime64(), std::stoll(lines[i]));
        }
    }
    EXPECT_GE(rejectedByPeer, 4);
}

TEST(DateParserTest, Rfc822OutputMatchesPython)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 not found";
    std::mt19937_64 rng(kSeed);
    std::vector<int64_t> secs = {0, 784111777, 1710053999, 1710054000, 1730613599, 1730613600};
    for (int i = 0; i < 200; ++i)
        secs.push_back((int64_t)(rng() % 253402300799ULL));
    std::string in;
    for (int64_t s : secs)
        in += std::to_string(s) + "\n";
    const std::string script = R"PY(
import sys
from datetime import datetime, timezone
from email.utils import format_datetime
for l in sys.stdin:
    s = int(l)
    g = format_datetime(datetime.fromtimestamp(s, timezone.utc), usegmt=True)
    loc = format_datetime(datetime.fromtimestamp(s, timezone.utc).astimezone()) if s < 4102444800 else '-'
    iso = datetime.fromtimestamp(s, timezone.utc).strftime('%Y-%m-%dT%H:%M:%SZ')
    liso = datetime.fromtimestamp(s, timezone.utc).astimezone().isoformat(timespec='seconds') if s < 4102444800 else '-'
    print(g + '\t' + loc + '\t' + iso + '\t' + liso)
)PY";
    for (const char *zone : {"UTC", "America/New_York"}) {
        SCOPED_TRACE(zone);
        TimeZoneGuard tz(zone);
        bool ok = false;
        const auto lines = pypeer::runLines(script, in, &ok);
        ASSERT_TRUE(ok);
        ASSERT_EQ(lines.size(), secs.size());
        for (size_t i = 0; i < secs.size(); ++i) {
            SCOPED_TRACE("seed " + std::to_string(kSeed) + " seconds " + std::to_string(secs[i]));
            const auto want = splitTabs(lines[i]);
            ASSERT_EQ(want.size(), 4u);
            OrvaneSysTime t;
            UnixTimeValue v;
            v.seconds = secs[i];
            t.fromUnixTime(v);
            orvane::StringBuffer rfc, iso;
            EXPECT_TRUE(t.getRfc822String(rfc));
            EXPECT_EQ(std::string(rfc.getString()), want[0]);
            t.getIso8601String(false, false, iso, true);
            EXPECT_EQ(std::string(iso.getString()), want[2]);
            // 01:00-01:59 on 2024-11-03 happens twice in New York: local fields cannot tell
            // which, so the offset written for them is the host's pick.
            if (want[1] == "-" || (secs[i] >= 1730610000 && secs[i] < 1730617200))
                continue;
            OrvaneSysTime local = t;
            local.toLocal();
            orvane::StringBuffer lrfc, liso;
            local.getRfc822String(lrfc);
            // A local value in a zone at GMT+0 writes "GMT"; python writes "+0000".
            const std::string localWant =
                want[1].substr(want[1].size() - 5) == "+0000" ? want[1].substr(0, want[1].size() - 5) + "GMT" : want[1];
            EXPECT_EQ(std::string(lrfc.getString()), localWant);
            t.getIso8601String(true, false, liso, true);
            EXPECT_EQ(std::string(liso.getString()), want[3]);
        }
    }
}

TEST(DateParserTest, IsoOutputForms)
{
    TimeZoneGuard tz("America/New_York");
    OrvaneSysTime t;
    UnixTimeValue v;
    v.seconds = 1714571112;  // 2024-05-01 13:45:12 GMT
    t.fromUnixTime(v);
    t.m_milliseconds = 123;
    struct Case {
        bool local, ms, seconds;
        const char *want;
    } cases[] = {
        {false, false, true, "2024-05-01T13:45:12Z"},
        {false, true, true, "2024-05-01T13:45:12.123Z"},
        {true, false, false, "2024-05-01T09:45-04:00"},
        {true, false, true, "2024-05-01T09:45:12-04:00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.want);
        orvane::StringBuffer sb("x");
        t.getIso8601String(c.local, c.ms, sb, c.seconds);
        EXPECT_EQ(std::string(sb.getString()), std::string("x") + c.want);
    }
    // A local value keeps its milliseconds.
    OrvaneSysTime now;
    now.getCurrentLocal();
    now.m_milliseconds = 7;
    orvane::StringBuffer sb;
    now.getIso8601String(true, true, sb, true);
    EXPECT_NE(std::string(sb.getString()).find(".007-0"), std::string::npos) << sb.getString();

    orvane::StringBuffer off;
    for (int32_t m : {330, -480, 0, -30}) {
        _ovDateParser::formatUtcOffset(m, off);
        off.appendChar(' ');
    }
    EXPECT_STREQ(off.getString(), "+0530 -0800 +0000 -0030 ");

    _ovLogger log;
    orvane::StringBuffer gen;
    _ovDateParser::generateCurrentGmtDateRFC822(gen, log);
    OrvaneSysTime back;
    ASSERT_TRUE(_ovDateParser::parseRfc822Date(gen.getString(), back, log)) << gen.getString();
    OrvaneSysTime nowGmt;
    nowGmt.getCurrentGmt();
    EXPECT_NEAR((double)back.toUnixTime64(), (double)nowGmt.toUnixTime64(), 2.0);
}

TEST(DateParserTest, CompactDateTableAndPython)
{
    struct Case {
        const char *text;
        int error;
        const char *want;
    } cases[] = {
        {"2022-02-01T23:30:00-01:00", 0, "2022-02-02 00:30:00 w3 gmt"},
        {"2022-02-01T10:00:00Z", 0, "2022-02-01 10:00:00 w2 gmt"},
        {"20220201T100000Z", 0, "2022-02-01 10:00:00 w2 gmt"},
        {"2022-03-01T00:30:00+01:00", 0, "2022-02-28 23:30:00 w1 gmt"},
        {"2022-02-01T10:00:00.250+0530", 0, "2022-02-01 04:30:00 w2 gmt"},
        {"2022-02-01T10:00:00+5", 0, "2022-02-01 05:00:00 w2 gmt"},
        {"2022-02-01", 2, "2022-02-01 00:00:00 w2 gmt"},
        {"2022-02", 1, "0000-00-00 00:00:00 w0 gmt"},
        {"2022-02-01T10", 3, "2022-02-01 00:00:00 w2 gmt"},
        {"2022-02-01T10:00:00+x", 4, "2022-02-01 00:00:00 w2 gmt"},
        // Dates and times that do not exist are refused (they used to be stored as parsed).
        {"2022-13-01T10:00:00Z", 1, "0000-00-00 00:00:00 w0 gmt"},
        {"2023-02-29T10:00:00Z", 1, "0000-00-00 00:00:00 w0 gmt"},
        {"2022-04-31T10:00:00Z", 1, "0000-00-00 00:00:00 w0 gmt"},
        {"2024-02-29T24:00:00Z", 3, "2024-02-29 00:00:00 w4 gmt"},
        {"2024-02-29T10:60:00Z", 3, "2024-02-29 00:00:00 w4 gmt"},
        {"2024-02-29T10:00:00+24:00", 4, "2024-02-29 00:00:00 w4 gmt"},
        // Year 0 is refused: a zone could move it before the first year the fields can hold.
        {"0000-01-01T01:02:07+07", 1, "0000-00-00 00:00:00 w0 gmt"},
        {"0001-01-01T01:02:07+07", 0, "0000-12-31 18:02:07 w0 gmt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        OrvaneSysTime t;
        int error = -1;
        EXPECT_EQ(_ovDateParser::parseCompactDate(orvane::StringBuffer(c.text), t, &error), c.error == 0);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(fields(t), c.want);
    }
    if (!pypeer::available())
        GTEST_SKIP() << "python3 not found";
    const std::string script = R"PY(
import random
from datetime import datetime, timezone, timedelta
rng = random.Random(int(input()))
for i in range(300):
    s = rng.randrange(0, 253402300799)
    off = rng.randrange(-14 * 60, 14 * 60 + 1)
    d = datetime.fromtimestamp(s, timezone(timedelta(minutes=off)))
    form = i % 4
    if form == 0:
        text = d.astimezone(timezone.utc).strftime('%Y-%m-%dT%H:%M:%SZ')
    elif form == 1:
        text = d.isoformat()
    elif form == 2:
        text = d.astimezone(timezone.utc).strftime('%Y%m%dT%H%M%SZ')
    else:
        text = d.isoformat(timespec='milliseconds')
    if d.year < 1000 or (d - d.utcoffset()).year < 1000:
        text = '1970-01-01T00:00:00Z'
    print(text + '\t' + str(int(datetime.fromisoformat(text).timestamp())))
)PY";
    bool ok = false;
    const auto lines = pypeer::runLines(script, std::to_string(kSeed) + "\n", &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), 300u);
    for (const std::string &line : lines) {
        const auto parts = splitTabs(line);
        ASSERT_EQ(parts.size(), 2u);
        SCOPED_TRACE("seed " + std::to_string(kSeed) + ": " + parts[0]);
        OrvaneSysTime t;
        int error = -1;
        ASSERT_TRUE(_ovDateParser::parseCompactDate(orvane::StringBuffer(parts[0].c_str()), t, &error)) << error;
        EXPECT_EQ(t.toUnixTime64(), std::stoll(parts[1]));
    }
}

OvBrokenTime brokenLocal(int64_t secs)
{
    OrvaneSysTime t;
    UnixTimeValue v;
    v.seconds = secs;
    t.fromUnixTime(v);
    t.toLocal();
    OvBrokenTime b;
    b.sec = t.m_second;
    b.min = t.m_minute;
    b.hour = t.m_hour;
    b.mday = t.m_day;
    b.mon = t.m_month - 1;
    b.year = t.m_year - 1900;
    b.wday = t.m_dayOfWeek;
    b.yday = (int)(daysFromCivil(t.m_year, t.m_month, t.m_day) - daysFromCivil(t.m_year, 1, 1));
    // The daylight flag tells the repeated hour apart when daylight time ends (%s reads it).
    const std::time_t tt = (std::time_t)secs;
    std::tm parts{};
    localtime_r(&tt, &parts);
    b.isdst = parts.tm_isdst;
    return b;
}

std::string strftimeOurs(const char *format, const OvBrokenTime &t, size_t room = 200)
{
    std::vector<char> buf(room + 1, '#');
    char *end = _ovDateParser::formatTimeStrftime(format, t, buf.data(), buf.data() + room);
    EXPECT_EQ(buf[room], '#');
    return std::string(buf.data(), end);
}

// Conversions that agree with the C library's strftime, under both zones.
TEST(DateParserTest, StrftimeMatchesPython)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 not found";
    const char *format =
        "%a|%A|%b|%h|%B|%C|%d|%D|%x|%F|%G|%g|%V|%H|%I|%j|%m|%M|%S|%n|%t|%R|%T|%X|%u|%w|%U|%W|%y|%Y|%s|%%";
    std::mt19937_64 rng(kSeed);
    std::vector<int64_t> secs = {1710053999, 1710054000, 1730613599, 1730613600, 1704067200, 1735603200};
    for (int i = 0; i < 150; ++i)
        secs.push_back((int64_t)(rng() % 4102444800ULL));
    std::string in;
    for (int64_t s : secs)
        in += std::to_string(s) + "\n";
    const std::string script = std::string("import sys, time\nfor l in sys.stdin:\n"
                                           "    print(time.strftime('") +
                               format + "', time.localtime(int(l))).replace('\\n', '\\\\n'))\n";
    for (const char *zone : {"UTC", "America/New_York"}) {
        SCOPED_TRACE(zone);
        TimeZoneGuard tz(zone);
        bool ok = false;
        const auto lines = pypeer::runLines(script, in, &ok);
        ASSERT_TRUE(ok);
        ASSERT_EQ(lines.size(), secs.size());
        for (size_t i = 0; i < secs.size(); ++i) {
            SCOPED_TRACE("seed " + std::to_string(kSeed) + " seconds " + std::to_string(secs[i]));
            std::string ours = strftimeOurs(format, brokenLocal(secs[i]));
            for (size_t at; (at = ours.find('\n')) != std::string::npos;)
                ours.replace(at, 1, "\\n");
            EXPECT_EQ(ours, lines[i]);
        }
    }
}

// Where our formatter differs from the C library on purpose: numbers never get space fill, am
// and pm are lower case, the zone name is unknown, %z is the current offset, and two forms
// the C library lacks.
TEST(DateParserTest, StrftimeDifferencesAndBounds)
{
    TimeZoneGuard tz("UTC");
    const OvBrokenTime t = brokenLocal(1704531845);  // Sat 2024-01-06 09:04:05
    struct Case {
        const char *format, *want;
    } kStrftimeDifferences[] = {
        {"%e|%k|%l", "6|9|9"}, {"%p %r", "am 09:04:05 am"}, {"%c", "Sat Jan 6 09:04:05 2024"},         {"%Z", "?"},
        {"%z", "+0000"},       {"%v", "6-Jan-2024"},        {"%+", "Sat, 06 Jan 2024 09:04:05 +0000"}, {"%Q%%", "Q%"},
        {"100%", "100%"},
    };
    for (const Case &c : kStrftimeDifferences) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(strftimeOurs(c.format, t), c.want);
    }
    OvBrokenTime odd = t;
    odd.wday = 9;
    odd.mon = 12;
    odd.year = 12345 - 1900;
    EXPECT_EQ(strftimeOurs("%a %B %Y", odd), "? ? 1234");  // a longer number is cut to the width
    // Output stops at the end of the given space, whatever the conversion.
    const std::string full = strftimeOurs("%A, %d %B %Y %H:%M:%S", t);
    for (size_t room = 0; room <= full.size(); ++room) {
        SCOPED_TRACE(room);
        EXPECT_EQ(strftimeOurs("%A, %d %B %Y %H:%M:%S", t, room), full.substr(0, room));
    }
    {
        TimeZoneGuard ny("America/New_York");
        EXPECT_EQ(strftimeOurs("%z", t).substr(0, 2), "-0");
    }
}

}  // namespace
