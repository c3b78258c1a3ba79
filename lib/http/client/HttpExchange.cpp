// The one exchange engine under every request loop: open or reuse the connection, send the
// header (built here for a quick request, given for a full one) and any body, read past interim
// answers to the final one, read its body, keep or close the connection. The quick form adds
// the response cache and the one retry after a 407; the full form adds Expect: 100-continue,
// the answer that arrives while the body is still going out, and gzip decoding in memory.
#include <cstring>

#include "foundation/ByteCursor.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/platform/SystemClock.h"
#include "http/client/ClsCache.h"
#include "http/client/HttpAuthRound.h"
#include "http/client/HttpCache.h"
#include "http/client/HttpConnectionRc.h"
#include "http/client/HttpControl.h"
#include "http/client/HttpEngine.h"
#include "http/client/HttpPostProcess.h"
#include "http/client/HttpRequestAssembly.h"
#include "http/client/HttpResult.h"
#include "http/message/UrlObject.h"
#include "http/message/_ovHttpRequest.h"
#include "net/SocketParams.h"
#include "net/_clsTcp.h"
#include "services/OrvaneSysTime.h"
#include "services/Output.h"
#include "services/ProgressEvent.h"
#include "services/ProgressMonitor.h"

using orvane::StringBuffer;

const char *contentEncodingOf(HttpResult &result)
{
    thread_local StringBuffer v;
    v.clear();
    result.m_header.getHeaderField("content-encoding", v);
    return v.getString();
}

namespace {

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

// Delivers a cached answer: its header (status 200) into the result, its body (gzip undone)
// into the output.
bool serveCachedBody(const StringBuffer &headerText, DataBuffer &cachedBody, HttpResult &result, _ovOutput &output,
                     SocketParams &sp, LogBase &log)
{
    result.m_fromCache = true;
    result.setRequestHeader(headerText.getString());
    result.m_header.setFromCachedHeader(headerText.getString(), log);
    DataBuffer body;
    body.appendBuffer(cachedBody);
    if (!ungzipBodyInMemory(body, contentEncodingOf(result), log, sp.m_progressMonitor))
        return false;
    if (!output.writeDb(body, sp, log)) {
        log.logError("Failed to write cached response body to output.");
        return false;
    }
    return true;
}

// True when the Content-Range of a 206 is "bytes <start>-<last>/<length or *>" with the
// given start. Without one (a multipart answer included) the bytes cannot be placed.
bool partialAnswerStartsAt(HttpResult &result, int64_t start, LogBase &log)
{
    StringBuffer range;
    result.m_header.getHeaderField("content-range", range);
    range.trimWhitespace();
    ByteCursor cur(range.getString(), range.length());
    int64_t first = -1, last = -1;
    auto number = [&cur](int64_t &v) {
        uint8_t c = 0;
        int digits = 0;
        v = 0;
        while (cur.peek(c) && c >= '0' && c <= '9' && digits < 18) {
            (void)cur.skip(1);
            v = v * 10 + (c - '0');
            ++digits;
        }
        return digits != 0;
    };
    const bool wellFormed = (cur.consumeIf("bytes ", 6) || cur.consumeIf("Bytes ", 6)) && number(first) &&
                            cur.consumeIf("-", 1) && number(last) && last >= first && cur.consumeIf("/", 1);
    if (wellFormed && first == start)
        return true;
    log.logError("The server's partial answer does not start where the download resumes.");
    log.logDataSb("contentRange", range);
    log.logDataInt64("resumePoint", start);
    return false;
}

// The response cache's part of a quick GET: a fresh entry answers at once (done set), a stale
// one is kept for a conditional request.
struct CacheState {
    bool stale = false;
    StringBuffer header, etag;
    DataBuffer body;
    OrvaneSysTime expiry;
};

// What one exchange needs besides its request: the pieces each step reads.
class Exchange {
public:
    Exchange(HttpConnectionRc &conn, HttpExchange &ex, HttpControl &opts, _clsTls &settings, HttpResult &result,
             SocketParams &sp, LogBase &log)
        : m_conn(conn), m_ex(ex), m_opts(opts), m_settings(settings), m_result(result), m_sp(sp), m_log(log),
          m_pm(sp.m_progressMonitor), m_ev(m_pm ? m_pm->getProgressEvent() : nullptr), m_quick(ex.url != nullptr)
    {
        StringBuffer v(ex.verb ? ex.verb : "GET");
        m_head = v.equalsNoCase("HEAD");
        m_get = v.equalsNoCase("GET");
    }

    bool run();

private:
    bool quickPrologue(bool &done);
    bool fullPrologue();
    bool open();
    bool buildHeader(StringBuffer &header);
    void showHeader(const StringBuffer &header);
    bool sendHeader(const StringBuffer &header);
    // Expect: 100-continue, the body, and an answer that arrives while it goes out. done is
    // set when that answer ends the exchange (its result then is the return value).
    bool sendBody(const StringBuffer &header, bool &done);
    bool receiveHeader(DataBuffer *pending, bool &savedCookies);
    bool checkResumeAnswer(int status);
    bool receiveBody(int status);
    bool quickEpilogue(int status, bool savedCookies);

    HttpConnectionRc &m_conn;
    HttpExchange &m_ex;
    HttpControl &m_opts;
    _clsTls &m_settings;
    HttpResult &m_result;
    SocketParams &m_sp;
    LogBase &m_log;
    ProgressMonitor *m_pm;
    ProgressEvent *m_ev;
    const bool m_quick;  // the engine builds the header from the URL; no body
    bool m_head = false;
    bool m_get = false;
    bool m_finalArrived = false;  // full form: the final answer came in place of a 100
    CacheState m_cache;
};

bool Exchange::quickPrologue(bool &done)
{
    UrlObject &url = *m_ex.url;
    done = false;
    m_log.logData("httpVerb", m_ex.verb);
    m_log.logDataSb("url", url.getAddress());
    m_result.reset();
    m_conn.m_readFailed = 0;
    m_conn.m_sendFailed = 0;
    m_opts.m_lastBuiltHeader.clear();
    if (m_pm) {
        StringBuffer info;
        info.append(m_ex.verb);
        info.appendChar(',');
        info.appendSb(url.getAddress());
        m_pm->progressInfo("HttpRequestBegin", info.getString());
    }
    if (url.getAddress().containsSubstringNoCase("about:blank")) {
        m_log.logInfo("Skipping about:blank");
        done = true;
        return true;
    }
    if (static_cast<int64_t>(url.getAddress().length()) > m_opts.m_maxUrlLen) {
        m_log.logError("URL is longer than the maximum allowed length.");
        m_log.logDataInt("maxUrlLen", m_opts.m_maxUrlLen);
        return false;
    }
    // The response cache: a fresh entry answers at once, a stale one is revalidated.
    if (m_get && m_opts.m_cacheControl.m_fetchFromCache && !m_opts.m_buildOnly) {
        bool expired = false;
        if (checkHttpCache(m_opts, url.getAddress().getString(), m_cache.header, m_cache.body, expired, m_cache.etag,
                           m_cache.expiry, m_log)) {
            if (!expired) {
                if (m_pm)
                    m_pm->progressInfo("HttpCacheHit", "Returning page from cache.");
                done = true;
                return serveCachedBody(m_cache.header, m_cache.body, m_result, *m_ex.output, m_sp, m_log);
            }
            m_cache.stale = true;
        }
    }
    return true;
}

bool Exchange::fullPrologue()
{
    if (!m_conn.isValidConnection())
        return false;
    m_result.reset();
    m_ex.body->clear();
    if (!m_ex.host || !*m_ex.host) {
        m_log.logError("No domain");
        return false;
    }
    if (m_ex.port == 0)
        m_ex.port = 80;
    m_log.logData("domain", m_ex.host);
    m_log.logDataInt("port", m_ex.port);
    m_log.logDataBool("ssl", m_ex.tls);
    return true;
}

bool Exchange::open()
{
    StringBuffer host;
    host.append(m_quick ? m_ex.url->getHost().getString() : m_ex.host);
    const int port = m_quick ? m_ex.url->getPort() : m_ex.port;
    const bool tls = m_quick ? m_ex.url->isTls() : m_ex.tls;
    const bool ipv6 = m_quick ? m_ex.url->isIpv6() : m_ex.ipv6;
    const uint32_t t0 = platformTickCountMs();
    if (!openHttpConnection(m_conn, m_opts, m_settings, host, port, tls, ipv6, m_sp, m_log)) {
        // A proxy that refused the CONNECT with 407: its answer is the result.
        if (m_sp.connectFailReason() == ConnectFailReason::HttpProxyAuth && m_sp.m_proxyResponseHeader.length())
            m_result.m_header.setFromText(m_sp.m_proxyResponseHeader.getString(), m_log);
        return false;
    }
    if (!m_quick)
        m_log.logDataUint32("connectTime", platformTickCountMs() - t0);
    return !(m_pm && m_pm->checkAborted(m_log));
}

bool Exchange::buildHeader(StringBuffer &header)
{
    header.clear();
    if (!m_quick) {
        header.append(m_ex.requestLine);
        header.append(m_ex.headerFields);
        return true;
    }
    UrlObject &url = *m_ex.url;
    StringBuffer pathQuery;
    pathQuery.appendSb(url.getPath());
    if (url.getQuery().length()) {
        pathQuery.appendChar('?');
        pathQuery.appendSb(url.getQuery());
    }
    if (!buildQuickRequest(url.getAddress().getString(), url.getHost().getString(), url.isIpv6(), url.isTls(),
                           url.getPort(), m_ex.verb, pathQuery.getString(), nullptr, m_opts, m_settings,
                           m_conn.m_authorization.getString(), m_result, m_cache.stale, m_cache.etag.getString(), header,
                           m_log, m_pm, m_ex.origin, &m_cache.expiry)) {
        m_log.logError("Failed to build request header.");
        return false;
    }
    return true;
}

// The header as the log and the progress monitor see it: credentials masked.
void Exchange::showHeader(const StringBuffer &header)
{
    if (m_quick && !m_log.m_verbose && !m_pm)
        return;
    StringBuffer masked;
    masked.appendSb(header);
    maskAuthorizationLines(masked);
    if (m_quick) {
        if (m_log.m_verbose) {
            LogContextExitor hctx(m_log, "quickRequestHeader");
            m_log.logDataSb("requestHeader", masked);
        }
        if (m_pm)
            m_pm->progressInfo("RequestHeader", masked.getString());
        return;
    }
    if (m_pm) {
        StringBuffer info;
        info.append(m_ex.verb);
        info.appendChar(',');
        info.append(m_ex.requestTarget ? m_ex.requestTarget : "");
        m_pm->progressInfo("HttpRequestBegin", info.getString());
        m_pm->progressInfo("RequestHeader", masked.getString());
    }
    if (m_log.m_verbose) {
        m_log.logData("startLine", m_ex.requestLine);
        LogContextExitor hctx(m_log, "fullRequestHeader");
        m_log.logDataSb("requestHeader", masked);
    }
    m_result.setRequestHeader(masked.getString());
    if (m_pm) {
        const int64_t total =
            header.length() + m_ex.request->m_body.computeApproxRequestDataSize(m_ex.bodyKind, m_log);
        m_pm->progressInfoInt64("StartSendingRequest", total);
        if (!m_opts.m_progressOnResponse)
            m_pm->progressReset(total + 512, m_log);
    }
}

bool Exchange::sendHeader(const StringBuffer &header)
{
    if (m_ev)
        m_ev->BeginSendRequest();
    if (sendRequestHeader(m_conn, header, m_opts.m_readTimeoutMs, m_sp, m_settings, m_log))
        return true;
    if (m_ev)
        m_ev->EndSendRequest(false);
    m_conn.m_sendFailed = true;
    return false;
}

bool Exchange::sendBody(const StringBuffer &header, bool &done)
{
    done = false;
    StringBuffer lowerHeader;
    lowerHeader.appendSb(header);
    lowerHeader.toLowerCase();
    if (lowerHeader.containsSubstring("\nexpect:") && lowerHeader.containsSubstring("100-continue")) {
        LogContextExitor ectx(m_log, "expect100Continue");
        if (m_pm) {
            m_pm->progressInfo("HttpInfo", "Begin reading 100-continue response.");
            if (m_pm->checkAborted(m_log)) {
                done = true;
                return false;
            }
        }
        if (m_ev) {
            m_ev->EndSendRequest(true);
            m_ev->BeginReceiveResponse();
        }
        DataBuffer raw;
        bool got = readResponseHeader(m_conn, m_opts, nullptr, raw, m_sp, m_log);
        HttpResult interim;
        bool parsed = got && interim.m_header.setFromBytes(raw, m_log);
        // Other interim answers (102, 103) may come before the 100 or the final answer.
        for (int n = 1; parsed && isInterimStatus(interim.m_header.getStatusCode()) &&
                        interim.m_header.getStatusCode() != 100 && n < kMaxInterimResponses;
             ++n) {
            logStatus(interim, m_pm, m_log);
            got = readResponseHeader(m_conn, m_opts, nullptr, raw, m_sp, m_log);
            parsed = got && interim.m_header.setFromBytes(raw, m_log);
        }
        if (m_ev)
            m_ev->EndReceiveResponse(got);
        if (got) {
            if (parsed) {
                logStatus(interim, m_pm, m_log);
                if (!isInterimStatus(interim.m_header.getStatusCode())) {
                    m_result.m_header.copyFrom(interim.m_header);
                    checkSaveCookies(m_conn, m_result, m_opts, m_log, m_pm);
                    m_finalArrived = true;
                }
            }
        } else {
            m_log.logInfo("Failed to receive the 100-continue response, continuing anyway...");
        }
        if (!m_finalArrived && m_ev)
            m_ev->BeginSendRequest();
    }
    if (m_finalArrived)
        return true;

    m_conn.m_received.clear();
    bool sent = true;
    if (!m_get && !m_head) {
        m_sp.m_dataReceiver = &m_conn;
        sent = sendRequestBody(m_conn, m_ex.skipBody, m_ex.bodyKind, &m_ex.request->m_body, m_opts.m_readTimeoutMs,
                               m_sp, m_settings, m_log);
        m_sp.m_dataReceiver = nullptr;
    }
    if (sent)
        return true;

    // The server answered (a 413, a 401) before the body was all out.
    done = true;
    m_log.logError("sendRequestBody failed.");
    m_log.logDataUint32("numBytesReceivedWhileSending", m_conn.m_received.getSize());
    if (m_ev)
        m_ev->EndSendRequest(false);
    if (m_conn.m_received.getSize() == 0)
        return false;
    StringBuffer early;
    early.appendN(m_conn.m_received.getData(), m_conn.m_received.getSize());
    m_log.logDataSb("responseReceivedWhileSending", early);
    if (!m_result.m_header.setFromBytes(m_conn.m_received, m_log))
        return false;
    const uint32_t off = findHeaderEnd(m_conn.m_received.getData(), m_conn.m_received.getSize());
    if (off)
        m_ex.body->append(m_conn.m_received.getData() + off, m_conn.m_received.getSize() - off);
    checkSaveCookies(m_conn, m_result, m_opts, m_log, m_pm);
    logStatus(m_result, m_pm, m_log);
    const int status = m_result.m_header.getStatusCode();
    if (status < 300 && !checkRequiredContentType(m_conn, m_opts, m_result, m_pm, m_log))
        return false;
    if (status == 407) {
        m_log.logError("Proxy authentication failed or not satisfied.");
        return false;
    }
    quickCloseHttpConnection(m_conn, m_pm, m_log, false);
    return true;
}

bool Exchange::receiveHeader(DataBuffer *pending, bool &savedCookies)
{
    savedCookies = false;
    if (m_finalArrived)
        return true;
    if (!beginReadingResponse(m_pm, m_log))
        return false;
    DataBuffer raw;
    if (!readFinalResponseHeader(m_conn, m_opts, pending, m_result, raw, m_sp, m_log)) {
        if (m_ev)
            m_ev->EndReceiveResponse(false);
        return false;
    }
    savedCookies = checkSaveCookies(m_conn, m_result, m_opts, m_log, m_pm);
    logStatus(m_result, m_pm, m_log);
    return true;
}

// A resumed download that the server answers with the whole resource starts over; a partial
// answer must hold the range asked for, since appending any other would corrupt the file.
bool Exchange::checkResumeAnswer(int status)
{
    DownloadTarget *target = m_ex.download;
    if (!target || !target->file || target->resumePoint <= 0)
        return true;
    if (status == 200) {
        m_log.logInfo("Server sent the whole file instead of the requested range; starting the file over.");
        if (!target->file->truncateFile(0, m_log) || !target->file->seekAbsolute(0, m_log)) {
            quickCloseHttpConnection(m_conn, m_pm, m_log, false);
            return false;
        }
        target->restarted = true;
        if (m_pm)
            m_pm->m_consumed = 0;
    } else if (status == 206 && !partialAnswerStartsAt(m_result, target->resumePoint, m_log)) {
        quickCloseHttpConnection(m_conn, m_pm, m_log, false);
        return false;
    }
    return true;
}

bool Exchange::receiveBody(int status)
{
    if (m_head)
        return true;
    DataBuffer *pending = m_quick ? nullptr : &m_conn.m_received;
    bool ok;
    if (m_quick) {
        ok = readResponseBody(m_conn, m_opts, m_result, pending, *m_ex.output, false, m_sp, m_log);
        if (!ok) {
            m_log.logError("Failed to read response body.");
            quickCloseHttpConnection(m_conn, m_pm, m_log, false);
        }
    } else {
        DataBuffer &body = *m_ex.body;
        if (m_opts.m_streamResponseBodyPath.length()) {
            m_log.logDataSb("streamResponseBodyPath", m_opts.m_streamResponseBodyPath);
            OutputFile *f = OutputFile::createFileUtf8(m_opts.m_streamResponseBodyPath.getString(), m_log);
            if (!f)
                return false;
            ok = readResponseBody(m_conn, m_opts, m_result, pending, *f, false, m_sp, m_log);
            delete f;
        } else {
            OutputDataBuffer out(&body);
            ok = readResponseBody(m_conn, m_opts, m_result, pending, out, false, m_sp, m_log);
        }
        if (m_log.m_verbose)
            m_log.logDataUint32("responseBodySize", body.getSize());
        if (status > 399 && body.getSize() && (body.getSize() <= 8192 || m_log.m_verbose)) {
            StringBuffer t;
            t.appendN(body.getData(), body.getSize());
            m_log.logDataSb("errResponseBody3", t);
        }
    }
    if (!ok && m_ev)
        m_ev->EndReceiveResponse(false);
    return ok;
}

// After a quick answer: the response cache and a 304 answered from the cached body.
bool Exchange::quickEpilogue(int status, bool savedCookies)
{
    UrlObject &url = *m_ex.url;
    if (m_get && m_opts.m_cacheControl.m_updateCache && (!savedCookies || m_opts.m_allowCookieResponseCaching) &&
        (status == 200 || status == 204)) {
        if (m_ex.memoryBody)
            updateCache(m_opts, m_result, *m_ex.memoryBody, url.getAddress().getString(), m_log);
        else
            m_log.logInfo("Not caching because the output is already a file.");
    }
    checkCloseConnection(m_conn, false, m_opts, m_result, m_pm, m_log);
    if (!m_cache.stale || status != 304)
        return true;
    LogContextExitor bctx(m_log, "bodyFromCache");
    m_log.logInfo("Updating cache entry with new expiration.");
    if (!m_ex.output->resetOutput(m_log))
        return false;
    if (!serveCachedBody(m_cache.header, m_cache.body, m_result, *m_ex.output, m_sp, m_log))
        return false;
    OrvaneSysTime expiry;
    computeCacheExpiry(m_opts.m_cacheControl, m_result, expiry, m_log);
    if (m_opts.m_cache)
        m_opts.m_cache->updateExpiration(url.getAddress().getString(), expiry, m_log);
    StringBuffer when;
    expiry.getRfc822String(when);
    m_log.logDataSb("newExpiration", when);
    return true;
}

bool Exchange::run()
{
    if (m_quick) {
        bool done = false;
        const bool ok = quickPrologue(done);
        if (!ok || done)
            return ok;
    } else if (!fullPrologue()) {
        return false;
    }

    // Only the quick form repeats itself, once, after a 407 that names a method.
    for (bool proxyRetried = false;;) {
        if (!(m_quick && m_opts.m_buildOnly) && !open())
            return false;
        StringBuffer header;
        if (!buildHeader(header))
            return false;
        showHeader(header);
        if (m_quick && m_opts.m_buildOnly) {
            m_opts.m_lastBuiltHeader.setSb(header);
            return true;
        }
        if (!sendHeader(header))
            return false;
        if (!m_quick) {
            bool done = false;
            const bool ok = sendBody(header, done);
            if (done)
                return ok;
        }
        bool savedCookies = false;
        if (!receiveHeader(m_quick ? nullptr : &m_conn.m_received, savedCookies))
            return false;
        const int status = m_result.m_header.getStatusCode();
        if (status < 300 && !checkRequiredContentType(m_conn, m_opts, m_result, m_pm, m_log))
            return false;
        if (!checkResumeAnswer(status) || !receiveBody(status))
            return false;
        if (m_ev)
            m_ev->EndReceiveResponse(true);

        if (!m_quick) {
            checkCloseConnection(m_conn, false, m_opts, m_result, m_pm, m_log);
            if (!ungzipBodyInMemory(*m_ex.body, contentEncodingOf(m_result), m_log, m_pm, m_opts.m_maxResponseSize)) {
                m_log.logError("Failed to ungzip response body.");
                return false;
            }
            if (status == 407) {
                m_log.logError("Proxy authentication failed or not satisfied.");
                return false;
            }
            return true;
        }
        if (status == 407 && !proxyRetried &&
            learnProxyAuthMethod(m_result, m_conn, m_settings, "proxyAuthMethodRequired2", m_log)) {
            proxyRetried = true;
            m_log.logInfo("Retrying the HTTP request with the indicated proxy authentication method.");
            m_result.reset();
            if (!m_ex.output->resetOutput(m_log))
                return false;
            quickCloseHttpConnection(m_conn, m_pm, m_log, false);
            continue;
        }
        return quickEpilogue(status, savedCookies);
    }
}

}  // namespace

bool httpExchange(HttpConnectionRc &conn, HttpExchange &ex, HttpControl &opts, _clsTls &settings, HttpResult &result,
                  SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, ex.url ? "quickHttpRequest" : "fullHttpRequest");
    Exchange exchange(conn, ex, opts, settings, result, sp, log);
    return exchange.run();
}
