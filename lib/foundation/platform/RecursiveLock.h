// Host recursive lock behind OrvaneCritSec. Kept apart so the object model never touches the
// system's threading headers directly; the lock may exist without its host section.
#pragma once
#include <mutex>
#include <optional>

class PlatformRecursiveLock {
public:
    PlatformRecursiveLock() = default;
    PlatformRecursiveLock(const PlatformRecursiveLock &) = delete;
    PlatformRecursiveLock &operator=(const PlatformRecursiveLock &) = delete;

    void initialize();  // creates the host section (no-op when it exists)
    void destroy();  // releases it; must not be held
    bool isInitialized() const { return m_mutex.has_value(); }
    void enter();  // blocks; the owning thread may enter again
    void leave();

private:
    std::optional<std::recursive_mutex> m_mutex;
};
