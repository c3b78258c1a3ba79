// The scheme choice of a 401 answer and the value each scheme gives.
#include "http/client/HttpAuthRound.h"

#include "auth/ChallengeAuth.h"
#include "auth/ClsNtlm.h"
#include "auth/DigestAuth.h"
#include "foundation/LogBase.h"
#include "http/client/HttpConnectionRc.h"
#include "http/client/HttpControl.h"
#include "http/client/HttpResult.h"
#include "net/_clsTcp.h"
#include "services/ProgressMonitor.h"

using orvane::StringBuffer;

namespace {

bool anyMatches(const std::vector<std::string> &values, const char *pattern)
{
    for (const std::string &v : values) {
        StringBuffer sb;
        sb.append(v.c_str());
        if (sb.matchesWildcard(pattern, false))
            return true;
    }
    return false;
}

// The challenge text with the first occurrence of the scheme word removed, trimmed.
void challengeToken(const std::string &challenge, const char *scheme, StringBuffer &out)
{
    out.setString(challenge.c_str());
    out.trimWhitespace();
    out.replaceFirst(scheme, "", true);
    out.trimWhitespace();
}

bool sspiRound(const char *package, const std::string &challenge, const AuthCredentials &cred, bool secondLeg,
               OrvaneSSPI *sspi, bool &complete, StringBuffer &out, LogBase &log)
{
    if (!sspi) {
        log.logData("notSupported", package);
        return false;
    }
    StringBuffer b64;
    if (secondLeg)
        challengeToken(challenge, package, b64);
    StringBuffer token;
    if (!sspiToken(*sspi, package, cred, secondLeg ? b64.getString() : nullptr, complete, token, log))
        return false;
    out.append(package);
    out.appendChar(' ');
    out.appendSb(token);
    return true;
}

}  // namespace

bool computeAuthorizationValue(int status, const std::vector<std::string> &challenges, const char *target,
                               const char *verb, const AuthCredentials &cred, bool secondLeg, OrvaneSSPI *sspi,
                               bool &negotiationComplete, StringBuffer &out, ProgressMonitor *pm, LogBase &log)
{
    LogContextExitor ctx(log, "computeAuthorization");
    out.clear();
    negotiationComplete = false;
    if (status != 401) {
        log.logError("Expected a response status of 401...");
        return false;
    }
    const char *password = cred.password ? cred.password : "";
    const char *login = cred.login ? cred.login : "";
    if (!*password)
        log.logInfo("Password is empty.");
    const std::string challenge = challenges.empty() ? std::string() : challenges.front();
    StringBuffer method;
    method.append(cred.authMethod ? cred.authMethod : "");
    StringBuffer loginSb;
    loginSb.append(login);

    if (anyMatches(challenges, "Digest*")) {
        if (pm)
            pm->progressInfo("HttpAuth", "Starting Digest Authentication");
        // The Digest challenge itself, wherever it stands among the offered schemes.
        std::string digest = challenge;
        for (const std::string &v : challenges) {
            StringBuffer sb;
            sb.append(v.c_str());
            if (sb.matchesWildcard("Digest*", false)) {
                digest = v;
                break;
            }
        }
        return calcDigestAuthHeader(login, password, verb, target, digest.c_str(), out, log);
    }
    if (method.equals("negotiate") && anyMatches(challenges, "Negotiate*")) {
        log.logInfo("Doing MS SSPI Negotiate...");
        return sspiRound("Negotiate", challenge, cred, secondLeg, sspi, negotiationComplete, out, log);
    }
    if (anyMatches(challenges, "NTLM*") && loginSb.length() && !loginSb.equals("default")) {
        ClsNtlm *ntlm = newNtlmClient(cred, 2, "WORKSTATION");
        if (!ntlm)
            return false;
        StringBuffer t2, token;
        if (secondLeg)
            challengeToken(challenge, "NTLM", t2);
        const bool ok = ntlmToken(*ntlm, secondLeg ? t2.getString() : nullptr, token, log);
        ntlm->decRefCount();
        if (!ok)
            return false;
        out.append("NTLM ");
        out.appendSb(token);
        return true;
    }
    if (anyMatches(challenges, "NTLM*"))
        return sspiRound("NTLM", challenge, cred, secondLeg, sspi, negotiationComplete, out, log);
    if (anyMatches(challenges, "Negotiate*"))
        return sspiRound("Negotiate", challenge, cred, secondLeg, sspi, negotiationComplete, out, log);
    if (anyMatches(challenges, "Kerberos*"))
        return sspiRound("Kerberos", challenge, cred, secondLeg, sspi, negotiationComplete, out, log);
    if (anyMatches(challenges, "Basic*")) {
        if (pm)
            pm->progressInfo("HttpAuth", "Server requests Basic Authentication");
        StringBuffer cr;
        cr.setSecure(true);
        cr.append(login);
        cr.appendChar(':');
        cr.append(password);
        out.append("Basic ");
        out.appendBase64(cr.getString(), cr.length());
        cr.secureClear();
        return true;
    }
    log.logError("No useful WWW-Authenticate response header was found.");
    return false;
}

namespace {

void challengesOf(HttpResult &r, std::vector<std::string> &out)
{
    out.clear();
    const int n = r.m_header.getNumFields();
    for (int i = 0; i < n; ++i) {
        StringBuffer name, value;
        if (r.m_header.getFieldNameByIndex(i, name) && name.equalsNoCase("WWW-Authenticate") &&
            r.m_header.getFieldValueByIndex(i, value))
            out.emplace_back(value.getString());
    }
}

}  // namespace

AuthRoundResult answerAuthChallenge(HttpControl &opts, HttpResult &result, const char *target, const char *verb,
                                    bool tls, const BasicRoundRule &basic, OrvaneSSPI &sspi, AuthRoundState &st,
                                    StringBuffer &value, ProgressMonitor *pm, LogBase &log)
{
    value.clear();
    std::vector<std::string> challenges;
    challengesOf(result, challenges);
    StringBuffer pw;
    pw.setSecure(true);
    opts.getPassword(pw, log);
    AuthCredentials cred;
    cred.login = opts.m_login.getUtf8();
    cred.password = pw.getString();
    cred.domain = opts.m_loginDomain.getUtf8();
    cred.authMethod = opts.m_authMethod.getString();
    bool complete = false;
    const bool ok = computeAuthorizationValue(result.m_header.getStatusCode(), challenges, target, verb, cred,
                                              st.started, &sspi, complete, value, pm, log);
    pw.secureClear();
    if (!ok)
        return AuthRoundResult::Failed;
    if (complete)
        st.negotiateDone = true;
    if (value.beginsWithNoCase("Digest")) {
        st.done = true;
        return AuthRoundResult::Repeat;
    }
    if (value.beginsWithNoCase("NTLM")) {
        if (!st.started)
            st.started = true;
        else
            st.secondLeg = st.done = true;
        return AuthRoundResult::Repeat;
    }
    if (value.beginsWithNoCase("Negotiate") || value.beginsWithNoCase("Kerberos")) {
        if (!st.started)
            st.started = true;
        else if (st.negotiateDone)
            st.done = true;
        return AuthRoundResult::Repeat;
    }
    if (value.beginsWithNoCase("Basic") && basic.allowed) {
        if (tls) {
            st.done = true;
            return AuthRoundResult::Repeat;
        }
        if (basic.plainNotice1)
            log.logInfo(basic.plainNotice1);
        if (basic.plainNotice2)
            log.logInfo(basic.plainNotice2);
    }
    value.secureClear();
    return AuthRoundResult::Final;
}

bool learnProxyAuthMethod(HttpResult &result, HttpConnectionRc &conn, _clsTls &settings, const char *logName,
                          LogBase &log)
{
    StringBuffer method;
    if (!result.m_header.getProxyAuthMethod(method))
        return false;
    log.logDataSb(logName, method);
    method.toLowerCase();
    method.trimWhitespace();
    method.chopAtFirstChar(' ');
    conn.m_httpProxyAuthMethod.setSb(method);
    settings.m_httpProxyAuthMethod.setSb(method);
    return true;
}
