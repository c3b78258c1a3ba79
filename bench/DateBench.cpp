// RFC 822 date parse and format: 10,000 dates in mixed forms and zones read and written back
// as GMT text, against python3's email.utils (parsedate_to_datetime + format_datetime) run as a
// separate process on the same dates in the same run; python times its own loop and its output
// must equal ours. Reports time_ratio = ours / python per pass.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "services/DateParser.h"

namespace {

constexpr int kDates = 10000;

std::vector<std::string> makeDates()
{
    static const char *days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static const char *zones[] = {"GMT", "+0000", "-0500", "+0530", "EST", "PDT", "+0100", "-0800"};
    std::mt19937 rng(822);
    std::vector<std::string> out;
    for (int i = 0; i < kDates; ++i) {
        OrvaneSysTime t;
        UnixTimeValue v;
        v.seconds = 946684800 + (int64_t)(rng() % 1000000000u);
        t.fromUnixTime(v);
        char buf[80];
        std::snprintf(buf, sizeof buf, "%s, %02u %s %u %02u:%02u:%02u %s", days[t.m_dayOfWeek], t.m_day,
                      months[t.m_month - 1], t.m_year, t.m_hour, t.m_minute, t.m_second, zones[rng() % 8]);
        out.push_back(buf);
    }
    return out;
}

struct Fixture {
    std::vector<std::string> dates;
    std::vector<std::string> pythonOut;
    double pythonSecPerPass = 0;

    Fixture()
    {
        dates = makeDates();
        const auto dir = std::filesystem::temp_directory_path();
        const std::string in = (dir / ("orvane_date_bench_" + std::to_string(::getpid()) + ".in")).string();
        const std::string out = in + ".out";
        {
            std::ofstream f(in, std::ios::binary);
            for (const std::string &d : dates)
                f << d << '\n';
        }
        const std::string cmd =
            "python3 -c \"import sys,time\n"
            "from datetime import timezone\n"
            "from email.utils import parsedate_to_datetime, format_datetime\n"
            "lines=open(sys.argv[1]).read().splitlines()\n"
            "best=1e9\n"
            "for _ in range(5):\n"
            "  t=time.perf_counter()\n"
            "  res=[format_datetime(parsedate_to_datetime(s).astimezone(timezone.utc), usegmt=True) for s in lines]\n"
            "  best=min(best,time.perf_counter()-t)\n"
            "open(sys.argv[2],'w').write('\\n'.join(res)+'\\n')\n"
            "print(best)\" " +
            in + " " + out;
        if (FILE *p = popen(cmd.c_str(), "r")) {
            if (std::fscanf(p, "%lf", &pythonSecPerPass) != 1)
                pythonSecPerPass = 0;
            pclose(p);
        }
        std::ifstream f(out);
        for (std::string line; std::getline(f, line);)
            pythonOut.push_back(line);
        std::filesystem::remove(in);
        std::filesystem::remove(out);
    }
};

void BM_Rfc822_ParseFormat(benchmark::State &state)
{
    static Fixture f;
    if (f.pythonSecPerPass <= 0 || f.pythonOut.size() != f.dates.size()) {
        state.SkipWithError("python3 peer did not run");
        return;
    }
    LogNull log;
    double best = 1e9;
    std::vector<std::string> ours(f.dates.size());
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (size_t i = 0; i < f.dates.size(); ++i) {
            OrvaneSysTime t;
            orvane::StringBuffer sb;
            if (!_ovDateParser::parseRfc822Date(f.dates[i].c_str(), t, log) || !t.getRfc822String(sb))
                state.SkipWithError("parse failed");
            ours[i].assign(sb.getString(), sb.length());
        }
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    if (ours != f.pythonOut)
        state.SkipWithError("output differs from python3");
    state.counters["ours_dates_per_s"] = f.dates.size() / best;
    state.counters["python_dates_per_s"] = f.dates.size() / f.pythonSecPerPass;
    state.counters["time_ratio"] = best / f.pythonSecPerPass;
}
BENCHMARK(BM_Rfc822_ParseFormat)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
