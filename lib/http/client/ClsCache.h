// The response cache: one file per key (the request URL) under one of its root folders, named
// by the MD5 of the key, holding a small header (expiry, ETag) and the opaque content. A
// process-wide table of cache files in use (CacheLockTable.cpp) keeps threads from reading and
// writing one file at the same time; it is created on first use and destroyed once by the
// library clean-up.
#pragma once
#include <cstdint>

#include "foundation/ClsBase.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"

class DataBuffer;
class LogBase;
class OrvaneSysTime;
class XString;

// Fixed values of the cache file header.
enum CacheFileConst : uint32_t {
    kCacheMaxHeader = 8000,  // longest header the reader accepts (length field included)
    kCacheFixedHeader = 21,  // header bytes besides the ETag
    kCacheExpiryOffset = 10,  // file offset of the expiry double
    kCacheMarkA = 0x9A,
    kCacheMarkB = 0xFE,
    kCacheMaxEtag = 32767,  // longer ETags are refused (they could never be read back)
};

class ClsCache : public ClsBase {
public:
    static ClsCache *createNew();  // one reference for the caller; null when memory runs out
    ~ClsCache() override;

    // Setup (nothing in the HTTP client calls these, so it runs without a disk cache).
    bool addRoot(const char *dirUtf8);
    void setLevels(int levels);
    void setLockFiles(bool on);

    bool getCacheFilePath(const char *keyUtf8, XString &out, LogBase &log);
    bool fetchFromCache(const char *keyUtf8, DataBuffer &content, LogBase &log);
    bool getLastEtagFetched(orvane::StringBuffer &out);
    bool getLastExpirationFetched(OrvaneSysTime &out);
    bool isLastFetchExpired();
    // A year of 0 in expiry stores "never expires".
    bool writeCacheFile(XString &key, OrvaneSysTime &expiry, XString &etag, const DataBuffer &content, LogBase &log);
    bool updateExpiration(const char *keyUtf8, OrvaneSysTime &expiry, LogBase &log);

    // Waits up to about five seconds (100 tries, 50 ms apart) for the path to be free.
    static bool lockCacheFile(const char *pathUtf8, LogBase &log);
    static bool unlockCacheFile(const char *pathUtf8, LogBase &log);
    static void finalizeLockTable();

private:
    ClsCache();
    void logNoRoots(LogBase &log);

    uint8_t m_lockFiles = 1;
    ExtPtrArraySb m_roots;
    int32_t m_levels = 0;
    orvane::StringBuffer m_lastKey;
    double m_lastExpiry = 0;
    orvane::StringBuffer m_lastEtag;
};

// Stores one response under the key (opens "saveToCache" in the log).
bool saveToCache(ClsCache &cache, XString &key, OrvaneSysTime &expiry, XString &etag, const DataBuffer &content,
                 LogBase &log);
