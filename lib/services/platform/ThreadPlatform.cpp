// Host threads and semaphores over the C++ standard library.
#include "services/platform/ThreadPlatform.h"

#include <chrono>
#include <system_error>
#include <thread>

bool platformStartThread(PlatformThreadProc proc, void *arg)
{
    if (!proc)
        return false;
    try {
        std::thread(proc, arg).detach();
    } catch (const std::system_error &) {
        return false;
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

void platformSleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

PlatformSemaphore::PlatformSemaphore(int32_t initialCount, int32_t maxCount) : m_count(initialCount), m_max(maxCount) {}

bool PlatformSemaphore::release()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_count >= m_max)
            return false;
        ++m_count;
    }
    m_cv.notify_one();
    return true;
}

PlatformWaitResult PlatformSemaphore::wait(uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_count > 0; }))
        return PlatformWaitResult::TimedOut;
    --m_count;
    return PlatformWaitResult::Signaled;
}

void PlatformEvent::set()
{
    // Notified under the lock: a waiter that returns may free the event at once.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_set = true;
    m_cv.notify_all();
}

bool PlatformEvent::isSet()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_set;
}

bool PlatformEvent::wait(uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_set; });
}
