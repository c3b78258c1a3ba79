// The NTLM and provider tokens of a challenge round; the credentials are wiped from the
// temporary texts once handed over.
#include "auth/ChallengeAuth.h"

#include "auth/ClsNtlm.h"
#include "auth/OrvaneSSPI.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"

ClsNtlm *newNtlmClient(const ChallengeCredentials &cred, int ntlmVersion, const char *workstation)
{
    ClsNtlm *ntlm = ClsNtlm::create();
    if (!ntlm)
        return nullptr;
    XString user, password, domain;
    password.setSecureX(true);
    user.setFromUtf8(cred.login ? cred.login : "");
    password.setFromUtf8(cred.password ? cred.password : "");
    domain.setFromUtf8(cred.domain ? cred.domain : "");
    ntlm->setUserName(user);
    ntlm->setPassword(password);
    ntlm->setDomain(domain);
    ntlm->setNtlmVersion(ntlmVersion);
    password.secureClear();
    if (workstation && *workstation) {
        XString ws;
        ws.setFromUtf8(workstation);
        ntlm->setWorkstation(ws);
    }
    return ntlm;
}

bool ntlmToken(ClsNtlm &ntlm, const char *type2, orvane::StringBuffer &token, LogBase &log)
{
    token.clear();
    XString msg;
    bool ok;
    if (type2 == nullptr) {
        ok = ntlm.genType1(msg, log);
    } else {
        XString challenge;
        challenge.setFromUtf8(type2);
        ok = ntlm.genType3(challenge, msg, log);
    }
    if (ok)
        token.append(msg.getUtf8());
    return ok;
}

bool sspiToken(OrvaneSSPI &sspi, const char *package, const ChallengeCredentials &cred, const char *challenge,
               bool &complete, orvane::StringBuffer &token, LogBase &log)
{
    token.clear();
    complete = false;
    DataBuffer out;
    if (challenge == nullptr) {
        XString domain, user, password;
        password.setSecureX(true);
        domain.setFromUtf8(cred.domain ? cred.domain : "");
        user.setFromUtf8(cred.login ? cred.login : "");
        password.setFromUtf8(cred.password ? cred.password : "");
        const bool ok = sspi.beginAuthentication(package, domain, user, password, out, log);
        password.secureClear();
        if (!ok)
            return false;
    } else {
        orvane::StringBuffer b64(challenge);
        DataBuffer serverToken;
        if (!orvane::StringBuffer::decodeBinary(b64, "base64", serverToken, log))
            return false;
        bool authenticated = false;
        if (!sspi.continueAuthentication(serverToken, out, complete, authenticated, log))
            return false;
    }
    return token.appendBase64(out.getData(), out.getSize());
}
