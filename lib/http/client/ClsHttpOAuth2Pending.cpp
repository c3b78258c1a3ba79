// The OAuth2 service-account token methods of the HTTP object until the token request exists:
// each fails with a plain reason in its log, and their task functions refuse to run.
#include "http/client/ClsHttp.h"

namespace {

constexpr const char *kNotBuilt = "The OAuth2 service-account token is not built yet.";

// Lock, method context, the plain reason, "Failed.".
void refuse(ClsHttp &http, const char *method)
{
    CritSecExitor cs(&http);
    LogContextExitor ctx(http, method);
    http.m_log.logError(kNotBuilt);
    http.logSuccessFailure(false);
}

}  // namespace

bool ClsHttp::G_SvcOauthAccessToken(XString &, XString &, XString &, int, ClsCert *, XString &outToken, ProgressEvent *)
{
    outToken.clear();
    refuse(*this, "G_SvcOauthAccessToken");
    return false;
}

bool ClsHttp::G_SvcOauthAccessToken2(ClsHashtable *, int, ClsCert *, XString &outToken, ProgressEvent *)
{
    outToken.clear();
    refuse(*this, "G_SvcOauthAccessToken2");
    return false;
}

bool ClsHttp::gSvcOauthAccessTokenTask(ClsBase *, ClsTask *) { return false; }
bool ClsHttp::gSvcOauthAccessToken2Task(ClsBase *, ClsTask *) { return false; }
