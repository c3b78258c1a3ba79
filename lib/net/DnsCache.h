// Process-wide host-name cache: one lock and two generations of host name -> IP text maps
// (current and previous). Off unless switched on; created on first use, destroyed once by the
// library clean-up. 800 inserts into the current generation rotate the generations.
#pragma once
#include <atomic>
#include <cstdint>

#include "foundation/OrvaneCritSec.h"
#include "foundation/StringBuffer.h"
#include "foundation/_ovHashMap.h"

constexpr uint32_t kDnsCacheBuckets = 1000;
constexpr uint32_t kDnsCacheRotateAfter = 800;

class DnsCacheRecord : public NonRefCountedObj {
public:
    ~DnsCacheRecord() override = default;
    orvane::StringBuffer m_ipText;
    uint32_t m_insertTick = 0;
};

struct DnsCacheState {
    std::atomic<bool> enabled{false};
    std::atomic<uint32_t> lifetimeMs{0};  // 0: entries never expire
    std::atomic<bool> finalized{false};
    std::atomic<bool> initialized{false};
    std::atomic<OrvaneCritSec *> lock{nullptr};
    _ovHashMap *current = nullptr;  // under the lock
    _ovHashMap *previous = nullptr;  // under the lock
    uint32_t insertCount = 0;  // under the lock
};

DnsCacheState &dnsCacheState();

// Creates the lock and, under it, the current generation; nothing once finalized or already
// created. Safe when two threads arrive at once.
void dnsCacheInit();
// Once: marks the cache finalized and deletes both generations and the lock.
void dnsCacheFinalize();

// Nothing in the library turns the cache on; an application or a test may.
void dnsCacheSetEnabled(bool on);
void dnsCacheSetLifetimeMs(uint32_t ms);

void dnsCacheInsert(const char *host, const char *ipText);
// True on a live hit, with the IP text in ipOut (emptied first).
bool dnsCacheLookup(const char *host, orvane::StringBuffer &ipOut);
