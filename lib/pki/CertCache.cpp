// Creation, look-up with move-to-front, insertion and finalization of the two process-wide
// certificate caches.
#include "pki/CertCache.h"

#include <cstring>
#include <new>

#include "foundation/GlobalCache.h"

namespace {

void initCache(CertCacheState &s)
{
    globalCacheInit(s.finalized, s.lock, [&] {
        s.dnSet = _ovHashMap::createNew(kCertCacheDnBuckets);
        s.entries = ExtPtrArray::createNew();
        if (s.entries)
            s.entries->m_ownsObjects = true;
        s.created = true;
    });
}

void finalizeCache(CertCacheState &s)
{
    globalCacheFinalize(s.finalized, s.lock, [&] {
        delete s.entries;
        s.entries = nullptr;
        delete s.dnSet;
        s.dnSet = nullptr;
    });
}

// Runs `body` under the lock of a created, unfinalized cache; false otherwise.
template <class F>
bool underLock(CertCacheState &s, void (*init)(), F body)
{
    if (s.finalized)
        return false;
    init();
    OrvaneCritSec *lock = s.lock.load();
    if (!lock)
        return false;
    // The lock is published held by its creator: once taken, the cache is built.
    CritSecExitor cs(lock);
    if (s.finalized || !s.created || !s.dnSet || !s.entries)
        return false;
    return body();
}

// The hit's DER goes to `der`; a hit beyond the first six places moves to the front.
bool findAndPromote(CertCacheState &s, const char *dn, DataBuffer &der)
{
    if (!s.dnSet->hashContains(dn))
        return false;
    const int n = s.entries->getSize();
    for (int i = 0; i < n; ++i) {
        auto *e = static_cast<CertCacheEntry *>(s.entries->elementAt(i));
        if (!e || std::strcmp(e->m_subjectDn.getUtf8(), dn) != 0)
            continue;
        der.appendBuffer(e->m_der);
        if (i > kCertCacheKeepPlace) {
            s.entries->removeAt(i);
            s.entries->insertAt(0, e);
        }
        return true;
    }
    return false;
}

bool insertEntry(CertCacheState &s, void (*init)(), const char *dn, const unsigned char *der, uint32_t n)
{
    if (!dn || !*dn)
        return false;
    return underLock(s, init, [&] {
        const int count = s.entries->getSize();
        for (int i = 0; i < count; ++i) {
            auto *e = static_cast<CertCacheEntry *>(s.entries->elementAt(i));
            if (e && std::strcmp(e->m_subjectDn.getUtf8(), dn) == 0) {
                e->m_der.clear();
                return e->m_der.append(der, n);
            }
        }
        CertCacheEntry *e = new (std::nothrow) CertCacheEntry();
        if (!e || !e->m_subjectDn.setFromUtf8(dn) || !e->m_der.append(der, n) || !s.entries->appendObject(e)) {
            delete e;
            return false;
        }
        s.dnSet->hashAddKey(dn);
        return true;
    });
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

bool certCacheLookup(const char *subjectDn, DataBuffer &der, bool &notFound)
{
    if (!subjectDn)
        return false;
    der.clear();
    notFound = true;
    CertCacheState &s = certCacheState();
    return underLock(s, certCacheInit, [&] {
        if (s.entries->getSize() == 0)
            return !s.emptyCacheRejects.load();
        if (!findAndPromote(s, subjectDn, der))
            return false;
        notFound = false;
        return true;
    });
}

bool certCache2Lookup(const char *subjectDn, DataBuffer &der)
{
    if (!subjectDn)
        return false;
    der.clear();
    CertCacheState &s = certCache2State();
    return underLock(s, certCache2Init, [&] { return findAndPromote(s, subjectDn, der); });
}

bool certCacheInsert(const char *subjectDn, const unsigned char *der, uint32_t n)
{
    return insertEntry(certCacheState(), certCacheInit, subjectDn, der, n);
}

bool certCache2Insert(const char *subjectDn, const unsigned char *der, uint32_t n)
{
    return insertEntry(certCache2State(), certCache2Init, subjectDn, der, n);
}
