// The HTTP object's document-service login: the public method, its task function and the
// sign-in service setting it hands to the login.
#include "http/client/ClsHttp.h"
#include "http/client/SharePointAuth.h"
#include "services/ClsSecureString.h"
#include "http/client/HttpTaskCall.h"

bool ClsHttp::setSignInBaseUrl(const char *url)
{
    CritSecExitor cs(this);
    if (!url || !*url) {
        m_signInBaseUrl.clear();
        return true;
    }
    orvane::StringBuffer normalized;
    if (!SharePointAuth::normalizeSignInBaseUrl(url, normalized))
        return false;
    m_signInBaseUrl.setSb(normalized);
    return true;
}

void ClsHttp::getSignInBaseUrl(orvane::StringBuffer &out)
{
    CritSecExitor cs(this);
    out.setString(m_signInBaseUrl.length() ? m_signInBaseUrl.getString() : kDefaultSignInBaseUrl);
}

void ClsHttp::getSessionLogFilename(XString &out)
{
    CritSecExitor cs(this);
    orvane::StringBuffer name;
    m_pool.getSessionLogFilename(name);
    out.setFromUtf8(name.getString());
}

bool ClsHttp::SharePointOnlineAuth(XString &siteUrl, XString &username, ClsSecureString *password, ClsBase *extraInfo,
                                   ProgressEvent *sink)
{
    (void)extraInfo;  // accepted for the caller's convenience; the login has no use for it
    CritSecExitor cs(this);
    LogContextExitor method(*this, "SharePointOnlineAuth");
    if (!password || !password->checkObjectValidity()) {
        m_log.logError("A password object is required.");
        logSuccessFailure(false);
        return false;
    }
    SharePointAuth auth;
    XString sessionLog;
    getSessionLogFilename(sessionLog);
    auth.setSessionLogFilename(sessionLog.getUtf8());
    orvane::StringBuffer base;
    getSignInBaseUrl(base);
    auth.setSignInBaseUrl(base.getString());
    const bool ok = auth.sharepointAuth(*this, siteUrl, username, *password, sink, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::sharePointOnlineAuthTask(ClsBase *caller, ClsTask *task)
{
    HttpTaskCall call(caller, task);
    if (!call.ok())
        return false;
    ClsSecureString *password = call.object<ClsSecureString>(2);
    ClsBase *extraInfo = call.object<ClsBase>(3);
    if (!password || !extraInfo)
        return false;
    return call.storeBool(
        call.http().SharePointOnlineAuth(call.text(0), call.text(1), password, extraInfo, call.sink()));
}
