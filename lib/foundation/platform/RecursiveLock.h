// Host recursive lock behind OrvaneCritSec. Kept apart so the object model never touches the
// system's threading headers directly; the lock may exist without its host section.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

class PlatformRecursiveLock {
public:
    PlatformRecursiveLock() = default;
    PlatformRecursiveLock(const PlatformRecursiveLock &) = delete;
    PlatformRecursiveLock &operator=(const PlatformRecursiveLock &) = delete;

    void initialize();  // creates the host section (no-op when it exists)
    void destroy();  // releases it; must not be held
    bool isInitialized() const { return m_mutex.has_value(); }
    void enter();  // blocks; the owning thread may enter again
    // Gives back one entry of the calling thread; a thread that holds nothing gives back nothing
    // (unlocking a mutex one does not hold is undefined).
    void leave();
    bool heldByThisThread() const;

private:
    std::optional<std::recursive_mutex> m_mutex;
    // Set by the holder on its first entry and cleared before its last release, so a thread
    // reads its own id here exactly while it holds the section; relaxed loads suffice for that.
    std::atomic<std::thread::id> m_owner{};
    uint32_t m_depth = 0;  // the holder's entries; touched only while holding
};
