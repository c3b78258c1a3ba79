// The two process-wide certificate caches: each a lock, a set of subject DNs and an owning
// list of entries, created on first use and destroyed once by the library clean-up.
#pragma once
#include <atomic>

#include "foundation/ExtPtrArray.h"
#include "foundation/OrvaneCritSec.h"
#include "foundation/_ovHashMap.h"

struct CertCacheState {
    std::atomic<OrvaneCritSec *> lock{nullptr};
    _ovHashMap *dnSet = nullptr;      // under the lock
    ExtPtrArray *entries = nullptr;   // under the lock; owns its entries
    std::atomic<bool> creating{false};
    std::atomic<bool> created{false};
    std::atomic<bool> finalized{false};
};

CertCacheState &certCacheState();
CertCacheState &certCache2State();

void certCacheInit();
void certCache2Init();
void certCacheFinalize();
void certCache2Finalize();
