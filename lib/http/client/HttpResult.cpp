// The result of one request and the next URL of a redirect.
#include "http/client/HttpResult.h"

#include <cstring>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "http/message/UrlObject.h"
#include "net/SessionLogMask.h"

void HttpResult::reset()
{
    CritSecExitor lock(this);
    m_header.clear();
    m_fromCache = false;
    m_failedAfterRedirect = false;
}

void HttpResult::clear()
{
    CritSecExitor lock(this);
    reset();
    m_redirected = false;
    m_finalRedirectUrl.clear();
}

void HttpResult::copyFrom(HttpResult &other)
{
    if (&other == this)
        return;
    CritSecExitor lock(this);
    CritSecExitor lockOther(&other);
    m_requestHeader.setSb(other.m_requestHeader);
    m_redirected = other.m_redirected;
    m_finalRedirectUrl.setSb(other.m_finalRedirectUrl);
    m_failedAfterRedirect = other.m_failedAfterRedirect;
    m_fromCache = other.m_fromCache;
    m_header.copyFrom(other.m_header);
}

void maskCredentialHeaders(const char *text, orvane::StringBuffer &out)
{
    out.clear();
    if (!text)
        return;
    SessionLogMasker masker;
    DataBuffer masked;
    masker.maskInto(reinterpret_cast<const unsigned char *>(text), static_cast<uint32_t>(std::strlen(text)), masked);
    out.appendN(masked.getData(), masked.getSize());
}

void HttpResult::setRequestHeader(const char *text)
{
    CritSecExitor lock(this);
    maskCredentialHeaders(text, m_requestHeader);
}

bool HttpResult::hasConnectionClose()
{
    CritSecExitor lock(this);
    orvane::StringBuffer v;
    if (!m_header.getHeaderField("connection", v))
        return false;
    v.trimWhitespace();
    return v.equalsNoCase("close");
}

namespace {

// A Location that names a scheme (RFC 3986 3.1: a letter, then letters, digits, '+', '-' or
// '.', then ':') names http or https; any other (file:, ftp:, gopher:...) would otherwise be
// resolved as a path on the same server. Without a scheme it is relative and allowed.
bool redirectSchemeAllowed(const orvane::StringBuffer &location)
{
    const char *p = location.getString();
    const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!isAlpha(p[0]))
        return true;
    size_t i = 1;
    while (isAlpha(p[i]) || (p[i] >= '0' && p[i] <= '9') || p[i] == '+' || p[i] == '-' || p[i] == '.')
        ++i;
    if (p[i] != ':')
        return true;
    return location.beginsWithNoCase("http:") || location.beginsWithNoCase("https:");
}

}  // namespace

bool HttpResult::getRedirectUrl(const char *currentUrl, orvane::StringBuffer &location, orvane::StringBuffer &nextUrl,
                                LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "getRedirectUrl");
    location.clear();
    nextUrl.clear();
    if (!m_header.getHeaderField("Location", location)) {
        log.logError("No Location response header field for redirect.");
        return false;
    }
    location.trimWhitespace();
    if (location.length() == 0) {
        log.logError("Location response header is empty.");
        return false;
    }
    log.logDataSb("Location", location);
    location.replaceAll(" ", "%20");
    if (location.containsSubstringNoCase("PageNotFound")) {
        log.logError("Redirect is a page-not-found error.");
        return false;
    }
    if (!redirectSchemeAllowed(location)) {
        log.logError("Redirect to a scheme other than http or https is refused.");
        return false;
    }
    newLocation(currentUrl, location.getString(), nextUrl, log);
    if (nextUrl.length() == 0) {
        log.logError("Failed to construct new URL");
        log.logData("url", currentUrl ? currentUrl : "");
        return false;
    }
    return true;
}

void newLocation(const char *currentUrl, const char *location, orvane::StringBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "newLocation");
    const char *cur = currentUrl ? currentUrl : "";
    const char *loc = location ? location : "";
    log.logData("url", cur);
    log.logData("location", loc);
    out.setString(loc);
    orvane::StringBuffer curSb(cur);

    if (std::strncmp(loc, "//", 2) == 0) {
        out.prepend(curSb.beginsWithNoCase("https:") ? "https:" : "http:");
    } else if (out.beginsWithNoCase("http")) {
        // absolute: unchanged
    } else if (loc[0] == '/') {
        out.clear();
        const char *slash = std::strchr(cur, '/');
        if (slash && slash[1] == '/') {
            const char *pathStart = std::strchr(slash + 2, '/');
            if (pathStart) {
                out.appendN(cur, static_cast<uint32_t>(pathStart - cur));
                out.append(loc);
                if (log.m_verbose)
                    log.logDataSb("newUrl1", out);
            } else {
                out.append(cur);
                out.append(loc);
                if (log.m_verbose)
                    log.logDataSb("newUrl2", out);
            }
        }
    } else {
        out.clear();
        resolveRelativeUrl(cur, loc, out, log);
        if (log.m_verbose)
            log.logDataSb("newUrl3", out);
    }
    log.logDataSb("newUrlFinal", out);
}
