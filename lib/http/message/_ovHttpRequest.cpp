// Editing operations of the request model and the body-kind decision.
#include "http/message/_ovHttpRequest.h"

#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "http/message/UrlObject.h"
#include "services/FileSys.h"
#include "text/_ovCharset.h"
#include "text/platform/SystemCodePages.h"

using orvane::StringBuffer;

void stripLineBreaks(StringBuffer &text, bool toSpace)
{
    if (!text.containsChar('\r') && !text.containsChar('\n'))
        return;
    if (toSpace) {
        text.replaceChar('\r', ' ');
        text.replaceChar('\n', ' ');
    } else {
        text.removeChar('\r');
        text.removeChar('\n');
    }
}

_ovHttpRequest::_ovHttpRequest()
{
    m_verb.setString("GET");
    m_httpVersion.setString("1.1");
    m_path.setString("/");
    codePageToCharsetName(systemAnsiCodePage(), m_charset);
    m_header.control().m_plainFields = true;
}

_ovHttpRequest::~_ovHttpRequest() = default;

void _ovHttpRequest::setRequestVerb(const char *verb)
{
    m_verb.setString(verb ? verb : "");
    stripLineBreaks(m_verb, false);
    m_verb.trimWhitespace();
    if (m_verb.length() == 0)
        m_verb.setString("GET");
}

void _ovHttpRequest::setPath(const char *path)
{
    m_path.setString(path ? path : "");
    stripLineBreaks(m_path, false);
    m_path.trimWhitespace();
    if (m_path.length() == 0) {
        m_path.setString("/");
        return;
    }
    if (m_path.charAt(0) == '\\')
        m_path.replaceChar('\\', '/');
    if (m_path.charAt(0) != '/')
        m_path.prepend("/");
}

void _ovHttpRequest::setHeaderField(const char *name, const char *value, bool keepEmpty)
{
    if (!name)
        return;
    StringBuffer n(name), v(value ? value : "");
    stripLineBreaks(n, false);
    stripLineBreaks(v, true);
    StringBuffer trimmed;
    trimmed.appendSb(n);
    trimmed.trimWhitespace();
    if (trimmed.equalsNoCase("Host")) {
        m_host.setSb(v);
    } else if (trimmed.equalsNoCase("Content-Type")) {
        m_contentType.setSb(v);
    } else if (trimmed.equalsNoCase("Content-Length")) {
    } else if (keepEmpty) {
        LogNull quiet;
        m_header.replaceFieldEx(n.getString(), v.getString(), false, true, quiet);
    } else {
        m_header.replaceField(n.getString(), v.getString());
    }
}

bool _ovHttpRequest::hasHeaderField(const char *name)
{
    if (!name)
        return false;
    StringBuffer n(name);
    if (n.equalsNoCase("Host"))
        return m_host.length() != 0;
    if (n.equalsNoCase("Content-Type"))
        return m_contentType.length() != 0;
    return m_header.hasField(name);
}

void _ovHttpRequest::removeHeaderField(const char *name)
{
    if (!name)
        return;
    m_header.removeField(name, true);
}

bool _ovHttpRequest::setBodyFromBuffer(const DataBuffer &bytes)
{
    m_body.m_body.clear();
    return m_body.m_body.appendBuffer(bytes);
}

bool _ovHttpRequest::setBodyFromString(const char *text)
{
    m_body.m_body.clear();
    return !text || m_body.m_body.appendStr(text);
}

bool _ovHttpRequest::setFromUrl(const char *url, bool pathOnly, bool clearParams, LogBase &log)
{
    if (pathOnly) {
        UrlObject u;
        if (urlObject_loadUrl(u, url ? url : "", log)) {
            StringBuffer p;
            u.getPathWithQuery(p);
            setPath(p.getString());
        }
        return true;
    }
    StringBuffer text(url ? url : "");
    text.trimWhitespace();
    StringBuffer host, login, password, path, query, fragment;
    int port = 80;
    bool ipv6 = false;
    OrvaneUrl::crackUrl(text.getString(), host, port, login, password, path, query, fragment, ipv6, nullptr);
    if (clearParams)
        m_body.removeAllParams();
    setPath(path.getString());
    ExtPtrArraySb pieces;
    pieces.m_ownsObjects = true;
    query.split(pieces, '&', true, true);
    for (int i = 0; i < pieces.getSize(); ++i) {
        StringBuffer *piece = pieces.sbAt(i);
        if (!piece || piece->length() == 0)
            continue;
        StringBuffer name, value;
        const char *eq = piece->findChar('=');
        if (eq) {
            name.appendN(piece->getString(), static_cast<uint32_t>(eq - piece->getString()));
            value.append(eq + 1);
        } else {
            name.appendSb(*piece);
        }
        name.urlDecode();
        value.urlDecode();
        m_body.addParam(name.getString(), value.getString(), true, eq == nullptr);
    }
    pieces.removeAllSbs();
    return true;
}

bool _ovHttpRequest::hasMimeBody(LogBase &log)
{
    const bool haveItems = m_body.getNumParams() > 0;
    const bool haveMemory = m_body.m_body.getSize() > 0;
    if (m_verb.equalsNoCase("GET") || m_verb.equalsNoCase("HEAD") || m_verb.equalsNoCase("DELETE"))
        return haveMemory && !haveItems;
    if (haveMemory || haveItems)
        return true;
    if (m_body.m_bodyFile.isEmpty())
        return false;
    LogContextExitor ctx(log, "hasMimeBody_fsize");
    bool ok = false;
    const int64_t size = getFileSize64(m_body.m_bodyFile, log, ok);
    return ok && size > 0;
}

int _ovHttpRequest::getRequestDataType(bool authOnly, LogBase &log)
{
    if (authOnly)
        return kBodyNone;
    if (m_contentType.containsSubstringNoCase("multipart/form-data"))
        return kBodyMultipartForm;
    if (m_contentType.beginsWithNoCase("multipart/"))
        return kBodyOtherMultipart;
    if (!hasMimeBody(log))
        return kBodyNone;
    if (m_body.m_body.getSize() > 0)
        return kBodyMemory;
    if (m_body.m_bodyFile.isEmpty())
        return kBodyEncodedItems;
    bool ok = false;
    getFileSize64(m_body.m_bodyFile, log, ok);
    return ok ? kBodyFile : kBodyEncodedItems;
}

void _ovHttpRequest::logRequest(LogBase &log)
{
    LogContextExitor ctx(log, "httpRequest");
    log.logDataSb("httpVersion", m_httpVersion);
    log.logDataSb("verb", m_verb);
    log.logDataSb("path", m_path);
    log.logDataSb("contentType", m_contentType);
    log.logDataSb("charset", m_charset);
    log.logDataInt("sendCharset", m_sendCharset ? 1 : 0);
    StringBuffer hdr;
    LogNull quiet(log);
    m_header.getMimeHeader(hdr, nullptr, 65001, false, quiet);
    log.logDataSb("mimeHeader", hdr);
    m_body.logRequestItems(log);
}

void _ovHttpRequest::removeDigestAuthorization(LogBase &log)
{
    (void)log;
    StringBuffer value;
    if (!m_header.getFieldValue("Authorization", value))
        return;
    value.trimWhitespace();
    if (value.beginsWithNoCase("Digest"))
        m_header.removeField("Authorization", true);
}
