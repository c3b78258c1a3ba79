// Process-wide host-name cache state: one lock and two generations of host name -> record
// maps (current and previous). Created on first use, destroyed once by the library clean-up.
#pragma once
#include <atomic>
#include <cstdint>

#include "foundation/OrvaneCritSec.h"
#include "foundation/_ovHashMap.h"

struct DnsCacheState {
    std::atomic<bool> finalized{false};
    std::atomic<bool> initialized{false};
    std::atomic<OrvaneCritSec *> lock{nullptr};
    _ovHashMap *current = nullptr;    // under the lock
    _ovHashMap *previous = nullptr;   // under the lock
    uint32_t insertCount = 0;         // under the lock
};

DnsCacheState &dnsCacheState();

// Creates the lock and, under it, the current generation (1000 buckets); nothing once
// finalized or already created.
void dnsCacheInit();
// Once: marks the cache finalized and deletes both generations and the lock.
void dnsCacheFinalize();
