// HTTP cookies as the client keeps them: one cookie parsed from a Set-Cookie or Set-Cookie2
// value, its domain/path match and expiry, the jar of cookies loaded for one request and the
// Cookie header value built from it. Storage of jars is in CookieMgr.h.
#pragma once
#include <cstdint>

#include "foundation/ExtPtrArray.h"
#include "foundation/OrvaneObject.h"
#include "foundation/StringBuffer.h"

class LogBase;
class MimeField;
class MimeHeader;
class ProgressMonitor;

// Versions a cookie can carry: 0 from "Set-Cookie", 1 from "Set-Cookie2".
enum CookieVersion : int32_t { kCookieVersionNetscape = 0, kCookieVersionRfc2965 = 1 };

class _ovCookie : public OrvaneObject {
public:
    static _ovCookie *createNew();  // null when memory is exhausted
    _ovCookie();
    ~_ovCookie() override = default;

    // Trim, lower-case, drop "http://" then "https://", ".www." to ".", cut at the first ':'.
    static void normalizeDomain(orvane::StringBuffer &domain);
    void setDomain(const char *domain);
    void setNameValue(const char *name, const char *value);
    // Resets the cookie and fills it from a Set-Cookie value. A max-age attribute, wherever it
    // stands, then decides the expiry over "expires" (RFC 6265 5.3): 0 or less expires at once,
    // more sets the expiry to now plus that many seconds.
    void loadFromValue(const char *value, int32_t version, LogBase &log);
    bool isExpired(LogBase &log) const;
    // Domain: equal once a leading dot is dropped, else a suffix of the request domain. Path:
    // a prefix of the request path; empty or "/" and a null request path match everything.
    bool matches(const char *requestDomain, const char *requestPath) const;
    void logCookie(LogBase &log) const;
    void fireSavingEvent(const char *cookieDir, ProgressMonitor *pm, LogBase &log) const;

    orvane::StringBuffer m_domain;
    orvane::StringBuffer m_name;
    orvane::StringBuffer m_value;
    int32_t m_version = 0;
    orvane::StringBuffer m_path;
    orvane::StringBuffer m_expire;
    orvane::StringBuffer m_priority;
    orvane::StringBuffer m_sameSite;
    uint8_t m_discard = 0;
    int32_t m_maxAge = 0;
    uint8_t m_secure = 0;
    uint8_t m_httpOnly = 0;

private:
    void clearFields();
};

// The cookies loaded for one request, in document order; owns them.
class _ovCookieJar : public OrvaneObject {
public:
    static _ovCookieJar *createNew();
    _ovCookieJar() { m_cookies.m_ownsObjects = true; }
    ~_ovCookieJar() override = default;

    void addCookie(_ovCookie *cookie) { m_cookies.appendObject(cookie); }
    int numCookies() const { return m_cookies.getSize(); }
    _ovCookie *cookieAt(int i) const { return static_cast<_ovCookie *>(m_cookies.elementAt(i)); }
    // "name=value" pairs joined by "; ": matching cookies, secure ones only over TLS, the first
    // of each name (exact case).
    void getCookieHeaderValue(const char *requestDomain, bool tls, const char *requestPath, orvane::StringBuffer &out,
                              LogBase &log) const;

    ExtPtrArray m_cookies;
};
