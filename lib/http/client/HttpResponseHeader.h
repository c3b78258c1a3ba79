// What the engine learns from one response header: the status line, the announced
// Content-Length and the fields in arrival order, with the look-ups the request loops and the
// response object need. Every operation takes the object's own lock.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "foundation/OrvaneCritSec.h"
#include "foundation/StringBuffer.h"
#include "http/message/MimeHeader.h"

class DataBuffer;
class ExtPtrArray;
class LogBase;

class HttpResponseHeader : public OrvaneCritSec {
public:
    HttpResponseHeader();
    ~HttpResponseHeader() override;

    // Parses a status line and header block (may run on into a body, which is not looked at).
    // Refused: a NUL in the block, a version other than HTTP/1.0 or 1.1, a status that is not
    // three digits from 100, a Content-Length that is not one plain number.
    bool setFromText(const char *text, LogBase &log);
    bool setFromBytes(const DataBuffer &bytes, LogBase &log);
    bool setFromBytes(const unsigned char *data, size_t size, LogBase &log);
    // A header block from the response cache: no status line, status 200 "200 OK".
    bool setFromCachedHeader(const char *text, LogBase &log);
    void clear();
    bool copyFrom(HttpResponseHeader &other);

    void getHeaderText(orvane::StringBuffer &out, int codePage, LogBase &log);
    bool getHeaderField(const char *name, orvane::StringBuffer &out);
    bool getFieldAttribute(const char *fieldName, const char *attrName, orvane::StringBuffer &out);
    void getCharset(orvane::StringBuffer &out);
    void getStatusText(orvane::StringBuffer &out);
    bool hasField(const char *name);
    bool hasFieldWithValue(const char *name, const char *value);
    bool fieldValueMatches(const char *name, const char *pattern);
    // The method a 407 asks for, preferring NTLM, then Basic, over Negotiate/Kerberos.
    bool getProxyAuthMethod(orvane::StringBuffer &out);
    void getCookies(ExtPtrArray &out, const char *defaultDomain, LogBase &log);

    int32_t getStatusCode();
    int64_t getContentLength();
    bool hasContentLength();
    void getStatusLine(orvane::StringBuffer &out);
    // Number of fields (the response object walks them by index).
    int getNumFields();
    bool getFieldNameByIndex(int index, orvane::StringBuffer &out);
    bool getFieldValueByIndex(int index, orvane::StringBuffer &out);

private:
    void clearNoLock();
    // Content-Length from the field lines of a header block; false (logged) when invalid.
    bool readContentLength(std::span<const unsigned char> fields, LogBase &log);
    // Content-Length by the given marker ("\r\nContent-Length:" or "\nContent-Length:").
    void findContentLength(const char *text, const char *marker);

    orvane::StringBuffer m_statusText;
    orvane::StringBuffer m_statusLine;
    MimeHeader m_fields;
    int32_t m_statusCode = 0;
    int64_t m_contentLength = 0;
    bool m_hasContentLength = false;
};
