// Full requests: one exchange of a request object's line, header and body (with Expect:
// 100-continue and answers that arrive while the body is still going out), and the loop that
// answers 407 and 401 and follows redirects; a 303 turns the request into a GET without body.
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

bool isRedirectStatus(int s) { return s == 301 || s == 302 || s == 303 || s == 307 || s == 308; }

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

void logStatus(HttpResult &result, ProgressMonitor *pm, LogBase &log)
{
    const int status = result.m_header.getStatusCode();
    if (pm)
        pm->progressInfoInt("HttpStatusCode", status);
    log.logDataInt("statusCode", status);
    StringBuffer st;
    result.m_header.getStatusText(st);
    log.logDataSb("statusText", st);
}

// Reads and parses one response header into the result, saving its cookies.
bool readAndParseHeader(HttpConnectionRc &conn, HttpControl &opts, HttpResult &result, DataBuffer *pending,
                        SocketParams &sp, LogBase &log)
{
    ProgressMonitor *pm = sp.m_progressMonitor;
    ProgressEvent *ev = pm ? pm->getProgressEvent() : nullptr;
    DataBuffer raw;
    if (!readResponseHeader(conn, opts, pending, raw, sp, log)) {
        if (ev)
            ev->EndReceiveResponse(false);
        return false;
    }
    if (!result.m_header.setFromBytes(raw, log)) {
        log.logError("Failed to set response header.");
        quickCloseHttpConnection(conn, pm, log, false);
        return false;
    }
    checkSaveCookies(conn, result, opts, log, pm);
    logStatus(result, pm, log);
    return true;
}

const BasicRoundRule kFullBasic = {
    true, "Cannot automatically choose non-secure Basic authentication for non-SSL/TLS connections...",
    "Set the BasicAuth property to explicitly request Basic authentication."};

}  // namespace

bool fullHttpRequest(HttpConnectionRc &conn, bool skipBody, int bodyKind, const char *host, int port, bool tls,
                     bool ipv6, HttpControl &opts, _clsTls &settings, const char *requestLine,
                     const char *requestTarget, const char *headerFields, _ovHttpRequest &req, HttpResult &result,
                     DataBuffer &body, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "fullHttpRequest");
    ProgressMonitor *pm = sp.m_progressMonitor;
    ProgressEvent *ev = pm ? pm->getProgressEvent() : nullptr;
    if (!conn.isValidConnection())
        return false;
    result.reset();
    body.clear();
    if (!host || !*host) {
        log.logError("No domain");
        return false;
    }
    if (port == 0)
        port = 80;
    log.logData("domain", host);
    log.logDataInt("port", port);
    log.logDataBool("ssl", tls);
    StringBuffer hostSb;
    hostSb.append(host);
    const uint32_t t0 = platformTickCountMs();
    if (!openHttpConnection(conn, opts, settings, hostSb, port, tls, ipv6, sp, log)) {
        if (sp.connectFailReason() == ConnectFailReason::HttpProxyAuth && sp.m_proxyResponseHeader.length())
            result.m_header.setFromText(sp.m_proxyResponseHeader.getString(), log);
        return false;
    }
    log.logDataUint32("connectTime", platformTickCountMs() - t0);
    if (pm && pm->checkAborted(log))
        return false;

    StringBuffer verb;
    verb.append(requestLine);
    verb.chopAtFirstChar(' ');
    const bool isHead = verb.equalsNoCase("HEAD");
    const bool isGet = verb.equalsNoCase("GET");
    StringBuffer header;
    header.append(requestLine);
    header.append(headerFields);
    {
        StringBuffer masked;
        masked.appendSb(header);
        maskAuthorizationLines(masked);
        if (pm) {
            StringBuffer info;
            info.appendSb(verb);
            info.appendChar(',');
            info.append(requestTarget ? requestTarget : "");
            pm->progressInfo("HttpRequestBegin", info.getString());
            pm->progressInfo("RequestHeader", masked.getString());
        }
        if (log.m_verbose) {
            log.logData("startLine", requestLine);
            LogContextExitor hctx(log, "fullRequestHeader");
            log.logDataSb("requestHeader", masked);
        }
        result.setRequestHeader(masked.getString());
    }
    if (pm) {
        const int64_t total = header.length() + req.m_body.computeApproxRequestDataSize(bodyKind, log);
        pm->progressInfoInt64("StartSendingRequest", total);
        if (!opts.m_progressOnResponse)
            pm->progressReset(total + 512, log);
    }

    if (ev)
        ev->BeginSendRequest();
    if (!sendRequestHeader(conn, header, opts.m_readTimeoutMs, sp, settings, log)) {
        if (ev)
            ev->EndSendRequest(false);
        conn.m_sendFailed = true;
        return false;
    }

    bool finalArrived = false;
    StringBuffer lowerHeader;
    lowerHeader.appendSb(header);
    lowerHeader.toLowerCase();
    if (lowerHeader.containsSubstring("\nexpect:") && lowerHeader.containsSubstring("100-continue")) {
        LogContextExitor ectx(log, "expect100Continue");
        if (pm) {
            pm->progressInfo("HttpInfo", "Begin reading 100-continue response.");
            if (pm->checkAborted(log))
                return false;
        }
        if (ev) {
            ev->EndSendRequest(true);
            ev->BeginReceiveResponse();
        }
        DataBuffer raw;
        const bool got = readResponseHeader(conn, opts, nullptr, raw, sp, log);
        if (ev)
            ev->EndReceiveResponse(got);
        if (got) {
            HttpResult interim;
            if (interim.m_header.setFromBytes(raw, log)) {
                logStatus(interim, pm, log);
                if (interim.m_header.getStatusCode() != 100) {
                    result.m_header.setFromBytes(raw, log);
                    checkSaveCookies(conn, result, opts, log, pm);
                    finalArrived = true;
                }
            }
        } else {
            log.logInfo("Failed to receive the 100-continue response, continuing anyway...");
        }
        if (!finalArrived && ev)
            ev->BeginSendRequest();
    }

    if (!finalArrived) {
        conn.m_received.clear();
        bool sent = true;
        if (!isGet && !isHead) {
            sp.m_dataReceiver = &conn;
            sent = sendRequestBody(conn, skipBody, bodyKind, &req.m_body, opts.m_readTimeoutMs, sp, settings, log);
            sp.m_dataReceiver = nullptr;
        }
        if (!sent) {
            log.logError("sendRequestBody failed.");
            log.logDataUint32("numBytesReceivedWhileSending", conn.m_received.getSize());
            if (ev)
                ev->EndSendRequest(false);
            if (conn.m_received.getSize() == 0)
                return false;
            StringBuffer early;
            early.appendN(conn.m_received.getData(), conn.m_received.getSize());
            log.logDataSb("responseReceivedWhileSending", early);
            if (!result.m_header.setFromBytes(conn.m_received, log))
                return false;
            const char *end = early.findSubstring("\r\n\r\n");
            if (end) {
                const uint32_t off = static_cast<uint32_t>(end - early.getString()) + 4;
                body.append(conn.m_received.getData() + off, conn.m_received.getSize() - off);
            }
            checkSaveCookies(conn, result, opts, log, pm);
            logStatus(result, pm, log);
            const int status = result.m_header.getStatusCode();
            if (status < 300 && !checkRequiredContentType(conn, opts, result, pm, log))
                return false;
            if (status == 407) {
                log.logError("Proxy authentication failed or not satisfied.");
                return false;
            }
            quickCloseHttpConnection(conn, pm, log, false);
            return true;
        }
        if (!beginReadingResponse(pm, log))
            return false;
        if (!readAndParseHeader(conn, opts, result, &conn.m_received, sp, log))
            return false;
        if (result.m_header.getStatusCode() == 100) {
            LogContextExitor uctx(log, "unexpected100Continue");
            if (pm) {
                pm->progressInfo("HttpInfo", "Begin reading response again");
                if (pm->checkAborted(log))
                    return false;
            }
            if (ev)
                ev->BeginReceiveResponse();
            if (!readAndParseHeader(conn, opts, result, &conn.m_received, sp, log))
                return false;
        }
    }

    const int status = result.m_header.getStatusCode();
    if (status < 300 && !checkRequiredContentType(conn, opts, result, pm, log))
        return false;

    if (!isHead) {
        bool ok;
        if (opts.m_streamResponseBodyPath.length()) {
            log.logDataSb("streamResponseBodyPath", opts.m_streamResponseBodyPath);
            OutputFile *f = OutputFile::createFileUtf8(opts.m_streamResponseBodyPath.getString(), log);
            if (!f)
                return false;
            ok = readResponseBody(conn, opts, result, &conn.m_received, *f, false, sp, log);
            delete f;
        } else {
            OutputDataBuffer out(&body);
            ok = readResponseBody(conn, opts, result, &conn.m_received, out, false, sp, log);
        }
        if (log.m_verbose)
            log.logDataUint32("responseBodySize", body.getSize());
        if (status > 399 && body.getSize() && (body.getSize() <= 8192 || log.m_verbose)) {
            StringBuffer t;
            t.appendN(body.getData(), body.getSize());
            log.logDataSb("errResponseBody3", t);
        }
        if (!ok) {
            if (ev)
                ev->EndReceiveResponse(false);
            return false;
        }
    }
    if (ev)
        ev->EndReceiveResponse(true);
    checkCloseConnection(conn, false, opts, result, pm, log);
    StringBuffer enc;
    result.m_header.getHeaderField("content-encoding", enc);
    if (!ungzipBodyInMemory(body, enc.getString(), log, pm)) {
        log.logError("Failed to ungzip response body.");
        return false;
    }
    if (status == 407) {
        log.logError("Proxy authentication failed or not satisfied.");
        return false;
    }
    return true;
}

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
            ok = fullHttpRequest(*conn, false, bodyKind, host.getString(), port, tls, ipv6, opts, settings,
                                 startLine.getString(), target.getString(), header.getString(), req, result, body, sp,
                                 log);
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
