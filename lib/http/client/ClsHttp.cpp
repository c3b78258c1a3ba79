// HTTP client object: creation and the calls the public wrapper forwards to.
#include "http/client/ClsHttp.h"

#include <new>

#include <string>

#include "crypto/hash/HashRegistry.h"
#include "http/client/HttpConnectionRc.h"
#include "http/client/HttpEngine.h"
#include "http/message/UrlObject.h"
#include "http/message/_ovHttpRequest.h"
#include "net/SocketParams.h"
#include "services/ProgressMonitor.h"
#include "services/FileSys.h"
#include "services/OrvaneSysTime.h"
#include "services/SystemWrappers.h"
#include "text/EncodingByName.h"
#include "text/_clsEncode.h"

namespace {

// Host-name fragments whose servers answer plain clients with a block page; kept scrambled
// (each byte xor 0x5a) and decoded only to compare.
// Encoding code of URL-encoded substituted values.
constexpr int kUrlVariableEncoding = 4;

constexpr unsigned char kScrambleKey = 0x5a;
constexpr unsigned char kBrowserHost1[] = {0x38, 0x35, 0x2e, 0x2d, 0x3b, 0x36, 0x36, 0x74};
constexpr unsigned char kBrowserHost2[] = {0x32, 0x2f, 0x37, 0x3b, 0x34, 0x39, 0x32, 0x3f, 0x39, 0x31, 0x74};

template <size_t N>
bool hostHasScrambled(const orvane::StringBuffer &host, const unsigned char (&scrambled)[N])
{
    std::string plain(N, '\0');
    for (size_t i = 0; i < N; ++i)
        plain[i] = static_cast<char>(scrambled[i] ^ kScrambleKey);
    return host.containsSubstringNoCase(plain.c_str());
}

bool optionListHas(LogBase &log, const char *word) { return log.m_options.containsSubstring(word); }

}  // namespace

// ---------------------------------------------------------------- _clsHttp

void _clsHttp::setUserAgent(const char *value) { setDefaultHeader("User-Agent", value); }

uint32_t _clsHttp::getReadTimeoutSeconds() const
{
    return m_options.m_readTimeoutMs > 0 ? static_cast<uint32_t>(m_options.m_readTimeoutMs) / 1000 : 0;
}

void _clsHttp::clearLastResponse()
{
    m_lastResult.clear();
    m_lastResponseBody.clear();
}

void _clsHttp::getLastRedirectUrl(orvane::StringBuffer &out)
{
    CritSecExitor lock(&m_lastResult);
    out.setSb(m_lastResult.m_finalRedirectUrl);
}

void _clsHttp::setDefaultHeader(const char *name, const char *value)
{
    LogNull silent;
    if (!value || !*value)
        m_options.m_requestHeader.removeField(name, true);
    else
        m_options.m_requestHeader.replaceFieldEx(name, value, false, false, silent);
}

void _clsHttp::setBrowserHeaders(bool on)
{
    m_browserHeaderMode = on ? 1 : 0;
    MimeHeader &h = m_options.m_requestHeader;
    if (!on) {
        h.removeField("User-Agent", true);
        return;
    }
    setDefaultHeader("User-Agent", "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:91.0) Gecko/20100101 Firefox/91.0");
    setDefaultHeader("Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,*/*;q=0.8");
    if (!h.hasField("Accept-Language"))
        setDefaultHeader("Accept-Language", "en-US,en;q=0.5");
    if (!h.hasField("Connection"))
        setDefaultHeader("Connection", "keep-alive");
    if (!h.hasField("Upgrade-Insecure-Requests"))
        setDefaultHeader("Upgrade-Insecure-Requests", "1");
}

bool _clsHttp::isServerBlockResponse(LogBase &log)
{
    if (m_browserHeaderMode)
        return false;
    CritSecExitor lock(&m_lastResult);
    const int status = m_lastResult.m_header.getStatusCode();
    orvane::StringBuffer text;
    m_lastResult.m_header.getHeaderText(text, 65001, log);
    if (status == 400)
        return text.containsSubstring("Server: openresty") || text.containsSubstring("X-XSS-Protection");
    if (status == 403)
        return text.containsSubstring("X-Azure-Ref");
    return false;
}

bool _clsHttp::closePooledConnections(ProgressMonitor *pm, LogBase &log)
{
    m_pool.removeNonConnected(log);
    m_pool.removeAllHttpConnections(optionListHas(log, "QuickDisconnect"), pm, log);
    return true;
}

HttpConnectionRc *_clsHttp::getHttpConnectionByUrl(const char *url, UrlObject &urlOut, LogBase &log)
{
    LogContextExitor ctx(log, "getHttpConnectionByUrl");
    if (!urlObject_loadUrl(urlOut, url, log))
        return nullptr;
    if (!m_browserHeaderMode &&
        (hostHasScrambled(urlOut.getHost(), kBrowserHost1) || hostHasScrambled(urlOut.getHost(), kBrowserHost2)))
        setBrowserHeaders(true);
    if (urlOut.getLogin().length() != 0)
        m_options.m_login.setFromSbUtf8(urlOut.getLogin());
    if (urlOut.getPassword().length() != 0) {
        orvane::StringBuffer secret;
        secret.setSecure(true);
        secret.setSb(urlOut.getPassword());
        m_options.setPassword(secret, log);
        secret.secureClear();
    }
    HttpConnectionRc *conn =
        m_pool.findAddHttpConn(urlOut.getHost(), urlOut.getPort(), urlOut.isTls(), false, *this, log);
    if (!conn)
        return nullptr;
    if (!conn->isValidConnection()) {
        logInvalidHttpConnection(120, log);
        return nullptr;
    }
    return conn;
}

void _clsHttp::keepSocketResults(const SocketParams &params)
{
    m_lastSocketResult = static_cast<int32_t>(params.m_connectFailReason);
    m_lastTlsResult = params.m_clientCertRequested;
}

_clsBgTask::_clsBgTask() { m_bgItems.m_ownsObjects = true; }

_clsBgTask::~_clsBgTask() { m_bgItems.removeAllObjects(); }

ClsHttp::ClsHttp()
{
    m_allowNoConnect = 1;  // plain HTTP through a proxy goes to the proxy directly
    m_options.m_cacheControl.m_updateCache = 0;
    m_options.m_cacheControl.m_fetchFromCache = 0;
    m_options.m_redirectVerb.setString("GET");
}

ClsHttp *ClsHttp::createNew()
{
    try {
        return new (std::nothrow) ClsHttp();
    } catch (...) {
        return nullptr;
    }
}

ClsHttp::~ClsHttp() = default;

void ClsHttp::normalizeUrlScheme(XString &url)
{
    if (url.beginsWithUtf8("https:\\\\", false))
        url.replaceFirstUtf8("https:\\\\", "https://", false);
    else if (url.beginsWithUtf8("http:\\\\", false))
        url.replaceFirstUtf8("http:\\\\", "http://", false);
}

bool ClsHttp::Download(XString &url, XString &localPath, ProgressEvent *sink)
{
    url.getUtf8SbRw().trimWhitespace();
    CritSecExitor cs(this);
    return download(url, localPath, sink, m_log);
}

bool ClsHttp::download(XString &url, XString &localPath, ProgressEvent *sink, LogBase &log)
{
    LogContextExitor method(*this, "Download");
    PossibleLoginDomainError(log);
    log.logDataX("url", url);
    log.logDataX("toLocalPath", localPath);
    normalizeUrlScheme(url);
    XString cwd;
    if (getCurrentDirectory(cwd))
        log.logDataX("currentWorkingDir", cwd);
    DataBuffer errorBody;
    const bool ok = downloadToFile(url, localPath, false, errorBody, sink, log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::downloadToFile(XString &url, XString &localPath, bool append, DataBuffer &errorBody, ProgressEvent *sink,
                             LogBase &log)
{
    url.substituteVariables(m_urlVars, kUrlVariableEncoding);
    errorBody.clear();
    ProgressMonitorHolder pmh(sink, m_heartbeatMs, m_percentDoneScale, 0);
    clearLastResponse();
    m_options.m_progressOnResponse = true;
    const uint32_t start = getTickCount();

    SocketParams sp(pmh.getPm());
    int64_t bytesAdded = 0;
    bool ok = retryAfterLostConnectionDiscovered1(url.getUtf8(), m_pool, m_options, *this, localPath.getUtf8(), append,
                                                  false, m_lastResult, errorBody, bytesAdded, sp, log);
    keepSocketResults(sp);
    const uint32_t now = getTickCount();
    if (now >= start)
        log.logDataUint32("totalElapsedMs", now - start);
    if (ok) {
        pmh.consumeRemaining(log);
        CritSecExitor lock(&m_lastResult);
        log.logDataInt64("ContentLength", m_lastResult.m_header.getContentLength());
        const int status = m_lastResult.m_header.getStatusCode();
        // A request that ended without any status (no answer after redirects) is no download.
        if (status >= 400 || status == 0)
            ok = false;
    } else {
        m_pool.removeNonConnected(log);
    }
    return ok;
}

bool ClsHttp::QuickGetStr(XString &url, XString &bodyOut, ProgressEvent *sink)
{
    url.getUtf8SbRw().trimWhitespace();
    CritSecExitor cs(this);
    LogContextExitor method(*this, "QuickGetStr");
    m_log.logDataX("url", url);
    normalizeUrlScheme(url);
    const bool ok = httpRequestStrWithRetry("GET", url, bodyOut, sink, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::httpRequestStr(const char *verb, XString &url, XString &bodyOut, ProgressEvent *sink, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "httpRequestStr");
    PossibleLoginDomainError(log);
    url.getUtf8SbRw().trimWhitespace();
    bodyOut.clear();
    clearLastResponse();
    url.substituteVariables(m_urlVars, kUrlVariableEncoding);
    ProgressMonitorHolder pmh(sink, m_heartbeatMs, m_percentDoneScale, 0);
    SocketParams sp(pmh.getPm());
    const bool ok = retryAfterLostConnectionDiscovered3(url.getUtf8(), m_pool, verb, m_options, *this, bodyOut,
                                                        m_lastResult, sp, log);
    keepSocketResults(sp);
    if (m_keepLargeBody || bodyOut.getSizeUtf8() <= kMaxKeptResponseBody)
        m_lastResponseBody.copyFromX(bodyOut);
    if (!ok) {
        m_pool.removeNonConnected(log);
        return false;
    }
    pmh.consumeRemaining(log);
    if (m_lastResult.m_header.getStatusCode() >= 400) {
        log.logError("Returning failed status because of HTTP response code.");
        return false;
    }
    return true;
}

bool ClsHttp::httpRequestStrWithRetry(const char *verb, XString &url, XString &bodyOut, ProgressEvent *sink,
                                      LogBase &log)
{
    if (httpRequestStr(verb, url, bodyOut, sink, log))
        return true;
    if (!isServerBlockResponse(log))
        return false;
    m_pool.removeNonConnected(log);
    m_pool.removeAllHttpConnections(optionListHas(log, "QuickDisconnect"), nullptr, log);
    setBrowserHeaders(true);
    return httpRequestStr(verb, url, bodyOut, sink, log);
}

bool ClsHttp::fullRequest(const char *host, int port, bool tls, bool ipv6, _ovHttpRequest &req, HttpResult &result,
                          DataBuffer &body, ProgressEvent *sink, LogBase &log)
{
    if (!checkObjectValidity())
        return false;
    LogContextExitor ctx(log, "fullRequest");
    PossibleLoginDomainError(log);
    result.clear();
    result.m_requestHeader.clear();
    m_lastResponseBody.clear();
    body.clear();
    req.removeDigestAuthorization(log);
    req.m_header.setFolding(m_options.m_foldHeaders);
    ProgressMonitorHolder pmh(sink, m_heartbeatMs, m_percentDoneScale, 0);
    if (log.m_verbose) {
        req.logRequest(log);
        m_options.logHttpOptions(log);
    }
    SocketParams sp(pmh.getPm());
    bool ok = retryAfterLostConnectionDiscovered2(m_pool, m_options, *this, host, port, tls, ipv6, req, result, body,
                                                  sp, log);
    keepSocketResults(sp);
    if (ok) {
        pmh.consumeRemaining(log);
    } else {
        // A status that arrived before the exchange broke does not make the body whole: the
        // request stays failed, and the caller still sees the status in the result.
        const int status = result.m_header.getStatusCode();
        if (status != 0)
            log.logDataInt("responseStatusCode", status);
        m_pool.removeNonConnected(log);
    }
    log.logDataBool("success", ok);
    return ok;
}

bool ClsHttp::setRequestHeader(const char *name, const char *value, LogBase &log)
{
    CritSecExitor cs(this);
    orvane::StringBuffer n;
    n.setString(name ? name : "");
    const bool empty = !value || !*value;
    if (n.equalsNoCase("Host"))
        m_options.m_addHostHeader = false;
    const bool keepEmpty = log.m_options.containsSubstringNoCase("AllowEmptyHeaders");
    if (empty && !keepEmpty)
        m_options.m_requestHeader.removeField(n.getString(), true);
    else
        m_options.m_requestHeader.replaceFieldEx(n.getString(), value ? value : "", false, keepEmpty, log);
    if (n.equalsNoCase("Content-Type"))
        m_options.m_keepHeaderContentType = !empty;
    return true;
}

void ClsHttp::removeRequestHeader(const char *name)
{
    CritSecExitor cs(this);
    orvane::StringBuffer n;
    n.setString(name ? name : "");
    m_options.m_requestHeader.removeField(n.getString(), true);
    if (n.equalsNoCase("Host"))
        m_options.m_addHostHeader = true;
    if (n.equalsNoCase("Content-Type"))
        m_options.m_keepHeaderContentType = false;
}

void ClsHttp::finalizeRequestHeader(_ovHttpRequest &req, const char *host, int port, LogBase &log)
{
    LogContextExitor ctx(log, "finalizeRequestHeader");
    MimeHeader &defaults = m_options.m_requestHeader;
    bool haveHost = false;
    const int n = defaults.getNumFields();
    for (int i = 0; i < n; ++i) {
        orvane::StringBuffer name, value;
        if (!defaults.getFieldNameByIndex(i, name) || !defaults.getFieldValueByIndex(i, value))
            continue;
        if (name.equalsNoCase("host"))
            haveHost = true;
        req.setHeaderField(name.getString(), value.getString(), true);
    }
    if (!haveHost) {
        if (log.m_verbose)
            log.logInfo("Auto-adding Host header.");
        orvane::StringBuffer hostValue;
        hostValue.append(host);
        if (port != 80 && port != 443) {
            hostValue.appendChar(':');
            hostValue.appendInt(port);
        }
        req.setHeaderField("Host", hostValue.getString(), false);
    }
    if (!req.hasHeaderField("Accept-Encoding")) {
        if (m_options.m_allowGzip)
            req.setHeaderField("Accept-Encoding", "gzip", false);
        else if (optionListHas(log, "EmptyAcceptEncoding"))
            req.setHeaderField("Accept-Encoding", "", true);
        else
            req.setHeaderField("Accept-Encoding", "*", false);
    }
}

bool ClsHttp::CloseAllConnections(ProgressEvent *sink)
{
    CritSecExitor cs(this);
    LogContextExitor method(*this, "CloseAllConnections");
    ProgressMonitorHolder pmh(sink, m_heartbeatMs, m_percentDoneScale, 0);
    // Closing is never a failure, and this method writes no "Success." line.
    closePooledConnections(pmh.getPm(), m_log);
    return true;
}

void ClsHttp::UseSshTunnel(SshTransport *tunnel)
{
    CritSecExitor cs(this);
    LogContextExitor method(*this, "UseSshTunnel");
    if (tunnel == sshTunnel())
        return;
    closePooledConnections(nullptr, m_log);
    setSshTunnel(tunnel);
}

void ClsHttp::SetServeFromCache(bool flag)
{
    CritSecExitor cs(this);
    m_options.m_cacheControl.m_fetchFromCache = flag ? 1 : 0;
}

void ClsHttp::SetUpdateCache(bool flag)
{
    CritSecExitor cs(this);
    m_options.m_cacheControl.m_updateCache = flag ? 1 : 0;
}

void ClsHttp::setMaxSendBandwidth(uint32_t bytesPerSec)
{
    _clsTcp::setMaxSendBandwidth(bytesPerSec);
    m_pool.setMaxSendBandwidth(bytesPerSec);
}

void ClsHttp::setMaxRecvBandwidth(uint32_t bytesPerSec)
{
    _clsTcp::setMaxRecvBandwidth(bytesPerSec);
    m_pool.setMaxRecvBandwidth(bytesPerSec);
}

void ClsHttp::dropConnectionsAndTlsSessions(LogBase &log)
{
    m_pool.removeNonConnected(log);
    m_pool.removeAllHttpConnections(optionListHas(log, "QuickDisconnect"), nullptr, log);
    m_pool.clearRecentTlsSessions();
}

void ClsHttp::dispose()
{
    CritSecExitor cs(this);
    LogNull silent;
    silent.m_options.setSb(m_log.m_options);
    m_pool.removeAllHttpConnections(optionListHas(silent, "QuickDisconnect"), nullptr, silent);
}

bool ClsHttp::DownloadAppend(XString &url, XString &localPath, ProgressEvent *sink)
{
    url.getUtf8SbRw().trimWhitespace();
    CritSecExitor cs(this);
    LogContextExitor method(*this, "DownloadAppend");
    PossibleLoginDomainError(m_log);
    m_log.logDataX("url", url);
    m_log.logDataX("toLocalPath", localPath);
    normalizeUrlScheme(url);
    DataBuffer errorBody;
    const bool ok = downloadToFile(url, localPath, true, errorBody, sink, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::ResumeDownload(XString &url, XString &localPath, ProgressEvent *sink)
{
    url.getUtf8SbRw().trimWhitespace();
    CritSecExitor cs(this);
    LogContextExitor method(*this, "ResumeDownload");
    m_log.logDataX("url", url);
    normalizeUrlScheme(url);
    url.substituteVariables(m_urlVars, kUrlVariableEncoding);
    ProgressMonitorHolder pmh(sink, m_heartbeatMs, m_percentDoneScale, 0);
    m_options.m_progressOnResponse = true;
    clearLastResponse();
    SocketParams sp(pmh.getPm());
    DataBuffer errorBody;
    int64_t bytesAdded = 0;
    bool ok = retryAfterLostConnectionDiscovered1(url.getUtf8(), m_pool, m_options, *this, localPath.getUtf8(), false,
                                                  true, m_lastResult, errorBody, bytesAdded, sp, m_log);
    if (ok)
        pmh.consumeRemaining(m_log);
    keepSocketResults(sp);
    const int status = m_lastResult.m_header.getStatusCode();
    if (!ok || status >= 400 || status == 0) {
        m_pool.removeNonConnected(m_log);
        ok = false;
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::quickRequestDb(const char *verb, XString &url, HttpResult &result, DataBuffer &bodyOut,
                             ProgressEvent *sink, LogBase &log)
{
    CritSecExitor cs(this);
    PossibleLoginDomainError(log);
    url.getUtf8SbRw().trimWhitespace();
    result.clear();
    m_lastResponseBody.clear();
    bodyOut.clear();
    LogContextExitor ctx(log, "quickRequestDb");
    ProgressMonitorHolder pmh(sink, m_heartbeatMs, m_percentDoneScale, 0);
    if (&result != &m_lastResult)
        m_lastResult.clear();
    url.substituteVariables(m_urlVars, kUrlVariableEncoding);
    log.logDataX("url", url);
    normalizeUrlScheme(url);
    SocketParams sp(pmh.getPm());
    const bool ok =
        retryAfterLostConnectionDiscovered3(url.getUtf8(), m_pool, verb, m_options, *this, bodyOut, result, sp, log);
    if (ok)
        pmh.consumeRemaining(log);
    keepSocketResults(sp);
    if (bodyOut.getSize() != 0 && (m_keepLargeBody || bodyOut.getSize() <= kMaxKeptResponseBody)) {
        const int status = result.m_header.getStatusCode();
        bool keep = true;
        if (status >= 200 && status <= 299) {
            orvane::StringBuffer type;
            result.m_header.getHeaderField("Content-Type", type);
            keep = type.containsSubstringNoCase("text") || type.containsSubstringNoCase("xml") ||
                   type.containsSubstringNoCase("json");
        }
        if (keep) {
            orvane::StringBuffer charset;
            result.m_header.getCharset(charset);
            m_lastResponseBody.appendFromEncodingDb(bodyOut, charset.length() ? charset.getString() : "utf-8");
        }
    }
    if (!ok)
        m_pool.removeNonConnected(log);
    return ok;
}

bool ClsHttp::QuickGet(XString &url, DataBuffer &bodyOut, ProgressEvent *sink)
{
    CritSecExitor cs(this);
    LogContextExitor method(*this, "QuickGet");
    const bool ok = quickGet(url, bodyOut, sink, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::DownloadHash(XString &url, XString &hashAlg, XString &encoding, XString &digestOut, ProgressEvent *sink)
{
    url.getUtf8SbRw().trimWhitespace();
    hashAlg.getUtf8SbRw().trimWhitespace();
    encoding.getUtf8SbRw().trimWhitespace();
    CritSecExitor cs(this);
    LogContextExitor method(*this, "DownloadHash");
    PossibleLoginDomainError(m_log);
    digestOut.clear();
    m_log.logDataX("url", url);
    m_log.logDataX("hashAlg", hashAlg);
    m_log.logDataX("encoding", encoding);
    normalizeUrlScheme(url);
    m_options.m_progressOnResponse = true;
    DataBuffer body;
    bool ok = quickRequestDb("GET", url, m_lastResult, body, sink, m_log);
    const int status = m_lastResult.m_header.getStatusCode();
    if (ok && status >= 400) {
        m_log.logDataInt("responseStatus", status);
        ok = false;
    }
    if (ok) {
        const int id = hashAlgorithmIdFromName(hashAlg.getUtf8());
        DataBuffer digest;
        _clsEncode enc;
        enc.setEncodingCode(encodingNameToCode(encoding.getUtf8()));
        ok = hashBytesToBuffer(body.getData(), body.getSize(), id, digest) == HashStatus::Ok &&
             enc.encodeBytes(digest, digestOut, false, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}
