// The process-wide thread pool: a dispatcher thread hands queued tasks to worker threads
// (at most threadPoolSize), grows a worker when none is idle, retires long-idle workers, and
// is torn down by the library-wide clean-up or when its dispatcher stops. Optional pool log.
#pragma once
#include <atomic>
#include <cstdint>

#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/OrvaneCritSec.h"
#include "foundation/RefCountedObject.h"
#include "services/platform/ThreadPlatform.h"

class ClsTask;
class _ovThreadPool;

constexpr uint32_t kThreadPoolTag = 0xDEFE2276;
constexpr uint32_t kPoolThreadTag = 0x9105D3BB;
constexpr uint32_t kSemaphoreTag = 0x57CBF2E1;

// Process-wide pool state. These are read by other threads without a lock, hence atomics.
extern std::atomic<_ovThreadPool *> g_threadPool;
extern std::atomic<bool> g_threadPoolStarted;
extern std::atomic<bool> g_threadPoolStarting;
// Set while the library-wide clean-up finalizes the pool; asynchronous calls stop on it.
extern std::atomic<bool> g_threadPoolFinalizing;
extern std::atomic<bool> g_threadPoolDestroying;
extern std::atomic<bool> g_dispatcherRunning;
extern std::atomic<int32_t> g_threadPoolSize;  // 100
// Idle time after which a worker beyond the tenth is retired; 60,000 ms unless changed.
extern std::atomic<uint32_t> g_threadPoolIdleRetireMs;
constexpr int kThreadPoolKeepThreads = 10;

// Turns the pool log on (a UTF-8 file path) or off (null or empty).
void setThreadPoolLogFile(const char *pathUtf8);

// A counting semaphore that keeps at most nine green lights pending.
class _ovSemaphore {
public:
    ~_ovSemaphore();
    // Initial count 0 or 1, maximum 500; null (logged) when it cannot be made.
    static _ovSemaphore *createSemaphore(int initialCount, LogBase &log);
    bool giveGreenLight(LogBase &log);
    bool waitForGreenLight(uint32_t timeoutMs, bool &timedOut, LogBase &log);

    uint32_t m_tag = kSemaphoreTag;
    PlatformSemaphore *m_handle = nullptr;
    std::atomic<int32_t> m_count{0};  // releases minus successful waits

private:
    _ovSemaphore() = default;
};

// The log of the pool and of each worker: every line goes to the pool log file.
class _ovThreadPoolLogFile : public LogBase {
public:
    _ovThreadPoolLogFile() = default;
    ~_ovThreadPoolLogFile() override = default;
    bool logError(const char *text) override;
    bool logInfo(const char *text) override;
    bool logRawText(const char *text) override;
    bool logData(const char *name, const char *value) override;
};

enum PoolThreadState : int32_t {
    kThreadConstructed = 0,
    kThreadLoopEnded = 1,
    kThreadDestroying = 2,
    kThreadRunningTask = 3,
    kThreadWaiting = 4,
    kThreadAwake = 5,
};

class _ovThread : public RefCountedObject {
public:
    // Count 1 (the pool's reference); null when memory runs out.
    static _ovThread *createNew(int index);
    ~_ovThread() override;

    bool isValidThread() const { return m_threadTag == kPoolThreadTag; }
    bool isBusy() const { return isValidThread() && m_currentTask.load() != nullptr; }
    bool giveGreenLight();

    uint32_t m_threadTag = kPoolThreadTag;
    _ovThreadPoolLogFile m_log;
    std::atomic<ClsTask *> m_currentTask{nullptr};  // one reference while set
    _ovSemaphore *m_semaphore = nullptr;
    int32_t m_index = 0;
    std::atomic<bool> m_exitSignal{false};
    std::atomic<bool> m_exited{false};
    std::atomic<bool> m_started{false};
    std::atomic<uint32_t> m_lastDoneTick{0};
    std::atomic<int32_t> m_state{kThreadConstructed};

    // The worker's thread routine; arg is the thread object with one reference for the routine.
    static void threadProc(void *arg);

private:
    _ovThread() = default;
    void runLoop();
    void line(const char *text);
    void taskLine(const char *text, ClsTask *task);
};

class _ovThreadPool : public OrvaneCritSec {
public:
    ~_ovThreadPool() override;

    bool queueTask(ClsTask *task, LogBase &log);
    // Stops every worker and cancels the waiting tasks; the caller deletes the pool afterwards.
    void shutdown(LogBase &log);

    bool isValidPool() const { return m_poolTag == kThreadPoolTag; }
    int numThreads();
    int numWaitingTasks();

    uint32_t m_poolTag = kThreadPoolTag;
    _ovSemaphore *m_semaphore = nullptr;
    std::atomic<bool> m_shutdown{false};
    std::atomic<bool> m_shutdownDone{false};
    int32_t m_nextThreadIndex = 1;
    ExtPtrArrayRc m_threads;  // _ovThread
    ExtPtrArrayRc m_waiting;  // ClsTask, first in first out
    _ovThreadPoolLogFile m_log;

    static _ovThreadPool *createNew(LogBase &log);
    static void dispatcherProc(void *arg);

    // A reference to the current pool, null when there is none. The global pointer and the
    // dispatcher hold one each; whoever drops the last one deletes the pool.
    static _ovThreadPool *acquireCurrent();
    void release();

private:
    friend _ovThreadPool *startupThreadPool(LogBase &log);
    _ovThreadPool() = default;
    std::atomic<int32_t> m_refs{1};
    void dispatcherLoop();
    bool handleNewWork(bool &handedOut);
    void retireOneIdleThread();
};

// Holds a reference to the current pool for its lifetime.
class PoolRef {
public:
    PoolRef() : m_pool(_ovThreadPool::acquireCurrent()) {}
    ~PoolRef()
    {
        if (m_pool)
            m_pool->release();
    }
    PoolRef(const PoolRef &) = delete;
    PoolRef &operator=(const PoolRef &) = delete;
    explicit operator bool() const { return m_pool != nullptr; }
    _ovThreadPool *operator->() const { return m_pool; }

private:
    _ovThreadPool *m_pool;
};

// The pool, created on first use; null (logged) when it cannot be created now.
_ovThreadPool *startupThreadPool(LogBase &log);
// The pool's part of the library-wide clean-up.
void finalizeThreadPool(bool fast);

// Pool log lines (nothing unless the pool log is on).
void poolLogLine(const char *text);
void poolLogLineExtra(const char *text, const char *extra);
void poolLogThreadLine(int index, const char *text);
void poolLogThreadLineExtra(int index, const char *text, const char *extra);
void poolLogNameValue(const char *name, const char *value);
void poolLogNumber(const char *name, int64_t value);
