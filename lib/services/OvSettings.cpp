// Library-wide clean-up: finalizes every process-wide facility in a fixed order.
#include "services/OvSettings.h"

#include "crypto/random/RandomGeneratorLock.h"
#include "foundation/ClsBase.h"
#include "http/client/ClsCache.h"
#include "net/DnsCache.h"
#include "pki/CertCache.h"
#include "services/ThreadPool.h"
#include "text/EncodingConvert.h"
#include "text/Inflate.h"
#include "text/ZipCRC.h"

void OvSettings::cleanupMemory()
{
    // The pool goes first: no task may still be using the facilities finalized after it.
    finalizeThreadPool(false);
    ClsCache::finalizeLockTable();
    dnsCacheFinalize();
    certCacheFinalize();
    certCache2Finalize();
    EncodingConvert::freeAllTables();
    InflateState::freeTables();
    ZipCRC::freeTable();
    finalizeRandomGenerator();
    g_cleanedUp = true;
}
