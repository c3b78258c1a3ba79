// base64 encode and decode throughput on 16 MiB: ContentCoding against a plain table-driven
// codec written here, in the same run. The Pair benchmarks time both alternately and report
// time_ratio = ours / plain (below 1 means faster).
#include "text/ContentCoding.h"

#include "BenchPair.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The peer: one byte at a time through a 64-entry table, output into a presized string.
void plainEncodeInto(const unsigned char *p, size_t n, std::string &out)
{
    out.resize((n + 2) / 3 * 4);
    size_t o = 0, i = 0;
    for (; i + 3 <= n; i += 3) {
        out[o++] = kAlphabet[p[i] >> 2];
        out[o++] = kAlphabet[((p[i] & 3) << 4) | (p[i + 1] >> 4)];
        out[o++] = kAlphabet[((p[i + 1] & 15) << 2) | (p[i + 2] >> 6)];
        out[o++] = kAlphabet[p[i + 2] & 63];
    }
    if (i < n) {
        out[o++] = kAlphabet[p[i] >> 2];
        if (i + 1 < n) {
            out[o++] = kAlphabet[((p[i] & 3) << 4) | (p[i + 1] >> 4)];
            out[o++] = kAlphabet[(p[i + 1] & 15) << 2];
        } else {
            out[o++] = kAlphabet[(p[i] & 3) << 4];
            out[o++] = '=';
        }
        out[o++] = '=';
    }
}

std::string plainEncode(const unsigned char *p, size_t n)
{
    std::string out;
    plainEncodeInto(p, n, out);
    return out;
}

// The peer's decoder: character by character, skipping anything outside the alphabet.
std::vector<unsigned char> plainDecode(const char *s, size_t n)
{
    static const struct Table {
        signed char v[256];
        Table()
        {
            std::memset(v, -1, sizeof v);
            for (int i = 0; i < 64; ++i)
                v[(unsigned char)kAlphabet[i]] = (signed char)i;
        }
    } table;
    std::vector<unsigned char> out;
    out.reserve(n / 4 * 3 + 3);
    uint32_t acc = 0;
    int have = 0;
    for (size_t i = 0; i < n && s[i] != '='; ++i) {
        int v = table.v[(unsigned char)s[i]];
        if (v < 0)
            continue;
        acc = (acc << 6) | (uint32_t)v;
        if (++have == 4) {
            out.push_back((unsigned char)(acc >> 16));
            out.push_back((unsigned char)(acc >> 8));
            out.push_back((unsigned char)acc);
            have = 0;
            acc = 0;
        }
    }
    if (have == 2)
        out.push_back((unsigned char)(acc >> 4));
    if (have == 3) {
        out.push_back((unsigned char)(acc >> 10));
        out.push_back((unsigned char)(acc >> 2));
    }
    return out;
}

const std::vector<unsigned char> &input()
{
    static const std::vector<unsigned char> data = [] {
        std::vector<unsigned char> v(16u << 20);
        std::mt19937 rng(6464);
        for (auto &b : v)
            b = static_cast<unsigned char>(rng());
        return v;
    }();
    return data;
}

const std::string &encoded()
{
    static const std::string text = plainEncode(input().data(), input().size());
    return text;
}

using Clock = std::chrono::steady_clock;

void BM_Base64Encode_Pair(benchmark::State &state)
{
    const auto &d = input();
    // Output buffers are reused so that both sides write into memory already mapped.
    orvane::StringBuffer sb;
    std::string plain;
    runPair(
        state, double(d.size()), "plain",
        [&] {
            sb.clearNoFree();
            return ContentCoding::encodeBase64(d.data(), (uint32_t)d.size(), sb);
        },
        [&] {
            plainEncodeInto(d.data(), d.size(), plain);
            return sb.length() == plain.size() && std::memcmp(sb.getString(), plain.data(), plain.size()) == 0;
        });
}

void BM_Base64Decode_Pair(benchmark::State &state)
{
    const auto &d = input();
    const std::string &text = encoded();
    double ours = 0, peer = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        DataBuffer db;
        ContentCoding::decodeBase64ToDb(text.data(), (uint32_t)text.size(), db);
        auto t1 = Clock::now();
        std::vector<unsigned char> plain = plainDecode(text.data(), text.size());
        auto t2 = Clock::now();
        if (db.getSize() != d.size() || plain != d || std::memcmp(db.getData(), d.data(), d.size()) != 0)
            state.SkipWithError("decodings differ");
        ours += std::chrono::duration<double>(t1 - t0).count();
        peer += std::chrono::duration<double>(t2 - t1).count();
    }
    // Throughput counted in decoded bytes.
    const double mib = double(d.size()) * double(state.iterations()) / (1 << 20);
    state.counters["ours_MiBps"] = mib / ours;
    state.counters["plain_MiBps"] = mib / peer;
    state.counters["time_ratio"] = ours / peer;
}

}  // namespace

BENCHMARK(BM_Base64Encode_Pair)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64Decode_Pair)->Unit(benchmark::kMillisecond);
