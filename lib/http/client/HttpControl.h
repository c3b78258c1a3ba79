// The HTTP options one HTTP object applies to every request: default request header,
// authentication settings, cookies, limits and time-outs, the response cache, and the two
// per-request switches the engine sets while it runs. The builders and the engine read the fields.
#pragma once
#include <cstdint>

#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "foundation/_ovHashMap.h"
#include "foundation/ovSecureData.h"
#include "http/auth/OAuth1.h"
#include "http/message/CacheControl.h"
#include "http/message/MimeHeader.h"

class ClsCache;
class LogBase;

constexpr int32_t kHttpDefaultReadTimeoutMs = 60000;
constexpr int32_t kHttpDefaultMaxUrlLen = 2000;
constexpr int32_t kHttpDefaultUnavailableRetryWaitMs = 2000;

class HttpControl {
public:
    HttpControl();
    virtual ~HttpControl();
    HttpControl(const HttpControl &) = delete;
    HttpControl &operator=(const HttpControl &) = delete;

    bool getPassword(orvane::StringBuffer &out, LogBase &log);
    bool setPassword(const orvane::StringBuffer &password, LogBase &log);
    bool setPasswordX(XString &password, LogBase &log);
    // The "HttpOptions" context; never writes the password.
    void logHttpOptions(LogBase &log);

    DataBuffer m_passwordKey;
    ovSecureString m_password;
    bool m_keepHeaderContentType = false;
    CacheControl m_cacheControl;
    ClsCache *m_cache = nullptr;  // one reference
    _ovHashMap m_memoryCookieJars;
    bool m_allowCookieResponseCaching = false;
    int32_t m_unavailableRetryCount = 0;
    int32_t m_unavailableRetryWaitMs = kHttpDefaultUnavailableRetryWaitMs;
    orvane::StringBuffer m_redirectVerb;
    bool m_addHostHeader = true;
    int64_t m_resumePoint = 0;
    MimeHeader m_requestHeader;
    bool m_progressOnResponse = true;
    bool m_allowGzip = true;
    orvane::StringBuffer m_streamResponseBodyPath;
    orvane::StringBuffer m_authMethod;
    XString m_login;
    XString m_loginDomain;
    OAuth1Params m_oauth1;
    XString m_bearerToken;
    XString m_authSignature;
    XString m_authPublicKeyId;
    DataBuffer m_authPrivateKey;
    bool m_foldHeaders = true;
    orvane::StringBuffer m_cookieDir;
    bool m_sendCookies = true;
    bool m_saveCookies = true;
    int32_t m_maxUrlLen = kHttpDefaultMaxUrlLen;
    int64_t m_maxResponseSize = 0;
    int32_t m_readTimeoutMs = kHttpDefaultReadTimeoutMs;
    bool m_followRedirects = true;
    orvane::StringBuffer m_requiredContentType;
    bool m_buildOnly = false;
    orvane::StringBuffer m_lastBuiltHeader;
    bool m_throughConnectTunnel = false;
    bool m_strictUrlEncoding = false;
};
