// See ClsHttpResponse.h.
#include "http/message/ClsHttpResponse.h"

#include <new>

#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "http/client/HttpEngine.h"
#include "http/message/UrlObject.h"

namespace {
constexpr int kCodePageUtf8 = 65001;
}

ClsHttpResponse *ClsHttpResponse::create() { return new (std::nothrow) ClsHttpResponse(); }

int ClsHttpResponse::statusCode()
{
    CritSecExitor cs(this);
    return m_result.m_header.getStatusCode();
}

bool ClsHttpResponse::getHeaderField(const char *name, orvane::StringBuffer &out)
{
    CritSecExitor cs(this);
    out.clear();
    if (!m_result.m_header.getHeaderField(name, out)) {
        out.clear();
        return false;
    }
    return true;
}

void ClsHttpResponse::copyBody(DataBuffer &out)
{
    CritSecExitor cs(this);
    out.clear();
    out.append(m_body.getData(), m_body.getSize());
}

bool ClsHttpResponse::getBodyUtf8(XString &out, LogBase &log)
{
    // The conversion consumes its input and clears its output: work on copies.
    DataBuffer copy;
    copy.append(m_body.getData(), m_body.getSize());
    XString text;
    const bool ok = convertResponseBodyToUtf8(copy, m_result, text, log);
    out.appendX(text);
    return ok;
}

void ClsHttpResponse::BodyStr(XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor method(*this, "BodyStr");
    out.clear();
    getBodyUtf8(out, m_log);
}

void ClsHttpResponse::Header(XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor method(*this, "Header");
    orvane::StringBuffer text;
    m_result.m_header.getHeaderText(text, kCodePageUtf8, m_log);
    text.toCRLF();
    if (!text.endsWith("\r\n"))
        text.append("\r\n");
    out.setFromUtf8(text.getString());
}

void ClsHttpResponse::setDomain(const char *domain)
{
    CritSecExitor cs(this);
    m_domain.setString(domain ? domain : "");
}

void ClsHttpResponse::setDomainFromUrl(const char *url, LogBase &log)
{
    UrlObject parsed;
    if (urlObject_loadUrl(parsed, url, log))
        m_domain.setString(parsed.getHost().getString());
}

void ClsHttpResponse::getDomain(orvane::StringBuffer &out)
{
    CritSecExitor cs(this);
    out.setString(m_domain.getString());
}
