// The document-service login: four exchanges (site probe for the authentication endpoint,
// user-realm lookup, WS-Trust token request with a username token, cookie request with the
// binary security token) that leave the site's cookies in the caller's HTTP object.
#pragma once

#include "foundation/ClsBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "services/ProgressEvent.h"

class ClsHttp;
class ClsHttpResponse;
class ClsSecureString;
class ClsXml;
class LogBase;

// The published sign-in service; tests and private deployments point the login elsewhere.
inline constexpr const char *kDefaultSignInBaseUrl = "https://login.microsoftonline.com";

class SharePointAuth {
public:
    // Creates the own HTTP object (none when memory runs out: the realm lookup then fails).
    SharePointAuth();
    virtual ~SharePointAuth();
    SharePointAuth(const SharePointAuth &) = delete;
    SharePointAuth &operator=(const SharePointAuth &) = delete;

    void setSessionLogFilename(const char *pathUtf8);
    // Scheme and host (an optional port) of the sign-in service, without a path; false and
    // unchanged for anything else.
    bool setSignInBaseUrl(const char *url);
    // The accepted form of a sign-in base URL: trimmed, no trailing '/'; false when it is not
    // http(s)://host[:port].
    static bool normalizeSignInBaseUrl(const char *url, orvane::StringBuffer &out);

    // The whole login, stopping at the first failing step.
    bool sharepointAuth(ClsHttp &caller, XString &siteUrl, XString &username, ClsSecureString &password,
                        ProgressEvent *sink, LogBase &log);

    bool getWwwAuthenticateEndpoint(ClsHttp &caller, XString &siteUrl, ProgressEvent *sink, LogBase &log);
    bool getUserRealm(XString &username, ProgressEvent *sink, LogBase &log);
    bool getBinarySecurityToken(ClsHttp &caller, XString &username, XString &password, XString &siteUrl,
                                ProgressEvent *sink, LogBase &log);
    bool getSpOidCrlCookie(XString &siteUrl, ClsHttp &caller, ProgressEvent *sink, LogBase &log);

    // Fills an empty XML object with the token request envelope; always true.
    static bool buildSecurityTokenRequest(XString &username, XString &password, XString &siteUrl,
                                          const char *tokenServiceUrl, ClsXml &xml);
    static void logHttpResponse(ClsHttpResponse &response, bool includeBody, LogBase &log);

    // The quoted value after "EndPoint=" in a WWW-Authenticate value; false when there is none.
    static bool endpointFromWwwAuthenticate(const orvane::StringBuffer &value, orvane::StringBuffer &out);
    // The decoded content of the first wsse:BinarySecurityToken (breadth-first) of the token
    // reply, with the step's error texts.
    static bool extractBinarySecurityToken(const XString &tokenReply, orvane::StringBuffer &token, LogBase &log);
    // The token reply re-serialised with every binary security token replaced by a mask;
    // false when the reply is not XML.
    static bool maskedTokenReply(const XString &tokenReply, orvane::StringBuffer &out);

private:
    void giveSessionLog(ClsHttp &http) const;

    XString m_authEndpoint;
    XString m_userRealm;
    XString m_tokenReply;
    ClsHttp *m_http = nullptr;  // the reference is held by m_httpHolder
    _clsBaseHolder m_httpHolder;
    XString m_sessionLogFilename;
    orvane::StringBuffer m_signInBaseUrl;
};
