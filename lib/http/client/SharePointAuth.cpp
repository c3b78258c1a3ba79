// See SharePointAuth.h. The password travels only in the token request body and the token only
// in the cookie request's Authorization header: every log line shows them masked.
#include "http/client/SharePointAuth.h"

#include "doc/json/ClsJsonObject.h"
#include "doc/xml/ClsXml.h"
#include "foundation/LogBase.h"
#include "http/client/ClsHttp.h"
#include "http/message/ClsHttpRequest.h"
#include "http/message/ClsHttpResponse.h"
#include "http/message/UrlObject.h"
#include "services/ClsSecureString.h"

namespace {

constexpr const char *kIdcrlHeader = "X-IDCRL_ACCEPTED";
constexpr const char *kAuthScheme = "BPOSIDCRL ";
constexpr const char *kTokenTag = "wsse:BinarySecurityToken";
constexpr const char *kMask = "****";
constexpr const char *kExpected200 = "Expected 200 response status code.";

constexpr const char *kRealmPath = "/GetUserRealm.srf";
constexpr const char *kTokenServicePath = "/extSTS.srf";
constexpr const char *kFederatedPath = "/adfs/services/trust/13/usernamemixed";
constexpr const char *kManagedContentType = "application/xml";
constexpr const char *kFederatedContentType = "application/soap+xml; charset=utf-8";

// Published URIs of SOAP 1.2, WS-Addressing 1.0, WS-Security 1.0, WS-Trust February 2005 and
// WS-Policy September 2004.
constexpr const char *kNsSoap = "http://www.w3.org/2003/05/soap-envelope";
constexpr const char *kNsAddressing = "http://www.w3.org/2005/08/addressing";
constexpr const char *kNsUtility = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
constexpr const char *kNsSecext = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
constexpr const char *kNsTrust = "http://schemas.xmlsoap.org/ws/2005/02/trust";
constexpr const char *kNsPolicy = "http://schemas.xmlsoap.org/ws/2004/09/policy";
constexpr const char *kIssueAction = "http://schemas.xmlsoap.org/ws/2005/02/trust/RST/Issue";
constexpr const char *kAnonymousAddress = "http://www.w3.org/2005/08/addressing/anonymous";
constexpr const char *kNoProofKey = "http://schemas.xmlsoap.org/ws/2005/05/identity/NoProofKey";
constexpr const char *kIssueRequestType = "http://schemas.xmlsoap.org/ws/2005/02/trust/Issue";
constexpr const char *kSamlTokenType = "urn:oasis:names:tc:SAML:1.0:assertion";

// Releases the one reference a ClsBase factory handed out.
template <class T>
struct Ref {
    explicit Ref(T *p) : ptr(p) {}
    ~Ref()
    {
        if (ptr)
            ptr->decRefCount();
    }
    Ref(const Ref &) = delete;
    Ref &operator=(const Ref &) = delete;
    T *operator->() const { return ptr; }
    explicit operator bool() const { return ptr != nullptr; }
    T *ptr;
};

// A new child element of parent; the handle is released at once, the element stays in the tree.
void addChild(ClsXml &parent, const char *tag, const char *content)
{
    Ref<ClsXml> child(parent.newChild(tag, content, nullptr));
}

// The operations take the URL by reference and normalise it in place: each gets a copy.
ClsHttpResponse *sendGet(ClsHttp &http, XString &url, ProgressEvent *sink, LogBase &log)
{
    XString u;
    u.copyFromX(url);
    return http.quickRequest("GET", u, sink, log);
}

// The text of a response body (the response's charset, else UTF-8).
void bodyText(ClsHttpResponse &resp, XString &out, LogBase &log)
{
    out.clear();
    resp.getBodyUtf8(out, log);
}

// Same scheme, host and port: the token may go only where the site is.
bool sameOrigin(const char *a, const char *b, LogBase &log)
{
    UrlObject ua, ub;
    if (!urlObject_loadUrl(ua, a, log) || !urlObject_loadUrl(ub, b, log))
        return false;
    return ua.isTls() == ub.isTls() && ua.getPort() == ub.getPort() && ua.getHost().equalsSbNoCase(ub.getHost()) &&
           ub.getLogin().length() == 0 && ub.getPassword().length() == 0;
}

}  // namespace

SharePointAuth::SharePointAuth()
{
    m_signInBaseUrl.setString(kDefaultSignInBaseUrl);
    m_http = ClsHttp::createNew();
    if (m_http)
        m_httpHolder.takeClsBase(m_http);
}

SharePointAuth::~SharePointAuth()
{
    m_userRealm.secureClear();
    m_tokenReply.secureClear();
}

void SharePointAuth::setSessionLogFilename(const char *pathUtf8) { m_sessionLogFilename.setFromUtf8(pathUtf8); }

bool SharePointAuth::normalizeSignInBaseUrl(const char *url, orvane::StringBuffer &out)
{
    orvane::StringBuffer u;
    u.setString(url ? url : "");
    // Trailing blanks and slashes in any mix, so the result normalises to itself.
    u.trimWhitespace();
    while (u.lastChar() == '/') {
        u.shorten(1);
        u.trimWhitespace();
    }
    if (!u.beginsWithNoCase("https://") && !u.beginsWithNoCase("http://"))
        return false;
    LogNull quiet;
    UrlObject parsed;
    if (!urlObject_loadUrl(parsed, u.getString(), quiet) || parsed.getLogin().length() != 0 ||
        parsed.getPassword().length() != 0 || parsed.getQuery().length() != 0 || parsed.getFragment().length() != 0 ||
        !parsed.getPath().equals("/"))
        return false;
    out.setSb(u);
    return true;
}

bool SharePointAuth::setSignInBaseUrl(const char *url)
{
    orvane::StringBuffer u;
    if (!normalizeSignInBaseUrl(url, u))
        return false;
    m_signInBaseUrl.setSb(u);
    return true;
}

void SharePointAuth::giveSessionLog(ClsHttp &http) const
{
    if (!m_sessionLogFilename.isEmpty())
        http.m_pool.setSessionLogFilename(const_cast<XString &>(m_sessionLogFilename).getUtf8());
}

bool SharePointAuth::sharepointAuth(ClsHttp &caller, XString &siteUrl, XString &username, ClsSecureString &password,
                                    ProgressEvent *sink, LogBase &log)
{
    LogContextExitor ctx(log, "sharepointAuth");
    log.logDataX("siteUrl", siteUrl);
    log.logDataX("username", username);
    if (!getWwwAuthenticateEndpoint(caller, siteUrl, sink, log))
        return false;
    if (m_http)
        m_http->m_requireSslCertVerify = caller.m_requireSslCertVerify;
    if (!getUserRealm(username, sink, log))
        return false;
    XString pw;
    pw.setSecureX(true);
    if (!password.getText(pw, log))
        return false;
    const bool ok = getBinarySecurityToken(caller, username, pw, siteUrl, sink, log);
    pw.secureClear();
    return ok && getSpOidCrlCookie(siteUrl, caller, sink, log);
}

bool SharePointAuth::getWwwAuthenticateEndpoint(ClsHttp &caller, XString &siteUrl, ProgressEvent *sink, LogBase &log)
{
    LogContextExitor ctx(log, "getWwwAuthenticateEndpoint");
    Ref<ClsHttp> probe(ClsHttp::createNew());
    if (!probe)
        return false;
    giveSessionLog(*probe.ptr);
    probe->m_requireSslCertVerify = caller.m_requireSslCertVerify;
    probe->setRequestHeader(kIdcrlHeader, "t", log);
    Ref<ClsHttpResponse> resp(sendGet(*probe.ptr, siteUrl, sink, log));
    if (!resp)
        return false;
    if (resp->statusCode() != 401) {
        log.logError("Expected 401 response status code.");
        logHttpResponse(*resp.ptr, true, log);
        return false;
    }
    log.logInfo("Received the expected 401 response.  This is good so far...");
    log.logDataInt("responseStatus", 401);
    XString text;
    resp->Header(text);
    log.logDataX("xResponseHeader", text);
    bodyText(*resp.ptr, text, log);
    log.logDataX("xResponseBody", text);

    orvane::StringBuffer www;
    if (!resp->getHeaderField("WWW-Authenticate", www)) {
        log.logError("Expected a WWW-Authenticate header.");
        logHttpResponse(*resp.ptr, true, log);
        return false;
    }
    log.logDataSb("WWW_Authenticate", www);
    orvane::StringBuffer endpoint;
    if (!endpointFromWwwAuthenticate(www, endpoint)) {
        log.logError("Expected an EndPoint in the WWW-Authenticate header.");
        logHttpResponse(*resp.ptr, true, log);
        return false;
    }
    m_authEndpoint.setFromUtf8(endpoint.getString());
    log.logDataSb("wwwAuthEndpoint", endpoint);
    log.logInfo("Successfully retrieved the authentication endpoint.");
    return true;
}

bool SharePointAuth::getUserRealm(XString &username, ProgressEvent *sink, LogBase &log)
{
    LogContextExitor ctx(log, "getUserRealm");
    if (!m_http)
        return false;
    giveSessionLog(*m_http);
    Ref<ClsHttpRequest> form(ClsHttpRequest::create());
    if (!form)
        return false;
    form->AddParam("login", username.getUtf8());
    form->AddParam("handler", "1");
    XString url;
    url.appendUtf8(m_signInBaseUrl.getString());
    url.appendUtf8(kRealmPath);
    Ref<ClsHttpResponse> resp(m_http->postUrlEncodedUtf8(url, *form.ptr, sink, log));
    if (!resp)
        return false;
    if (resp->statusCode() != 200) {
        log.logError(kExpected200);
        logHttpResponse(*resp.ptr, true, log);
        return false;
    }
    bodyText(*resp.ptr, m_userRealm, log);
    log.logDataX("userRealmJson", m_userRealm);
    log.logInfo("Successfully retrieved the user realm.");
    return true;
}

bool SharePointAuth::getBinarySecurityToken(ClsHttp &caller, XString &username, XString &password, XString &siteUrl,
                                            ProgressEvent *sink, LogBase &log)
{
    LogContextExitor ctx(log, "getBinarySecurityToken");
    if (!m_http)
        return false;
    ClsHttp &own = *m_http;
    giveSessionLog(own);
    log.logDataInt("requireSslCertVerify", own.m_requireSslCertVerify);
    own.m_requireSslCertVerify = caller.m_requireSslCertVerify;
    own.setSaveCookies(true);
    own.setSendCookies(true);
    XString memory("memory");
    own.setCookieDir(memory);

    XString tokenServiceUrl;
    tokenServiceUrl.appendUtf8(m_signInBaseUrl.getString());
    tokenServiceUrl.appendUtf8(kTokenServicePath);
    bool federated = false;
    if (!m_userRealm.isEmpty()) {
        Ref<ClsJsonObject> realm(ClsJsonObject::createNew());
        LogNull quiet;
        const orvane::StringBuffer &json = m_userRealm.getUtf8Sb();
        orvane::StringBuffer nsType, authUrl;
        UrlObject parsed;
        if (realm && realm->loadJson(json.getString(), json.length(), quiet) &&
            realm->stringOfPath("NameSpaceType", nsType, quiet) && nsType.equals("Federated") &&
            realm->stringOfPath("AuthURL", authUrl, quiet) && authUrl.length() != 0 &&
            urlObject_loadUrl(parsed, authUrl.getString(), quiet)) {
            // Always HTTPS: the realm answer must not send the password over a plain channel.
            tokenServiceUrl.setFromUtf8("https://");
            const bool literal6 = parsed.getHost().containsChar(':');
            if (literal6)
                tokenServiceUrl.appendUtf8("[");
            tokenServiceUrl.appendUtf8(parsed.getHost().getString());
            if (literal6)
                tokenServiceUrl.appendUtf8("]");
            tokenServiceUrl.appendUtf8(kFederatedPath);
            federated = true;
            log.logInfo("Using Federated AuthURL...");
            log.logError("Unfortunately, Orvane does not support Federated SharePoint...");
            log.logDataX("AuthURL", tokenServiceUrl);
        }
    }
    own.setRequestHeader("Content-Type", federated ? kFederatedContentType : kManagedContentType, log);

    Ref<ClsXml> xml(ClsXml::createNew());
    if (!xml)
        return false;
    buildSecurityTokenRequest(username, password, siteUrl, tokenServiceUrl.getUtf8(), *xml.ptr);
    XString envelope;
    envelope.setSecureX(true);
    xml->getXmlSb(false, envelope.getUtf8SbRw());
    // The logged copy carries a mask where the password was; the tree keeps no password after.
    {
        Ref<ClsXml> pwNode(xml->searchForTag(nullptr, "o:Password"));
        if (pwNode)
            pwNode->setContent(kMask);
        orvane::StringBuffer logged;
        xml->getXmlSb(false, logged);
        log.logDataSb("stsXml", logged);
    }

    XString postUrl;
    postUrl.copyFromX(tokenServiceUrl);
    Ref<ClsHttpResponse> resp(own.postBody(postUrl, envelope, sink, log));
    envelope.secureClear();
    if (!resp)
        return false;
    if (resp->statusCode() != 200) {
        log.logError(kExpected200);
        logHttpResponse(*resp.ptr, true, log);
        return false;
    }
    m_tokenReply.setSecureX(true);
    bodyText(*resp.ptr, m_tokenReply, log);
    orvane::StringBuffer masked;
    if (maskedTokenReply(m_tokenReply, masked))
        log.logDataSb("SoapXmlBinarySecToken", masked);
    return true;
}

bool SharePointAuth::getSpOidCrlCookie(XString &siteUrl, ClsHttp &caller, ProgressEvent *sink, LogBase &log)
{
    LogContextExitor ctx(log, "getSpOidCrlCookie");
    orvane::StringBuffer token;
    token.setSecure(true);
    {
        LogContextExitor extract(log, "extractBinarySecurityToken");
        if (!extractBinarySecurityToken(m_tokenReply, token, log))
            return false;
    }

    XString url;
    url.copyFromX(siteUrl);
    orvane::StringBuffer &u = url.getUtf8SbRw();
    u.trimWhitespace();
    while (u.lastChar() == '/')
        u.shorten(1);
    url.appendX(m_authEndpoint);
    if (!sameOrigin(siteUrl.getUtf8(), url.getUtf8(), log)) {
        log.logError("The authentication endpoint leads away from the site.");
        log.logDataX("url", url);
        return false;
    }

    caller.setSaveCookies(true);
    caller.setSendCookies(true);
    XString dir;
    caller.getCookieDir(dir);
    dir.getUtf8SbRw().trimWhitespace();
    if (dir.isEmpty()) {
        XString memory("memory");
        caller.setCookieDir(memory);
    }

    orvane::StringBuffer auth;
    auth.setSecure(true);
    auth.append(kAuthScheme);
    auth.appendSb(token);
    token.secureClear();
    caller.setRequestHeader("Authorization", auth.getString(), log);
    auth.secureClear();
    caller.setRequestHeader(kIdcrlHeader, "t", log);

    bool ok = false;
    {
        Ref<ClsHttpResponse> resp(sendGet(caller, url, sink, log));
        if (resp) {
            ok = resp->statusCode() == 200;
            if (!ok) {
                log.logError(kExpected200);
                logHttpResponse(*resp.ptr, true, log);
            }
        }
    }
    caller.removeRequestHeader(kIdcrlHeader);
    caller.removeRequestHeader("Authorization");
    return ok;
}

bool SharePointAuth::buildSecurityTokenRequest(XString &username, XString &password, XString &siteUrl,
                                               const char *tokenServiceUrl, ClsXml &xml)
{
    xml.setTag("s:Envelope");
    xml.addAttribute("xmlns:s", kNsSoap);
    xml.addAttribute("xmlns:a", kNsAddressing);
    xml.addAttribute("xmlns:u", kNsUtility);

    Ref<ClsXml> header(xml.newChild("s:Header", "", nullptr));
    if (header) {
        {
            Ref<ClsXml> action(header->newChild("a:Action", kIssueAction, nullptr));
            if (action)
                action->addAttribute("s:mustUnderstand", "1");
        }
        {
            Ref<ClsXml> replyTo(header->newChild("a:ReplyTo", "", nullptr));
            if (replyTo)
                addChild(*replyTo.ptr, "a:Address", kAnonymousAddress);
        }
        {
            Ref<ClsXml> to(header->newChild("a:To", tokenServiceUrl ? tokenServiceUrl : "", nullptr));
            if (to)
                to->addAttribute("s:mustUnderstand", "1");
        }
        Ref<ClsXml> security(header->newChild("o:Security", "", nullptr));
        if (security) {
            security->addAttribute("s:mustUnderstand", "1");
            security->addAttribute("xmlns:o", kNsSecext);
            Ref<ClsXml> token(security->newChild("o:UsernameToken", "", nullptr));
            if (token) {
                addChild(*token.ptr, "o:Username", username.getUtf8());
                addChild(*token.ptr, "o:Password", password.getUtf8());
            }
        }
    }

    Ref<ClsXml> body(xml.newChild("s:Body", "", nullptr));
    if (body) {
        Ref<ClsXml> rst(body->newChild("t:RequestSecurityToken", "", nullptr));
        if (rst) {
            rst->addAttribute("xmlns:t", kNsTrust);
            Ref<ClsXml> appliesTo(rst->newChild("wsp:AppliesTo", "", nullptr));
            if (appliesTo) {
                appliesTo->addAttribute("xmlns:wsp", kNsPolicy);
                Ref<ClsXml> epr(appliesTo->newChild("a:EndpointReference", "", nullptr));
                if (epr)
                    addChild(*epr.ptr, "a:Address", siteUrl.getUtf8());
            }
            addChild(*rst.ptr, "t:KeyType", kNoProofKey);
            addChild(*rst.ptr, "t:RequestType", kIssueRequestType);
            addChild(*rst.ptr, "t:TokenType", kSamlTokenType);
        }
    }
    return true;
}

void SharePointAuth::logHttpResponse(ClsHttpResponse &response, bool includeBody, LogBase &log)
{
    LogContextExitor ctx(log, "httpResponse");
    log.logDataInt("responseStatusCode", response.statusCode());
    XString text;
    response.Header(text);
    log.logDataX("responseHeader", text);
    if (includeBody) {
        bodyText(response, text, log);
        log.logDataX("responseBody", text);
    }
}

bool SharePointAuth::endpointFromWwwAuthenticate(const orvane::StringBuffer &value, orvane::StringBuffer &out)
{
    out.clear();
    const char *p = value.findSubstring("EndPoint=");
    if (!p)
        return false;
    p += 9;
    if (*p != '"')
        return false;
    ++p;
    const char *end = p;
    while (*end && *end != '"')
        ++end;
    if (*end != '"')
        return false;
    out.appendN(p, static_cast<uint32_t>(end - p));
    return true;
}

namespace {

// Parses a token reply only when it is markup: a bare name ending in ".xml" would otherwise
// be opened as a local file.
ClsXml *parseTokenReply(const XString &tokenReply, LogBase &log)
{
    const orvane::StringBuffer &text = const_cast<XString &>(tokenReply).getUtf8Sb();
    if (!text.containsChar('<'))
        return nullptr;
    ClsXml *xml = ClsXml::createNew();
    if (!xml)
        return nullptr;
    orvane::StringBuffer copy;
    copy.setSecure(true);
    copy.setSb(text);
    const bool ok = xml->loadXml(copy, true, log);
    copy.secureClear();
    if (!ok) {
        xml->decRefCount();
        return nullptr;
    }
    return xml;
}

}  // namespace

bool SharePointAuth::extractBinarySecurityToken(const XString &tokenReply, orvane::StringBuffer &token, LogBase &log)
{
    token.clear();
    LogNull quiet;
    Ref<ClsXml> xml(parseTokenReply(tokenReply, quiet));
    Ref<ClsXml> node(xml ? xml->searchForTag(nullptr, kTokenTag) : nullptr);
    if (!node) {
        log.logError("Could not find wsse:BinarySecurityToken in SOAP XML.");
        return false;
    }
    node->getContentSb(token);
    if (token.length() == 0) {
        log.logError("Token is empty.");
        return false;
    }
    return true;
}

bool SharePointAuth::maskedTokenReply(const XString &tokenReply, orvane::StringBuffer &out)
{
    out.clear();
    LogNull quiet;
    Ref<ClsXml> xml(parseTokenReply(tokenReply, quiet));
    if (!xml)
        return false;
    ClsXml *after = nullptr;
    for (;;) {
        ClsXml *node = xml->searchForTag(after, kTokenTag);
        if (after)
            after->decRefCount();
        if (!node)
            break;
        node->setContent(kMask);
        after = node;
    }
    return xml->getXmlSb(false, out);
}
