// Scripted task function and helpers for the task and pool tests.
#include "TaskTestSupport.h"

#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "services/ProgressMonitor.h"

namespace tasktest {

std::atomic<int> Caller::destroyed{0};
std::atomic<bool> gate{false};
std::atomic<int> calls{0};
std::atomic<int> running{0};
std::atomic<std::thread::id> lastWorker{};

bool scriptedTask(ClsBase *caller, ClsTask *task)
{
    if (!caller || !task || !task->checkObjectValidity() || !caller->checkObjectValidity())
        return false;
    calls.fetch_add(1);
    running.fetch_add(1);
    lastWorker = std::this_thread::get_id();
    LogNull log;
    bool result = true;
    switch (task->getIntArg(0)) {
    case kBlock: waitFor([] { return gate.load(); }); break;
    case kProgress: {
        ProgressMonitor pm(task->getTaskProgressEvent(), 0, 100, 100);
        for (int i = 0; i < 4; ++i)
            pm.consumeProgress(25, log);
        break;
    }
    case kUntilCancel: {
        ProgressMonitor pm(task->getTaskProgressEvent(), 0, 100, 0);
        result = waitFor([&] { return pm.abortCheck(log); });
        // Keep running a little after the stop was seen: the status must not move meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        break;
    }
    case kShortSleep: std::this_thread::sleep_for(std::chrono::milliseconds(2)); break;
    default: break;
    }
    task->setBoolResult(result);
    running.fetch_sub(1);
    return true;
}

ClsTask *makeTask(int32_t mode)
{
    ClsTask *task = ClsTask::createNewTask();
    auto *caller = new Caller();
    task->pushIntArg(mode);
    task->setTaskFunction(caller, &scriptedTask);
    caller->decRefCount();
    return task;
}

bool waitFor(const std::function<bool()> &cond, int ms)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::string taskLog(ClsTask *task)
{
    XString text;
    task->getLastErrorTextForHost(text);
    return text.getUtf8();
}

}  // namespace tasktest
