// The response object of full requests: the status line and header of one exchange, its body
// bytes and the host it came from (for cookies). The HTTP object fills it through the direct
// accessors while it owns it; callers read it through the locked ones.
#pragma once
#include <cstdint>

#include "foundation/ClsBase.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "http/client/HttpResult.h"

class LogBase;
class XString;

enum class HttpResponseClassId : uint32_t { Response = 10 };

class ClsHttpResponse : public ClsBase {
public:
    static ClsHttpResponse *create();  // one reference for the caller; null when memory runs out
    ~ClsHttpResponse() override = default;

    // Unlocked: for the HTTP object while it owns the response.
    DataBuffer &bodyBuffer() { return m_body; }
    HttpResult &httpResult() { return m_result; }

    int statusCode();
    // The first field of the name; false and an empty text when there is none.
    bool getHeaderField(const char *name, orvane::StringBuffer &out);
    void copyBody(DataBuffer &out);
    // Appends the body as UTF-8 text (charset of the response); the body itself is untouched.
    bool getBodyUtf8(XString &out, LogBase &log);
    void BodyStr(XString &out);
    // The whole header, every line ending in CR LF.
    void Header(XString &out);
    void setDomain(const char *domain);
    // The URL's host becomes the domain; text without a host leaves it as it was.
    void setDomainFromUrl(const char *url, LogBase &log);
    void getDomain(orvane::StringBuffer &out);

    uint32_t m_classNumber = static_cast<uint32_t>(HttpResponseClassId::Response);

private:
    ClsHttpResponse() = default;

    HttpResult m_result;
    DataBuffer m_body;
    orvane::StringBuffer m_domain;
};
