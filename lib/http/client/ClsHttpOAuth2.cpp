// The OAuth2 service-account token methods of the HTTP object and their task functions: the
// claims from a table (or three texts), the token request of OAuth2Jwt under the object's lock.
#include <new>

#include "doc/xml/ClsHashtable.h"
#include "http/client/ClsHttp.h"
#include "http/client/OAuth2Jwt.h"
#include "pki/ClsCert.h"
#include "services/ClsTask.h"

bool ClsHttp::G_SvcOauthAccessToken(XString &iss, XString &scope, XString &sub, int numSec, ClsCert *cert,
                                    XString &outToken, ProgressEvent *sink)
{
    CritSecExitor cs(this);
    outToken.clear();
    ClsHashtable *claims = ClsHashtable::createNew();
    if (!claims) {
        logMethodResult("G_SvcOauthAccessToken2", false);
        return false;
    }
    _clsOwner owner(claims);
    claims->addStr("iss", iss.getUtf8());
    claims->addStr("scope", scope.getUtf8());
    claims->addStr("sub", sub.getUtf8());
    return G_SvcOauthAccessToken2(claims, numSec, cert, outToken, sink);
}

bool ClsHttp::G_SvcOauthAccessToken2(ClsHashtable *claimParams, int numSec, ClsCert *cert, XString &outToken,
                                     ProgressEvent *sink)
{
    CritSecExitor cs(this);
    outToken.clear();
    LogContextExitor method(*this, "G_SvcOauthAccessToken2");
    // No table is a table without claims: the missing-parameter lines say what is wanted.
    ClsHashtable *empty = claimParams ? nullptr : ClsHashtable::createNew();
    _clsOwner owner(empty);
    ClsHashtable *claims = claimParams ? claimParams : empty;
    bool ok = claims && svcOauthAccessToken(*this, *claims, numSec, cert, outToken, sink, m_log);
    if (!ok)
        outToken.clear();
    logSuccessFailure(ok);
    return ok;
}

namespace {

ClsHttp *oauthTaskTarget(ClsBase *caller, ClsTask *task)
{
    if (!caller || !task || !task->checkObjectValidity() || !caller->checkObjectValidity())
        return nullptr;
    return dynamic_cast<ClsHttp *>(caller);
}

}  // namespace

// Arguments: 0 issuer, 1 scope, 2 subject (texts), 3 lifetime, 4 certificate; text result.
bool ClsHttp::gSvcOauthAccessTokenTask(ClsBase *caller, ClsTask *task)
{
    ClsHttp *http = oauthTaskTarget(caller, task);
    if (!http)
        return false;
    // An argument of another class is no certificate: the method then fails for want of a key.
    ClsCert *cert = dynamic_cast<ClsCert *>(task->getObjectArg(4));
    XString iss, scope, sub, out;
    task->getStringArg(0, iss);
    task->getStringArg(1, scope);
    task->getStringArg(2, sub);
    const bool ok =
        http->G_SvcOauthAccessToken(iss, scope, sub, task->getIntArg(3), cert, out, task->getTaskProgressEvent());
    task->setStringResult(ok, out);
    return true;
}

// Arguments: 0 claim table, 1 lifetime, 2 certificate; text result.
bool ClsHttp::gSvcOauthAccessToken2Task(ClsBase *caller, ClsTask *task)
{
    ClsHttp *http = oauthTaskTarget(caller, task);
    if (!http)
        return false;
    ClsHashtable *claims = dynamic_cast<ClsHashtable *>(task->getObjectArg(0));
    ClsCert *cert = dynamic_cast<ClsCert *>(task->getObjectArg(2));
    XString out;
    const bool ok = http->G_SvcOauthAccessToken2(claims, task->getIntArg(1), cert, out, task->getTaskProgressEvent());
    task->setStringResult(ok, out);
    return true;
}
