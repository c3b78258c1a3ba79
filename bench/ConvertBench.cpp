// Code-page conversion throughput on 32 MiB of text: EncodingConvert against glibc iconv in the
// same run, for UTF-8 -> UTF-16LE, UTF-16LE -> UTF-8, Windows-1252 and Shift-JIS (932) -> UTF-8
// and UTF-8 -> Windows-1252 and Shift-JIS. Each benchmark times both alternately, checks that
// the outputs agree and reports time_ratio = ours / iconv (below 1 means faster).
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "text/EncodingConvert.h"

namespace {

constexpr size_t kTarget = 32u << 20;

// Prose-like text: words from a few languages, spaces, punctuation and line breaks.
std::string makeText(const std::vector<const char *> &words, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string s;
    s.reserve(kTarget + 256);
    size_t line = 0;
    while (s.size() < kTarget) {
        s += words[rng() % words.size()];
        uint32_t r = rng() % 16;
        s += r == 0 ? ". " : r == 1 ? ", " : " ";
        if (++line % 14 == 0)
            s += "\r\n";
    }
    return s;
}

std::string iconvAll(const char *to, const char *from, const std::string &in)
{
    iconv_t cd = iconv_open(to, from);
    std::string out(in.size() * 4 + 16, '\0');
    char *src = const_cast<char *>(in.data());
    size_t srcLeft = in.size();
    char *dst = out.data();
    size_t dstLeft = out.size();
    iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    out.resize(out.size() - dstLeft);
    return out;
}

const std::vector<const char *> kMixedWords = {
    "the",      "conversion",  "of",       "text",    "between",  "forms",  "is",     "common", "and",
    "must",     "be",          "fast",     "Straße",  "Größe",    "über",   "façade", "déjà",   "naïve",
    "año",      "información", "Ελληνικά", "Привет",  "мир",      "данные", "日本語", "の",     "文章",
    "テキスト", "中文",        "数据",     "한국어",  "😀",        "🚀",      "data",   "file",   "release",
    "download", "server",      "client",   "request", "response", "header", "value",  "number",
};
const std::vector<const char *> kWesternWords = {
    "the",   "and",     "of",       "download", "release",   "file",     "checksum", "server",
    "élève", "café",    "naïve",    "Straße",   "Müller",    "Größe",    "über",     "año",
    "niño",  "señor",   "garçon",   "œuvre",    "€",         "—",        "“quoted”", "data",
    "value", "request", "response", "manifest", "installer", "progress", "folder",   "time",
};
const std::vector<const char *> kJapaneseWords = {
    "日本語",         "の",         "文章", "を",   "変換", "します", "テキスト", "ファイル",
    "ダウンロード",   "サーバー",   "です", "。",   "、",   "東京",   "大阪",     "データ",
    "進捗",           "確認",       "ｶﾀｶﾅ", "ﾃｽﾄ",  "ABC",  "123",    "version",  "release",
    "インストーラー", "フォルダー", "時間", "残り", "①",    "Ⅱ",      "髙",       "﨑",
};

struct Case {
    int from, to;
    std::string input;
    std::string expected;
};

const Case &caseFor(int which)
{
    static Case cases[6];
    static bool built[6] = {};
    if (!built[which]) {
        Case &c = cases[which];
        switch (which) {
        case 0:
            c = {65001, 1200, makeText(kMixedWords, 1), ""};
            c.expected = iconvAll("UTF-16LE", "UTF-8", c.input);
            break;
        case 1:
            c = {1200, 65001, iconvAll("UTF-16LE", "UTF-8", makeText(kMixedWords, 2)), ""};
            c.expected = iconvAll("UTF-8", "UTF-16LE", c.input);
            break;
        case 2:
            c = {1252, 65001, iconvAll("WINDOWS-1252", "UTF-8", makeText(kWesternWords, 3)), ""};
            c.expected = iconvAll("UTF-8", "WINDOWS-1252", c.input);
            break;
        case 3:
            c = {932, 65001, iconvAll("CP932", "UTF-8", makeText(kJapaneseWords, 4)), ""};
            c.expected = iconvAll("UTF-8", "CP932", c.input);
            break;
        case 4:
            c = {65001, 1252, makeText(kWesternWords, 5), ""};
            c.expected = iconvAll("WINDOWS-1252", "UTF-8", c.input);
            break;
        default:
            c = {65001, 932, makeText(kJapaneseWords, 6), ""};
            c.expected = iconvAll("CP932", "UTF-8", c.input);
            break;
        }
        built[which] = true;
    }
    return cases[which];
}

const char *iconvName(int cp)
{
    switch (cp) {
    case 65001: return "UTF-8";
    case 1200: return "UTF-16LE";
    case 1252: return "WINDOWS-1252";
    default: return "CP932";
    }
}

void runPair(benchmark::State &state, int which)
{
    const Case &c = caseFor(which);
    iconv_t cd = iconv_open(iconvName(c.to), iconvName(c.from));
    std::string peerOut(c.input.size() * 4 + 16, '\0');
    DataBuffer ours;
    LogNull log;
    {
        // Warm-up: both outputs hold touched memory of full size before timing starts.
        EncodingConvert ec;
        ec.EncConvert(c.from, c.to, reinterpret_cast<const unsigned char *>(c.input.data()), (uint32_t)c.input.size(),
                      ours, log);
    }
    using Clock = std::chrono::steady_clock;
    double tOurs = 0, tPeer = 0;
    for (auto _ : state) {
        ours.clear();
        auto t0 = Clock::now();
        EncodingConvert ec;
        ec.EncConvert(c.from, c.to, reinterpret_cast<const unsigned char *>(c.input.data()), (uint32_t)c.input.size(),
                      ours, log);
        auto t1 = Clock::now();
        char *src = const_cast<char *>(c.input.data());
        size_t srcLeft = c.input.size();
        char *dst = peerOut.data();
        size_t dstLeft = peerOut.size();
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        auto t2 = Clock::now();
        benchmark::DoNotOptimize(dst);
        tOurs += std::chrono::duration<double>(t1 - t0).count();
        tPeer += std::chrono::duration<double>(t2 - t1).count();
    }
    iconv_close(cd);
    if (ours.getSize() != c.expected.size() || std::memcmp(ours.getData(), c.expected.data(), ours.getSize()) != 0)
        state.SkipWithError("output differs from iconv");
    const double mib = double(c.input.size()) * double(state.iterations()) / (1 << 20);
    state.counters["ours_MiBps"] = mib / tOurs;
    state.counters["iconv_MiBps"] = mib / tPeer;
    state.counters["time_ratio"] = tOurs / tPeer;
}

void BM_Convert_Utf8ToUtf16(benchmark::State &state) { runPair(state, 0); }
void BM_Convert_Utf16ToUtf8(benchmark::State &state) { runPair(state, 1); }
void BM_Convert_1252ToUtf8(benchmark::State &state) { runPair(state, 2); }
void BM_Convert_ShiftJisToUtf8(benchmark::State &state) { runPair(state, 3); }
void BM_Convert_Utf8To1252(benchmark::State &state) { runPair(state, 4); }
void BM_Convert_Utf8ToShiftJis(benchmark::State &state) { runPair(state, 5); }

}  // namespace

BENCHMARK(BM_Convert_Utf8ToUtf16)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_Convert_Utf16ToUtf8)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_Convert_1252ToUtf8)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_Convert_ShiftJisToUtf8)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_Convert_Utf8To1252)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_Convert_Utf8ToShiftJis)->Unit(benchmark::kMillisecond)->Iterations(8);
