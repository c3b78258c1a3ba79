// Parsing the status line and header block of a response, and the field look-ups on it.
#include "http/client/HttpResponseHeader.h"

#include <algorithm>
#include <cstring>

#include "foundation/AsciiChar.h"
#include "foundation/ByteCursor.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "http/client/HttpChunked.h"
#include "http/message/CookieMgr.h"

namespace {

// A status code is three digits; 1xx is the lowest class.
enum class StatusCode : int { Digits = 3, Min = 100 };

// Index of the first byte c at or after from; bytes.size() when there is none.
size_t findByte(std::span<const unsigned char> bytes, unsigned char c, size_t from = 0)
{
    if (from >= bytes.size())
        return bytes.size();
    const void *at = std::memchr(bytes.data() + from, c, bytes.size() - from);
    return at ? static_cast<size_t>(static_cast<const unsigned char *>(at) - bytes.data()) : bytes.size();
}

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
    if (!text) {
        CritSecExitor lock(this);
        clearNoLock();
        return false;
    }
    return setFromBytes(reinterpret_cast<const unsigned char *>(text), std::strlen(text), log);
}

bool HttpResponseHeader::setFromBytes(const DataBuffer &bytes, LogBase &log)
{
    return setFromBytes(bytes.getData(), bytes.getSize(), log);
}

bool HttpResponseHeader::setFromBytes(const unsigned char *data, size_t size, LogBase &log)
{
    CritSecExitor lock(this);
    clearNoLock();
    if (!data)
        return false;

    // Only the header block is parsed; body bytes after its blank line are none of its business.
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(size, UINT32_MAX));
    const uint32_t blockEnd = findHeaderEnd(data, n);
    const std::span<const unsigned char> block(data, blockEnd ? blockEnd : n);
    // A NUL would hide every field after it from a reader of text (a Content-Length among them).
    if (findByte(block, 0) != block.size()) {
        log.logError("HTTP response header contains a NUL byte.");
        return false;
    }

    const size_t cr = findByte(block, '\r');
    if (cr != block.size())
        m_statusLine.appendN(block.data(), static_cast<uint32_t>(cr));

    ByteCursor cur(block);
    if (!cur.consumeIf("HTTP", 4)) {
        log.logError("Expected HTTP response start line to begin with \"HTTP\"");
        return false;
    }
    if (!cur.consumeIf("/1.1 ", 5) && !cur.consumeIf("/1.0 ", 5)) {
        log.logError("Unsupported HTTP version in the response status line.");
        return false;
    }
    const size_t sp1 = static_cast<size_t>(cur.data() - block.data()) - 1;

    ByteCursor code = cur;
    uint8_t c = 0;
    while (code.peek(c) && isBlank(c, BlankSet::SpaceTab))
        (void)code.skip(1);
    int32_t status = 0;
    int digits = 0;
    while (code.peek(c) && c >= '0' && c <= '9') {
        (void)code.skip(1);
        if (++digits <= static_cast<int>(StatusCode::Digits))
            status = status * 10 + (c - '0');
    }
    if (digits == 0) {
        log.logError("No valid integer status code found in HTTP response.");
        return false;
    }
    const bool endsWell = !code.peek(c) || c == ' ' || c == '\r' || c == '\n';
    if (digits != static_cast<int>(StatusCode::Digits) || status < static_cast<int>(StatusCode::Min) || !endsWell) {
        log.logError("The HTTP status code is not three digits from 100 to 999.");
        orvane::StringBuffer shown;
        shown.appendN(cur.data(), static_cast<uint32_t>(std::min<size_t>(cur.remaining(), 16)));
        log.logDataSb("statusCode", shown);
        return false;
    }
    m_statusCode = status;

    // The reason phrase runs from the next space (searched beyond the status line when that
    // has none) to the end of its line.
    const size_t sp2 = findByte(block, ' ', sp1 + 1);
    if (sp2 == block.size()) {
        log.logError("HTTP response header invalid (1)");
        return false;
    }
    // The line ends at its own CR or LF: a CR found further on (after an LF-only status line)
    // would swallow whole field lines, a Transfer-Encoding among them, into the reason phrase.
    const size_t end = std::min(findByte(block, '\r', sp2), findByte(block, '\n', sp2));
    if (end == block.size()) {
        log.logError("HTTP response header invalid (2)");
        return false;
    }
    m_statusText.appendN(block.data() + sp2, static_cast<uint32_t>(end - sp2));
    m_statusText.trimWhitespace();

    if (!readContentLength(block, log))
        return false;

    size_t rest = end;
    while (rest < block.size() && (block[rest] == '\r' || block[rest] == '\n' || isBlank(block[rest], BlankSet::SpaceTab)))
        ++rest;
    orvane::StringBuffer fields;
    fields.appendN(block.data() + rest, static_cast<uint32_t>(block.size() - rest));
    loadMimeHeaderText(m_fields, fields.getString(), nullptr, 0, nullptr, log);
    return true;
}

bool HttpResponseHeader::readContentLength(std::span<const unsigned char> fields, LogBase &log)
{
    static const char kName[] = "content-length:";
    const size_t nameLen = sizeof(kName) - 1;
    bool found = false;
    bool valid = true;
    int64_t length = 0;
    size_t pos = 0;
    while (pos < fields.size()) {
        size_t eol = findByte(fields, '\n', pos);
        std::span<const unsigned char> line = fields.subspan(pos, eol - pos);
        pos = eol == fields.size() ? eol : eol + 1;
        if (line.size() < nameLen || !asciiEqualsNoCase(asciiView(line.data(), nameLen), kName))
            continue;
        // Every element of every Content-Length field must be the same plain number ("5" or
        // "5, 5"); a sign, junk, an empty element or a second different value is no framing.
        std::span<const unsigned char> value = line.subspan(nameLen);
        size_t i = 0;
        for (;;) {
            while (i < value.size() && (isBlank(value[i], BlankSet::SpaceTab) || value[i] == '\r'))
                ++i;
            int64_t v = 0;
            size_t digits = 0;
            while (i < value.size() && value[i] >= '0' && value[i] <= '9') {
                const int d = value[i] - '0';
                v = v > (INT64_MAX - d) / 10 ? INT64_MAX : v * 10 + d;
                ++digits;
                ++i;
            }
            while (i < value.size() && (isBlank(value[i], BlankSet::SpaceTab) || value[i] == '\r'))
                ++i;
            if (digits == 0 || (found && v != length))
                valid = false;
            if (!found)
                length = v;
            found = true;
            if (i < value.size() && value[i] == ',') {
                ++i;
                continue;
            }
            if (i != value.size())
                valid = false;
            break;
        }
        if (!valid) {
            orvane::StringBuffer shown;
            shown.appendN(value.data(), static_cast<uint32_t>(std::min<size_t>(value.size(), 200)));
            shown.trimWhitespace();
            log.logError("Invalid Content-Length in the HTTP response header.");
            log.logDataSb("contentLength", shown);
            return false;
        }
    }
    m_hasContentLength = found;
    m_contentLength = found ? length : 0;
    return true;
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
