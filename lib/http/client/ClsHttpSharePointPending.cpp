// The document-service login of the HTTP object until the login exists: it fails with a plain
// reason in its log, and its task function refuses to run.
#include "http/client/ClsHttp.h"

namespace {

constexpr const char *kNotBuilt = "The document-service login is not built yet.";

// Lock, method context, the plain reason, "Failed.".
void refuse(ClsHttp &http, const char *method)
{
    CritSecExitor cs(&http);
    LogContextExitor ctx(http, method);
    http.m_log.logError(kNotBuilt);
    http.logSuccessFailure(false);
}

}  // namespace

bool ClsHttp::SharePointOnlineAuth(XString &, XString &, ClsSecureString *, ClsBase *, ProgressEvent *)
{
    refuse(*this, "SharePointOnlineAuth");
    return false;
}

bool ClsHttp::sharePointOnlineAuthTask(ClsBase *, ClsTask *) { return false; }
