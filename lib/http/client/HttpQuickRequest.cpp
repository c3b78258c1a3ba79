// Quick requests and downloads: the engine-built header, the loop into memory and the loop into
// a local file with their 401 and redirect handling around the exchange, and the entry points
// that repeat a request once after a lost kept-alive connection.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "auth/OrvaneSSPI.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/PlainString.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "foundation/platform/SystemClock.h"
#include "http/client/ClsCache.h"
#include "http/client/HttpAuthRound.h"
#include "http/client/HttpAuthSignature.h"
#include "http/client/HttpCache.h"
#include "http/client/HttpConnPool.h"
#include "http/client/HttpConnectionRc.h"
#include "http/client/HttpControl.h"
#include "http/client/HttpEngine.h"
#include "http/client/HttpHostAuth.h"
#include "http/client/HttpPostProcess.h"
#include "http/client/HttpRequestAssembly.h"
#include "http/client/HttpResult.h"
#include "http/message/CookieMgr.h"
#include "http/message/HttpCookie.h"
#include "http/message/MimeHeader.h"
#include "http/message/UrlObject.h"
#include "net/SocketParams.h"
#include "net/_clsTcp.h"
#include "services/DateParser.h"
#include "services/FileSys.h"
#include "services/OrvaneSysTime.h"
#include "services/Output.h"
#include "services/ProgressEvent.h"
#include "services/ProgressMonitor.h"
#include "text/ZipCRC.h"

using orvane::StringBuffer;

namespace {

enum class RedirectLimit : int { Download = 10, Quick = 17 };

ProgressMonitor *pmOf(SocketParams &sp) { return sp.m_progressMonitor; }

// A file name is at most this many bytes on the file systems here.
enum class FileNameLimit : uint32_t { MaxBytes = 255 };

// "<path>.download", the side file of a download. When that name would pass the file-name
// limit while the final name fits, the name is cut (on a UTF-8 character boundary) and a hash
// of the whole name keeps two such names apart: "<cut name>~<8 hex>.download".
void downloadSidePath(const char *localPath, StringBuffer &out)
{
    static const char kSuffix[] = ".download";
    const uint32_t suffixLen = sizeof(kSuffix) - 1;
    out.setString(localPath);
    const char *slash = cstrFindLastChar(localPath, '/');
    const uint32_t nameStart = slash ? static_cast<uint32_t>(slash - localPath) + 1 : 0;
    const uint32_t nameLen = out.length() - nameStart;
    const uint32_t limit = static_cast<uint32_t>(FileNameLimit::MaxBytes);
    if (nameLen + suffixLen <= limit || nameLen > limit) {
        out.append(kSuffix);
        return;
    }
    const uint32_t hashLen = 9;  // "~" and 8 hex digits
    uint32_t keep = limit - suffixLen - hashLen;
    while (keep > 0 && (static_cast<unsigned char>(localPath[nameStart + keep]) & 0xC0) == 0x80)
        --keep;  // never split a multi-byte character
    const uint32_t hash = ZipCRC::crc32Buffer(reinterpret_cast<const unsigned char *>(localPath + nameStart), nameLen);
    out.shorten(nameLen - keep);
    char tail[16];
    std::snprintf(tail, sizeof tail, "~%08x", hash);
    out.append(tail);
    out.append(kSuffix);
}

}  // namespace

bool fireHttpRedirect(ProgressMonitor *pm, const char *oldUrl, const char *location, const char *newUrl)
{
    if (!pm || !location || !newUrl)
        return true;
    pm->progressInfo("HttpRedirect", location);
    ProgressEvent *ev = pm->getProgressEvent();
    if (!ev)
        return true;
    bool abort = false;
    ev->HttpRedirect(oldUrl ? oldUrl : "", newUrl, &abort);
    return !abort;
}

bool buildQuickRequest(const char *urlText, const char *host, bool ipv6, bool tls, int port, const char *verb,
                       const char *path, const char *query, HttpControl &opts, _clsTls &settings,
                       const char *preparedAuth, HttpResult &result, bool conditional, const char *cachedEtag,
                       StringBuffer &header, LogBase &log, ProgressMonitor *pm, const CredentialOrigin *origin,
                       const OrvaneSysTime *cachedExpiry)
{
    LogContextExitor ctx(log, "buildQuickRequest");
    header.clear();
    if (log.m_verbose) {
        log.logData("path", path ? path : "");
        log.logData("query", query ? query : "");
    }
    const bool ownOrigin = !origin || origin->matches(host, port, tls);

    StringBuffer proxyHost;
    uint32_t proxyPort = 0;
    if (!opts.m_throughConnectTunnel)
        settings.getHttpProxyHostPort(tls, proxyHost, proxyPort, log);
    StringBuffer line, target;
    genStartLineText(verb, "1.1", host, port, tls, path, query, proxyHost.getString(), opts.m_strictUrlEncoding, line,
                     target, log);
    header.appendSb(line);

    // The Host value, also what a message signature signs as "host".
    StringBuffer hostText;
    if (ipv6) {
        hostText.appendChar('[');
        hostText.append(host);
        hostText.appendChar(']');
    } else {
        hostText.append(host);
    }
    if (port != 80 && port != 443) {
        hostText.appendChar(':');
        hostText.appendInt(port);
    }
    hostText.toLowerCase();
    if (opts.m_addHostHeader) {
        header.append("Host: ");
        header.appendSb(hostText);
        header.append("\r\n");
    }

    // The special hosts' own fields and the signature's Date stay in the object's header.
    removeHostSpecificFields(opts.m_requestHeader, host, path);
    if (ownOrigin && authSignatureWantsDate(opts.m_authSignature.getUtf8()) && !opts.m_requestHeader.hasField("Date")) {
        log.logInfo("Auto-adding Date header for HTTP Signature..");
        StringBuffer now;
        _ovDateParser::generateCurrentGmtDateRFC822(now, log);
        opts.m_requestHeader.addField("Date", now.getString());
    }

    StringBuffer cookieLine;
    addCookiesLine(opts, host, tls, path, cookieLine, log, pm);
    opts.m_requestHeader.setFolding(opts.m_foldHeaders);

    // The object's default Authorization field belongs to the origin it was set for.
    StringBuffer savedAuth;
    const bool hideAuth = !ownOrigin && opts.m_requestHeader.hasField("Authorization");
    if (hideAuth) {
        opts.m_requestHeader.getFieldValue("Authorization", savedAuth);
        opts.m_requestHeader.removeField("Authorization", true);
    }
    MimeHttp1Settings hs;
    hs.allowGzip = opts.m_allowGzip;
    hs.contentTypeSet = opts.m_keepHeaderContentType;
    opts.m_requestHeader.getMimeHeaderHttp1(header, verb, 0, hs, cookieLine.getString(), log);
    if (hideAuth) {
        opts.m_requestHeader.addField("Authorization", savedAuth.getString());
        savedAuth.secureClear();
    }

    bool hostAuthAdded = false;
    if (ownOrigin) {
        bool failed = false;
        const DataBuffer noBody;
        hostAuthAdded = addHostSpecificAuth(opts, nullptr, opts.m_requestHeader, noBody, verb, path, host, nullptr,
                                            header, failed, log);
        if (failed)
            return false;
    }

    if (conditional && cachedEtag && *cachedEtag) {
        header.append("If-None-Match: ");
        header.append(cachedEtag);
        header.append("\r\n");
    } else if (conditional && cachedExpiry && cachedExpiry->m_year != 0) {
        OrvaneSysTime gmt(*cachedExpiry);
        gmt.toGmt();
        StringBuffer when;
        gmt.getRfc822String(when);
        header.append("If-Modified-Since: ");
        header.appendSb(when);
        header.append("\r\n");
    }
    if (opts.m_resumePoint != 0) {
        header.append("Range: bytes=");
        header.appendInt64(opts.m_resumePoint);
        header.append("-\r\n");
    }

    if (hostAuthAdded) {
        // The special host's own scheme replaces every other.
    } else if (preparedAuth && *preparedAuth) {
        if (log.m_verbose)
            log.logInfo("addingAuthorization");
        header.append("Authorization: ");
        header.append(preparedAuth);
        header.append("\r\n");
    } else if (ownOrigin) {
        XString &bearer = opts.m_bearerToken;
        if (!bearer.isEmpty()) {
            StringBuffer tok;
            tok.append(bearer.getUtf8());
            tok.removeChar('\r');
            tok.removeChar('\n');
            header.append("Authorization: Bearer ");
            header.appendSb(tok);
            header.append("\r\n");
        } else if (!opts.m_authSignature.isEmpty()) {
            StringBuffer value;
            if (!addAuthSignatureHeader(opts.m_authSignature.getUtf8(), target.getString(), verb, 0,
                                        hostText.getString(), nullptr, opts.m_requestHeader, nullptr, 0, value, log))
                return false;
            value.removeChar('\r');
            value.removeChar('\n');
            header.append("Authorization: ");
            header.appendSb(value);
            header.append("\r\n");
        } else if (opts.m_authMethod.equals("oauth1")) {
            // The hash of the empty body, as a quick request sends none.
            DataBuffer emptyHash;
            StringBuffer::hexDecodeToDb("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", 64,
                                        emptyHash);
            StringBuffer value;
            if (!addOAuth1Header(opts, urlText, verb, &emptyHash, value, log))
                return false;
            header.append("Authorization: ");
            header.appendSb(value);
            header.append("\r\n");
        } else {
            addBasicAuthHeader(opts, tls, header, log, pm);
        }
    }
    addBasicProxyAuthHeader(settings, opts, header, log, pm);

    StringBuffer kept;
    kept.appendSb(header);
    maskAuthorizationLines(kept);
    result.setRequestHeader(kept.getString());
    header.append("\r\n");
    return true;
}

void addBasicAuthHeader(HttpControl &opts, bool tls, StringBuffer &out, LogBase &log, ProgressMonitor *pm)
{
    XString &login = opts.m_login;
    if (login.isEmpty())
        return;
    const bool basic = opts.m_authMethod.equals("basic");
    if (!basic && !(opts.m_authMethod.length() == 0 && tls))
        return;
    StringBuffer pw;
    pw.setSecure(true);
    opts.getPassword(pw, log);
    if (pw.length() == 0)
        log.logInfo("Warning: password is empty.");
    if (pm)
        pm->progressInfo("HttpAuth", "Adding Basic Authentication Header");
    const bool ansi = log.m_options.containsSubstring("AnsiLogin");
    if (ansi)
        log.logInfo("Using ANSI byte representation for login/password.");
    appendBasicAuthLine("Authorization", login.getUtf8(), pw.getString(), ansi, out);
    pw.secureClear();
}

void addBasicProxyAuthHeader(_clsTls &settings, HttpControl &opts, StringBuffer &out, LogBase &log, ProgressMonitor *pm)
{
    if (opts.m_throughConnectTunnel)
        return;
    if (settings.m_httpProxyLogin.length() == 0 || settings.m_httpProxyPassword.length() == 0)
        return;
    if (!settings.m_httpProxyAuthMethod.equalsNoCase("basic"))
        return;
    log.logInfo("Adding Basic Proxy Authentication Header");
    log.logDataSb("proxyLogin", settings.m_httpProxyLogin);
    if (pm)
        pm->progressInfo("HttpAuth", "Adding Proxy Authentication Header");
    appendBasicAuthLine("Proxy-Authorization", settings.m_httpProxyLogin.getString(),
                        settings.m_httpProxyPassword.getString(), true, out);
}

void addCookiesLine(HttpControl &opts, const char *host, bool tls, const char *path, StringBuffer &out, LogBase &log,
                    ProgressMonitor *pm)
{
    LogContextExitor ctx(log, "addCookies");
    if (opts.m_cookieDir.length() == 0 || !opts.m_sendCookies) {
        if (log.m_verbose) {
            log.logInfo("Not auto-adding cookies.");
            log.logDataBool("sendCookies", opts.m_sendCookies);
            log.logDataSb("cookieDir", opts.m_cookieDir);
        }
        return;
    }
    const char *p = path && *path ? path : "/";
    log.logInfo("Auto-adding any accumulated cookies.");
    log.logDataSb("CookieDir", opts.m_cookieDir);
    log.logData("CookieDomain", host);
    log.logData("CookiePath", p);
    _ovCookieJar *jar = loadCookieJar(opts.m_cookieDir.getString(), &opts.m_memoryCookieJars, host, p, log);
    if (!jar) {
        log.logInfo("No cookie jar found.");
        return;
    }
    StringBuffer value;
    jar->getCookieHeaderValue(host, tls, p, value, log);
    delete jar;
    value.trimWhitespace();
    if (value.length() == 0)
        return;
    log.logDataSb("AddingCookie", value);
    if (pm)
        pm->progressInfo("CookieToSend", value.getString());
    out.append("Cookie: ");
    out.appendSb(value);
    out.append("\r\n");
}

bool beginReadingResponse(ProgressMonitor *pm, LogBase &log)
{
    ProgressEvent *ev = pm ? pm->getProgressEvent() : nullptr;
    if (ev)
        ev->EndSendRequest(true);
    if (pm) {
        pm->progressInfo("HttpInfo", "Begin reading response");
        if (pm->checkAborted(log))
            return false;
    }
    if (ev)
        ev->BeginReceiveResponse();
    return true;
}

bool checkSaveCookies(HttpConnectionRc &conn, HttpResult &result, HttpControl &opts, LogBase &log, ProgressMonitor *pm)
{
    if (opts.m_cookieDir.length() == 0 || !opts.m_saveCookies || !result.m_header.hasField("Set-Cookie"))
        return false;
    LogContextExitor ctx(log, "checkSaveCookies");
    log.logInfo("Saving cookies...");
    log.logDataSb("defaultCookieDomain", conn.m_host);
    ExtPtrArray cookies;
    cookies.m_ownsObjects = true;
    result.m_header.getCookies(cookies, conn.m_host.getString(), log);
    bool saved = false;
    for (int i = 0; i < cookies.getSize(); ++i) {
        _ovCookie *c = static_cast<_ovCookie *>(cookies.elementAt(i));
        StringBuffer naming;
        naming.setSb(c->m_domain);
        if (saveCookie(opts.m_cookieDir.getString(), &opts.m_memoryCookieJars, naming.getString(), *c, log, pm))
            saved = true;
    }
    return saved;
}

bool checkRequiredContentType(HttpConnectionRc &conn, HttpControl &opts, HttpResult &result, ProgressMonitor *pm,
                              LogBase &log)
{
    if (opts.m_requiredContentType.length() == 0)
        return true;
    StringBuffer received;
    result.m_header.getHeaderField("content-type", received);
    if (contentTypeSatisfies(opts.m_requiredContentType.getString(), received.getString()))
        return true;
    log.logError("Content-Type does not match the required content type");
    log.logDataSb("requiredContentType", opts.m_requiredContentType);
    log.logDataSb("receivedContentType", received);
    cleanCloseHttpConnection(conn, true, opts.m_readTimeoutMs, pm, log);
    return false;
}

namespace {

// A failed exchange: after redirects it failed after one; on a reused connection that failed
// while sending or reading, the entry points may try once more on a new connection.
void noteFailedExchange(HttpConnectionRc &conn, HttpResult &result, bool &lostConnection)
{
    if (result.m_redirected)
        result.m_failedAfterRedirect = 1;
    if (!conn.m_newlyConnected && (conn.m_readFailed || conn.m_sendFailed))
        lostConnection = true;
}

enum class AuthStep {
    NotAnswered,  // no 401, or one this loop does not answer: the response stands
    Repeat,  // the connection holds the next Authorization value
    Failed,  // computing the value failed: the 401 stands
};

// The 401 step of both loops. A multi-message scheme's value serves one request only; a 401
// from anywhere but the credentials' origin is never answered.
AuthStep authStep(HttpConnectionRc &conn, UrlObject &url, const CredentialOrigin &origin, HttpControl &opts,
                  HttpResult &result, const char *verb, const BasicRoundRule &basic, OrvaneSSPI &sspi,
                  AuthRoundState &st, ProgressMonitor *pm, LogBase &log)
{
    if (st.started || st.secondLeg)
        conn.m_authorization.clear();
    if (result.m_header.getStatusCode() != 401 || st.done ||
        !origin.matches(url.getHost().getString(), url.getPort(), url.isTls()))
        return AuthStep::NotAnswered;
    StringBuffer target;
    url.getPathWithQuery(target);
    if (target.length() == 0)
        target.append("/");
    StringBuffer value;
    switch (answerAuthChallenge(opts, result, target.getString(), verb, url.isTls(), basic, sspi, st, value, pm, log)) {
    case AuthRoundResult::Repeat: conn.m_authorization.setSb(value); return AuthStep::Repeat;
    case AuthRoundResult::Final: conn.m_authorization.secureClear(); return AuthStep::NotAnswered;
    case AuthRoundResult::Failed: break;
    }
    conn.m_authorization.secureClear();
    return AuthStep::Failed;
}

// The next URL of a 3xx answer (kept as finalRedirectUrl); false for other statuses.
bool redirectTarget(UrlObject &url, HttpResult &result, StringBuffer &location, StringBuffer &next, LogBase &log)
{
    if (!isRedirectStatus(result.m_header.getStatusCode()))
        return false;
    if (result.getRedirectUrl(url.getAddress().getString(), location, next, log))
        result.m_finalRedirectUrl.setSb(next);
    return true;
}

// Follows a redirect: the application may refuse it, url is reloaded from next and a forced new
// connection is taken for it. Login and password in a Location are ignored: a server never
// chooses the credentials the object sends. Null on failure, with failedAfterRedirect set and
// the old connection released.
HttpConnectionRc *followRedirect(HttpConnectionRc *old, HttpConnPool &pool, UrlObject &url,
                                 const StringBuffer &location, const StringBuffer &next, _clsTls &settings,
                                 HttpResult &result, ProgressMonitor *pm, LogBase &log)
{
    HttpConnectionRc *c = nullptr;
    if (next.length() == 0) {
        log.logError("Failed to get redirect URL.");
    } else {
        result.m_redirected = 1;
        StringBuffer oldUrl;
        oldUrl.appendSb(url.getAddress());
        if (!fireHttpRedirect(pm, oldUrl.getString(), location.getString(), next.getString())) {
            log.logError("Redirect aborted by application callback.");
        } else {
            result.reset();
            if (!urlObject_loadUrl(url, next.getString(), log)) {
                log.logError("Redirect URL is invalid.");
            } else {
                if (url.getLogin().length())
                    log.logInfo("Ignoring the login in the redirect location.");
                c = pool.findAddHttpConn(url.getHost(), url.getPort(), url.isTls(), true, settings, log);
                if (!c)
                    log.logError("Unable to get a new HTTP connection object for redirection.");
            }
        }
    }
    old->decRefCount();
    if (!c)
        result.m_failedAfterRedirect = 1;
    return c;
}

const BasicRoundRule kQuickBasic = {
    true, "Cannot automatically choose non-secure Basic authentication for non-SSL/TLS connections..",
    "Set the BasicAuth property to explicitly request Basic authentication"};
const BasicRoundRule kDownloadBasic = {};

}  // namespace

bool a_quickReq(HttpConnectionRc *conn, HttpConnPool &pool, UrlObject &url, const char *verb, HttpControl &opts,
                _clsTls &settings, DataBuffer &body, HttpResult &result, bool &lostConnection, SocketParams &sp,
                LogBase &log)
{
    LogContextExitor ctx(log, "a_quickReq");
    lostConnection = false;
    ProgressMonitor *pm = pmOf(sp);
    if (!conn)
        return false;
    if (pm && opts.m_resumePoint > 0)
        pm->m_consumed = opts.m_resumePoint;
    CredentialOrigin origin;
    origin.assign(url.getHost().getString(), url.getPort(), url.isTls());
    OrvaneSSPI sspi;
    AuthRoundState st;
    int redirectCount = 0;
    StringBuffer v;
    v.append(verb);
    bool ok = false;
    for (int pass = 0; pass < 20; ++pass) {
        body.clear();
        OutputDataBuffer out(&body);
        HttpExchange ex;
        ex.verb = verb;
        ex.origin = &origin;
        ex.url = &url;
        ex.output = &out;
        ex.memoryBody = &body;
        ok = httpExchange(*conn, ex, opts, settings, result, sp, log);
        conn->m_lastUsedTick = platformTickCountMs();
        if (!ok) {
            noteFailedExchange(*conn, result, lostConnection);
            conn->decRefCount();
            return false;
        }
        switch (authStep(*conn, url, origin, opts, result, verb, kQuickBasic, sspi, st, pm, log)) {
        case AuthStep::Repeat: continue;
        case AuthStep::Failed:
            log.logError("computeAuthorization failed (3).");
            conn->decRefCount();
            return ungzipBodyInMemory(body, contentEncodingOf(result), log, pm, opts.m_maxResponseSize);
        case AuthStep::NotAnswered: break;
        }
        StringBuffer location, next;
        if (!redirectTarget(url, result, location, next, log) || !opts.m_followRedirects || v.equalsNoCase("head")) {
            conn->decRefCount();
            return ungzipBodyInMemory(body, contentEncodingOf(result), log, pm, opts.m_maxResponseSize);
        }
        StringBuffer formerHost;
        formerHost.appendSb(conn->m_host);
        conn = followRedirect(conn, pool, url, location, next, settings, result, pm, log);
        if (!conn)
            return false;
        if (!formerHost.equalsNoCase(url.getHost().getString())) {
            log.logInfo("Redirecting to a different host...");
            log.logDataSb("formerHost", formerHost);
            log.logDataSb("newHost", url.getHost());
        }
        if (++redirectCount >= static_cast<int>(RedirectLimit::Quick)) {
            log.logError("Redirect count is greater than 16, no longer following redirects.");
            log.logDataInt("redirectCount", redirectCount);
            conn->decRefCount();
            return false;
        }
    }
    conn->decRefCount();
    return ok;
}

bool httpDownloadFile(HttpConnectionRc &conn, UrlObject &url, HttpControl &opts, _clsTls &settings,
                      const char *localPath, bool append, bool resume, HttpResult &result, DataBuffer &errorBody,
                      int64_t &bytesAdded, SocketParams &sp, LogBase &log, const CredentialOrigin *origin)
{
    LogContextExitor ctx(log, "httpDownloadFile");
    ProgressMonitor *pm = pmOf(sp);
    errorBody.clear();
    log.logData("localFilePath", localPath);
    // Files are created under the name the file layer makes of the path ('?', '*' and the like
    // replaced); every step here uses that same name, the final move included.
    StringBuffer finalPath(localPath ? localPath : "");
    sanitizeWindowsFileName(finalPath, true, nullptr);
    localPath = finalPath.getString();
    bytesAdded = 0;
    result.reset();
    const bool existed = checkFileExists(localPath, nullptr, nullptr);
    log.logDataBool("localFileAlreadyExists", existed);

    int64_t initialSize = 0;
    if (existed && (append || resume)) {
        bool ok = false;
        initialSize = getFileSize64Utf8(localPath, log, ok);
        if (!ok)
            initialSize = 0;
        log.logDataInt64("initialLocalFileSize", initialSize);
    }

    // Without append the body goes to a side file that replaces the local file only once a
    // success status has arrived, so an error answer never destroys what the file held.
    const bool inPlace = append || resume;
    StringBuffer writePath;
    if (inPlace)
        writePath.append(localPath);
    else
        downloadSidePath(localPath, writePath);

    OutputFile *file = nullptr;
    if (inPlace && existed) {
        log.logInfo("opening for append.");
        file = OutputFile::openForAppendUtf8(writePath.getString(), log);
    } else {
        file = OutputFile::createFileUtf8(writePath.getString(), log);
    }
    if (!file) {
        log.logError("httpDownloadFile failed.");
        return false;
    }
    DownloadTarget target;
    target.file = file;
    if (resume && existed) {
        const int64_t end = file->getFileSize64(log);
        if (end < 0) {
            log.logError("Cannot resume because unable to get size of existing local file.");
            delete file;
            return false;
        }
        opts.m_resumePoint = end;
        target.resumePoint = end;
        log.logDataInt64("resumePoint", end);
        if (pm)
            pm->m_consumed = end;
    }

    const bool savedFetch = opts.m_cacheControl.m_fetchFromCache;
    const bool savedUpdate = opts.m_cacheControl.m_updateCache;
    opts.m_cacheControl.m_fetchFromCache = false;
    opts.m_cacheControl.m_updateCache = false;
    HttpExchange ex;
    ex.origin = origin;
    ex.url = &url;
    ex.output = file;
    ex.download = &target;
    const bool ok = httpExchange(conn, ex, opts, settings, result, sp, log);
    opts.m_cacheControl.m_fetchFromCache = savedFetch;
    opts.m_cacheControl.m_updateCache = savedUpdate;
    // The resume point belongs to this request only.
    opts.m_resumePoint = 0;

    const int status = result.m_header.getStatusCode();
    const int64_t startOffset = target.restarted ? 0 : initialSize;
    if (ok && status > 0 && status < 300) {
        const int64_t end = file->getFileSize64(log);
        log.logDataInt64("outputLocalFileSize", end);
        log.logDataInt64("numOutputBytesWritten", static_cast<int64_t>(file->m_fileBytesWritten));
        if (initialSize)
            log.logDataInt64("outputLocalFileSizeIncrease", end - initialSize);
        bytesAdded = end - startOffset;
        delete file;
        // The coding is undone before the file takes its final place: a body that fails to
        // decode leaves nothing of itself behind, as any failed download.
        const char *coding = contentEncodingOf(result);
        if (!inPlace) {
            if (bytesAdded > 0 &&
                !ungzipDownloadedFile(writePath.getString(), 0, coding, log, pm, opts.m_maxResponseSize, localPath)) {
                deleteFileWithRetry(writePath.getString(), log);
                log.logError("httpDownloadFile failed.");
                return false;
            }
            XString from, to;
            from.setFromUtf8(writePath.getString());
            to.setFromUtf8(localPath);
            if (existed)
                deleteFileWithRetry(localPath, log);
            if (!moveFileX(from, to, log)) {
                log.logError("Failed to move the downloaded file into place.");
                deleteFileWithRetry(writePath.getString(), log);
                return false;
            }
        } else if (bytesAdded > 0 &&
                   !ungzipDownloadedFile(localPath, startOffset, coding, log, pm, opts.m_maxResponseSize)) {
            // The file still holds the compressed bytes after what it held before.
            OutputFile *back = existed && !target.restarted ? OutputFile::openForAppendUtf8(localPath, log) : nullptr;
            if (!back || !back->truncateFile(initialSize, log)) {
                delete back;
                back = nullptr;
                deleteFileWithRetry(localPath, log);
            }
            delete back;
            log.logError("httpDownloadFile failed.");
            return false;
        }
        return true;
    }

    if (inPlace && existed) {
        const int64_t end = file->getFileSize64(log);
        if (end > initialSize || target.restarted) {
            log.logInfo("Truncating file back to original size after 3xx/4xx response.");
            if (target.restarted)
                log.logError("The earlier part of the file was lost when the server ignored the range.");
            else if (!file->truncateFile(initialSize, log))
                log.logError("truncate failed.");
        }
        delete file;
    } else {
        const int64_t size = file->getFileSize64(log);
        delete file;
        log.logDataInt64("errResponseBodySize", size);
        if (size > 0 && size < 8192) {
            errorBody.loadFile(writePath.getString(), &log);
            StringBuffer text;
            text.appendN(errorBody.getData(), errorBody.getSize());
            log.logDataSb("errResponseBody2", text);
        }
        deleteFileWithRetry(writePath.getString(), log);
    }
    if (!ok)
        log.logError("httpDownloadFile failed.");
    return ok;
}

bool a_httpDownload(HttpConnectionRc *conn, HttpConnPool &pool, UrlObject &url, HttpControl &opts, _clsTls &settings,
                    const char *localPath, bool append, bool resume, HttpResult &result, DataBuffer &errorBody,
                    int64_t &bytesAdded, bool &lostConnection, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "a_httpDownload");
    lostConnection = false;
    ProgressMonitor *pm = pmOf(sp);
    if (!conn) {
        log.logError("a_httpDownload failed.");
        return false;
    }
    CredentialOrigin origin;
    origin.assign(url.getHost().getString(), url.getPort(), url.isTls());
    OrvaneSSPI sspi;
    AuthRoundState st;
    int redirectCount = 0;
    auto fail = [&](HttpConnectionRc *held) {
        if (held)
            held->decRefCount();
        log.logError("a_httpDownload failed.");
        return false;
    };
    for (;;) {
        errorBody.clear();
        const bool ok = httpDownloadFile(*conn, url, opts, settings, localPath, append, resume, result, errorBody,
                                         bytesAdded, sp, log, &origin);
        conn->m_lastUsedTick = platformTickCountMs();
        if (!ok) {
            noteFailedExchange(*conn, result, lostConnection);
            return fail(conn);
        }
        switch (authStep(*conn, url, origin, opts, result, "GET", kDownloadBasic, sspi, st, pm, log)) {
        case AuthStep::Repeat: continue;
        case AuthStep::Failed:
            log.logError("computeAuthorization failed (1).");
            conn->decRefCount();
            return true;
        case AuthStep::NotAnswered: break;
        }
        StringBuffer location, next;
        if (!redirectTarget(url, result, location, next, log)) {
            conn->decRefCount();
            return true;
        }
        if (!opts.m_followRedirects) {
            // The file was not fetched: a redirect that is not followed is no download.
            log.logError("Redirect not followed because FollowRedirects is off.");
            return fail(conn);
        }
        conn = followRedirect(conn, pool, url, location, next, settings, result, pm, log);
        if (!conn)
            return fail(nullptr);
        if (++redirectCount >= static_cast<int>(RedirectLimit::Download)) {
            log.logError("Too many redirects.");
            log.logDataInt("redirectCount", redirectCount);
            result.m_failedAfterRedirect = 1;
            return fail(conn);
        }
    }
}

HttpConnectionRc *getHttpConnectionByUrl(const char *urlText, UrlObject &url, HttpConnPool &pool, HttpControl &opts,
                                         _clsTls &settings, LogBase &log)
{
    (void)settings;
    (void)opts;
    if (!urlObject_loadUrl(url, urlText, log))
        return nullptr;
    if (url.getLogin().length()) {
        opts.m_login.setFromUtf8(url.getLogin().getString());
        opts.setPassword(url.getPassword(), log);
    }
    return pool.findAddHttpConn(url.getHost(), url.getPort(), url.isTls(), false, settings, log);
}

bool retryAfterLostConnectionDiscovered1(const char *urlText, HttpConnPool &pool, HttpControl &opts, _clsTls &settings,
                                         const char *localPath, bool append, bool resume, HttpResult &result,
                                         DataBuffer &errorBody, int64_t &bytesAdded, SocketParams &sp, LogBase &log)
{
    UrlObject url;
    HttpConnectionRc *conn = getHttpConnectionByUrl(urlText, url, pool, opts, settings, log);
    if (!conn)
        return false;
    bool lost = false;
    if (a_httpDownload(conn, pool, url, opts, settings, localPath, append, resume, result, errorBody, bytesAdded, lost,
                       sp, log))
        return true;
    if (!lost)
        return false;
    LogContextExitor ctx(log, "retryAfterLostConnectionDiscovered1");
    conn = getHttpConnectionByUrl(urlText, url, pool, opts, settings, log);
    if (!conn)
        return false;
    return a_httpDownload(conn, pool, url, opts, settings, localPath, append, resume, result, errorBody, bytesAdded,
                          lost, sp, log);
}

bool retryAfterLostConnectionDiscovered3(const char *urlText, HttpConnPool &pool, const char *verb, HttpControl &opts,
                                         _clsTls &settings, DataBuffer &body, HttpResult &result, SocketParams &sp,
                                         LogBase &log)
{
    UrlObject url;
    HttpConnectionRc *conn = getHttpConnectionByUrl(urlText, url, pool, opts, settings, log);
    if (!conn)
        return false;
    bool lost = false;
    if (a_quickReq(conn, pool, url, verb, opts, settings, body, result, lost, sp, log))
        return true;
    if (!lost)
        return false;
    LogContextExitor ctx(log, "retryAfterLostConnectionDiscovered3");
    conn = getHttpConnectionByUrl(urlText, url, pool, opts, settings, log);
    if (!conn)
        return false;
    return a_quickReq(conn, pool, url, verb, opts, settings, body, result, lost, sp, log);
}

bool retryAfterLostConnectionDiscovered3(const char *urlText, HttpConnPool &pool, const char *verb, HttpControl &opts,
                                         _clsTls &settings, XString &bodyText, HttpResult &result, SocketParams &sp,
                                         LogBase &log)
{
    DataBuffer body;
    const bool ok = retryAfterLostConnectionDiscovered3(urlText, pool, verb, opts, settings, body, result, sp, log);
    convertResponseBodyToUtf8(body, result, bodyText, log);
    return ok;
}
