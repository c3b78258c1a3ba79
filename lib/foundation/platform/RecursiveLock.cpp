// Host recursive lock behind OrvaneCritSec, over the standard library's recursive mutex.
#include "foundation/platform/RecursiveLock.h"

void PlatformRecursiveLock::initialize()
{
    if (!m_mutex)
        m_mutex.emplace();
}

void PlatformRecursiveLock::destroy() { m_mutex.reset(); }

void PlatformRecursiveLock::enter()
{
    if (!m_mutex)
        return;
    m_mutex->lock();
    if (m_depth++ == 0)
        m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

void PlatformRecursiveLock::leave()
{
    if (!m_mutex || !heldByThisThread())
        return;
    if (--m_depth == 0)
        m_owner.store(std::thread::id(), std::memory_order_relaxed);
    m_mutex->unlock();
}

bool PlatformRecursiveLock::heldByThisThread() const
{
    return m_owner.load(std::memory_order_relaxed) == std::this_thread::get_id();
}
