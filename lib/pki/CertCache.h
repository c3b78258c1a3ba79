// The two process-wide certificate caches (trusted roots, further CA certificates): each a
// lock, a set of subject DNs and an owning list of entries, most recently used near the front;
// created on first use and destroyed once by the library clean-up.
#pragma once
#include <atomic>
#include <cstdint>

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/OrvaneCritSec.h"
#include "foundation/XString.h"
#include "foundation/_ovHashMap.h"

constexpr uint32_t kCertCacheDnBuckets = 400;
// A hit beyond this index moves to the front.
constexpr int kCertCacheKeepPlace = 5;

class CertCacheEntry : public NonRefCountedObj {
public:
    ~CertCacheEntry() override = default;
    XString m_subjectDn;
    DataBuffer m_der;
};

struct CertCacheState {
    std::atomic<OrvaneCritSec *> lock{nullptr};
    _ovHashMap *dnSet = nullptr;  // under the lock
    ExtPtrArray *entries = nullptr;  // under the lock; owns its entries
    std::atomic<bool> created{false};
    std::atomic<bool> finalized{false};
    std::atomic<bool> emptyCacheRejects{false};  // first cache only; nothing sets it
};

CertCacheState &certCacheState();
CertCacheState &certCache2State();

void certCacheInit();
void certCache2Init();
void certCacheFinalize();
void certCache2Finalize();

// First cache: true with the DER appended on a hit; true with notFound still set when the
// cache is empty (unless empty-cache-rejects is on); false when the DN is not cached.
bool certCacheLookup(const char *subjectDn, DataBuffer &der, bool &notFound);
// Second cache: true on a hit only.
bool certCache2Lookup(const char *subjectDn, DataBuffer &der);

// The filler the library itself never calls: adds or replaces the entry of a DN at the end of
// the list. False when the cache is finalized or memory runs out.
bool certCacheInsert(const char *subjectDn, const unsigned char *der, uint32_t n);
bool certCache2Insert(const char *subjectDn, const unsigned char *der, uint32_t n);
