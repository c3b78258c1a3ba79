// Times our code and its peer alternately on every iteration of one benchmark, so both see the
// same machine state, and reports throughput for each and time_ratio = ours / peer.
#pragma once
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <string>

// The clock a pair is timed on. Wall (elapsed time) for passes that wait on another thread or
// process (servers, curl, ssh) or are short. ThreadCpu, this thread's CPU time, which other
// processes' load does not stretch, for passes that run wholly in this thread and take at least
// a hundred microseconds: reading it is a system call, whose cost is measured and taken off.
enum class PairClock { Wall, ThreadCpu };

inline double threadCpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// What one interval between two reads of the thread's CPU clock counts with nothing in it: the
// median of a few hundred empty intervals.
inline double threadCpuReadCost()
{
    double d[301];
    for (double &x : d) {
        const double t0 = threadCpuSeconds();
        x = threadCpuSeconds() - t0;
    }
    std::nth_element(d, d + 150, d + 301);
    return d[150];
}

// `ours` and `peer` each run one pass and return false when their result is wrong or differs;
// `bytes` is the amount one pass processes.
template <PairClock kClock = PairClock::Wall, class Ours, class Peer>
void runPair(benchmark::State &state, double bytes, const std::string &peerName, Ours ours, Peer peer)
{
    double oursSec = 0, peerSec = 0;
    if constexpr (kClock == PairClock::ThreadCpu) {
        const double readCost = threadCpuReadCost();
        for (auto _ : state) {
            const double t0 = threadCpuSeconds();
            bool a = ours();
            const double t1 = threadCpuSeconds();
            bool b = peer();
            const double t2 = threadCpuSeconds();
            if (!a || !b)
                state.SkipWithError("results differ or failed");
            oursSec += std::max(t1 - t0 - readCost, 0.0);
            peerSec += std::max(t2 - t1 - readCost, 0.0);
        }
    } else {
        using Clock = std::chrono::steady_clock;
        for (auto _ : state) {
            auto t0 = Clock::now();
            bool a = ours();
            auto t1 = Clock::now();
            bool b = peer();
            auto t2 = Clock::now();
            if (!a || !b)
                state.SkipWithError("results differ or failed");
            oursSec += std::chrono::duration<double>(t1 - t0).count();
            peerSec += std::chrono::duration<double>(t2 - t1).count();
        }
    }
    const double mib = bytes * double(state.iterations()) / (1 << 20);
    state.counters["ours_MiBps"] = mib / oursSec;
    state.counters[peerName + "_MiBps"] = mib / peerSec;
    state.counters["time_ratio"] = oursSec / peerSec;
}

// For a pair run with `bytes` counting operations (one "byte" each): ns per operation of each
// side, as ours_ns and peer_ns.
inline void addNanosecondsPerOp(benchmark::State &state, const std::string &peerName)
{
    state.counters["ours_ns"] = 1e9 / (state.counters["ours_MiBps"] * (1 << 20));
    state.counters["peer_ns"] = 1e9 / (state.counters[peerName + "_MiBps"] * (1 << 20));
}
