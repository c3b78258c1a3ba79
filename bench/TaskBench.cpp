// Asynchronous tasks in the same run as their peers: the round trip of one task (queue, run on
// a worker, wait until finished) against one persistent worker handed jobs through a mutex and a
// condition variable, and the throughput of 100,000 empty tasks against a thread per task. Pair
// benchmarks time both alternately and report time_ratio = ours / peer (below 1 means faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/ClsBase.h"
#include "services/ClsTask.h"
#include "services/ThreadPool.h"

namespace {

class BenchCaller : public ClsBase {};

bool emptyTask(ClsBase *, ClsTask *task)
{
    task->setBoolResult(true);
    return true;
}

void emptyWork(bool *done) { *done = true; }

ClsTask *loadedTask(BenchCaller *caller)
{
    ClsTask *t = ClsTask::createNewTask();
    t->setTaskFunction(caller, &emptyTask);
    return t;
}

void waitFinished(ClsTask *t)
{
    while (!t->waitFinished(60000)) {
    }
}

// The peer of one round trip: a worker that stays, fed one job at a time.
class PersistentWorker {
public:
    PersistentWorker() : m_thread([this] { loop(); }) {}
    ~PersistentWorker()
    {
        {
            std::lock_guard<std::mutex> g(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    // Hands work(flag) to the worker and waits until it has run.
    void roundTrip(void (*work)(bool *), bool *flag)
    {
        std::unique_lock<std::mutex> g(m_mutex);
        m_work = work;
        m_flag = flag;
        m_done = false;
        m_wake.notify_one();
        m_finished.wait(g, [this] { return m_done; });
    }

private:
    void loop()
    {
        std::unique_lock<std::mutex> g(m_mutex);
        for (;;) {
            m_wake.wait(g, [this] { return m_stop || m_work; });
            if (m_stop)
                return;
            m_work(m_flag);
            m_work = nullptr;
            m_done = true;
            m_finished.notify_one();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake, m_finished;
    void (*m_work)(bool *) = nullptr;
    bool *m_flag = nullptr;
    bool m_done = false, m_stop = false;
    std::thread m_thread;
};

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

void BM_TaskRoundTrip_Pair(benchmark::State &state)
{
    auto *caller = new BenchCaller();
    // Warm the pool so the first round trip does not pay for its start-up.
    ClsTask *warm = loadedTask(caller);
    warm->runTask();
    waitFinished(warm);
    warm->decRefCount();
    PersistentWorker worker;

    double ours = 0, peer = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        ClsTask *t = loadedTask(caller);
        t->runTask();
        waitFinished(t);
        t->decRefCount();
        auto t1 = Clock::now();
        bool done = false;
        worker.roundTrip(emptyWork, &done);
        benchmark::DoNotOptimize(done);
        auto t2 = Clock::now();
        ours += seconds(t0, t1);
        peer += seconds(t1, t2);
    }
    const double n = double(state.iterations());
    state.counters["ours_us"] = ours / n * 1e6;
    state.counters["worker_us"] = peer / n * 1e6;
    state.counters["time_ratio"] = ours / peer;
    caller->decRefCount();
}

void BM_Task100k_Pair(benchmark::State &state)
{
    constexpr int kTasks = 100000;
    constexpr size_t kLiveThreads = 100;  // as many as the pool may run
    auto *caller = new BenchCaller();
    double ours = 0, peer = 0;
    std::vector<ClsTask *> tasks;
    tasks.reserve(kTasks);
    std::vector<char> flags(kTasks);
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int i = 0; i < kTasks; ++i) {
            tasks.push_back(loadedTask(caller));
            tasks.back()->runTask();
        }
        for (ClsTask *t : tasks) {
            waitFinished(t);
            t->decRefCount();
        }
        tasks.clear();
        auto t1 = Clock::now();
        std::deque<std::thread> live;
        for (int i = 0; i < kTasks; ++i) {
            if (live.size() == kLiveThreads) {
                live.front().join();
                live.pop_front();
            }
            live.emplace_back(emptyWork, reinterpret_cast<bool *>(&flags[i]));
        }
        for (auto &th : live)
            th.join();
        auto t2 = Clock::now();
        ours += seconds(t0, t1);
        peer += seconds(t1, t2);
    }
    const double n = double(state.iterations()) * kTasks;
    state.counters["ours_tasks_per_s"] = n / ours;
    state.counters["thread_tasks_per_s"] = n / peer;
    state.counters["time_ratio"] = ours / peer;
    caller->decRefCount();
    finalizeThreadPool(true);
}

}  // namespace

BENCHMARK(BM_TaskRoundTrip_Pair)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_Task100k_Pair)->UseRealTime()->Iterations(2)->Unit(benchmark::kMillisecond);
