// Calendar time: Unix seconds against `date -u -d @N`, OLE dates and days of the week against
// python3's datetime, local time and offsets under UTC and New York across both daylight-saving
// changes, and the small conversions (ASN.1 times, adding seconds, file times).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "services/OrvaneSysTime.h"
#include "services/TimeZoneGuard.h"
#include "support/PythonPeer.h"
#include "support/TestSupport.h"

namespace {

constexpr uint32_t kSeed = 3136;

std::string fields(const OrvaneSysTime &t)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u w%u %s", t.m_year, t.m_month, t.m_day, t.m_hour,
                  t.m_minute, t.m_second, t.m_dayOfWeek, t.m_isLocal ? "local" : "gmt");
    return buf;
}

OrvaneSysTime gmtTime(int y, int mo, int d, int h, int mi, int s)
{
    OrvaneSysTime t;
    t.m_year = (uint16_t)y;
    t.m_month = (uint16_t)mo;
    t.m_day = (uint16_t)d;
    t.m_hour = (uint16_t)h;
    t.m_minute = (uint16_t)mi;
    t.m_second = (uint16_t)s;
    t.m_dayOfWeek = (uint16_t)dayOfWeekFromDate(y, mo, d);
    return t;
}

TEST(OrvaneSysTimeTest, UnixSecondsTable)
{
    struct Case {
        int64_t secs;
        const char *want;
    } cases[] = {
        {0, "1970-01-01 00:00:00 w4 gmt"},
        {951782400, "2000-02-29 00:00:00 w2 gmt"},
        {-1, "1969-12-31 23:59:59 w3 gmt"},
        {2147483648LL, "2038-01-19 03:14:08 w2 gmt"},
        {-11644473600LL, "1601-01-01 00:00:00 w1 gmt"},
        {253402300799LL, "9999-12-31 23:59:59 w5 gmt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.secs);
        OrvaneSysTime t;
        UnixTimeValue v;
        v.seconds = c.secs;
        v.flagA = 0;
        v.flagC = 1;
        t.fromUnixTime(v);
        EXPECT_EQ(fields(t), c.want);
        UnixTimeValue back;
        t.toUnixTime(back);
        EXPECT_EQ(back.seconds, c.secs);
        EXPECT_EQ(back.flagA, 0);
        EXPECT_EQ(back.flagB, 1);
        EXPECT_EQ(back.flagC, 1);
    }
    OrvaneSysTime t = gmtTime(2038, 1, 19, 3, 14, 8);
    EXPECT_EQ(t.toUnixTime64(), 2147483648LL);
    EXPECT_EQ(t.getUnixTime32(), 0x80000000u);
    // Milliseconds before 1970 truncate toward zero, as a file-time division does.
    t = gmtTime(1969, 12, 31, 23, 59, 59);
    t.m_milliseconds = 500;
    EXPECT_EQ(t.toUnixTime64(), 0);
    // Fields that are no time give 0.
    OrvaneSysTime cleared;
    EXPECT_EQ(cleared.toUnixTime64(), 0);
}

TEST(OrvaneSysTimeTest, UnixSecondsMatchDateCommand)
{
    if (!testsupport::haveProgram("date"))
        GTEST_SKIP() << "date not found";
    std::mt19937_64 rng(kSeed);
    std::ostringstream cmd;
    std::vector<int64_t> secs;
    for (int i = 0; i < 80; ++i) {
        const int64_t s = (int64_t)(rng() % 265000000000ULL) - 11644473600LL;  // 1601 to 9999
        secs.push_back(s);
        cmd << "date -u -d @" << s << " '+%Y-%m-%d %H:%M:%S w%w gmt';";
    }
    const testsupport::CommandResult r = testsupport::runCommand(cmd.str());
    ASSERT_EQ(r.exitCode, 0);
    std::istringstream lines(r.out);
    for (int64_t s : secs) {
        std::string want;
        std::getline(lines, want);
        SCOPED_TRACE("seed " + std::to_string(kSeed) + " seconds " + std::to_string(s));
        OrvaneSysTime t;
        UnixTimeValue v;
        v.seconds = s;
        t.fromUnixTime(v);
        EXPECT_EQ(fields(t), want);
        EXPECT_EQ(t.toUnixTime64(), s);
    }
}

TEST(OrvaneSysTimeTest, OleDatesTable)
{
    struct Case {
        int y, mo, d, h, mi, s;
        bool ok;
        double want;
    } cases[] = {
        {1899, 12, 30, 0, 0, 0, true, 0.0}, {1899, 12, 29, 6, 0, 0, true, -1.25},    {1900, 1, 1, 12, 0, 0, true, 2.5},
        {2023, 2, 29, 0, 0, 0, false, 2.0}, {2024, 2, 29, 0, 0, 0, true, 45351.0},   {10000, 1, 1, 0, 0, 0, false, 2.0},
        {2024, 13, 1, 0, 0, 0, false, 2.0}, {2000, 1, 1, 24, 61, 60, true, 36526.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.mo) + "-" + std::to_string(c.d));
        double d = -7;
        EXPECT_EQ(oleDateFromFields(c.y, c.mo, c.d, c.h, c.mi, c.s, d), c.ok);
        EXPECT_DOUBLE_EQ(d, c.want);
    }
    OleDateFields f;
    for (double bad : {-657435.0, 2958466.0, std::nan("")})
        EXPECT_FALSE(oleDateToFields(bad, f)) << bad;
    ASSERT_TRUE(oleDateToFields(-1.25, f));
    EXPECT_EQ(f.year * 10000 + f.month * 100 + f.day, 18991229);
    EXPECT_EQ(f.hour, 6);
    EXPECT_EQ(dayOfWeekFromDate(2024, 1, 1), 1);
    EXPECT_EQ(dayOfWeekFromDate(0, 12, 31), 0);  // the day before 0001-01-01, a Monday
}

// Random OLE dates both ways against datetime(1899,12,30) + timedelta. A negative OLE date
// counts its fraction away from zero: day trunc(d), then |frac| of a day forward.
TEST(OrvaneSysTimeTest, OleDatesMatchPython)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 not found";
    std::mt19937_64 rng(kSeed);
    std::uniform_real_distribution<double> any(-657434.0, 2958465.0);
    std::ostringstream in;
    std::vector<double> dates;
    for (int i = 0; i < 300; ++i) {
        double d = i < 20 ? (double)(i - 10) / 4 : any(rng);
        if (i % 3 == 0)
            d = std::round(d * 86400) / 86400;  // whole seconds: the way back is exact
        dates.push_back(d);
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g\n", d);
        in << buf;
    }
    const std::string script = R"PY(
import sys, math
from datetime import datetime, timedelta
base = datetime(1899, 12, 30)
for line in sys.stdin:
    d = float(line)
    whole = math.trunc(d)
    secs = round(abs(d - whole) * 86400, 6)
    # nearest whole second, half away from zero, as the date is read back
    secs = math.floor(secs + 0.5)
    t = base + timedelta(days=whole) + timedelta(seconds=secs)
    print(f'{t.year:04d}-{t.month:02d}-{t.day:02d} {t.hour:02d}:{t.minute:02d}:{t.second:02d}', (t.weekday() + 1) % 7)
)PY";
    bool ok = false;
    const auto lines = pypeer::runLines(script, in.str(), &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), dates.size());
    for (size_t i = 0; i < dates.size(); ++i) {
        SCOPED_TRACE("seed " + std::to_string(kSeed) + " date " + std::to_string(dates[i]));
        OleDateFields f;
        ASSERT_TRUE(oleDateToFields(dates[i], f));
        char got[48];
        std::snprintf(got, sizeof got, "%04d-%02d-%02d %02d:%02d:%02d %d", f.year, f.month, f.day, f.hour, f.minute,
                      f.second, f.dayOfWeek);
        EXPECT_EQ(std::string(got), lines[i]);
        EXPECT_EQ(dayOfWeekFromDate(f.year, f.month, f.day), f.dayOfWeek);
        double back = 0;
        ASSERT_TRUE(oleDateFromFields(f.year, f.month, f.day, f.hour, f.minute, f.second, back));
        // Between -1 and 0 the OLE form names the same times as between 0 and 1 (day "-0").
        EXPECT_NEAR(back, dates[i] > -1 && dates[i] < 0 ? -dates[i] : dates[i], 1.0 / 86400);
    }
}

struct LocalCase {
    int64_t gmtSeconds;
    const char *zone;
    const char *local;  // fields as local time
    int32_t offset;  // seconds east of GMT
};

// New York changes to daylight time at 2024-03-10 07:00 GMT and back at 2024-11-03 06:00 GMT.
const LocalCase kLocalCases[] = {
    {1710053999, "America/New_York", "2024-03-10 01:59:59 w0 local", -18000},
    {1710054000, "America/New_York", "2024-03-10 03:00:00 w0 local", -14400},
    {1730613599, "America/New_York", "2024-11-03 01:59:59 w0 local", -14400},
    {1730613600, "America/New_York", "2024-11-03 01:00:00 w0 local", -18000},
    {1710054000, "UTC", "2024-03-10 07:00:00 w0 local", 0},
};

TEST(OrvaneSysTimeTest, LocalTimeAcrossDaylightChanges)
{
    for (const LocalCase &c : kLocalCases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.gmtSeconds));
        TimeZoneGuard tz(c.zone);
        OrvaneSysTime t;
        UnixTimeValue v;
        v.seconds = c.gmtSeconds;
        t.fromUnixTime(v);
        EXPECT_EQ(t.getLocalOffsetSeconds(), c.offset);  // a GMT value asks through a local copy
        t.toLocal();
        EXPECT_EQ(fields(t), c.local);
        // 01:00 on the day daylight time ends happens twice: the state kept by toLocal says which.
        EXPECT_EQ(t.getLocalOffsetSeconds(), c.offset);
        t.computeDst();
        EXPECT_EQ(t.m_dstState, c.offset == -14400 ? 1 : 0);
        EXPECT_EQ(t.toUnixTime64(), c.gmtSeconds);
        t.toGmt();
        EXPECT_EQ(t.toUnixTime64(), c.gmtSeconds);
        EXPECT_FALSE(t.m_isLocal);
    }
}

// Every instant within two hours of every offset change of several zones from 1960 to 2037
// converts to local time and back to itself, whatever was converted before. The zones change
// to and from daylight time in both hemispheres, with negative daylight time (Dublin), by half
// and three-quarter hours (Lord Howe, Chatham), and move their standard offset with no daylight
// flag to tell the readings apart (Moscow 2011 and 2014).
TEST(OrvaneSysTimeTest, LocalRoundTripAroundEveryOffsetChange)
{
    const char *zones[] = {"America/New_York", "Europe/Dublin", "Australia/Lord_Howe",
                           "Pacific/Chatham",  "Europe/Moscow", "America/Sao_Paulo"};
    std::mt19937 rng(kSeed);
    for (const char *zone : zones) {
        SCOPED_TRACE(zone);
        TimeZoneGuard tz(zone);
        auto offsetAt = [](int64_t s) {
            OrvaneSysTime g;
            UnixTimeValue v;
            v.seconds = s;
            g.fromUnixTime(v);
            return g.getLocalOffsetSeconds();
        };
        std::vector<int64_t> instants;
        const int64_t from = -315619200, to = 2145916800;  // 1960 to 2038
        for (int64_t s = from; s < to; s += 6 * 3600) {
            if (offsetAt(s) == offsetAt(s + 6 * 3600))
                continue;
            int64_t lo = s, hi = s + 6 * 3600;  // the change lies in (lo, hi]
            while (hi - lo > 1) {
                const int64_t mid = lo + (hi - lo) / 2;
                (offsetAt(mid) == offsetAt(lo) ? lo : hi) = mid;
            }
            for (int64_t d = -7200; d <= 7200; d += 900)
                instants.push_back(hi + d);
            instants.push_back(hi - 1);
        }
        ASSERT_GT(instants.size(), 100u);
        std::shuffle(instants.begin(), instants.end(), rng);
        int wrong = 0;
        for (int64_t s : instants) {
            OrvaneSysTime t;
            UnixTimeValue v;
            v.seconds = s;
            t.fromUnixTime(v);
            t.toLocal();
            const bool back = t.toUnixTime64() == s && t.getLocalOffsetSeconds() == offsetAt(s);
            t.toGmt();
            if (!back || t.toUnixTime64() != s) {
                if (++wrong <= 5)
                    ADD_FAILURE() << "instant " << s << " came back as " << t.toUnixTime64();
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// Local fields alone, as a caller or a parser sets them: python3's zoneinfo reads them with
// fold=0, the earlier of two readings and the offset before a skipped hour, and so do we; local
// times before 1970 take their zone's offset like any other.
TEST(OrvaneSysTimeTest, LocalFieldsAgainstPythonZoneinfo)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 not found";
    struct Case {
        const char *zone;
        int y, mo, d, h, mi;
    } cases[] = {
        {"America/New_York", 2024, 11, 3, 1, 30},  // twice
        {"America/New_York", 2024, 3, 10, 2, 30},  // skipped
        {"America/New_York", 1969, 7, 1, 12, 0},
        {"America/New_York", 1969, 12, 31, 23, 0},
        {"America/New_York", 1965, 10, 31, 1, 15},
        {"Europe/Dublin", 2023, 10, 29, 1, 30},
        {"Europe/Moscow", 2014, 10, 26, 1, 30},
        {"Europe/Moscow", 1969, 6, 1, 0, 0},
        {"Australia/Lord_Howe", 2024, 4, 7, 1, 45},
        {"Asia/Kolkata", 1950, 1, 1, 0, 0},
        {"UTC", 1969, 12, 31, 23, 59},
    };
    std::string input;
    for (const Case &c : cases)
        input += std::string(c.zone) + " " + std::to_string(c.y) + " " + std::to_string(c.mo) + " " +
                 std::to_string(c.d) + " " + std::to_string(c.h) + " " + std::to_string(c.mi) + "\n";
    bool ok = false;
    const auto lines = pypeer::runLines("import sys, datetime, zoneinfo\n"
                                        "for line in sys.stdin:\n"
                                        "    z, *f = line.split()\n"
                                        "    t = datetime.datetime(*map(int, f), tzinfo=zoneinfo.ZoneInfo(z))\n"
                                        "    print(int(t.timestamp()))\n",
                                        input, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.y) + "-" + std::to_string(c.mo) + "-" +
                     std::to_string(c.d) + " " + std::to_string(c.h) + ":" + std::to_string(c.mi));
        TimeZoneGuard tz(c.zone);
        // A conversion of another time first must not change the reading.
        OrvaneSysTime other = gmtTime(c.y, c.mo, c.d, c.h + 5 > 23 ? 23 : c.h + 5, 0, 0);
        other.toLocal();
        OrvaneSysTime t = gmtTime(c.y, c.mo, c.d, c.h, c.mi, 0);
        t.m_isLocal = 1;
        EXPECT_EQ(t.toUnixTime64(), std::stoll(lines[i]));
    }
}

// The current offset and local time against python3's time module in both zones.
TEST(OrvaneSysTimeTest, CurrentLocalMatchesPython)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 not found";
    for (const char *zone : {"UTC", "America/New_York"}) {
        SCOPED_TRACE(zone);
        TimeZoneGuard tz(zone);
        bool ok = false;
        const auto lines = pypeer::runLines("import time\nt = time.localtime()\nprint(t.tm_gmtoff)\n"
                                            "print(time.strftime('%Y-%m-%d %H:%M', t))\n",
                                            "", &ok);
        ASSERT_TRUE(ok);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(getLocalBiasSeconds(), std::stoi(lines[0]));
        OrvaneSysTime now;
        now.getCurrentLocal();
        // python3 read the clock first: its minute is ours or the one before.
        OrvaneSysTime before = now;
        before.addSeconds(-60);
        before.toLocal();
        auto minute = [](const OrvaneSysTime &t) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u", t.m_year, t.m_month, t.m_day, t.m_hour,
                          t.m_minute);
            return std::string(buf);
        };
        EXPECT_TRUE(lines[1] == minute(now) || lines[1] == minute(before)) << lines[1] << " " << minute(now);
        EXPECT_EQ(now.getLocalOffsetSeconds(), getLocalBiasSeconds());
    }
}

TEST(OrvaneSysTimeTest, AsnTimesAndArithmetic)
{
    struct Case {
        const char *digits;
        bool generalized, ok;
        const char *want;
    } cases[] = {
        {"490101120000", false, true, "2049-01-01 12:00:00 w5 gmt"},
        {"500101120000", false, true, "1950-01-01 12:00:00 w0 gmt"},
        {"20240229235958", true, true, "2024-02-29 23:59:58 w4 gmt"},
        {"2402", false, false, "0000-00-00 00:00:00 w0 gmt"},
        {"24022x000000", false, false, "0000-00-00 00:00:00 w0 gmt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.digits);
        OrvaneSysTime t;
        EXPECT_EQ(t.setFromAsnTime(c.digits, c.generalized), c.ok);
        EXPECT_EQ(fields(t), c.want);
    }

    OrvaneSysTime t;
    t.setFromUnix32(false, 50);
    t.addSeconds(-100);
    EXPECT_EQ(fields(t), "1970-01-01 00:00:00 w4 gmt");
    t.setFromUnix32(false, 1000);
    t.addSeconds(86400);
    EXPECT_EQ(t.toUnixTime64(), 87400);
    t.addSeconds(0);
    EXPECT_EQ(t.toUnixTime64(), 87400);

    UnixTimeValue a, b;
    a.seconds = -5;
    b.seconds = 7;
    EXPECT_EQ(compareUnixTimes(a, b), -1);
    EXPECT_EQ(compareUnixTimes(b, a), 1);
    EXPECT_EQ(compareUnixTimes(a, a), 0);
    // 1970-01-01 as a file time: 116444736000000000 = 0x019DB1DE_D53E8000.
    UnixTimeValue epoch;
    EXPECT_EQ(fileTimeLow32(epoch), 0xD53E8000u);
    EXPECT_EQ(fileTimeHigh32(epoch), 0x019DB1DEu);

    DataBuffer db;
    db.append("xyz", 3);
    appendCurrentFileTime(db);
    ASSERT_EQ(db.getSize(), 8u);
    uint64_t ft = 0;
    for (int i = 7; i >= 0; --i)
        ft = ft << 8 | db.getData()[i];
    UnixTimeValue now;
    getCurrentGmtUnixTime(now);
    EXPECT_NEAR((double)((int64_t)ft - kFileTimeUnixEpoch) / 1e7, (double)now.seconds, 2.0);
    EXPECT_EQ(ft % kFileTimeTicksPerSecond, 0u);

    OrvaneSysTime compact = gmtTime(2024, 5, 1, 13, 45, 12);
    orvane::StringBuffer sb;
    compact.getCompactTimestamp(sb);
    EXPECT_STREQ(sb.getString(), "20240501T134512Z");
}

TEST(OrvaneSysTimeTest, DaysAndComparisonsInLocalTime)
{
    TimeZoneGuard tz("America/New_York");
    // Adding days keeps the local clock time across the change to daylight time.
    OrvaneSysTime t = gmtTime(2024, 3, 9, 17, 0, 0);  // 12:00 EST
    t.addDays(2);
    EXPECT_EQ(fields(t), "2024-03-11 12:00:00 w1 local");
    EXPECT_EQ(t.toUnixTime64(), 1710172800);  // 16:00 GMT, daylight time

    OrvaneSysTime earlier = gmtTime(2024, 3, 9, 17, 0, 0), later = gmtTime(2024, 3, 9, 17, 0, 1);
    EXPECT_TRUE(later.isAfter(earlier));
    EXPECT_FALSE(earlier.isAfter(later));

    OrvaneSysTime past;
    past.getCurrentGmt();
    past.addSeconds(-3 * 86400 - 60);
    EXPECT_EQ(past.numDaysOld(), 3);
    EXPECT_TRUE(past.m_isLocal);
    OrvaneSysTime ancient = gmtTime(99, 1, 1, 0, 0, 0);
    ancient.m_isLocal = 1;
    EXPECT_EQ(ancient.numDaysOld(), kNumDaysOldOutOfRange);

    OrvaneSysTime bad;
    bad.fromOleDate(1e9);  // invalid: the current GMT time
    EXPECT_FALSE(bad.m_isLocal);
    EXPECT_GT(bad.m_year, 2000);
}

}  // namespace
