// The OAuth2 service-account token methods of the HTTP object and their task functions: the
// claims from a table (or three texts), the token request of OAuth2Jwt under the object's lock.
#include <new>

#include "doc/xml/ClsHashtable.h"
#include "http/client/ClsHttp.h"
#include "http/client/OAuth2Jwt.h"
#include "pki/ClsCert.h"
#include "http/client/HttpTaskCall.h"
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

// Arguments: 0 issuer, 1 scope, 2 subject (texts), 3 lifetime, 4 certificate; text result.
bool ClsHttp::gSvcOauthAccessTokenTask(ClsBase *caller, ClsTask *task)
{
    HttpTaskCall call(caller, task);
    ClsCert *cert = call.ok() ? call.object<ClsCert>(4) : nullptr;
    if (!cert)
        return false;
    const bool ok = call.http().G_SvcOauthAccessToken(call.text(0), call.text(1), call.text(2), call.integer(3), cert,
                                                      call.m_outText, call.sink());
    return call.storeText(ok, call.m_outText);
}

// Arguments: 0 claim table, 1 lifetime, 2 certificate; text result.
bool ClsHttp::gSvcOauthAccessToken2Task(ClsBase *caller, ClsTask *task)
{
    HttpTaskCall call(caller, task);
    ClsHashtable *claims = call.ok() ? call.object<ClsHashtable>(0) : nullptr;
    ClsCert *cert = call.ok() ? call.object<ClsCert>(2) : nullptr;
    if (!claims || !cert)
        return false;
    const bool ok = call.http().G_SvcOauthAccessToken2(claims, call.integer(1), cert, call.m_outText, call.sink());
    return call.storeText(ok, call.m_outText);
}
