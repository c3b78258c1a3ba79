// One full HTTP request before it is written: verb, version, path, charset and content type,
// the Host and Content-Type values kept apart from the other header fields, and the body
// model. Text given by callers never carries CR or LF into the start line or a header line.
#pragma once
#include <cstdint>

#include "foundation/OrvaneObject.h"
#include "foundation/StringBuffer.h"
#include "http/message/HttpRequestData.h"
#include "http/message/MimeHeader.h"

class LogBase;

class _ovHttpRequest : public OrvaneObject {
public:
    _ovHttpRequest();
    ~_ovHttpRequest() override;

    void setRequestVerb(const char *verb);
    void setPath(const char *path);
    // "Host" and "Content-Type" (any case) set the kept values, "Content-Length" is ignored,
    // any other name replaces the field of that name (an empty value removes it unless
    // keepEmpty).
    void setHeaderField(const char *name, const char *value, bool keepEmpty);
    bool hasHeaderField(const char *name);
    void removeHeaderField(const char *name);
    bool setBodyFromBuffer(const DataBuffer &bytes);
    bool setBodyFromString(const char *text);
    // With pathOnly the path becomes the URL's path and query; otherwise the path is the URL's
    // path and each query parameter becomes a form item (after removing all items when
    // clearParams). Always true.
    bool setFromUrl(const char *url, bool pathOnly, bool clearParams, LogBase &log);
    bool hasMimeBody(LogBase &log);
    int getRequestDataType(bool authOnly, LogBase &log);
    void logRequest(LogBase &log);
    // Removes the Authorization fields when the first one holds a Digest answer.
    void removeDigestAuthorization(LogBase &log);

    orvane::StringBuffer m_verb;
    orvane::StringBuffer m_httpVersion;
    orvane::StringBuffer m_path;
    orvane::StringBuffer m_boundary;
    orvane::StringBuffer m_charset;
    bool m_sendCharset = false;
    bool m_alwaysSendContentType = false;
    orvane::StringBuffer m_contentType;
    orvane::StringBuffer m_host;
    MimeHeader m_header;
    HttpRequestData m_body;
};

// CR and LF in caller text become spaces (values) or vanish (names, verbs, paths), so one
// piece of caller text is always one line of the request.
void stripLineBreaks(orvane::StringBuffer &text, bool toSpace);
