// Cache files: naming by MD5, the header format, fetch, save and the in-place expiry update.
// Paths use this platform's '/' separator where the original layout used '\'.
#include "http/client/ClsCache.h"

#include <cstring>
#include <new>

#include "crypto/hash/Md5.h"
#include "foundation/ByteCursor.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "services/FileSys.h"
#include "services/OrvaneHandle.h"
#include "services/OrvaneSysTime.h"
#include "services/platform/FilePlatform.h"

using orvane::StringBuffer;

namespace {

constexpr const char *kNoRoots = "No cache roots have been set.  Need to call AddRoot at least once.";

// RAII pairing of lockCacheFile/unlockCacheFile when locking is on.
class CacheFileLock {
public:
    CacheFileLock(bool enabled, const char *path, LogBase &log) : m_path(path), m_log(log)
    {
        m_ok = !enabled || ClsCache::lockCacheFile(path, log);
        m_held = enabled && m_ok;
    }
    ~CacheFileLock()
    {
        if (m_held)
            ClsCache::unlockCacheFile(m_path, m_log);
    }
    bool ok() const { return m_ok; }

private:
    const char *m_path;
    LogBase &m_log;
    bool m_ok = false;
    bool m_held = false;
};

}  // namespace

ClsCache *ClsCache::createNew() { return new (std::nothrow) ClsCache(); }

ClsCache::ClsCache() { m_roots.m_ownsObjects = true; }

ClsCache::~ClsCache()
{
    if (checkObjectValidity())
        m_roots.removeAllSbs();
}

bool ClsCache::addRoot(const char *dirUtf8)
{
    CritSecExitor cs(this);
    if (!dirUtf8 || !*dirUtf8)
        return false;
    return m_roots.appendString(dirUtf8);
}

void ClsCache::setLevels(int levels)
{
    CritSecExitor cs(this);
    m_levels = levels;
}

void ClsCache::setLockFiles(bool on)
{
    CritSecExitor cs(this);
    m_lockFiles = on ? 1 : 0;
}

void ClsCache::logNoRoots(LogBase &log) { log.logError(kNoRoots); }

bool ClsCache::getCacheFilePath(const char *keyUtf8, XString &out, LogBase &log)
{
    CritSecExitor cs(this);
    out.clear();
    const int n = m_roots.getSize();
    if (n == 0) {
        logNoRoots(log);
        return false;
    }
    unsigned char d[16];
    StringBuffer key(keyUtf8 ? keyUtf8 : "");
    _ovMd5 md5;
    md5.digestString(key, d);
    const int index = d[0] % n;
    StringBuffer *root = m_roots.sbAt(index);
    if (!root) {
        log.logError("Failed to get root at index");
        log.logDataInt("index", index);
        return false;
    }
    StringBuffer path;
    path.appendSb(*root);
    path.replaceChar('\\', '/');
    if (path.lastChar() != '/')
        path.appendChar('/');
    if (m_levels == 1 || m_levels == 2) {
        path.appendUint(d[1]);
        path.appendChar('/');
        if (m_levels == 2) {
            path.appendUint(d[2]);
            path.appendChar('/');
        }
    }
    StringBuffer hex;
    DataBuffer::toHexStr(d, 16, false, hex);
    hex.toUpperCase();
    path.appendSb(hex);
    path.append(".dat");
    return out.setFromSbUtf8(path);
}

bool ClsCache::fetchFromCache(const char *keyUtf8, DataBuffer &content, LogBase &log)
{
    CritSecExitor cs(this);
    if (m_roots.getSize() == 0) {
        logNoRoots(log);
        return false;
    }
    m_lastEtag.clear();
    m_lastKey.clear();
    m_lastExpiry = 0;
    XString path;
    if (!getCacheFilePath(keyUtf8, path, log)) {
        log.logError("Failed to convert resource name to filename");
        return false;
    }
    bool unable = false;
    if (!fileExistsX(path, unable, log))
        return false;
    content.clear();
    DataBuffer header;
    bool loaded;
    {
        CacheFileLock lock(m_lockFiles != 0, path.getUtf8(), m_log);
        if (!lock.ok())
            return false;
        loaded = content.loadFileWithHeader(path.getUtf8(), header, kCacheMaxHeader, &log);
    }
    if (!loaded) {
        log.logError("Failed to load cache file");
        return false;
    }
    // Header after the length field: 01 00, two marks, 00 00, expiry (8), L (2), ETag, 00.
    ByteCursor c(header.getData(), header.getSize());
    uint8_t markA = 0, markB = 0;
    uint64_t expiryBits = 0;
    uint16_t etagLen = 0;
    std::span<const unsigned char> etag;
    const bool valid =
        c.skip(2) && c.u8(markA) && c.u8(markB) &&
        ((markA == kCacheMarkA && markB == kCacheMarkB) || (markA == kCacheMarkB && markB == kCacheMarkA)) &&
        c.skip(2) && c.u64le(expiryBits) && c.u16le(etagLen) && c.bytes(etagLen, etag);
    if (!valid) {
        log.logData("cacheFilePath", path.getUtf8());
        if (header.getSize() > 2)
            log.logHex("header", header.getData() + 2, header.getSize() - 2);
        else
            log.logData("header", "");
        log.logError("Not a valid cache file. (1)");
        return false;
    }
    std::memcpy(&m_lastExpiry, &expiryBits, sizeof m_lastExpiry);
    m_lastEtag.appendBytes(etag.data(), static_cast<uint32_t>(etag.size()));
    m_lastKey.setString(keyUtf8 ? keyUtf8 : "");
    return true;
}

bool ClsCache::getLastEtagFetched(StringBuffer &out)
{
    CritSecExitor cs(this);
    out.clear();
    if (m_lastKey.length() == 0)
        return false;
    out.appendSb(m_lastEtag);
    return true;
}

bool ClsCache::getLastExpirationFetched(OrvaneSysTime &out)
{
    CritSecExitor cs(this);
    if (m_lastKey.length() == 0)
        return false;
    if (m_lastExpiry == 0)
        out.clear();
    else
        out.fromOleDate(m_lastExpiry);
    return true;
}

bool ClsCache::isLastFetchExpired()
{
    CritSecExitor cs(this);
    if (m_lastKey.length() == 0 || m_lastExpiry == 0)
        return false;
    OrvaneSysTime now;
    now.getCurrentLocal();
    return now.toOleDate() >= m_lastExpiry;
}

bool ClsCache::writeCacheFile(XString &key, OrvaneSysTime &expiry, XString &etag, const DataBuffer &content,
                              LogBase &log)
{
    CritSecExitor cs(this);
    if (m_roots.getSize() == 0) {
        logNoRoots(log);
        return false;
    }
    XString path;
    if (!getCacheFilePath(key.getUtf8(), path, log)) {
        log.logError("Failed to convert resource name to filename");
        return false;
    }
    StringBuffer work;
    if (!ensureFile(path.getUtf8(), work, log))
        return false;
    const double ole = expiry.m_year != 0 ? expiry.toOleDate() : 0.0;
    const uint32_t etagLen = etag.getSizeUtf8();
    if (etagLen > kCacheMaxEtag) {
        log.logError("ETag is too long to store in the cache.");
        log.logDataUint32("etagLength", etagLen);
        return false;
    }
    DataBuffer header;
    header.appendUint32LE(0);  // filled in below
    header.appendUint16LE(1);
    header.appendByte(kCacheMarkA);
    header.appendByte(kCacheMarkB);
    header.appendTwoBytes(0, 0);
    uint64_t bits = 0;
    std::memcpy(&bits, &ole, sizeof bits);
    header.appendUint32LE(static_cast<uint32_t>(bits));
    header.appendUint32LE(static_cast<uint32_t>(bits >> 32));
    header.appendUint16LE(static_cast<uint16_t>(etagLen));
    header.append(etag.getUtf8(), etagLen);
    header.appendByte(0);
    const uint32_t h = header.getSize();
    unsigned char *p = header.getData();
    if (!p)
        return false;
    p[0] = static_cast<unsigned char>(h);
    p[1] = static_cast<unsigned char>(h >> 8);
    p[2] = static_cast<unsigned char>(h >> 16);
    p[3] = static_cast<unsigned char>(h >> 24);
    CacheFileLock lock(m_lockFiles != 0, path.getUtf8(), log);
    if (!lock.ok())
        return false;
    return writeFileWithHeader(path, header.getData(), header.getSize(), content.getData(), content.getSize(), log);
}

bool saveToCache(ClsCache &cache, XString &key, OrvaneSysTime &expiry, XString &etag, const DataBuffer &content,
                 LogBase &log)
{
    CritSecExitor cs(&cache);
    LogContextExitor ctx(log, "saveToCache");
    return cache.writeCacheFile(key, expiry, etag, content, log);
}

bool ClsCache::updateExpiration(const char *keyUtf8, OrvaneSysTime &expiry, LogBase &log)
{
    CritSecExitor cs(this);
    if (m_roots.getSize() == 0) {
        logNoRoots(log);
        return false;
    }
    XString path;
    if (!getCacheFilePath(keyUtf8, path, log)) {
        log.logError("Failed to convert resource name to filename");
        return false;
    }
    CacheFileLock lock(m_lockFiles != 0, path.getUtf8(), m_log);
    if (!lock.ok())
        return false;
    // Open the existing file for update: never create or truncate it.
    uint32_t sysError = 0;
    LogNull quiet(log);
    OrvaneHandle *opened =
        createFileWithRetry(path.getUtf8(), true, true, false, FileCreation::OpenExisting, sysError, &quiet);
    if (!opened) {
        log.logError("Failed to open file");
        log.logData("filename", path.getUtf8());
        return false;
    }
    OrvaneHandle file;
    file.takeHandle(*opened);
    delete opened;
    if (!file.setFilePointerAbsolute(kCacheExpiryOffset, log)) {
        log.logError("Failed to seek to position in cache file.");
        log.logData("filename", path.getUtf8());
        return false;
    }
    const double ole = expiry.toOleDate();
    uint64_t bits = 0;
    std::memcpy(&bits, &ole, sizeof bits);
    unsigned char le[8];
    for (int i = 0; i < 8; ++i)
        le[i] = static_cast<unsigned char>(bits >> (8 * i));
    uint64_t wrote = 0;
    const bool ok = file.writeBytes(le, 8, &wrote, log) && wrote == 8;
    file.closeHandle();
    if (!ok) {
        log.logError("Failed to update cache file.");
        log.logData("filename", path.getUtf8());
        return false;
    }
    return true;
}
