// Asynchronous tasks on the thread pool: states through Run, completion and Cancel, results,
// release while running, event routing on the worker thread.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "TaskTestSupport.h"
#include "foundation/DataBuffer.h"
#include "foundation/XString.h"
#include "services/AsyncProgressEvent.h"
#include "services/ClsTask.h"
#include "services/OvCallbacks.h"
#include "services/OvTaskW.h"
#include "services/ThreadPool.h"

using namespace tasktest;

namespace {

struct TaskRef {
    explicit TaskRef(ClsTask *t) : task(t) {}
    ~TaskRef() { task->decRefCount(); }
    ClsTask *task;
};

// A fresh pool with at most `size` workers for the length of a test.
struct PoolOfSize {
    explicit PoolOfSize(int size)
    {
        finalizeThreadPool(true);
        g_threadPoolSize = size;
    }
    ~PoolOfSize()
    {
        gate = true;
        finalizeThreadPool(true);
        g_threadPoolSize = 100;
    }
};

}  // namespace

TEST(Task, NewTaskIsEmptyAndCannotRun)
{
    TaskRef t(ClsTask::createNewTask());
    EXPECT_EQ(t.task->statusCode(), kTaskEmpty);
    EXPECT_FALSE(t.task->isFinished());
    EXPECT_EQ(t.task->percentDone(), 0u);
    EXPECT_FALSE(t.task->runTask());
    EXPECT_NE(taskLog(t.task).find("A task can only be run when it is in the loaded state."), std::string::npos);
    EXPECT_NE(taskLog(t.task).find("initialTaskStatus: TASK_STATUS_EMPTY"), std::string::npos) << taskLog(t.task);
}

TEST(Task, LoadedTaskRunsToCompletionOnce)
{
    TaskRef t(makeTask(kEmpty));
    EXPECT_EQ(t.task->statusCode(), kTaskLoaded);
    EXPECT_FALSE(t.task->Cancel());  // refused while loaded; the task can still run
    ASSERT_TRUE(t.task->runTask());
    ASSERT_TRUE(waitFor([&] { return t.task->isFinished(); }));
    EXPECT_EQ(t.task->statusCode(), kTaskCompleted);
    EXPECT_TRUE(t.task->GetResultBool());
    // The status turns final before the run stores its success flag, so a poller may see it late.
    EXPECT_TRUE(waitFor([&] { return t.task->taskSuccess(); }));
    EXPECT_FALSE(t.task->runTask());
    EXPECT_NE(taskLog(t.task).find("A task can only be run when it is in the loaded state."), std::string::npos);
    EXPECT_EQ(t.task->statusCode(), kTaskCompleted);
    EXPECT_FALSE(t.task->Cancel());
}

// A waiter wakes once everything is stored: no second poll for the success flag is needed.
TEST(Task, WaitReturnsOnceTheRunHasStoredItsResult)
{
    TaskRef fresh(ClsTask::createNewTask());
    EXPECT_FALSE(fresh.task->waitFinished(10000));  // never run: nothing to wait for

    for (int i = 0; i < 20; ++i) {
        TaskRef t(makeTask(kEmpty));
        EXPECT_FALSE(t.task->waitFinished(10000));  // loaded, not yet run
        ASSERT_TRUE(t.task->runTask());
        ASSERT_TRUE(t.task->waitFinished(10000));
        EXPECT_EQ(t.task->statusCode(), kTaskCompleted);
        EXPECT_TRUE(t.task->taskSuccess());
        EXPECT_TRUE(t.task->GetResultBool());
    }

    gate = false;
    TaskRef blocked(makeTask(kBlock));
    ASSERT_TRUE(blocked.task->runTask());
    EXPECT_FALSE(blocked.task->waitFinished(20));  // times out while the function runs
    EXPECT_FALSE(blocked.task->isFinished());
    gate = true;
    EXPECT_TRUE(blocked.task->waitFinished(10000));
    EXPECT_EQ(blocked.task->statusCode(), kTaskCompleted);
}

TEST(Task, CancelWhileQueuedDiscardsTheTask)
{
    PoolOfSize pool(1);
    gate = false;
    const int before = calls.load();
    TaskRef blocker(makeTask(kBlock));
    TaskRef queued(makeTask(kEmpty));
    ASSERT_TRUE(blocker.task->runTask());
    ASSERT_TRUE(waitFor([&] { return blocker.task->statusCode() == kTaskRunning; }));
    ASSERT_TRUE(queued.task->runTask());
    EXPECT_EQ(queued.task->statusCode(), kTaskQueued);
    EXPECT_TRUE(queued.task->Cancel());
    EXPECT_EQ(queued.task->statusCode(), kTaskCanceled);  // at once
    EXPECT_TRUE(queued.task->isFinished());
    EXPECT_TRUE(queued.task->waitFinished(0));  // a canceled task has settled
    EXPECT_FALSE(queued.task->Cancel());
    EXPECT_FALSE(queued.task->runTask());
    EXPECT_NE(taskLog(queued.task).find("This task has already been canceled."), std::string::npos);
    gate = true;
    ASSERT_TRUE(waitFor([&] { return blocker.task->isFinished(); }));
    _ovThreadPool *p = g_threadPool.load();
    ASSERT_TRUE(p);
    ASSERT_TRUE(waitFor([&] { return p->numWaitingTasks() == 0; }));
    EXPECT_EQ(calls.load() - before, 1);  // only the blocker ran
    EXPECT_EQ(queued.task->statusCode(), kTaskCanceled);
}

// Fault mended: at its largest size the pool must still hand a waiting task to the worker that
// just finished, not wait for another Run to wake the dispatcher.
TEST(Task, FullPoolStartsWaitingTasksAsWorkersFinish)
{
    PoolOfSize pool(1);
    gate = false;
    TaskRef blocker(makeTask(kBlock));
    ASSERT_TRUE(blocker.task->runTask());
    ASSERT_TRUE(waitFor([&] { return blocker.task->statusCode() == kTaskRunning; }));
    std::vector<ClsTask *> waiting;
    for (int i = 0; i < 3; ++i) {
        waiting.push_back(makeTask(kShortSleep));
        ASSERT_TRUE(waiting.back()->runTask());
    }
    gate = true;
    for (ClsTask *t : waiting) {
        EXPECT_TRUE(waitFor([&] { return t->isFinished(); }, 5000));
        EXPECT_EQ(t->statusCode(), kTaskCompleted);
        t->decRefCount();
    }
    EXPECT_EQ(g_threadPool.load()->numThreads(), 1);
}

TEST(Task, CancelWhileRunningEndsAborted)
{
    TaskRef t(makeTask(kUntilCancel));
    ASSERT_TRUE(t.task->runTask());
    ASSERT_TRUE(waitFor([&] { return t.task->statusCode() == kTaskRunning; }));
    EXPECT_TRUE(t.task->Cancel());
    EXPECT_EQ(t.task->statusCode(), kTaskRunning);  // stays running until the function returns
    EXPECT_FALSE(t.task->m_canceled.load());
    ASSERT_TRUE(waitFor([&] { return t.task->isFinished(); }));
    EXPECT_EQ(t.task->statusCode(), kTaskAborted);
    EXPECT_TRUE(t.task->GetResultBool());  // the call itself completed
    EXPECT_FALSE(t.task->Cancel());
}

TEST(Task, ShutdownCancelsWaitingTasksAndANewPoolFollows)
{
    PoolOfSize pool(1);
    gate = false;
    TaskRef running(makeTask(kBlock));
    TaskRef waiting1(makeTask(kEmpty));
    TaskRef waiting2(makeTask(kEmpty));
    ASSERT_TRUE(running.task->runTask());
    ASSERT_TRUE(waitFor([&] { return running.task->statusCode() == kTaskRunning; }));
    ASSERT_TRUE(waiting1.task->runTask());
    ASSERT_TRUE(waiting2.task->runTask());
    std::thread finalizer([] { finalizeThreadPool(true); });
    // The clean-up must have begun before the running task ends, however slow the machine.
    ASSERT_TRUE(waitFor([] { return g_threadPoolFinalizing.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    gate = true;
    finalizer.join();
    EXPECT_FALSE(g_threadPool.load());
    EXPECT_EQ(running.task->statusCode(), kTaskCompleted);
    for (ClsTask *w : {waiting1.task, waiting2.task}) {
        EXPECT_EQ(w->statusCode(), kTaskCanceled);
        EXPECT_TRUE(w->m_canceled.load());
    }
    TaskRef after(makeTask(kEmpty));
    ASSERT_TRUE(after.task->runTask());
    EXPECT_TRUE(g_threadPool.load());
    ASSERT_TRUE(waitFor([&] { return after.task->isFinished(); }));
    EXPECT_EQ(after.task->statusCode(), kTaskCompleted);
}

// Fault mended: the caller lets go of a task a worker is running; the worker keeps it alive
// until the result is stored, and it is freed exactly once afterwards.
TEST(Task, ReleasedWhileRunningIsFreedOnceAfterTheRun)
{
    gate = false;
    const int destroyedBefore = Caller::destroyed.load();
    ClsTask *task = makeTask(kBlock);
    ASSERT_TRUE(task->runTask());
    ASSERT_TRUE(waitFor([&] { return task->statusCode() == kTaskRunning; }));
    task->decRefCount();  // the application's reference
    EXPECT_EQ(Caller::destroyed.load(), destroyedBefore);
    gate = true;
    ASSERT_TRUE(waitFor([&] { return Caller::destroyed.load() == destroyedBefore + 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Caller::destroyed.load(), destroyedBefore + 1);
}

TEST(Task, WrapperReleasedWhileRunning)
{
    gate = false;
    const int destroyedBefore = Caller::destroyed.load();
    auto *w = OvTaskW::createNew();
    w->inject(makeTask(kBlock));
    ASSERT_TRUE(w->Run());
    ASSERT_TRUE(waitFor([&] { return w->StatusCode() == kTaskRunning; }));
    delete w;
    gate = true;
    ASSERT_TRUE(waitFor([&] { return Caller::destroyed.load() == destroyedBefore + 1; }));
}

TEST(Task, ResultKindsAndGetResultBool)
{
    struct Case {
        const char *name;
        void (*store)(ClsTask *);
        bool expected;
    };
    static const Case cases[] = {
        {"none", [](ClsTask *) {}, false},
        {"bool true", [](ClsTask *t) { t->setBoolResult(true); }, true},
        {"bool false", [](ClsTask *t) { t->setBoolResult(false); }, false},
        {"int 0", [](ClsTask *t) { t->setIntResult(0); }, false},
        {"int 5", [](ClsTask *t) { t->setIntResult(5); }, true},
        {"string failed",
         [](ClsTask *t) {
             XString s("x");
             t->setStringResult(false, s);
         },
         false},
        {"string ok",
         [](ClsTask *t) {
             XString s("x");
             t->setStringResult(true, s);
         },
         true},
        {"binary failed",
         [](ClsTask *t) {
             DataBuffer d;
             t->setBinaryResult(false, d);
         },
         true},
        {"object null", [](ClsTask *t) { t->setObjectResult(nullptr); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TaskRef t(ClsTask::createNewTask());
        c.store(t.task);
        EXPECT_EQ(t.task->GetResultBool(), c.expected);
    }
}

TEST(Task, ArgumentsByPosition)
{
    TaskRef t(ClsTask::createNewTask());
    ASSERT_TRUE(t.task->pushStringArg(u"\xFEFFhttp://h/a"));
    ASSERT_TRUE(t.task->pushBinaryArg("abc", 3));
    ASSERT_TRUE(t.task->pushIntArg(-7));
    ASSERT_TRUE(t.task->pushBoolArg(true));
    XString s;
    EXPECT_TRUE(t.task->getStringArg(0, s));
    EXPECT_STREQ(s.getUtf8(), "http://h/a");  // the byte-order mark is not text
    EXPECT_FALSE(t.task->getStringArg(1, s));
    DataBuffer d;
    EXPECT_TRUE(t.task->getBinaryArg(1, d));
    EXPECT_EQ(d.getSize(), 3u);
    EXPECT_TRUE(t.task->getBinaryArg(1, d));  // taken once: empty the second time
    EXPECT_EQ(d.getSize(), 0u);
    EXPECT_EQ(t.task->getIntArg(2), -7);
    EXPECT_EQ(t.task->getIntArg(3), 0);
    EXPECT_TRUE(t.task->getBoolArg(3));
    EXPECT_FALSE(t.task->getBoolArg(9));
    EXPECT_EQ(t.task->getObjectArg(0), nullptr);
}

TEST(Task, ObjectResultTakesOverTheFunctionsReference)
{
    const int before = Caller::destroyed.load();
    {
        TaskRef t(ClsTask::createNewTask());
        auto *made = new Caller();  // count 1, as a task function creates it
        t.task->setObjectResult(made);
        EXPECT_EQ(made->getRefCount(), 1);
        EXPECT_TRUE(t.task->GetResultBool());
    }
    EXPECT_EQ(Caller::destroyed.load(), before + 1);
    // An object someone else also holds: the result still takes over exactly one reference.
    auto *shared = new Caller();
    shared->incRefCount();  // the other holder's
    {
        TaskRef t(ClsTask::createNewTask());
        t.task->setObjectResult(shared);
        EXPECT_EQ(shared->getRefCount(), 2);
    }
    EXPECT_EQ(shared->getRefCount(), 1);
    shared->decRefCount();
    EXPECT_EQ(Caller::destroyed.load(), before + 2);
}

// ---------------------------------------------------------------- event routing

namespace {

class WideRecorder : public OvCallbackW1 {
public:
    std::vector<uint32_t> percents;
    std::vector<std::thread::id> threads;
    std::atomic<bool> completed{false};
    bool runInside = true, cancelInside = true, finishedInside = false, waitInside = false;

    void PercentDone(uint32_t p, bool *abort) override
    {
        percents.push_back(p);
        threads.push_back(std::this_thread::get_id());
        *abort = false;
    }
    void TaskCompleted(OvTaskW *task) override
    {
        threads.push_back(std::this_thread::get_id());
        runInside = task->Run();
        cancelInside = task->Cancel();
        finishedInside = task->IsFinished();
        // The task settles only after this callback: a wait here must answer, not wait on itself.
        waitInside = task->Wait(5000);
        completed = true;
    }
};

}  // namespace

TEST(TaskEvents, DeliveredOnTheWorkerAndRoutedToTheCallback)
{
    WideRecorder rec;
    _ovWeakPtr *holder = _ovWeakPtr::createNewObject(static_cast<OvCallbackW1 *>(&rec));
    TaskRef t(makeTask(kProgress));
    t.task->setCallbackSink(PevCallbackRouter::createNew(holder, 11));
    holder->decRefCount();  // the router keeps its own reference
    ASSERT_TRUE(t.task->runTask());
    ASSERT_TRUE(waitFor([&] { return rec.completed.load(); }));
    EXPECT_EQ(rec.percents, (std::vector<uint32_t>{25, 50, 75, 100}));
    ASSERT_EQ(rec.threads.size(), 5u);
    for (auto id : rec.threads) {
        EXPECT_NE(id, std::this_thread::get_id());
        EXPECT_EQ(id, lastWorker.load());
    }
    EXPECT_FALSE(rec.runInside);
    EXPECT_FALSE(rec.cancelInside);
    EXPECT_TRUE(rec.finishedInside);
    EXPECT_TRUE(rec.waitInside);
    EXPECT_FALSE(t.task->m_inCompletionCallback.load());
    EXPECT_EQ(t.task->percentDone(), 100u);
    EXPECT_EQ(t.task->statusCode(), kTaskCompleted);
}

namespace {

class RedirectRecorder : public OvCallbackW3 {
public:
    std::u16string from, to;
    int reserved10 = 0;
    void HttpRedirect(const char16_t *a, const char16_t *b, bool *abort) override
    {
        from = a;
        to = b;
        *abort = true;
    }
};

class Reserved10Recorder : public OvCallbackW2 {
public:
    int count = 0;
    void ReservedEvent10(const char16_t *, bool *) override { ++count; }
};

int g_plainPercent = 0, g_udPercent = 0;

}  // namespace

TEST(TaskEvents, RouterKindsAndAnswers)
{
    // No holder, or kind 0: every question answered false, nothing called.
    {
        PevCallbackRouter none(nullptr, 13);
        bool a = true;
        none.PercentDone(5, &a);
        EXPECT_FALSE(a);
        RedirectRecorder rec;
        _ovWeakPtr *holder = _ovWeakPtr::createNewObject(static_cast<OvCallbackW1 *>(&rec));
        PevCallbackRouter kind0(holder, 0);
        a = true;
        kind0.HttpRedirect("x", "y", &a);
        EXPECT_FALSE(a);
        EXPECT_TRUE(rec.from.empty());
        holder->decRefCount();
    }
    // Kind 13 (wide, HTTP events): redirect arrives as UTF-16; the reserved events of kind 12 do not.
    {
        RedirectRecorder rec;
        _ovWeakPtr *holder = _ovWeakPtr::createNewObject(static_cast<OvCallbackW1 *>(&rec));
        PevCallbackRouter r(holder, 13);
        bool a = false;
        r.HttpRedirect("http://a/\xC3\xA9", "http://b/", &a);
        EXPECT_TRUE(a);
        EXPECT_EQ(rec.from, u"http://a/\u00e9");
        EXPECT_EQ(rec.to, u"http://b/");
        r.ReservedEvent10("t", &a);
        holder->decRefCount();
    }
    {
        Reserved10Recorder rec;
        _ovWeakPtr *holder = _ovWeakPtr::createNewObject(static_cast<OvCallbackW1 *>(&rec));
        PevCallbackRouter r12(holder, 12), r13(holder, 13);
        bool a = false;
        r12.ReservedEvent10("t", &a);
        r13.ReservedEvent10("t", &a);
        EXPECT_EQ(rec.count, 1);
        holder->decRefCount();
    }
    // Kind 8: the user-data variant wins; a non-zero result asks to abort.
    {
        OvCallbackFunctions fns{};
        fns.percentDone = [](int p) {
            g_plainPercent = p;
            return 0;
        };
        fns.percentDoneUd = [](int p, void *ud) {
            g_udPercent = p + *static_cast<int *>(ud);
            return 1;
        };
        int extra = 1000;
        fns.userData = &extra;
        _ovWeakPtr *holder = _ovWeakPtr::createNewObject(&fns);
        PevCallbackRouter r(holder, 8);
        bool a = false;
        r.PercentDone(42, &a);
        EXPECT_TRUE(a);
        EXPECT_EQ(g_udPercent, 1042);
        EXPECT_EQ(g_plainPercent, 0);
        holder->decRefCount();
    }
}

TEST(TaskEvents, CanceledTaskSinkAnswersStopWhateverTheCallerSays)
{
    AsyncProgressEvent sink;
    sink.setInner(new ProgressEvent());  // answers false
    bool a = false;
    sink.PercentDone(10, &a);
    EXPECT_FALSE(a);
    sink.m_abortRequested = 1;
    sink.PercentDone(20, &a);
    EXPECT_TRUE(a);
    a = false;
    sink.AbortCheck(&a);
    EXPECT_TRUE(a);
    EXPECT_EQ(sink.lastPercent(), 20u);
}

namespace {

// Counts the rate events of any callback class that has them.
template <class Base>
class RateCounter : public Base {
public:
    int sends = 0, receives = 0;
    void SendRate(uint64_t, uint32_t) override { ++sends; }
    void ReceiveRate(uint64_t, uint32_t) override { ++receives; }
};

template <class Family, class Cls>
void checkRates(int kind, int expected)
{
    SCOPED_TRACE(kind);
    RateCounter<Cls> rec;
    _ovWeakPtr *holder = _ovWeakPtr::createNewObject(static_cast<Family *>(&rec));
    PevCallbackRouter r(holder, kind);
    r.SendRate(10, 5);
    r.ReceiveRate(10, 5);
    EXPECT_EQ(rec.sends, expected);
    EXPECT_EQ(rec.receives, expected);
    holder->decRefCount();
}

}  // namespace

TEST(TaskEvents, RateEventsReachClassesTwoThreeAndSevenOfEachFamily)
{
    checkRates<OvCallback1, OvCallback2>(2, 1);
    checkRates<OvCallback1, OvCallback3>(3, 1);
    checkRates<OvCallback1, OvCallback7>(7, 1);
    checkRates<OvCallbackW1, OvCallbackW2>(12, 1);
    checkRates<OvCallbackW1, OvCallbackW3>(13, 1);
    checkRates<OvCallbackW1, OvCallbackW7>(17, 1);
    checkRates<OvCallbackU1, OvCallbackU2>(22, 1);
    checkRates<OvCallbackU1, OvCallbackU3>(23, 1);
    checkRates<OvCallbackU1, OvCallbackU7>(27, 1);
    // A kind whose class has no rate events, or a kind outside the table, delivers none.
    checkRates<OvCallback1, OvCallback7>(1, 0);
    checkRates<OvCallbackW1, OvCallbackW7>(14, 0);
    checkRates<OvCallbackU1, OvCallbackU7>(28, 0);
    checkRates<OvCallbackU1, OvCallbackU7>(37, 0);
}

namespace {

std::u16string g_wideInfo;

}  // namespace

TEST(TaskEvents, WideRecordAndUtf16ClassReceiveConvertedText)
{
    OvCallbackFunctionsW fns{};
    fns.progressInfo = [](const char16_t *n, const char16_t *v) { g_wideInfo = std::u16string(n) + u"=" + v; };
    _ovWeakPtr *holder = _ovWeakPtr::createNewObject(&fns);
    PevCallbackRouter r9(holder, 9);
    r9.ProgressInfo("HttpInfo", "caf\xC3\xA9");
    EXPECT_EQ(g_wideInfo, u"HttpInfo=caf\u00e9");
    holder->decRefCount();

    struct TextRec : OvCallbackU1 {
        std::u16string text;
        void TextNotice(const char16_t *t) override { text = t; }
    } rec;
    _ovWeakPtr *h2 = _ovWeakPtr::createNewObject(static_cast<OvCallbackU1 *>(&rec));
    PevCallbackRouter r21(h2, 21);
    r21.TextNotice("\xE2\x82\xAC");
    EXPECT_EQ(rec.text, u"\u20ac");
    h2->decRefCount();
}
