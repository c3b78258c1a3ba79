// Cookie-jar storage: one XML document per base domain ("cookies" root, one "cookie" element
// per cookie keyed by domain,path,name), kept as a file in the cookie folder or as text in the
// HTTP object's in-memory map ("memory" mode). Also the Set-Cookie collection of a response.
#pragma once
#include <cstdint>

#include "foundation/StringBuffer.h"

class ClsXml;
class ExtPtrArray;
class LogBase;
class MimeField;
class MimeHeader;
class ProgressMonitor;
class _ovCookie;
class _ovCookieJar;
class _ovHashMap;

class CookieMgr {
public:
    CookieMgr() = default;
    virtual ~CookieMgr() = default;

    // "<base domain with '.' as '_'>.xml"; false when the domain gives no name.
    static bool getCookieFilename(const char *domain, orvane::StringBuffer &out);
    static bool getCookieFilePath(const char *cookieDir, const char *domain, orvane::StringBuffer &out);
};

// Memory mode: a map is given and the folder is null, empty or "memory" (any case).
bool cookieMemoryMode(const char *cookieDir, const _ovHashMap *map);

// Loads the document of the domain's base domain into target.
bool GetDomainCookiesXml(const char *cookieDir, _ovHashMap *map, const char *domain, ClsXml &target, LogBase &log);
// The live cookies of the domain's document, or null (none, unreadable, all expired).
_ovCookieJar *loadCookieJar(const char *cookieDir, _ovHashMap *map, const char *domain, const char *requestPath,
                            LogBase &log);
// Adds, replaces or (when expired) removes the cookie in the document named by the domain.
bool saveCookie(const char *cookieDir, _ovHashMap *map, const char *namingDomain, _ovCookie &cookie, LogBase &log,
                ProgressMonitor *pm);

// Fills the cookie from a Set-Cookie (version 0) or Set-Cookie2 (version 1) field; always true.
bool loadCookieFromMimeField(_ovCookie &cookie, MimeField &field, int version, LogBase &log);
// Appends one new cookie per Set-Cookie/Set-Cookie2 field; a cookie without a domain takes the
// default domain, or is dropped when there is none.
void getCookies(MimeHeader &header, ExtPtrArray &out, const char *defaultDomain, LogBase &log);
