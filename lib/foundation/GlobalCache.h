// Creation and shutdown of a process-wide cache guarded by one lock. The lock is published
// already held by its creator, so a thread that sees it and locks it finds the contents
// built; shutdown runs once and leaves no lock behind. Usage (state holds the two atomics):
//   globalCacheInit(s.finalized, s.lock, [&] { s.map = _ovHashMap::createNew(100); });
//   globalCacheFinalize(s.finalized, s.lock, [&] { delete s.map; s.map = nullptr; });
#pragma once
#include <atomic>

#include "foundation/OrvaneCritSec.h"

// Creates the lock and runs build() under it, unless the cache was finalized or created
// already. False when nothing was built by this call.
template <class Build>
bool globalCacheInit(std::atomic<bool> &finalized, std::atomic<OrvaneCritSec *> &lock, Build build)
{
    if (finalized.load() || lock.load())
        return false;
    OrvaneCritSec *fresh = OrvaneCritSec::createNew();
    if (!fresh)
        return false;
    fresh->enterCriticalSection();
    OrvaneCritSec *expected = nullptr;
    if (!lock.compare_exchange_strong(expected, fresh)) {
        fresh->leaveCriticalSection();
        delete fresh;  // another thread created it first
        return false;
    }
    build();
    fresh->leaveCriticalSection();
    return true;
}

// Once: marks the cache finalized, runs release() under the lock, then removes and deletes
// the lock. Nothing when the cache was never created or is finalized already.
template <class Release>
void globalCacheFinalize(std::atomic<bool> &finalized, std::atomic<OrvaneCritSec *> &lock, Release release)
{
    OrvaneCritSec *held = lock.load();
    bool expected = false;
    if (!held || !finalized.compare_exchange_strong(expected, true))
        return;
    held->enterCriticalSection();
    release();
    held->leaveCriticalSection();
    lock.store(nullptr);
    delete held;
}
