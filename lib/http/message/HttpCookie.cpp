// Cookie parsing, matching and expiry, and the Cookie header value of a jar.
#include "http/message/HttpCookie.h"

#include <new>

#include "doc/xml/ClsXml.h"
#include "foundation/LogBase.h"
#include "foundation/_ovHashMap.h"
#include "services/DateParser.h"
#include "services/OrvaneSysTime.h"
#include "services/ProgressMonitor.h"

using orvane::StringBuffer;

namespace {

// Earliest date a cookie can carry: an expiry that has always passed.
constexpr const char *kExpiredDate = "Thu, 01 Jan 1970 00:00:00 GMT";

// RFC 6265 5.2.2: an optional '-' then digits only; anything else is ignored.
bool parseMaxAge(const StringBuffer &text, int64_t &out)
{
    const char *p = text.getString();
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    if (*p < '0' || *p > '9')
        return false;
    int64_t v = 0;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        if (v < 100000000000LL)
            v = v * 10 + (*p - '0');  // saturates far beyond any date
    }
    out = negative ? -v : v;
    return true;
}

}  // namespace

_ovCookie *_ovCookie::createNew() { return new (std::nothrow) _ovCookie(); }

_ovCookie::_ovCookie() { m_value.setSecure(true); }

void _ovCookie::clearFields()
{
    m_name.clear();
    m_value.secureClear();
    m_domain.clear();
    m_expire.clear();
    m_path.clear();
    m_priority.clear();
    m_sameSite.clear();
    m_discard = 0;
    m_secure = 0;
    m_httpOnly = 0;
    m_maxAge = 0;
}

void _ovCookie::normalizeDomain(StringBuffer &domain)
{
    domain.trimWhitespace();
    domain.toLowerCase();
    if (domain.beginsWith("http://"))
        domain.removeChunk(0, 7);
    if (domain.beginsWith("https://"))
        domain.removeChunk(0, 8);
    if (domain.beginsWith(".www."))
        domain.removeChunk(0, 4);
    domain.chopAtFirstChar(':');
}

void _ovCookie::setDomain(const char *domain)
{
    m_domain.setString(domain ? domain : "");
    normalizeDomain(m_domain);
}

void _ovCookie::setNameValue(const char *name, const char *value)
{
    if (!name)
        return;
    m_name.setString(name);
    m_value.setString(value ? value : "");
}

void _ovCookie::loadFromValue(const char *value, int32_t version, LogBase &log)
{
    clearFields();
    m_version = version;
    StringBuffer text(value ? value : "");
    if (log.m_verbose)
        log.logDataSb("mimeFieldValue", text);
    ExtPtrArraySb pieces;
    pieces.m_ownsObjects = true;
    text.split(pieces, ';', true, true);
    bool haveMaxAge = false;
    int64_t maxAge = 0;
    for (int i = 0; i < pieces.getSize(); ++i) {
        StringBuffer *piece = pieces.sbAt(i);
        if (!piece)
            continue;
        piece->trimWhitespace();
        if (piece->length() == 0)
            continue;
        const char *eq = piece->findChar('=');
        if (!eq) {
            if (piece->equalsNoCase("secure"))
                m_secure = 1;
            else if (piece->equalsNoCase("discard"))
                m_discard = 1;
            else if (piece->equalsNoCase("httponly"))
                m_httpOnly = 1;
            else
                setNameValue(piece->getString(), "");
            continue;
        }
        StringBuffer name, val;
        name.appendN(piece->getString(), static_cast<uint32_t>(eq - piece->getString()));
        name.trimWhitespace();
        val.append(eq + 1);
        val.trimWhitespace();
        if (name.equalsNoCase("domain")) {
            val.removeChar('"');
            setDomain(val.getString());
        } else if (name.equalsNoCase("path")) {
            val.removeChar('"');
            m_path.setSb(val);
        } else if (name.equalsNoCase("samesite")) {
            val.removeChar('"');
            m_sameSite.setSb(val);
        } else if (name.equalsNoCase("expires")) {
            val.removeChar('"');
            m_expire.setSb(val);
        } else if (name.equalsNoCase("port") || name.equalsNoCase("comment") || name.equalsNoCase("commentUrl")) {
        } else if (name.equalsNoCase("version")) {
            val.removeChar('"');
            const int32_t v = val.intValue();
            if (v == 0 || v == 1)
                m_version = v;
        } else if (name.equalsNoCase("max-age")) {
            val.removeChar('"');
            m_maxAge = val.intValue();
            int64_t parsed = 0;
            if (parseMaxAge(val, parsed)) {
                haveMaxAge = true;
                maxAge = parsed;
            }
        } else if (name.equalsNoCase("priority")) {
            val.removeChar('"');
            m_priority.setSb(val);
        } else if (name.length() != 0) {
            setNameValue(name.getString(), val.getString());
        }
    }
    pieces.removeAllSbs();
    if (!haveMaxAge)
        return;
    // Max-Age has precedence over Expires whatever their order in the field.
    if (maxAge <= 0) {
        m_expire.setString(kExpiredDate);
        return;
    }
    UnixTimeValue now;
    getCurrentGmtUnixTime(now);
    now.seconds += maxAge;
    OrvaneSysTime t;
    t.fromUnixTime(now);
    t.m_isLocal = 0;
    m_expire.clear();
    t.getRfc822String(m_expire);
}

bool _ovCookie::isExpired(LogBase &log) const
{
    if (m_expire.length() == 0)
        return false;
    OrvaneSysTime when;
    LogNull quiet(log);
    if (!_ovDateParser::parseRfc822Date(m_expire.getString(), when, quiet))
        return false;
    UnixTimeValue now;
    getCurrentGmtUnixTime(now);
    return now.seconds > when.toUnixTime64();
}

bool _ovCookie::matches(const char *requestDomain, const char *requestPath) const
{
    StringBuffer host(requestDomain ? requestDomain : "");
    normalizeDomain(host);
    const char *cookieDomain = m_domain.getString();
    const char *bare = *cookieDomain == '.' ? cookieDomain + 1 : cookieDomain;
    bool domainOk = host.equalsNoCase(bare);
    if (!domainOk)
        domainOk = m_domain.length() != 0 && host.endsWith(cookieDomain);
    if (!domainOk)
        return false;
    if (!requestPath || m_path.length() == 0 || m_path.equals("/"))
        return true;
    return std::strncmp(requestPath, m_path.getString(), m_path.length()) == 0;
}

void _ovCookie::logCookie(LogBase &log) const
{
    LogContextExitor ctx(log, "Cookie");
    log.logDataSb("Name", m_name);
    log.logDataSb("Value", m_value);
    log.logDataSb("Domain", m_domain);
    log.logDataSb("Path", m_path);
    log.logDataSb("Expire", m_expire);
    log.logDataSb("Priority", m_priority);
}

void _ovCookie::fireSavingEvent(const char *cookieDir, ProgressMonitor *pm, LogBase &log) const
{
    (void)log;
    if (!pm)
        return;
    ClsXml *xml = ClsXml::createNew();
    if (!xml)
        return;
    xml->setTag("SavingCookie");
    xml->addNewChild("CookieDir", cookieDir ? cookieDir : "");
    xml->addNewChild("Name", m_name.getString());
    xml->addNewChild("Value", m_value.getString());
    xml->addNewChild("Domain", m_domain.getString());
    xml->addNewChild("Path", m_path.getString());
    xml->addNewChild("Expire", m_expire.getString());
    xml->addNewChild("Priority", m_priority.getString());
    StringBuffer text;
    xml->getXmlSb(false, text);
    xml->decRefCount();
    pm->progressInfo("SavingCookie", text.getString());
}

_ovCookieJar *_ovCookieJar::createNew() { return new (std::nothrow) _ovCookieJar(); }

void _ovCookieJar::getCookieHeaderValue(const char *requestDomain, bool tls, const char *requestPath, StringBuffer &out,
                                        LogBase &log) const
{
    (void)log;
    out.clear();
    _ovHashMap emitted(521);
    for (int i = 0; i < m_cookies.getSize(); ++i) {
        const _ovCookie *c = cookieAt(i);
        if (!c || !c->matches(requestDomain, requestPath))
            continue;
        if (!tls && c->m_secure)
            continue;
        if (emitted.hashContains(c->m_name.getString()))
            continue;
        emitted.hashAddKey(c->m_name.getString());
        if (out.length())
            out.append("; ");
        out.appendSb(c->m_name);
        out.appendChar('=');
        out.appendSb(c->m_value);
    }
}
