// Thread pool: semaphores, the dispatcher and worker loops, start-up, shutdown, finalization
// and the optional pool log file.
#include "services/ThreadPool.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <new>

#include "foundation/StringBuffer.h"
#include "foundation/platform/SystemClock.h"
#include "services/ClsTask.h"
#include "services/OrvaneSysTime.h"
#include "services/RuntimeRoutines.h"

std::atomic<_ovThreadPool *> g_threadPool{nullptr};
std::atomic<bool> g_threadPoolStarted{false};
std::atomic<bool> g_threadPoolStarting{false};
std::atomic<bool> g_threadPoolFinalizing{false};
std::atomic<bool> g_threadPoolDestroying{false};
std::atomic<bool> g_dispatcherRunning{false};
std::atomic<int32_t> g_threadPoolSize{100};
std::atomic<uint32_t> g_threadPoolIdleRetireMs{60000};

namespace {

// Taking a reference from a global pointer happens under this lock, so a pointer that is
// being cleared is never picked up after its last reference went. Never destroyed: detached
// workers may still use it while the process exits.
std::mutex &referenceLock()
{
    static std::mutex *lock = new std::mutex;
    return *lock;
}

// Worker routines still running; the clean-up waits (bounded) for them to end. Never
// destroyed, for the same reason as the reference lock.
struct WorkersAlive {
    std::mutex lock;
    std::condition_variable changed;
    int count = 0;
};

WorkersAlive &workersAlive()
{
    static WorkersAlive *alive = new WorkersAlive;
    return *alive;
}

void workerStarted()
{
    std::lock_guard<std::mutex> g(workersAlive().lock);
    ++workersAlive().count;
}

void workerEnded()
{
    WorkersAlive &a = workersAlive();
    std::lock_guard<std::mutex> g(a.lock);
    if (--a.count == 0)
        a.changed.notify_all();
}

// The pool log: the file path (empty when off) and the lock that orders the lines of every
// thread. Freed by whoever drops the last reference (the global pointer holds one).
struct PoolLog {
    OrvaneCritSec lock;
    orvane::StringBuffer path;
    std::atomic<bool> on{false};
    std::atomic<int32_t> refs{1};
};
std::atomic<PoolLog *> g_poolLog{nullptr};

PoolLog *acquirePoolLog()
{
    std::lock_guard<std::mutex> g(referenceLock());
    PoolLog *l = g_poolLog.load();
    if (l)
        l->refs.fetch_add(1);
    return l;
}

void releasePoolLog(PoolLog *l)
{
    if (l && l->refs.fetch_sub(1) == 1)
        delete l;
}

struct PoolLogRef {
    PoolLog *log = acquirePoolLog();
    ~PoolLogRef() { releasePoolLog(log); }
};

// Local time as 2024-05-01T13:45:12.123: the ISO 8601 form with milliseconds and zone offset,
// the offset cut off.
void appendPoolTime(orvane::StringBuffer &out)
{
    OrvaneSysTime now;
    now.getCurrentLocal();
    orvane::StringBuffer text;
    now.getIso8601String(true, true, text, true);
    if (text.countChar('-') > 2)
        text.chopAtLastChar('-');
    if (text.containsChar('+'))
        text.chopAtLastChar('+');
    out.appendSb(text);
}

// index 0 writes the "ThreadPool" form, otherwise the "Thread N" form.
void writePoolLine(int index, const char *text, const char *extra)
{
    if (!text)
        return;
    if (!g_poolLog.load())
        return;
    PoolLogRef ref;
    if (!ref.log || !ref.log->on)
        return;
    CritSecExitor cs(&ref.log->lock);
    const orvane::StringBuffer *path = &ref.log->path;
    if (path->length() == 0)
        return;
    orvane::StringBuffer line;
    appendPoolTime(line);
    if (index == 0) {
        line.append(" ThreadPool: ");
    } else {
        line.append(" Thread ");
        line.appendInt(index);
        line.append(": ");
    }
    line.append(text);
    if (extra) {
        line.append(" (");
        line.append(extra);
        line.append(")");
    }
    line.appendChar('\n');
    // The file is opened and closed for every line so the log survives a crash.
    if (std::FILE *f = fopenCodePageRetry(path->getString(), "a")) {
        std::fwrite(line.getString(), 1, line.length(), f);
        std::fclose(f);
    }
}

void nameValueLine(int index, const char *name, const char *value, const char *extra)
{
    if (!name || !value)
        return;
    orvane::StringBuffer text;
    text.append3(name, ": ", value);
    writePoolLine(index, text.getString(), extra);
}

void numberLine(int index, const char *name, int64_t value, const char *extra)
{
    orvane::StringBuffer text;
    text.append2(name, ": ");
    text.appendInt64(value);
    writePoolLine(index, text.getString(), extra);
}

bool poolLogOn()
{
    if (!g_poolLog.load())
        return false;
    PoolLogRef ref;
    return ref.log && ref.log->on;
}

void givePoolGreenLight(LogBase &log)
{
    PoolRef pool;
    if (pool && pool->m_semaphore)
        pool->m_semaphore->giveGreenLight(log);
}

// Clears the global pointer (when it still names the pool) and returns whether it did.
bool detachPool(_ovThreadPool *pool)
{
    std::lock_guard<std::mutex> g(referenceLock());
    _ovThreadPool *expected = pool;
    return g_threadPool.compare_exchange_strong(expected, nullptr);
}

}  // namespace

_ovThreadPool *_ovThreadPool::acquireCurrent()
{
    std::lock_guard<std::mutex> g(referenceLock());
    _ovThreadPool *p = g_threadPool.load();
    if (p)
        p->m_refs.fetch_add(1);
    return p;
}

void _ovThreadPool::release()
{
    if (m_refs.fetch_sub(1) == 1)
        delete this;
}

void poolLogLine(const char *text) { writePoolLine(0, text, nullptr); }
void poolLogLineExtra(const char *text, const char *extra) { writePoolLine(0, text, extra); }
void poolLogThreadLine(int index, const char *text) { writePoolLine(index, text, nullptr); }
void poolLogThreadLineExtra(int index, const char *text, const char *extra) { writePoolLine(index, text, extra); }
void poolLogNameValue(const char *name, const char *value) { nameValueLine(0, name, value, nullptr); }
void poolLogNumber(const char *name, int64_t value) { numberLine(0, name, value, nullptr); }

void setThreadPoolLogFile(const char *pathUtf8)
{
    {
        std::lock_guard<std::mutex> g(referenceLock());
        if (!g_poolLog.load()) {
            PoolLog *fresh = new (std::nothrow) PoolLog();
            if (!fresh)
                return;
            g_poolLog.store(fresh);
        }
    }
    PoolLogRef ref;
    if (!ref.log)
        return;
    CritSecExitor cs(&ref.log->lock);
    ref.log->path.clear();
    const bool on = pathUtf8 && *pathUtf8 && ref.log->path.append(pathUtf8);
    ref.log->on = on;
}

// ---------------------------------------------------------------- _ovThreadPoolLogFile

bool _ovThreadPoolLogFile::logError(const char *text)
{
    nameValueLine(0, "Error", text, nullptr);
    return true;
}
bool _ovThreadPoolLogFile::logInfo(const char *text)
{
    nameValueLine(0, "Info", text, nullptr);
    return true;
}
bool _ovThreadPoolLogFile::logRawText(const char *text)
{
    nameValueLine(0, "Xml", text, nullptr);
    return true;
}
bool _ovThreadPoolLogFile::logData(const char *name, const char *value)
{
    nameValueLine(0, name, value, nullptr);
    return true;
}

// ---------------------------------------------------------------- _ovSemaphore

_ovSemaphore::~_ovSemaphore()
{
    delete m_handle;
    m_handle = nullptr;
    clearTag(m_tag);
}

_ovSemaphore *_ovSemaphore::createSemaphore(int initialCount, LogBase &log)
{
    _ovSemaphore *s = new (std::nothrow) _ovSemaphore();
    if (s) {
        s->m_handle = new (std::nothrow) PlatformSemaphore(initialCount ? 1 : 0, 500);
        s->m_count = initialCount ? 1 : 0;
        if (s->m_handle)
            return s;
        delete s;
    }
    log.logLastWindowsError();
    log.logError("Failed to create semaphore.");
    return nullptr;
}

bool _ovSemaphore::giveGreenLight(LogBase &log)
{
    if (m_tag != kSemaphoreTag)
        return false;
    // At most nine green lights are ever pending.
    int32_t c = m_count.load();
    do {
        if (c > 8)
            return true;
    } while (!m_count.compare_exchange_weak(c, c + 1));
    if (!m_handle) {
        --m_count;
        log.logError("No semaphore.");
        return false;
    }
    if (!m_handle->release()) {
        --m_count;
        log.logLastWindowsError();
        log.logError("Release semaphore failed.");
        return false;
    }
    return true;
}

bool _ovSemaphore::waitForGreenLight(uint32_t timeoutMs, bool &timedOut, LogBase &log)
{
    if (m_tag != kSemaphoreTag)
        return false;
    timedOut = false;
    if (!m_handle) {
        log.logError("No semaphore.");
        return false;
    }
    switch (m_handle->wait(timeoutMs)) {
    case PlatformWaitResult::Signaled: --m_count; return true;
    case PlatformWaitResult::TimedOut: timedOut = true; return false;
    default:
        log.logDataInt("dwWaitResult", -1);
        log.logLastWindowsError();
        log.logError("Wait on semaphore failed.");
        return false;
    }
}

// ---------------------------------------------------------------- _ovThread

_ovThread *_ovThread::createNew(int index)
{
    _ovThread *t = new (std::nothrow) _ovThread();
    if (!t)
        return nullptr;
    t->incRefCount();
    t->m_index = index;
    t->line("New thread.");
    t->m_semaphore = _ovSemaphore::createSemaphore(0, t->m_log);
    return t;
}

_ovThread::~_ovThread()
{
    if (m_threadTag == kPoolThreadTag) {
        m_state = kThreadDestroying;
        delete m_semaphore;
        m_semaphore = nullptr;
        ClsTask *task = m_currentTask.exchange(nullptr);
        if (task && task->isValidTask())
            task->decRefCount();
        clearTag(m_threadTag);
    }
}

void _ovThread::line(const char *text) { poolLogThreadLine(m_index, text); }

// A thread line that names the task's label.
void _ovThread::taskLine(const char *text, ClsTask *task)
{
    if (!poolLogOn())
        return;
    orvane::StringBuffer label;
    if (task)
        task->getLabelUtf8(label);
    poolLogThreadLineExtra(m_index, text, task ? label.getString() : nullptr);
}

bool _ovThread::giveGreenLight()
{
    if (m_threadTag != kPoolThreadTag)
        return false;
    if (!m_semaphore) {
        m_log.logError("No semaphore to give green light.");
        return false;
    }
    if (!m_semaphore->giveGreenLight(m_log)) {
        m_log.logError("Failed to give green light to worker thread.");
        return false;
    }
    return true;
}

void _ovThread::threadProc(void *arg)
{
    _ovThread *self = static_cast<_ovThread *>(arg);
    if (self && self->isValidThread()) {
        self->runLoop();
        self->decRefCount();  // the routine's own reference
    }
    workerEnded();
}

void _ovThread::runLoop()
{
    line("Thread loop starting...");
    m_started = true;
    if (!m_semaphore) {
        m_state = kThreadLoopEnded;
        return;
    }
    bool tellPool = false;  // a task just finished: the pool hands out the next waiting one
    while (!m_exitSignal) {
        if (!g_threadPool.load()) {
            line("The threadPool thread is gone...");
            m_exitSignal = true;
            break;
        }
        taskLine("Waiting for green light...", m_currentTask.load());
        m_state = kThreadWaiting;
        // Told only once this worker counts as idle, so the hand-out it triggers can choose it
        // even when the pool already has its largest number of workers.
        if (tellPool) {
            tellPool = false;
            givePoolGreenLight(m_log);
        }
        bool timedOut = false;
        bool woke = m_semaphore->waitForGreenLight(1000, timedOut, m_log);
        m_state = kThreadAwake;
        if (!woke && !timedOut)
            m_exitSignal = true;

        ClsTask *task = m_currentTask.load();
        if (m_exitSignal) {
            taskLine("Noticed exit-thread signal.", task);
            task = m_currentTask.exchange(nullptr);
            if (task && task->isValidTask()) {
                taskLine("Canceled task because thread has been told to exit.", task);
                task->setStatus("canceled", kTaskCanceled);
            }
            if (task)
                task->decRefCount();
            break;
        }
        if (!woke)
            continue;  // timed out: wait again
        if (!task) {
            line("Received green light, but there is nothing to do...");
            continue;
        }

        if (task->isValidTask() && task->m_status.load() == kTaskQueued && !task->m_canceled) {
            taskLine("Calling task function...", task);
            m_state = kThreadRunningTask;
            task->callTaskFunction(nullptr);
            if (poolLogOn()) {
                orvane::StringBuffer word;
                task->getStatusWordUtf8(word);
                nameValueLine(0, "taskStatus", word.getString(), nullptr);
            }
            // The status word was read before the release: the task may be gone afterwards.
            m_currentTask = nullptr;
            task->decRefCount();
            m_lastDoneTick = platformTickCountMs();
            if (m_exitSignal) {
                line("Noticed exit-thread signal.");
                break;
            }
            m_state = kThreadAwake;
            tellPool = true;
        } else {
            if (poolLogOn()) {
                orvane::StringBuffer word;
                if (task->isValidTask())
                    task->getStatusWordUtf8(word);
                nameValueLine(0, "cannotRunTaskInState", word.getString(), nullptr);
            }
            if (task->isValidTask() && task->m_canceled && task->m_status.load() != kTaskCanceled)
                task->setStatus("canceled", kTaskCanceled);
            m_currentTask = nullptr;
            task->decRefCount();
        }
    }
    m_state = kThreadLoopEnded;
    line("Exiting thread procedure.");
    m_exited = true;
}

// ---------------------------------------------------------------- _ovThreadPool

_ovThreadPool *_ovThreadPool::createNew(LogBase &log)
{
    _ovThreadPool *p = new (std::nothrow) _ovThreadPool();
    if (!p)
        return nullptr;
    p->m_semaphore = _ovSemaphore::createSemaphore(0, log);
    if (!p->m_semaphore) {
        delete p;
        return nullptr;
    }
    return p;
}

_ovThreadPool::~_ovThreadPool()
{
    if (m_poolTag == kThreadPoolTag) {
        delete m_semaphore;
        m_semaphore = nullptr;
        m_threads.removeAll();
        m_waiting.removeAll();
        clearTag(m_poolTag);
    }
}

int _ovThreadPool::numThreads()
{
    CritSecExitor cs(this);
    return m_threads.getSize();
}

int _ovThreadPool::numWaitingTasks()
{
    CritSecExitor cs(this);
    return m_waiting.getSize();
}

bool _ovThreadPool::queueTask(ClsTask *task, LogBase &log)
{
    if (!isValidPool() || !task || !task->isValidTask())
        return false;
    if (!m_semaphore) {
        log.logError("No semaphore for queueing task on thread pool.");
        return false;
    }
    CritSecExitor cs(this);
    task->incRefCount();  // the waiting list's reference
    if (!m_waiting.appendRefObject(task)) {
        task->decRefCount();
        return false;
    }
    task->setStatus("queued", kTaskQueued);
    if (!m_semaphore->giveGreenLight(log)) {
        log.logError("Failed to give the green light to the thread pool thread.");
        return false;
    }
    return true;
}

void _ovThreadPool::dispatcherProc(void *arg)
{
    _ovThreadPool *pool = static_cast<_ovThreadPool *>(arg);
    g_dispatcherRunning = true;
    if (pool) {
        pool->dispatcherLoop();
        pool->release();  // the dispatcher's reference
    }
    g_dispatcherRunning = false;
}

void _ovThreadPool::dispatcherLoop()
{
    poolLogLine("---- Starting threadPool thread ----");
    poolLogNumber("threadPoolSize", g_threadPoolSize.load());
    if (!m_semaphore) {
        poolLogLine("Error: No semaphore.");
        return;
    }
    bool sawTimeout = false;
    while (!m_shutdown) {
        if (!sawTimeout)
            poolLogLine("waiting for green light...");
        bool timedOut = false;
        bool lit = m_semaphore->waitForGreenLight(1000, timedOut, m_log);
        if (!lit) {
            if (timedOut) {
                sawTimeout = true;
                if (m_shutdown) {
                    poolLogLine("noticed shutdown signal...");
                    break;
                }
                continue;
            }
            poolLogLine("failed to wait for green light...");
            break;
        }
        if (m_shutdown) {
            poolLogLine("noticed shutdown signal...");
            break;
        }
        bool handedOut = false;
        if (!handleNewWork(handedOut)) {
            poolLogLine("error returned from handling new work...");
            break;
        }
        if (handedOut)
            retireOneIdleThread();
    }

    poolLogLine("---- Exiting threadPool thread ----");
    if (isValidPool()) {
        bool expected = false;
        if (g_threadPoolDestroying.compare_exchange_strong(expected, true)) {
            if (detachPool(this)) {
                shutdown(m_log);
                release();  // the global pointer's reference
            }
            g_threadPoolDestroying = false;
        }
    }
    g_threadPoolStarted = false;
    g_threadPoolStarting = false;
}

void _ovThreadPool::retireOneIdleThread()
{
    CritSecExitor cs(this);
    for (int i = m_threads.getSize() - 1; i >= 0; --i) {
        auto *t = static_cast<_ovThread *>(m_threads.elementAt(i));
        if (t && t->isBusy())
            continue;
        if (!t)
            return;
        uint32_t last = t->m_lastDoneTick.load();
        uint32_t now = platformTickCountMs();
        // Differences in unsigned 32-bit arithmetic survive the wrap of the tick count.
        if (last != 0 && now - last > g_threadPoolIdleRetireMs.load() && m_threads.getSize() > kThreadPoolKeepThreads) {
            poolLogLine("Stopping a thread that has been idle for too long...");
            t->m_exitSignal = true;
            t->giveGreenLight();
            poolLogNumber("numThreadsLeft", m_threads.getSize() - 1);
            RefCountedObject *removed = m_threads.removeRefAt(i);
            if (removed)
                removed->decRefCount();
        }
        return;
    }
}

bool _ovThreadPool::handleNewWork(bool &handedOut)
{
    _ovThread *worker = nullptr;
    {
        CritSecExitor cs(this);
        int n = m_threads.getSize();
        for (int i = 0; i < n; ++i) {
            auto *t = static_cast<_ovThread *>(m_threads.elementAt(i));
            if (t && t->isValidThread() && t->m_state.load() == kThreadWaiting && !t->m_currentTask.load()) {
                worker = t;
                poolLogLine("found idle thread.");
                break;
            }
        }
        if (!worker) {
            if (n >= g_threadPoolSize.load()) {
                poolLogLine("max number of thread already running.");
                poolLogNumber("threadPoolSize", g_threadPoolSize.load());
                return true;
            }
            poolLogLine("Creating worker thread...");
            _ovThread *t = _ovThread::createNew(m_nextThreadIndex++);
            if (!t) {
                poolLogLine("Failed to create worker thread object.");
                poolLogLine("failed to create worker thread.");
                return false;
            }
            t->incRefCount();  // the routine's reference
            workerStarted();
            if (!platformStartThread(&_ovThread::threadProc, t)) {
                workerEnded();
                poolLogLine("Failed to start worker thread.");
                t->decRefCount();
                t->decRefCount();
                poolLogLine("Waiting for worker thread to start...");
                poolLogLine("Worker thread did not start.");
                poolLogLine("failed to create worker thread.");
                return false;
            }
            poolLogLine("Waiting for worker thread to start...");
            for (int i = 0; i < 1000 && !t->m_started; ++i)
                platformSleepMs(1);
            poolLogLine(t->m_started ? "Worker thread started." : "Worker thread did not start.");
            if (!m_threads.appendRefObject(t)) {
                t->m_exitSignal = true;
                t->giveGreenLight();
                t->decRefCount();
                return false;
            }
            worker = t;
        }
    }

    CritSecExitor cs(this);
    auto *task = static_cast<ClsTask *>(m_waiting.removeRefAt(0));
    if (!task) {
        poolLogLine("No waiting tasks, nothing to do.");
        return true;
    }
    if (!task->isValidTask()) {
        poolLogLine("Internal error: invalid task object.");
        return false;
    }
    if (task->m_canceled) {
        poolLogLine("Task is already canceled, discarding it.");
        task->decRefCount();
        return true;
    }
    poolLogLine("Starting a new task...");
    if (!worker->isValidThread() || !worker->m_semaphore) {
        poolLogLine("Failed to start task.");
        task->decRefCount();
        return false;
    }
    worker->m_currentTask = task;  // the reference passes to the worker
    if (!worker->m_semaphore->giveGreenLight(worker->m_log)) {
        worker->m_log.logError("Failed to give green light.");
        poolLogLine("Failed to start task.");
        return false;
    }
    handedOut = true;
    return true;
}

void _ovThreadPool::shutdown(LogBase &log)
{
    // Waiting tasks are taken out under the pool lock but get their final status after it is
    // released: Run holds a task's lock while it waits for the pool lock, so the pool lock must
    // never wait for a task's lock.
    ExtPtrArrayRc canceled;
    bool fast;
    {
        CritSecExitor cs(this);
        poolLogLine("Shutting down thread pool...");
        poolLogNumber("numExistingThreads", m_threads.getSize());
        int n = m_threads.getSize();
        for (int i = 0; i < n; ++i) {
            auto *t = static_cast<_ovThread *>(m_threads.elementAt(i));
            if (t) {
                t->m_exitSignal = true;
                t->giveGreenLight();
            }
        }
        fast = log.m_options.containsSubstring("FastFinalize");
        poolLogLine("Waiting for existing tasks to finish...");
        poolLogNumber("numExistingThreads", n);
        uint32_t start = platformTickCountMs();
        bool gaveUp = false;
        for (int i = n - 1; i >= 0 && !gaveUp; --i) {
            auto *t = static_cast<_ovThread *>(m_threads.elementAt(i));
            poolLogNumber("threadIndex", t ? t->m_index : 0);
            poolLogNumber("threadState", t ? t->m_state.load() : 0);
            while (t && t->isBusy()) {
                if (platformTickCountMs() - start > 30000) {
                    gaveUp = true;
                    break;
                }
                platformSleepMs(fast ? 5 : 50);
            }
        }
        // Threads still running keep their own reference and end by themselves.
        m_threads.removeAll();
        if (m_waiting.getSize() > 0) {
            poolLogLine("Canceling waiting tasks...");
            poolLogNumber("numWaitingTasks", m_waiting.getSize());
            while (m_waiting.getSize() > 0) {
                auto *task = static_cast<ClsTask *>(m_waiting.removeRefAt(0));
                if (!task)
                    continue;
                if (task->isValidTask())
                    task->m_canceled = true;
                if (!canceled.appendRefObject(task))
                    task->decRefCount();
            }
        }
    }
    while (canceled.getSize() > 0) {
        auto *task = static_cast<ClsTask *>(canceled.removeRefAt(0));
        if (!task)
            continue;
        if (task->isValidTask())
            task->setStatus("canceled", kTaskCanceled);
        task->decRefCount();
    }
    if (!fast)
        platformSleepMs(10);
    poolLogLine("Thread pool shutdown complete.");
    m_shutdownDone = true;
}

// ---------------------------------------------------------------- start-up and finalization

_ovThreadPool *startupThreadPool(LogBase &log)
{
    for (;;) {
        if (_ovThreadPool *p = g_threadPool.load())
            return p;
        if (g_threadPoolStarted && !g_threadPoolStarting) {
            log.logError("The thread pool must be in the pristine state to be created.");
            return nullptr;
        }
        if (g_threadPoolStarting) {
            for (int i = 0; i < 201; ++i) {
                platformSleepMs(5);
                if (!g_threadPoolStarting)
                    return g_threadPool.load();
            }
            log.logError("Gave up waiting for another thread to finish initializing the threadPool thread.");
            return nullptr;
        }
        if (g_threadPoolFinalizing || g_threadPoolDestroying || g_dispatcherRunning) {
            log.logError("The thread pool must be in the pristine state to be created.");
            return nullptr;
        }
        // Only one caller may create the pool; a caller that loses the race waits for it.
        bool expected = false;
        if (g_threadPoolStarting.compare_exchange_strong(expected, true))
            break;
    }

    _ovThreadPool *pool = _ovThreadPool::createNew(log);
    if (!pool) {
        g_threadPoolStarting = false;
        return nullptr;
    }
    g_threadPool.store(pool);
    bool ok;
    {
        LogContextExitor ctx(log, "startupThreadPool");
        // The dispatcher counts as running from its start, so a clean-up never misses it.
        g_dispatcherRunning = true;
        pool->m_refs.fetch_add(1);  // the dispatcher's
        ok = platformStartThread(&_ovThreadPool::dispatcherProc, pool);
        if (!ok) {
            pool->m_refs.fetch_sub(1);
            g_dispatcherRunning = false;
            log.logLastWindowsError();
        }
    }
    if (ok) {
        g_threadPoolStarted = true;
        g_threadPoolStarting = false;
        return pool;
    }
    if (detachPool(pool))
        pool->release();
    g_threadPoolStarted = false;
    g_threadPoolStarting = false;
    log.logError("Failed to start threadPool thread.");
    return nullptr;
}

void finalizeThreadPool(bool fast)
{
    if (!g_threadPool.load() && !g_threadPoolStarted && !g_threadPoolStarting && !g_threadPoolFinalizing &&
        !g_threadPoolDestroying && !g_dispatcherRunning)
        return;
    g_threadPoolFinalizing = true;

    bool hadPool = false;
    {
        PoolRef pool;
        if (pool) {
            pool->m_shutdown = true;
            hadPool = true;
        }
    }
    for (int i = 0; hadPool && i < 1100 && g_dispatcherRunning; ++i)
        platformSleepMs(fast ? 3 : 30);
    bool expected = false;
    if (g_threadPoolDestroying.compare_exchange_strong(expected, true)) {
        // A thread that still holds the pool frees it when it lets go.
        _ovThreadPool *pool = _ovThreadPool::acquireCurrent();
        if (pool && detachPool(pool)) {
            LogNull quiet;
            pool->shutdown(quiet);
            pool->release();  // the global pointer's reference
        }
        if (pool)
            pool->release();
        g_threadPoolDestroying = false;
    }

    PoolLog *poolLog;
    {
        std::lock_guard<std::mutex> g(referenceLock());
        poolLog = g_poolLog.exchange(nullptr);
    }
    if (poolLog) {
        // Workers of the torn-down pool end on their own within one wait; their last lines
        // still reach the file. A worker later than that finds the log detached.
        {
            WorkersAlive &a = workersAlive();
            std::unique_lock<std::mutex> g(a.lock);
            a.changed.wait_for(g, std::chrono::milliseconds(fast ? 3300 : 33000), [&a] { return a.count == 0; });
        }
        {
            CritSecExitor cs(&poolLog->lock);
            poolLog->on = false;
        }
        releasePoolLog(poolLog);
    }
    g_threadPoolFinalizing = false;
}
