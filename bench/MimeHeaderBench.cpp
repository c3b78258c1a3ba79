// Response-header parsing: 100,000 realistic HTTP response headers (10 to 16 fields each) read
// into field lists, against python3's email.parser run as a separate process on the same texts
// (python times only its own parse loop, both sides in process CPU time so that a busy machine
// weighs on both alike; its field counts must equal ours), and against a
// minimal hand loop that only cuts lines at CR LF and names at ':'. time_ratio = ours / peer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "BenchPair.h"
#include "foundation/LogBase.h"
#include "http/message/MimeHeader.h"

namespace {

constexpr int kHeaders = 100000;

std::vector<std::string> makeHeaders()
{
    static const char *servers[] = {"nginx/1.24.0", "Apache/2.4.57 (Debian)", "envoy", "gws", "cloud-edge"};
    static const char *types[] = {
        "text/html; charset=utf-8", "application/json",        "image/png",
        "application/octet-stream", "text/css; charset=UTF-8", "application/javascript; charset=utf-8"};
    static const char *caches[] = {"no-cache", "max-age=3600, public", "private, max-age=0, must-revalidate",
                                   "public, max-age=31536000, immutable"};
    static const char *days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char *months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun"};
    std::mt19937 rng(2616);
    std::vector<std::string> out;
    out.reserve(kHeaders);
    char buf[256];
    for (int i = 0; i < kHeaders; ++i) {
        std::string h;
        std::snprintf(buf, sizeof buf, "Date: %s, %02u %s 2026 %02u:%02u:%02u GMT\r\n", days[rng() % 7],
                      (unsigned)(1 + rng() % 28), months[rng() % 6], (unsigned)(rng() % 24), (unsigned)(rng() % 60),
                      (unsigned)(rng() % 60));
        h += buf;
        h += std::string("Server: ") + servers[rng() % 5] + "\r\n";
        h += std::string("Content-Type: ") + types[rng() % 6] + "\r\n";
        h += "Content-Length: " + std::to_string(rng() % 5000000) + "\r\n";
        h += "Connection: keep-alive\r\n";
        h += std::string("Cache-Control: ") + caches[rng() % 4] + "\r\n";
        std::snprintf(buf, sizeof buf, "ETag: \"%08x%08x\"\r\n", (unsigned)rng(), (unsigned)rng());
        h += buf;
        h += "Last-Modified: Tue, 03 Mar 2026 10:15:00 GMT\r\n";
        h += "Vary: Accept-Encoding\r\n";
        std::snprintf(buf, sizeof buf, "X-Request-Id: %08x-%04x-%04x-%04x-%012llx\r\n", (unsigned)rng(),
                      (unsigned)(rng() & 0xffff), (unsigned)(rng() & 0xffff), (unsigned)(rng() & 0xffff),
                      (unsigned long long)rng() * 65536ull);
        h += buf;
        const int extra = (int)(rng() % 7);
        if (extra > 0)
            h += "Strict-Transport-Security: max-age=63072000; includeSubDomains; preload\r\n";
        if (extra > 1) {
            std::snprintf(buf, sizeof buf, "Set-Cookie: session=%08x%08x; Path=/; Secure; HttpOnly; SameSite=Lax\r\n",
                          (unsigned)rng(), (unsigned)rng());
            h += buf;
        }
        if (extra > 2)
            h += "Set-Cookie: theme=dark; Max-Age=31536000; Path=/\r\n";
        if (extra > 3)
            h += "Content-Encoding: gzip\r\n";
        if (extra > 4)
            h += "Access-Control-Allow-Origin: *\r\n";
        if (extra > 5)
            h += "X-Content-Type-Options: nosniff\r\n";
        h += "\r\n";
        out.push_back(std::move(h));
    }
    return out;
}

struct Fixture {
    std::vector<std::string> headers;
    std::vector<int> pythonCounts;
    double pythonSecPerPass = 0;

    Fixture()
    {
        headers = makeHeaders();
        const auto dir = std::filesystem::temp_directory_path();
        const std::string in = (dir / ("orvane_mime_bench_" + std::to_string(::getpid()) + ".in")).string();
        const std::string out = in + ".out";
        {
            // One header per record, records separated by NUL bytes.
            std::ofstream f(in, std::ios::binary);
            for (const std::string &h : headers)
                f << h << '\0';
        }
        const std::string cmd = "python3 -c \"import sys,time\n"
                                "from email.parser import Parser\n"
                                "texts=open(sys.argv[1],newline='').read().split('\\0')[:-1]\n"
                                "best=1e9\n"
                                "for _ in range(2):\n"
                                "  p=Parser()\n"
                                "  t=time.process_time()\n"
                                "  res=[len(p.parsestr(s,headersonly=True)) for s in texts]\n"
                                "  best=min(best,time.process_time()-t)\n"
                                "open(sys.argv[2],'w').write('\\n'.join(map(str,res))+'\\n')\n"
                                "print(best)\" " +
                                in + " " + out;
        if (FILE *p = popen(cmd.c_str(), "r")) {
            if (std::fscanf(p, "%lf", &pythonSecPerPass) != 1)
                pythonSecPerPass = 0;
            pclose(p);
        }
        std::ifstream f(out);
        for (std::string line; std::getline(f, line);)
            pythonCounts.push_back(std::atoi(line.c_str()));
        std::filesystem::remove(in);
        std::filesystem::remove(out);
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

bool parseAllOurs(const std::vector<std::string> &headers, std::vector<int> &counts)
{
    LogNull log;
    MimeHeader h;
    h.control().m_plainFields = true;  // as the response reader sets it
    counts.resize(headers.size());
    for (size_t i = 0; i < headers.size(); ++i) {
        loadMimeHeaderText(h, headers[i].c_str(), nullptr, 0, nullptr, log);
        counts[i] = h.getNumFields();
    }
    return true;
}

void BM_MimeHeaderParse_VsPython(benchmark::State &state)
{
    Fixture &f = fixture();
    if (f.pythonSecPerPass <= 0 || f.pythonCounts.size() != f.headers.size()) {
        state.SkipWithError("python3 peer did not run");
        return;
    }
    std::vector<int> counts;
    double best = 1e9;
    for (auto _ : state) {
        const std::clock_t t0 = std::clock();
        parseAllOurs(f.headers, counts);
        best = std::min(best, double(std::clock() - t0) / CLOCKS_PER_SEC);
    }
    if (counts != f.pythonCounts)
        state.SkipWithError("field counts differ from python3");
    state.counters["ours_headers_per_s"] = f.headers.size() / best;
    state.counters["python_headers_per_s"] = f.headers.size() / f.pythonSecPerPass;
    state.counters["time_ratio"] = best / f.pythonSecPerPass;
}
BENCHMARK(BM_MimeHeaderParse_VsPython)->Unit(benchmark::kMillisecond)->Iterations(3);

// The least a parser must do: lines at CR LF up to the blank line, name before ':', value
// after it without the blanks around it, both copied out.
bool parseAllHandLoop(const std::vector<std::string> &headers, std::vector<int> &counts)
{
    std::vector<std::pair<std::string, std::string>> fields;
    counts.resize(headers.size());
    for (size_t i = 0; i < headers.size(); ++i) {
        fields.clear();
        std::string_view s(headers[i]);
        size_t pos = 0;
        for (;;) {
            const size_t eol = s.find("\r\n", pos);
            if (eol == std::string_view::npos || eol == pos)
                break;
            const std::string_view line = s.substr(pos, eol - pos);
            pos = eol + 2;
            const size_t colon = line.find(':');
            if (colon == std::string_view::npos)
                continue;
            size_t vb = colon + 1;
            while (vb < line.size() && (line[vb] == ' ' || line[vb] == '\t'))
                ++vb;
            size_t ve = line.size();
            while (ve > vb && (line[ve - 1] == ' ' || line[ve - 1] == '\t'))
                --ve;
            fields.emplace_back(std::string(line.substr(0, colon)), std::string(line.substr(vb, ve - vb)));
        }
        counts[i] = (int)fields.size();
    }
    return true;
}

void BM_MimeHeaderParse_VsHandLoop(benchmark::State &state)
{
    Fixture &f = fixture();
    std::vector<int> ours, hand;
    double bytes = 0;
    for (const std::string &h : f.headers)
        bytes += (double)h.size();
    runPair(
        state, bytes, "handloop", [&] { return parseAllOurs(f.headers, ours); },
        [&] { return parseAllHandLoop(f.headers, hand) && hand == ours; });
}
BENCHMARK(BM_MimeHeaderParse_VsHandLoop)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
