// The library's recursive lock and its scoped holders.
#include "foundation/OrvaneCritSec.h"
#include <new>

std::atomic<bool> g_singleThreaded{false};

static inline bool locksOff() { return g_singleThreaded.load(std::memory_order_relaxed); }

OrvaneCritSec::OrvaneCritSec() : m_lockTag(kCritSecTag)
{
    if (!locksOff())
        m_section.initialize();
}

OrvaneCritSec *OrvaneCritSec::createNew() { return new (std::nothrow) OrvaneCritSec(); }

bool OrvaneCritSec::enterCriticalSection()
{
    if (locksOff())
        return true;
    if (m_lockTag != kCritSecTag)
        return false;
    m_section.enter();
    return true;
}

void OrvaneCritSec::leaveCriticalSection()
{
    if (locksOff() || m_lockTag != kCritSecTag)
        return;
    m_section.leave();
}

OrvaneCritSec::~OrvaneCritSec()
{
    // With the switch on or a broken tag nothing is touched; the host section (if any) is
    // still released by its own destructor, so no system resource leaks.
    if (locksOff() || m_lockTag != kCritSecTag)
        return;
    // Entering first waits for a holder on another thread to finish.
    m_section.enter();
    clearTag(m_lockTag);
    m_section.leave();
    m_section.destroy();
    clearTag(m_lockTag);
}

CritSecExitor::CritSecExitor(OrvaneCritSec *lock) : m_exitorTag(kCritSecExitorTag), m_lock(lock)
{
    if (m_lock)
        m_lock->enterCriticalSection();
}

CritSecExitor::~CritSecExitor()
{
    if (m_exitorTag != kCritSecExitorTag)
        return;
    if (m_lock)
        m_lock->leaveCriticalSection();
    m_lock = nullptr;
    clearTag(m_exitorTag);
}

CritSecLeaver::CritSecLeaver(OrvaneCritSec &lock) : m_lock(lock), m_left(lock.isHeldByThisThread())
{
    if (m_left)
        m_lock.leaveCriticalSection();
}

CritSecLeaver::~CritSecLeaver()
{
    if (m_left)
        m_lock.enterCriticalSection();
}

OptThreadSafe::~OptThreadSafe()
{
    delete m_lock;
    m_lock = nullptr;
}
