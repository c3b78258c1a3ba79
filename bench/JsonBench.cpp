// JSON parse and compact-emit throughput on a 20 MiB document of records (strings with escapes,
// numbers, booleans, nested objects and arrays) and a 20 MiB document of number arrays, against
// the strongest peers: RapidJSON and simdjson in the same process, timed alternately with ours;
// and beside them python3's json, run as a separate process on the same file, timing its own
// loads/dumps. Every benchmark reports time_ratio = ours / peer (below 1 means faster).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>
#include <string>

#include "BenchPair.h"
#include "doc/json/ClsJsonObject.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"

#ifdef ORVANE_BENCH_RAPIDJSON
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#endif
#ifdef ORVANE_BENCH_SIMDJSON
#include <simdjson.h>
#endif

namespace {

constexpr size_t kTarget = 20u << 20;

std::string makeDocument()
{
    static const char *words[] = {"alpha",           "Straße",       "café",       "data",           "release",
                                  "checksum",        "日本",         "server",     "naïve",          "path\\\\to",
                                  "quote \\\"x\\\"", "line\\nbreak", "tab\\tstop", "\\u00e9t\\u00e9"};
    static const char *cities[] = {"Oslo", "Lima", "Kyoto", "Quito", "Accra", "Perth"};
    std::mt19937 rng(7);
    auto word = [&] { return std::string(words[rng() % (sizeof(words) / sizeof(words[0]))]); };
    std::string s = "{\"generator\":\"bench\",\"records\":[";
    s.reserve(kTarget + 4096);
    for (unsigned id = 0; s.size() < kTarget; ++id) {
        if (id)
            s += ',';
        s += "{\"id\":" + std::to_string(id) + ",\"name\":\"" + word() + " " + word() + "\",\"email\":\"user" +
             std::to_string(rng() % 100000) + "@example.org\",\"active\":" + (rng() & 1 ? "true" : "false") +
             ",\"score\":" + std::to_string((int)(rng() % 100000) - 50000) + "." + std::to_string(rng() % 1000) +
             ",\"ratio\":" + std::to_string(rng() % 1000) + "e-3" + ",\"parent\":null,\"tags\":[";
        for (unsigned t = 0, n = rng() % 5; t < n; ++t)
            s += (t ? ",\"" : "\"") + word() + "\"";
        s += "],\"address\":{\"street\":\"" + std::to_string(rng() % 999) + " " + word() + " street\",\"city\":\"" +
             cities[rng() % 6] + "\",\"zip\":\"" + std::to_string(10000 + rng() % 89999) + "\"},\"history\":[";
        for (unsigned h = 0, n = rng() % 4; h < n; ++h)
            s += std::string(h ? "," : "") + "{\"ts\":" + std::to_string(1600000000 + rng() % 100000000) +
                 ",\"event\":\"" + word() + "\",\"amount\":" + std::to_string(rng() % 100000) + ".25}";
        s += "],\"note\":\"" + word() + " " + word() + " " + word() + "\"}";
    }
    s += "]}";
    return s;
}

// Arrays of 16 numbers of every form: integers, fractions, exponents, negative fractions.
std::string makeNumbers()
{
    std::mt19937 rng(5);
    std::string s = "{\"series\":[";
    s.reserve(kTarget + 64);
    for (unsigned i = 0; s.size() < kTarget; ++i) {
        s += i % 16 ? "," : (i ? ",[" : "[");
        switch (rng() % 4) {
        case 0: s += std::to_string((int)(rng() % 2000000) - 1000000); break;
        case 1: s += std::to_string(rng() % 100000) + "." + std::to_string(rng() % 1000000); break;
        case 2: s += std::to_string(rng() % 1000) + "e" + std::to_string((int)(rng() % 40) - 20); break;
        default: s += "-0." + std::to_string(rng() % 100000000); break;
        }
        if (i % 16 == 15)
            s += "]";
    }
    s += "]]}";
    return s;
}

const std::string &numbers()
{
    static const std::string text = makeNumbers();
    return text;
}

struct Fixture {
    std::string text;
    std::string path;
    double pyLoadMiBps = 0;
    double pyDumpMiBps = 0;

    Fixture()
    {
        text = makeDocument();
        path = (std::filesystem::temp_directory_path() / ("orvane_json_bench_" + std::to_string(::getpid()) + ".json"))
                   .string();
        std::ofstream(path, std::ios::binary).write(text.data(), (std::streamsize)text.size());
        const std::string cmd = "python3 -c \"import json,sys,time\n"
                                "raw=open(sys.argv[1],'rb').read().decode('utf-8')\n"
                                "mib=len(raw.encode('utf-8'))/1048576.0\n"
                                "best=1e9\n"
                                "for _ in range(5):\n"
                                "  t=time.perf_counter(); v=json.loads(raw); best=min(best,time.perf_counter()-t)\n"
                                "bd=1e9\n"
                                "for _ in range(5):\n"
                                "  t=time.perf_counter(); o=json.dumps(v,ensure_ascii=False,separators=(',',':')); "
                                "bd=min(bd,time.perf_counter()-t)\n"
                                "print(mib/best, len(o.encode('utf-8'))/1048576.0/bd)\" " +
                                path;
        if (FILE *p = popen(cmd.c_str(), "r")) {
            if (std::fscanf(p, "%lf %lf", &pyLoadMiBps, &pyDumpMiBps) != 2)
                pyLoadMiBps = pyDumpMiBps = 0;
            pclose(p);
        }
    }
    ~Fixture() { std::filesystem::remove(path); }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

void BM_Json_Parse(benchmark::State &state)
{
    Fixture &f = fixture();
    double best = 1e9;
    for (auto _ : state) {
        ClsJsonObject *h = ClsJsonObject::createNew();
        LogNull log;
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = h->loadJson(f.text.data(), (uint32_t)f.text.size(), log);
        const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best = std::min(best, dt);
        if (!ok)
            state.SkipWithError("parse failed");
        state.PauseTiming();
        h->decRefCount();
        state.ResumeTiming();
    }
    const double mib = f.text.size() / 1048576.0;
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)f.text.size());
    state.counters["ours_MiBps"] = mib / best;
    state.counters["python_MiBps"] = f.pyLoadMiBps;
    state.counters["time_ratio"] = f.pyLoadMiBps > 0 ? f.pyLoadMiBps / (mib / best) : 0;
}

void BM_Json_EmitCompact(benchmark::State &state)
{
    Fixture &f = fixture();
    ClsJsonObject *h = ClsJsonObject::createNew();
    LogNull log;
    if (!h->loadJson(f.text.data(), (uint32_t)f.text.size(), log))
        state.SkipWithError("parse failed");
    double best = 1e9;
    size_t outSize = 0;
    for (auto _ : state) {
        orvane::StringBuffer out;
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = h->emitSb(out, log);
        const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best = std::min(best, dt);
        outSize = out.length();
        if (!ok || out.length() != f.text.size())
            state.SkipWithError("emit failed or differs in size");
    }
    h->decRefCount();
    const double mib = outSize / 1048576.0;
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)outSize);
    state.counters["ours_MiBps"] = mib / best;
    state.counters["python_MiBps"] = f.pyDumpMiBps;
    state.counters["time_ratio"] = f.pyDumpMiBps > 0 ? f.pyDumpMiBps / (mib / best) : 0;
}
// Ours against RapidJSON (a DOM parse into a Document; emission with its Writer from a parsed
// Document) and simdjson (a DOM parse with a reused parser, its normal use), timed alternately
// in one loop by runPair. Each side builds and frees its whole tree per pass, as a user parsing
// document after document would, each keeping and reusing memory only as its own allocator
// does (ours keeps the node chunks of freed trees, bounded; RapidJSON's pages come back from the
// C heap). A first pass of each side runs before timing; its times, which pay for the fresh
// pages of the whole tree, are reported apart as cold_ratio, with the resident growth of each
// side's first tree.
#ifdef ORVANE_BENCH_RAPIDJSON
// Resident memory of the process in MiB (0 where /proc is missing).
double residentMiB()
{
    long pages = 0, resident = 0;
    std::ifstream statm("/proc/self/statm");
    if (!(statm >> pages >> resident))
        return 0;
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / 1048576.0;
}

// One parse and the teardown of its tree, with `whileHeld` run in between (the first pass reads
// the tree's resident size there).
template <class Held>
bool oursParse(const std::string &text, Held whileHeld)
{
    ClsJsonObject *h = ClsJsonObject::createNew();
    LogNull log;
    const bool ok = h->loadJson(text.data(), (uint32_t)text.size(), log);
    whileHeld();
    h->decRefCount();
    return ok;
}

template <class Held>
bool rapidjsonParse(const std::string &text, Held whileHeld)
{
    rapidjson::Document d;
    d.Parse(text.data(), text.size());
    whileHeld();
    return !d.HasParseError() && d.IsObject();
}

void parseVsRapidjson(benchmark::State &state, const std::string &text)
{
    using Clock = std::chrono::steady_clock;
    double base = residentMiB(), oursMiB = 0, peerMiB = 0;
    const auto t0 = Clock::now();
    const bool oursOk = oursParse(text, [&] { oursMiB = residentMiB() - base; });
    const auto t1 = Clock::now();
    base = residentMiB();
    const auto t1b = Clock::now();
    const bool peerOk = rapidjsonParse(text, [&] { peerMiB = residentMiB() - base; });
    const auto t2 = Clock::now();
    if (!oursOk || !peerOk) {
        state.SkipWithError("parse failed");
        return;
    }
    auto none = [] {};
    runPair(
        state, double(text.size()), "rapidjson", [&] { return oursParse(text, none); },
        [&] { return rapidjsonParse(text, none); });
    state.counters["cold_ratio"] =
        std::chrono::duration<double>(t1 - t0).count() / std::chrono::duration<double>(t2 - t1b).count();
    // The resident growth of each side's first tree (its fresh pages): ours includes its copy of
    // the text, which its strings point into.
    state.counters["ours_tree_MiB"] = oursMiB;
    state.counters["rapidjson_tree_MiB"] = peerMiB;
}

void BM_Json_ParseVsRapidjson(benchmark::State &state) { parseVsRapidjson(state, fixture().text); }
void BM_Json_ParseNumbersVsRapidjson(benchmark::State &state) { parseVsRapidjson(state, numbers()); }

#endif

#ifdef ORVANE_BENCH_SIMDJSON
void BM_Json_ParseVsSimdjson(benchmark::State &state)
{
    Fixture &f = fixture();
    simdjson::dom::parser parser;
    const simdjson::padded_string padded(f.text);
    runPair(
        state, double(f.text.size()), "simdjson",
        [&] {
            ClsJsonObject *h = ClsJsonObject::createNew();
            LogNull log;
            const bool ok = h->loadJson(f.text.data(), (uint32_t)f.text.size(), log);
            h->decRefCount();
            return ok;
        },
        [&] {
            simdjson::dom::element doc;
            return parser.parse(padded).get(doc) == simdjson::SUCCESS && doc.is_object();
        });
}

#endif

#ifdef ORVANE_BENCH_RAPIDJSON
void BM_Json_EmitVsRapidjson(benchmark::State &state)
{
    Fixture &f = fixture();
    ClsJsonObject *h = ClsJsonObject::createNew();
    LogNull log;
    rapidjson::Document d;
    d.Parse(f.text.data(), f.text.size());
    if (!h->loadJson(f.text.data(), (uint32_t)f.text.size(), log) || d.HasParseError()) {
        state.SkipWithError("parse failed");
        h->decRefCount();
        return;
    }
    size_t oursSize = 0;
    runPair(
        state, double(f.text.size()), "rapidjson",
        [&] {
            orvane::StringBuffer out;
            const bool ok = h->emitSb(out, log);
            oursSize = out.length();
            return ok && oursSize == f.text.size();
        },
        [&] {
            rapidjson::StringBuffer out;
            rapidjson::Writer<rapidjson::StringBuffer> writer(out);
            return d.Accept(writer) && out.GetSize() > f.text.size() / 2;
        });
    h->decRefCount();
}
#endif

}  // namespace

BENCHMARK(BM_Json_Parse)->Name("BM_Json_ParseVsPython")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Json_EmitCompact)->Name("BM_Json_EmitVsPython")->Unit(benchmark::kMillisecond)->Iterations(5);
#ifdef ORVANE_BENCH_RAPIDJSON
BENCHMARK(BM_Json_ParseVsRapidjson)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Json_ParseNumbersVsRapidjson)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Json_EmitVsRapidjson)->Unit(benchmark::kMillisecond)->Iterations(5);
#endif
#ifdef ORVANE_BENCH_SIMDJSON
BENCHMARK(BM_Json_ParseVsSimdjson)->Unit(benchmark::kMillisecond)->Iterations(5);
#endif
