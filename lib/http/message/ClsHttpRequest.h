// The request object of full requests: a lockable, reference-counted wrapper of one request
// model whose path and form parameters callers fill; the HTTP object reads the model directly.
#pragma once

#include "foundation/ClsBase.h"
#include "http/message/_ovHttpRequest.h"

class ClsHttpRequest : public ClsBase {
public:
    static ClsHttpRequest *create();  // one reference for the caller; null when memory runs out
    ~ClsHttpRequest() override = default;

    // The name is trimmed and loses every space, TAB, CR and LF; the value is kept as given.
    void AddParam(const char *name, const char *value);
    bool SetFromUrl(const char *url, bool pathOnly, bool clearParams, LogBase &log);
    void logRequest(LogBase &log);

    _ovHttpRequest m_request;

private:
    ClsHttpRequest() = default;
};
