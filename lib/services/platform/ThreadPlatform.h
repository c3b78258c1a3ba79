// Threads, counting semaphores and sleeps of the host, behind the narrow interface the thread
// pool needs. Threads are detached at start: nothing ever joins them, they end by themselves.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>

using PlatformThreadProc = void (*)(void *arg);

// Starts proc(arg) on a new detached thread; false when the thread cannot be created.
bool platformStartThread(PlatformThreadProc proc, void *arg);

void platformSleepMs(uint32_t ms);

enum class PlatformWaitResult { Signaled, TimedOut, Failed };

// A counting semaphore with a maximum count.
class PlatformSemaphore {
public:
    PlatformSemaphore(int32_t initialCount, int32_t maxCount);
    PlatformSemaphore(const PlatformSemaphore &) = delete;
    PlatformSemaphore &operator=(const PlatformSemaphore &) = delete;

    // Adds one to the count; false when that would exceed the maximum.
    bool release();
    // Takes one from the count, waiting up to timeoutMs for it to become positive.
    PlatformWaitResult wait(uint32_t timeoutMs);

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int32_t m_count;
    int32_t m_max;
};

// A manual-reset event: once set it stays set, and every present and later wait returns at once.
class PlatformEvent {
public:
    PlatformEvent() = default;
    PlatformEvent(const PlatformEvent &) = delete;
    PlatformEvent &operator=(const PlatformEvent &) = delete;

    void set();
    bool isSet();
    // True when the event is set within timeoutMs.
    bool wait(uint32_t timeoutMs);

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_set = false;
};
