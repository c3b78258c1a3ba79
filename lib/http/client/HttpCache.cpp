// Response cache lookups, stores and expiry computation for the request engine. An entry is a
// 32-bit little-endian body offset, the header fields as text, then the body as received.
#include "http/client/HttpCache.h"

#include "foundation/ByteCursor.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "http/client/ClsCache.h"
#include "http/client/HttpControl.h"
#include "http/client/HttpResult.h"
#include "http/message/CacheControl.h"
#include "services/DateParser.h"
#include "services/OrvaneSysTime.h"

using orvane::StringBuffer;

namespace {

constexpr uint32_t kMinEntrySize = 21;
constexpr int32_t kSecondsPerDay = 86400;
constexpr double kOldExpiryDays = 365.0;
constexpr int32_t kMinDefaultFreshSeconds = 600;

bool equalsIgnoringSpaces(const char *value, const char *word)
{
    StringBuffer v;
    v.append(value ? value : "");
    v.removeChar(' ');
    v.removeChar('\t');
    return v.equalsNoCase(word);
}

void addSecondsTo(OrvaneSysTime &t, double seconds) { t.fromOleDate(t.toOleDate() + seconds / kSecondsPerDay); }

}  // namespace

const char *cacheStoreRefusal(const char *cacheControl, const char *pragma, const char *expires, bool ignoreNoCache)
{
    if (ignoreNoCache)
        return nullptr;
    static const char *const kNoStore[] = {"no-cache", "no-store", "private,max-age=0", "max-age=0", "s-maxage=0"};
    for (const char *w : kNoStore) {
        if (equalsIgnoringSpaces(cacheControl, w))
            return "Not updating cache because of cache-control directive";
    }
    if (equalsIgnoringSpaces(pragma, "no-cache"))
        return "Not updating cache because of no-cache pragma";
    if (expires && StringBuffer(expires).equals("0"))
        return "Not updating cache because of Expires=0 header";
    return nullptr;
}

bool checkHttpCache(HttpControl &opts, const char *url, StringBuffer &headerText, DataBuffer &body, bool &expired,
                    StringBuffer &etag, OrvaneSysTime &expiry, LogBase &log)
{
    LogContextExitor ctx(log, "checkHttpCache");
    headerText.clear();
    body.clear();
    etag.clear();
    expired = false;
    if (!opts.m_cache)
        return false;
    DataBuffer entry;
    if (!opts.m_cache->fetchFromCache(url, entry, log) || entry.getSize() < kMinEntrySize)
        return false;
    ByteCursor cur(entry.getData(), entry.getSize());
    uint32_t offset = 0;
    if (!cur.u32le(offset) || offset < 4 || offset > entry.getSize() - 4) {
        log.logError("Bad offset in cache file");
        log.logDataUint32("cacheEntryOffset", offset);
        log.logDataUint32("cacheEntrySize", entry.getSize());
        return false;
    }
    headerText.appendN(entry.getData() + 4, offset - 4);
    body.append(entry.getData() + offset, entry.getSize() - offset);
    if (opts.m_cache->isLastFetchExpired()) {
        log.logInfo("cache entry expired.");
        expired = true;
        opts.m_cache->getLastEtagFetched(etag);
        opts.m_cache->getLastExpirationFetched(expiry);
        log.logDataSb("expiredEtag", etag);
        StringBuffer when;
        expiry.getRfc822String(when);
        log.logDataSb("expiredDateTime", when);
    }
    log.logInfo("cache hit.");
    return true;
}

void computeCacheExpiry(const CacheControl &cc, HttpResult &result, OrvaneSysTime &out, LogBase &log)
{
    // Local time throughout: the cache compares expiries with the local clock.
    OrvaneSysTime now;
    now.getCurrentLocal();
    StringBuffer v;
    result.m_header.getHeaderField("Expires", v);
    v.trimWhitespace();
    if (v.length() && _ovDateParser::parseRfc822Date(v.getString(), out, log)) {
        out.toLocal();
        if (!(cc.m_ignoreOldExpiry && now.toOleDate() - out.toOleDate() > kOldExpiryDays))
            return;
    }
    StringBuffer maxAge;
    if (result.m_header.getFieldAttribute("Cache-Control", "max-age", maxAge)) {
        maxAge.trimWhitespace();
        const int32_t secs = maxAge.intValue();
        if (secs != 0) {
            out = now;
            addSecondsTo(out, secs);
            return;
        }
    }
    StringBuffer lm;
    OrvaneSysTime modified;
    bool haveModified = cc.m_freshnessRule == 1 && result.m_header.getHeaderField("Last-Modified", lm) &&
                        _ovDateParser::parseRfc822Date(lm.getString(), modified, log);
    if (haveModified)
        modified.toLocal();
    if (haveModified && modified.toOleDate() < now.toOleDate()) {
        const double ageSeconds = (now.toOleDate() - modified.toOleDate()) * kSecondsPerDay;
        out = now;
        addSecondsTo(out, ageSeconds * cc.m_lastModifiedPercent / 100.0);
        return;
    }
    int64_t secs = static_cast<int64_t>(cc.m_defaultFreshMinutes) * 60;
    if (secs < kMinDefaultFreshSeconds)
        secs = kMinDefaultFreshSeconds;
    out = now;
    addSecondsTo(out, static_cast<double>(secs));
}

void updateCache(HttpControl &opts, HttpResult &result, const DataBuffer &body, const char *url, LogBase &log)
{
    if (!opts.m_cacheControl.m_updateCache)
        return;
    LogContextExitor ctx(log, "updateCache");
    const int status = result.m_header.getStatusCode();
    if (status != 200) {
        if (status != 304)
            log.logDataInt("statusCode", status);
        log.logInfo("Not updating cache because status code != 200");
        return;
    }
    StringBuffer cc, pragma, expires;
    result.m_header.getHeaderField("Cache-Control", cc);
    result.m_header.getHeaderField("Pragma", pragma);
    const bool hasExpires = result.m_header.getHeaderField("Expires", expires);
    if (const char *why =
            cacheStoreRefusal(cc.getString(), pragma.getString(), hasExpires ? expires.getString() : nullptr,
                              opts.m_cacheControl.m_ignoreNoCache)) {
        log.logInfo(why);
        return;
    }
    log.logData("UrlToCache", url);
    StringBuffer etag;
    result.m_header.getHeaderField("ETag", etag);
    log.logDataSb("Etag", etag);
    OrvaneSysTime expiry;
    computeCacheExpiry(opts.m_cacheControl, result, expiry, log);
    StringBuffer when;
    expiry.getRfc822String(when);
    log.logDataSb("NewExpireTime", when);

    StringBuffer header;
    result.m_header.getHeaderText(header, 65001, log);
    DataBuffer entry;
    entry.appendUint32LE(4 + header.length());
    entry.append(header.getString(), header.length());
    entry.appendBuffer(body);
    XString key, etagX;
    key.setFromUtf8(url);
    etagX.setFromUtf8(etag.getString());
    if (opts.m_cache && saveToCache(*opts.m_cache, key, expiry, etagX, entry, log))
        log.logInfo("Cache updated.");
    else
        log.logError("Cache not updated.");
}
