// The process-wide table of locked cache files.
#include <atomic>

#include "foundation/LogBase.h"
#include "foundation/OrvaneCritSec.h"
#include "foundation/_ovHashMap.h"
#include "http/client/ClsCache.h"
#include "services/platform/ThreadPlatform.h"

namespace {

std::atomic<bool> g_lockTableCreated{false};
std::atomic<bool> g_lockTableFinalized{false};
std::atomic<OrvaneCritSec *> g_lockTableLock{nullptr};
_ovHashMap *g_lockTable = nullptr;  // under the lock

// Steps shared by lock and unlock: refuse after finalization, create on first use.
bool lockTableReady(LogBase &log)
{
    if (g_lockTableFinalized) {
        log.logError("Cannot lock cache file -- already finalized.");
        log.logCleanupMemoryWarning(1);
        return false;
    }
    bool expected = false;
    if (g_lockTableCreated.compare_exchange_strong(expected, true)) {
        if (OrvaneCritSec *lock = OrvaneCritSec::createNew()) {
            CritSecExitor cs(lock);
            g_lockTable = _ovHashMap::createNew(100);
            g_lockTableLock.store(lock);
        }
    } else {
        // Another thread is creating the table: it publishes the lock when the table exists.
        for (int i = 0; i < 200 && !g_lockTableLock.load() && !g_lockTableFinalized; ++i)
            platformSleepMs(5);
    }
    OrvaneCritSec *lock = g_lockTableLock.load();
    bool haveTable = false;
    if (lock) {
        CritSecExitor cs(lock);
        haveTable = g_lockTable != nullptr;
    }
    if (!haveTable) {
        log.logError("Cache file locking initialization failed.");
        return false;
    }
    return true;
}

}  // namespace

bool ClsCache::lockCacheFile(const char *pathUtf8, LogBase &log)
{
    if (!lockTableReady(log))
        return false;
    for (int attempt = 0; attempt <= 100; ++attempt) {
        if (attempt > 0)
            platformSleepMs(50);
        OrvaneCritSec *lock = g_lockTableLock.load();
        if (!lock)
            break;
        CritSecExitor cs(lock);
        if (!g_lockTable)
            break;
        if (!g_lockTable->hashContains(pathUtf8)) {
            g_lockTable->hashInsertString(pathUtf8, "locked");
            return true;
        }
    }
    log.logError("Cache file locked.");
    log.logData("cacheFilePath", pathUtf8);
    return false;
}

bool ClsCache::unlockCacheFile(const char *pathUtf8, LogBase &log)
{
    if (!lockTableReady(log))
        return false;
    if (OrvaneCritSec *lock = g_lockTableLock.load()) {
        CritSecExitor cs(lock);
        if (g_lockTable)
            g_lockTable->hashDelete(pathUtf8);
    }
    return true;
}

void ClsCache::finalizeLockTable()
{
    OrvaneCritSec *lock = g_lockTableLock.load();
    if (g_lockTableFinalized || !lock)
        return;
    g_lockTableFinalized = true;
    lock->enterCriticalSection();
    delete g_lockTable;
    g_lockTable = nullptr;
    lock->leaveCriticalSection();
    g_lockTableLock.store(nullptr);
    delete lock;
}
