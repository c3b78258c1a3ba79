// Construction, secrets and the log dump of the HTTP options.
#include "http/client/HttpControl.h"

#include "foundation/LogBase.h"
#include "http/client/ClsCache.h"

HttpControl::HttpControl()
{
    m_cache = ClsCache::createNew();
    m_requestHeader.control().m_plainFields = true;
    LogNull silent;
    m_requestHeader.replaceField("Accept", "*/*", silent);
}

HttpControl::~HttpControl()
{
    m_oauth1.clearSecrets();
    m_authPrivateKey.secureClear();
    m_password.secureClear();
    m_passwordKey.secureClear();
    if (m_cache) {
        m_cache->decRefCount();
        m_cache = nullptr;
    }
}

bool HttpControl::getPassword(orvane::StringBuffer &out, LogBase &log)
{
    out.secureClear();
    out.setSecure(true);
    XString plain;
    if (!m_password.getSecString(m_passwordKey, plain, log))
        return false;
    const bool ok = out.append(plain.getUtf8());
    plain.getUtf8SbRw().secureClear();
    return ok;
}

bool HttpControl::setPassword(const orvane::StringBuffer &password, LogBase &log)
{
    return m_password.setSecString(m_passwordKey, password.getString(), log);
}

bool HttpControl::setPasswordX(XString &password, LogBase &log)
{
    return m_password.setSecString(m_passwordKey, password.getUtf8(), log);
}

void HttpControl::logHttpOptions(LogBase &log)
{
    LogContextExitor ctx(log, "HttpOptions");
    log.logDataInt("AddHostHeader", m_addHostHeader ? 1 : 0);
    log.logDataInt("AllowCookieResponseCaching", m_allowCookieResponseCaching ? 1 : 0);
    log.logDataInt("AllowGzip", m_allowGzip ? 1 : 0);
    log.logDataSb("CookieDir", m_cookieDir);
    log.logDataInt("FollowRedirects", m_followRedirects ? 1 : 0);
    log.logDataX("Login", m_login);
    log.logDataX("LoginDomain", m_loginDomain);
    log.logDataSb("AuthMethod", m_authMethod);
    log.logDataInt64("MaxResponseSize", m_maxResponseSize);
    log.logDataInt("MaxUrlLen", m_maxUrlLen);
    log.logDataInt("ReadTimeoutMs", m_readTimeoutMs);
    log.logDataSb("RequiredContentType", m_requiredContentType);
    log.logDataInt64("ResumePoint", m_resumePoint);
    log.logDataInt("SaveCookies", m_saveCookies ? 1 : 0);
    log.logDataInt("SendCookies", m_sendCookies ? 1 : 0);
    log.logDataInt("UnavailableRetryCount", m_unavailableRetryCount);
    log.logDataInt("UnavailableRetryWaitMs", m_unavailableRetryWaitMs);
}
