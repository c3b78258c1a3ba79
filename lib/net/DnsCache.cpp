// Creation and finalization of the process-wide host-name cache.
#include "net/DnsCache.h"

DnsCacheState &dnsCacheState()
{
    static DnsCacheState state;
    return state;
}

void dnsCacheInit()
{
    DnsCacheState &s = dnsCacheState();
    if (s.finalized || s.lock.load())
        return;
    OrvaneCritSec *lock = OrvaneCritSec::createNew();
    if (!lock)
        return;
    OrvaneCritSec *expected = nullptr;
    if (!s.lock.compare_exchange_strong(expected, lock)) {
        delete lock;   // another thread created it first
        return;
    }
    CritSecExitor cs(lock);
    s.current = _ovHashMap::createNew(1000);
    s.insertCount = 0;
    s.initialized = true;
}

void dnsCacheFinalize()
{
    DnsCacheState &s = dnsCacheState();
    OrvaneCritSec *lock = s.lock.load();
    if (s.finalized || !lock)
        return;
    s.finalized = true;
    lock->enterCriticalSection();
    delete s.current;
    s.current = nullptr;
    delete s.previous;
    s.previous = nullptr;
    lock->leaveCriticalSection();
    s.lock.store(nullptr);
    delete lock;
}
