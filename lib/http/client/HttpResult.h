// The result of one HTTP request: its response header, the request header that produced it
// (credentials masked), the redirect facts and the from-cache flag; and the next URL of a
// redirect from the Location field.
#pragma once
#include <cstdint>

#include "foundation/OrvaneCritSec.h"
#include "foundation/StringBuffer.h"
#include "http/client/HttpResponseHeader.h"

class LogBase;

class HttpResult : public OrvaneCritSec {
public:
    HttpResult() = default;
    ~HttpResult() override = default;

    // Before each attempt: header, fromCache and failedAfterRedirect; redirect facts stay.
    void reset();
    // Before a new request: reset plus the redirect facts.
    void clear();
    void copyFrom(HttpResult &other);
    // Keeps the request header with Authorization and Proxy-Authorization values masked.
    void setRequestHeader(const char *text);
    bool hasConnectionClose();
    bool getRedirectUrl(const char *currentUrl, orvane::StringBuffer &location, orvane::StringBuffer &nextUrl,
                        LogBase &log);

    orvane::StringBuffer m_requestHeader;
    bool m_redirected = false;
    orvane::StringBuffer m_finalRedirectUrl;
    bool m_failedAfterRedirect = false;
    bool m_fromCache = false;
    HttpResponseHeader m_header;
};

// The next URL from the current one and a Location value (absolute, "//host...", "/path"
// or relative); empty when it cannot be formed.
void newLocation(const char *currentUrl, const char *location, orvane::StringBuffer &out, LogBase &log);

// Copies header text with the values of Authorization and Proxy-Authorization lines masked.
void maskCredentialHeaders(const char *text, orvane::StringBuffer &out);
