// Shared pieces of the task and pool tests: an implementation object that counts its
// destruction, a scripted task function and helpers that wait with a bound.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "foundation/ClsBase.h"
#include "services/ClsTask.h"

namespace tasktest {

// The object whose method a task calls.
class Caller : public ClsBase {
public:
    static std::atomic<int> destroyed;
    ~Caller() override { destroyed.fetch_add(1); }
};

// What the scripted task function does, by the task's int argument 0.
enum Mode : int32_t {
    kEmpty = 0,  // stores true at once
    kBlock = 1,  // waits until gate opens
    kProgress = 2,  // raises 25, 50, 75, 100 through a monitor
    kUntilCancel = 3,  // asks the monitor until it says stop, then stores true
    kShortSleep = 4,  // sleeps 2 ms
};

extern std::atomic<bool> gate;
extern std::atomic<int> calls;
extern std::atomic<int> running;
extern std::atomic<std::thread::id> lastWorker;

bool scriptedTask(ClsBase *caller, ClsTask *task);

// A loaded task on a fresh caller (the caller's own reference is dropped: the task holds it).
ClsTask *makeTask(int32_t mode);

// Polls cond every millisecond for up to ms; true when it held.
bool waitFor(const std::function<bool()> &cond, int ms = 10000);

// The task's last-error text.
std::string taskLog(ClsTask *task);

}  // namespace tasktest
