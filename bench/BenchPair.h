// Times our code and its peer alternately on every iteration of one benchmark, so both see the
// same machine state, and reports throughput for each and time_ratio = ours / peer.
#pragma once
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

// `ours` and `peer` each run one pass and return false when their result is wrong or differs;
// `bytes` is the amount one pass processes.
template <class Ours, class Peer>
void runPair(benchmark::State &state, double bytes, const std::string &peerName, Ours ours, Peer peer)
{
    using Clock = std::chrono::steady_clock;
    double oursSec = 0, peerSec = 0;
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
    const double mib = bytes * double(state.iterations()) / (1 << 20);
    state.counters["ours_MiBps"] = mib / oursSec;
    state.counters[peerName + "_MiBps"] = mib / peerSec;
    state.counters["time_ratio"] = oursSec / peerSec;
}
