// Creation and finalization of the two process-wide certificate caches.
#include "pki/CertCache.h"

#include "services/platform/ThreadPlatform.h"

namespace {

void initCache(CertCacheState &s)
{
    if (s.finalized || s.created)
        return;
    bool expected = false;
    if (!s.creating.compare_exchange_strong(expected, true)) {
        // Another thread is creating it: wait about a second at most.
        for (int i = 0; i < 200 && s.creating; ++i)
            platformSleepMs(5);
        return;
    }
    OrvaneCritSec *lock = OrvaneCritSec::createNew();
    if (!lock) {
        s.creating = false;
        return;
    }
    s.lock.store(lock);
    {
        CritSecExitor cs(lock);
        s.dnSet = _ovHashMap::createNew(400);
        s.entries = ExtPtrArray::createNew();
        if (s.entries)
            s.entries->m_ownsObjects = true;
        s.created = true;
    }
    s.creating = false;
}

void finalizeCache(CertCacheState &s)
{
    OrvaneCritSec *lock = s.lock.load();
    if (s.finalized || !lock)
        return;
    s.finalized = true;
    lock->enterCriticalSection();
    delete s.entries;
    s.entries = nullptr;
    delete s.dnSet;
    s.dnSet = nullptr;
    lock->leaveCriticalSection();
    s.lock.store(nullptr);
    delete lock;
}

}  // namespace

CertCacheState &certCacheState()
{
    static CertCacheState state;
    return state;
}

CertCacheState &certCache2State()
{
    static CertCacheState state;
    return state;
}

void certCacheInit() { initCache(certCacheState()); }
void certCache2Init() { initCache(certCache2State()); }
void certCacheFinalize() { finalizeCache(certCacheState()); }
void certCache2Finalize() { finalizeCache(certCache2State()); }
