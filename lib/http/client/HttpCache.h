// The engine's use of the on-disk response cache: looking a URL up, storing a 200 answer
// unless the response forbids it, and the expiry rules (Expires, max-age, Last-Modified age,
// default freshness).
#pragma once
#include "foundation/StringBuffer.h"

class DataBuffer;
class HttpControl;
class HttpResult;
class LogBase;
class OrvaneSysTime;
class CacheControl;

// The reason a 200 response must not be stored, or null when it may be.
const char *cacheStoreRefusal(const char *cacheControl, const char *pragma, const char *expires, bool ignoreNoCache);

// True when an entry exists. A stale entry sets expired and gives its ETag and expiry for a
// conditional request.
bool checkHttpCache(HttpControl &opts, const char *url, orvane::StringBuffer &headerText, DataBuffer &body,
                    bool &expired, orvane::StringBuffer &etag, OrvaneSysTime &expiry, LogBase &log);
void updateCache(HttpControl &opts, HttpResult &result, const DataBuffer &body, const char *url, LogBase &log);
void computeCacheExpiry(const CacheControl &cc, HttpResult &result, OrvaneSysTime &out, LogBase &log);
