// Creation, look-up, insertion with generation rotation, and finalization of the
// process-wide host-name cache.
#include "net/DnsCache.h"

#include <new>

#include "foundation/GlobalCache.h"
#include "services/SystemWrappers.h"

DnsCacheState &dnsCacheState()
{
    static DnsCacheState state;
    return state;
}

void dnsCacheInit()
{
    DnsCacheState &s = dnsCacheState();
    globalCacheInit(s.finalized, s.lock, [&] {
        s.current = _ovHashMap::createNew(kDnsCacheBuckets);
        s.insertCount = 0;
        s.initialized = true;
    });
}

void dnsCacheFinalize()
{
    DnsCacheState &s = dnsCacheState();
    globalCacheFinalize(s.finalized, s.lock, [&] {
        delete s.current;
        s.current = nullptr;
        delete s.previous;
        s.previous = nullptr;
    });
}

void dnsCacheSetEnabled(bool on) { dnsCacheState().enabled = on; }
void dnsCacheSetLifetimeMs(uint32_t ms) { dnsCacheState().lifetimeMs = ms; }

void dnsCacheInsert(const char *host, const char *ipText)
{
    DnsCacheState &s = dnsCacheState();
    if (!s.enabled || s.finalized)
        return;
    dnsCacheInit();
    OrvaneCritSec *lock = s.lock.load();
    if (!lock)
        return;
    CritSecExitor cs(lock);
    if (s.finalized)
        return;
    if (!s.current) {
        s.current = _ovHashMap::createNew(kDnsCacheBuckets);
        s.insertCount = 0;
        if (!s.current)
            return;
    }
    const bool emptyName = !host || !*host;
    if (emptyName || s.insertCount >= kDnsCacheRotateAfter) {
        _ovHashMap *fresh = _ovHashMap::createNew(kDnsCacheBuckets);
        if (fresh) {
            delete s.previous;
            s.previous = s.current;
            s.current = fresh;
            s.insertCount = 0;
        }
    }
    if (emptyName || !ipText || !*ipText)
        return;
    DnsCacheRecord *rec = new (std::nothrow) DnsCacheRecord();
    if (!rec)
        return;
    rec->m_ipText.setString(ipText);
    rec->m_insertTick = getTickCount();
    if (!s.current->hashInsert(host, rec)) {
        delete rec;
        return;
    }
    ++s.insertCount;
}

bool dnsCacheLookup(const char *host, orvane::StringBuffer &ipOut)
{
    ipOut.clear();
    DnsCacheState &s = dnsCacheState();
    if (!s.enabled || s.finalized || !host || !*host)
        return false;
    dnsCacheInit();
    OrvaneCritSec *lock = s.lock.load();
    if (!lock)
        return false;
    CritSecExitor cs(lock);
    if (s.finalized)
        return false;
    orvane::StringBuffer key(host);
    _ovHashMap *where = s.current;
    DnsCacheRecord *rec = where ? static_cast<DnsCacheRecord *>(where->hashLookupSb(key)) : nullptr;
    if (!rec) {
        where = s.previous;
        rec = where ? static_cast<DnsCacheRecord *>(where->hashLookupSb(key)) : nullptr;
    }
    if (!rec)
        return false;
    const uint32_t lifetime = s.lifetimeMs;
    if (lifetime != 0) {
        const uint32_t now = getTickCount();
        if (now < rec->m_insertTick || now - rec->m_insertTick > lifetime) {
            where->hashDelete(host);
            if (where == s.current && s.insertCount > 0)
                --s.insertCount;
            return false;
        }
    }
    return ipOut.setSb(rec->m_ipText);
}
