// Cookie-jar documents: naming, loading into a jar, and saving one cookie at a time.
#include "http/message/CookieMgr.h"

#include <new>

#include "doc/xml/ClsXml.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "foundation/_ovHashMap.h"
#include "http/message/HttpCookie.h"
#include "http/message/MimeHeader.h"
#include "http/message/UrlObject.h"
#include "services/DateParser.h"
#include "services/FileSys.h"

using orvane::StringBuffer;

namespace {

// Tag characters the XML path language would read as syntax, and their stand-ins; loading
// undoes them in the same order.
const char *const kNameEscapes[][2] = {
    {"*", "__ASTERISK__"}, {"|", "__VERTBAR__"}, {"%", "__PCT__"}, {"[", "__LBRACK__"}, {"]", "__RBRACK__"},
};

void escapeCookieName(StringBuffer &name)
{
    for (auto &e : kNameEscapes)
        name.replaceAll(e[0], e[1]);
}

void unescapeCookieName(StringBuffer &name)
{
    for (auto &e : kNameEscapes)
        name.replaceAll(e[1], e[0]);
}

void baseDomainOf(const StringBuffer &host, StringBuffer &out)
{
    out.clear();
    getBaseDomain(host.getString(), out);
}

// Releases a ClsXml handle on scope exit.
struct XmlRef {
    ClsXml *p;
    explicit XmlRef(ClsXml *x) : p(x) {}
    ~XmlRef()
    {
        if (p)
            p->decRefCount();
    }
    XmlRef(const XmlRef &) = delete;
    XmlRef &operator=(const XmlRef &) = delete;
};

}  // namespace

bool CookieMgr::getCookieFilename(const char *domain, StringBuffer &out)
{
    out.clear();
    StringBuffer d(domain ? domain : "");
    _ovCookie::normalizeDomain(d);
    if (d.length() == 0)
        return false;
    if (d.charAt(0) == '.')
        d.removeChunk(0, 1);
    if (d.length() == 0)
        return false;
    baseDomainOf(d, out);
    if (out.length() == 0)
        return false;
    out.replaceChar('.', '_');
    out.append(".xml");
    return true;
}

bool CookieMgr::getCookieFilePath(const char *cookieDir, const char *domain, StringBuffer &out)
{
    out.clear();
    StringBuffer name;
    if (!getCookieFilename(domain, name))
        return false;
    out.append(cookieDir ? cookieDir : "");
    if (out.length() && out.lastChar() != '/' && out.lastChar() != '\\')
        out.appendChar('/');
    out.appendSb(name);
    return true;
}

bool cookieMemoryMode(const char *cookieDir, const _ovHashMap *map)
{
    if (!map)
        return false;
    if (!cookieDir || !*cookieDir)
        return true;
    StringBuffer d(cookieDir);
    return d.equalsNoCase("memory");
}

bool GetDomainCookiesXml(const char *cookieDir, _ovHashMap *map, const char *domain, ClsXml &target, LogBase &log)
{
    LogContextExitor ctx(log, "GetDomainCookiesXml");
    log.logData("CookieDir", cookieDir ? cookieDir : "");
    log.logData("Domain", domain ? domain : "");
    StringBuffer host(domain ? domain : ""), base;
    baseDomainOf(host, base);
    if (cookieMemoryMode(cookieDir, map)) {
        StringBuffer key;
        if (!CookieMgr::getCookieFilename(base.getString(), key)) {
            log.logError("Failed to get cookie filename.");
            log.logDataSb("BaseDomain", base);
            return false;
        }
        log.logDataSb("HashKey", key);
        StringBuffer *stored = static_cast<StringBuffer *>(map->hashLookupSb(key));
        if (!stored) {
            log.logError("No cookies exist yet.");
            return false;
        }
        StringBuffer text;
        text.appendSb(*stored);
        LogNull quiet(log);
        target.loadXml(text, false, quiet);
        return true;
    }
    StringBuffer path;
    if (!CookieMgr::getCookieFilePath(cookieDir, base.getString(), path)) {
        log.logError("Failed to get cookie filename.");
        log.logDataSb("BaseDomain", base);
        return false;
    }
    if (!checkFileExists(path.getString(), nullptr, nullptr)) {
        log.logError("Cookie file does not yet exist. (this is not an error)");
        log.logDataSb("CookieFilename", path);
        return false;
    }
    if (!target.loadXmlFile(path.getString(), false, log)) {
        log.logError("Failed to load cookie jar XML.");
        log.logDataSb("CookieFilename", path);
        return false;
    }
    return true;
}

_ovCookieJar *loadCookieJar(const char *cookieDir, _ovHashMap *map, const char *domain, const char *requestPath,
                            LogBase &log)
{
    LogContextExitor ctx(log, "loadCookieJar");
    log.logData("Path", requestPath ? requestPath : "");
    XmlRef doc(ClsXml::createNew());
    if (!doc.p || !GetDomainCookiesXml(cookieDir, map, domain, *doc.p, log))
        return nullptr;
    const int n = doc.p->numChildren();
    if (n == 0) {
        log.logError("Cookie XML is empty");
        return nullptr;
    }
    _ovCookieJar *jar = _ovCookieJar::createNew();
    if (!jar)
        return nullptr;
    for (int i = 0; i < n; ++i) {
        XmlRef el(doc.p->GetChild(i));
        if (!el.p)
            continue;
        StringBuffer key, expire, priority, secure, maxAge, discard;
        el.p->getAttrValue("key", key);
        el.p->getAttrValue("expire", expire);
        el.p->getAttrValue("priority", priority);
        const int version = el.p->getAttrValueInt("v");
        el.p->getAttrValue("secure", secure);
        const char *c1 = key.findChar(',');
        const char *c2 = c1 ? std::strchr(c1 + 1, ',') : nullptr;
        if (!c1 || !c2 || c1 == key.getString() || c2[1] == 0)
            continue;
        _ovCookie *c = _ovCookie::createNew();
        if (!c)
            break;
        StringBuffer dom, path;
        dom.appendN(key.getString(), static_cast<uint32_t>(c1 - key.getString()));
        path.appendN(c1 + 1, static_cast<uint32_t>(c2 - c1 - 1));
        c->setDomain(dom.getString());
        c->m_path.setSb(path);
        c->m_priority.setSb(priority);
        if (expire.length())
            c->m_expire.setSb(expire);
        if (version != 0)
            c->m_version = version;
        c->m_secure = secure.equals("yes") ? 1 : 0;
        if (version == 1) {
            el.p->getAttrValue("maxAge", maxAge);
            if (maxAge.length())
                c->m_maxAge = maxAge.intValue();
            el.p->getAttrValue("discard", discard);
            c->m_discard = discard.equals("yes") ? 1 : 0;
        }
        if (c->isExpired(log)) {
            LogContextExitor ex(log, "expiredCookie");
            log.logDataSb("key", key);
            log.logDataSb("path", path);
            log.logDataSb("expiration", expire);
            delete c;
            continue;
        }
        XmlRef value(el.p->FirstChild());
        if (!value.p) {
            delete c;
            continue;
        }
        StringBuffer name(value.p->getTagPtr() ? value.p->getTagPtr() : ""), content;
        unescapeCookieName(name);
        value.p->getContentSb(content);
        c->m_name.setSb(name);
        c->m_value.setSb(content);
        jar->addCookie(c);
    }
    if (jar->numCookies() == 0) {
        delete jar;
        return nullptr;
    }
    return jar;
}

bool saveCookie(const char *cookieDir, _ovHashMap *map, const char *namingDomain, _ovCookie &cookie, LogBase &log,
                ProgressMonitor *pm)
{
    LogContextExitor ctx(log, "saveCookie");
    XmlRef doc(ClsXml::createNew());
    if (!doc.p)
        return false;
    doc.p->setTag("cookies");
    StringBuffer naming(namingDomain ? namingDomain : "");
    _ovCookie::normalizeDomain(naming);
    if (pm)
        cookie.fireSavingEvent(cookieDir, pm, log);
    log.logData("CookieDir", cookieDir ? cookieDir : "");
    log.logDataSb("Domain", naming);
    bool deleteMode = false;
    if (cookie.isExpired(log)) {
        log.logInfo("Cookie is expired.  Not saving and will delete if already exists.");
        log.logDataSb("expiration", cookie.m_expire);
        OrvaneSysTime t;
        LogNull quiet(log);
        const bool parsed = _ovDateParser::parseRfc822Date(cookie.m_expire.getString(), t, quiet);
        log.logDataInt("bDateParsed", parsed ? 1 : 0);
        StringBuffer when;
        t.getRfc822String(when);
        log.logDataSb("parsedExpDateTime", when);
        deleteMode = true;
    }
    StringBuffer base;
    baseDomainOf(naming, base);
    const bool memory = cookieMemoryMode(cookieDir, map);
    StringBuffer key, path;
    if (memory) {
        if (!CookieMgr::getCookieFilename(base.getString(), key)) {
            log.logError("Failed to get cookie hashkey.");
            log.logDataSb("BaseDomain", base);
            return false;
        }
        log.logDataSb("HashKey", key);
        if (StringBuffer *stored = static_cast<StringBuffer *>(map->hashLookupSb(key))) {
            StringBuffer text;
            text.appendSb(*stored);
            LogNull quiet(log);
            doc.p->loadXml(text, false, quiet);
        }
    } else {
        if (!CookieMgr::getCookieFilePath(cookieDir, base.getString(), path)) {
            log.logError("Failed to get cookie filename.");
            log.logDataSb("CookieDomain", base);
            return false;
        }
        if (checkFileExists(path.getString(), nullptr, nullptr))
            doc.p->loadXmlFile(path.getString(), false, log);
    }
    StringBuffer cookieKey;
    cookieKey.appendSb(cookie.m_domain);
    cookieKey.appendChar(',');
    cookieKey.appendSb(cookie.m_path);
    cookieKey.appendChar(',');
    cookieKey.appendSb(cookie.m_name);

    ClsXml *found = nullptr;
    for (int i = 0, n = doc.p->numChildren(); i < n && !found; ++i) {
        ClsXml *el = doc.p->GetChild(i);
        if (!el)
            continue;
        StringBuffer k;
        el->getAttrValue("key", k);
        if (el->tagEquals("cookie") && k.equalsSb(cookieKey))
            found = el;
        else
            el->decRefCount();
    }
    XmlRef elRef(found);
    if (deleteMode) {
        if (!found)
            return true;
        found->RemoveFromTree();
    } else {
        if (!found) {
            found = doc.p->newChild("cookie", "", &log);
            if (!found)
                return false;
            elRef.p = found;
            found->addAttribute("key", cookieKey.getString());
        }
        LogNull quiet(log);
        found->updateAttributeInt("v", cookie.m_version, quiet);
        auto setOrRemove = [&](const char *attr, bool present, const char *value) {
            if (present)
                found->updateAttribute(attr, value, quiet);
            else
                found->removeAttribute(attr);
        };
        setOrRemove("expire", cookie.m_expire.length() != 0, cookie.m_expire.getString());
        setOrRemove("priority", cookie.m_priority.length() != 0, cookie.m_priority.getString());
        StringBuffer maxAge;
        maxAge.appendInt(cookie.m_maxAge);
        setOrRemove("maxAge", cookie.m_maxAge != 0, maxAge.getString());
        setOrRemove("secure", cookie.m_secure != 0, "yes");
        setOrRemove("discard", cookie.m_discard != 0, "yes");
        StringBuffer tag;
        tag.appendSb(cookie.m_name);
        escapeCookieName(tag);
        XmlRef child(found->getChildWithTag(tag.getString()));
        if (child.p)
            child.p->setContent(cookie.m_value.getString());
        else
            found->addNewChild(tag.getString(), cookie.m_value.getString());
    }
    if (memory) {
        map->hashDeleteSb(key);
        StringBuffer *text = StringBuffer::createNew();
        if (!text)
            return false;
        doc.p->getXmlSb(false, *text);
        text->minimizeMemory();
        if (!map->hashInsertSb(key, text)) {
            StringBuffer::deleteSb(text);
            return false;
        }
        return true;
    }
    XString file;
    file.setFromSbUtf8(path);
    if (!doc.p->saveXmlFile(file, log)) {
        log.logError("Failed to save cookie jar XML");
        log.logDataSb("CookieFilename", path);
        return false;
    }
    return true;
}

bool loadCookieFromMimeField(_ovCookie &cookie, MimeField &field, int version, LogBase &log)
{
    LogContextExitor ctx(log, "loadCookieFromMimeField");
    cookie.loadFromValue(field.getValue().getString(), version, log);
    return true;
}

void getCookies(MimeHeader &header, ExtPtrArray &out, const char *defaultDomain, LogBase &log)
{
    LogContextExitor ctx(log, "getCookies");
    for (int i = 0; i < header.getNumFields(); ++i) {
        MimeField *f = header.getFieldByIndex(i);
        if (!f)
            continue;
        const StringBuffer &name = f->getName();
        if (!name.beginsWithNoCase("Set-Cookie"))
            continue;
        int version;
        if (name.equalsNoCase("Set-Cookie2"))
            version = kCookieVersionRfc2965;
        else if (name.equalsNoCase("Set-Cookie"))
            version = kCookieVersionNetscape;
        else
            continue;
        _ovCookie *c = _ovCookie::createNew();
        if (!c)
            break;
        loadCookieFromMimeField(*c, *f, version, log);
        StringBuffer domain;
        domain.appendSb(c->m_domain);
        domain.trimWhitespace();
        if (domain.length() == 0) {
            if (!defaultDomain) {
                delete c;
                continue;
            }
            c->setDomain(defaultDomain);
        }
        if (!out.appendObject(c))
            delete c;
    }
}
