// Parsing the status line and header block of a response, and the field look-ups on it.
#include "http/client/HttpResponseHeader.h"

#include <cstring>

#include "foundation/AsciiChar.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "http/message/CookieMgr.h"

namespace {

// Decimal digits after optional blanks; false when none. Saturates instead of overflowing.
bool readDecimal64(const char *p, int64_t &out)
{
    while (isBlank(*p, BlankSet::SpaceTab))
        ++p;
    out = 0;
    bool any = false;
    while (*p >= '0' && *p <= '9') {
        const int d = *p - '0';
        if (out > (INT64_MAX - d) / 10)
            out = INT64_MAX;
        else
            out = out * 10 + d;
        any = true;
        ++p;
    }
    return any;
}

}  // namespace

HttpResponseHeader::HttpResponseHeader() { m_fields.control().m_plainFields = true; }

HttpResponseHeader::~HttpResponseHeader() = default;

void HttpResponseHeader::clearNoLock()
{
    m_statusText.clear();
    m_statusLine.clear();
    m_fields.clear();
    m_statusCode = 0;
    m_contentLength = 0;
    m_hasContentLength = false;
}

void HttpResponseHeader::clear()
{
    CritSecExitor lock(this);
    clearNoLock();
}

void HttpResponseHeader::findContentLength(const char *text, const char *marker)
{
    const size_t offset = asciiFindNoCase(text, marker);
    const char *at = offset == std::string_view::npos ? nullptr : text + offset;
    if (!at) {
        m_hasContentLength = false;
        m_contentLength = 0;
        return;
    }
    m_hasContentLength = true;
    int64_t v = 0;
    readDecimal64(at + std::strlen(marker), v);
    m_contentLength = v;
}

bool HttpResponseHeader::setFromText(const char *text, LogBase &log)
{
    CritSecExitor lock(this);
    clearNoLock();
    if (!text)
        return false;

    const char *cr = std::strchr(text, '\r');
    if (cr)
        m_statusLine.appendN(text, static_cast<uint32_t>(cr - text));

    if (std::strncmp(text, "HTTP", 4) != 0) {
        log.logError("Expected HTTP response start line to begin with \"HTTP\"");
        return false;
    }
    const char *sp1 = std::strchr(text, ' ');
    if (!sp1)
        return false;
    int64_t code = 0;
    if (!readDecimal64(sp1 + 1, code)) {
        log.logError("No valid integer status code found in HTTP response.");
        return false;
    }
    m_statusCode = code > INT32_MAX ? INT32_MAX : static_cast<int32_t>(code);

    const char *sp2 = std::strchr(sp1 + 1, ' ');
    if (!sp2) {
        log.logError("HTTP response header invalid (1)");
        return false;
    }
    const char *end = std::strchr(sp2, '\r');
    const bool crLines = end != nullptr;
    if (!end)
        end = std::strchr(sp2, '\n');
    if (!end) {
        log.logError("HTTP response header invalid (2)");
        return false;
    }
    m_statusText.appendN(sp2, static_cast<uint32_t>(end - sp2));
    m_statusText.trimWhitespace();

    findContentLength(text, crLines ? "\r\nContent-Length:" : "\nContent-Length:");

    const char *rest = end;
    while (*rest == '\r' || *rest == '\n' || *rest == '\t' || *rest == ' ')
        ++rest;
    loadMimeHeaderText(m_fields, rest, nullptr, 0, nullptr, log);
    return true;
}

bool HttpResponseHeader::setFromBytes(const DataBuffer &bytes, LogBase &log)
{
    orvane::StringBuffer text;
    text.appendN(bytes.getData(), bytes.getSize());
    return setFromText(text.getString(), log);
}

bool HttpResponseHeader::setFromCachedHeader(const char *text, LogBase &log)
{
    CritSecExitor lock(this);
    clearNoLock();
    if (!text)
        return false;
    m_statusCode = 200;
    m_statusText.append("200 OK");
    findContentLength(text, "\r\nContent-Length:");
    loadMimeHeaderText(m_fields, text, nullptr, 0, nullptr, log);
    return true;
}

bool HttpResponseHeader::copyFrom(HttpResponseHeader &other)
{
    if (&other == this)
        return true;
    CritSecExitor lock(this);
    CritSecExitor lockOther(&other);
    m_statusCode = other.m_statusCode;
    m_contentLength = other.m_contentLength;
    m_hasContentLength = other.m_hasContentLength;
    m_statusText.setSb(other.m_statusText);
    m_statusLine.setSb(other.m_statusLine);
    m_fields.copyFrom(other.m_fields);
    return true;
}

void HttpResponseHeader::getHeaderText(orvane::StringBuffer &out, int codePage, LogBase &log)
{
    CritSecExitor lock(this);
    m_fields.getMimeHeader(out, nullptr, codePage, false, log);
}

bool HttpResponseHeader::getHeaderField(const char *name, orvane::StringBuffer &out)
{
    CritSecExitor lock(this);
    return m_fields.getFieldValue(name, out);
}

bool HttpResponseHeader::getFieldAttribute(const char *fieldName, const char *attrName, orvane::StringBuffer &out)
{
    CritSecExitor lock(this);
    return m_fields.getFieldAttribute(fieldName, attrName, out);
}

void HttpResponseHeader::getCharset(orvane::StringBuffer &out)
{
    CritSecExitor lock(this);
    out.clear();
    m_fields.getFieldAttribute("Content-Type", "charset", out);
}

void HttpResponseHeader::getStatusText(orvane::StringBuffer &out)
{
    CritSecExitor lock(this);
    out.appendSb(m_statusText);
}

bool HttpResponseHeader::hasField(const char *name)
{
    CritSecExitor lock(this);
    return m_fields.hasField(name);
}

bool HttpResponseHeader::hasFieldWithValue(const char *name, const char *value)
{
    CritSecExitor lock(this);
    return m_fields.hasFieldWithValue(name, value);
}

bool HttpResponseHeader::fieldValueMatches(const char *name, const char *pattern)
{
    CritSecExitor lock(this);
    return m_fields.fieldValueContains(name, pattern, true);
}

bool HttpResponseHeader::getProxyAuthMethod(orvane::StringBuffer &out)
{
    CritSecExitor lock(this);
    out.clear();
    if (!m_fields.getFieldValue("Proxy-Authenticate", out))
        return false;
    if (out.equalsNoCase("Negotiate") || out.equalsNoCase("Kerberos")) {
        if (m_fields.hasFieldWithValue("Proxy-Authenticate", "NTLM"))
            out.setString("NTLM");
        else if (m_fields.hasFieldWithValue("Proxy-Authenticate", "Basic"))
            out.setString("Basic");
    }
    return true;
}

void HttpResponseHeader::getCookies(ExtPtrArray &out, const char *defaultDomain, LogBase &log)
{
    CritSecExitor lock(this);
    ::getCookies(m_fields, out, defaultDomain, log);
}

int32_t HttpResponseHeader::getStatusCode()
{
    CritSecExitor lock(this);
    return m_statusCode;
}

int64_t HttpResponseHeader::getContentLength()
{
    CritSecExitor lock(this);
    return m_contentLength;
}

bool HttpResponseHeader::hasContentLength()
{
    CritSecExitor lock(this);
    return m_hasContentLength;
}

void HttpResponseHeader::getStatusLine(orvane::StringBuffer &out)
{
    CritSecExitor lock(this);
    out.appendSb(m_statusLine);
}

int HttpResponseHeader::getNumFields()
{
    CritSecExitor lock(this);
    return m_fields.getNumFields();
}

bool HttpResponseHeader::getFieldNameByIndex(int index, orvane::StringBuffer &out)
{
    CritSecExitor lock(this);
    return m_fields.getFieldNameByIndex(index, out);
}

bool HttpResponseHeader::getFieldValueByIndex(int index, orvane::StringBuffer &out)
{
    CritSecExitor lock(this);
    return m_fields.getFieldValueByIndex(index, out);
}
