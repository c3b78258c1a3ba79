// Creation and finalization of the random generator's lock.
#include "crypto/random/RandomGeneratorLock.h"

#include "crypto/random/RandomSource.h"
#include "foundation/LogBase.h"

std::atomic<OrvaneCritSec *> g_randomGeneratorLock{nullptr};
std::atomic<bool> g_randomGeneratorFinalized{false};

OrvaneCritSec *randomGeneratorLock(LogBase &log, bool initialising)
{
    if (g_randomGeneratorFinalized) {
        log.logError(initialising ? "Random number generator already finalized." : "Already finalized.");
        log.logCleanupMemoryWarning(1);
        return nullptr;
    }
    OrvaneCritSec *lock = g_randomGeneratorLock.load();
    if (lock)
        return lock;
    OrvaneCritSec *fresh = OrvaneCritSec::createNew();
    if (!fresh)
        return nullptr;
    if (!g_randomGeneratorLock.compare_exchange_strong(lock, fresh)) {
        delete fresh;
        return lock;
    }
    return fresh;
}

void finalizeRandomGenerator()
{
    OrvaneCritSec *lock = g_randomGeneratorLock.load();
    if (g_randomGeneratorFinalized || !lock)
        return;
    g_randomGeneratorFinalized = true;
    // No holder is still inside once the lock has been entered and left.
    lock->enterCriticalSection();
    lock->leaveCriticalSection();
    g_randomGeneratorLock.store(nullptr);
    delete lock;
    wipeRandomSourceState();
}
