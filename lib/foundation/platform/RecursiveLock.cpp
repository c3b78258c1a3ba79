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
    if (m_mutex)
        m_mutex->lock();
}

void PlatformRecursiveLock::leave()
{
    if (m_mutex)
        m_mutex->unlock();
}
