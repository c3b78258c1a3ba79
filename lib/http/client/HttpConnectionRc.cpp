// The steps of one HTTP/1.1 exchange on a pooled connection. Every read of response bytes goes
// through a bounded source: a header block is capped at 1 MiB, a chunk-size line at 64 KiB,
// and a body without length succeeds only when the server really closes the connection.
#include "http/client/HttpConnectionRc.h"

#include <algorithm>
#include <cstring>

#include "foundation/DataBufferView.h"
#include "foundation/LogBase.h"
#include "http/client/HttpControl.h"
#include "http/client/HttpResult.h"
#include "tls/TlsSessionInfo.h"
#include "http/message/HttpRequestData.h"
#include "net/ConnectRules.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "services/Output.h"
#include "services/ProgressEvent.h"
#include "services/ProgressMonitor.h"
#include "services/SystemWrappers.h"
#include "text/ContentCoding.h"

namespace {

constexpr uint32_t kReceiveStep = 65536;
constexpr uint32_t kLoggedReceivedBytes = 2000;
// An in-memory body is reserved up front only up to this size; beyond it the buffer grows as
// bytes arrive, so a false Content-Length cannot make us allocate gigabytes.
constexpr uint32_t kMaxMemoryReserve = 64u * 1024u * 1024u;

// Bytes of the response: the connection's read-ahead first, then the socket. Unread bytes go
// back to the read-ahead when the source ends, so the next response on the connection sees them.
class SocketByteSource : public HttpByteSource {
public:
    SocketByteSource(LoggedSocket2 &sock, uint32_t timeoutMs, SocketParams &params, LogBase &log)
        : m_sock(sock), m_timeoutMs(timeoutMs), m_params(params), m_log(log)
    {
    }
    ~SocketByteSource() override
    {
        if (m_idx < m_buf.getSize()) {
            DataBufferView *view = m_sock.getReadAheadBuffer();
            if (view) {
                DataBuffer rest;
                rest.append(m_buf.getData() + m_idx, m_buf.getSize() - m_idx);
                view->copyUnreadTo(rest);
                view->clear();
                view->appendBuffer(rest);
            }
        }
    }

    bool readLine(DataBuffer &line, uint32_t maxLen, bool &tooLong) override
    {
        tooLong = false;
        uint32_t taken = 0;
        for (;;) {
            if (!fill())
                return false;
            const unsigned char *p = m_buf.getData() + m_idx;
            const uint32_t avail = m_buf.getSize() - m_idx;
            const void *lf = std::memchr(p, '\n', avail);
            const uint32_t n = lf ? static_cast<uint32_t>(static_cast<const unsigned char *>(lf) - p) + 1 : avail;
            if (taken + n > maxLen) {
                tooLong = true;
                return false;
            }
            line.append(p, n);
            m_idx += n;
            taken += n;
            if (lf)
                return true;
        }
    }

    bool readExact(uint64_t n, _ovOutput *out, bool discard, uint64_t &got) override
    {
        got = 0;
        while (got < n) {
            if (!fill())
                return false;
            const uint32_t avail = m_buf.getSize() - m_idx;
            const uint32_t take = static_cast<uint32_t>(std::min<uint64_t>(avail, n - got));
            if (!discard && out && !out->writeBytes(m_buf.getData() + m_idx, take, m_params, m_log)) {
                m_outputFailed = true;
                return false;
            }
            m_idx += take;
            got += take;
        }
        return true;
    }

    bool outputFailed() const { return m_outputFailed; }

private:
    bool fill()
    {
        if (m_idx < m_buf.getSize())
            return true;
        m_buf.clear();
        m_idx = 0;
        DataBufferView *view = m_sock.getReadAheadBuffer();
        if (view && view->getViewSize() != 0) {
            m_buf.append(view->getViewData(), view->getViewSize());
            view->clear();
            return true;
        }
        bool eof = false;
        if (!m_sock.receiveMore(m_buf, kReceiveStep, m_timeoutMs, eof, m_params, m_log))
            return false;
        return m_buf.getSize() != 0;
    }

    LoggedSocket2 &m_sock;
    uint32_t m_timeoutMs;
    SocketParams &m_params;
    LogBase &m_log;
    DataBuffer m_buf;
    uint32_t m_idx = 0;
    bool m_outputFailed = false;
};

uint32_t idleTimeoutOf(const HttpControl &options)
{
    return options.m_readTimeoutMs > 0 ? static_cast<uint32_t>(options.m_readTimeoutMs) : 0;
}

// Bytes already received go in front of the socket's read-ahead, so one path reads them all.
void absorbPending(HttpConnectionRc &conn, DataBuffer *pending)
{
    if (!pending || pending->getSize() == 0)
        return;
    DataBufferView *view = conn.m_socket.getReadAheadBuffer();
    if (!view)
        return;
    DataBuffer all;
    all.appendBuffer(*pending);
    view->copyUnreadTo(all);
    view->clear();
    view->appendBuffer(all);
    pending->clear();
}

// "host", "HOST:8080/", "https://Host/x" -> "host"; a bracketed IPv6 literal keeps its colons.
void buildHostKey(const orvane::StringBuffer &hostArg, bool ipv6Literal, orvane::StringBuffer &key)
{
    key.setSb(hostArg);
    key.trimWhitespace();
    if (key.beginsWithNoCase("http://"))
        key.removeChunk(0, 7);
    else if (key.beginsWithNoCase("https://"))
        key.removeChunk(0, 8);
    key.chopAtFirstChar('/');
    if (!ipv6Literal && !key.beginsWith("["))
        key.chopAtFirstChar(':');
    key.toLowerCase();
    key.trimWhitespace();
}

void copyProxySettings(const _clsHttpProxyClient &from, _clsHttpProxyClient &to)
{
    to.m_httpProxyHost.setSb(from.m_httpProxyHost);
    to.m_httpProxyPort = from.m_httpProxyPort;
    to.m_httpProxyAuthMethod.setSb(from.m_httpProxyAuthMethod);
    to.m_httpProxyLogin.setSb(from.m_httpProxyLogin);
    to.m_httpProxyPassword.setSb(from.m_httpProxyPassword);
    to.m_httpProxyDomain.setSb(from.m_httpProxyDomain);
    to.m_httpProxyTls = from.m_httpProxyTls;
    to.m_useSystemProxy = from.m_useSystemProxy;
    to.m_allowNoConnect = from.m_allowNoConnect;
}

// With a session log on, the credentials the object knows are masked wherever they appear.
void passSessionLogSecrets(HttpConnectionRc &conn, HttpControl &options, _clsTls &settings, LogBase &log)
{
    if (conn.m_sessionLogFile.length() == 0)
        return;
    orvane::StringBuffer password;
    password.setSecure(true);
    options.getPassword(password, log);
    conn.m_socket.setSessionLogSecrets(
        {password.getString(), options.m_bearerToken.getUtf8(), settings.m_httpProxyPassword.getString()});
    password.secureClear();
}

bool checkMarker(HttpConnectionRc &conn, int placeCode, LogBase &log)
{
    if (conn.isValidConnection())
        return true;
    log.logError("Invalid HTTP connection object found.");
    log.logDataInt("calledFrom", placeCode);
    return false;
}

}  // namespace

// ---------------------------------------------------------------- the connection object

HttpConnectionRc::HttpConnectionRc() = default;

HttpConnectionRc::~HttpConnectionRc()
{
    delete m_tlsSession;
    m_tlsSession = nullptr;
    m_authorization.secureClear();
    clearTag(m_marker);
}

bool HttpConnectionRc::onDataWhileSending(const unsigned char *data, uint32_t n, bool &abort, SocketParams &, LogBase &)
{
    m_received.append(data, n);
    abort = false;
    return true;
}

void HttpConnectionRc::setMaxRecvBandwidth(uint32_t bytesPerSec)
{
    if (Socket2 *s = m_socket.connection())
        s->setMaxRecvBandwidth(bytesPerSec);
}

void HttpConnectionRc::setMaxSendBandwidth(uint32_t bytesPerSec)
{
    if (Socket2 *s = m_socket.connection())
        s->setMaxSendBandwidth(bytesPerSec);
}

void HttpConnectionRc::setSessionLogFile(const char *pathUtf8)
{
    m_sessionLogFile.setString(pathUtf8 ? pathUtf8 : "");
    m_socket.setFileSessionLog(m_sessionLogFile.length() != 0, m_sessionLogFile.getString());
}

bool HttpConnectionRc::dropTlsSessionIfRenegotiated(bool value, SocketParams &params)
{
    if (params.m_tlsRenegotiated) {
        setTlsSession(nullptr);
        params.m_tlsRenegotiated = 0;
    }
    return value;
}

void HttpConnectionRc::setTlsSession(TlsSessionInfo *session)
{
    if (m_tlsSession != session)
        delete m_tlsSession;
    m_tlsSession = session;
}

TlsSessionInfo *HttpConnectionRc::takeTlsSession()
{
    TlsSessionInfo *s = m_tlsSession;
    m_tlsSession = nullptr;
    return s;
}

// ---------------------------------------------------------------- opening

// A pooled connection carries a request only on the path the settings name now: through the
// same SSH tunnel, or through none.
static bool runsOverSettingsTunnel(HttpConnectionRc &conn, const _clsTls &settings)
{
    Socket2 *s = conn.m_socket.connection();
    return s && s->getSshTransport() == settings.sshTunnel();
}

bool openHttpConnection(HttpConnectionRc &conn, HttpControl &options, _clsTls &settings,
                        const orvane::StringBuffer &host, int32_t port, bool tls, bool ipv6Literal,
                        SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "openHttpConnection");
    if (!checkMarker(conn, 1, log))
        return false;
    conn.m_newlyConnected = false;
    params.initFlags();

    if (!conn.isClosed() && conn.m_port == port && conn.m_tls == tls && runsOverSettingsTunnel(conn, settings) &&
        conn.m_socket.isConnectedWritable(params, log)) {
        // Bytes that no request asked for (stray data after a 204 or 304) would be read as the
        // next answer: such a connection is out of step and is replaced.
        DataBufferView *view = conn.m_socket.getReadAheadBuffer();
        if (!view || view->getViewSize() == 0) {
            log.logInfo("Using existing connection.");
            passSessionLogSecrets(conn, options, settings, log);
            return true;
        }
        log.logInfo("Not reusing a connection that holds unrequested bytes.");
        log.logDataUint32("numUnrequestedBytes", view->getViewSize());
    }

    quickCloseHttpConnection(conn, params.m_progressMonitor, log, false);
    options.m_throughConnectTunnel = false;
    buildHostKey(host, ipv6Literal, conn.m_host);
    conn.m_port = port;
    conn.m_tls = tls;
    conn.m_tunnel = false;
    copyProxySettings(settings, conn);
    conn.m_received.clear();

    if (tls && port == 80)
        log.logError(
            "SSL on port 80 is probably incorrect!  Normally HTTP on port 80 is non-SSL and port 443 is for SSL.");
    if (!tls && port == 443)
        log.logError(
            "No SSL on port 443 is probably incorrect!  Normally HTTP on port 80 is non-SSL and port 443 is for SSL.");

    orvane::StringBuffer proxyHost;
    uint32_t proxyPort = 80;
    settings.getHttpProxyHostPort(tls, proxyHost, proxyPort, log);
    const bool viaProxy = proxyHost.length() != 0;
    if (viaProxy) {
        log.logInfo("Opening connection through an HTTP proxy.");
        log.logDataSb("proxyDomain", proxyHost);
        log.logDataUint32("proxyPort", proxyPort);
    } else if (settings.sshTunnel()) {
        log.logInfo("Opening connection through the SSH tunnel.");
    } else {
        log.logInfo("Opening connection directly to HTTP server.");
    }
    log.logDataSb("httpHostname", conn.m_host);
    log.logDataInt("httpPort", port);
    log.logDataBool("tls", tls);
    if (settings.m_bindIpAddr.length())
        log.logDataSb("bindIp", settings.m_bindIpAddr);
    if (log.m_verbose) {
        log.logDataBool("bUsingHttpProxy", viaProxy);
        log.logDataSb("httpProxyAuthMethod", settings.m_httpProxyAuthMethod);
        log.logDataBool("m_httpProxyTls", settings.m_httpProxyTls != 0);
    }

    const uint32_t idleMs = idleTimeoutOf(options);
    // The socket layer picks the path by the same rules; the flags here tell the request
    // builder whether the start line carries the absolute URL.
    const bool tunnel =
        viaProxy && chooseConnectPath(settings, tls, conn.m_host.getString(), log) == ConnectPath::HttpProxyTunnel;
    if (tunnel) {
        options.m_throughConnectTunnel = true;
        conn.m_tunnel = true;
        if (log.m_verbose)
            log.logInfo("Using a CONNECT tunnel...");
    }
    conn.m_socket.setMaxWaitMs(idleMs);
    if (viaProxy && !tunnel)
        log.logInfo("Connecting to the HTTP proxy without using a CONNECT tunnel.");

    passSessionLogSecrets(conn, options, settings, log);
    TlsSessionInfo *saved = conn.getTlsSession();
    if (tls && saved && saved->containsValidInfo()) {
        params.m_resumeTlsSession = 1;
        params.m_tlsSessionToResume = saved;
    }
    const bool ok = conn.m_socket.connect(conn.m_host, static_cast<uint32_t>(port), tls, settings, idleMs, params, log);
    if (!ok)
        params.logSocketResults("connect", log);
    if (tls) {
        if (!conn.getTlsSession())
            conn.setTlsSession(new TlsSessionInfo());
        conn.m_socket.getSslSessionInfo(conn.getTlsSession());
    }
    params.m_resumeTlsSession = 0;
    params.m_tlsSessionToResume = nullptr;
    if (!ok) {
        quickCloseHttpConnection(conn, params.m_progressMonitor, log, false);
        return false;
    }

    conn.m_socket.setKeepAlive(true);
    conn.m_socket.setTcpNoDelay(true, log);
    conn.m_socket.setPerfMonEnabled(true);
    if (log.m_verbose)
        conn.m_socket.logSocketOptions(log);
    conn.m_newlyConnected = true;
    log.logInfo(tls ? "HTTPS secure channel established." : "HTTP connection succeeded.");
    return true;
}

// ---------------------------------------------------------------- sending

bool sendRequestHeader(HttpConnectionRc &conn, const orvane::StringBuffer &header, uint32_t idleTimeoutMs,
                       SocketParams &params, _clsTls &settings, LogBase &log)
{
    LogContextExitor ctx(log, "sendRequestHeader");
    if (!checkMarker(conn, 2, log))
        return false;
    conn.m_sendFailed = false;
    conn.m_readFailed = false;
    const uint32_t start = getTickCount();
    const bool ok =
        conn.m_socket.sendBytes(reinterpret_cast<const unsigned char *>(header.getString()), header.length(),
                                kHttpHeaderPieceSize, idleTimeoutMs, settings, log, params);
    const uint32_t end = getTickCount();
    if (end >= start)
        log.logDataUint32("sendHeaderElapsedMs", end - start);
    if (!ok) {
        log.logError("Failed to send HTTP request header.");
        conn.m_sendFailed = true;
        quickCloseHttpConnection(conn, params.m_progressMonitor, log, false);
        return false;
    }
    return true;
}

bool sendRequestBody(HttpConnectionRc &conn, bool skip, int bodyKind, HttpRequestData *body, uint32_t idleTimeoutMs,
                     SocketParams &params, _clsTls &settings, LogBase &log)
{
    if (skip || bodyKind == 0 || !body)
        return true;
    LogContextExitor ctx(log, "sendRequestBody");
    if (!checkMarker(conn, 3, log))
        return false;
    if (log.m_verbose) {
        log.logDataUint32("idleTimeoutMs", idleTimeoutMs);
        log.logDataInt("rqdType", bodyKind);
    }
    const uint32_t start = getTickCount();
    bool ok = true;
    LoggedSocket2 &sock = conn.m_socket;
    // An early answer (a 413, a final status instead of 100 Continue) arriving while the body
    // goes out is kept in m_received; the caller hands it to readResponseHeader as pending bytes.
    SocketDataReceiver *savedReceiver = params.m_dataReceiver;
    params.m_dataReceiver = &conn;
    auto sendMemory = [&](const unsigned char *p, uint32_t n) {
        return sock.sendBytes(p, n, kHttpBodyPieceSize, idleTimeoutMs, settings, log, params);
    };
    switch (bodyKind) {
    case 1: ok = body->genMultipartFormData(nullptr, nullptr, &sock, params.m_progressMonitor, log); break;
    case 2:
        if (!log.m_options.containsSubstring("SendQueryParamsInPath")) {
            if (log.m_verbose)
                log.logDataSbMax("encodedBody", body->m_encodedItems, 1000);
            ok = sendMemory(reinterpret_cast<const unsigned char *>(body->m_encodedItems.getString()),
                            body->m_encodedItems.length());
        }
        break;
    case 3:
        ok = sock.sendFile(body->m_bodyFile.getUtf8(), 0, body->m_length, kHttpBodyPieceSize, idleTimeoutMs, true,
                           settings, log, params.m_progressMonitor);
        break;
    case 4: ok = sendMemory(body->m_body.getData(), body->m_body.getSize()); break;
    case 5:
        if (body->getNumParams() == 0) {
            if (body->m_body.getSize() != 0)
                ok = sendMemory(body->m_body.getData(), body->m_body.getSize());
        } else {
            ok = body->genMultipartFormData(nullptr, nullptr, &sock, params.m_progressMonitor, log);
        }
        break;
    default: break;
    }
    params.m_dataReceiver = savedReceiver;
    const uint32_t end = getTickCount();
    if (end >= start)
        log.logDataUint32("sendBodyElapsedMs", end - start);
    conn.dropTlsSessionIfRenegotiated(ok, params);
    if (!ok) {
        log.logError("Failed to send HTTP request body.");
        quickCloseHttpConnection(conn, params.m_progressMonitor, log, false);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- the response header

bool readResponseHeader(HttpConnectionRc &conn, HttpControl &options, DataBuffer *pending, DataBuffer &headerOut,
                        SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "readResponseHeader");
    if (!checkMarker(conn, 4, log))
        return false;
    headerOut.clear();
    absorbPending(conn, pending);
    params.initFlags();
    const uint32_t idleMs = idleTimeoutOf(options);

    bool ok = true;
    bool tooLong = false;
    {
        SocketByteSource src(conn.m_socket, idleMs, params, log);
        ok = readHeaderBlock(src, kMaxResponseHeaderSize, headerOut, tooLong);
    }

    if (!ok) {
        conn.m_readFailed = true;
        if (tooLong) {
            log.logError("Response header exceeds the maximum size.");
            log.logDataUint32("maxResponseHeaderSize", kMaxResponseHeaderSize);
        } else if (params.hasOnlyTimeout()) {
            orvane::StringBuffer msg("The server did not respond in ");
            msg.appendUint(idleMs);
            msg.append(" milliseconds.");
            log.logError(msg.getString());
            log.logError("Try increasing the value of your Http.ReadTimeout property.");
        } else {
            log.logError("Failed to read response header.");
        }
        quickCloseHttpConnection(conn, params.m_progressMonitor, log, false);
        if (headerOut.getSize() != 0) {
            orvane::StringBuffer qp;
            ContentCoding coding;
            coding.encodeQuotedPrintable(headerOut.getData(), std::min(headerOut.getSize(), kLoggedReceivedBytes), qp);
            log.logDataSb("receivedBytesQP", qp);
            if (qp.containsSubstring("Unexpected HTTP/1.x request"))
                log.logError("This server or URL expects an HTTP/2 request.  Orvane does not yet support HTTP/2.");
        }
        return false;
    }

    if (log.m_verbose) {
        orvane::StringBuffer text;
        text.appendN(headerOut.getData(), headerOut.getSize());
        log.logDataSb("responseHdr", text);
    }
    if (ProgressMonitor *pm = params.m_progressMonitor) {
        orvane::StringBuffer text;
        text.appendN(headerOut.getData(), headerOut.getSize());
        pm->progressInfo("ResponseHeader", text.getString());
    }
    conn.dropTlsSessionIfRenegotiated(true, params);
    return true;
}

bool isInterimStatus(int32_t status) { return status >= 100 && status < 200 && status != 101; }

bool readFinalResponseHeader(HttpConnectionRc &conn, HttpControl &options, DataBuffer *pending, HttpResult &result,
                             DataBuffer &rawHeader, SocketParams &params, LogBase &log)
{
    ProgressMonitor *pm = params.m_progressMonitor;
    for (int interim = 0;; ++interim) {
        if (!readResponseHeader(conn, options, pending, rawHeader, params, log))
            return false;
        if (!result.m_header.setFromBytes(rawHeader, log)) {
            log.logError("Failed to set response header.");
            // Shown as text with any NUL made visible, so the log line is not cut there.
            orvane::StringBuffer raw;
            const uint32_t shown = std::min(rawHeader.getSize(), kLoggedReceivedBytes);
            for (uint32_t i = 0; i < shown; ++i) {
                const unsigned char b = rawHeader.byteAt(i);
                if (b == 0)
                    raw.append("\\0");
                else
                    raw.appendChar(static_cast<char>(b));
            }
            log.logDataSb("responseHeader", raw);
            conn.m_readFailed = true;
            quickCloseHttpConnection(conn, pm, log, false);
            return false;
        }
        const int32_t status = result.m_header.getStatusCode();
        if (!isInterimStatus(status))
            return true;
        // 100 Continue, 102 Processing, 103 Early Hints: the final answer is still to come.
        LogContextExitor ctx(log, "unexpected100Continue");
        log.logDataInt("interimStatusCode", status);
        if (interim + 1 >= kMaxInterimResponses) {
            log.logError("Too many interim responses.");
            quickCloseHttpConnection(conn, pm, log, false);
            return false;
        }
        if (pm) {
            pm->progressInfo("HttpInfo", "Begin reading response again");
            if (pm->checkAborted(log))
                return false;
            if (ProgressEvent *ev = pm->getProgressEvent())
                ev->BeginReceiveResponse();
        }
        pending = nullptr;
    }
}

// ---------------------------------------------------------------- the response body

bool readChunkedResponse(HttpConnectionRc &conn, uint32_t idleTimeoutMs, int64_t maxSize, DataBuffer *pending,
                         _ovOutput &out, bool discard, SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "readChunkedResponse");
    if (!checkMarker(conn, 6, log))
        return false;
    ProgressMonitor *pm = params.m_progressMonitor;
    if (pm) {
        pm->progressInfo("HttpInfo", "Reading chunked response.");
        if (ProgressEvent *ev = pm->getProgressEvent())
            ev->ChunkedResponse();
    }
    absorbPending(conn, pending);
    uint64_t written = 0;
    ChunkedStatus st;
    bool outputFailed = false;
    {
        SocketByteSource src(conn.m_socket, idleTimeoutMs, params, log);
        st = decodeChunkedBody(src, maxSize > 0 ? static_cast<uint64_t>(maxSize) : 0, out, discard, written, pm);
        outputFailed = src.outputFailed();
    }
    if (st == ChunkedStatus::Ok)
        return true;
    if (outputFailed)
        st = ChunkedStatus::OutputFailed;
    log.logError(chunkedStatusText(st));
    if (st == ChunkedStatus::TooLarge) {
        log.logDataInt64("maxContentLength", maxSize);
        log.logDataInt64("receivedSoFar", static_cast<int64_t>(written));
    }
    quickCloseHttpConnection(conn, pm, log, false);
    return false;
}

namespace {

// Reads until the peer closes. Only a real close ends the body: a time-out or a reset fails,
// since either may cut the body short without notice.
bool readUntilClose(HttpConnectionRc &conn, HttpControl &options, _ovOutput &out, bool discard, SocketParams &params,
                    LogBase &log)
{
    log.logInfo("Non-chunked response with no Content-Length.");
    log.logInfo("For servers that send responses with no Content-Length, try adding the \"Connection: close\" "
                "header by calling SetRequestHeader(\"Connection\",\"close\")");
    LogContextExitor ctx(log, "readingUntilServerClosesConnection");
    log.logInfo("Any errors reported within this context are not actual errors...");

    uint32_t idleMs = idleTimeoutOf(options);
    if (!log.m_options.containsSubstring("WaitForHttpServerToCloseSocket"))
        idleMs = (idleMs == 0 || idleMs > kReadUntilCloseIdleMs) ? kReadUntilCloseIdleMs : idleMs;

    int64_t total = 0;
    DataBufferView *view = conn.m_socket.getReadAheadBuffer();
    if (view && view->getViewSize() != 0) {
        const uint32_t n = view->getViewSize();
        if (!discard && !out.writeBytes(view->getViewData(), n, params, log))
            return false;
        total += n;
        view->clear();
    }
    DataBuffer buf;
    for (;;) {
        if (total >= kMaxReadUntilCloseBytes)
            break;
        buf.clear();
        bool eof = false;
        params.initFlags();
        const bool got = conn.m_socket.receiveMore(buf, kReceiveStep, idleMs, eof, params, log);
        if (buf.getSize() != 0) {
            if (!discard && !out.writeBytes(buf.getData(), buf.getSize(), params, log)) {
                log.logError("Failed to write response body to output.");
                return false;
            }
            total += buf.getSize();
        }
        if (got && !eof)
            continue;
        if (eof || (params.m_connectionClosed && !params.m_fatalError && !params.m_timedOut && !params.m_aborted))
            break;
        if (params.m_timedOut) {
            log.logError("The server neither closed the connection nor sent more data: the response body may be "
                         "incomplete.");
            log.logDataUint32("idleTimeoutMs", idleMs);
        } else if (params.m_aborted) {
            log.logError("Aborted because the application set the AbortCurrent property.");
        } else {
            log.logError("The connection failed before the server closed it: the response body may be incomplete.");
        }
        log.logDataInt64("numBytesReceived", total);
        return false;
    }
    log.logDataInt64("numBytesReceived", total);
    // The server closed its side: this connection cannot carry another request.
    quickCloseHttpConnection(conn, params.m_progressMonitor, log, false);
    return true;
}

}  // namespace

bool readResponseBody(HttpConnectionRc &conn, HttpControl &options, HttpResult &result, DataBuffer *pending,
                      _ovOutput &out, bool discard, SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "readResponseBody");
    if (!checkMarker(conn, 5, log))
        return false;
    if (log.m_verbose)
        log.logDataBool("bDiscard", discard);
    ProgressMonitor *pm = params.m_progressMonitor;
    HttpResponseHeader &hdr = result.m_header;
    const int32_t status = hdr.getStatusCode();
    orvane::StringBuffer te;
    hdr.getHeaderField("Transfer-Encoding", te);
    const bool chunked = isChunkedTransferEncoding(te.getString());
    const bool noBodyStatus = status == 204 || status == 304 || (status >= 100 && status < 200);
    const uint32_t idleMs = idleTimeoutOf(options);

    const bool hasLength = hdr.hasContentLength();
    const int64_t length = hdr.getContentLength();
    if (hasLength) {
        log.logDataInt64("contentLength", length);
        if (pm)
            pm->progressInfoInt64("ResponseContentLength", length);
    } else if (chunked) {
        if (!noBodyStatus)
            log.logInfo("Response is chunked.");
    } else {
        log.logInfo("Response has no content-length.");
    }
    using Framing = ResponseFraming;
    const Framing framing = responseFraming(status, hasLength, length, chunked, result.hasConnectionClose());

    if (framing == Framing::None) {
        if (log.m_verbose)
            log.logInfo("No response body to receive...");
        return true;
    }
    if (framing == Framing::UntilClose) {
        absorbPending(conn, pending);
        if (!readUntilClose(conn, options, out, discard, params, log)) {
            quickCloseHttpConnection(conn, pm, log, false);
            return false;
        }
        return true;
    }

    const int64_t known = framing == Framing::Length ? length : 0;
    if (options.m_maxResponseSize != 0 && hasLength && options.m_maxResponseSize < length) {
        log.logError("Response body larger than MaxResponseSize property set by application.");
        log.logDataInt64("MaxResponseSize", options.m_maxResponseSize);
        quickCloseHttpConnection(conn, pm, log, false);
        return false;
    }
    if (pm && known > 0 && options.m_progressOnResponse)
        pm->progressReset(known, log);
    if (known > 0 && out.m_sinkKind == kSinkMemory) {
        if (known > 0xFFFFFFFFLL) {
            log.logError("Response is too large for memory.");
            log.logDataInt64("responseSize", known);
            quickCloseHttpConnection(conn, pm, log, false);
            return false;
        }
        const uint32_t reserve = static_cast<uint32_t>(std::min<int64_t>(known, kMaxMemoryReserve));
        if (!static_cast<OutputDataBuffer &>(out).ensureCapacity(reserve)) {
            log.logError("Failed to allocate memory for HTTP response data.");
            quickCloseHttpConnection(conn, pm, log, false);
            return false;
        }
    }
    if (pm)
        pm->progressInfo("HttpInfo", "Begin reading response body...");

    if (framing == Framing::Chunked)
        return conn.dropTlsSessionIfRenegotiated(
            readChunkedResponse(conn, idleMs, options.m_maxResponseSize, pending, out, discard, params, log), params);

    int64_t remaining = length;
    if (pending && pending->getSize() != 0) {
        const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(pending->getSize(), length));
        log.logDataUint32("numBytesAlreadyReceived", n);
        if (!discard && !out.writeBytes(pending->getData(), n, params, log)) {
            log.logError("Failed to write already-received bytes to output.");
            quickCloseHttpConnection(conn, pm, log, false);
            return false;
        }
        pending->removeHead(n);
        remaining -= n;
        absorbPending(conn, pending);
        log.logDataInt64("numRemainingToReceive", remaining);
    }
    if (log.m_verbose)
        log.logDataInt64("numBytesToReceive", remaining);
    const bool ok = conn.m_socket.readNToOutput(remaining, out, discard, false, idleMs, params, log);
    conn.dropTlsSessionIfRenegotiated(ok, params);
    if (!ok) {
        log.logError("Failed to read response body to output.");
        if (params.m_aborted)
            log.logError("Aborted because the application set the AbortCurrent property.");
        quickCloseHttpConnection(conn, pm, log, false);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- keep or close

void checkCloseConnection(HttpConnectionRc &conn, bool force, HttpControl &options, HttpResult &result,
                          ProgressMonitor *pm, LogBase &log)
{
    LogContextExitor ctx(log, "checkCloseConnection");
    if (log.m_options.containsSubstring("IgnoreConnectionClose"))
        return;
    if (force) {
        quickCloseHttpConnection(conn, pm, log, false);
        return;
    }
    orvane::StringBuffer value;
    result.m_header.getHeaderField("connection", value);
    value.trimWhitespace();
    if (value.length() == 0 && conn.m_httpProxyHost.length() != 0) {
        result.m_header.getHeaderField("proxy-connection", value);
        value.trimWhitespace();
    }
    if (value.equalsNoCase("close")) {
        log.logInfo("Response includes connection:close header (or proxy-connection:close header)");
        if (pm)
            pm->progressInfo("HttpInfo", "Connection:close header is present (or proxy-connection:close header)");
        cleanCloseHttpConnection(conn, true, idleTimeoutOf(options), pm, log);
    }
}

void cleanCloseHttpConnection(HttpConnectionRc &conn, bool closeNotify, uint32_t timeoutMs, ProgressMonitor *pm,
                              LogBase &log)
{
    LogContextExitor ctx(log, "cleanCloseHttpConnection");
    if (!checkMarker(conn, 7, log))
        return;
    conn.m_socket.closeSocket(false, closeNotify, timeoutMs, log, pm, false);
    conn.m_host.clear();
}

void quickCloseHttpConnection(HttpConnectionRc &conn, ProgressMonitor *pm, LogBase &log, bool abortive)
{
    LogContextExitor ctx(log, "quickCloseHttpConnection");
    if (!checkMarker(conn, 8, log))
        return;
    conn.m_socket.closeSocket(true, false, 10, log, pm, abortive);
    conn.m_host.clear();
}
