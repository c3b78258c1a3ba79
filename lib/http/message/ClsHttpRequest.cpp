// See ClsHttpRequest.h.
#include "http/message/ClsHttpRequest.h"

#include <new>

ClsHttpRequest *ClsHttpRequest::create() { return new (std::nothrow) ClsHttpRequest(); }

void ClsHttpRequest::AddParam(const char *name, const char *value)
{
    CritSecExitor cs(this);
    if (!name)
        return;
    orvane::StringBuffer n(name);
    n.trimWhitespace();
    for (char c : {' ', '\n', '\r', '\t'})
        n.removeChar(c);
    m_request.m_body.addParam(n.getString(), value, true, false);
}

bool ClsHttpRequest::SetFromUrl(const char *url, bool pathOnly, bool clearParams, LogBase &log)
{
    CritSecExitor cs(this);
    return m_request.setFromUrl(url, pathOnly, clearParams, log);
}

void ClsHttpRequest::logRequest(LogBase &log)
{
    CritSecExitor cs(this);
    m_request.logRequest(log);
}
