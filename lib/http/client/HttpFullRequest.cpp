// Full requests: the loop around the exchange of a request object's line, header and body
// that answers 407 and 401 and follows redirects; a 303 turns the request into a GET without body.
#include <string>
#include <vector>

#include "auth/OrvaneSSPI.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "foundation/platform/SystemClock.h"
#include "http/client/HttpAuthRound.h"
#include "http/client/HttpAuthSignature.h"
#include "http/client/HttpConnPool.h"
#include "http/client/HttpConnectionRc.h"
#include "http/client/HttpControl.h"
#include "http/client/HttpEngine.h"
#include "http/client/HttpHostAuth.h"
#include "http/client/HttpPostProcess.h"
#include "http/client/HttpRequestAssembly.h"
#include "http/client/HttpResult.h"
#include "http/message/RequestHeader.h"
#include "http/message/UrlObject.h"
#include "http/message/_ovHttpRequest.h"
#include "net/SocketParams.h"
#include "net/_clsTcp.h"
#include "services/Output.h"
#include "services/ProgressEvent.h"
#include "services/ProgressMonitor.h"

using orvane::StringBuffer;

namespace {

constexpr int kMaxFullRedirects = 10;  // the tenth 3xx ends the loop

// The options as the full-request header writer sees them. Off the credentials' origin it
// answers with no bearer token, no signature and no Basic credentials. bodyKind is the writer's
// own output, set before it asks for a signature.
class EngineHeaderServices : public RequestHeaderServices {
public:
    EngineHeaderServices(HttpControl &opts, _clsTls &settings, bool ownOrigin, const char *verb, const int &bodyKind,
                         ProgressMonitor *pm)
        : m_opts(opts), m_settings(settings), m_ownOrigin(ownOrigin), m_bodyKind(bodyKind), m_pm(pm)
    {
        m_verb.append(verb);
    }

    const char *authMethod() override { return m_opts.m_authMethod.getString(); }
    const char *bearerToken() override { return m_ownOrigin ? m_opts.m_bearerToken.getUtf8() : ""; }
    const char *authSignatureJson() override { return m_ownOrigin ? m_opts.m_authSignature.getUtf8() : ""; }
    bool oauth1WantsBodyHash() override { return m_opts.m_oauth1.m_includeBodyHash != 0; }
    const char *cardNetworkHost() override { return nullptr; }
    bool oauth1SignsFormItemsInUrl(const char *host) override { return isSocialNetworkHost(host); }
    void addCookies(const char *host, bool tls, const char *path, StringBuffer &out, LogBase &log) override
    {
        StringBuffer line;
        addCookiesLine(m_opts, host, tls, path, line, log, m_pm);
        // The writer adds its own line end.
        line.trimTrailingCRLF();
        out.appendSb(line);
    }
    bool addHostSpecificAuth(_ovHttpRequest &req, const char *host, const char *contentTypeLine, StringBuffer &out,
                             bool &failed, LogBase &log) override
    {
        failed = false;
        if (!m_ownOrigin)
            return false;
        StringBuffer ct(contentTypeLine ? contentTypeLine : "");
        ct.trimTrailingCRLF();
        return ::addHostSpecificAuth(m_opts, &req, req.m_header, req.m_body.m_body, m_verb.getString(),
                                     req.m_path.getString(), host, ct.length() ? ct.getString() : nullptr, out, failed,
                                     log);
    }
    bool addOAuth1Header(const char *fullUrl, const DataBuffer &bodySha256, StringBuffer &out, LogBase &log) override
    {
        return ::addOAuth1Header(m_opts, fullUrl, m_verb.getString(), &bodySha256, out, log);
    }
    bool addAuthSignatureHeader(const char *target, const char *verb, int64_t contentLength, const char *signingHost,
                                const char *contentType, _ovHttpRequest &req, StringBuffer &out, LogBase &log) override
    {
        return ::addAuthSignatureHeader(m_opts.m_authSignature.getUtf8(), target, verb, contentLength, signingHost,
                                        contentType && *contentType ? contentType : nullptr, req.m_header, &req,
                                        m_bodyKind, out, log);
    }
    void addBasicAuthHeader(bool tls, StringBuffer &out, LogBase &log) override
    {
        if (m_ownOrigin)
            ::addBasicAuthHeader(m_opts, tls, out, log, m_pm);
    }
    void addBasicProxyAuthHeader(StringBuffer &out, LogBase &log) override
    {
        ::addBasicProxyAuthHeader(m_settings, m_opts, out, log, m_pm);
    }
    void proxyTargetPrefix(const char *host, int port, bool tls, StringBuffer &out, LogBase &log) override
    {
        out.clear();
        if (m_opts.m_throughConnectTunnel)
            return;
        StringBuffer proxyHost;
        uint32_t proxyPort = 0;
        m_settings.getHttpProxyHostPort(tls, proxyHost, proxyPort, log);
        if (proxyHost.length())
            appendAbsoluteTargetPrefix(host, port, tls, out);
    }

private:
    HttpControl &m_opts;
    _clsTls &m_settings;
    bool m_ownOrigin;
    const int &m_bodyKind;
    ProgressMonitor *m_pm;
    StringBuffer m_verb;
};

const BasicRoundRule kFullBasic = {
    true, "Cannot automatically choose non-secure Basic authentication for non-SSL/TLS connections...",
    "Set the BasicAuth property to explicitly request Basic authentication."};

}  // namespace

bool a_synchronousRequest(HttpConnectionRc *conn, HttpConnPool &pool, HttpControl &opts, _clsTls &settings,
                          const char *hostIn, int port, bool tls, bool ipv6, _ovHttpRequest &req, HttpResult &result,
                          DataBuffer &body, bool &lostConnection, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "a_synchronousRequest");
    ProgressMonitor *pm = sp.m_progressMonitor;
    lostConnection = false;
    if (!conn)
        return false;
    if (!conn->isValidConnection()) {
        conn->decRefCount();
        return false;
    }
    result.reset();
    StringBuffer savedVerb, savedPath;
    savedVerb.appendSb(req.m_verb);
    savedPath.appendSb(req.m_path);
    StringBuffer host;
    host.append(hostIn);
    CredentialOrigin origin;
    origin.assign(hostIn, port, tls);
    OrvaneSSPI sspi;
    AuthRoundState auth;
    bool authOnly = false;
    int redirectCount = 0;
    bool success = false;

    for (;;) {
        body.clear();
        StringBuffer prepared;
        prepared.appendSb(conn->m_authorization);
        int proxyRetries = 0;
        bool ok = false;
        const bool ownOrigin = origin.matches(host.getString(), port, tls);
        for (;;) {
            opts.m_throughConnectTunnel = false;
            if (tls || conn->isProxyAuthNtlmDigestNegotiate()) {
                opts.m_throughConnectTunnel = true;
                conn->m_tunnel = true;
            }
            StringBuffer startLine, target, header;
            int bodyKind = 0;
            EngineHeaderServices services(opts, settings, ownOrigin, req.m_verb.getString(), bodyKind, pm);
            // The request's own default Authorization field stays on its origin too.
            StringBuffer hiddenAuth;
            const bool hide = !ownOrigin && req.m_header.hasField("Authorization");
            if (hide) {
                req.m_header.getFieldValue("Authorization", hiddenAuth);
                req.m_header.removeField("Authorization", true);
            }
            const bool built = generateRequestHeader(req, authOnly, host.getString(), port, tls,
                                                     prepared.length() ? prepared.getString() : nullptr, services,
                                                     startLine, target, header, bodyKind, log);
            if (hide)
                req.m_header.addField("Authorization", hiddenAuth.getString());
            if (auth.started || auth.secondLeg) {
                conn->m_authorization.clear();
                authOnly = false;
            }
            if (!built)
                goto done;
            StringBuffer lineVerb;
            lineVerb.appendSb(startLine);
            lineVerb.chopAtFirstChar(' ');
            HttpExchange ex;
            ex.verb = lineVerb.getString();
            ex.request = &req;
            ex.host = host.getString();
            ex.port = port;
            ex.tls = tls;
            ex.ipv6 = ipv6;
            ex.requestLine = startLine.getString();
            ex.requestTarget = target.getString();
            ex.headerFields = header.getString();
            ex.bodyKind = bodyKind;
            ex.body = &body;
            ok = httpExchange(*conn, ex, opts, settings, result, sp, log);
            conn->m_lastUsedTick = platformTickCountMs();
            if (log.m_verbose)
                log.logDataInt("statusCode", result.m_header.getStatusCode());
            if (!ok && result.m_header.getStatusCode() == 407 && proxyRetries == 0) {
                if (learnProxyAuthMethod(result, *conn, settings, "proxyAuthMethodRequired1", log)) {
                    log.logInfo("Retrying the HTTP request with the indicated proxy authentication method..");
                    quickCloseHttpConnection(*conn, pm, log, false);
                    ++proxyRetries;
                    continue;
                }
            }
            break;
        }
        if (!ok) {
            if (redirectCount > 0)
                result.m_failedAfterRedirect = true;
            if (!conn->m_newlyConnected && (conn->m_readFailed || conn->m_sendFailed))
                lostConnection = true;
            goto done;
        }
        const int status = result.m_header.getStatusCode();
        if (status == 401 && !auth.done && ownOrigin) {
            const bool firstLeg = !auth.started;
            StringBuffer value;
            switch (answerAuthChallenge(opts, result, req.m_path.getString(), req.m_verb.getString(), tls, kFullBasic,
                                        sspi, auth, value, pm, log)) {
            case AuthRoundResult::Failed: log.logError("computeAuthorization failed (2)."); goto done;
            case AuthRoundResult::Final: break;
            case AuthRoundResult::Repeat:
                // The first message of a multi-message scheme goes without the body.
                if (firstLeg && auth.started)
                    authOnly = true;
                conn->m_authorization.setSb(value);
                if (result.hasConnectionClose())
                    quickCloseHttpConnection(*conn, pm, log, false);
                continue;
            }
        }

        StringBuffer current, location, next;
        current.append(tls ? "https://" : "http://");
        current.appendSb(host);
        if (port != 80) {
            current.appendChar(':');
            current.appendInt(port);
        }
        if (!req.m_path.beginsWith("/"))
            current.appendChar('/');
        current.appendSb(req.m_path);
        if (log.m_verbose)
            log.logDataSb("originalUrl", current);
        if (isRedirectStatus(status) && result.getRedirectUrl(current.getString(), location, next, log))
            result.m_finalRedirectUrl.setSb(next);
        if (!opts.m_followRedirects || req.m_verb.equalsNoCase("HEAD") || !isRedirectStatus(status)) {
            success = true;
            goto done;
        }
        if (next.length() == 0) {
            log.logError("Failed to get redirect location.");
            result.m_failedAfterRedirect = true;
            goto done;
        }
        result.m_redirected = true;
        if (log.m_verbose)
            log.logDataSb("redirectUrl", next);
        if (!fireHttpRedirect(pm, current.getString(), location.getString(), next.getString())) {
            log.logError("Redirect aborted by application callback.");
            result.m_failedAfterRedirect = true;
            goto done;
        }
        {
            UrlObject url;
            if (!urlObject_loadUrl(url, next.getString(), log)) {
                log.logError("Invalid redirect URL.");
                result.m_failedAfterRedirect = true;
                goto done;
            }
            const bool sameHost = url.getHost().equalsNoCase(host.getString());
            host.setSb(url.getHost());
            port = url.getPort();
            tls = url.isTls();
            ipv6 = url.isIpv6();
            StringBuffer pq;
            url.getPathWithQuery(pq);
            req.setPath(pq.getString());
            StringBuffer carried;
            if (sameHost)
                carried.appendSb(conn->m_authorization);
            if (log.m_verbose)
                log.logDataSb("redirectVerb", opts.m_redirectVerb);
            if (status == 303 && !req.m_verb.equalsNoCase("GET") && !req.m_verb.equalsNoCase("HEAD")) {
                // See Other: the target is fetched, the body is not sent again.
                req.setRequestVerb("GET");
                req.m_body.removeAllParams();
                req.m_body.m_body.clear();
                req.m_body.m_bodyFile.clear();
            } else if (status == 302 && opts.m_redirectVerb.length()) {
                req.setRequestVerb(opts.m_redirectVerb.getString());
                if (opts.m_redirectVerb.equals("GET"))
                    req.m_body.removeAllParams();
            }
            result.reset();
            StringBuffer formerHost;
            formerHost.appendSb(conn->m_host);
            conn->decRefCount();
            conn = pool.findAddHttpConn(host, port, tls, true, settings, log);
            if (!conn) {
                log.logError("Unable to get a new HTTP connection object for redirection.");
                result.m_failedAfterRedirect = true;
                goto done_noconn;
            }
            if (!formerHost.equalsNoCase(host.getString()))
                log.logInfo("Redirecting to a different host..");
            else
                conn->m_authorization.setSb(carried);
            auth = AuthRoundState();
            authOnly = false;
        }
        if (++redirectCount >= kMaxFullRedirects) {
            log.logError("Too many redirects.");
            result.m_failedAfterRedirect = true;
            goto done;
        }
        log.logDataInt("redirectCount", redirectCount);
    }

done:
    conn->decRefCount();
done_noconn:
    req.setRequestVerb(savedVerb.getString());
    req.setPath(savedPath.getString());
    log.logDataBool("success", success);
    return success;
}

bool retryAfterLostConnectionDiscovered2(HttpConnPool &pool, HttpControl &opts, _clsTls &settings, const char *host,
                                         int port, bool tls, bool ipv6, _ovHttpRequest &req, HttpResult &result,
                                         DataBuffer &body, SocketParams &sp, LogBase &log)
{
    StringBuffer h;
    h.append(host);
    HttpConnectionRc *conn = pool.findAddHttpConn(h, port, tls, false, settings, log);
    if (!conn)
        return false;
    bool lost = false;
    if (a_synchronousRequest(conn, pool, opts, settings, host, port, tls, ipv6, req, result, body, lost, sp, log))
        return true;
    if (!lost || log.m_options.containsSubstring("NoHttpRetryAfterLostConnection"))
        return false;
    LogContextExitor ctx(log, "retryAfterLostConnectionDiscovered2");
    conn = pool.findAddHttpConn(h, port, tls, true, settings, log);
    if (!conn)
        return false;
    return a_synchronousRequest(conn, pool, opts, settings, host, port, tls, ipv6, req, result, body, lost, sp, log);
}
